#include "settings/settings_state.h"

#include "base/app_paths.h"

#include <QFileInfo>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

bool read_flag(const ConfigRecord& record, const char* key, bool fallback) {
    const auto it = record.find(key);
    return it == record.end() ? fallback : truth_value(*it);
}

} // namespace

SettingsState::SettingsState() : SettingsState(load_config_checked()) {}

SettingsState::SettingsState(ConfigLoad load)
    : config_data(std::move(load.record)),
      download_dir(config_text(config_data, "download_dir", default_download_dir())),
      quality_mode(config_text(config_data, "quality_mode", u"best"_s)),
      media_mode(config_text(config_data, "media_mode", u"mp4"_s)),
      cookies_mode(config_text(config_data, "cookies_mode", u"auto"_s)),
      visual_style_mode(config_text(config_data, "visual_style", app_edition())),
      language_mode(config_text(config_data, "language", u"es"_s)),
      led_effect_enabled(read_flag(config_data, "led_effect", true)),
      details_visible(read_flag(config_data, "details_visible", false)),
      log_visible(read_flag(config_data, "log_visible", false)), _load_problem(std::move(load.problem)),
      _unusable_file(std::move(load.unusable_path)) {
    // Only the user's own file is ever replaced by a save (the legacy file is never written).
    _set_aside_pending = !_unusable_file.isEmpty() && _unusable_file == config_path();
    _shared->update([&](SettingsSnapshot& s) {
        s.download_dir = download_dir.get();
        s.quality_mode = quality_mode.get();
        s.media_mode = media_mode.get();
        s.cookies_mode = cookies_mode.get();
        s.language_mode = language_mode.get();
        s.download_stall_timeout = config_seconds(config_data, "download_stall_timeout", DEFAULT_DOWNLOAD_STALL_TIMEOUT);
        s.analysis_stall_timeout = config_seconds(config_data, "analysis_stall_timeout", DEFAULT_ANALYSIS_STALL_TIMEOUT);
    });
    // Registered first, so workers see a new value before anything reacts to it.
    auto mirror = [this](TextVar& var, QString SettingsSnapshot::*field) {
        var.observe([this, field](const QString& value) { _shared->update([&](SettingsSnapshot& s) { s.*field = value; }); });
    };
    mirror(download_dir, &SettingsSnapshot::download_dir);
    mirror(quality_mode, &SettingsSnapshot::quality_mode);
    mirror(media_mode, &SettingsSnapshot::media_mode);
    mirror(cookies_mode, &SettingsSnapshot::cookies_mode);
    mirror(language_mode, &SettingsSnapshot::language_mode);
}

SettingsState::SaveOutcome SettingsState::save_current_config() {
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

    SaveOutcome outcome;
    if (_set_aside_pending) {
        // Nothing of the user's to keep in an empty file (or in one that is gone by now).
        if (QFileInfo(_unusable_file).size() > 0) {
            const WriteResult copied = set_aside_config_file(_unusable_file, &outcome.set_aside_path);
            if (!copied.ok) {
                // Better no save than a save that destroys the only copy of the user's file.
                outcome.set_aside_path.clear();
                outcome.error = copied.error;
                outcome.first_failure = !std::exchange(_failing, true);
                return outcome;
            }
        }
        _set_aside_pending = false;
    }
    const WriteResult saved = save_config(config_data);
    outcome.ok = saved.ok;
    outcome.error = saved.error;
    outcome.first_failure = !saved.ok && !_failing;
    _failing = !saved.ok;
    return outcome;
}
