// The big action button, busy mode, the download folder and the start of a download run.
#include "ui/window/app.h"

#include "base/app_paths.h"
#include "queue/action_state.h"
#include "queue/choices.h"
#include "queue/download_run.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/dialogs/dialogs.h"
#include "ui/engine/engine_manager.h"
#include "ui/styles/widget_styles.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The big button's text colour for its state, with the style's other button text colour as the
// fall-back where it does not read on that state's fill.
ButtonTextStyle big_button_text_style(const StylePalette& style, const QString& text_color) {
    const QString other = text_color == style.button_text ? style.button_text_dark : style.button_text;
    return ButtonTextStyle{text_color, style.disabled_text, other, style.panel, style.text};
}

} // namespace

void App::set_action_state(const QString& state) {
    action_state = state;
    const ActionStateView view = action_state_view(state, link_items.size(), style, language_mode.get());
    if (QPushButton* big = w.big_action_button) {
        big->setText(view.text);
        apply_button_look(big, ButtonLook{view.fill, view.hover_fill, style.glass_highlight, 16,
                                          big_button_text_style(style, view.text_color), 24, true});
    }
    status_text.set(view.status_line);
}

void App::show_queue_at_rest() {
    if (is_busy) {
        return; // a run shows its own progress
    }
    const QueueRestingView view = resting_view_for_queue(link_items.items(), language_mode.get());
    set_action_state(view.action_state);
    set_small_status(view.small_status);
    percent_text.set(view.percent);
    if (CanvasProgressBar* bar = w.progress) {
        bar->stop();
        bar->configure(u"determinate"_s);
        bar->set(view.bar);
    }
}

void App::set_busy(bool busy) {
    is_busy = busy;
    const BusyControls controls = busy_controls(busy, media_mode.get(), _stopping);
    if (w.big_action_button) {
        w.big_action_button->setEnabled(controls.big_button_enabled);
    }
    for (QPushButton* button : {w.paste_button.data(), w.add_button.data(), w.clear_button.data(),
                                w.clear_queue_button.data(), w.failed_button.data()}) {
        if (button != nullptr) {
            button->setEnabled(controls.buttons_enabled);
        }
    }
    if (w.media_combo) {
        w.media_combo->setEnabled(controls.media_combo_enabled);
    }
    if (w.quality_combo) {
        w.quality_combo->setEnabled(controls.quality_combo_enabled);
    }
    if (w.cookies_combo) {
        w.cookies_combo->setEnabled(controls.cookies_combo_enabled);
    }
    request_queue_refresh();
}

void App::set_small_status(const QString& text) { small_status_text.set(text); }

void App::set_info_text(const QString& text) {
    if (QPlainTextEdit* box = w.info_box) {
        box->setReadOnly(false);
        box->setPlainText(text);
        box->setReadOnly(true);
    }
}

void App::on_media_mode_changed() {
    apply_media_mode_ui();
    request_queue_refresh();
    on_config_changed();
}

void App::apply_media_mode_ui() {
    if (w.quality_combo) {
        w.quality_combo->setEnabled(busy_controls(is_busy, media_mode.get()).quality_combo_enabled);
    }
}

void App::choose_download_dir() {
    const auto chosen = dialogs::choose_folder(this, t(u"choose_download_folder"_s), download_dir.get());
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    download_dir.set(*chosen);
    try {
        ensure_download_dir();
    } catch (const std::exception&) {
        return; // the path stays shown, but is neither saved nor logged
    }
    save_current_config();
    log(t(u"download_folder_log"_s, {{u"folder"_s, *chosen}}));
}

void App::open_download_dir() {
    try {
        ensure_download_dir();
    } catch (const std::exception&) {
        return;
    }
    dialogs::open_folder(download_dir.get());
}

void App::primary_action() {
    if (action_state == u"idle") {
        add_url_from_entry();
    } else if (action_state == u"ready" || action_state == u"error") {
        start_queue_download();
    } else if (action_state == u"downloaded") {
        open_download_dir();
    } else if (action_state == u"downloading") {
        stop_run();
    }
}

void App::start_queue_download() {
    if (is_busy) {
        return;
    }
    if (_engine_manager->updating()) {
        set_small_status(t(u"engine_update_in_progress"_s));
        return;
    }
    if (link_items.empty()) {
        set_small_status(t(u"no_queue_links"_s));
        return;
    }
    std::vector<RunEntry> entries;
    const GlobalChoice global = global_choice();
    const auto& items = link_items.items();
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const LinkItem& item = items[static_cast<std::size_t>(i)];
        if (item.status == link_status::pending || item.status == link_status::error) {
            entries.push_back(RunEntry{i, item.id, item.url, item.quality, effective_item_media(item, global),
                                       reusable_info(item, now), item.cookies_used, item.analysed_at.value_or(now)});
        }
    }
    if (entries.empty()) {
        set_action_state(u"downloaded"_s);
        return;
    }
    save_current_config();
    try {
        ensure_download_dir();
    } catch (const std::exception&) {
        // Each link reports the folder problem itself when it tries to save.
    }
    const int job_id = active_job_id->fetch_add(1) + 1;
    total_to_download = static_cast<int>(entries.size());
    completed_count = 0;
    if (w.progress) {
        w.progress->set(0.0);
    }
    percent_text.set(u"0%"_s);
    set_busy(true);
    set_action_state(u"downloading"_s);
    set_small_status(t(u"download_count"_s, {{u"total"_s, total_to_download}}));
    _run = std::make_shared<DownloadRun>(_engine, worker_queue, _settings->shared(), active_job_id);
    _stopping = false;
    DownloadRun::start_detached(_run, job_id, std::move(entries));
}
