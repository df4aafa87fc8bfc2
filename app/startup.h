#pragma once

#include <functional>

class App;

// What a program built on this start-up may add to it, at two points of the window's start. The
// shipped program adds nothing.
struct StartHooks {
    // The window is made and wired to the outside (end requests, a later start's hand-off), not yet
    // shown. An exception thrown here is a failed start: crash log, exit status 1.
    std::function<void(App&)> window_made;
    // The window has just been shown; its first frame may still be to come.
    std::function<void(App&)> window_shown;
    // Whether a window of the user's own session (no self-check) looks once a day for a newer
    // engine.
    bool daily_engine_check = true;
};

// The whole program: the command line, then --help, --version, --update-engine, a self-check or
// the window, until it ends. Never returns: the process ends here with the program's exit status
// (workers still running are abandoned, not waited for). Exceptions that escape are written to
// the crash log.
[[noreturn]] void run_quillmere(int argc, char** argv, const StartHooks& hooks = {});
