/*
 * Learns which media engine is installed, looks for a newer release at most once a day, and runs
 * the update. The slow work happens in detached threads that do not touch the manager: they take
 * copies of what they need and post a function to the mailbox, which passes it the manager.
 * _learning, _checking and _updating each admit one job of their kind at a time and are cleared by
 * the posted function. A finished installation leads back to learning the version, and so does a
 * daily check requested before the version is known.
 */
#include "ui/engine/engine_manager.h"

#include "base/tool_discovery.h"
#include "settings/translations.h"
#include "engine_update/engine_release.h"
#include "engine_update/engine_update_check.h"
#include "engine/media_engine.h"

#include <QDate>
#include <QDateTime>
#include <QMetaObject>

#include <thread>

using namespace Qt::Literals::StringLiterals;

EngineManager::EngineManager(std::shared_ptr<MediaEngine> engine, EngineManagerHooks hooks, QObject* parent)
    : QObject(parent), _engine(std::move(engine)), _hooks(std::move(hooks)),
      _mailbox(std::make_shared<Mailbox<EngineManager>>(this)) {}

// The threads share ownership of the mailbox and may outlive this object, so it is closed here,
// before the members are destroyed.
EngineManager::~EngineManager() { _mailbox->close(); }

void EngineManager::learn_version() {
    if (_learning) {
        return;
    }
    _learning = true;
    // A weak pointer keeps a running thread from holding the engine alive. If the engine is gone,
    // the path stays empty and the result is still posted, so _learning is cleared either way.
    std::weak_ptr<MediaEngine> weak_engine = _engine;
    std::thread([mailbox = _mailbox, weak_engine] {
        std::optional<QString> path;
        if (const auto engine = weak_engine.lock()) {
            path = engine->refresh_engine_path();
        }
        EngineVersionInfo info = learn_engine_version(path);
        if (settle_managed_engine(info)) {
            // The new engine did not run: the one it replaced is back, so learn that one instead.
            if (const auto engine = weak_engine.lock()) {
                path = engine->refresh_engine_path();
            }
            info = learn_engine_version(path);
        }
        // A managed engine others may change is passed over; the log says which and why.
        const EngineSearch search = search_engine();
        mailbox->post([info, search](EngineManager& manager) {
            EngineManager* self = &manager;
            self->_learning = false;
            self->_info = info;
            const QString language = self->_hooks.language();
            self->_hooks.log(engine_status_line(language, info));
            for (const QString& line : engine_passed_over_lines(language, search)) {
                self->_hooks.log(line);
            }
            if (const QString note = engine_age_note(language, info, QDate::currentDate()); !note.isEmpty()) {
                self->_hooks.log(note);
            }
            // The release on offer may be the very one now installed; it is then no longer newer
            // and the offer is dropped.
            if (self->_newer && !is_newer_engine(*self->_newer, info.version)) {
                self->_newer.reset();
            }
            Q_EMIT self->changed();
            // The flag was set by a check that was already allowed, hence the true. _info is
            // filled by now, so the call goes on to the check and does not return to learning.
            if (self->_check_after_learning) {
                self->_check_after_learning = false;
                self->check_for_update_daily(true);
            }
        });
    }).detach();
}

void EngineManager::check_for_update_daily(bool allowed) {
    if (!allowed || _checking || _updating) {
        return;
    }
    // If learning is already under way, learn_version returns at once, and the flag is picked up
    // when that run ends.
    if (!_info) {
        _check_after_learning = true;
        learn_version();
        return;
    }
    const QString engine_dir = managed_engine_dir();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!engine_check_due(last_engine_check(engine_dir), now)) {
        return;
    }
    _checking = true;
    // The version in use decides what counts as newer; without it every release would.
    const QString installed = _info ? _info->version : QString();
    std::thread([mailbox = _mailbox, engine_dir, now, installed] {
        // A failed attempt counts too: at most one look a day, online or not.
        remember_engine_check(engine_dir, now);
        std::optional<QString> newer;
        // An exception leaving the thread's function would end the whole program, so it must be
        // caught here.
        try {
            EngineUpdater updater(EngineUpdateOptions::defaults(installed, u"en"_s));
            newer = updater.newer_release();
        } catch (const std::exception&) {
            // Offline, a proxy, a rate limit: the check stays quiet and looks again tomorrow.
        }
        mailbox->post([newer](EngineManager& manager) {
            EngineManager* self = &manager;
            self->_checking = false;
            // Compared again with the current version, because that may have changed while the
            // check was running. A failed check leaves an earlier offer as it was.
            if (newer && (!self->_info || is_newer_engine(*newer, self->_info->version))) {
                self->_newer = newer;
                self->_hooks.small_status(translate(self->_hooks.language(), u"engine_update_available"_s,
                                                    {{u"version"_s, *newer}}));
                Q_EMIT self->changed();
            }
        });
    }).detach();
}

// True means just that the update has started; its outcome comes later with update_finished. A
// second call during an update returns false and leaves the running one's message alone.
bool EngineManager::start_update() {
    const QString language = _hooks.language();
    if (_updating) {
        return false;
    }
    // run_busy may be left unset, whereas the language, log and small_status hooks are called
    // without a test and must be provided.
    if (_hooks.run_busy && _hooks.run_busy()) {
        _last_message = translate(language, u"engine_update_refused_busy"_s);
        Q_EMIT changed();
        return false;
    }
    _updating = true;
    _progress = 0.0;
    _last_message.clear();
    Q_EMIT changed();
    const QString installed = _info ? _info->version : QString();
    QString key_error;
    const bool key_readable = engine_release_key(&key_error).has_value();
    if (const QString notice = engine_release_key_notice(language); !notice.isEmpty()) {
        _hooks.log(notice);
    }
    // Each run gets a flag of its own, so a stop meant for an earlier run cannot reach this one.
    // The thread shares ownership, as it may outlive the manager.
    _cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread([mailbox = _mailbox, installed, language, key_readable, cancel = _cancel] {
        EngineUpdateResult result;
        if (!key_readable) {
            result.message = translate(language, u"engine_update_bad_key"_s);
        } else {
            EngineUpdater updater(EngineUpdateOptions::defaults(installed, language));
            result = updater.run(
                [mailbox](const QString& text, std::optional<double> percent) {
                    mailbox->post([text, percent](EngineManager& manager) {
                        EngineManager* self = &manager;
                        self->_last_message = text;
                        self->_progress = percent;
                        Q_EMIT self->changed();
                    });
                },
                [cancel] { return cancel->load(); });
            // Checked after the run: a stop that comes too late to prevent success leaves the
            // successful result as it is.
            if (!result.ok() && cancel->load()) {
                // Whatever step it was stopped at, nothing was changed.
                result.message = translate(language, u"engine_update_stopped"_s);
            }
        }
        mailbox->post([result](EngineManager& manager) {
            EngineManager* self = &manager;
            self->_updating = false;
            self->_progress = result.ok() ? std::optional<double>(100.0) : std::nullopt;
            self->_last_message = result.message;
            self->_hooks.log(result.message);
            if (result.outcome == EngineUpdateResult::Outcome::Installed) {
                self->_newer.reset();
                // Without _info the status text says that the engine is being checked, rather than
                // showing the replaced version until the new one is known.
                self->_info.reset();
                self->learn_version(); // looks the engine up again, so the next call uses the new one
            }
            Q_EMIT self->changed();
            // Sent last, when _updating is already false, so a listener may call start_update
            // again from its slot.
            Q_EMIT self->update_finished(result.ok(), result.message);
        });
    }).detach();
    return true;
}

void EngineManager::cancel_update() {
    // This merely asks: the updater learns of it through the callback it was given, and _updating
    // stays true until its result arrives.
    if (_updating && _cancel) {
        _cancel->store(true);
    }
}

// The language is an argument here, not taken from the hook. Before the version is known the first
// line says so; the age note and the newer release each add a line when there is one.
QString EngineManager::status_text(const QString& language) const {
    QStringList lines;
    lines << (_info ? engine_status_line(language, *_info) : translate(language, u"engine_line_checking"_s));
    if (_info) {
        if (const QString note = engine_age_note(language, *_info, QDate::currentDate()); !note.isEmpty()) {
            lines << note;
        }
    }
    if (_newer) {
        lines << translate(language, u"engine_update_available"_s, {{u"version"_s, *_newer}});
    }
    return lines.join(u'\n');
}
