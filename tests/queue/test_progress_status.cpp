#include "queue/progress_status.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

ProgressEvent report(std::optional<double> done, std::optional<double> total, std::optional<double> speed,
                     std::optional<double> eta, const QString& stage = {}) {
    ProgressEvent e;
    e.percent = total && done ? std::optional<double>(*done / *total * 100.0) : std::nullopt;
    e.downloaded_bytes = done;
    e.total_bytes = total;
    e.speed = speed;
    e.eta = eta;
    e.stage = stage;
    return e;
}

} // namespace

class TestProgressStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void line_data();
    void line();
    void stages_slide_the_bar();
    void lines_are_rate_limited();
};

void TestProgressStatus::line_data() {
    QTest::addColumn<ProgressEvent>("event");
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    // Values as the engine reported them for a direct file and for an HLS rendition.
    QTest::newRow("everything") << report(3250585.0, 12582912.0, 1258291.2, 7.0) << 2 << 5 << u"en"_s
                                << u"Link 2 of 5 · 3.1 MB of 12.0 MB · 1.2 MB/s · 00:07 left"_s;
    QTest::newRow("spanish") << report(3250585.0, 12582912.0, 1258291.2, 7.0) << 2 << 5 << u"es"_s
                             << u"Enlace 2 de 5 · 3.1 MB de 12.0 MB · 1.2 MB/s · quedan 00:07"_s;
    QTest::newRow("no total: bytes so far") << report(524288.0, std::nullopt, 65536.0, std::nullopt) << 1 << 1
                                            << u"en"_s << u"Link 1 of 1 · 512.0 KB · 64.0 KB/s"_s;
    QTest::newRow("no speed or time yet") << report(0.0, 2048.0, std::nullopt, std::nullopt) << 1 << 3 << u"en"_s
                                          << u"Link 1 of 3 · 0 B of 2.0 KB"_s;
    QTest::newRow("zero total is no total") << report(1024.0, 0.0, std::nullopt, 0.0) << 3 << 3 << u"en"_s
                                            << u"Link 3 of 3 · 1.0 KB · 00:00 left"_s;
    QTest::newRow("only the link") << ProgressEvent{0.0} << 4 << 9 << u"en"_s << u"Link 4 of 9"_s;
    QTest::newRow("nonsense numbers left out")
        << report(qQNaN(), qInf(), -5.0, -1.0) << 1 << 2 << u"en"_s << u"Link 1 of 2"_s;
    QTest::newRow("stage instead of bytes") << report(9.0e6, 9.0e6, 1.0e6, 0.0, u"merging"_s) << 1 << 2 << u"en"_s
                                            << u"Link 1 of 2 · Merging video and audio…"_s;
}

void TestProgressStatus::line() {
    QFETCH(ProgressEvent, event);
    QFETCH(int, link);
    QFETCH(int, total);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(progress_status_line(event, link, total, language), expected);
}

void TestProgressStatus::stages_slide_the_bar() {
    const QList<std::tuple<QString, QString, QString>> stages{
        {u"merging"_s, u"Merging video and audio…"_s, u"Uniendo vídeo y audio…"_s},
        {u"converting_mp3"_s, u"Converting to MP3…"_s, u"Convirtiendo a MP3…"_s},
        {u"fixing"_s, u"Fixing the container…"_s, u"Reparando el contenedor…"_s},
        {u"postprocessing"_s, u"Processing the file…"_s, u"Procesando el archivo…"_s},
        {u"something_new"_s, u"Processing the file…"_s, u"Procesando el archivo…"_s},
    };
    for (const auto& [stage, en, es] : stages) {
        QCOMPARE(post_processing_text(stage, u"en"_s), en);
        QCOMPARE(post_processing_text(stage, u"es"_s), es);
        // A finished download reports 100 before the stage: the stage must not show a full bar.
        ProgressEvent e{100.0};
        e.stage = stage;
        QVERIFY(progress_is_indeterminate(e));
    }
    QVERIFY(!progress_is_indeterminate(ProgressEvent{100.0}));
    QVERIFY(progress_is_indeterminate(ProgressEvent{std::nullopt}));
}

void TestProgressStatus::lines_are_rate_limited() {
    ProgressStatus status(250);
    status.link_at(0);
    status.link_at(0); // the same link moving on from its analysis
    QCOMPARE(status.link_number(), 1);
    // The first report of a link shows at once; the next ones within 250 ms are held back and
    // the newest comes out once the time has passed.
    QVERIFY(status.on_progress(report(1.0, 100.0, 1.0, 9.0), 2, u"en"_s, 1000));
    QVERIFY(!status.on_progress(report(2.0, 100.0, 1.0, 8.0), 2, u"en"_s, 1100));
    QVERIFY(!status.on_progress(report(3.0, 100.0, 1.0, 7.0), 2, u"en"_s, 1200));
    QVERIFY(!status.take_due(1240));
    QCOMPARE(status.take_due(1250), std::optional<QString>(u"Link 1 of 2 · 3.0 B of 100.0 B · 1.0 B/s · 00:07 left"_s));
    QVERIFY(!status.take_due(2000)); // nothing new
    QVERIFY(status.on_progress(report(4.0, 100.0, 1.0, 6.0), 2, u"en"_s, 1500));
    // A stage shows at once, however recent the last line.
    QCOMPARE(status.on_progress(report(100.0, 100.0, 1.0, 0.0, u"merging"_s), 2, u"en"_s, 1501),
             std::optional<QString>(u"Link 1 of 2 · Merging video and audio…"_s));
    // The next link shows at once and counts on; a new run counts from 1 again.
    status.link_at(3); // links count in run order, whatever their place in the queue
    QCOMPARE(status.on_progress(ProgressEvent{0.0}, 2, u"en"_s, 1502), std::optional<QString>(u"Link 2 of 2"_s));
    status.run_ended();
    status.link_at(3);
    QCOMPARE(status.link_number(), 1);
}

QTEST_GUILESS_MAIN(TestProgressStatus)
#include "test_progress_status.moc"
