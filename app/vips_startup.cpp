#include "vips_startup.h"

#include "pictures/pictures.h"

#include <QtGlobal>

#include <thread>

void keep_vips_to_built_in_loaders() {
#ifndef _WIN32
    // libvips looks for its modules under $VIPSHOME/lib. /dev/null can hold no folder, so no
    // module is ever found there, and nobody can put one there. A VIPSHOME the user set is kept.
    if (!qEnvironmentVariableIsSet("VIPSHOME")) {
        qputenv("VIPSHOME", "/dev/null");
    }
#endif
}

void start_vips_in_background() {
    std::thread([] {
        try {
            // Loads the pictures module and the libraries under it here, not on the window's way.
            pictures().start();
        } catch (...) {
            // Pictures are decoration: whoever needs one tries again and goes without it.
        }
    }).detach();
}
