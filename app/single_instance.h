#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// What a later start hands to the window already running.
struct HandOff {
    QStringList links;
    bool auto_download = false;
    // The window is to close as its own close does (--close-running: an installer about to replace
    // the program).
    bool close = false;
};

// What became of a hand-off: the window said it took it; the whole line reached the window's
// socket but no answer came in time (a window busy or closing: the links are most likely queued);
// or it never got there.
enum class HandOverResult { Taken, Sent, Failed };

// One window per settings folder: two would load the same kept queue and download the same link
// into one file. The first start holds a lock file in the settings folder (one no live process
// holds is taken over) and listens on a local socket only this user can reach; a later start
// hands its links and switches to it, and ends, or asks it to close. The window never waits for
// a connection: each is read as its bytes come, given a second to send its line, and only a few
// are open at once (the rest wait in the system's queue).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& settings_dir, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first for the folder: it holds the lock and takes hand-offs
    // from now on. Also true when the folder cannot be locked at all (a read-only folder): the
    // window then runs as before rather than not at all.
    bool claim();
    // Hands `hand_off` to the running instance, trying for up to `limit` in all (it may be starting
    // still, or busy with other connections). On POSIX systems nothing is sent to a socket another
    // user listens on.
    HandOverResult hand_over(const HandOff& hand_off, std::chrono::milliseconds limit);

    // Whether a window holds the folder now; a lock left by a process that is gone does not count.
    bool window_running();
    // Asks the window holding the folder to close as its own close does, and waits until it has
    // gone (its lock released), for up to `limit` in all. True when no window is left, at once
    // when none was running.
    bool close_window(std::chrono::milliseconds limit);

    // The hand-off as one line, and back (none for a line that is not one). The close request is
    // a key of its own, written only when set: a line without it reads as before, in windows of
    // every version.
    static QByteArray encode(const HandOff& hand_off);
    static std::optional<HandOff> decode(const QByteArray& line);

Q_SIGNALS:
    // On the first instance, for each later start.
    void handed(const HandOff& hand_off);

private:
    struct Listener;
    struct Client;
    // Takes the lock, taking over one that no live process holds (see claim()).
    bool take_lock();
    bool listen(Listener& listener) const;
    // One connection per call, while fewer than the most that may be open are.
    void accept_client();
    // Reads what has come, and once the line is whole, answers and hands it on.
    void read_client(Client* client);
    // Hangs up and lets the next connection in.
    void end_client(Client* client);

    QString _settings_dir;
    QLockFile _lock;
    std::unique_ptr<Listener> _listener;
};
