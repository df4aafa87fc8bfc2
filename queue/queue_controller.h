#pragma once

#include "engine/media_engine.h"
#include "engine/worker_queue.h"
#include "looks/style_palette.h"
#include "queue/choices.h"
#include "queue/link_queue.h"
#include "queue/progress_status.h"
#include "queue/run_notice.h"
#include "settings/shared_settings.h"
#include "settings/translations.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class AnalysisPool;
class QueueListModel;

// Everything the window shows of the queue besides its rows: the big button's state, the status
// line under it, the status chip, the bar and its percent, the count. It is the controller's
// state, so the window only draws it; nothing the window shows is kept anywhere else.
struct QueueDisplay {
    QString action_state = QStringLiteral("idle"); // idle, ready, downloading, downloaded, error
    bool busy = false;     // a run is going
    bool stopping = false; // a stop was asked for and the run has not ended yet
    QString status_line;   // under the big button
    QString small_status;  // the status chip
    QString percent;       // the bar's text
    bool bar_sliding = false; // no total known, or the engine is post-processing
    double bar = 0.0;         // 0 to 1, when not sliding

    QString count_label; // the queue header's count
};

// Starts a download run over `entries` on a thread of its own; a stop requested on `stop` ends it.
// The run reports through the controller's inbox like every worker.
using RunLauncher = std::function<void(std::vector<RunEntry> entries, std::stop_token stop)>;

// What the controller works with.
struct QueueControllerParts {
    std::shared_ptr<MediaEngine> engine;
    std::shared_ptr<WorkerQueue> inbox; // where workers post their events
    std::shared_ptr<SharedSettings> settings;
    RunLauncher launch_run; // empty: a DownloadRun on the engine
    // True while the engine is being updated: a run does not start then.
    std::function<bool()> engine_updating;
    // Called when a run is about to start (the settings are saved and the folder made).
    std::function<void()> before_run;
};

// The queue's logic under the window: adding, removing, retrying, clearing, starting and stopping a
// run, applying what the workers report, and what all of it shows (`display()`). The window
// forwards the user's actions here and draws the display whenever `display_changed` says so.
//
// Workers post to the inbox from any thread. A post into an empty inbox asks for one queued call
// on this object's thread, and that call applies everything that arrived meanwhile: a burst of
// events costs one `display_changed`.
class QueueController : public QObject {
    Q_OBJECT

public:
    explicit QueueController(QueueControllerParts parts, QObject* parent = nullptr);
    ~QueueController() override;
    QueueController(const QueueController&) = delete;
    QueueController& operator=(const QueueController&) = delete;

    [[nodiscard]] const LinkQueue& links() const { return _links; }
    [[nodiscard]] QueueListModel& model() { return *_model; }
    [[nodiscard]] const QueueDisplay& display() const { return _display; }
    [[nodiscard]] GlobalChoice global_choice() const;
    [[nodiscard]] const std::shared_ptr<WorkerQueue>& inbox() const { return _parts.inbox; }
    // Whether a timer of the controller is running (the next slice of a flood, a run's ticker).
    [[nodiscard]] bool timer_armed() const;
    // How often every row was marked changed at once (events change single rows only).
    [[nodiscard]] int full_refreshes() const { return _full_refreshes; }
    [[nodiscard]] bool delivering() const { return _delivering; }

    // ---- what the user does ----
    // Whether a link's analysis may start as it joins: links the user has not seen yet (copied
    // while the window was in the background) wait until they have been shown. An analysis
    // fetches the link's page, and some links work only once (a sign-in link, a reset link).
    enum class Seen { Yes, NotYet };
    // One link, typed or pasted alone.
    LinkQueue::AddResult add(const QString& text, Seen seen = Seen::Yes);
    // Every link in pasted or dropped text, with one status for the whole paste; false when the
    // text holds no link (then, if asked, says how many pieces were not links).
    bool add_pasted(const QString& text, bool report_when_none = false, Seen seen = Seen::Yes);
    // The user has the window in front of them: links waiting to be seen are analysed now.
    void links_seen();
    // Links queued but not yet shown to the user (their analysis waits).
    [[nodiscard]] int unseen_links() const { return static_cast<int>(_unseen.size()); }
    // False when nothing was removed (a run is going, or the link has gone).
    bool remove(LinkId link);
    void clear();
    void retry(LinkId link);
    void choose_quality(LinkId link, const QString& label);
    void start_run();
    // Ends the running download: its engine's process group goes, the link in progress is
    // pending again.
    void stop_run();
    // The kept queue read back at start: its links; those the last session was working on when it
    // ended without closing fail with a note (never started again by themselves); those still
    // pending are analysed once the event loop runs.
    void restore(std::vector<LinkItem> items);
    // A setting the rows show changed (media, quality, cookies): every row again, and a queue
    // at rest offers its download.
    void settings_changed();
    // The queue as it stands with no run going, in the current language (after a switch of
    // language or style, and at start).
    void show_at_rest();
    void set_action_state(const QString& state);
    void set_small_status(const QString& text);
    // The colours rows are drawn in and previews letterboxed on.
    void set_looks(const StylePalette& palette, const QString& style_name);
    // Every row may have changed.
    void refresh_rows();
    // A line for the log, after what the workers posted before it.
    void log(const QString& message);
    // The window closes: no further events are taken, the run and the analyses are stopped.
    void close();

    // ---- lists (pages of several videos) ----
    // The list row's Choose: its entries are offered (choice_wanted).
    void choose_from_list(LinkId link);
    // "Add the whole list" on a video link that names a list: the list is read, then offered.
    void read_whole_list(LinkId link);
    // Queues the entries numbered `numbers` of `list`, read from `link`, in the list's order: in
    // place of the list's row, or after the video's row when `keep_row`. How many were queued.
    int take_entries(LinkId link, const MediaList& list, const std::vector<int>& numbers, bool keep_row);
    // Links given on the command line: a list among them is queued entry by entry, unasked.
    void add_from_command_line(const QStringList& links);
    // Starts the run once every link given on the command line has been read (so that lists
    // are their entries by then).
    void start_run_when_read();

    // ---- what the workers report ----
    // Applies what has arrived: at least a slice of it, the rest in a queued pass right after.
    void deliver();
    void apply(const WorkerEvent& event);

Q_SIGNALS:
    void display_changed();
    void log_line(const QString& line);
    // A pass over the inbox ended (log lines it handed over may be shown now).
    void delivered();
    void info_changed(const QString& text);
    // During a run, the link at this position is being worked on.
    void follow_row(int position);
    // The entries of `list` wait for the user's choice (see take_entries).
    void choice_wanted(LinkId link, MediaListPtr list, bool keep_row);
    // A run has ended: finished (with or without failures) or stopped.
    void run_ended(const RunEnd& end);
    // The kept queue must be written now, not after the usual pause (a link began a file that a
    // crash would leave half written).
    void keep_now();

private:
    // Changes made while one is held are announced once, when the last hold ends.
    class Hold {
    public:
        explicit Hold(QueueController& controller) : _controller(controller) { ++_controller._holding; }
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QueueController& _controller;
    };

    [[nodiscard]] QString t(const QString& key, const TextArgs& args = {}) const;
    [[nodiscard]] QString language() const;
    void changed();
    void set_busy(bool busy);
    void analyze(int position);
    // The ids of the pending links, in queue order.
    [[nodiscard]] std::vector<LinkId> pending_ids() const;
    void apply_progress(const ProgressEvent& event);
    void note_link_status(const QueueRowUpdate& update, int position);
    void finish_run(bool failed);
    void finish_stopped_run();
    // What became of the run's links.
    [[nodiscard]] RunEnd run_end(bool stopped) const;
    void set_bar(double value);
    // What a finished analysis means for lists: a list read for the command line is queued entry
    // by entry, a whole list asked for is offered, and a run waiting for the reads may start.
    void analysis_ended(LinkId link, const QualitiesReady* ready, const QualitiesError* error);

    QueueControllerParts _parts;
    LinkQueue _links;
    std::unique_ptr<QueueListModel> _model;
    std::unique_ptr<AnalysisPool> _analysis;
    QueueDisplay _display;
    StylePalette _palette;
    QString _style_name;
    std::optional<std::stop_source> _run; // the run in progress
    int _run_total = 0;
    std::vector<LinkId> _run_links; // the links handed to the run in progress
    ProgressStatus _progress_status;
    QTimer _next_slice;
    QTimer _status_ticker;
    bool _delivering = false;
    int _holding = 0;
    bool _dirty = false;
    bool _closed = false;
    std::vector<LinkId> _unseen; // see Seen
    int _full_refreshes = 0;
    // Links given on the command line not yet read, and whether a run waits for them.
    std::set<LinkId> _unread_from_command_line;
    bool _run_when_read = false;
};
