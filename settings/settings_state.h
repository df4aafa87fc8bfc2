#pragma once

#include "settings/config_store.h"
#include "settings/shared_settings.h"

#include <QObject>
#include <QString>

#include <memory>

// The settings the user changes in the window, with the record they are loaded from and saved
// to. Each one is a Qt property: a setter that changes the value hands it to SharedSettings (under
// its lock, so workers see it) before its change signal goes out, so whatever reacts to the
// signal already finds workers reading the new value. Setting the value a setting already has
// changes nothing and signals nothing.
class SettingsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString download_dir READ download_dir WRITE set_download_dir NOTIFY download_dir_changed)
    Q_PROPERTY(QString quality_mode READ quality_mode WRITE set_quality_mode NOTIFY quality_mode_changed)
    Q_PROPERTY(QString media_mode READ media_mode WRITE set_media_mode NOTIFY media_mode_changed)
    Q_PROPERTY(QString cookies_mode READ cookies_mode WRITE set_cookies_mode NOTIFY cookies_mode_changed)
    Q_PROPERTY(QString visual_style_mode READ visual_style_mode WRITE set_visual_style_mode NOTIFY
                   visual_style_mode_changed)
    Q_PROPERTY(QString language_mode READ language_mode WRITE set_language_mode NOTIFY language_mode_changed)
    Q_PROPERTY(bool led_effect_enabled READ led_effect_enabled WRITE set_led_effect_enabled NOTIFY
                   led_effect_enabled_changed)
    Q_PROPERTY(bool notify_when_done READ notify_when_done WRITE set_notify_when_done NOTIFY notify_when_done_changed)
    Q_PROPERTY(bool clipboard_watch READ clipboard_watch WRITE set_clipboard_watch NOTIFY clipboard_watch_changed)

public:
    // Loads the configuration (defaults when unreadable) and the settings from it.
    SettingsState();
    SettingsState(const SettingsState&) = delete;
    SettingsState& operator=(const SettingsState&) = delete;

    ConfigRecord config_data;
    bool details_visible = false;
    bool log_visible = false;

    [[nodiscard]] const QString& download_dir() const { return _download_dir; }
    [[nodiscard]] const QString& quality_mode() const { return _quality_mode; }
    [[nodiscard]] const QString& media_mode() const { return _media_mode; }
    [[nodiscard]] const QString& cookies_mode() const { return _cookies_mode; }
    [[nodiscard]] const QString& visual_style_mode() const { return _visual_style_mode; }
    [[nodiscard]] const QString& language_mode() const { return _language_mode; }
    [[nodiscard]] bool led_effect_enabled() const { return _led_effect_enabled; }
    // A desktop notice when a run ends while the window is not in use (`notify_when_done`).
    [[nodiscard]] bool notify_when_done() const { return _notify_when_done; }
    // Links copied in other programs join the queue (`clipboard_watch`).
    [[nodiscard]] bool clipboard_watch() const { return _clipboard_watch; }

    void set_download_dir(const QString& value);
    void set_quality_mode(const QString& value);
    void set_media_mode(const QString& value);
    void set_cookies_mode(const QString& value);
    void set_visual_style_mode(const QString& value);
    void set_language_mode(const QString& value);
    void set_led_effect_enabled(bool value);
    void set_notify_when_done(bool value);
    void set_clipboard_watch(bool value);

    [[nodiscard]] const std::shared_ptr<SharedSettings>& shared() const { return _shared; }
    // Whether the engine may be checked for a newer version (`engine_update_check`).
    [[nodiscard]] bool engine_update_check() const { return config_engine_update_check(config_data); }

    // Why the settings file found at start could not be used, and its path (both empty when it
    // could, or when there was none).
    [[nodiscard]] const QString& load_problem() const { return _load_problem; }
    [[nodiscard]] const QString& unusable_file() const { return _unusable_file; }

    struct SaveOutcome {
        bool ok = false;
        QString error;              // why the save failed
        QString set_aside_path;     // set when this save first kept the unusable file aside
        bool first_failure = false; // the first failure since start or since the last good save
    };
    // Copies the current values into config_data and writes the file. An unusable settings file
    // found at start is first copied aside (once); when that copy fails, nothing is written.
    SaveOutcome save_current_config();

Q_SIGNALS:
    void download_dir_changed();
    void quality_mode_changed();
    void media_mode_changed();
    void cookies_mode_changed();
    void visual_style_mode_changed();
    void language_mode_changed();
    void led_effect_enabled_changed();
    void notify_when_done_changed();
    void clipboard_watch_changed();

private:
    explicit SettingsState(ConfigLoad load);
    // Sets `field` to `value` unless it holds it already: the copy workers read first (when
    // `shared` names one), then `changed`.
    void set_text(QString& field, const QString& value, QString SettingsSnapshot::*shared,
                  void (SettingsState::*changed)());
    void set_flag(bool& field, bool value, void (SettingsState::*changed)());

    QString _download_dir;
    QString _quality_mode;
    QString _media_mode;
    QString _cookies_mode;
    QString _visual_style_mode;
    QString _language_mode;
    bool _led_effect_enabled = true;
    bool _notify_when_done = true;
    bool _clipboard_watch = false;

    std::shared_ptr<SharedSettings> _shared = std::make_shared<SharedSettings>();
    QString _load_problem;
    QString _unusable_file;
    bool _set_aside_pending = false;
    bool _failing = false;
};
