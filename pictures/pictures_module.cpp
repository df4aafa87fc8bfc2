// The entry point of the pictures module, which the program loads on first use.
#include "pictures/pictures_vips.h"

#include <QtGlobal>

// Nothing for a program built against another version of the interface.
extern "C" Q_DECL_EXPORT Pictures* quill_pictures_create(int interface_version) {
    return interface_version == PICTURES_INTERFACE ? make_vips_pictures().release() : nullptr;
}
