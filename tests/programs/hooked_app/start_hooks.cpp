/*
 * Takes the `--hook-` options off the command line and turns them into callbacks that the start-up
 * runs at set moments. The parser passes the other arguments on untouched and stops at the first
 * bad hook option. The callback for the shown window mostly sets things up: event filters and
 * single-shot timers do the later work from the event loop, up to ending the process or closing
 * the window.
 */
#include "start_hooks.h"

#include "ui/window/app.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int LONGEST_DELAY_MS = 60000;
// The Help window opens this long after the window shows; the Failed links notice this long
// before the picture.
constexpr int HELP_AFTER_MS = 1000;
constexpr int NOTICE_BEFORE_MS = 1000;

// `_Exit` runs no destructors or atexit handlers and need not flush C streams, so they are flushed
// first.
[[noreturn]] void exit_now() {
    std::fflush(nullptr);
    std::_Exit(0);
}

// Ends the process once the window it watches is on screen.
class ExitWhenExposed : public QObject {
public:
    // The window may be exposed before the filter is installed, and then no further event need
    // come, hence the check. The zero timer puts the exit off until the event loop runs. The
    // window owns this object as its parent.
    explicit ExitWhenExposed(QWindow* handle) : QObject(handle) {
        handle->installEventFilter(this);
        if (handle->isExposed()) {
            QTimer::singleShot(0, this, [] { exit_now(); });
        }
    }
    // Qt also sends Expose when a window stops being visible, so the state is checked too.
    // Returning false lets the window handle its own events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            exit_now();
        }
        return false;
    }
};

void take_screenshot(App& app, const HookOptions& options) {
    QPointer<App> window(&app);
    const bool help = options.screenshot_window == u"help";
    const bool failed = options.screenshot_window == u"failed";
    const bool list = options.screenshot_window == u"list";
    // The offer of the missing download tools opens by itself soon after the start.
    const bool tools = options.screenshot_window == u"tools";
    // With a delay of 3000 the list or failed notice opens at 2000; with 500 it opens at 0, as the
    // difference is clamped. Help opens at a fixed 1000, so its picture needs a longer delay.
    const int shot_at = options.screenshot_delay_ms;
    if (list) {
        QTimer::singleShot(std::max(0, shot_at - NOTICE_BEFORE_MS), &app, [window] {
            for (const LinkItem& item : window->link_items.items()) {
                if (item.list) {
                    window->queue().choose_from_list(item.id);
                    return;
                }
            }
        });
    }
    if (help) {
        QTimer::singleShot(HELP_AFTER_MS, &app, [window] { window->show_help(); });
    } else if (failed) {
        QTimer::singleShot(std::max(0, shot_at - NOTICE_BEFORE_MS), &app,
                           [window] { window->show_failed_links(); });
    }
    // The file name is captured by value because `options` is only a reference and the timer fires
    // after this function has returned. Without an active modal window the main window is pictured
    // instead.
    QTimer::singleShot(shot_at, &app, [window, file = options.screenshot, pop_up = help || failed || list || tools] {
        QWidget* pictured = pop_up ? QApplication::activeModalWidget() : window.data();
        if (pictured == nullptr) {
            std::cerr << "hook: no window to picture\n";
            pictured = window.data();
        }
        if (!pictured->grab().save(file)) {
            std::cerr << "hook: cannot write " << file.toStdString() << '\n';
        }
        window->close();
    });
}

// The value of `--name=value` when `arg` is that option.
std::optional<QString> value_of(const QString& arg, const QString& name) {
    // The `=` belongs to the prefix, so `--hook-screenshot` does not match
    // `--hook-screenshot-window=help`. `--hook-paste=` yields an empty string, not nullopt.
    const QString prefix = name + u'=';
    if (!arg.startsWith(prefix)) {
        return std::nullopt;
    }
    return arg.mid(prefix.size());
}

} // namespace

// `rest` holds the pointers from `argv`, so `argv` must outlive it. It ends with a null pointer
// that is not an argument: `app --hook-paste=x file` gives `app`, `file`, null, and a count of 2.
HookedCommandLine take_hook_options(int argc, char** argv) {
    HookedCommandLine line;
    line.rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(u"--hook-")) {
            line.rest.push_back(argv[i]);
            continue;
        }
        HookOptions& o = line.options;
        if (arg == u"--hook-fail-at-start") {
            o.fail_at_start = true;
        } else if (arg == u"--hook-exit-when-shown") {
            o.exit_when_shown = true;
        } else if (const auto file = value_of(arg, u"--hook-screenshot"_s); file && !file->isEmpty()) {
            o.screenshot = *file;
        } else if (const auto which = value_of(arg, u"--hook-screenshot-window"_s);
                   which && (*which == u"main" || *which == u"help" || *which == u"failed" || *which == u"list" ||
                             *which == u"tools")) {
            o.screenshot_window = *which;
        } else if (const auto paste = value_of(arg, u"--hook-paste"_s); paste && !paste->isEmpty()) {
            o.paste = *paste;
        } else if (const auto delay = value_of(arg, u"--hook-screenshot-delay"_s)) {
            bool ok = false;
            o.screenshot_delay_ms = delay->toInt(&ok);
            // `toInt` returns 0 on failure, so only `ok` tells bad text from a real 0. 60000 is
            // accepted, 60001 is not.
            if (!ok || o.screenshot_delay_ms < 0 || o.screenshot_delay_ms > LONGEST_DELAY_MS) {
                line.error = arg;
            }
        } else {
            // Known options with a refused value also end up here, such as an empty file name or
            // an unlisted window name.
            line.error = arg;
        }
        if (!line.error.isEmpty()) {
            break;
        }
    }
    line.rest.push_back(nullptr);
    return line;
}

StartHooks start_hooks(const HookOptions& options) {
    StartHooks hooks;
    if (options.fail_at_start) {
        hooks.window_made = [](App&) {
            throw std::runtime_error("start-up failure asked for by --hook-fail-at-start");
        };
    }
    // Copies the options, since the callback may run after the caller's object is gone.
    hooks.window_shown = [options](App& app) {
        if (options.exit_when_shown) {
            if (QWindow* handle = app.windowHandle()) {
                new ExitWhenExposed(handle);
            }
        }
        if (!options.paste.isEmpty()) {
            app.add_pasted_text(options.paste);
        }
        if (!options.screenshot.isEmpty()) {
            take_screenshot(app, options);
        }
    };
    // A picture for the documentation shows no news of a newer engine.
    hooks.daily_engine_check = options.screenshot.isEmpty();
    return hooks;
}
