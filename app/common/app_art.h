// The app art: the logo and the window icons, made from the PNG embedded in the program.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/image.h"

// The embedded art decoded, with near-black pixels (red, green and blue all below 38) made fully
// transparent; null when it is missing or does not decode.
ui::Image* LoadArtBitmap();
// The art for drawing: LoadArtBitmap, scaled to 128 x 128 when a side exceeds 128.
ui::Image* LoadAppArt();
// Makes every pixel whose red, green and blue are all below 38 fully transparent.
void ClearNearBlack(ui::Image* image);
// The art at its drawing size: unchanged when no side exceeds 128, else a new 128 x 128 image
// (the given one is deleted). Null stays null.
ui::Image* FitArtSize(ui::Image* art);
// A reduction by whole factors: each pixel of the result is the alpha-weighted mean of its kx x ky
// block. Null for a null image or factors that leave nothing.
ui::Image* ShrinkByBlocks(ui::Image* image, int kx, int ky);
// A size x size icon of g_appArt; null when there is no art.
ui::Icon* MakeArtIcon(int size);
// Draws g_appArt at (x, 8), size x size; nothing when there is no art.
void DrawAppArt(ui::Dc* dc, int x, int size);
