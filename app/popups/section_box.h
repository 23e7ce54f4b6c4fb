// What the help and report windows paint alike: the header band with the program's name, the raised
// section boxes with their lines of text, and the 1-px bevels the boxes are made of.
#pragma once

#include <cstddef>

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

// 1-px lines: light up the left side and along the top, dark down the right side and back along the
// bottom, each pixel of the frame painted once; swapped exchanges the two colours.
void DrawBevel(ui::Dc* dc, const ui::Rect& rect, ui::Colour light, ui::Colour dark, bool swapped);

// Draws a section box with its title and rule; returns the y at which its content starts.
int DrawSectionBox(ui::Dc* dc, const ui::Rect& box, const wchar_t* title);

// Lines of body text, 24 px apart, from the content top of a section box titled title, each on one
// line from 20 px inside the box's left to 20 px inside its right.
void DrawTextSection(ui::Dc* dc, const ui::Rect& box, const wchar_t* title, const wchar_t* const* lines, size_t count);
template <size_t N>
void DrawTextSection(ui::Dc* dc, const ui::Rect& box, const wchar_t* title, const wchar_t* const (&lines)[N]) {
  DrawTextSection(dc, box, title, lines, N);
}

// The band (0, 0)-(width, 72) in the header colour with the app art at (16, 8), 56 px, "V-Brikfall" in the
// heading font and "Veldo Arcade" in the body font beside it.
void DrawPopupHeader(ui::Dc* dc, int width);
