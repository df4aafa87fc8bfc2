/*
 * Loads the record once, builds the observable variables from it, and copies their values back
 * into it when saving. Five of the text settings also flow one way into the shared snapshot, first
 * all together and then one by one as they change.
 */
#include "core/settings_state.h"

#include "core/app_paths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Only a missing key gives the fallback: "led_effect": null reads as false, although its fallback
// is true.
bool read_flag(const ConfigRecord& record, const char* key, bool fallback) {
    const auto it = record.find(key);
    return it == record.end() ? fallback : truth_value(*it);
}

} // namespace

// config_data is declared before the variables, so it is loaded by the time their initialisers
// read it.
SettingsState::SettingsState()
    : config_data(load_config()),
      download_dir(config_text(config_data, "download_dir", default_download_dir())),
      quality_mode(config_text(config_data, "quality_mode", u"best"_s)),
      media_mode(config_text(config_data, "media_mode", u"mp4"_s)),
      cookies_mode(config_text(config_data, "cookies_mode", u"auto"_s)),
      visual_style_mode(config_text(config_data, "visual_style", app_edition())),
      language_mode(config_text(config_data, "language", u"es"_s)),
      led_effect_enabled(read_flag(config_data, "led_effect", true)),
      details_visible(read_flag(config_data, "details_visible", false)),
      log_visible(read_flag(config_data, "log_visible", false)) {
    _shared->update([&](SettingsSnapshot& s) {
        s.download_dir = download_dir.get();
        s.quality_mode = quality_mode.get();
        s.media_mode = media_mode.get();
        s.cookies_mode = cookies_mode.get();
        s.language_mode = language_mode.get();
    });
    // Registered first, so workers see a new value before anything reacts to it.
    auto mirror = [this](TextVar& var, QString SettingsSnapshot::*field) {
        // The field pointer is captured by value because the observer outlives this call; it also
        // holds this, so the object must stay at one address.
        var.observe([this, field](const QString& value) { _shared->update([&](SettingsSnapshot& s) { s.*field = value; }); });
    };
    mirror(download_dir, &SettingsSnapshot::download_dir);
    mirror(quality_mode, &SettingsSnapshot::quality_mode);
    mirror(media_mode, &SettingsSnapshot::media_mode);
    mirror(cookies_mode, &SettingsSnapshot::cookies_mode);
    mirror(language_mode, &SettingsSnapshot::language_mode);
}

// Assigning by key leaves the record's other entries, unknown ones included, as they were loaded.
// The two visibility flags are plain members without observers, so a change to them reaches the
// record only here.
void SettingsState::save_current_config() {
    auto text = [](const QString& s) { return s.toStdString(); };
    config_data["download_dir"] = text(download_dir.get());
    config_data["quality_mode"] = text(quality_mode.get());
    config_data["media_mode"] = text(media_mode.get());
    config_data["cookies_mode"] = text(cookies_mode.get());
    config_data["visual_style"] = text(visual_style_mode.get());
    config_data["language"] = text(language_mode.get());
    config_data["led_effect"] = led_effect_enabled.get();
    config_data["details_visible"] = details_visible;
    config_data["log_visible"] = log_visible;
    save_config(config_data);
}
