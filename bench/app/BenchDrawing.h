// Today's drawing beside the game's, for the application's benchmarks that
// compare them in one run: DrawAsBefore(true) draws every frame's passes one
// by one and every pile of items whole; false puts the game's drawing back.
#pragma once

#include "platform/d3d8/D3D8.h"
#include "scene/level/LevelGfx.h"

namespace benchdrawing {

inline void DrawAsBefore(bool before)
{
    UseD3D8FoldedPasses(!before);
    LevelGfx::s_markPiles = !before;
}

} // namespace benchdrawing
