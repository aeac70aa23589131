// Where a level's place of the open world map stands on the screen.
#pragma once

#include <cstdint>
#include <cstring>

#include "app/game/Game.h"
#include "render/device/D3DFramework.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"

namespace apptest {

// The centre of the world map's place of that level, on the screen; false
// when the map shows no such place.
inline bool WorldMapPlaceOnScreen(const Game& game, const char* npLevel, int* sx, int* sy)
{
    TileGfx* root = game.worldMapGfx ? game.worldMapGfx->root : nullptr;
    for (int i = 0; root && i < root->GetVirtualTileGfxCount(); ++i) {
        VirtualTileGfx* place = root->GetVirtualTileGfx(i);
        Rect box;
        if (place && place->GetName() && std::strcmp(place->GetName(), npLevel) == 0 && !place->entries.empty() &&
            place->entries[0].animation && place->entries[0].animation->GetBoundingRect(box)) {
            const Rect view = game.worldMapGfx->viewRect;
            *sx = int(int64_t((box.left + box.right) / 2 - view.left) * g_ScreenWidth / (view.right - view.left));
            *sy = int(int64_t((box.top + box.bottom) / 2 - view.top) * g_ScreenHeight / (view.bottom - view.top));
            return true;
        }
    }
    return false;
}

} // namespace apptest
