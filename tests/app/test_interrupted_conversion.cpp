// The real application killed outright while FFmpeg converts a link to MP3 (yt-dlp and FFmpeg
// against a loopback server): the half-written MP3 lies in the download folder under its final
// name, and the engine would take it for a finished download. The next start removes it, and the
// link's next download converts the whole audio again instead of reporting the half for done.
#include "support/app_processes.h"
#include "support/app_runner.h"
#include "support/local_http_server.h"

#include "base/tool_discovery.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Long enough that FFmpeg is still converting when the test has seen the MP3 begin.
constexpr int AUDIO_SECONDS = 900;

// The audio's length in seconds, as ffprobe reads it (-1 when it cannot).
double duration_of(const QString& file) {
    QProcess probe;
    probe.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s,
                               u"default=noprint_wrappers=1:nokey=1"_s, file});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return -1;
    }
    bool ok = false;
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// The file the kept queue names as being written under its final name, if any.
QString noted_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const auto saved = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!saved.is_object() || !saved.contains("links") || !saved["links"].is_array() || saved["links"].empty()) {
        return {};
    }
    return QString::fromStdString(saved["links"][0].value("unfinished_file", std::string()));
}

QStringList mp3_files(const QString& folder) {
    return QDir(folder).entryList({u"*.mp3"_s}, QDir::Files);
}

} // namespace

class TestInterruptedConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void killed_while_converting_the_next_start_converts_again();

private:
    [[nodiscard]] QStringList marks() const {
        return {u"127.0.0.1:"_s + QString::number(_server->port()), _home.path()};
    }
    void end_everything() {
        for (const qint64 pid : processes_naming(marks())) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    QTemporaryDir _site;
    QTemporaryDir _home;
    std::unique_ptr<LocalHttpServer> _server;
};

void TestInterruptedConversion::initTestCase() {
    QVERIFY2(find_engine().has_value(), "yt-dlp is not installed");
    QVERIFY2(!QStandardPaths::findExecutable(u"ffprobe"_s).isEmpty(), "ffprobe is not installed");
    QVERIFY(_site.isValid() && _home.isValid());
    // Uncompressed audio: made at once, and converted at a pace the test can catch.
    QProcess make;
    make.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                             u"sine=frequency=440:sample_rate=44100:duration="_s + QString::number(AUDIO_SECONDS),
                             u"-ac"_s, u"1"_s, _site.filePath(u"talk.wav"_s)});
    QVERIFY(make.waitForFinished(120000));
    QCOMPARE(make.exitCode(), 0);
    _server = std::make_unique<LocalHttpServer>(_site.path());
}

void TestInterruptedConversion::cleanup() {
    end_everything();
}

void TestInterruptedConversion::killed_while_converting_the_next_start_converts_again() {
    const QString settings_dir = _home.filePath(u"Orlume/Quillmere"_s);
    const QString downloads = _home.filePath(u"Downloads"_s);
    QVERIFY(QDir().mkpath(settings_dir));
    QFile config(settings_dir + u"/config.json"_s);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(nlohmann::json{{"download_dir", downloads.toStdString()}, {"media_mode", "mp3"}}.dump().c_str());
    config.close();
    const QString link = _server->url(u"/talk.wav"_s);
    const QString queue_file = settings_dir + u"/queue.json"_s;

    QProcess app;
    app.setProcessEnvironment(app_environment(_home.path()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(app_executable(), {u"--auto-download"_s, link});
    QVERIFY(app.waitForStarted(10000));
    // FFmpeg has begun the MP3.
    QTRY_VERIFY_WITH_TIMEOUT(!mp3_files(downloads).isEmpty() &&
                                 QFileInfo(QDir(downloads).filePath(mp3_files(downloads).first())).size() > 0,
                             120000);
    QVERIFY(saved_statuses(queue_file) == QStringList{u"descargando"_s});
    const QString mp3 = QDir(downloads).filePath(mp3_files(downloads).first());
    QTRY_COMPARE_WITH_TIMEOUT(noted_file(queue_file), mp3, 10000);
    // The session ends without a word: the program first (its worker would tidy up after an
    // engine that ended before it), then its engine and FFmpeg.
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    QVERIFY(app.waitForFinished(5000));
    end_everything();
    QTRY_COMPARE_WITH_TIMEOUT(processes_naming(marks()), QList<qint64>{}, 5000);
    QCOMPARE(mp3_files(downloads), QStringList{QFileInfo(mp3).fileName()});
    const double cut_at = duration_of(mp3);
    QVERIFY2(cut_at < AUDIO_SECONDS * 0.9, qPrintable(QString::number(cut_at)));

    // Started again with the same link, the queue is run again.
    QProcess again;
    again.setProcessEnvironment(app_environment(_home.path()));
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(app_executable(), {u"--auto-download"_s, link});
    QVERIFY(again.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(saved_statuses(queue_file) == QStringList{u"completado"_s} ||
                                 saved_statuses(queue_file) == QStringList{u"error"_s} ||
                                 again.state() == QProcess::NotRunning,
                             180000);
    ::kill(static_cast<pid_t>(again.processId()), SIGTERM);
    QVERIFY(again.waitForFinished(10000));

    QFile kept(queue_file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY2(saved_statuses(queue_file) == QStringList{u"completado"_s}, kept.readAll().constData());
    QCOMPARE(mp3_files(downloads), QStringList{QFileInfo(mp3).fileName()});
    const double seconds = duration_of(mp3);
    // The half-written file went at the start, and the log says so.
    QFile log(settings_dir + u"/logs/quillmere.log"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(u"Removed a file the last session left half written: "_s + mp3) ||
                 logged.contains(u"Se eliminó un archivo que la última sesión dejó a medio escribir: "_s + mp3),
             qPrintable(logged.right(3000)));
    QVERIFY2(seconds > AUDIO_SECONDS - 2, qPrintable(u"the MP3 holds %1 s of %2"_s.arg(seconds).arg(AUDIO_SECONDS)));
}

QTEST_GUILESS_MAIN(TestInterruptedConversion)
#include "test_interrupted_conversion.moc"
