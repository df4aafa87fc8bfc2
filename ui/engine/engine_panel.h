#pragma once

#include "looks/style_palette.h"

#include <QString>

class EngineManager;
class QProgressBar;
class QWidget;

// The thin bar of the engine's and the tools' panels, from 0 to 100, without a figure.
QProgressBar* make_panel_progress_bar(QWidget* parent, const StylePalette& palette);

// The Help window's engine section: the engine line with its notes, the update's progress bar
// and message, and the "Update engine" button. It follows the manager while it is open.
QWidget* make_engine_panel(QWidget* parent, EngineManager& manager, const StylePalette& palette,
                           const QString& language);
