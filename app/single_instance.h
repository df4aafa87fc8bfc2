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
};

// One window per settings folder: two would load the same kept queue and download the same link
// into one file. The first start holds a lock file in the settings folder (one left by a
// process that is gone is taken over) and listens on a local socket only this user can reach; a
// later start hands its links and switches to it, and ends.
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
    // Hands `hand_off` to the running instance, trying for up to `limit` (it may be starting
    // still); true once it said it took it.
    bool hand_over(const HandOff& hand_off, std::chrono::milliseconds limit);

    // The hand-off as one line, and back (none for a line that is not one).
    static QByteArray encode(const HandOff& hand_off);
    static std::optional<HandOff> decode(const QByteArray& line);

Q_SIGNALS:
    // On the first instance, for each later start.
    void handed(const HandOff& hand_off);

private:
    struct Listener;
    bool listen(Listener& listener) const;
    void take_connections();

    QString _settings_dir;
    QLockFile _lock;
    std::unique_ptr<Listener> _listener;
};
