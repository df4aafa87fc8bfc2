#pragma once

#include <QString>

// Puts the whole application in the Fusion style with a light palette for the classic style and
// a dark one for every other name. Widget parts the style palettes do not colour follow it.
void apply_appearance(const QString& style_name);

// True when the last apply_appearance chose the light palette.
bool appearance_is_light();
