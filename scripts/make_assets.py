#!/usr/bin/env python3
"""Draws the application's pictures: the three style backgrounds, the header icons, the window
icons and the style selector's pictures, plus the shared fall-backs in assets/.

Only the Python 3 standard library is used (zlib for PNG, a hand-made ICO container), and the
output is deterministic: running it twice gives the same bytes.

    python3 scripts/make_assets.py [assets-folder]
"""


import os
import sys

from asset_backgrounds import PREMIUM_BG, SHARED_BG, make_classic_background, make_gamer_background, make_warm_background
from asset_common import encode_ico, encode_png, write_file
from asset_icons import make_diamond, make_glasses, make_icon, make_window

# ---------------------------------------------------------------------------------------------


def write_sprite(path, sprite):
    write_file(path, encode_png(sprite.size, sprite.size, sprite.rows(), 4))


def write_icon_set(folder, style):
    write_sprite(os.path.join(folder, "icon.png"), make_icon(52, style))
    pngs = []
    for size in (16, 32, 48, 256):
        sprite = make_icon(size, style)
        pngs.append((size, encode_png(size, size, sprite.rows(), 4)))
    write_file(os.path.join(folder, "orlume_downloader.ico"), encode_ico(pngs))
    # The window icon on this platform: a PNG needs no icon-format plugin at start-up.
    write_file(os.path.join(folder, "orlume_downloader.png"), pngs[-1][1])


def write_background(folder, rows, w, h):
    write_file(os.path.join(folder, "background.png"), encode_png(w, h, rows, 3))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets")
    only = set(sys.argv[2:])
    w, h = 1920, 1080

    def wanted(name):
        return not only or name in only

    if wanted("selector"):
        selector = os.path.join(root, "theme_selector")
        write_sprite(os.path.join(selector, "premium_diamond.png"), make_diamond(34))
        write_sprite(os.path.join(selector, "classic_window.png"), make_window(34))
        write_sprite(os.path.join(selector, "gamer_glasses.png"), make_glasses(34))
    if wanted("icons"):
        for style in ("premium", "gamer", "classic"):
            write_icon_set(os.path.join(root, style), style)
        write_icon_set(root, "shared")
    if wanted("premium"):
        write_background(os.path.join(root, "premium"), make_warm_background(w, h, PREMIUM_BG, 11), w, h)
    if wanted("gamer"):
        write_background(os.path.join(root, "gamer"), make_gamer_background(w, h), w, h)
    if wanted("classic"):
        write_background(os.path.join(root, "classic"), make_classic_background(w, h), w, h)
    if wanted("shared"):
        write_background(root, make_warm_background(w, h, SHARED_BG, 23), w, h)


if __name__ == "__main__":
    main()
