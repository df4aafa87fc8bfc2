/*
 * Covers the updater from its small decisions up to whole runs against a local release server. The
 * first tests feed tables to the functions for names, checksums, versions, addresses, records and
 * check times; the later ones let EngineUpdater fetch a signed release and look at the outcome,
 * the message and the files left. The ReleaseFixture is shared, and since tests alter its fields,
 * init() publishes a fresh release for each one, next to a new home with an old engine. Changes to
 * the release's fields take effect on the server with serve().
 */
#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_update_check.h"
#include "engine_update/engine_updater.h"
#include "engine_update/engine_version.h"
#include "engine_update/release_signature.h"
#include "support/release_fixture.h"
#include "support/temp_home.h"

#include "programs/fake_engine/fake_engine_scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Far apart on purpose, so that the tests can put other dates below, between and on these two.
const QString OLD_VERSION = u"2020.01.01"_s;
const QString NEW_VERSION = u"2099.01.01"_s;
const QString ASSET = u"yt-dlp_linux"_s;

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The English text of `key` with its placeholders taken as "anything".
QRegularExpression message_pattern(const QString& key) {
    // Placeholders are lower-case words in braces. The pieces between them are escaped, so that
    // brackets and dots in the text stand for themselves, and joined by ".*".
    const QStringList pieces = translate(u"en"_s, key).split(QRegularExpression(u"\\{[a-z]+\\}"_s));
    QStringList escaped;
    for (const QString& piece : pieces) {
        escaped << QRegularExpression::escape(piece);
    }
    // Anchored at both ends, so a message that merely contains the expected text does not pass.
    // The option lets a filled-in detail run over several lines.
    return QRegularExpression(u"^"_s + escaped.join(u".*"_s) + u"$"_s,
                              QRegularExpression::DotMatchesEverythingOption);
}

// The mode bits of a file or folder (0755, ...).
int mode_of(const QString& path) {
    struct stat info {};
    // The mask drops the file type and keeps the permission bits. A failed stat() gives -1, in
    // which all bits are set, so a check such as "& 0022 is 0" fails for a missing file too.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                                   : -1;
}

// What the engine at `path` says it is; empty when there is none.
QString version_at(const QString& path) {
    // Looks before starting anything, since a fallback is often not there. An engine that cannot
    // run gives an empty version as well, so empty means "no working engine here".
    return QFileInfo::exists(path) ? learn_engine_version(path, std::chrono::seconds(20)).version : QString();
}

// Goes through a whole extraction. The fake engine's title carries its version ("managed engine
// 2020.01.01"), so the result tells which engine was really run. Without any info the title is
// empty.
QString title_of(MediaEngine& engine) {
    const ExtractResult result =
        engine.extract_with_fallback(u"https://example.invalid/v"_s, false, {}, {}, true);
    return result.info ? QString::fromStdString(result.info->value("title", std::string())) : QString();
}

} // namespace

// The tests up to the pinned key work without the release server, apart from what init() does for
// them; those after it run the updater or use the fixture's key.
class TestEngineUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void platform_asset_data();
    void platform_asset();
    void sums_lines_data();
    void sums_lines();
    void versions_data();
    void versions();
    void addresses_data();
    void addresses();
    void broken_records_are_refused();
    void daily_check_due_data();
    void daily_check_due();
    void pinned_key_is_the_engine_projects();

    void refusals_leave_the_engine_untouched_data();
    void refusals_leave_the_engine_untouched();
    void update_installs_and_the_next_call_uses_it();
    void a_new_engine_that_fails_brings_the_old_one_back();
    void current_engine_is_not_downloaded_again();
    void versions_folder_and_lock_data();
    void versions_folder_and_lock();
    void key_from_the_environment_is_named();

private:
    EngineUpdateOptions options() const;

    // One fixture for the whole run. Its engine, sums, signature and record can be changed by a
    // test and are written anew by publish().
    std::unique_ptr<ReleaseFixture> _release;
    std::unique_ptr<TempHome> _home;
};

// A failed check here keeps Qt Test from running the tests, which would otherwise each fail on the
// missing gpgv or fixture.
void TestEngineUpdater::initTestCase() {
    QVERIFY2(!find_gpgv().isEmpty(), "gpgv is needed (Debian package gpgv)");
    _release = std::make_unique<ReleaseFixture>();
    QVERIFY2(_release->error().isEmpty(), qPrintable(_release->error()));
}

void TestEngineUpdater::init() {
    _home = std::make_unique<TempHome>();
    // Done again for each test, as the one before may have left a damaged signature, another tag
    // or a replaced route.
    _release->publish(NEW_VERSION, ASSET);
    // After publishing, so that hits() starts from zero for the test.
    _release->server().clear_requests();
    put_engine(managed_engine_path(), ReleaseFixture::engine_script(OLD_VERSION));
}

void TestEngineUpdater::cleanup() {
    // Before the next TempHome: each one restores the environment it found.
    _home.reset();
}

// The usual case: the local server's record, its key and an old engine. Tests take a copy and
// change the one field they are about.
EngineUpdateOptions TestEngineUpdater::options() const {
    EngineUpdateOptions options;
    options.release_url = _release->record_url();
    options.trusted_key = _release->trusted_key();
    options.engine_dir = managed_engine_dir();
    options.asset_names = {ASSET};
    options.installed_version = OLD_VERSION;
    options.gpgv = find_gpgv();
    options.version_timeout = std::chrono::seconds(20);
    return options;
}

void TestEngineUpdater::platform_asset_data() {
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<QString>("expected");
    QTest::newRow("linux x86-64") << u"linux"_s << u"x86_64"_s << u"yt-dlp_linux"_s;
    // "arm64" leads to the file named "aarch64": the name of the processor is translated, not
    // pasted into the file name.
    QTest::newRow("linux arm64") << u"linux"_s << u"arm64"_s << u"yt-dlp_linux_aarch64"_s;
    QTest::newRow("windows") << u"windows"_s << u"x86_64"_s << u"yt-dlp.exe"_s;
    QTest::newRow("macos") << u"macos"_s << u"arm64"_s << u"yt-dlp_macos"_s;
    // This function names the single-file build, and there is none for this processor; the answer
    // is an empty string and not another platform's file.
    QTest::newRow("linux riscv has none") << u"linux"_s << u"riscv64"_s << QString();
}

void TestEngineUpdater::platform_asset() {
    QFETCH(QString, os);
    QFETCH(QString, cpu);
    QFETCH(QString, expected);
    QCOMPARE(engine_asset_name(os, cpu), expected);
}

void TestEngineUpdater::sums_lines_data() {
    const QByteArray hash_a(64, 'a');
    // 64 hex digits with the last in upper case. The expected value further down is lower case, so
    // the hash comes back in one form whatever the file used.
    const QByteArray hash_b = QByteArray(63, 'b') + 'B';
    // Two good lines, the second with the "*" that sha256sum sets for binary mode, then a hash of
    // 40 digits instead of 64 and one of 64 characters that are not hex. The bad lines must count
    // as missing without spoiling the good ones.
    const QByteArray sums = hash_a + "  yt-dlp\n" + hash_b + " *yt-dlp_linux\n" + QByteArray(40, 'c') +
                            "  yt-dlp.exe\n" + QByteArray(64, 'z') + "  yt-dlp_macos\n";
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain line") << sums << u"yt-dlp"_s << hash_a;
    QTest::newRow("binary mode, upper case") << sums << u"yt-dlp_linux"_s << hash_b.toLower();
    // "yt-dlp_lin" is the beginning of "yt-dlp_linux"; the name has to match to its end.
    QTest::newRow("a longer name is not a match") << sums << u"yt-dlp_lin"_s << QByteArray();
    QTest::newRow("short hash") << sums << u"yt-dlp.exe"_s << QByteArray();
    QTest::newRow("not hex") << sums << u"yt-dlp_macos"_s << QByteArray();
    QTest::newRow("no line") << sums << u"yt-dlp_linux_aarch64"_s << QByteArray();
}

void TestEngineUpdater::sums_lines() {
    QFETCH(QByteArray, sums);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(sha256_for(sums, name).value_or(QByteArray()), expected);
}

void TestEngineUpdater::versions_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("installed_stale"); // on 2023-06-02
    // From 4 March to 2 June 2023 is 27 + 30 + 31 + 2 = 90 days, the last age that does not count
    // as stale. The row of 3 March makes it 91.
    QTest::newRow("later date; 90 days is not old yet")
        << u"2024.08.06"_s << u"2023.03.04"_s << true << false;
    QTest::newRow("same") << u"2023.03.04"_s << u"2023.03.04"_s << false << false;
    QTest::newRow("older release") << u"2023.01.02"_s << u"2023.03.04"_s << false << false;
    // A fourth number counts as later than the same date without one.
    QTest::newRow("same-day build") << u"2023.03.04.1"_s << u"2023.03.04"_s << true << false;
    QTest::newRow("tag with v") << u"v2023.03.05"_s << u"2023.03.04"_s << true << false;
    // With no known version a readable release counts as newer, but nothing is called stale, since
    // there is no date to measure from.
    QTest::newRow("unknown installed") << u"2023.03.05"_s << QString() << true << false;
    // A tag that is no date is not newer than anything known, so it cannot start an update by
    // itself.
    QTest::newRow("unreadable tag") << u"nightly"_s << u"2023.03.04"_s << false << false;
    QTest::newRow("91 days old") << u"2023.03.04"_s << u"2023.03.03"_s << true << true;
}

void TestEngineUpdater::versions() {
    QFETCH(QString, candidate);
    QFETCH(QString, installed);
    QFETCH(bool, newer);
    QFETCH(bool, installed_stale);
    QCOMPARE(is_newer_engine(candidate, installed), newer);
    // A fixed day instead of today, so the 90 and 91 days of the table stay true.
    QCOMPARE(engine_is_stale(installed, QDate(2023, 6, 2)), installed_stale);
}

// An address on this machine is allowed just when the release record itself came from this
// machine. That lets a local mirror work while a record from the network cannot point the download
// back at local services. Private and link-local addresses are refused in both columns.
void TestEngineUpdater::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");               // for a release record out on the network
    QTest::addColumn<bool>("allowed_from_loopback"); // for a release record on this machine
    QTest::newRow("https") << u"https://api.github.com/repos/x/releases/latest"_s << true << true;
    QTest::newRow("https to a public address") << u"https://93.184.216.34/r"_s << true << true;
    QTest::newRow("https to a public IPv6 address") << u"https://[2001:db8::1]/r"_s << true << true;
    QTest::newRow("172.32/16 is not private") << u"https://172.32.0.1/r"_s << true << true;
    QTest::newRow("http loopback") << u"http://127.0.0.1:8080/r.json"_s << false << true;
    QTest::newRow("https loopback") << u"https://127.9.9.9/r.json"_s << false << true;
    QTest::newRow("http localhost") << u"http://localhost/r.json"_s << false << true;
    // Upper case and the closing dot of a full host name change nothing about where it leads, so
    // both have to be evened out before comparing.
    QTest::newRow("localhost with its dot") << u"https://LOCALHOST./r"_s << false << true;
    QTest::newRow("a name under localhost") << u"https://mirror.localhost/r"_s << false << true;
    QTest::newRow("http ipv6 loopback") << u"http://[::1]:81/r.json"_s << false << true;
    QTest::newRow("IPv4-mapped loopback") << u"https://[::ffff:127.0.0.1]/r"_s << false << true;
    QTest::newRow("loopback written as one number") << u"https://2130706433/r"_s << false << true;
    QTest::newRow("10/8") << u"https://10.1.2.3/r"_s << false << false;
    QTest::newRow("172.16/12") << u"https://172.31.255.1/r"_s << false << false;
    QTest::newRow("192.168/16") << u"https://192.168.0.10/r"_s << false << false;
    QTest::newRow("169.254/16") << u"https://169.254.169.254/latest/meta-data"_s << false << false;
    QTest::newRow("0.0.0.0") << u"https://0.0.0.0/r"_s << false << false;
    QTest::newRow("10/8 in octal") << u"https://012.0.0.1/r"_s << false << false;
    QTest::newRow("fc00::/7") << u"https://[fd12:3456::1]/r"_s << false << false;
    // "%25" is an encoded "%", which sets off the zone name; it must not hide the link-local
    // address before it.
    QTest::newRow("fe80::/10") << u"https://[fe80::1%25eth0]/r"_s << false << false;
    QTest::newRow("IPv4-mapped private") << u"https://[0:0:0:0:0:ffff:a00:1]/r"_s << false << false;
    QTest::newRow("unspecified IPv6") << u"https://[::]/r"_s << false << false;
    // Looks like numbers but is no IPv4 address; it is refused and not passed on as a host name.
    QTest::newRow("five numbers") << u"https://1.2.3.4.5/r"_s << false << false;
    QTest::newRow("http elsewhere") << u"http://example.com/r.json"_s << false << false;
    // A name under example.com, which a comparison of the beginning alone would take for loopback.
    QTest::newRow("http name starting like loopback")
        << u"http://127.0.0.1.example.com/r"_s << false << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false << false;
    // Loopback does not help here: the scheme has to be http or https as well.
    QTest::newRow("ftp") << u"ftp://127.0.0.1/r"_s << false << false;
    QTest::newRow("not an address") << u"release.json"_s << false << false;
}

void TestEngineUpdater::addresses() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QFETCH(bool, allowed_from_loopback);
    // The second argument says whether the release record came from loopback; the same address is
    // judged both ways.
    QCOMPARE(update_address_allowed(address, false), allowed);
    QCOMPARE(update_address_allowed(address, true), allowed_from_loopback);
}

// The records fail in different ways: no JSON, JSON that is no object, no tag, and no list of
// assets. Each has to throw, so that a caller does not go on with a half-filled release.
void TestEngineUpdater::broken_records_are_refused() {
    for (const QByteArray& record :
         {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"assets": []})"),
          QByteArray(R"({"tag_name": "2024.01.01"})")}) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_release_record(record));
    }
    // A broken entry inside a good list is skipped and does not throw: the one whose name is the
    // number 3 is dropped and "a" stays, so the count is 1.
    const EngineRelease release = parse_release_record(
        R"({"tag_name": "2024.01.01", "assets": [{"name": "a", "browser_download_url": "https://x/a"}, {"name": 3}]})");
    QCOMPARE(release.tag, u"2024.01.01"_s);
    QCOMPARE(release.assets.size(), 1U);
}

void TestEngineUpdater::daily_check_due_data() {
    QTest::addColumn<int>("hours_ago"); // -1: never checked
    QTest::addColumn<bool>("due");
    QTest::newRow("never") << -1 << true;
    QTest::newRow("an hour ago") << 1 << false;
    QTest::newRow("23 hours ago") << 23 << false;
    QTest::newRow("a day ago") << 24 << true;
    // -1 already means "never", so another negative number is used. The remembered check then lies
    // five hours ahead; it must count as due, or a clock set back would put off the checks until
    // that time came round again.
    QTest::newRow("clock went back") << -5 << true;
}

void TestEngineUpdater::daily_check_due() {
    QFETCH(int, hours_ago);
    QFETCH(bool, due);
    // Read once and used for both the remembered time and the question, so "24 hours ago" is
    // exactly a day and the edge does not move while the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a call to remember_engine_check() the new home has no record of a check, which is
    // the "never" case.
    if (hours_ago != -1) {
        remember_engine_check(managed_engine_dir(), now.addSecs(-3600LL * hours_ago));
    }
    QCOMPARE(engine_check_due(last_engine_check(managed_engine_dir()), now), due);
}

// Reads the built-in key with gpg as well as with the program's own parser and holds both against
// a fingerprint written out here, so a changed key cannot pass unnoticed.
void TestEngineUpdater::pinned_key_is_the_engine_projects() {
    const QByteArray key = pinned_engine_release_key();
    QVERIFY(dearmor_public_key(key).has_value());
    QTemporaryDir home;
    QProcess gpg;
    // A home folder of its own keeps gpg away from the keyring and settings of whoever runs the
    // test.
    gpg.start(u"gpg"_s, {u"--homedir"_s, home.path(), u"--batch"_s, u"--with-colons"_s, u"--show-keys"_s});
    gpg.write(key);
    // gpg reads the key from its standard input and goes on waiting until that is closed.
    gpg.closeWriteChannel();
    QVERIFY(gpg.waitForFinished(60000));
    const QByteArray listing = gpg.readAllStandardOutput();
    QVERIFY2(listing.contains("fpr:::::::::AC0CBBE6848D6A873464AF4E57CF65933B5A7581:"), listing.constData());
    QCOMPARE(public_key_fingerprints(key),
             QStringList{u"AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581"_s});
    // Ends any helper that gpg started for this home, before the temporary folder under it is
    // removed.
    QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, home.path(), u"--kill"_s, u"all"_s});
}

// `fault` is a word the test function turns into one change to the release, the server or the
// options. `message_key` then tells at which check the update stopped, not merely that it did.
void TestEngineUpdater::refusals_leave_the_engine_untouched_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message_key");
    QTest::newRow("bad signature") << u"bad signature"_s << u"engine_update_bad_signature"_s;
    QTest::newRow("signed by another key") << u"other key"_s << u"engine_update_bad_signature"_s;
    QTest::newRow("asset hash mismatch") << u"hash mismatch"_s << u"engine_update_hash_mismatch"_s;
    QTest::newRow("no asset for this platform") << u"no asset"_s << u"engine_update_no_asset"_s;
    QTest::newRow("no signature file") << u"no signature"_s << u"engine_update_no_sums"_s;
    QTest::newRow("sums line missing") << u"no sums line"_s << u"engine_update_no_sum_line"_s;
    QTest::newRow("truncated download") << u"truncated"_s << u"engine_update_download_failed"_s;
    QTest::newRow("record 404") << u"record 404"_s << u"engine_update_record_failed"_s;
    QTest::newRow("asset 500") << u"asset 500"_s << u"engine_update_download_failed"_s;
    QTest::newRow("server gone") << u"server gone"_s << u"engine_update_record_failed"_s;
    QTest::newRow("asset fails --version") << u"fails version"_s << u"engine_update_not_runnable"_s;
    QTest::newRow("record over plain http elsewhere")
        << u"remote record"_s << u"engine_update_record_failed"_s;
    QTest::newRow("asset over plain http elsewhere")
        << u"remote asset"_s << u"engine_update_download_failed"_s;
    QTest::newRow("larger than the cap") << u"too large"_s << u"engine_update_too_large"_s;
    QTest::newRow("untrusted key unreadable") << u"no key"_s << u"engine_update_bad_key"_s;
}

// Breaks one thing per row in an otherwise good release. Changes to the release's contents are
// made before serve(), changes to routes and options after it. The checks at the end are the same
// for every row: refused, the right message, and the engine folder as it was.
void TestEngineUpdater::refusals_leave_the_engine_untouched() {
    QFETCH(QString, fault);
    QFETCH(QString, message_key);
    ReleaseFixture& release = *_release;
    EngineUpdateOptions opts = options();
    if (fault == u"bad signature") {
        // XOR with a value other than zero is sure to change the byte, whatever the signature
        // holds there.
        release.signature[release.signature.size() - 5] ^= 0x55;
    } else if (fault == u"other key") {
        release.sign(false);
    } else if (fault == u"hash mismatch") {
        // Neither the sums nor their signature are renewed, so the signature holds and the hash of
        // the download does not.
        release.engine += "# changed after signing\n";
    } else if (fault == u"no asset") {
        release.write_record(ASSET);
    } else if (fault == u"no signature") {
        release.write_record(u"SHA2-256SUMS.sig"_s);
    } else if (fault == u"no sums line") {
        // Properly signed sums, but for another platform's file: a good signature must not stand
        // in for the missing line.
        release.sums = ReleaseFixture::sums_line(release.engine, u"yt-dlp_linux_aarch64"_s);
        release.sign();
    } else if (fault == u"fails version") {
        // Hash and signature are made anew for an engine that exits with status 3, so the earlier
        // checks pass and just the trial run can refuse it.
        release.engine = ReleaseFixture::engine_script(NEW_VERSION, 3);
        release.sums = ReleaseFixture::sums_line(release.engine, ASSET);
        release.sign();
    } else if (fault == u"remote asset") {
        // The record itself carries no signature, so changing the address in it needs no new
        // signing. The address check has to catch it.
        release.record.replace(release.file_url(ASSET).toUtf8(), "http://example.invalid/files/yt-dlp_linux");
    }
    release.serve();
    if (fault == u"truncated") {
        // Promises 4096 bytes more than are sent, so the connection ends early and the missing
        // rest has to be noticed. Set after serve(), which puts up the ordinary route.
        release.server().add_route(
            u"/files/"_s + ASSET,
            LocalHttpReply{
                200, {{"Content-Length", QByteArray::number(release.engine.size() + 4096)}}, release.engine});
    } else if (fault == u"record 404") {
        release.server().add_route(u"/release.json"_s, 404, "not here");
    } else if (fault == u"asset 500") {
        release.server().add_route(u"/files/"_s + ASSET, 500, "broken");
    } else if (fault == u"server gone") {
        // The server is destroyed at the end of this branch, before the update runs, so the
        // address is well-formed but nobody answers there.
        auto gone = std::make_unique<LocalHttpServer>();
        opts.release_url = gone->url(u"/release.json"_s);
    } else if (fault == u"remote record") {
        opts.release_url = u"http://example.invalid/release.json"_s;
    } else if (fault == u"too large") {
        // Smaller than the engine script, so the limit is passed at once without the need for a
        // large file.
        opts.max_bytes = 16;
    } else if (fault == u"no key") {
        opts.trusted_key = "not a key";
    }

    const QByteArray before = read_all(managed_engine_path());
    const EngineUpdateResult result = EngineUpdater(opts).run();
    QCOMPARE(result.outcome, EngineUpdateResult::Outcome::Refused);
    QVERIFY2(message_pattern(message_key).match(result.message).hasMatch(), qPrintable(result.message));
    QCOMPARE(read_all(managed_engine_path()), before);
    // Hidden files are listed too, so neither a partial download nor the lock file may remain.
    QCOMPARE(QDir(managed_engine_dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"yt-dlp"_s});
}

void TestEngineUpdater::update_installs_and_the_next_call_uses_it() {
    auto settings = engine_test_settings(_home->path());
    // Starts out with the old engine. The first title proves that it is the one being run, so the
    // change seen after the update means something.
    MediaEngine engine(find_engine(), std::make_shared<WorkerQueue>(), settings);
    // Lets this same object look for the engine again, so an update takes effect without building
    // a new MediaEngine.
    engine.set_engine_locator(&find_engine);
    QCOMPARE(title_of(engine), u"managed engine "_s + OLD_VERSION);

    std::vector<std::optional<double>> percents;
    const EngineUpdateResult result = EngineUpdater(options()).run(
        [&percents](const QString&, std::optional<double> percent) { percents.push_back(percent); });
    QVERIFY2(result.outcome == EngineUpdateResult::Outcome::Installed, qPrintable(result.message));
    QVERIFY2(message_pattern(u"engine_update_installed"_s).match(result.message).hasMatch(),
             qPrintable(result.message));
    QCOMPARE(result.version, NEW_VERSION);
    QCOMPARE(result.path, managed_engine_path());
    QVERIFY(QFileInfo(managed_engine_path()).isExecutable());
    QCOMPARE(read_all(managed_engine_path()), _release->engine);
    QVERIFY(!percents.empty());
    // Steps without a known share report no percentage. The last report has to carry one:
    // value_or(-1) makes an empty one fail against 100.
    QCOMPARE(percents.back().value_or(-1), 100.0);

    // The previous engine waits beside it until the new one has run once.
    QCOMPARE(read_all(managed_engine_fallback_path()), ReleaseFixture::engine_script(OLD_VERSION));
    QCOMPARE(title_of(engine), u"managed engine "_s + NEW_VERSION);
    const EngineVersionInfo learnt = learn_engine_version(find_engine());
    QCOMPARE(learnt.version, NEW_VERSION);
    QCOMPARE(engine_status_line(u"en"_s, learnt),
             u"Engine: yt-dlp "_s + NEW_VERSION + u" ("_s + managed_engine_path() + u")"_s);
    // The new engine has told its version, so there is nothing to undo: the result is false and
    // the fallback is removed.
    QVERIFY(!settle_managed_engine(learnt));
    QVERIFY(!QFileInfo::exists(managed_engine_fallback_path()));
}

// Follows a successful update whose engine later stops working. learn_engine_version() then gives
// an empty version, settle_managed_engine() answers true, and the old engine is back under the
// usual path. The fallback's own path is empty afterwards, as the file was moved and not copied.
void TestEngineUpdater::a_new_engine_that_fails_brings_the_old_one_back() {
    QCOMPARE(EngineUpdater(options()).run().outcome, EngineUpdateResult::Outcome::Installed);
    // The new engine stops running here (a library gone, say).
    put_engine(managed_engine_path(), ReleaseFixture::engine_script(NEW_VERSION, 1));
    const EngineVersionInfo failed = learn_engine_version(find_engine());
    QVERIFY(failed.version.isEmpty());
    QVERIFY(settle_managed_engine(failed));
    QCOMPARE(learn_engine_version(find_engine()).version, OLD_VERSION);
    QVERIFY(!QFileInfo::exists(managed_engine_fallback_path()));
}

void TestEngineUpdater::current_engine_is_not_downloaded_again() {
    EngineUpdateOptions opts = options();
    // Changed in the options alone. The engine on disk is still the old one, so reading it back
    // below shows that nothing was written.
    opts.installed_version = NEW_VERSION;
    const EngineUpdateResult result = EngineUpdater(opts).run();
    QCOMPARE(result.outcome, EngineUpdateResult::Outcome::AlreadyCurrent);
    QVERIFY(result.ok());
    QCOMPARE(_release->server().hits(u"/files/"_s + ASSET), 0);
    QCOMPARE(read_all(managed_engine_path()), ReleaseFixture::engine_script(OLD_VERSION));
    // Asks without installing: no value when the release is not newer, its tag when it is.
    QCOMPARE(EngineUpdater(opts).newer_release(), std::nullopt);
    opts.installed_version = OLD_VERSION;
    QCOMPARE(EngineUpdater(opts).newer_release(), std::optional<QString>(NEW_VERSION));
}

void TestEngineUpdater::versions_folder_and_lock_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("outcome");            // of one run; concurrent others are already current
    QTest::addColumn<QString>("message_key");    // of that run
    QTest::addColumn<QString>("engine_after");   // what the managed engine says it is afterwards
    QTest::addColumn<QString>("previous_after"); // what yt-dlp.previous says; empty: not there
    const int installed = static_cast<int>(EngineUpdateResult::Outcome::Installed);
    const int current = static_cast<int>(EngineUpdateResult::Outcome::AlreadyCurrent);
    const int refused = static_cast<int>(EngineUpdateResult::Outcome::Refused);
    // 2019.06.01 is before the installed 2020.01.01. That is not an error but "already current",
    // and the engine is not taken back to an older one.
    QTest::newRow("record older than the engine in use")
        << u"record 2019.06.01"_s << current << u"engine_update_current"_s << OLD_VERSION << QString();
    QTest::newRow("record the same as the engine in use")
        << u"record "_s + OLD_VERSION << current << u"engine_update_current"_s << OLD_VERSION << QString();
    // The tag is not signed: a signed older engine under a newer tag must not get in.
    QTest::newRow("signed engine older than its record")
        << u"engine says 2019.12.31"_s << refused << u"engine_update_version_mismatch"_s << OLD_VERSION
        << QString();
    // 2098.12.31 would be a step forward from 2020.01.01, but the tag says 2099.01.01: being newer
    // is not enough, the engine has to be the release it was announced as.
    QTest::newRow("signed engine newer than the one in use, but not its record")
        << u"engine says 2098.12.31"_s << refused << u"engine_update_version_mismatch"_s << OLD_VERSION
        << QString();
    // The options still name the old version while the new one is on disk, so the updater has to
    // look at the engine itself before it replaces it. Otherwise the good engine would be
    // installed over itself and a needless fallback kept.
    QTest::newRow("installed meanwhile by another update")
        << u"installed meanwhile"_s << current << u"engine_update_current"_s << NEW_VERSION << QString();
    // One run installs; the other three wait for the lock and then find the new engine in place.
    // The fallback is still the old engine, which a second install would have pushed out.
    QTest::newRow("four updates at once")
        << u"four at once"_s << installed << u"engine_update_installed"_s << NEW_VERSION << OLD_VERSION;
    QTest::newRow("a lock left by a crashed update is taken over")
        << u"crashed lock"_s << installed << u"engine_update_installed"_s << NEW_VERSION << OLD_VERSION;
    QTest::newRow("another update holds the lock")
        << u"held lock"_s << refused << u"engine_update_busy"_s << OLD_VERSION << QString();
    // The folder is removed beforehand and the old engine with it, hence no fallback afterwards.
    QTest::newRow("umask 000, no engine folder yet")
        << u"umask 000"_s << installed << u"engine_update_installed"_s << NEW_VERSION << QString();
    QTest::newRow("engine folder others may write")
        << u"open folder"_s << installed << u"engine_update_installed"_s << NEW_VERSION << OLD_VERSION;
}

// Prepares the state named by `setup`, runs one update or four at once, then checks outcome,
// message, engine, fallback, leftover files and permissions. The last part of the checks is common
// to all rows, so a new row has to fill in each column.
void TestEngineUpdater::versions_folder_and_lock() {
    QFETCH(QString, setup);
    QFETCH(int, outcome);
    QFETCH(QString, message_key);
    QFETCH(QString, engine_after);
    QFETCH(QString, previous_after);
    ReleaseFixture& release = *_release;
    EngineUpdateOptions opts = options();
    const QString folder = managed_engine_dir();
    const QString lock_path = QDir(folder).filePath(u".update.lock"_s);
    std::unique_ptr<QLockFile> held;
    if (setup.startsWith(u"record "_s)) {
        // "record " has 7 characters, so the rest is the tag: "record 2019.06.01" publishes
        // 2019.06.01.
        release.publish(setup.mid(7), ASSET);
    } else if (setup.startsWith(u"engine says "_s)) {
        // The 12 characters of "engine says " are cut off. The record keeps its tag 2099.01.01,
        // while hash and signature are renewed to fit the other engine, so the version is the one
        // thing that disagrees.
        release.engine = ReleaseFixture::engine_script(setup.mid(12));
        release.sums = ReleaseFixture::sums_line(release.engine, ASSET);
        release.sign();
        release.serve();
    } else if (setup == u"installed meanwhile") {
        put_engine(managed_engine_path(), ReleaseFixture::engine_script(NEW_VERSION));
    } else if (setup == u"crashed lock") {
        QProcess gone;
        gone.start(u"true"_s, {});
        QVERIFY(gone.waitForStarted());
        // Has to be read before waitForFinished(), as processId() is 0 once the process has ended.
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile lock(lock_path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The form QLockFile writes: process number, program name and host name, a line each. The
        // process has ended and been waited for, so its number no longer belongs to a running
        // owner of the lock.
        lock.write(QByteArray::number(pid) + "\ntrue\n\n");
    } else if (setup == u"held lock") {
        // Held by this live process, so it is not a stale lock that may be taken over. The short
        // timeout below keeps the test from waiting long for the refusal.
        held = std::make_unique<QLockFile>(lock_path);
        QVERIFY(held->tryLock());
        opts.lock_timeout = std::chrono::seconds(1);
    } else if (setup == u"umask 000") {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (setup == u"open folder") {
        // Open to everyone, more than an engine folder may be; the update has to narrow it, which
        // the mode checks at the end look for.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }

    std::vector<EngineUpdateResult> results;
    QStringList steps;
    if (setup == u"four at once") {
        // Sized before the threads start: each keeps a reference to its own element, and a growing
        // vector would move them. The options are shared and merely read.
        results.resize(4);
        std::vector<std::thread> threads;
        for (EngineUpdateResult& result : results) {
            threads.emplace_back([&result, &opts] { result = EngineUpdater(opts).run(); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    } else {
        const bool open_umask = setup == u"umask 000";
        // The umask belongs to the whole process, so it is opened just for the run and put back
        // before the first check, which could leave the function early.
        const mode_t umask_before = open_umask ? ::umask(0) : 0;
        results.push_back(EngineUpdater(opts).run([&steps](const QString& step, auto) { steps << step; }));
        if (open_umask) {
            ::umask(umask_before);
        }
    }
    // Lets go of the test's own lock, which also removes the file; otherwise the listing below
    // would find .update.lock.
    held.reset();

    const auto expected = static_cast<EngineUpdateResult::Outcome>(outcome);
    const auto one =
        std::find_if(results.begin(), results.end(),
                     [expected](const EngineUpdateResult& result) { return result.outcome == expected; });
    QVERIFY(one != results.end());
    QVERIFY2(message_pattern(message_key).match(one->message).hasMatch(), qPrintable(one->message));
    for (const EngineUpdateResult& result : results) {
        // Compares addresses, not contents, to leave out the one run already checked. A second run
        // that also installed would be caught here, since the others have to be already current.
        if (&result != &*one) {
            QVERIFY2(result.outcome == EngineUpdateResult::Outcome::AlreadyCurrent,
                     qPrintable(result.message));
        }
    }
    if (setup == u"held lock") {
        // Before it gives up, the update has to tell the user that it is waiting for another one.
        QVERIFY(steps.contains(translate(u"en"_s, u"engine_update_waiting"_s)));
    }
    QCOMPARE(version_at(managed_engine_path()), engine_after);
    QCOMPARE(version_at(managed_engine_fallback_path()), previous_after);
    // No lock, download or other leftover.
    QStringList expected_files{u"yt-dlp"_s};
    if (!previous_after.isEmpty()) {
        expected_files << u"yt-dlp.previous"_s;
    }
    // Sorted by name, which puts "yt-dlp" before "yt-dlp.previous", the order in which the
    // expected list is built.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             expected_files);
    // The folder and an engine the update wrote are their owner's alone, whatever the umask.
    QCOMPARE(mode_of(folder) & 0022, 0);
    if (setup == u"umask 000") {
        // Here the update made the folder itself, so the exact mode is known even though the umask
        // took nothing away. For a folder that was there before, just the write bits are checked.
        QCOMPARE(mode_of(folder), 0700);
    }
    if (expected == EngineUpdateResult::Outcome::Installed) {
        QCOMPARE(mode_of(managed_engine_path()), 0700);
    }
}

// Works out the fixture key's fingerprint with gpg, compares it with the program's own, and then
// expects the notice to show the key's path and that fingerprint when the environment names the
// key.
void TestEngineUpdater::key_from_the_environment_is_named() {
    QTemporaryDir home;
    QProcess gpg;
    gpg.start(u"gpg"_s, {u"--homedir"_s, home.path(), u"--batch"_s, u"--with-colons"_s, u"--show-keys"_s});
    gpg.write(_release->trusted_key());
    gpg.closeWriteChannel();
    QVERIFY(gpg.waitForFinished(60000));
    const QString listing = QString::fromUtf8(gpg.readAllStandardOutput());
    QProcess::execute(u"gpgconf"_s, {u"--homedir"_s, home.path(), u"--kill"_s, u"all"_s});
    // In gpg's colon format an "fpr" line has empty fields before the fingerprint, which ":+"
    // skips. The multiline option lets "^" match at each line, and match() takes the first, the
    // primary key's.
    const QRegularExpressionMatch fpr =
        QRegularExpression(u"^fpr:+([0-9A-F]{40}):"_s, QRegularExpression::MultilineOption).match(listing);
    QVERIFY2(fpr.hasMatch(), qPrintable(listing));
    QStringList groups;
    // 40 digits in steps of 4 give ten groups, the form in which fingerprints are shown to the
    // user.
    for (int at = 0; at < 40; at += 4) {
        groups << fpr.captured(1).mid(at, 4);
    }
    QCOMPARE(public_key_fingerprints(_release->trusted_key()), QStringList{groups.join(u' ')});

    QCOMPARE(engine_release_key_notice(u"en"_s), QString()); // the pinned key goes without saying
    qputenv("QUILLMERE_ENGINE_RELEASE_KEY", _release->trusted_key_path().toUtf8());
    const QString notice = engine_release_key_notice(u"en"_s);
    // Taken back before the comparison, which leaves the function when it fails; later code in
    // this process must not see the variable.
    qunsetenv("QUILLMERE_ENGINE_RELEASE_KEY");
    QCOMPARE(notice, u"Trusting the engine release key from "_s + _release->trusted_key_path() +
                         u" (fingerprint "_s + groups.join(u' ') + u")."_s);
}

QTEST_GUILESS_MAIN(TestEngineUpdater)
#include "test_engine_updater.moc"
