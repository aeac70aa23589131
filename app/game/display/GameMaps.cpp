// The world map (its visible places and what lies under the mouse) and the
// level map (the level's picture on the automap with its doors, the reveal
// mask and a marker per player character and companion).
//
// The world-map scene's places, and the doors of a level-map picture, are the
// virtual groups of the scene's root, named after their level or door; the
// layers of a level-map picture are the root's sprites, the first being the
// base drawn without the mask.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "app/Application.h"
#include "app/Input.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "render/device/D3DFramework.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"
#include "world/map/Map.h"

namespace {

constexpr const char* kLevelMapFolder = "Graphics\\UI\\automap\\";
constexpr const char* kPlayerMarker = "graphics\\UI\\automap\\hrac.ANI";
constexpr const char* kCompanionMarker = "graphics\\UI\\automap\\pomocnik.ANI";
constexpr int kVariableNameSize = 300;

int32_t Saturate(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// a * b / c + d in 128 bits (the product of two 33-bit differences does not
// fit 64), truncated toward zero and saturated to 32 bits; c is not 0.
int32_t MulDivAdd(int64_t a, int64_t b, int64_t c, int64_t d)
{
    const __int128 value = static_cast<__int128>(a) * b / c + d;
    return int32_t(std::clamp<__int128>(value, INT32_MIN, INT32_MAX));
}

// The scene point under a screen point: the view rectangle fills the screen.
void ScreenToScene(const LevelGfx& scene, int* x, int* y)
{
    const Rect& view = scene.viewRect;
    const double scaleX = g_ScreenWidth ? double(int64_t(view.right) - view.left) / double(g_ScreenWidth) : 0.0;
    const double scaleY = g_ScreenHeight ? double(int64_t(view.bottom) - view.top) / double(g_ScreenHeight) : 0.0;
    *x = Saturate(std::llround(double(*x) * scaleX) + view.left);
    *y = Saturate(std::llround(double(*y) * scaleY) + view.top);
}

// The root's virtual group of that name, compared without regard to case.
VirtualTileGfx* FindPart(TileGfx* root, const char* npName)
{
    for (int i = 0; root && i < root->GetVirtualTileGfxCount(); ++i) {
        VirtualTileGfx* part = root->GetVirtualTileGfx(i);
        if (part && part->GetName() && StrCmpI(part->GetName(), npName) == 0)
            return part;
    }
    return nullptr;
}

} // namespace

// ---- the world map ----------------------------------------------------------------------------

void Game::ShowWorldMap()
{
    if (!worldMapGfx)
        return;
    // 1.
    worldMapGfx->SetFollowedInteractive(nullptr);
    worldMapGfx->SetViewPos(0, 0);
    int width = 0, height = 0;
    if (worldMapGfx->GetRootSize(&width, &height))
        worldMapGfx->SetViewSize(width, height);

    // 2.
    TileGfx* root = worldMapGfx->root;
    for (int i = 0; root && i < root->GetVirtualTileGfxCount(); ++i) {
        VirtualTileGfx* part = root->GetVirtualTileGfx(i);
        if (!part)
            continue;
        std::string narrow = std::string("_vislevel_") + (part->GetName() ? part->GetName() : "");
        char16_t name[kVariableNameSize];
        NarrowToWide(name, narrow.c_str(), kVariableNameSize);
        if (StartConfig::testmode)
            world->SetScriptVariable(name, 1);
        const int command =
            world->GetScriptVariable(name) == 1 ? VirtualTileGfx::kShowCommand : VirtualTileGfx::kHideCommand;
        part->DoCommand(command, 0, 0);
    }
}

bool Game::IsWorldMapPlaceShown(const char* npLevelName)
{
    VirtualTileGfx* part = npLevelName && worldMapGfx ? FindPart(worldMapGfx->root, npLevelName) : nullptr;
    if (!part || !part->GetName())
        return false;
    if (StartConfig::testmode)
        return true;
    char16_t name[kVariableNameSize];
    NarrowToWide(name, (std::string("_vislevel_") + part->GetName()).c_str(), kVariableNameSize);
    return world->GetScriptVariable(name) == 1;
}

int32_t Game::HitTestWorldMap()
{
    // 1.
    int mouse[2] = {0, 0};
    if (theApplication && theApplication->input)
        theApplication->input->GetCursorPos(mouse);
    int sceneX = mouse[0], sceneY = mouse[1];
    int menuX = mouse[0], menuY = mouse[1];
    if (worldMapGfx) {
        ScreenToScene(*worldMapGfx, &sceneX, &sceneY);
        menuX = Saturate(int64_t(menuX) - worldMapGfx->viewRect.left);
        menuY = Saturate(int64_t(menuY) - worldMapGfx->viewRect.top);
    }
    ScreenToMenuCoords(&menuX, &menuY);

    // 2. The labels first.
    for (const GameTextBox& box : textBoxes) {
        if ((box.target & GameTextBox::kHandleKindMask) != GameTextBox::kWorldMapPartHandle)
            continue;
        const Rect r = services->GetWindowRect(box.window);
        if (menuX >= r.left && menuX <= r.right && menuY >= r.top && menuY <= r.bottom)
            return box.target & GameTextBox::kHandleIndexMask;
    }

    // 3.
    TileGfx* root = worldMapGfx ? worldMapGfx->root : nullptr;
    for (int i = 0; root && i < root->GetVirtualTileGfxCount(); ++i) {
        VirtualTileGfx* part = root->GetVirtualTileGfx(i);
        if (part && part->lastCommand != VirtualTileGfx::kHideCommand && part->HitTest(sceneX, sceneY, true))
            return i;
    }
    // 4.
    return -1;
}

const char* Game::GetWorldMapPlaceName(int32_t place)
{
    TileGfx* root = worldMapGfx ? worldMapGfx->root : nullptr;
    VirtualTileGfx* part = root && place >= 0 && place < root->GetVirtualTileGfxCount() ? root->GetVirtualTileGfx(place)
                                                                                         : nullptr;
    return part ? part->GetName() : nullptr;
}

// ---- the level map ----------------------------------------------------------------------------

bool GetMapContentBounds(LevelGfx& scene, Rect* out)
{
    TileGfx* root = scene.root;
    if (!root || root->sprites.count < 2)
        return false;
    Rect bounds = Rect::Empty();
    for (int32_t i = 1; i < root->sprites.count; ++i) {
        Rect r;
        if (root->sprites[i] && root->sprites[i]->GetBoundingRect(r))
            bounds.Include(r);
    }
    *out = bounds;
    return true;
}

bool ComputeLevelMapBounds(const int32_t first[4], const int32_t second[4], int width, int height, Rect* out)
{
    const int64_t lx1 = first[0], ly1 = first[1], mx1 = first[2], my1 = first[3];
    const int64_t lx2 = second[0], ly2 = second[1], mx2 = second[2], my2 = second[3];
    if (lx1 == -1 || lx1 == lx2 || ly1 == ly2)
        return false;
    *out = Rect{MulDivAdd(-(mx2 - mx1), lx1, lx2 - lx1, mx1), MulDivAdd(-(my2 - my1), ly1, ly2 - ly1, my1),
                MulDivAdd(width - lx2, mx2 - mx1, lx2 - lx1, mx2), MulDivAdd(height - ly2, my2 - my1, ly2 - ly1, my2)};
    return true;
}

bool Game::ShowLevelMap()
{
    // 1.
    const int levelSlot = GetLocalPlayerLevelIndex();
    Level* level = GetLevel(levelSlot);
    if (!level)
        return false;
    int levelWidth = 0, levelHeight = 0;
    if (level->scene)
        level->scene->GetRootSize(&levelWidth, &levelHeight);

    // 2.
    if (!levelMapLoaded) {
        const std::string path = std::string(kLevelMapFolder) + level->name + ".GFX";
        if (!services->LoadMap(path.c_str())) {
            Report(("Error loading map of the level: " + path).c_str());
            return false;
        }
        int columns = 0, rows = 0;
        world->GetRevealMask(*level, &columns, &rows);
        services->CreateMask(columns, rows);
        // A map without layers has no bounds, whatever an earlier level had.
        levelMapTransform = Rect::Empty();
        if (LevelGfx* map = services->GetMapScene())
            GetMapContentBounds(*map, &levelMapTransform);
        const int entry = levelsInfo ? levelsInfo->FindLevel(level->name, false) : -1;
        if (entry >= 0 && size_t(entry) < levelsInfo->entries.size() && level->scene) {
            const LevelsInfoEntry& info = levelsInfo->entries[size_t(entry)];
            ComputeLevelMapBounds(info.mapMapping1, info.mapMapping2, levelWidth, levelHeight, &levelMapTransform);
        }
        services->SetMaskBounds(levelMapTransform);
        levelMapLoaded = 1;
    }

    // 3. Doors as they stand.
    TileGfx* mapRoot = services->GetMapScene() ? services->GetMapScene()->root : nullptr;
    if (level->map && mapRoot) {
        for (uint32_t i = 0; i < level->map->GetObjectCount(); ++i) {
            const IAObj& object = level->map->GetObject(i);
            if (object.GetKind() != IAObj::kDoor)
                continue;
            if (VirtualTileGfx* part = FindPart(mapRoot, object.name))
                part->DoCommand(object.IsOpen() ? VirtualTileGfx::kShowCommand : VirtualTileGfx::kHideCommand, 0, 0);
        }
    }

    // 4. The reveal mask as opaque greys of the cells' brightness: the mask
    // holds how dark each cell stays on the map (31 unseen, 0 seen), the
    // automap adds the grey to its layers, lifting them where the player has
    // seen the level.
    int columns = 0, rows = 0;
    const uint8_t* mask = world->GetRevealMask(*level, &columns, &rows);
    uint8_t* texels = nullptr;
    int pitch = 0;
    if (services->LockMask(&texels, &pitch)) {
        if (mask && texels && columns > 0 && rows > 0 && pitch >= 2 * columns) {
            for (int row = 0; row < rows; ++row) {
                uint8_t* line = texels + int64_t(row) * pitch;
                for (int column = 0; column < columns; ++column) {
                    const uint16_t v = 31 - (mask[int64_t(row) * columns + column] & 0x1F);
                    const uint16_t pixel = uint16_t(0x8000 + v * 0x400 + v * 0x20 + v);
                    line[2 * column] = uint8_t(pixel);
                    line[2 * column + 1] = uint8_t(pixel >> 8);
                }
            }
        }
        services->UnlockMask();
    }

    // 5. A marker per player character and companion.
    uint32_t used = 0;
    for (int being = 0; being < kBeingSlots; ++being) {
        if (!world->HasBeing(*level, being) || (being >= kPlayerSlots && world->GetSide(*level, being) >= 16))
            continue;
        if (used == levelMapMarkers.count) {
            Movable* marker = CreateGfxFromFile(used == 0 ? kPlayerMarker : kCompanionMarker);
            if (!marker || !levelMapMarkers.Grow(1)) {
                delete marker;
                return false;
            }
            levelMapMarkers.data[levelMapMarkers.count++] = marker;
            marker->SetPosition(0, 0);
            services->AddMarker(marker);
        }
        Movable* marker = levelMapMarkers.data[used++];
        const Rect& bounds = levelMapTransform;
        int x = 0, y = 0;
        if (!bounds.IsEmpty() && levelWidth > 0 && levelHeight > 0 && world->GetBaseCentre(*level, being, &x, &y))
            marker->SetPosition(MulDivAdd(x, int64_t(bounds.right) - bounds.left, levelWidth, bounds.left),
                                MulDivAdd(y, int64_t(bounds.bottom) - bounds.top, levelHeight, bounds.top));
    }

    // 6. Markers no longer needed leave the map.
    while (levelMapMarkers.count > used) {
        Movable* marker = levelMapMarkers.data[--levelMapMarkers.count];
        services->RemoveMarker(marker);
        delete marker;
    }
    return true;
}

void Game::ClearLevelMapMarkers()
{
    for (Movable* marker : levelMapMarkers) {
        services->RemoveMarker(marker);
        delete marker;
    }
    levelMapMarkers.count = 0;
    levelMapLoaded = 0;
}
