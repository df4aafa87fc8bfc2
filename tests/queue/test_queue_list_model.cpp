/*
 * Checks the list model laid over a LinkQueue: which signals its operations send, what its roles
 * return, and how analysis events mark a row. Every test builds its own queue and, where it needs
 * one, a model on top of it. Edits made through the model are announced at once, while links added
 * to or cleared from the queue directly stay unannounced until sync(). The last test needs no
 * model: it applies events to the queue and builds the row from the record.
 */
#include "queue/event_apply.h"
#include "queue/queue_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Different numbers give different addresses, so link(100) is new to any starting queue here and
// link(0) repeats its first row.
QString link(int n) { return u"https://media.example.test/v/"_s + QString::number(n); }

// Every signal the model sends, as short words in order: what a view would have to react to.
class SignalLog : public QObject {
public:
    // Create it after the starting rows are in place, or their inserts land in the log as well.
    explicit SignalLog(QAbstractItemModel* model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { add(u"insert"_s, first, last); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { add(u"remove"_s, first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) { add(u"changed"_s, a.row(), b.row()); });
        // No test expects a reset or a layout change. Both are recorded so that a model falling
        // back on them fails, since a view would lose its selection or scroll position on a reset.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { entries << u"reset"_s; });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { entries << u"layout"_s; });
    }
    QStringList entries;

private:
    // Both ends are inclusive, so two rows inserted at the top read "insert 0-1" and a single row
    // "changed 2-2".
    void add(const QString& what, int first, int last) {
        entries << what + u' ' + QString::number(first) + u'-' + QString::number(last);
    }
};

} // namespace

class TestQueueListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void operations_emit_minimal_signals_data();
    void operations_emit_minimal_signals();
    void rows_read_the_records_and_context();
    void changes_made_straight_to_the_queue_are_synced();
    void analysis_marks_follow_the_events();
};

// An operation without effect must send nothing, and one that touches several rows must send a
// single range.
void TestQueueListModel::operations_emit_minimal_signals_data() {
    QTest::addColumn<int>("start_rows");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("signals");
    QTest::addColumn<int>("rows_after");
    QTest::newRow("add to empty") << 0 << u"add"_s << QStringList{u"insert 0-0"_s} << 1;
    QTest::newRow("add at end") << 3 << u"add"_s << QStringList{u"insert 3-3"_s} << 4;
    QTest::newRow("duplicate add: nothing") << 3 << u"add duplicate"_s << QStringList{} << 3;
    QTest::newRow("not a link: nothing") << 3 << u"add invalid"_s << QStringList{} << 3;
    QTest::newRow("remove middle") << 3 << u"remove 1"_s << QStringList{u"remove 1-1"_s} << 2;
    QTest::newRow("remove outside: nothing") << 3 << u"remove 5"_s << QStringList{} << 3;
    // Three rows go in one removal of 0 to 2, not in three signals.
    QTest::newRow("clear") << 3 << u"clear"_s << QStringList{u"remove 0-2"_s} << 0;
    QTest::newRow("clear empty: nothing") << 0 << u"clear"_s << QStringList{} << 0;
    QTest::newRow("one row changes") << 3 << u"change 2"_s << QStringList{u"changed 2-2"_s} << 3;
    // Three rows are numbered 0 to 2, so 3 is the first position outside.
    QTest::newRow("change outside: nothing") << 3 << u"change 3"_s << QStringList{} << 3;
    QTest::newRow("retry one row") << 3 << u"retry 1"_s << QStringList{u"changed 1-1"_s} << 3;
    // The context feeds every row, so one change covers the whole range.
    QTest::newRow("context: all rows") << 3 << u"context"_s << QStringList{u"changed 0-2"_s} << 3;
}

void TestQueueListModel::operations_emit_minimal_signals() {
    QFETCH(int, start_rows);
    QFETCH(QString, operation);
    QFETCH(QStringList, signals);
    QFETCH(int, rows_after);
    LinkQueue queue;
    QueueListModel model(queue);
    // Watches the model's signals and answers throughout the test and fails it when they break
    // Qt's rules for item models.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < start_rows; ++i) {
        model.add(link(i));
    }
    // at() gives null when there is no second row, as in the tests that start empty. The status is
    // written straight to the record, which sends no signal.
    if (LinkItem* failed = queue.at(1)) {
        failed->status = u"error"_s; // something to retry
    }
    SignalLog log(&model);

    const QStringList words = operation.split(u' ');
    const QString verb = words.first();
    // Operations without a number get 0, which their branches do not use.
    const int arg = words.size() > 1 ? words[1].toInt() : 0;
    // The three add operations share their first word, so they are told apart by the whole text
    // before the verb is looked at.
    if (operation == u"add"_s) {
        QCOMPARE(model.add(link(100)), LinkQueue::AddResult::Added);
    } else if (operation == u"add duplicate"_s) {
        QCOMPARE(model.add(link(0)), LinkQueue::AddResult::Duplicate);
    } else if (operation == u"add invalid"_s) {
        QCOMPARE(model.add(u"hola"_s), LinkQueue::AddResult::Invalid);
    } else if (verb == u"remove"_s) {
        // The result is empty for a position outside: with three rows, 1 gives a value and 5 does
        // not.
        QCOMPARE(model.remove_at(arg).has_value(), arg < start_rows);
    } else if (verb == u"clear"_s) {
        model.clear();
    } else if (verb == u"change"_s) {
        QCOMPARE(model.row_changed(arg), arg < start_rows);
    } else if (verb == u"retry"_s) {
        QVERIFY(model.retry(arg));
        QCOMPARE(queue.at(arg)->status, u"pendiente"_s);
    } else if (verb == u"context"_s) {
        QueueListModel::Context context;
        context.busy = true;
        model.set_context(context);
    }
    QCOMPARE(log.entries, signals);
    QCOMPARE(model.rowCount(), rows_after);
    // The count the model has announced and the queue's real size must agree after every
    // operation.
    QCOMPARE(queue.size(), rows_after);
}

void TestQueueListModel::rows_read_the_records_and_context() {
    LinkQueue queue;
    QueueListModel model(queue);
    model.add(link(0));
    model.add(link(1));
    QueueListModel::Context context;
    context.palette = palette_for(u"gamer"_s);
    context.style_name = u"gamer"_s;
    context.global = GlobalChoice{u"mp4"_s, u"best"_s, u"en"_s};
    model.set_context(context);
    // No sync() is needed for these edits: the number of rows stays the same and the model reads
    // the record when asked for data.
    queue.at(1)->title = u"Second"_s;
    queue.at(1)->status = u"error"_s;
    queue.at(1)->error = u"HTTP Error 404: Not Found"_s;

    const QModelIndex second = model.index(1);
    QCOMPARE(second.data(Qt::DisplayRole).toString(), u"Second"_s);
    QCOMPARE(second.data(QueueListModel::UrlRole).toString(), link(1));
    const auto row = second.data(QueueListModel::RowRole).value<RowModel>();
    // Rows count from 0 and the number on show from 1, so row 1 reads "2".
    QCOMPARE(row.number_text, u"2"_s);
    QCOMPARE(row.chip_text, u"Error"_s);
    QVERIFY(row.has_button());
    QVERIFY(!row.hint.isEmpty());
    QVERIFY(second.data(Qt::ToolTipRole).toString().contains(link(1)));
    QVERIFY(second.flags() & Qt::ItemIsEditable);

    // Busy mode locks every row's controls.
    context.busy = true;
    // The index taken earlier stays usable because a new context neither adds nor removes rows.
    model.set_context(context);
    QVERIFY(!(second.flags() & Qt::ItemIsEditable));
    QVERIFY(!second.data(QueueListModel::RowRole).value<RowModel>().controls_enabled);
    // With two rows, index 5 is invalid and asking it for data gives an invalid QVariant, not a
    // crash.
    QVERIFY(!model.index(5).data(QueueListModel::RowRole).isValid());
}

void TestQueueListModel::changes_made_straight_to_the_queue_are_synced() {
    LinkQueue queue;
    QueueListModel model(queue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalLog log(&model);
    queue.add(link(0));
    queue.add(link(1));
    QCOMPARE(model.rowCount(), 0); // not announced yet
    // Both links are announced together as one insert of 0 to 1. Until then the model keeps its
    // old count, because a view must not see rows it was never told about.
    model.sync();
    QCOMPARE(model.rowCount(), 2);
    queue.clear();
    queue.add(link(7));
    // The model had announced two rows and the queue now holds one, so row 1 is removed and row 0
    // reads the new link.
    model.sync();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data(QueueListModel::UrlRole).toString(), link(7));
    QCOMPARE(log.entries, (QStringList{u"insert 0-1"_s, u"remove 1-1"_s}));
}

void TestQueueListModel::analysis_marks_follow_the_events() {
    LinkQueue queue;
    queue.add(link(0));
    queue.add(link(1));
    const LinkId second = queue.at(1)->id;
    // This reference follows the record through the events below, which holds because no link is
    // added or removed after this line.
    const LinkItem& item = *queue.at(1);
    // A start for a link that has left the queue is dropped.
    QCOMPARE(apply_analysis_started(queue, AnalysisStarted{LinkId{99}, link(1)}), std::nullopt);
    // The value returned is the link's row, here 1.
    QCOMPARE(apply_analysis_started(queue, AnalysisStarted{second, link(1)}), std::optional<int>(1));
    QVERIFY(item.analysis_running);
    const GlobalChoice english{u"mp4"_s, u"best"_s, u"en"_s};
    const StylePalette& palette = palette_for(u"premium"_s);
    // The false argument says that the queue is not busy; the analysis mark comes from the record
    // alone.
    QVERIFY(row_model(1, item, palette, u"premium"_s, false, english).analysis_busy);

    // A failed analysis ends the running mark and keeps its message, but leaves the status alone,
    // so the link is not counted as failed.
    QVERIFY(apply_qualities_error(queue, QualitiesError{second, link(1), u"ERROR: Unsupported URL"_s, false}));
    QVERIFY(!item.analysis_running);
    QCOMPARE(item.analysis_error, std::optional<QString>(u"ERROR: Unsupported URL"_s));
    QCOMPARE(item.status, u"pendiente"_s); // the run still tries it
    // A RowModel is a snapshot, so it has to be built again after each event.
    RowModel row = row_model(1, item, palette, u"premium"_s, false, english);
    QVERIFY(row.analysis_warning);
    QVERIFY(!row.analysis_busy);
    QVERIFY(!row.hint.isEmpty());
    QCOMPARE(row.mark_text, row.hint);

    // A later successful analysis clears the warning.
    apply_analysis_started(queue, AnalysisStarted{second, link(1)});
    // The result names its link by id and address, matching the start event sent just before.
    QualitiesReady ready;
    ready.link = second;
    ready.url = link(1);
    ready.qualities = default_item_qualities();
    QVERIFY(apply_qualities_ready(queue, ready));
    QVERIFY(!item.analysis_running);
    QVERIFY(!item.analysis_error.has_value());
    row = row_model(1, item, palette, u"premium"_s, false, english);
    // A successful analysis must leave nothing behind: no warning, no running mark and no hint.
    QVERIFY(!row.analysis_warning && !row.analysis_busy && row.hint.isEmpty());
}

QTEST_MAIN(TestQueueListModel)
#include "test_queue_list_model.moc"
