#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QFile;

// logs/quillmere.log in the per-user data folder.
QString log_file_path();

// The activity-log line as the file keeps it: the time stamp with its date, "[2026-12-16
// 17:18:08] message", and line breaks inside the message folded into " ⏎ " so each entry is one
// line, other control characters shown as displayable_text shows them.
// The date is that of `now`, or the day before when the line's time of day is later than now
// (a line stamped just before midnight and written just after).
QString log_file_line(const QString& log_line, const QDateTime& now);

// Appends lines to a log file on its own thread, so the UI thread never waits for the disk.
// Before a line would take the file past `max_bytes`, the file is rotated: quillmere.log.1 is
// the newest old file, and `kept_files` old files are kept. The folder is created when needed;
// a file that cannot be written loses its lines (the log on screen still has them). The log
// names what the user downloads: on POSIX systems its files are the owner's alone (0600).
class LogFileWriter {
public:
    explicit LogFileWriter(QString path, qint64 max_bytes = 1024 * 1024, int kept_files = 3);
    // Writes what is still queued, then stops the thread.
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Any thread; returns at once. Each line is written as given, plus a line feed; line breaks
    // and control characters inside it are folded and shown as log_file_line does.
    void append(const QString& line);
    void append(const QStringList& lines);
    // Activity-log lines ("[hh:mm:ss] message\n"), stamped on the writer's thread with the date
    // of `now` (see log_file_line), so the caller pays nothing per line.
    void append_log_lines(QStringList lines, const QDateTime& now);
    // Waits until every line appended so far is on disk.
    void flush();

    [[nodiscard]] QString path() const { return _path; }

private:
    void run();
    struct Entry {
        QString text;
        QDateTime now; // valid: an activity-log line still to be stamped
    };
    void write_batch(const std::deque<Entry>& batch);
    bool open_log(QFile& file);
    void rotate();

    const QString _path;
    const qint64 _max_bytes;
    const int _kept_files;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _written;
    std::deque<Entry> _pending;
    quint64 _appended = 0; // lines handed over so far
    quint64 _done = 0;     // lines written (or given up on) so far
    bool _stopping = false;
    bool _tightened = false; // writer thread only: an old file's mode was checked
    std::thread _thread;     // last: starts once everything above exists
};
