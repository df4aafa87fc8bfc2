#pragma once

#include <QString>

// The current style's window icon, background picture and header picture, resolved at start-up
// and again after every change of style.
struct AssetPaths {
    QString icon_path;        // orlume_downloader.ico
    QString background_path;  // background.png
    QString header_icon_path; // icon.png
    QString window_icon_path; // orlume_downloader.png: the window's icon where .ico is foreign
};

// Resolves the three files for app_edition() (per-style file, else the shared one).
AssetPaths resolve_asset_paths();
