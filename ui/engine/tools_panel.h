#pragma once

#include "looks/style_palette.h"

#include <QString>
#include <QStringList>

class ToolsManager;
class QWidget;

// A section that gets download tools with the manager: its progress bar and message, the button
// that starts (and after a failure, tries again) and Cancel while it works. It follows the
// manager while it is open.
//  - In Help (`names` empty): a line a tool (what is used and where it came from) above, and the
//    button gets the missing tools, or repairs and updates the list's tools when none is missing;
//    without a list (Linux), the lines alone.
//  - At a first start without tools: the button gets `names`, and the window closes once they
//    are in place.
QWidget* make_tools_panel(QWidget* parent, ToolsManager& manager, const StylePalette& palette,
                          const QString& language, const QStringList& names = {});

// "Get the download tools (engine, FFmpeg, Deno: about 160 MB)" for `names`, in `language`.
QString tools_offer_text(const ToolsManager& manager, const QStringList& names, const QString& language);
