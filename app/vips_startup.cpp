#include "vips_startup.h"

#include "core/preview_image.h"

#include <QtGlobal>

#include <vips/vips.h>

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
            ensure_vips_started();
            // Every picture is composed once and kept by its user: the operation cache would only
            // hold a second copy of each intermediate picture.
            vips_cache_set_max(0);
        } catch (...) {
            // Pictures are decoration: whoever needs one tries again and goes without it.
        }
    }).detach();
}
