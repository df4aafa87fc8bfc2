/*
 * Each picture is looked up separately, so a style may override only some.
 */
#include "base/asset_paths.h"

#include "base/app_paths.h"

using namespace Qt::Literals::StringLiterals;

AssetPaths resolve_asset_paths() {
    // Filled by position: the order must match AssetPaths' fields.
    return AssetPaths{edition_asset_path(u"orlume_downloader.ico"_s), edition_asset_path(u"background.png"_s),
                      edition_asset_path(u"icon.png"_s), edition_asset_path(u"orlume_downloader.png"_s)};
}
