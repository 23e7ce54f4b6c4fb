// Inside the layer only: device contexts on a Cairo surface, for the window code's backing stores.
#pragma once

#include <cairo.h>

#include "platform/ui/dc.h"

namespace ui::internal {

// A DC that draws on surface with its origin at (originX, originY) of the surface, clipped to clip
// (in surface coordinates): a child window paints into its top-level window's backing store.
Dc* CreateSurfaceDc(cairo_surface_t* surface, int originX, int originY, const Rect& clip);
void DeleteSurfaceDc(Dc* dc);
cairo_surface_t* SurfaceOf(Dc* dc);
cairo_t* CairoOf(Dc* dc);

}  // namespace ui::internal
