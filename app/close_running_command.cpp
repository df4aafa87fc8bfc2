#include "close_running_command.h"

#include "single_instance.h"

#include "base/app_paths.h"

#include <QDir>

#include <chrono>

int run_close_running_command(std::ostream& err) {
    // The window's own close waits up to 2.5 s for its engines to end; the rest is room for a slow
    // or busy machine before the caller (an installer) is told that the window stays.
    constexpr std::chrono::seconds CLOSE_LIMIT{20};
    SingleInstance instance(user_config_dir());
    if (instance.close_window(CLOSE_LIMIT)) {
        return 0;
    }
    err << "quillmere: the window using " << QDir::toNativeSeparators(user_config_dir()).toStdString()
        << " did not close.\n";
    return 1;
}
