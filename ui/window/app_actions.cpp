// The queue's display drawn (big button, status line and chip, bar, locked controls), the
// download folder, and the actions the big button forwards.
#include "ui/window/app.h"

#include "queue/action_state.h"
#include "ui/dialogs/dialogs.h"
#include "ui/styles/widget_styles.h"
#include "ui/widgets/canvas_progress_bar.h"
#include "ui/widgets/status_chip.h"

#include <QComboBox>
#include <QLabel>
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
    _queue->set_action_state(state);
}

void App::show_queue_at_rest() {
    _queue->show_at_rest();
}

void App::set_small_status(const QString& text) {
    _queue->set_small_status(text);
}

void App::show_queue_state() {
    const QueueDisplay& shown = _queue->display();
    // Texts are written only when they change: each write lays out and redraws what shows them.
    if (QLabel* status = w.status_label; status != nullptr && status->text() != shown.status_line) {
        status->setText(shown.status_line);
        // A wrapped label in a grid does not ask for the height its lines need; give it to it.
        status->setMinimumHeight(status->heightForWidth(status->maximumWidth()));
    }
    if (auto* chip = qobject_cast<StatusChip*>(w.small_status_chip.data());
        chip != nullptr && chip->text() != shown.small_status) {
        chip->set_status(shown.small_status);
    }
    if (QLabel* count = w.queue_count_label; count != nullptr && count->text() != shown.count_label) {
        count->setText(shown.count_label);
    }
    if (QPushButton* big = w.big_action_button) {
        const ActionStateView view =
            action_state_view(shown.action_state, link_items.size(), style, _settings->language_mode());
        if (big->text() != view.text || big->property("look_state").toString() != shown.action_state) {
            big->setText(view.text);
            apply_button_look(big, ButtonLook{view.fill, view.hover_fill, style.glass_highlight, 16,
                                              big_button_text_style(style, view.text_color), 24, true});
            big->setProperty("look_state", shown.action_state);
        }
    }
    if (CanvasProgressBar* bar = w.progress) {
        if (shown.bar_sliding) {
            if (!bar->animating()) {
                bar->configure(u"indeterminate"_s);
                bar->start();
            }
        } else {
            if (bar->animating() || bar->mode() != u"determinate") {
                bar->stop();
                bar->configure(u"determinate"_s);
            }
            if (bar->value() != shown.bar) {
                bar->set(shown.bar);
            }
        }
        bar->set_text(shown.percent);
    }
    const BusyControls controls = busy_controls(shown.busy, _settings->media_mode(), shown.stopping);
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
}

void App::set_info_text(const QString& text) {
    if (QPlainTextEdit* box = w.info_box) {
        box->setReadOnly(false);
        box->setPlainText(text);
        box->setReadOnly(true);
    }
}

void App::on_media_mode_changed() {
    apply_media_mode_ui();
    on_config_changed(); // the rows show the new choice
}

void App::apply_media_mode_ui() {
    if (w.quality_combo) {
        w.quality_combo->setEnabled(busy_controls(is_busy(), _settings->media_mode()).quality_combo_enabled);
    }
}

void App::choose_download_dir() {
    const auto chosen =
        dialogs::choose_folder(this, t(u"choose_download_folder"_s), _settings->download_dir());
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    _settings->set_download_dir(*chosen);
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
    dialogs::open_folder(_settings->download_dir());
}

void App::primary_action() {
    const QString state = action_state();
    if (state == u"idle") {
        add_url_from_entry();
    } else if (state == u"ready" || state == u"error") {
        if (!warn_before_run()) {
            start_queue_download();
        }
    } else if (state == u"downloaded") {
        open_download_dir();
    } else if (state == u"downloading") {
        stop_run();
    }
}

void App::start_queue_download() {
    _queue->start_run();
}

void App::stop_run() {
    _queue->stop_run();
}
