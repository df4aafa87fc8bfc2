#include "ui/window/app.h"

#include "base/activity_log.h"
#include "base/app_paths.h"
#include "base/log_file.h"
#include "base/tool_discovery.h"
#include "queue/analysis_pool.h"
#include "engine_update/engine_update_check.h"
#include "queue/event_apply.h"
#include "queue/queue_list_model.h"
#include "queue/result_report.h"
#include "ui/styles/appearance.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/engine/engine_manager.h"
#include "ui/widgets/glass_background.h"
#include "ui/widgets/led_borders.h"
#include "ui/dialogs/log_view.h"
#include "ui/window/queue_persistence.h"
#include "ui/window/screen_fit.h"
#include "ui/queue_list/preview_cache.h"
#include "ui/widgets/picture_file.h"
#include "ui/queue_list/queue_list_view.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pump applies at least this many events per pass, and stops early only after this long,
// so a flood of events (a worker logging thousands of lines) never freezes the window; the rest
// follow in the next pass, at once.
constexpr int PUMP_MIN_EVENTS = 512;
constexpr qint64 PUMP_SLICE_MS = 6;

std::optional<QString> locate_engine(const AppOptions& options) {
    if (!options.locate_engine) {
        return options.engine_path;
    }
    return options.engine_path ? options.engine_path : find_engine();
}

} // namespace

App::App(const AppOptions& options)
    : QMainWindow(nullptr), _settings(std::make_unique<SettingsState>()), style(visual_style()),
      asset_paths(resolve_asset_paths()), config_data(_settings->config_data),
      download_dir(_settings->download_dir), quality_mode(_settings->quality_mode),
      media_mode(_settings->media_mode), cookies_mode(_settings->cookies_mode),
      visual_style_mode(_settings->visual_style_mode), language_mode(_settings->language_mode),
      led_effect_enabled(_settings->led_effect_enabled), worker_queue(std::make_shared<WorkerQueue>()),
      active_job_id(std::make_shared<std::atomic<int>>(0)),
      _queue_model(std::make_unique<QueueListModel>(link_items)), _previews(std::make_unique<PreviewCache>()) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    _log_view = std::make_unique<LogView>();
    _log_file = std::make_unique<LogFileWriter>(log_file_path());
    apply_appearance(app_edition());
    setWindowTitle(style.window_title + u' ' + QString::fromLatin1(APP_VERSION));
    // 1240 x 880 opening, 1120 x 820 at least, both lowered to what the screen can show.
    new ScreenFit(this, QSize(1240, 880), QSize(1120, 820));
    style_window();
    // The PNG needs no icon-format plugin; the .ico is the fall-back.
    const QString icon_path =
        QFileInfo::exists(asset_paths.window_icon_path) ? asset_paths.window_icon_path : asset_paths.icon_path;
    if (QFileInfo::exists(icon_path)) {
        const QIcon icon = icon_from_file(icon_path);
        if (!icon.isNull()) {
            setWindowIcon(icon);
        }
    }

    apply_language_texts(); // every text variable, in the configured language
    if (!_settings->load_problem().isEmpty()) {
        log(t(u"config_unusable_log"_s, {{u"path"_s, QDir::toNativeSeparators(_settings->unusable_file())},
                                          {u"error"_s, _settings->load_problem()}}));
    }

    _engine = std::make_shared<MediaEngine>(locate_engine(options), worker_queue, _settings->shared());
    if (options.locate_engine && !options.engine_path) {
        // Looked up again before every call: an engine installed or updated meanwhile is used at once.
        _engine->set_engine_locator(&find_engine);
    }
    _analysis = std::make_unique<AnalysisPool>(_engine, worker_queue);
    _engine_manager = std::make_unique<EngineManager>(
        _engine, EngineManagerHooks{[this] { return language_mode.get(); }, [this](const QString& line) { log(line); },
                                    [this](const QString& text) { set_small_status(text); },
                                    [this] { return is_busy; }});
    _led = std::make_unique<LedBorders>([this] { return led_effect_active(); });
    _persistence = std::make_unique<QueuePersistence>(options.queue_file.value_or(QString()), link_items,
                                                      worker_queue, _settings->shared());
    // Every change of the list reaches the kept queue file (coalesced there into one write).
    const auto queue_changed = [this] { _persistence->changed(); };
    connect(_queue_model.get(), &QAbstractItemModel::rowsInserted, this, queue_changed);
    connect(_queue_model.get(), &QAbstractItemModel::rowsRemoved, this, queue_changed);
    connect(_queue_model.get(), &QAbstractItemModel::dataChanged, this, queue_changed);
    connect(_queue_model.get(), &QAbstractItemModel::modelReset, this, queue_changed);
    _led->set_window(this);

    try {
        ensure_download_dir();
    } catch (const std::exception&) {
        // The configured folder is unusable (a drive that is gone, say): fall back to the default
        // folder so downloads still have somewhere to go, and say so in the log.
        const QString fallback = default_download_dir();
        log(t(u"download_folder_log"_s, {{u"folder"_s, fallback}}));
        download_dir.set(fallback);
        try {
            ensure_download_dir();
        } catch (const std::exception&) {
            // Nothing more to do: the next download attempt reports the problem.
        }
    }

    build_ui();
    bind_events();
    restore_queue();

    if (!engine_available()) {
        QTimer::singleShot(300, this, [this] { show_engine_missing(); });
    }
    _pump_timer.setSingleShot(true);
    connect(&_pump_timer, &QTimer::timeout, this, [this] { process_queue(); });
    // The pump runs 150 ms after something arrives and sleeps while nothing does, so an idle
    // window costs nothing. A post from any thread wakes it through the event loop.
    worker_queue->set_wake([this] { QMetaObject::invokeMethod(this, [this] { arm_pump(); }, Qt::QueuedConnection); });
    _pump_timer.start(150);
}

void App::arm_pump() {
    if (!_closing && !_pump_timer.isActive()) {
        _pump_timer.start(150);
    }
}

App::~App() {
    // Lines still on their way to the file go now; the writer finishes them before it stops.
    if (_log_file && !_log_file_lines.isEmpty()) {
        _log_file->append_log_lines(std::exchange(_log_file_lines, {}), QDateTime::currentDateTime());
    }
    _closing = true;
    worker_queue->set_wake({}); // workers may outlive the window: they must not wake it
    active_job_id->fetch_add(1);
    finish_close();
}

void App::style_window() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(style.window_bg));
    setPalette(pal);
    setAutoFillBackground(true);
}

QString App::t(const QString& key, const TextArgs& args) const {
    return translate(language_mode.get(), key, args);
}

QString App::theme_subtitle() const { return t(u"app_description"_s); }

void App::apply_language_texts() {
    status_text.set(t(u"initial_status"_s));
    small_status_text.set(t(u"no_links"_s));
    percent_text.set(t(u"percent"_s));
    queue_count_text.set(queue_label());
    details_button_text.set(t(u"details_button"_s));
    log_button_text.set(t(u"log_button"_s));
    language_display.set(language_mode.get() == u"es" ? t(u"spanish"_s) : t(u"english"_s));
}

void App::ensure_download_dir() {
    const QString dir = download_dir.get();
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        throw std::runtime_error("cannot create the download folder: " + dir.toStdString());
    }
}

void App::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!_closing) {
        on_close();
    }
}

void App::save_current_config() {
    const SettingsState::SaveOutcome outcome = _settings->save_current_config();
    if (!outcome.set_aside_path.isEmpty()) {
        log(t(u"config_set_aside_log"_s, {{u"path"_s, QDir::toNativeSeparators(outcome.set_aside_path)}}));
    }
    if (!outcome.ok) {
        log(t(u"config_save_failed_log"_s, {{u"error"_s, outcome.error}}));
        if (outcome.first_failure) {
            set_small_status(t(u"config_save_failed_small"_s));
        }
    }
}

void App::on_config_changed() {
    save_current_config();
    if (!link_items.empty()) {
        request_queue_refresh();
        set_action_state(u"ready"_s);
    }
}

bool App::engine_available() const { return _engine && _engine->available(); }

void App::start_engine_checks(bool daily_check) {
    _engine_manager->learn_version();
    _engine_manager->check_for_update_daily(daily_check && engine_update_check_enabled(config_data));
}

void App::log(const QString& message) {
    worker_queue->post(LogEvent{make_log_line(message, QTime::currentTime())});
}

void App::write_log_direct(const QString& line) {
    // Every line goes to the log file; the box gets it in slices (see flush_log), keeping at most
    // a bounded number of lines.
    _log_file_lines.append(line);
    _log_view->append(line);
    if (!_in_pump && flush_log() && !_closing) {
        _pump_timer.start(0); // the rest in the next pass, after the window has been drawn
    }
}

bool App::flush_log() {
    if (!_log_file_lines.isEmpty()) {
        _log_file->append_log_lines(std::exchange(_log_file_lines, {}), QDateTime::currentDateTime());
    }
    return _log_view->flush_slice(w.log_box, style.entry_text, language_mode.get());
}

void App::request_queue_refresh() {
    // The list is a view of the queue: a refresh only tells it that every row may have changed.
    refresh_queue_ui();
    _persistence->changed();
}

void App::queue_row_changed(int position) {
    // One record changed: its row alone is drawn again, the rest of the list stays as it is.
    _queue_model->row_changed(position);
    _persistence->changed();
}

void App::process_queue() {
    _in_pump = true;
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    bool more_events = false;
    while (auto event = worker_queue->try_take()) {
        try {
            apply_event(*event);
        } catch (const std::exception& e) {
            // One bad event must not stop the pump; say what went wrong in the log.
            write_log_direct(make_log_line(t(u"error_prefix"_s) + u": "_s + QString::fromUtf8(e.what()),
                                           QTime::currentTime()));
        }
        if (++taken >= PUMP_MIN_EVENTS && clock.elapsed() >= PUMP_SLICE_MS) {
            more_events = !worker_queue->empty();
            break;
        }
    }
    _in_pump = false;
    const bool more_log = flush_log();
    if (is_busy) {
        if (auto line = _progress_status.take_due(QDateTime::currentMSecsSinceEpoch())) {
            status_text.set(*line);
        }
    }
    if (!_closing) {
        if (more_events || more_log) {
            _pump_timer.start(0);
        } else if (is_busy || !worker_queue->empty()) {
            // A run keeps the pump going for the status line; an idle window sleeps until a
            // worker posts again.
            arm_pump();
        }
    }
}

void App::apply_event(const WorkerEvent& event) {
    if (std::holds_alternative<DownloadDone>(event) || std::holds_alternative<QueueErrorDone>(event) ||
        std::holds_alternative<RunStopped>(event)) {
        _progress_status.run_ended();
    }
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LogEvent>) {
                write_log_direct(e.line);
            } else if constexpr (std::is_same_v<E, ProgressEvent>) {
                apply_progress(e);
            } else if constexpr (std::is_same_v<E, QueueRowUpdate>) {
                if (const std::optional<int> position = apply_queue_row_update(link_items, e)) {
                    note_link_status(e, *position);
                    queue_row_changed(*position);
                    // During a run the list keeps the link being worked on in sight.
                    if (is_busy && (e.status == link_status::analyzing || e.status == link_status::downloading) &&
                        w.queue_scroll) {
                        w.queue_scroll->follow(*position);
                    }
                }
            } else if constexpr (std::is_same_v<E, SmallStatusEvent>) {
                set_small_status(e.text);
            } else if constexpr (std::is_same_v<E, QualitiesReady>) {
                if (const std::optional<int> position = apply_qualities_ready(link_items, e)) {
                    queue_row_changed(*position);
                }
            } else if constexpr (std::is_same_v<E, QualitiesError>) {
                if (const std::optional<int> position = apply_qualities_error(link_items, e)) {
                    log(t(u"qualities_error_log"_s, {{u"index"_s, *position + 1}, {u"error"_s, e.error}}));
                    queue_row_changed(*position);
                }
            } else if constexpr (std::is_same_v<E, AnalysisStarted>) {
                if (const std::optional<int> position = apply_analysis_started(link_items, e)) {
                    queue_row_changed(*position);
                }
            } else if constexpr (std::is_same_v<E, ActiveInfo>) {
                const std::optional<int> position = link_items.position_of(e.link);
                if (e.info && position) {
                    set_info_text(format_info(*position, *e.info, e.cookies_used));
                }
            } else if constexpr (std::is_same_v<E, DownloadDone>) {
                finish_run(false);
            } else if constexpr (std::is_same_v<E, QueueErrorDone>) {
                finish_run(true);
            } else if constexpr (std::is_same_v<E, RunStopped>) {
                finish_stopped_run();
            }
        },
        event);
}

void App::finish_run(bool failed) {
    if (CanvasProgressBar* bar = w.progress) {
        bar->stop();
        bar->configure(u"determinate"_s);
        if (!failed) {
            bar->set(1.0);
        }
    }
    if (!failed) {
        percent_text.set(u"100%"_s);
        set_small_status(t(u"download_complete_small"_s));
    } else {
        set_small_status(t(u"failed_links_small"_s));
    }
    // Links added while the run was busy are still pending: offer them instead of "Downloaded".
    bool pending_left = false;
    for (const auto& item : link_items.items()) {
        pending_left = pending_left || item.status == link_status::pending;
    }
    if (failed) {
        set_action_state(u"error"_s);
    } else {
        set_action_state(pending_left ? u"ready"_s : u"downloaded"_s);
    }
    _run.reset();
    _stopping = false;
    set_busy(false);
    request_queue_refresh();
}

QString App::format_info(int position, const MediaInfo& info, const std::optional<QString>& cookies_used) const {
    return ::format_info(position, info, cookies_used, link_items.items(), download_dir.get(),
                         find_ffmpeg().has_value(), global_choice());
}

GlobalChoice App::global_choice() const {
    return GlobalChoice{media_mode.get(), quality_mode.get(), language_mode.get()};
}

void App::analyze_link_qualities_async(int position) {
    if (!engine_available() || !link_items.contains(position)) {
        return;
    }
    const LinkItem& item = *link_items.at(position);
    _analysis->analyze(item.id, item.url, style.inner);
}
