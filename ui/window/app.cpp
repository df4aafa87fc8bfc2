#include "ui/window/app.h"

#include "base/activity_log.h"
#include "base/app_paths.h"
#include "base/atomic_file.h"
#include "base/log_file.h"
#include "base/tool_discovery.h"
#include "engine_update/engine_update_check.h"
#include "queue/queue_list_model.h"
#include "ui/styles/appearance.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/engine/engine_manager.h"
#include "ui/engine/tools_manager.h"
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
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

std::shared_ptr<MediaEngine> make_engine(const AppOptions& options, std::shared_ptr<WorkerQueue> events,
                                         std::shared_ptr<SharedSettings> settings) {
    if (!options.locate_engine) {
        return std::make_shared<MediaEngine>(options.engine_path, std::move(events), std::move(settings));
    }
    auto engine = std::make_shared<MediaEngine>(options.engine_path ? options.engine_path : find_engine(),
                                                std::move(events), std::move(settings));
    if (!options.engine_path) {
        // Looked up again before every call: an engine installed or updated meanwhile is used at once.
        engine->set_engine_locator(&find_engine);
    }
    return engine;
}

} // namespace

App::App(const AppOptions& options)
    : QMainWindow(nullptr), _settings(std::make_unique<SettingsState>()), style(visual_style()),
      asset_paths(resolve_asset_paths()), config_data(_settings->config_data),
      worker_queue(std::make_shared<WorkerQueue>()),
      _engine(make_engine(options, worker_queue, _settings->shared())),
      _queue(std::make_unique<QueueController>(QueueControllerParts{
          _engine, worker_queue, _settings->shared(), options.launch_run,
          // The engine or a tool it uses is being replaced: no run starts meanwhile.
          [this] { return (_engine_manager && _engine_manager->updating()) || (_tools && _tools->busy()); },
          [this] {
              save_current_config();
              try {
                  ensure_download_dir();
              } catch (const std::exception&) {
                  // Each link reports the folder problem itself when it tries to save.
              }
          }})),
      link_items(_queue->links()), _previews(std::make_unique<PreviewCache>()) {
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

    if (!_settings->load_problem().isEmpty()) {
        log(t(u"config_unusable_log"_s, {{u"path"_s, QDir::toNativeSeparators(_settings->unusable_file())},
                                          {u"error"_s, _settings->load_problem()}}));
    }

    connect(_queue.get(), &QueueController::display_changed, this, [this] { show_queue_state(); });
    connect(_queue.get(), &QueueController::log_line, this, [this](const QString& line) { write_log_direct(line); });
    // Lines a pass handed over go to the box once it has ended.
    connect(_queue.get(), &QueueController::delivered, this, [this] { show_log_slice(); });
    connect(_queue.get(), &QueueController::info_changed, this, [this](const QString& text) { set_info_text(text); });
    connect(_queue.get(), &QueueController::choice_wanted, this,
            [this](LinkId link, const MediaListPtr& list, bool keep_row) { offer_list_choice(link, list, keep_row); });
    connect(_queue.get(), &QueueController::follow_row, this, [this](int position) {
        if (w.queue_scroll) {
            w.queue_scroll->follow(position);
        }
    });
    _engine_manager = std::make_unique<EngineManager>(
        _engine, EngineManagerHooks{[this] { return _settings->language_mode(); }, [this](const QString& line) { log(line); },
                                    [this](const QString& text) { set_small_status(text); },
                                    [this] { return is_busy(); }});
    _tools = std::make_unique<ToolsManager>(
        *_engine_manager, ToolsManagerHooks{[this] { return _settings->language_mode(); },
                                            [this](const QString& line) { log(line); }, [this] { return is_busy(); }});
    _led = std::make_unique<LedBorders>([this] { return led_effect_active(); });
    _persistence = std::make_unique<QueuePersistence>(options.queue_file.value_or(QString()), link_items,
                                                      worker_queue, _settings->shared());
    // Every change of the list reaches the kept queue file (coalesced there into one write).
    const auto queue_changed = [this] { _persistence->changed(); };
    QueueListModel* model = &_queue->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, queue_changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, queue_changed);
    connect(model, &QAbstractItemModel::dataChanged, this, queue_changed);
    connect(model, &QAbstractItemModel::modelReset, this, queue_changed);
    connect(_queue.get(), &QueueController::keep_now, this, [this] { _persistence->changed_now(); });
    _led->set_window(this);

    try {
        ensure_download_dir();
    } catch (const std::exception&) {
        // The configured folder is unusable (a drive that is gone, say): fall back to the default
        // folder so downloads still have somewhere to go, and say so in the log.
        const QString fallback = default_download_dir();
        log(t(u"download_folder_log"_s, {{u"folder"_s, fallback}}));
        _settings->set_download_dir(fallback);
        try {
            ensure_download_dir();
        } catch (const std::exception&) {
            // Nothing more to do: the next download attempt reports the problem.
        }
    }

    _notifier = options.notifier;
    build_ui();
    bind_events();
    bind_desktop();
    restore_queue();

    // Where the program can get its tools itself, a missing one is offered at once (the engine
    // among them); elsewhere a missing engine is said, with how to add it.
    const QStringList missing_tools = options.offer_missing_tools && _tools->offered().size() > 1 ? _tools->missing()
                                                                                                   : QStringList{};
    if (!missing_tools.isEmpty()) {
        QTimer::singleShot(300, this, [this, missing_tools] { offer_tools(missing_tools); });
    } else if (!engine_available()) {
        QTimer::singleShot(300, this, [this] { show_engine_missing(); });
    }
    _next_log_slice.setSingleShot(true);
    _next_log_slice.setInterval(0);
    connect(&_next_log_slice, &QTimer::timeout, this, [this] { show_log_slice(); });
    show_queue_state();
}

App::~App() {
    // Lines still on their way to the file go now; the writer finishes them before it stops.
    if (_log_file && !_log_file_lines.isEmpty()) {
        _log_file->append_log_lines(std::exchange(_log_file_lines, {}), QDateTime::currentDateTime());
    }
    _closing = true;
    _queue->close();
    finish_close();
}

void App::style_window() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(style.window_bg));
    setPalette(pal);
    setAutoFillBackground(true);
}

QString App::t(const QString& key, const TextArgs& args) const {
    return translate(_settings->language_mode(), key, args);
}

QString App::theme_subtitle() const { return t(u"app_description"_s); }

QString App::language_name() const {
    return _settings->language_mode() == u"es" ? t(u"spanish"_s) : t(u"english"_s);
}

void App::ensure_download_dir() {
    const QString dir = _settings->download_dir();
    if (dir.isEmpty() || !make_folder_path(dir)) {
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
    _queue->settings_changed();
}

bool App::engine_available() const { return _engine && _engine->available(); }

void App::start_engine_checks(bool daily_check) {
    _engine_manager->learn_version();
    _engine_manager->check_for_update_daily(daily_check && engine_update_check_enabled(config_data));
}

void App::log(const QString& message) { _queue->log(message); }

void App::write_log_direct(const QString& line) {
    // Every line goes to the log file; the box gets it in slices (see flush_log), keeping at most
    // a bounded number of lines.
    _log_file_lines.append(line);
    _log_view->append(line);
    if (!_queue->delivering()) {
        show_log_slice();
    }
}

void App::show_log_slice() {
    if (flush_log() && !_closing) {
        _next_log_slice.start(); // the rest next, after the window has been drawn
    }
}

bool App::flush_log() {
    if (!_log_file_lines.isEmpty()) {
        _log_file->append_log_lines(std::exchange(_log_file_lines, {}), QDateTime::currentDateTime());
    }
    return _log_view->flush_slice(w.log_box, style.entry_text, _settings->language_mode());
}

void App::process_queue() { _queue->deliver(); }

QString App::url_text() const { return w.url_entry ? w.url_entry->text() : _url_between_builds; }

void App::set_url_text(const QString& text) {
    if (w.url_entry) {
        w.url_entry->setText(text);
    } else {
        _url_between_builds = text;
    }
}
