#pragma once

#include "settings/config_store.h"
#include "settings/shared_settings.h"
#include "settings/ui_var.h"

#include <memory>

// The settings the user changes in the window, as observable variables, with the record they are
// loaded from and saved to. Writes of the five settings workers read are mirrored into
// SharedSettings under its lock before any other observer runs.
class SettingsState {
public:
    // Loads the configuration (defaults when unreadable) and creates the variables from it.
    SettingsState();
    SettingsState(const SettingsState&) = delete;
    SettingsState& operator=(const SettingsState&) = delete;

    ConfigRecord config_data;
    TextVar download_dir;
    TextVar quality_mode;
    TextVar media_mode;
    TextVar cookies_mode;
    TextVar visual_style_mode;
    TextVar language_mode;
    BoolVar led_effect_enabled;
    bool details_visible = false;
    bool log_visible = false;

    [[nodiscard]] const std::shared_ptr<SharedSettings>& shared() const { return _shared; }
    // Whether the engine may be checked for a newer version (`engine_update_check`).
    [[nodiscard]] bool engine_update_check() const { return config_engine_update_check(config_data); }

    // Why the settings file found at start could not be used, and its path (both empty when it
    // could, or when there was none).
    [[nodiscard]] const QString& load_problem() const { return _load_problem; }
    [[nodiscard]] const QString& unusable_file() const { return _unusable_file; }

    struct SaveOutcome {
        bool ok = false;
        QString error;          // why the save failed
        QString set_aside_path; // set when this save first kept the unusable file aside
        bool first_failure = false; // the first failure since start or since the last good save
    };
    // Copies the current values into config_data and writes the file. An unusable settings file
    // found at start is first copied aside (once); when that copy fails, nothing is written.
    SaveOutcome save_current_config();

private:
    explicit SettingsState(ConfigLoad load);

    std::shared_ptr<SharedSettings> _shared = std::make_shared<SharedSettings>();
    QString _load_problem;
    QString _unusable_file;
    bool _set_aside_pending = false;
    bool _failing = false;
};
