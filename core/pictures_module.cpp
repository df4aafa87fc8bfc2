// The entry point of the pictures module, which the program loads on first use.
#include "core/pictures_vips.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT Pictures* quill_pictures_create() {
    return make_vips_pictures().release();
}
