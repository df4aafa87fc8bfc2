// The LED switch and the rebuild of the window for a new language or style.
#include "ui/window/app.h"

#include "base/app_paths.h"
#include "ui/styles/appearance.h"
#include "ui/widgets/glass_background.h"
#include "ui/widgets/led_borders.h"
#include "ui/widgets/style_slider.h"
#include "ui/styles/widget_styles.h"

#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

// A style name outside these three counts as off, whatever the setting says.
bool App::led_effect_active() const {
    const QString& s = _settings->visual_style_mode();
    const bool known = s == u"gamer" || s == u"classic" || s == u"premium";
    return known && _settings->led_effect_enabled();
}

void App::start_led_effect() { _led->start_led_effect(); }

void App::toggle_led_effect() {
    _settings->set_led_effect_enabled(!_settings->led_effect_enabled());
    save_current_config();
    if (QPushButton* button = w.led_button) {
        const bool on = _settings->led_effect_enabled();
        // The setting has been flipped already, so the button takes the colours of the new state:
        // primary for on, secondary for off.
        apply_button_look(button, ButtonLook{on ? style.primary : style.secondary,
                                             on ? style.primary_hover : style.secondary_hover, {}, 12,
                                             filled_button_style(style)});
    }
    start_led_effect();
}

// Must run before `build_ui`. The field's text is read while the field still exists, and `w` is
// emptied last so that no pointer to the old widgets remains. Deletion is deferred because the
// call may come from a signal of one of those widgets.
void App::destroy_content() {
    // The background's pending work and pictures belong to the old content.
    _glass.reset();
    _url_between_builds = url_text(); // the new field shows what the old one held
    if (QWidget* canvas = takeCentralWidget()) {
        canvas->hide();
        canvas->deleteLater();
    }
    w = MainWidgets{};
}

void App::change_language(const QString& entry) {
    // Anything that does not start with "english", in any letter case, selects Spanish: "English"
    // gives "en", "Deutsch" gives "es".
    const QString code = entry.toLower().startsWith(u"english"_s) ? u"en"_s : u"es"_s;
    if (code == _settings->language_mode()) {
        return;
    }
    if (is_busy()) {
        show_error_dialog(t(u"style_busy"_s));
        // Puts the selector back on the language in use. Should that signal another change, the
        // comparison above ends it.
        if (w.language_combo) {
            w.language_combo->setCurrentText(language_name());
        }
        return;
    }
    _settings->set_language_mode(code);
    save_current_config();
    destroy_content();
    build_ui();
    // The event filter and connections went with the old field, so they are set up again once the
    // new one exists.
    bind_url_entry_events();
    show_queue_at_rest();
}

void App::change_visual_style(const QString& label) {
    QString name = label.toLower();
    if (name != u"gamer" && name != u"classic" && name != u"premium") {
        name = u"premium"_s;
    }
    if (name == _settings->visual_style_mode()) {
        return;
    }
    if (is_busy()) {
        show_error_dialog(t(u"style_busy"_s));
        if (w.style_switch) {
            w.style_switch->set(_settings->visual_style_mode());
        }
        return;
    }
    // Setting, paths and `style` are all renewed before the rebuild, because code such as
    // `build_queue_list` reads them while creating widgets.
    _settings->set_visual_style_mode(name);
    save_current_config();
    _led->cancel();
    set_app_edition(name);
    apply_appearance(name);
    asset_paths = resolve_asset_paths();
    style = visual_style();
    setWindowTitle(style.window_title + u' ' + QString::fromLatin1(APP_VERSION));
    _header_icon_image = QImage();
    style_window();
    destroy_content();
    build_ui();
    bind_url_entry_events();
    show_queue_at_rest();
}
