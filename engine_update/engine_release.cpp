/*
 * Chooses which published engine file to download, and judges versions and download addresses. A
 * release record becomes a table of file names and addresses, in which a preference list built
 * from system, processor and Python version is looked up; the checksum for the chosen name comes
 * from a separate list. Versions are compared by the date and build number in their text.
 * Addresses are judged purely by how the host is written, with no name lookup. Apart from the
 * query for the installed Python, which starts a process, these functions work on their arguments
 * and system information alone.
 */
#include "engine_update/engine_release.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Date and same-day build number of a version text ("2024.08.06.1" -> 2024-08-06, 1).
struct VersionKey {
    QDate date;
    int build = 0;
};

std::optional<VersionKey> version_key(const QString& version) {
    // The pattern is not anchored, so a prefix such as "v" or text after the date does no harm.
    // Without a fourth part the capture is empty and reads as build 0, which puts "2024.08.06"
    // before "2024.08.06.1".
    static const QRegularExpression PATTERN(u"(\\d{4})\\.(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d+))?"_s);
    const QRegularExpressionMatch match = PATTERN.match(version);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern lets month 13 or day 45 through; the calendar check stops them.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return VersionKey{date, match.captured(4).toInt()};
}

// A missing field and one of another type both give an empty string, so callers test only for
// emptiness.
QString text_field(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

EngineRelease parse_release_record(const QByteArray& json) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so ends in the same error as a record of the wrong shape.
    const nlohmann::json record = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!record.is_object()) {
        throw std::runtime_error("The release record is not valid JSON.");
    }
    EngineRelease release;
    release.tag = text_field(record, "tag_name").trimmed();
    if (release.tag.isEmpty()) {
        throw std::runtime_error("The release record names no version (tag_name).");
    }
    const auto assets = record.find("assets");
    if (assets == record.end() || !assets->is_array()) {
        throw std::runtime_error("The release record lists no files (assets).");
    }
    // An entry that is malformed or lacks a name or address is skipped rather than failing the
    // whole release.
    for (const nlohmann::json& asset : *assets) {
        if (!asset.is_object()) {
            continue;
        }
        const QString name = text_field(asset, "name");
        const QString address = text_field(asset, "browser_download_url");
        if (!name.isEmpty() && !address.isEmpty()) {
            release.assets.emplace(name, address);
        }
    }
    return release;
}

QString engine_asset_name(const QString& os, const QString& cpu) {
    if (os == u"windows") {
        return u"yt-dlp.exe"_s;
    }
    if (os == u"macos" || os == u"osx" || os == u"darwin") {
        return u"yt-dlp_macos"_s;
    }
    if (os == u"linux") {
        if (cpu == u"x86_64") {
            return u"yt-dlp_linux"_s;
        }
        if (cpu == u"arm64" || cpu == u"aarch64") {
            return u"yt-dlp_linux_aarch64"_s;
        }
    }
    return {};
}

std::optional<PythonVersion> parse_python_version(const QByteArray& printed) {
    // The trailing part takes suffixes such as "rc1" or "+": "Python 3.13.0rc1" gives 3 and 13.
    // Extra lines of output make the match fail, because white space is not accepted there.
    static const QRegularExpression PATTERN(u"^Python (\\d+)\\.(\\d+)(?:\\.\\d+)?\\S*$"_s);
    const QRegularExpressionMatch match = PATTERN.match(QString::fromUtf8(printed).trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return PythonVersion{match.captured(1).toInt(), match.captured(2).toInt()};
}

std::optional<PythonVersion> python3_version() {
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels); // Pythons before 3.4 print it on stderr
    process.start(python, {u"--version"_s});
    // Blocks the calling thread for up to 30 seconds. A failed start also ends up here. After the
    // kill, the second wait lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return parse_python_version(process.readAll());
}

// The order is the preference, since pick_engine_asset takes the first name the release has.
// Windows puts the zip before the single file, and Linux puts the Python file before the frozen
// one. A Linux processor with no frozen build and no fitting Python gets an empty list.
QStringList engine_asset_names(const QString& os, const QString& cpu, std::optional<PythonVersion> python) {
    const QString frozen = engine_asset_name(os, cpu);
    QStringList names;
    if (os == u"windows") {
        names << u"yt-dlp_win.zip"_s;
    }
    // The minor number counts only when the major ones are equal: against a minimum of 3.10, 4.0
    // would pass although 0 is below 10, and 3.9 would not.
    const bool zipapp_runs =
        python && (python->major > ZIPAPP_MIN_PYTHON.major ||
                   (python->major == ZIPAPP_MIN_PYTHON.major && python->minor >= ZIPAPP_MIN_PYTHON.minor));
    if (os == u"linux" && zipapp_runs) {
        names << u"yt-dlp"_s; // for any processor: it is Python code
    }
    if (!frozen.isEmpty()) {
        names << frozen;
    }
    return names;
}

QStringList engine_asset_names() {
    QString os = QSysInfo::productType();
    if (os != u"windows" && os != u"macos" && os != u"osx") {
        os = QSysInfo::kernelType(); // "linux" on every distribution
    }
    // Python is asked for only on Linux, the one system where the answer changes the list, so no
    // process is started elsewhere.
    const std::optional<PythonVersion> python = os == u"linux" ? python3_version() : std::nullopt;
    return engine_asset_names(os, QSysInfo::currentCpuArchitecture(), python);
}

QString engine_asset_name() {
    // Gives an empty string when the list is empty. On Linux each call runs the Python query
    // again.
    return engine_asset_names().value(0);
}

QString pick_engine_asset(const QStringList& preferred, const EngineRelease& release) {
    for (const QString& name : preferred) {
        if (release.assets.contains(name)) {
            return name;
        }
    }
    return {};
}

bool is_folder_build_asset(const QString& name) {
    return name.endsWith(u".zip"_s, Qt::CaseInsensitive);
}

// Expects lines of a hash, white space and a file name, and returns the hash as 64 lower-case hex
// digits, not as 32 raw bytes.
std::optional<QByteArray> sha256_for(const QByteArray& sums, const QString& file_name) {
    const QByteArray wanted = file_name.toUtf8();
    for (const QByteArray& raw : sums.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype space = line.indexOf(' ');
        // The first space at index 64 means that exactly 64 characters stand before it; headings
        // and hashes of other lengths drop out here.
        if (space != 64) {
            continue;
        }
        QByteArray name = line.mid(space).trimmed();
        // Checksum tools put an asterisk before the name for a file read in binary mode.
        if (name.startsWith('*')) {
            name.remove(0, 1);
        }
        // The whole name must match, or "yt-dlp" would also take the hash of "yt-dlp.exe".
        if (name != wanted) {
            continue;
        }
        const QByteArray hash = line.left(64).toLower();
        const bool hex = std::all_of(hash.begin(), hash.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (hex) {
            return hash;
        }
    }
    return std::nullopt;
}

std::optional<QDate> engine_version_date(const QString& version) {
    const std::optional<VersionKey> key = version_key(version);
    if (!key) {
        return std::nullopt;
    }
    return key->date;
}

// A candidate without a readable date is never newer, while an unreadable installed version gives
// way to any dated candidate. On equal dates the build decides: "2024.08.06.1" is newer than
// "2024.08.06" because 1 is above 0.
bool is_newer_engine(const QString& candidate, const QString& installed) {
    const std::optional<VersionKey> next = version_key(candidate);
    if (!next) {
        return false;
    }
    const std::optional<VersionKey> current = version_key(installed);
    if (!current) {
        return true;
    }
    if (next->date != current->date) {
        return next->date > current->date;
    }
    return next->build > current->build;
}

bool engine_is_stale(const QString& version, const QDate& today) {
    const std::optional<QDate> date = engine_version_date(version);
    // Exactly ENGINE_STALE_DAYS is not stale yet, and neither is a version without a readable
    // date.
    return date && date->daysTo(today) > ENGINE_STALE_DAYS;
}

// Compares text, not dates: "v2024.08.06" equals "2024.08.06", but "2024.8.6" does not, although
// is_newer_engine sees the same day in both. Blank output matches nothing, not even a blank tag.
bool is_engine_release(const QString& printed, const QString& tag) {
    const auto bare = [](const QString& version) {
        const QString text = version.trimmed();
        return text.startsWith(u'v') || text.startsWith(u'V') ? text.mid(1) : text;
    };
    return !printed.trimmed().isEmpty() && bare(printed) == bare(tag);
}

namespace {

using Ipv4 = std::array<quint8, 4>;
using Ipv6 = std::array<quint8, 16>;

// A dotted quad as QUrl writes one ("127.0.0.1"); none for anything else.
std::optional<Ipv4> ipv4_bytes(const QString& text) {
    // Leading zeros are refused because some parsers read "010" as octal 8. Three digits still
    // allow values up to 999, hence the range test before the narrowing cast.
    static const QRegularExpression DOTTED(
        u"^(0|[1-9]\\d{0,2})\\.(0|[1-9]\\d{0,2})\\.(0|[1-9]\\d{0,2})\\.(0|[1-9]\\d{0,2})$"_s);
    const QRegularExpressionMatch match = DOTTED.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    Ipv4 bytes{};
    for (int part = 0; part < 4; ++part) {
        const int value = match.captured(part + 1).toInt();
        if (value > 255) {
            return std::nullopt;
        }
        bytes.at(static_cast<std::size_t>(part)) = static_cast<quint8>(value);
    }
    return bytes;
}

// The groups of one side of an IPv6 address's "::" ("fe80:1", "ffff:127.0.0.1").
bool ipv6_groups(const QString& part, std::vector<quint16>& groups) {
    // An empty side is valid: "::1" has nothing before the gap.
    if (part.isEmpty()) {
        return true;
    }
    const QStringList pieces = part.split(u':');
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QString& piece = pieces.at(index);
        if (index == pieces.size() - 1 && piece.contains(u'.')) {
            const std::optional<Ipv4> tail = ipv4_bytes(piece);
            if (!tail) {
                return false;
            }
            groups.push_back(static_cast<quint16>(((*tail)[0] << 8) | (*tail)[1]));
            groups.push_back(static_cast<quint16>(((*tail)[2] << 8) | (*tail)[3]));
            continue;
        }
        bool ok = false;
        const uint value = piece.toUInt(&ok, 16);
        // An empty piece comes from a stray colon, including a second "::" in the address.
        if (!ok || piece.isEmpty() || piece.size() > 4 || value > 0xffffU) {
            return false;
        }
        groups.push_back(static_cast<quint16>(value));
    }
    return true;
}

// An IPv6 address as a URL's host holds it (no brackets); none for anything else.
std::optional<Ipv6> ipv6_bytes(const QString& host) {
    if (!host.contains(u':')) {
        return std::nullopt;
    }
    const QString text = host.section(u'%', 0, 0); // without a zone ("fe80::1%eth0")
    std::vector<quint16> head;
    std::vector<quint16> tail;
    // The gap stands for at least one zero group, so no more than 7 may be written out; without a
    // gap all 8 must be there.
    const qsizetype gap = text.indexOf(u"::"_s);
    if (gap >= 0) {
        if (!ipv6_groups(text.left(gap), head) || !ipv6_groups(text.mid(gap + 2), tail) ||
            head.size() + tail.size() > 7) {
            return std::nullopt;
        }
    } else if (!ipv6_groups(text, head) || head.size() != 8) {
        return std::nullopt;
    }
    Ipv6 bytes{};
    const auto put = [&bytes](std::size_t group, quint16 value) {
        bytes.at(group * 2) = static_cast<quint8>(value >> 8);
        bytes.at(group * 2 + 1) = static_cast<quint8>(value & 0xffU);
    };
    for (std::size_t index = 0; index < head.size(); ++index) {
        put(index, head[index]);
    }
    // The tail is set against the end, and the groups between keep their zeros. In "fe80::1" the
    // head fills group 0 and the tail goes to group 8 - 1 + 0 = 7.
    for (std::size_t index = 0; index < tail.size(); ++index) {
        put(8 - tail.size() + index, tail[index]);
    }
    return bytes;
}

// The IPv4 address an IPv4-mapped IPv6 address (::ffff:a.b.c.d) carries.
std::optional<Ipv4> mapped_ipv4(const Ipv6& bytes) {
    if (!std::all_of(bytes.begin(), bytes.begin() + 10, [](quint8 byte) { return byte == 0; }) ||
        bytes[10] != 0xffU || bytes[11] != 0xffU) {
        return std::nullopt;
    }
    return Ipv4{bytes[12], bytes[13], bytes[14], bytes[15]};
}

bool is_loopback_ipv4(const Ipv4& bytes) {
    return bytes[0] == 127;
}

bool is_local_network_ipv4(const Ipv4& bytes) {
    // The mask keeps the upper four bits, so 172.16 to 172.31 match: 31 & 0xf0 is 16, while 32 &
    // 0xf0 is 32.
    return bytes[0] == 0 || bytes[0] == 10 || bytes[0] == 127 ||
           (bytes[0] == 172 && (bytes[1] & 0xf0U) == 16) || (bytes[0] == 192 && bytes[1] == 168) ||
           (bytes[0] == 169 && bytes[1] == 254);
}

bool is_local_network_ipv6(const Ipv6& bytes) {
    // Mapped addresses must be judged as IPv4 first, since their leading zero bytes fit none of
    // the IPv6 ranges below.
    if (const std::optional<Ipv4> mapped = mapped_ipv4(bytes)) {
        return is_local_network_ipv4(*mapped);
    }
    const bool zero_head =
        std::all_of(bytes.begin(), bytes.begin() + 15, [](quint8 byte) { return byte == 0; });
    return (zero_head && bytes[15] <= 1)                          // :: and ::1
           || (bytes[0] & 0xfeU) == 0xfcU                         // fc00::/7
           || (bytes[0] == 0xfeU && (bytes[1] & 0xc0U) == 0x80U); // fe80::/10
}

// A final dot only marks a name as complete, so "localhost." means "localhost". Lower case matters
// because the comparisons and the hex pattern for numeric hosts are case-sensitive.
QString bare_host(const QString& host) {
    return host.endsWith(u'.') ? host.chopped(1).toLower() : host.toLower();
}

// URL parsers and libcurl read a host whose last label is a number as an IPv4 address, also in
// forms other than the dotted quad ("2130706433", "0x7f.1", "127.1").
bool is_numeric_host(const QString& host) {
    static const QRegularExpression NUMBER(u"^(\\d+|0x[0-9a-f]*)$"_s);
    return NUMBER.match(host.section(u'.', -1)).hasMatch();
}

} // namespace

bool is_loopback_host(const QString& host) {
    const QString name = bare_host(host);
    if (name == u"localhost" || name.endsWith(u".localhost")) {
        return true;
    }
    if (const std::optional<Ipv4> ipv4 = ipv4_bytes(name)) {
        return is_loopback_ipv4(*ipv4);
    }
    if (const std::optional<Ipv6> ipv6 = ipv6_bytes(name)) {
        const std::optional<Ipv4> mapped = mapped_ipv4(*ipv6);
        // Only ::1 itself counts here; the unspecified address "::" is left to the local network
        // test.
        const bool one =
            std::all_of(ipv6->begin(), ipv6->begin() + 15, [](quint8 byte) { return byte == 0; }) &&
            (*ipv6)[15] == 1;
        return one || (mapped && is_loopback_ipv4(*mapped));
    }
    return false;
}

bool is_loopback_address(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && is_loopback_host(url.host());
}

bool update_address_allowed(const QString& address, bool loopback_allowed) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") {
        return false;
    }
    const QString host = bare_host(url.host());
    // Must come before the range tests, which include loopback and would refuse it even when the
    // caller allows it. An allowed loopback address may use plain http; all others need https at
    // the end.
    if (is_loopback_host(host)) {
        return loopback_allowed;
    }
    if (const std::optional<Ipv4> ipv4 = ipv4_bytes(host)) {
        if (is_local_network_ipv4(*ipv4)) {
            return false;
        }
    } else if (const std::optional<Ipv6> ipv6 = ipv6_bytes(host)) {
        if (is_local_network_ipv6(*ipv6)) {
            return false;
        }
    } else if (is_numeric_host(host) || host.contains(u':')) {
        return false; // an address in a form that is not judged here
    }
    return scheme == u"https";
}
