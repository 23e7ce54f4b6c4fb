// Decoded images with straight (not premultiplied) ARGB pixel access, scaled drawing and icons. Apart
// from drawing, these touch no shared state: a worker thread may decode and scale images of its own and
// hand them to the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

namespace ui {

struct Image;

// PNG, JPEG, GIF (its first frame) or WebP (a still picture) bytes, told apart by their signatures;
// null for any other format, for bytes that do not decode and for a header that declares more than
// maxSide (at most kMaxImageSide) pixels on a side or kMaxImagePixels in all (refused before any pixel
// is allocated). The work a file can ask for is bounded too: a JPEG of more than kMaxJpegScans scans
// is refused, and a PNG's text, profile and other chunks that do not change its pixels are skipped
// unread. The result belongs to the caller.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
constexpr int kMaxJpegScans = 64;
Image* DecodeImage(const std::string& bytes, int maxSide = kMaxImageSide);
Image* CreateImage(int width, int height);   // transparent
void DeleteImage(Image* image);
int ImageWidth(const Image* image);
int ImageHeight(const Image* image);
// Pixels as 0xAARRGGBB, straight alpha, rows of width values; valid until UnlockPixels.
uint32_t* LockPixels(Image* image);
void UnlockPixels(Image* image);
// Draws the image scaled into the rectangle: high-quality filtering, alpha blended.
void DrawImageScaled(Dc* dc, Image* image, const Rect& dest);
// A new width x height image: the image scaled to fill it (high quality, onto transparent).
// Null when there is no image or the size is not positive.
Image* ScaleImage(Image* image, int width, int height);
// A window icon of size x size pixels from the image; null when there is no image.
Icon* MakeIcon(Image* image, int size);
void DestroyIconOf(Icon* icon);
int IconSize(const Icon* icon);
// The icon's size x size pixels as 0xAARRGGBB, straight alpha, rows of size values.
const uint32_t* IconPixels(const Icon* icon);

}  // namespace ui
