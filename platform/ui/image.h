// Decoded images with straight (not premultiplied) ARGB pixel access, scaled drawing and icons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

namespace ui {

struct Image;

// PNG, JPEG, GIF, BMP or WebP bytes; null when they do not decode.
Image* DecodeImage(const std::string& bytes);
Image* CreateImage(int width, int height);   // transparent
void DeleteImage(Image* image);
int ImageWidth(const Image* image);
int ImageHeight(const Image* image);
// Pixels as 0xAARRGGBB, straight alpha, rows of width values; valid until UnlockPixels.
uint32_t* LockPixels(Image* image);
void UnlockPixels(Image* image);
// Draws the image scaled into the rectangle: high-quality filtering, alpha blended.
void DrawImageScaled(Dc* dc, Image* image, const Rect& dest);
// A window icon of size x size pixels from the image; null when there is no image.
Icon* MakeIcon(Image* image, int size);
void DestroyIconOf(Icon* icon);
int IconSize(const Icon* icon);

}  // namespace ui
