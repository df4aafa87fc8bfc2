// A list given on the command line with --auto-download, through the shipped program, the real
// engine and the local site: every entry becomes its own row, is downloaded as its own file, and
// the kept queue remembers each one's item number.
#include "support/app_runner.h"
#include "support/test_site.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// "item:status" for each kept link.
QStringList kept(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const auto saved = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    QStringList links;
    if (saved.is_object() && saved.contains("links") && saved["links"].is_array()) {
        for (const auto& link : saved["links"]) {
            links << QString::number(link.value("playlist_item", 0)) + u':' +
                         QString::fromStdString(link.value("status", std::string("?")));
        }
    }
    return links;
}

} // namespace

class TestListsFromCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_list_is_downloaded_entry_by_entry();
};

void TestListsFromCommandLine::a_list_is_downloaded_entry_by_entry() {
    const TestSite site;
    QVERIFY2(site.ready(), qPrintable(site.error()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(u"Videos"_s));
    QProcess app;
    app.setProcessEnvironment(app_environment(home.path()));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(app_executable(), {u"--auto-download"_s, site.two_videos_url()});
    QVERIFY(app.waitForStarted(10000));

    const QString queue_file = home.path() + u"/Orlume/Quillmere/queue.json"_s;
    QTRY_COMPARE_WITH_TIMEOUT(kept(queue_file), (QStringList{u"1:completado"_s, u"2:completado"_s}), 180000);
    const QDir downloads(home.path() + u"/Videos/Orlume Downloads"_s);
    const QStringList files = downloads.entryList({u"*.mp4"_s}, QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{TestSite::two_videos_title() + u" (1) [two-1].mp4"_s,
                                 TestSite::two_videos_title() + u" (2) [two-2].mp4"_s}));
    app.terminate();
    QVERIFY(app.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestListsFromCommandLine)
#include "test_lists_from_command_line.moc"
