// The raised section boxes of the help and report windows, and the 1-px bevels they are made of.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

// 1-px lines: light up the left side and along the top, dark down the right side and back along the
// bottom, each pixel of the frame painted once; swapped exchanges the two colours.
void DrawBevel(ui::Dc* dc, const ui::Rect& rect, ui::Colour light, ui::Colour dark, bool swapped);

// Draws a section box with its title and rule; returns the y at which its content starts.
int DrawSectionBox(ui::Dc* dc, const ui::Rect& box, const wchar_t* title);
