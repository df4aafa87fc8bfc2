// The metadata self-check of the built executable against the local media site, with the real
// engine.
#include "support/app_runner.h"
#include "support/test_site.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the built program's extract_metadata self-check against a local media site and reads the
// marker files it leaves: a JSON record when the check passes, a text report when it does not. One
// site, made in initTestCase before the tests run, serves them all, while each run of the program
// has its own temporary home and is steered through ORLUME_SMOKE variables. A file that cannot be
// opened reads as empty bytes, so the tests ask separately whether a marker exists where that
// matters.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMetadataSelfCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void writes_the_record();
    void failures_data();
    void failures();

private:
    std::unique_ptr<TestSite> _site;
};

void TestMetadataSelfCheck::initTestCase() {
    _site = std::make_unique<TestSite>();
    QVERIFY2(_site->ready(), qPrintable(_site->error()));
}

void TestMetadataSelfCheck::writes_the_record() {
    QTemporaryDir home;
    QProcessEnvironment env = app_environment(home.path());
    env.insert(u"ORLUME_SMOKE_TEST"_s, u"extract_metadata"_s);
    // The link and the expected id are wrapped in blanks, so the run passes only if the program
    // trims them: " clip-1 " as it stands is not "clip-1".
    env.insert(u"ORLUME_SMOKE_URL"_s, u"  "_s + _site->page_url() + u"\n"_s);
    env.insert(u"ORLUME_SMOKE_EXPECTED_ID"_s, u" clip-1 "_s);
    const AppRun run = run_app({u"--smoke-marker-dir="_s + home.path()}, env, 120000);
    QVERIFY2(run.finished && !run.crashed, qPrintable(run.err));
    // Looked at before the record, so that a failed self-check shows its own report as the reason.
    QVERIFY2(!QFile::exists(home.path() + u"/extract_metadata_smoke_error.txt"_s),
             read_file(home.path() + u"/extract_metadata_smoke_error.txt"_s).constData());
    const QByteArray bytes = read_file(home.path() + u"/extract_metadata_smoke_ok.json"_s);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.endsWith('\n'));
    QVERIFY(bytes.startsWith("{\n  \"id\": \"clip-1\",\n  \"title\": "));
    // The ordered variant keeps the keys as they stand in the file. Plain nlohmann::json sorts
    // them by name, which would put bundled_js_runtime first and hide the real order.
    const auto record = nlohmann::ordered_json::parse(bytes.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    QCOMPARE(keys, (std::vector<std::string>{"id", "title", "format_count", "bundled_js_runtime"}));
    QCOMPARE(QString::fromStdString(record["title"].get<std::string>()), TestSite::page_title() + u" (1)"_s);
    QVERIFY(record["format_count"].get<int>() >= 4);
    QVERIFY(record["bundled_js_runtime"].is_object());
}

void TestMetadataSelfCheck::failures_data() {
    QTest::addColumn<bool>("with_url");
    QTest::addColumn<QString>("expected_id");
    QTest::addColumn<QString>("in_report");
    QTest::newRow("no link") << false << QString() << u"Falta ORLUME_SMOKE_URL"_s;
    // The report has to name the id that was found, clip-1, and not just the one asked for.
    QTest::newRow("another id") << true << u"something-else"_s << u"clip-1"_s;
}

void TestMetadataSelfCheck::failures() {
    QFETCH(bool, with_url);
    QFETCH(QString, expected_id);
    QFETCH(QString, in_report);
    QTemporaryDir home;
    QProcessEnvironment env = app_environment(home.path());
    env.insert(u"ORLUME_SMOKE_TEST"_s, u"extract_metadata"_s);
    // Here the folder comes from the variable, not the switch, and does not exist before the run.
    env.insert(u"ORLUME_SMOKE_MARKER_DIR"_s, home.path() + u"/markers"_s);
    if (with_url) {
        env.insert(u"ORLUME_SMOKE_URL"_s, _site->page_url());
    }
    if (!expected_id.isEmpty()) {
        env.insert(u"ORLUME_SMOKE_EXPECTED_ID"_s, expected_id);
    }
    const AppRun run = run_app({}, env, 120000);
    // A failed check is still an orderly end; the verdict is read from the marker files.
    QVERIFY(run.finished && !run.crashed);
    QVERIFY(!QFile::exists(home.path() + u"/markers/extract_metadata_smoke_ok.json"_s));
    const QString report = QString::fromUtf8(read_file(home.path() + u"/markers/extract_metadata_smoke_error.txt"_s));
    QVERIFY2(report.contains(in_report), qPrintable(report));
    QVERIFY(report.endsWith(u'\n'));
    QVERIFY(report.count(u'\n') >= 3);
}

QTEST_GUILESS_MAIN(TestMetadataSelfCheck)
#include "test_metadata_self_check.moc"
