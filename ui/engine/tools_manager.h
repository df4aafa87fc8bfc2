#pragma once

#include "base/mailbox.h"
#include "engine_update/tool_list.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class EngineManager;

// The engine's own name among the tools the manager gets: it comes through its signed release
// (EngineManager's update), the others through the tool list.
inline const QString ENGINE_TOOL = QStringLiteral("yt-dlp");
// About how large the engine's download is, for the size shown before getting the tools.
inline constexpr qint64 ENGINE_DOWNLOAD_BYTES_ESTIMATE = 18LL * 1024 * 1024;

// What the tools manager needs from the window.
struct ToolsManagerHooks {
    std::function<QString()> language;
    std::function<void(const QString&)> log;
    std::function<bool()> run_busy; // a download run is under way
};

// The engine's helper tools (FFmpeg, the JavaScript runtime) beside the engine: which are found
// and where they came from, and getting the missing ones (and the engine itself) with progress
// and Cancel. The tools are fetched one after the other on a worker thread of their own; the
// engine last, through the engine manager. Nothing here opens a window. When the manager goes
// (the window closes) a fetch under way is stopped and waited for.
class ToolsManager : public QObject {
    Q_OBJECT
public:
    ToolsManager(EngineManager& engine, ToolsManagerHooks hooks, QObject* parent = nullptr);
    ~ToolsManager() override;

    // What can be got and is not found now: the engine first (when there is none), then the
    // list's tools, by name.
    [[nodiscard]] QStringList missing() const;
    // Everything that can be got: the engine, then the list's tools.
    [[nodiscard]] QStringList offered() const;
    // About how many bytes getting `names` downloads.
    [[nodiscard]] qint64 download_bytes(const QStringList& names) const;
    // "engine, FFmpeg, Deno" for the names given.
    [[nodiscard]] QString names_text(const QStringList& names) const;

    // Gets `names`; false (nothing started) while a run or another fetch is busy.
    bool start(const QStringList& names);
    void cancel();

    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] const QString& message() const { return _message; }
    [[nodiscard]] std::optional<double> progress() const { return _progress; }

    // One line a tool: what is used and where it came from, or that none is found and what
    // that costs; in `language`.
    [[nodiscard]] QString status_text(const QString& language) const;

Q_SIGNALS:
    void changed();
    void finished(bool ok, const QString& message);

private:
    void tools_done(bool ok, const QString& message, bool engine_next);
    void end(bool ok, const QString& message);

    EngineManager& _engine;
    ToolsManagerHooks _hooks;
    ToolList _list;
    std::shared_ptr<Mailbox<ToolsManager>> _mailbox;
    std::shared_ptr<std::atomic<bool>> _cancel;
    // Waited for when the manager goes: a tool is never left half swapped into place at exit.
    std::thread _worker;
    bool _busy = false;
    bool _engine_step = false; // the engine's update runs now
    QString _message;
    std::optional<double> _progress;
};
