#pragma once

#include "pictures/pictures.h"

#include <memory>

// The libvips side of Pictures, as the pictures module hands it out.
std::unique_ptr<Pictures> make_vips_pictures();
