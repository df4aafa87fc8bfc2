/*
 * Queues log lines in memory and lets one writer thread put them in the file, which it opens anew
 * for each batch. The append methods add entries under the mutex and wake run(), which takes the
 * whole queue at once and passes it to write_batch(); that formats, rotates and writes without the
 * lock. Two counters, lines handed over and lines done with, let flush() wait for its own lines
 * only. The file itself is touched only on the writer thread, so its handling needs no lock.
 */
#include "base/log_file.h"

#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/formatting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString LINE_BREAK_MARK = u" ⏎ "_s;

} // namespace

QString log_file_path() { return QDir(user_config_dir()).filePath(u"logs/quillmere.log"_s); }

QString log_file_line(const QString& log_line, const QDateTime& now) {
    QString text = log_line;
    // Trailing breaks go first, or folding would leave a mark at the end of each entry.
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    // One entry, one line: a message that spans lines keeps them, folded, and a link or title
    // from outside can neither start an entry of its own nor send a terminal escapes.
    text = displayable_text(text, LINE_BREAK_MARK);

    // "[hh:mm:ss] " in front: put the date inside the brackets.
    if (text.size() >= 11 && text.at(0) == u'[' && text.at(9) == u']') {
        const QTime time = QTime::fromString(text.mid(1, 8), u"HH:mm:ss"_s);
        if (time.isValid()) {
            QDate date = now.date();
            // Stamped 23:59:58 and written at 00:00:03 on the 17th, a line gets the 16th. The date
            // steps back only in the first minute of a day.
            if (time > now.time().addSecs(60) && now.time() < QTime(0, 1)) {
                date = date.addDays(-1);
            }
            // Both values go in with one arg call, so a "%1" inside the message stays as it is.
            return u"[%1 %2"_s.arg(date.toString(Qt::ISODate), text.mid(1));
        }
    }
    return u"[%1] %2"_s.arg(now.toString(u"yyyy-MM-dd HH:mm:ss"_s), text);
}

// A negative count of kept files becomes 0, which makes rotate() delete the full log outright.
LogFileWriter::LogFileWriter(QString path, qint64 max_bytes, int kept_files)
    : _path(std::move(path)), _max_bytes(max_bytes), _kept_files(std::max(0, kept_files)),
      _thread([this] { run(); }) {}

LogFileWriter::~LogFileWriter() {
    {
        const std::lock_guard lock(_mutex);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep.
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void LogFileWriter::append(const QString& line) {
    {
        const std::lock_guard lock(_mutex);
        _pending.push_back({line, {}});
        ++_appended;
    }
    _wake.notify_one();
}

void LogFileWriter::append(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    {
        const std::lock_guard lock(_mutex);
        for (const QString& line : lines) {
            _pending.push_back({line, {}});
        }
        _appended += static_cast<quint64>(lines.size());
    }
    _wake.notify_one();
}

void LogFileWriter::append_log_lines(QStringList lines, const QDateTime& now) {
    if (lines.isEmpty()) {
        return;
    }
    {
        const std::lock_guard lock(_mutex);
        for (QString& line : lines) {
            _pending.push_back({std::move(line), now});
        }
        _appended += static_cast<quint64>(lines.size());
    }
    _wake.notify_one();
}

void LogFileWriter::flush() {
    std::unique_lock lock(_mutex);
    // Lines appended after this point do not lengthen the wait.
    const quint64 target = _appended;
    _written.wait(lock, [&] { return _done >= target; });
}

void LogFileWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_pending.empty(); });
        if (_pending.empty()) {
            return; // stopping, and everything is written
        }
        std::deque<Entry> batch;
        // Taking the whole queue lets appenders go on while the disk is busy.
        batch.swap(_pending);
        lock.unlock();
        write_batch(batch);
        lock.lock();
        // Counts the batch even when write_batch() gave up early; otherwise flush() would wait
        // forever on a file that cannot be opened.
        _done += batch.size();
        _written.notify_all();
    }
}

bool LogFileWriter::open_log(QFile& file) {
    constexpr QIODevice::OpenMode MODE = QIODevice::WriteOnly | QIODevice::Append;
#ifdef Q_OS_WIN
    return file.open(MODE);
#else
    // Owner-only from the moment it is made; a file an earlier version left open to others is
    // tightened once, when this writer first opens it.
    constexpr QFileDevice::Permissions OWNER_READ_WRITE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(MODE, OWNER_READ_WRITE)) {
        return false;
    }
    // The mode given to open applies only to a file it creates, so an existing one needs this
    // extra step.
    if (!std::exchange(_tightened, true)) {
        file.setPermissions(OWNER_READ_WRITE);
    }
    return true;
#endif
}

void LogFileWriter::write_batch(const std::deque<Entry>& batch) {
    if (!make_folder_path(QFileInfo(_path).absolutePath())) {
        return;
    }
    QFile file(_path);
    if (!open_log(file)) {
        return;
    }
    qint64 size = file.size();
    QByteArray chunk;
    for (const Entry& entry : batch) {
        QByteArray bytes =
            (entry.now.isValid() ? log_file_line(entry.text, entry.now) : displayable_text(entry.text, LINE_BREAK_MARK))
                .toUtf8();
        bytes.append('\n');
        // With a limit of 100, 90 bytes present and a 20-byte line, the file rotates first. An
        // empty file takes a line of any length, since rotating would gain no room.
        if (size + chunk.size() > 0 && size + chunk.size() + bytes.size() > _max_bytes) {
            file.write(chunk);
            chunk.clear();
            file.close();
            rotate();
            if (!open_log(file)) {
                return;
            }
            size = file.size();
        }
        chunk.append(bytes);
    }
    file.write(chunk);
}

void LogFileWriter::rotate() {
    const auto numbered = [this](int n) { return u"%1.%2"_s.arg(_path).arg(n); };
    if (_kept_files == 0) {
        QFile::remove(_path);
        return;
    }
    QFile::remove(numbered(_kept_files));
    // Runs from the oldest down because QFile::rename does not overwrite: with three kept, .2
    // becomes .3, then .1 becomes .2, which frees .1 for the current log.
    for (int n = _kept_files - 1; n >= 1; --n) {
        if (QFileInfo::exists(numbered(n))) {
            QFile::rename(numbered(n), numbered(n + 1));
        }
    }
    QFile::rename(_path, numbered(1));
}
