// Presentation of the software device: a plane of pixels (the back buffer)
// copied into a window's surface through the gamma ramp, scaled to the
// surface's size when the two differ. Internal to platform/d3d8.
#pragma once

#include "platform/d3d8/D3D8.h"
#include "platform/d3d8/SoftRaster.h"

struct SDL_Surface;

namespace d3d8sw {

// Copies `from` into `to` (locking it when it must be): each surface pixel
// takes the plane's pixel at (x * plane width / surface width, y * plane
// height / surface height), its red, green and blue through the ramp's
// high bytes, in the surface's layout. Rows of the common cases (a 32-bit
// plane the surface's size, a surface of 32-bit red-green-blue words) are
// copied or looked up whole; every pixel is what ShowPlaneReference gives.
void ShowPlane(const PixelPlane& from, const D3DGAMMARAMP& gamma, SDL_Surface* to);

// The same pixel by pixel: each read through D3D8ReadTexel and written
// through SDL_MapRGB.
void ShowPlaneReference(const PixelPlane& from, const D3DGAMMARAMP& gamma, SDL_Surface* to);

} // namespace d3d8sw
