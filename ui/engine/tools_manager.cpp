/*
 * Finds the helper tools and fetches those asked for. start() copies what a fetch needs into a
 * worker thread, which installs the tools one by one and posts progress and the result through the
 * mailbox, so the worker never touches the manager's members itself. tools_done() then ends the
 * fetch or hands over to the engine manager, whose signals count here only while _engine_step is
 * set. Both ways lead to end(), which clears _busy and emits finished.
 */
#include "ui/engine/tools_manager.h"

#include "base/app_paths.h"
#include "base/tool_discovery.h"
#include "engine_update/tool_installer.h"
#include "settings/translations.h"
#include "ui/engine/engine_manager.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compares cleaned absolute paths, so "/opt/app/../other/x" does not count as inside "/opt/app".
// Symbolic links are not resolved.
bool is_inside(const QString& path, const QString& folder) {
    const QString inner = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString outer = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity CASE = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity CASE = Qt::CaseSensitive;
#endif
    // The added slash keeps neighbours apart: "/opt/app2/ffmpeg" starts with "/opt/app" but not
    // with "/opt/app/".
    return inner.startsWith(outer + u'/', CASE);
}

// Where a tool found at `path` came from: fetched by the program, shipped with it, or the system's.
QString origin_text(const QString& language, const QString& name, const QString& path) {
    // The managed folder is tested first: should it lie inside the program's own folder, a fetched
    // tool would otherwise be reported as bundled.
    if (is_inside(path, managed_engine_dir())) {
        const std::optional<InstalledTool> installed = installed_tool(managed_engine_dir(), name);
        return translate(language, u"tool_origin_managed"_s,
                         {{u"version"_s, installed ? installed->version : u"?"_s}});
    }
    if (is_inside(path, app_base_dir()) || is_inside(path, resource_root())) {
        return translate(language, u"tool_origin_bundled"_s);
    }
    return translate(language, u"tool_origin_system"_s);
}

QString found_line(const QString& language, const QString& shown, const QString& name, const QString& path) {
    return translate(language, u"tool_found_line"_s,
                     {{u"tool"_s, shown},
                      {u"origin"_s, origin_text(language, name, path)},
                      {u"path"_s, QDir::toNativeSeparators(path)}});
}

} // namespace

ToolsManager::ToolsManager(EngineManager& engine, ToolsManagerHooks hooks, QObject* parent)
    : QObject(parent), _engine(engine), _hooks(std::move(hooks)), _list(tool_list()),
      _mailbox(std::make_shared<Mailbox<ToolsManager>>(this)) {
    // The engine can also be updated without this manager. Without the flag, such an update would
    // overwrite the message and progress shown for the tools.
    connect(&_engine, &EngineManager::changed, this, [this] {
        if (_engine_step) {
            _message = _engine.last_message();
            _progress = _engine.progress();
            Q_EMIT changed();
        }
    });
    connect(&_engine, &EngineManager::update_finished, this, [this](bool ok, const QString& message) {
        if (_engine_step) {
            // Cleared before end(), whose signals may lead a listener to start the next fetch at
            // once.
            _engine_step = false;
            end(ok, message);
        }
    });
}

ToolsManager::~ToolsManager() {
    // Closed before the wait below, since the worker may still post while it winds down.
    _mailbox->close();
    if (_cancel) {
        _cancel->store(true);
    }
    // Destroying a std::thread that is still joinable terminates the program, so the join is
    // needed even when the fetch ended long ago.
    if (_worker.joinable()) {
        _worker.join();
    }
}

QStringList ToolsManager::offered() const {
    QStringList names{ENGINE_TOOL};
    for (const ToolPin& pin : _list.tools) {
        names << pin.name;
    }
    return names;
}

QStringList ToolsManager::missing() const {
    QStringList names;
    if (!find_engine()) {
        names << ENGINE_TOOL;
    }
    for (const ToolPin& pin : _list.tools) {
        // Any JavaScript runtime satisfies the deno entry, so a system Node.js keeps Deno off the
        // missing list. A name other than these two counts as found only when it is installed in
        // the managed folder.
        const bool found = pin.name == u"ffmpeg"_s  ? find_ffmpeg().has_value()
                           : pin.name == u"deno"_s ? !find_js_runtime().empty()
                                                   : installed_tool(managed_engine_dir(), pin.name).has_value();
        if (!found) {
            names << pin.name;
        }
    }
    return names;
}

qint64 ToolsManager::download_bytes(const QStringList& names) const {
    // The engine has no entry in the list, so its size is a fixed estimate. Names that are in
    // neither place add nothing.
    qint64 total = names.contains(ENGINE_TOOL) ? ENGINE_DOWNLOAD_BYTES_ESTIMATE : 0;
    for (const ToolPin& pin : _list.tools) {
        if (names.contains(pin.name)) {
            total += pin.download_bytes;
        }
    }
    return total;
}

QString ToolsManager::names_text(const QStringList& names) const {
    QStringList shown;
    for (const QString& name : names) {
        shown << (name == ENGINE_TOOL ? translate(_hooks.language(), u"tool_engine_name"_s) : tool_display_name(name));
    }
    return shown.join(u", "_s);
}

bool ToolsManager::start(const QStringList& names) {
    const QString language = _hooks.language();
    // Refused without a word, so the message and progress of the fetch under way stay as they are.
    if (_busy) {
        return false;
    }
    if ((_hooks.run_busy && _hooks.run_busy()) || _engine.updating()) {
        _message = translate(language, u"tools_refused_busy"_s);
        Q_EMIT changed();
        return false;
    }
    std::vector<ToolPin> pins;
    // Walking the list instead of the names keeps the list's order, skips unknown names and takes
    // an entry once even if its name was given twice.
    for (const ToolPin& pin : _list.tools) {
        if (names.contains(pin.name)) {
            pins.push_back(pin);
        }
    }
    const bool engine_next = names.contains(ENGINE_TOOL);
    if (pins.empty() && !engine_next) {
        return false;
    }
    // Set before changed is emitted, so listeners already see a busy manager and a second start
    // from one of them is refused.
    _busy = true;
    _progress = 0.0;
    _message.clear();
    if (const QString notice = tool_list_notice(language); !notice.isEmpty()) {
        _hooks.log(notice);
    }
    Q_EMIT changed();
    // A new flag for each fetch, shared with its worker, so an earlier cancel cannot stop this
    // one.
    _cancel = std::make_shared<std::atomic<bool>>(false);
    // A thread that has ended stays joinable until joined, and assigning over a joinable one
    // terminates the program.
    if (_worker.joinable()) {
        _worker.join(); // the last fetch has ended: its result was delivered
    }
    _worker = std::thread([mailbox = _mailbox, list = _list, pins = std::move(pins), language, engine_next,
                           cancel = _cancel] {
        const QString engine_dir = managed_engine_dir();
        QStringList messages;
        bool ok = true;
        for (const ToolPin& pin : pins) {
            // Progress reaches the window only when what it shows changes (a whole percent or
            // the text), not for every piece that arrives.
            QString last_text;
            std::optional<long> last_percent;
            const ToolInstallResult result = install_tool(
                pin, engine_dir, language, tool_loopback_allowed(list, pin),
                [mailbox, &last_text, &last_percent](const QString& text, std::optional<double> percent) {
                    // 41.6 and 42.3 both round to 42, so the second is dropped if the text is the
                    // same. An unknown percent stays distinct from 0, so the change from one to
                    // the other still gets through.
                    const std::optional<long> whole =
                        percent ? std::optional<long>(std::lround(*percent)) : std::nullopt;
                    if (text == last_text && whole == last_percent) {
                        return;
                    }
                    last_text = text;
                    last_percent = whole;
                    mailbox->post([text, percent](ToolsManager& manager) {
                        manager._message = text;
                        manager._progress = percent;
                        Q_EMIT manager.changed();
                    });
                },
                [cancel] { return cancel->load(); });
            messages << result.message;
            mailbox->post([message = result.message](ToolsManager& manager) { manager._hooks.log(message); });
            // The first failure ends the loop. Tools installed before it stay, and the joined
            // messages end with the failed one.
            if (!result.ok) {
                ok = false;
                break;
            }
        }
        // Cancelled after the last tool was in place: those tools are there, only the engine waits.
        const bool cancelled = cancel->load();
        // With only the engine asked for, the loop had nothing to do and this post leads straight
        // to the engine step. After a late cancel, ok is still true and engine_next false, so the
        // fetch ends as a success.
        mailbox->post([ok, message = messages.join(u'\n'), engine_next, cancelled](ToolsManager& manager) {
            manager.tools_done(ok, message, engine_next && !cancelled);
        });
    });
    return true;
}

void ToolsManager::tools_done(bool ok, const QString& message, bool engine_next) {
    if (!ok || !engine_next) {
        end(ok, message);
        return;
    }
    // Set before start_update, so that signals emitted from within that call are already followed.
    // _busy stays true through this step.
    _engine_step = true;
    // An update the user started meanwhile (Help's own button) is the engine's step.
    if (!_engine.updating() && !_engine.start_update()) {
        // A refused start brings no update_finished to wait for, so the fetch ends here with the
        // engine's own message.
        _engine_step = false;
        end(false, _engine.last_message());
    }
}

// The state is written before either signal, so listeners read the final values; changed comes
// first, finished second. Success leaves the progress at 100, failure leaves none.
void ToolsManager::end(bool ok, const QString& message) {
    _busy = false;
    _progress = ok ? std::optional<double>(100.0) : std::nullopt;
    _message = message;
    Q_EMIT changed();
    Q_EMIT finished(ok, message);
}

// Only asks for the stop: _busy stays true until the worker's or the engine's result reaches
// end().
void ToolsManager::cancel() {
    if (!_busy) {
        return;
    }
    if (_cancel) {
        _cancel->store(true);
    }
    // The engine's update does not look at the flag above, so it has to be asked separately.
    if (_engine_step) {
        _engine.cancel_update();
    }
}

// Looks the tools up afresh on each call, so callers should not run it for every progress step.
// The engine itself gets no line here.
QString ToolsManager::status_text(const QString& language) const {
    QStringList lines;
    if (const std::optional<QString> ffmpeg = find_ffmpeg()) {
        lines << found_line(language, u"FFmpeg"_s, u"ffmpeg"_s, *ffmpeg);
    } else {
        lines << translate(language, u"tool_ffmpeg_missing"_s);
    }
    const JsRuntimes runtimes = find_js_runtime();
    if (runtimes.empty()) {
        // With an empty list the program cannot fetch a runtime, so the text differs from the one
        // used when it can.
        lines << translate(language, _list.tools.empty() ? u"tool_js_missing_system"_s : u"tool_js_missing"_s);
    } else {
        for (const auto& [name, path] : runtimes) {
            // A name other than the three tested is shown as QuickJS, so a new kind of runtime
            // needs its own case here.
            const QString shown = name == u"deno"_s   ? u"Deno"_s
                                  : name == u"node"_s ? u"Node.js"_s
                                  : name == u"bun"_s  ? u"Bun"_s
                                                      : u"QuickJS"_s;
            lines << found_line(language, shown, name, path);
            if (name == u"node"_s) {
                lines << translate(language, u"tool_node_version_note"_s);
            }
        }
    }
    if (!_list.error.isEmpty()) {
        lines << tool_list_notice(language);
    }
    return lines.join(u'\n');
}
