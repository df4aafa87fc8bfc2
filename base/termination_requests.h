#pragma once

#include <QObject>

// Turns the operating system's requests to end the application into a Qt signal on the thread
// that created the object: SIGTERM, SIGINT and SIGHUP on Linux (through a self-pipe, so the
// signal handler makes no Qt call), console close, logoff and shutdown on Windows. One object
// at a time; the previous handlers come back when it goes.
class TerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequests(QObject* parent = nullptr);
    ~TerminationRequests() override;

    // On Windows a console close or session end ends the process as soon as its handler returns;
    // the handler waits (a few seconds at most) until this is called. Elsewhere it does nothing.
    static void ending_done();

Q_SIGNALS:
    void requested(int signal_number);

private:
    struct Impl;
    Impl* _impl = nullptr;
};
