// The playfield child window: the framed field with its stars, the wall, paddle and ball of
// g_gameState, the side panel with the run's numbers and the overlays by AppState. It only reads
// state; the main window registers its class, places it and asks for repaints without erasing.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

// The window procedure of the class PLAYFIELD_CLASS (controls.h): WM_PAINT draws into an off-screen bitmap of the client size and copies it
// in one block (nothing for an empty client); WM_ERASEBKGND reports erased without drawing.
ui::LResult PlayfieldWndProc(ui::Hwnd window, ui::Msg msg, ui::WParam wp, ui::LParam lp);
// Draws the whole playfield at fixed client coordinates into the DC.
void PaintPlayfield(ui::Dc* dc);
// Draws the eight frame layers, the field fill and the two bevels around the field rectangle.
void DrawFieldFrame(ui::Dc* dc, const ui::Rect& field);
