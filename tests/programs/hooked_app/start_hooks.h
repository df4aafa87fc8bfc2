#pragma once

#include "app/startup.h"

#include <QString>

#include <vector>

// What the tests, the benchmarks and the documentation pictures need from a running window and
// the shipped program leaves out, asked for by options of the test program:
//   --hook-fail-at-start           the start fails once the window is made (crash log, status 1)
//   --hook-exit-when-shown         the process ends (status 0) as soon as the window is on screen
//   --hook-screenshot=FILE         a picture of the window goes to FILE, then the window closes;
//                                  no daily engine check meanwhile
//   --hook-screenshot-window=help  pictures the Help window instead (`failed`: the Failed links
//                                  notice; `list`: the choice of the first list row's entries;
//                                  `tools`: the offer of the missing download tools, where the
//                                  program gets them; `main`: the main window, the default)
//   --hook-paste=TEXT              TEXT is pasted into the queue once the window is on screen
//   --hook-screenshot-delay=MS     when the picture is taken (2500 ms after the window shows)
struct HookOptions {
    bool fail_at_start = false;
    bool exit_when_shown = false;
    QString screenshot;
    QString screenshot_window = QStringLiteral("main");
    int screenshot_delay_ms = 2500;
    QString paste;
};

// The hook options taken out of a command line, and what is left of it for the program.
struct HookedCommandLine {
    HookOptions options;
    std::vector<char*> rest; // argv[0], the arguments that are not hook options, then nullptr
    QString error;           // a hook option that is unknown or has a bad value; empty when none
};

HookedCommandLine take_hook_options(int argc, char** argv);

// The start-up hooks that do what `options` asks.
StartHooks start_hooks(const HookOptions& options);
