#pragma once

#include "base/asset_paths.h"
#include "settings/settings_state.h"
#include "looks/style_palette.h"
#include "settings/translations.h"
#include "engine/worker_queue.h"
#include "queue/choices.h"
#include "queue/link_queue.h"
#include "engine/media_engine.h"
#include "queue/queue_controller.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class ClipboardWatch;
class DesktopNotifier;
class EngineManager;
class ToolsManager;
class CanvasProgressBar;
class QueuePersistence;
class GlassBackground;
class LedBorders;
class LogFileWriter;
class LogView;
class PreviewCache;
class QueueListModel;
class QueueListView;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;
class RoundedFrame;
class StyleSlider;

// The widgets of one build of the window. A rebuild throws all of them away.
struct MainWidgets {
    QPointer<QWidget> bg_canvas;
    QPointer<RoundedFrame> header_frame;
    QPointer<QLabel> subtitle_label;
    QPointer<QComboBox> language_combo;
    QPointer<StyleSlider> style_switch;
    QPointer<QPushButton> led_button;
    QPointer<QPushButton> help_button;
    QPointer<RoundedFrame> input_card;
    QPointer<QLineEdit> url_entry;
    QPointer<QPushButton> paste_button;
    QPointer<QPushButton> add_button;
    QPointer<QPushButton> clear_button;
    QPointer<QPushButton> failed_button;
    QPointer<QPushButton> clear_queue_button;
    QPointer<QLabel> small_status_chip;
    QPointer<RoundedFrame> queue_card;
    QPointer<QueueListView> queue_scroll; // the list of rows (a model view)
    QPointer<QWidget> queue_list;         // the list's viewport
    QPointer<QLabel> queue_count_label;
    QPointer<QPushButton> details_toggle;
    QPointer<QPushButton> log_toggle;
    QPointer<RoundedFrame> result_card;
    QPointer<QPlainTextEdit> info_box;
    QPointer<RoundedFrame> right_panel;
    QPointer<QLabel> status_label;
    QPointer<QPushButton> big_action_button;
    QPointer<CanvasProgressBar> progress;
    QPointer<QPushButton> folder_button;
    QPointer<QPushButton> open_folder_button;
    QPointer<QComboBox> media_combo;
    QPointer<QComboBox> quality_combo;
    QPointer<QComboBox> cookies_combo;
    QPointer<QCheckBox> clipboard_check;
    QPointer<RoundedFrame> log_card;
    QPointer<QTextEdit> log_box;
};

// Where the engine comes from; tests hand in their own.
struct AppOptions {
    std::optional<QString> engine_path; // unset: look it up (find_engine)
    bool locate_engine = true;          // false: use engine_path as given (none = unavailable)
    // Where the queue is kept between starts; unset: it is neither read nor written (self-checks).
    std::optional<QString> queue_file;
    // How a download run starts; empty: a DownloadRun on the engine.
    RunLauncher launch_run;
    // Where notices for the desktop go; empty: the desktop's own (made on first use).
    std::shared_ptr<DesktopNotifier> notifier;
    // The user's own window: where the program can get its download tools itself (Windows) and
    // the engine or one of them is missing, a window offers to get them soon after the start.
    bool offer_missing_tools = false;
};

// The main window: owns the settings and the widgets, forwards what the user does to the queue's
// controller and draws what it shows, and composes the focused pieces (engine adapter, glass
// background, LED borders, rows, dialogs).
class App : public QMainWindow {
    Q_OBJECT
    // Created before the variables below that refer into it.
    std::unique_ptr<SettingsState> _settings;

public:
    explicit App(const AppOptions& options = {});
    ~App() override;

    // ---- state (in the order it is created) ----
    StylePalette style;
    AssetPaths asset_paths;
    SettingsState& settings() { return *_settings; }
    [[nodiscard]] const SettingsState& settings() const { return *_settings; }
    ConfigRecord& config_data;
    std::shared_ptr<WorkerQueue> worker_queue;

private:
    std::shared_ptr<MediaEngine> _engine;
    std::unique_ptr<QueueController> _queue;

public:
    const LinkQueue& link_items; // the controller's; it alone changes them
    QueueController& queue() { return *_queue; }
    [[nodiscard]] bool is_busy() const { return _queue->display().busy; }
    [[nodiscard]] const QString& action_state() const { return _queue->display().action_state; }

    MainWidgets w; // widgets of the current build
    // The link field's text; it outlives a rebuild of the window.
    [[nodiscard]] QString url_text() const;
    void set_url_text(const QString& text);
    QImage _header_icon_image;

    // ---- texts ----
    QString t(const QString& key, const TextArgs& args = {}) const;
    QString theme_subtitle() const;
    // The configured language as the language combo names it.
    QString language_name() const;

    // ---- start and close ----
    void ensure_download_dir();
    void on_close();
    void save_current_config();
    void on_config_changed();

    // ---- workers' events and the log ----
    void log(const QString& message);
    void write_log_direct(const QString& line);
    void process_queue(); // applies what the workers posted (one slice; the rest follows at once)
    [[nodiscard]] int queue_rebuilds() const { return _queue->full_refreshes(); }
    // Whether a timer of the event delivery or the log is running.
    [[nodiscard]] bool delivery_timer_armed() const { return _next_log_slice.isActive() || _queue->timer_armed(); }

    // ---- window ----
    void build_ui();
    void bind_events();
    void bind_url_entry_events();
    void refresh_panels();

    // ---- queue ----
    void add_url_from_entry();
    void add_url_from_entry_if_valid();
    void add_url(const QString& text);
    // Queues every link in pasted or dropped text and reports what became of each piece; false
    // when the text holds no link (then, if asked, says how many pieces were not links).
    bool add_pasted_text(const QString& text, bool report_when_none = false);
    void remove_url_at(int position);
    void clear_url();
    void clear_queue();
    // The row's own button: Retry, Choose (a list's entries) or "Add the whole list".
    void press_row_button(int position);
    // Opens the choice of `list`'s entries; the chosen ones join the queue (see take_entries).
    void offer_list_choice(LinkId link, const MediaListPtr& list, bool keep_row);
    void show_failed_links();
    void set_item_quality(int position, const QString& label);
    void refresh_queue_ui(); // brings every row and the count up to date; cheap
    QImage queue_preview_image(const LinkItem& item);
    GlobalChoice global_choice() const { return _queue->global_choice(); }

    // ---- actions and busy mode ----
    void set_action_state(const QString& state);
    // The big button, status chip, percent and bar as the queue stands, when no run is going.
    void show_queue_at_rest();
    // Draws what the controller shows: the big button, the status line and chip, the bar, the
    // count and which controls a run locks.
    void show_queue_state();
    void set_small_status(const QString& text);
    void set_info_text(const QString& text);
    void on_media_mode_changed();
    void apply_media_mode_ui();
    void choose_download_dir();
    void open_download_dir();
    void primary_action();
    void start_queue_download();
    // Ends the running download: its engine goes, the link in progress is pending again.
    void stop_run();

    // ---- engine ----
    MediaEngine& engine() { return *_engine; }
    [[nodiscard]] bool engine_available() const;
    // The engine's version, update and daily check.
    EngineManager& engine_manager() { return *_engine_manager; }
    ToolsManager& tools_manager() { return *_tools; }
    // Learns the engine's version (for the log and Help), then the daily check when `daily_check`.
    void start_engine_checks(bool daily_check);

    // ---- dialogs ----
    void show_error_dialog(const QString& message);
    void open_text_window(const QString& title, const QString& content, int width = 880, int height = 520);
    QString get_textbox_content(const QString& raw) const;
    void toggle_details();
    void toggle_log();
    void show_help();
    void show_engine_missing();
    // The window that gets the download tools: `names` (ToolsManager's), their size, progress and
    // Cancel; it closes once they are in place.
    void offer_tools(const QStringList& names);
    // Before a run the user starts: when links set to MP3 would fail for want of FFmpeg, says so
    // and offers to download anyway (the run then starts from the notice). True when it warned.
    bool warn_before_run();
    void show_entry_context_menu(const QPoint& global_pos);
    void select_all_url();
    void paste_url();

    // ---- LED and background ----
    bool led_effect_active() const;
    void start_led_effect();
    void toggle_led_effect();
    LedBorders& led() { return *_led; }
    GlassBackground* glass() { return _glass.get(); }

    // ---- the desktop: notices and the clipboard ----
    // Whether the window, or a pop-up of its own, is the active window.
    [[nodiscard]] bool window_in_use() const;
    // Shows the window restored, raised and active (a click on a notice).
    void bring_to_front();
    DesktopNotifier& notifier();

    // ---- switching ----
    void change_language(const QString& entry);
    void change_visual_style(const QString& label);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window is shown, not minimised, and the one the user works in.
    [[nodiscard]] bool in_sight() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_header(QWidget* canvas);
    void build_input_card(QWidget* body);
    void build_queue_card(QWidget* body);
    void build_result_card(QWidget* body);
    void build_action_panel(QWidget* body);
    void build_log_card(QWidget* panel);
    void set_reading_order();
    // The settings box's switches, from `row` of its grid on.
    void build_settings_toggles(QWidget* settings_box, int row);
    // Notices at a run's end, the clipboard watch, and the settings they follow.
    void bind_desktop();
    void on_run_ended(const RunEnd& end);
    // The link field's own keys (paste, copy, cut); true when the key was taken.
    bool url_entry_key(const QKeyEvent& key);
    void build_queue_list(QWidget* frame);
    void style_window();
    void destroy_content();
    // Moves waiting log lines into the log box (one slice) and hands them to the log file.
    bool flush_log();
    // One slice of the waiting lines now, the next one after the window has been drawn.
    void show_log_slice();
    void restore_queue();
    void continue_close();
    // The end of closing, once the window is hidden: last queue write, engines ended.
    void finish_close();

    std::unique_ptr<EngineManager> _engine_manager;
    std::unique_ptr<ToolsManager> _tools;
    std::shared_ptr<DesktopNotifier> _notifier;
    ClipboardWatch* _clipboard_watch = nullptr; // a child
    std::unique_ptr<LedBorders> _led;
    std::unique_ptr<GlassBackground> _glass;
    std::unique_ptr<QueuePersistence> _persistence;
    bool _close_finished = false;
    QTimer _next_log_slice; // the rest of a flood of log lines
    std::unique_ptr<PreviewCache> _previews;
    bool _closing = false;
    std::unique_ptr<LogView> _log_view;
    std::unique_ptr<LogFileWriter> _log_file;
    QStringList _log_file_lines; // lines of this pass not yet handed to the log file
    QString _url_between_builds;  // the link field's text while the window is rebuilt
};
