/*
 * Checks the text report that format_info makes of one queued link: its header, the notes for the
 * chosen mode, the format list and the FFmpeg warning. Metadata goes in as JSON, is parsed by
 * MediaInfo::parse and is reported together with a queue of five links, of which the second is
 * normally the active one. Two rows compare a whole report; the other tables look at one header
 * line, at what follows the URL line, or at one format line. The report is split at line breaks,
 * so the number and order of lines are part of what is tested.
 */
#include "queue/result_report.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString FOLDER = u"/home/user/Videos/Orlume Downloads"_s;
// Must stay the address five_links gives its second link, which is the one reported on. It is
// expected when the metadata names no page.
const QString OWN_URL = u"https://a.test/watch?v=2"_s;

// Twelve formats, two of them (the storyboards) with neither video nor audio.
const char* const TWELVE_FORMATS = R"json({
  "id": "clip-1", "title": "Test clip (1)", "uploader": "", "channel": "Orlume Lab",
  "webpage_url": "http://127.0.0.1:8000/clip.html", "duration": 3725.8,
  "extractor": "HTML5MediaEmbed", "ext": "mp4", "width": 1920, "height": 1080,
  "formats": [
    {"format_id": "sb0", "ext": "mhtml", "vcodec": "none", "acodec": "none", "resolution": "48x27"},
    {"format_id": "audio-low", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.5", "filesize": 1536},
    {"format_id": "audio-high", "ext": "m4a", "vcodec": "none", "acodec": "mp4a.40.2", "filesize_approx": 1048576},
    {"format_id": "144p", "ext": "mp4", "vcodec": "avc1", "acodec": "none", "width": 256, "height": 144,
     "filesize": 0, "filesize_approx": 2048},
    {"format_id": "240p", "ext": "mp4", "vcodec": "avc1", "acodec": "none", "width": 426, "height": 240},
    {"format_id": "sb1", "ext": "mhtml", "vcodec": "none", "acodec": "none"},
    {"format_id": "360p", "ext": "mp4", "vcodec": "avc1", "acodec": "mp4a", "resolution": "640x360",
     "width": 1, "height": 1, "filesize": 5368709120},
    {"format_id": "480p", "ext": "mp4", "vcodec": "avc1", "acodec": "mp4a", "width": 854, "height": 480},
    {"format_id": "hls-720", "ext": "mp4", "vcodec": "avc1.64001f", "acodec": null, "resolution": "1280x720"},
    {"format_id": "1080p", "vcodec": "avc1", "acodec": "none", "width": 1920, "height": 0},
    {"ext": "webm", "acodec": "opus", "height": 1440},
    {"format_id": "2160p", "ext": "mp4", "vcodec": "vp9", "acodec": "none", "resolution": "",
     "width": 3840, "height": 2160, "filesize": null, "filesize_approx": null}
  ]
})json";

// Twelve formats are counted but eight are listed. The two storyboards have no streams, and of the
// ten left the last eight are shown, so both audio-only ones at the front drop out. The duration
// 3725.8 loses its fraction and becomes 01:02:05. The 360p entry shows its own resolution text
// rather than its 1x1 sizes, and 5368709120 bytes are 5 × 1024³, or 5.0 GB.
const QString TWELVE_FORMATS_REPORT =
    u"ACTIVE LINK 2/5\n"
    u"\n"
    u"Selected format: MP4\n"
    u"Selected quality: 1080p\n"
    u"Access used: firefox cookies\n"
    u"Title: Test clip (1)\n"
    u"Author/channel: Orlume Lab\n"
    u"Duration: 01:02:05\n"
    u"Extractor: HTML5MediaEmbed\n"
    u"Suggested extension: mp4\n"
    u"Suggested resolution: 1920x1080\n"
    u"Download folder: /home/user/Videos/Orlume Downloads\n"
    u"URL: http://127.0.0.1:8000/clip.html\n"
    u"\n"
    u"Detected formats: 12\n"
    u"  - 144p | mp4 | 256x144 | v:avc1 | a:none | 2.0 KB\n"
    u"  - 240p | mp4 | 426x240 | v:avc1 | a:none | Not available\n"
    u"  - 360p | mp4 | 640x360 | v:avc1 | a:mp4a | 5.0 GB\n"
    u"  - 480p | mp4 | 854x480 | v:avc1 | a:mp4a | Not available\n"
    u"  - hls-720 | mp4 | 1280x720 | v:avc1.64001f | a:? | Not available\n"
    u"  - 1080p | ? | audio/video | v:avc1 | a:none | Not available\n"
    u"  - ? | webm | audio/video | v:? | a:opus | Not available\n"
    u"  - 2160p | mp4 | 3840x2160 | v:vp9 | a:none | Not available\n"
    u"\n"
    u"WARNING: FFmpeg is not available. MP3 and some MP4 merges may fail."_s;

// With {} as metadata, missing values become the Spanish words for "not available" or "untitled",
// and the address comes from the link itself. The link's own mp3 wins over the general mp4, while
// its "default" quality takes the general one, shown as Best.
const QString EMPTY_MP3_REPORT_ES =
    u"ENLACE ACTIVO 2/5\n"
    u"\n"
    u"Formato elegido: MP3\n"
    u"Calidad elegida: Best\n"
    u"Acceso usado: sin cookies\n"
    u"Título: Sin título\n"
    u"Autor/canal: No disponible\n"
    u"Duración: No disponible\n"
    u"Extractor: No disponible\n"
    u"Extensión sugerida: No disponible\n"
    u"Resolución sugerida: No disponible\n"
    u"Carpeta de descarga: /home/user/Videos/Orlume Downloads\n"
    u"URL: https://a.test/watch?v=2\n"
    u"\n"
    u"Modo MP3: se descargará el mejor audio y se convertirá con FFmpeg.\n"
    u"\n"
    u"AVISO: FFmpeg no está disponible. MP3 y algunas fusiones MP4 pueden fallar."_s;

// Five queued links of mixed status; the second is the one reported on.
std::vector<LinkItem> five_links(const QString& media, const QString& quality) {
    // Five links make the "/5" of the heading. Addresses count from 1 while indexes count from 0,
    // so index 1 has v=2.
    std::vector<LinkItem> items(5);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].url = u"https://a.test/watch?v="_s + QString::number(i + 1);
    // Completed and failed links stay in the count: the active link is still 2/5 with a finished
    // one before it, so the position is the place in the queue and not among the links left to do.
    items[0].status = link_status::completed;
    items[1].media = media;
    items[1].quality = quality;
    items[3].status = link_status::error;
    return items;
}

// The defaults describe the plain case: a link that leaves both choices to the general setting, no
// cookies, English, and FFmpeg present. A test names only what it changes, as far as the order of
// the arguments allows.
QString report_for(const QByteArray& json, const QString& media = u"default"_s,
                   const QString& quality = u"default"_s,
                   const std::optional<QString>& cookies = std::nullopt, const QString& language = u"en"_s,
                   bool ffmpeg_found = true, const QString& media_mode = u"mp4"_s) {
    const MediaInfo info = MediaInfo::parse(json.toStdString());
    // The position counts from zero, so 1 is the second link and is shown as 2/5. The media and
    // quality given to five_links go to that same link; the two places must change together.
    return format_info(1, info, cookies, five_links(media, quality), FOLDER, ffmpeg_found,
                       GlobalChoice{media_mode, u"best"_s, language});
}

// The lines after the "URL: " line: the mode notes, format list and warning.
QStringList tail_after_url(const QString& report) {
    // split() keeps empty parts, so blank lines of the report stay in the list as empty strings
    // and the expected tails can name them.
    QStringList lines = report.split(u'\n');
    const auto url =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(u"URL: "); });
    // QVERIFY would leave the function with a bare return, which a function that returns a value
    // can't do; this stops the program instead. It also keeps url + 1 below from stepping past the
    // end.
    QTEST_ASSERT(url != lines.end());
    return QStringList(url + 1, lines.end());
}

} // namespace

// The slots ending in _data fill the tables for the tests whose names they extend. The last test
// has no table and runs once.
class TestResultReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whole_report_data();
    void whole_report();
    void header_values_data();
    void header_values();
    void mode_and_format_notes_data();
    void mode_and_format_notes();
    void format_line_data();
    void format_line();
    void position_outside_the_queue_still_reports();
};

// Both rows set ffmpeg_found to false, so the warning is expected at the end of either report,
// once after a format list and once after the MP3 note.
void TestResultReport::whole_report_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<std::optional<QString>>("cookies");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("ffmpeg_found");
    QTest::addColumn<QString>("report");

    QTest::newRow("twelve formats, two without streams")
        << QByteArray(TWELVE_FORMATS) << u"mp4"_s << u"1080p_or_less"_s
        << std::optional<QString>(u"firefox"_s) << u"en"_s << false << TWELVE_FORMATS_REPORT;
    QTest::newRow("bare metadata, audio link, spanish")
        << QByteArray("{}") << u"mp3"_s << u"default"_s << std::optional<QString>() << u"es"_s << false
        << EMPTY_MP3_REPORT_ES;
}

void TestResultReport::whole_report() {
    QFETCH(QByteArray, json);
    QFETCH(QString, media);
    QFETCH(QString, quality);
    QFETCH(std::optional<QString>, cookies);
    QFETCH(QString, language);
    QFETCH(bool, ffmpeg_found);
    QFETCH(QString, report);
    // The general mode isn't passed and stays mp4, so the MP3 report of the second row can only
    // come from the link's own choice.
    QCOMPARE(report_for(json, media, quality, cookies, language, ffmpeg_found), report);
}

// The line column holds the full expected line with its label, because the test uses the label to
// find the line in the report.
void TestResultReport::header_values_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<QString>>("cookies");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");

    const auto none = std::optional<QString>();
    QTest::newRow("sizes make the resolution") << QByteArray(R"({"width":1280,"height":720})") << none
                                               << u"en"_s << u"Suggested resolution: 1280x720"_s;
    // A resolution text is shown as it stands, even when it isn't a size; width and height count
    // only when the text is missing or empty.
    QTest::newRow("own resolution text wins over sizes")
        << QByteArray(R"({"resolution":"audio only","width":1280,"height":720})") << none << u"en"_s
        << u"Suggested resolution: audio only"_s;
    QTest::newRow("empty resolution text falls back to sizes")
        << QByteArray(R"({"resolution":"","width":640,"height":360})") << none << u"en"_s
        << u"Suggested resolution: 640x360"_s;
    // A size is shown only when both numbers are there and not zero, so the report never says
    // 0x720.
    QTest::newRow("zero width") << QByteArray(R"({"width":0,"height":720})") << none << u"en"_s
                                << u"Suggested resolution: Not available"_s;
    QTest::newRow("height alone") << QByteArray(R"({"height":720})") << none << u"es"_s
                                  << u"Resolución sugerida: No disponible"_s;
    QTest::newRow("null sizes") << QByteArray(R"({"width":null,"height":null})") << none << u"en"_s
                                << u"Suggested resolution: Not available"_s;
    QTest::newRow("no duration in english")
        << QByteArray("{}") << none << u"en"_s << u"Duration: Not available"_s;
    QTest::newRow("null duration") << QByteArray(R"({"duration":null})") << none << u"en"_s
                                   << u"Duration: Not available"_s;
    QTest::newRow("duration of letters")
        << QByteArray(R"({"duration":"abc"})") << none << u"en"_s << u"Duration: Not available"_s;
    // Zero is a known duration and is shown as 00:00, whereas a missing, null or unreadable one is
    // "Not available". A test for a non-zero value would mix the two up.
    QTest::newRow("zero duration is shown")
        << QByteArray(R"({"duration":0})") << none << u"en"_s << u"Duration: 00:00"_s;
    // Digits in a text are accepted as a number: "61" is one minute and one second. The hours
    // appear only when there are some, as in 01:02:05 for 3725 seconds.
    QTest::newRow("duration as text")
        << QByteArray(R"({"duration":"61"})") << none << u"es"_s << u"Duración: 01:01"_s;
    QTest::newRow("empty title") << QByteArray(R"({"title":""})") << none << u"en"_s << u"Title: Untitled"_s;
    QTest::newRow("null title") << QByteArray(R"({"title":null})") << none << u"es"_s
                                << u"Título: Sin título"_s;
    QTest::newRow("uploader before channel")
        << QByteArray(R"({"uploader":"Up","channel":"Ch"})") << none << u"en"_s << u"Author/channel: Up"_s;
    // A null uploader is passed over just as the empty one in the twelve-format sample is, and the
    // channel is used.
    QTest::newRow("channel when no uploader")
        << QByteArray(R"({"uploader":null,"channel":"Ch"})") << none << u"en"_s << u"Author/channel: Ch"_s;
    QTest::newRow("no author") << QByteArray(R"({"channel":""})") << none << u"en"_s
                               << u"Author/channel: Not available"_s;
    QTest::newRow("empty extractor") << QByteArray(R"({"extractor":""})") << none << u"en"_s
                                     << u"Extractor: Not available"_s;
    QTest::newRow("extension") << QByteArray(R"({"ext":"webm"})") << none << u"en"_s
                               << u"Suggested extension: webm"_s;
    QTest::newRow("page link from metadata") << QByteArray(R"({"webpage_url":"https://b.test/page"})") << none
                                             << u"en"_s << u"URL: https://b.test/page"_s;
    // An empty page address counts as missing, so the link's own is shown. The QString around the
    // sum gives the value the type of the column.
    QTest::newRow("own link without page link")
        << QByteArray(R"({"webpage_url":""})") << none << u"en"_s << QString(u"URL: "_s + OWN_URL);
    // The optional is set but holds no text. It must read the same as no browser at all, not as
    // cookies of a browser without a name.
    QTest::newRow("empty browser means no cookies")
        << QByteArray("{}") << std::optional<QString>(QString()) << u"en"_s << u"Access used: no cookies"_s;
    QTest::newRow("browser in spanish") << QByteArray("{}") << std::optional<QString>(u"chrome"_s) << u"es"_s
                                        << u"Acceso usado: cookies de chrome"_s;
    // This parses as JSON but isn't an object. The report is still made, with the same fallbacks
    // as for {}.
    QTest::newRow("metadata not an object") << QByteArray("null") << none << u"en"_s << u"Title: Untitled"_s;
    // The line break becomes a space, so the title can't start a second "URL: " line. The escape
    // character and the mark that turns the reading direction each become U+FFFD, and what
    // followed them, such as [0m, stays as ordinary text.
    QTest::newRow("a title from outside stays on its line, shown not obeyed")
        << QByteArray(R"({"title":"a\nURL: https://forged.test\u001b[0m \u202egpj.exe"})") << none << u"en"_s
        << u"Title: a URL: https://forged.test\uFFFD[0m \uFFFDgpj.exe"_s;
    // The carriage return and line feed together become one space, not two, and the bell character
    // becomes U+FFFD.
    QTest::newRow("a page link from outside too")
        << QByteArray(R"({"webpage_url":"https://b.test/\u0007page\r\nTitle: forged"})") << none << u"en"_s
        << u"URL: https://b.test/\uFFFDpage Title: forged"_s;
}

void TestResultReport::header_values() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<QString>, cookies);
    QFETCH(QString, language);
    QFETCH(QString, line);

    const QStringList lines = report_for(json, u"default"_s, u"default"_s, cookies, language).split(u'\n');
    // The label up to and including the first colon, such as "Suggested resolution:", finds the
    // line to compare. Later colons, as in 00:00 or https:, don't matter.
    const QString prefix = line.left(line.indexOf(u':') + 1);
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&prefix](const QString& l) { return l.startsWith(prefix); });
    QVERIFY2(found != lines.end(), qPrintable(prefix));
    QCOMPARE(*found, line);
    // Thirteen lines from the heading to the URL, plus the closing blank. A line break let through
    // from a title or an address would make it fifteen or more.
    QCOMPARE(lines.size(), 14); // no format list, no warning: only the fixed part and its closing blank
}

// The tail starts with the blank line that closes the header, so an expected list begins with an
// empty string even when nothing else follows.
void TestResultReport::mode_and_format_notes_data() {
    QTest::addColumn<QString>("media_mode");
    QTest::addColumn<bool>("ffmpeg_found");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("tail");

    const QString warning = u"WARNING: FFmpeg is not available. MP3 and some MP4 merges may fail."_s;
    const QString jpeg_note = u"JPEG mode: the available thumbnail or main image will be downloaded."_s;
    const QString mp3_note = u"MP3 mode: the best audio will be downloaded and converted with FFmpeg."_s;
    const QByteArray one_format =
        R"({"formats":[{"format_id":"18","ext":"mp4","vcodec":"avc1","acodec":"mp4a"}]})";
    const QString one_line = u"  - 18 | mp4 | audio/video | v:avc1 | a:mp4a | Not available"_s;

    // Neither the format list nor the warning belongs here, although formats are given and FFmpeg
    // is missing: saving a picture uses neither.
    QTest::newRow("jpeg never warns")
        << u"jpeg"_s << false << one_format << QStringList{QString(), jpeg_note};
    QTest::newRow("mp3 with ffmpeg") << u"mp3"_s << true << one_format << QStringList{QString(), mp3_note};
    QTest::newRow("mp3 without ffmpeg")
        << u"mp3"_s << false << one_format << QStringList{QString(), mp3_note, QString(), warning};
    QTest::newRow("mp4 lists formats")
        << u"mp4"_s << true << one_format << QStringList{QString(), u"Detected formats: 1"_s, one_line};
    QTest::newRow("mp4 without ffmpeg")
        << u"mp4"_s << false << one_format
        << QStringList{QString(), u"Detected formats: 1"_s, one_line, QString(), warning};
    QTest::newRow("mp4 without formats") << u"mp4"_s << true << QByteArray("{}") << QStringList{QString()};
    // Two blank lines come before the warning: the one that closes the header and the one the
    // warning brings with it. An empty list doesn't even give the "Detected formats" line.
    QTest::newRow("mp4 with an empty list, no ffmpeg")
        << u"mp4"_s << false << QByteArray(R"({"formats":[]})") << QStringList{QString(), QString(), warning};
    // The count is taken before formats without streams are left out, so it says 2 while no line
    // follows.
    QTest::newRow("only formats without streams")
        << u"mp4"_s << true
        << QByteArray(R"({"formats":[{"vcodec":"none","acodec":"none"},{"vcodec":"none","acodec":"none"}]})")
        << QStringList{QString(), u"Detected formats: 2"_s};
    // The number and the text are counted with the rest, giving 3, but have no fields to show;
    // they are skipped and the real format after them is still listed.
    QTest::newRow("entries that are not objects are counted, not listed")
        << u"mp4"_s << true
        << QByteArray(R"({"formats":[7,"x",{"format_id":"18","ext":"mp4","vcodec":"avc1","acodec":"mp4a"}]})")
        << QStringList{QString(), u"Detected formats: 3"_s, one_line};
    // An object in place of the list is treated like missing formats: no count, no lines and no
    // failure.
    QTest::newRow("formats not a list")
        << u"mp4"_s << true << QByteArray(R"({"formats":{"a":1}})") << QStringList{QString()};
}

void TestResultReport::mode_and_format_notes() {
    QFETCH(QString, media_mode);
    QFETCH(bool, ffmpeg_found);
    QFETCH(QByteArray, json);
    QFETCH(QStringList, tail);
    // The link keeps "default" for its media, so the general mode given here decides which notes
    // appear.
    const QString report =
        report_for(json, u"default"_s, u"default"_s, std::nullopt, u"en"_s, ffmpeg_found, media_mode);
    QCOMPARE(tail_after_url(report), tail);
}

// One row is one format object and the exact line expected for it, with its leading spaces and
// separators. The size is the last part, in steps of 1024 with one decimal: 1536 bytes are 1.5 KB.
void TestResultReport::format_line_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");

    QTest::newRow("all fields") << QByteArray(
                                       R"({"format_id":"137","ext":"mp4","vcodec":"avc1","acodec":"none",
        "resolution":"1920x1080","filesize":1536})")
                                << u"en"_s << u"  - 137 | mp4 | 1920x1080 | v:avc1 | a:none | 1.5 KB"_s;
    // A missing codec is unknown, not "none", so the format stays in the list with question marks.
    // A height without a width gives no size, and "audio/video" stands in its place.
    QTest::newRow("missing fields") << QByteArray(R"({"height":720})") << u"en"_s
                                    << u"  - ? | ? | audio/video | v:? | a:? | Not available"_s;
    QTest::newRow("null fields") << QByteArray(R"({"format_id":null,"ext":null,"vcodec":null,"acodec":null,
        "resolution":null,"width":null,"height":null,"filesize":null,"filesize_approx":null})")
                                 << u"en"_s << u"  - ? | ? | audio/video | v:? | a:? | Not available"_s;
    // The id may be a JSON number; 22 is shown as the text 22 and not taken for a missing one.
    QTest::newRow("number as id") << QByteArray(
                                         R"({"format_id":22,"ext":"mp4","vcodec":"avc1","acodec":"mp4a"})")
                                  << u"en"_s
                                  << u"  - 22 | mp4 | audio/video | v:avc1 | a:mp4a | Not available"_s;
    // Only a missing or null id becomes a question mark. An empty one is shown as it is, which
    // leaves two spaces between the dash and the bar.
    QTest::newRow("empty id stays empty") << QByteArray(R"({"format_id":"","vcodec":"avc1"})") << u"en"_s
                                          << u"  -  | ? | audio/video | v:avc1 | a:? | Not available"_s;
    QTest::newRow("sizes without resolution")
        << QByteArray(R"({"format_id":"a","vcodec":"vp9","width":1280,"height":720})") << u"en"_s
        << u"  - a | ? | 1280x720 | v:vp9 | a:? | Not available"_s;
    // A size of zero is taken as unknown and the estimate is used: 1048576 bytes are 1024 × 1024,
    // or 1.0 MB.
    QTest::newRow("zero filesize uses the estimate")
        << QByteArray(R"({"format_id":"a","vcodec":"vp9","filesize":0,"filesize_approx":1048576})") << u"en"_s
        << u"  - a | ? | audio/video | v:vp9 | a:? | 1.0 MB"_s;
    QTest::newRow("null filesize uses the estimate")
        << QByteArray(R"({"format_id":"a","vcodec":"vp9","filesize":null,"filesize_approx":3072})") << u"en"_s
        << u"  - a | ? | audio/video | v:vp9 | a:? | 3.0 KB"_s;
    // The estimate of 3072 would read 3.0 KB, so the 1.0 KB shows that the exact size wins when
    // both are given.
    QTest::newRow("exact size before the estimate")
        << QByteArray(R"({"format_id":"a","vcodec":"vp9","filesize":1024,"filesize_approx":3072})") << u"en"_s
        << u"  - a | ? | audio/video | v:vp9 | a:? | 1.0 KB"_s;
    QTest::newRow("no size in spanish") << QByteArray(R"({"format_id":"a","acodec":"opus"})") << u"es"_s
                                        << u"  - a | ? | audio/video | v:? | a:opus | No disponible"_s;
    // One stream is enough to be listed. The resolution column still says "audio/video", since
    // that is the text for a format without a size, whatever streams it has.
    QTest::newRow("audio only")
        << QByteArray(R"({"format_id":"140","ext":"m4a","vcodec":"none","acodec":"mp4a.40.2","filesize":5})")
        << u"en"_s << u"  - 140 | m4a | audio/video | v:none | a:mp4a.40.2 | 5.0 B"_s;
    // Only the lower-case "none" means that there is no stream; the comparison heeds case, so this
    // format is kept and its codec is shown as written.
    QTest::newRow("codec written in capitals counts as a stream")
        << QByteArray(R"({"format_id":"x","vcodec":"NONE","acodec":"none"})") << u"en"_s
        << u"  - x | ? | audio/video | v:NONE | a:none | Not available"_s;
}

void TestResultReport::format_line() {
    QFETCH(QByteArray, format);
    QFETCH(QString, language);
    QFETCH(QString, line);
    // Wraps the object in a list of one. With the default mp4 mode and FFmpeg present, the tail is
    // then a blank line, the count and the line under test.
    const QByteArray json = "{\"formats\":[" + format + "]}";
    const QStringList tail =
        tail_after_url(report_for(json, u"default"_s, u"default"_s, std::nullopt, language));
    // Guards the access to index 2 below, and shows that the format gave exactly one line and that
    // no warning came after it.
    QCOMPARE(tail.size(), 3);
    QCOMPARE(tail.at(2), line);
}

// Index 7 lies outside the five links. The heading still counts it as 8/5, and with no link to
// ask, format and quality come from the general choice. The second link is set to mp3, so JPEG in
// the report shows that no other link's choice was used.
void TestResultReport::position_outside_the_queue_still_reports() {
    const MediaInfo info = MediaInfo::parse(R"({"webpage_url":"https://b.test/p","formats":[]})");
    const QString report = format_info(7, info, std::nullopt, five_links(u"mp3"_s, u"default"_s), FOLDER,
                                       true, GlobalChoice{u"jpeg"_s, u"720p_or_less"_s, u"en"_s});
    const QStringList lines = report.split(u'\n');
    QCOMPARE(lines.at(0), u"ACTIVE LINK 8/5"_s);
    QCOMPARE(lines.at(2), u"Selected format: JPEG"_s);
    QCOMPARE(lines.at(3), u"Selected quality: 720p"_s);
    // Index 12 is the URL line of the fixed header. The metadata supplies the address here, as
    // there is no link at this position to take one from.
    QCOMPARE(lines.at(12), u"URL: https://b.test/p"_s);
}

// The report is plain text and needs no window, so a main without a GUI is enough; the moc output
// below belongs to the class defined above.
QTEST_GUILESS_MAIN(TestResultReport)
#include "test_result_report.moc"
