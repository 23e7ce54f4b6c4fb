// Inside the layer only: device contexts on a Cairo surface, for the window code's backing stores.
#pragma once

#include <cairo.h>

#include "platform/ui/dc.h"

namespace ui::internal {

// A DC that draws on surface with its origin at (originX, originY) of the surface, clipped to clip
// (in surface coordinates): a child window paints into its top-level window's backing store.
// The surface must be an image surface (ARGB32 or RGB24).
Dc* CreateSurfaceDc(cairo_surface_t* surface, int originX, int originY, const Rect& clip);
void DeleteSurfaceDc(Dc* dc);   // settles the DC's painting first

// The layer may hold back the newest opaque rectangle fill (so that nested fills write each pixel
// once). Code that reads or draws a surface other than through the DC functions settles it first:
// call SettlePaint before presenting a backing store or using a cairo_t of your own on it. SurfaceOf
// and CairoOf settle too; draw through CairoOf's cairo_t right after asking for it, and leave its
// clip as you found it (cairo_save / cairo_restore).
void SettlePaint();
cairo_surface_t* SurfaceOf(Dc* dc);
cairo_t* CairoOf(Dc* dc);

}  // namespace ui::internal
