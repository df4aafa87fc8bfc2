#pragma once

#include "core/config_store.h"
#include "core/shared_settings.h"
#include "core/ui_var.h"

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

    // Copies the current values into config_data and writes the file.
    void save_current_config();

private:
    std::shared_ptr<SharedSettings> _shared = std::make_shared<SharedSettings>();
};
