/*
 * Loads the user's settings from the configuration record, keeps the working values in members,
 * and writes them back on request. The constructor reads each value once and copies those that
 * workers need into the shared snapshot; after that the setters keep both in step. Setters don't
 * touch the record or the disk, so a change lasts only once save_current_config has run. That
 * method also keeps a copy of an unusable settings file before the first write over it.
 */
#include "settings/settings_state.h"

#include "base/app_paths.h"

#include <QFileInfo>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Only a missing key gives the fallback. A key stored as null is present and counts as false, so
// "led_effect": null turns the effect off although its fallback is true.
bool read_flag(const ConfigRecord& record, const char* key, bool fallback) {
    const auto it = record.find(key);
    return it == record.end() ? fallback : truth_value(*it);
}

} // namespace

SettingsState::SettingsState() : SettingsState(load_config_checked()) {}

// The initializers read config_data, not load, because load.record has already been moved from.
// This works because config_data is declared before the other members and is therefore initialized
// first; keep it first in the class.
SettingsState::SettingsState(ConfigLoad load)
    : config_data(std::move(load.record)), details_visible(read_flag(config_data, "details_visible", false)),
      log_visible(read_flag(config_data, "log_visible", false)),
      _download_dir(config_text(config_data, "download_dir", default_download_dir())),
      _quality_mode(config_text(config_data, "quality_mode", u"best"_s)),
      _media_mode(config_text(config_data, "media_mode", u"mp4"_s)),
      _cookies_mode(config_text(config_data, "cookies_mode", u"auto"_s)),
      _visual_style_mode(config_text(config_data, "visual_style", app_edition())),
      _language_mode(config_text(config_data, "language", u"es"_s)),
      _led_effect_enabled(read_flag(config_data, "led_effect", true)),
      _notify_when_done(read_flag(config_data, "notify_when_done", true)),
      _clipboard_watch(read_flag(config_data, "clipboard_watch", false)), _load_problem(std::move(load.problem)),
      _unusable_file(std::move(load.unusable_path)) {
    // Only the user's own file is ever replaced by a save (the legacy file is never written).
    _set_aside_pending = !_unusable_file.isEmpty() && _unusable_file == config_path();
    _shared->update([&](SettingsSnapshot& s) {
        s.download_dir = _download_dir;
        s.quality_mode = _quality_mode;
        s.media_mode = _media_mode;
        s.cookies_mode = _cookies_mode;
        s.language_mode = _language_mode;
        // The two timeouts are only read here and have no setter in this class, so an edited value
        // counts from the next load.
        s.download_stall_timeout =
            config_seconds(config_data, "download_stall_timeout", DEFAULT_DOWNLOAD_STALL_TIMEOUT);
        s.analysis_stall_timeout =
            config_seconds(config_data, "analysis_stall_timeout", DEFAULT_ANALYSIS_STALL_TIMEOUT);
    });
}

void SettingsState::set_text(QString& field, const QString& value, QString SettingsSnapshot::*shared,
                             void (SettingsState::*changed)()) {
    if (field == value) {
        return;
    }
    field = value;
    if (shared != nullptr) {
        _shared->update([&](SettingsSnapshot& s) { s.*shared = value; });
    }
    // The lock taken inside update is released by now, so a slot may read the shared settings
    // without deadlocking on the mutex, which isn't recursive.
    Q_EMIT(this->*changed)();
}

void SettingsState::set_download_dir(const QString& value) {
    set_text(_download_dir, value, &SettingsSnapshot::download_dir, &SettingsState::download_dir_changed);
}

void SettingsState::set_quality_mode(const QString& value) {
    set_text(_quality_mode, value, &SettingsSnapshot::quality_mode, &SettingsState::quality_mode_changed);
}

void SettingsState::set_media_mode(const QString& value) {
    set_text(_media_mode, value, &SettingsSnapshot::media_mode, &SettingsState::media_mode_changed);
}

void SettingsState::set_cookies_mode(const QString& value) {
    set_text(_cookies_mode, value, &SettingsSnapshot::cookies_mode, &SettingsState::cookies_mode_changed);
}

void SettingsState::set_visual_style_mode(const QString& value) {
    set_text(_visual_style_mode, value, nullptr, &SettingsState::visual_style_mode_changed);
}

void SettingsState::set_language_mode(const QString& value) {
    set_text(_language_mode, value, &SettingsSnapshot::language_mode, &SettingsState::language_mode_changed);
}

// Needs no shared step as set_text does, since the snapshot holds none of these flags.
void SettingsState::set_flag(bool& field, bool value, void (SettingsState::*changed)()) {
    if (field != value) {
        field = value;
        Q_EMIT(this->*changed)();
    }
}

void SettingsState::set_led_effect_enabled(bool value) {
    set_flag(_led_effect_enabled, value, &SettingsState::led_effect_enabled_changed);
}

void SettingsState::set_notify_when_done(bool value) {
    set_flag(_notify_when_done, value, &SettingsState::notify_when_done_changed);
}

void SettingsState::set_clipboard_watch(bool value) {
    set_flag(_clipboard_watch, value, &SettingsState::clipboard_watch_changed);
}

SettingsState::SaveOutcome SettingsState::save_current_config() {
    auto text = [](const QString& s) { return s.toStdString(); };
    // Assigning to an existing key keeps its place and a new key goes to the end. Keys not named
    // here, such as the timeouts, are written back as they were loaded.
    config_data["download_dir"] = text(_download_dir);
    config_data["quality_mode"] = text(_quality_mode);
    config_data["media_mode"] = text(_media_mode);
    config_data["cookies_mode"] = text(_cookies_mode);
    config_data["visual_style"] = text(_visual_style_mode);
    config_data["language"] = text(_language_mode);
    config_data["led_effect"] = _led_effect_enabled;
    config_data["notify_when_done"] = _notify_when_done;
    config_data["clipboard_watch"] = _clipboard_watch;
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
                // exchange returns the old state while setting the new one: failures in a row
                // report true, false, false, and _set_aside_pending stays set so that the next
                // save tries the copy again.
                outcome.first_failure = !std::exchange(_failing, true);
                return outcome;
            }
        }
        // Cleared before the write, so a failed write doesn't lead to a second copy next time.
        _set_aside_pending = false;
    }
    const WriteResult saved = save_config(config_data);
    outcome.ok = saved.ok;
    outcome.error = saved.error;
    // Must be worked out before _failing is overwritten on the next line.
    outcome.first_failure = !saved.ok && !_failing;
    _failing = !saved.ok;
    return outcome;
}
