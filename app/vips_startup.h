#pragma once

// libvips for this program: only the loaders built into the library, never its optional modules
// (ImageMagick, PDF, OpenSlide, HEIF, JPEG XL), which cost start-up time and memory, and widen
// what a downloaded thumbnail can reach. Must run before libvips is first started.
void keep_vips_to_built_in_loaders();

// Starts libvips on a background thread, so the first picture the window composes does not
// wait for it and the window does not wait at all.
void start_vips_in_background();
