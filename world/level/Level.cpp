/*
 * Builds a playable level from its files and tears it down again. Load works in a fixed order
 * because later steps use earlier results: map objects are bound to scene parts by name, and spawn
 * areas are cut from the path sectors. The game is reached through one static link shared by all
 * Level objects; without it, the steps that need it are skipped or fall back to defaults. A
 * failing step returns false and leaves what was already built in the members for the destructor.
 * LevelDllServices answers plug-in requests by module and function name and identifies the level
 * by its slot number.
 */
#include "world/level/Level.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "platform/files/Module.h"
#include "platform/core/Random.h"
#include "scene/trees/TileGfx.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/LevelLinks.h"
#include "world/level/LevelsInfo.h"
#include "world/map/MapObject.h"
#include "world/map/SceneNameIndex.h"

namespace {

// The scene pixels one cell of the level-map mask covers.
constexpr int kMaskCell = 50;
// A mask byte of a cell never seen.
constexpr uint8_t kMaskUnseen = 31;
// The largest mask (a scene of about 400,000 x 400,000 pixels).
constexpr int64_t kMaxMaskCells = int64_t(1) << 26;

// Interactive commands.
constexpr int kShow = 21;
constexpr int kHide = 22;
constexpr int kFinish = -2;

// Map-object kinds as the flags word holds them (bits 2-5).
constexpr uint32_t kKindCart = 8;       // kind 2: opens only when named "animace vozik"
constexpr uint32_t kKindToggle = 0x0C;  // kind 3: the first part shown, the second hidden

// Drives a part to the end of a command at once instead of letting it play over later frames: the
// command, one Update, then kFinish. The part must not be null, so callers test it first.
void RunCommand(Interactive* part, int command)
{
    part->DoCommand(command, 0, 0);
    part->Update();
    part->DoCommand(kFinish, 0, 0);
}

// The base carries the class suffix and the extension its dot, so "town_pri" and ".map" give
// graphics\town_pri.map.
std::string GraphicsPath(const std::string& base, const char* npExtension)
{
    return "graphics\\" + base + npExtension;
}

} // namespace

// ---- construction and destruction ----------------------------------------------------------

Level::Level() = default;

// Also cleans up after a Load that stopped halfway: members not yet built are still null, which
// delete accepts and the library test skips.
Level::~Level()
{
    delete[] mask;
    mask = nullptr;
    if (library)
        FreeLibrary(library);
    library = nullptr;
    // Both entries are addresses inside the library, so they must not outlive FreeLibrary.
    objectEntry = nullptr;
    initEntry = nullptr;
    // The list holds raw pointers to owned arrays, so the records are deleted one by one before
    // the list itself is dropped.
    for (uint8_t* record : events)
        delete[] record;
    events.Free();
    // The slots are emptied while the scene, map and path sectors still exist, so removing a being
    // can still reach them.
    for (int i = 0; i < kBeingSlots; ++i)
        RemoveBeing(i);
    delete scene;
    scene = nullptr;
    delete pathSectors;
    pathSectors = nullptr;
    // The map is deleted as itself, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    delete map;
#pragma GCC diagnostic pop
    map = nullptr;
    // Entries may still hold gfx pointers into the deleted scene. They are plain data without
    // destructors, so dropping the lists does not follow those pointers.
    groundItems.Free();
    projectiles.Free();
}

// Replaces the link for all levels and returns the old one, neither of which is deleted here, so a
// caller can put the old one back. Set it before Load: without a link the player class counts as
// 0, no items are placed and map objects get a null callback.
LevelGameLink* Level::SetGameLink(LevelGameLink* npLink)
{
    LevelGameLink* old = s_link;
    s_link = npLink;
    return old;
}

bool Level::RemoveInteractive(const Interactive* object)
{
    if (!scene)
        return true;
    return scene->RemoveInteractive(object, false);
}

// ---- loading -------------------------------------------------------------------------------

bool Level::Load(const char* npName, uint32_t flags)
{
    // Load expects a freshly constructed Level, since the pointers below are assigned without
    // freeing earlier values. The slot member must also be set by then, because item placement
    // passes it to the link.
    loadFlags = flags;
    const char* levelName = npName ? npName : "";
    // The name becomes part of file names: it must be one plain name.
    if (!IsPlainName(levelName) || std::strlen(levelName) >= size_t(kNameSize) ||
        std::strlen(levelName) + 4 >= size_t(kGraphicsBaseSize)) {
        // The second length test is the tighter one: length + 4 must stay below 257, so 252
        // characters pass and 253 are refused. That leaves room for a four-character class suffix
        // such as "_pri".
        Report("ERROR: Level::Load: a level name that is not a plain name was refused", false);
        return false;
    }

    // 1. The graphics base with the class suffix.
    const std::string base = FindGraphicsBase(levelName, s_link ? s_link->GetPlayerClass() : 0, true);

    // 2. The levels-information entry.
    if (LevelsInfo* info = s_link ? s_link->GetLevelsInfo() : nullptr)
        levelsInfoIndex = info->FindLevel(levelName, true);

    // 3. The scene and the level-map mask.
    if (*levelName && !(flags & kNoGraphics)) {
        // With an empty name or kNoGraphics this step is skipped, and scene and mask stay null for
        // the level's whole life.
        scene = new (std::nothrow) LevelGfx;
        if (!scene || !scene->Load(GraphicsPath(base, ".gfx").c_str())) {
            Report("Error loading .gfx file.");
            return false;
        }
        UpdateDaylight();
        int width = 0, height = 0;
        scene->GetRootSize(&width, &height);
        // A scene's root can claim any size: the mask is refused past a limit.
        if (GetMaskSize(width, height, &maskWidth, &maskHeight))
            mask = new (std::nothrow) uint8_t[size_t(maskWidth) * size_t(maskHeight) + 1];
        // A null mask means either a refused size or a failed allocation. GetMaskSize writes its
        // results even when it refuses, so the dimensions are reset to match the absent mask.
        if (!mask) {
            maskWidth = maskHeight = 0;
            Report("Error while allocating memory for levelmap mask.");
            return false;
        }
        std::memset(mask, kMaskUnseen, size_t(maskWidth) * size_t(maskHeight));
    }

    // 4. The map, its objects' graphics, the path sectors, spawn areas and items.
    if (!(flags & kNoMap)) {
        map = new (std::nothrow) Map;
        if (!map)
            return false;
        if (!map->Load(GraphicsPath(base, ".map").c_str())) {
            Report("Error loading .map file.");
            return false;
        }
        // Needs the map just loaded and the scene from step 3, where the objects' parts are looked
        // up.
        BindMapObjects();
        pathSectors = new (std::nothrow) PathSectorMap;
        if (!pathSectors)
            return false;
        if (!pathSectors->Load(map, GraphicsPath(base, ".mps").c_str())) {
            Report("Error loading .mps file.");
            return false;
        }
        // Must follow the path sector load, as it intersects those sectors with the map's respawn
        // rectangles.
        BuildSpawnSectors();
        if (!(flags & kNoItemPlacement))
            PlaceItems();
    }

    // 5. The plug-in library.
    LoadPlugin(base);

    // 6.
    if (*levelName) {
        // The name is stored only after the steps that can fail, so a failed Load leaves it empty.
        std::snprintf(name, sizeof name, "%s", levelName);
        std::snprintf(graphicsBase, sizeof graphicsBase, "%s", base.c_str());
        if (s_link)
            s_link->SendLevelFolder(("Graphics\\" + base).c_str());
    } else {
        name[0] = 0;
    }
    return true;
}

// Rounds up, so a partly covered cell counts: 1000 pixels give 20 cells, 1001 give 21. The sums
// and the product are 64-bit because a root near the int limit would overflow 32 bits before the
// comparison with the limit.
bool Level::GetMaskSize(int rootWidth, int rootHeight, int32_t* npColumns, int32_t* npRows)
{
    const int64_t columns = rootWidth > 0 ? (int64_t(rootWidth) + kMaskCell - 1) / kMaskCell : 0;
    const int64_t rows = rootHeight > 0 ? (int64_t(rootHeight) + kMaskCell - 1) / kMaskCell : 0;
    *npColumns = int32_t(columns);
    *npRows = int32_t(rows);
    return columns * rows <= kMaxMaskCells;
}

void Level::BindMapObjects()
{
    GfxEventCallback callback = s_link ? s_link->GetMapObjectEventCallback() : nullptr;
    // The scene's names, gathered once for all the objects.
    std::unique_ptr<SceneNameIndex> names;
    // Entry 0 of the object list is skipped below, so a count of 1 leaves nothing to look up and
    // no index is built.
    if (SceneNameIndexInUse() && map->objects.count > 1)
        names = std::make_unique<SceneNameIndex>(scene);
    for (uint32_t i = 1; i < map->objects.count; ++i) {
        IAObj& object = map->objects.data[i];
        if (names)
            FindObjectGfx(*names, object.name, object.parts, object.partNodes, object.partValues);
        else
            Map::FindObjectGfx(object.name, scene, object.parts, object.partNodes, object.partValues);
        // An object without a first part is left alone entirely: its state is not adjusted and no
        // callback is set.
        if (!object.parts[0])
            continue;
        // The mask leaves the kind in its place in the flags word, so it is compared with shifted
        // values: kind 3 reads as 0x0C.
        const uint32_t kind = object.flags & IAObj::kKindMask;
        if (kind == kKindCart && StrCmpI(object.name, "animace vozik") != 0)
            object.state &= ~IAObj::kOpen;
        const bool open = (object.state & IAObj::kOpen) != 0;
        if (kind == kKindToggle) {
            RunCommand(object.parts[0], kShow);
            if (object.parts[1])
                RunCommand(object.parts[1], kHide);
        } else {
            // Parts of an open object end up shown and those of a closed one hidden. The show
            // command runs in both cases, so a closed part is hidden from the shown state.
            for (Interactive* part : object.parts) {
                if (!part)
                    continue;
                RunCommand(part, kShow);
                if (!open)
                    RunCommand(part, kHide);
            }
        }
        // Only the first part reports events. It is given the address of the map's own entry, so
        // the object array must not move or be freed while the scene can still call back.
        object.parts[0]->SetEventCallback(callback, &object);
    }
}

// Gives each spawn the list of path sector pieces inside its respawn rectangle, with their areas
// and the total. Sectors are approximated by their bounding boxes, so a piece can include ground
// outside the polygon.
void Level::BuildSpawnSectors()
{
    for (BeingSpawn& spawn : map->spawns) {
        spawn.sectors.Free();
        spawn.totalArea = 0;
        MapRect& r = spawn.respawn;
        // Tested before the corners are ordered, because the swap could move the marker out of x2.
        // Such a spawn keeps an empty list and a total of 0.
        if (r.x2 == BeingSpawn::kNoRespawn)
            continue;
        // r is a reference, so the ordered corners are written back into the map's spawn record.
        if (r.x1 > r.x2)
            std::swap(r.x1, r.x2);
        if (r.y1 > r.y2)
            std::swap(r.y1, r.y2);
        for (int s = 0; s < pathSectors->GetSectorCount(); ++s) {
            const PathSector& sector = pathSectors->GetSector(s);
            // Sectors with any of the low 16 governing bits set are left out. The vertex count is
            // checked because v[0] is read unconditionally below.
            if ((sector.governing & 0xFFFF) != 0 || sector.n <= 0)
                continue;
            const PathVertex* v = pathSectors->GetVertices(s);
            int32_t x1 = v[0].x, y1 = v[0].y, x2 = v[0].x, y2 = v[0].y;
            for (int k = 1; k < sector.n; ++k) {
                x1 = std::min(x1, v[k].x);
                y1 = std::min(y1, v[k].y);
                x2 = std::max(x2, v[k].x);
                y2 = std::max(y2, v[k].y);
            }
            // The comparisons are strict, so boxes that merely touch along an edge do not count as
            // overlapping.
            if (!(x1 < r.x2 && y1 < r.y2 && r.x1 < x2 && r.y1 < y2))
                continue;
            // The piece is the intersection of both boxes: a respawn of 0..100 by 0..100 and a
            // sector box of 60..200 by -50..40 give 60..100 by 0..40, an area of 1600.
            SpawnSector part;
            part.x1 = std::max(x1, r.x1);
            part.y1 = std::max(y1, r.y1);
            part.x2 = std::min(x2, r.x2);
            part.y2 = std::min(y2, r.y2);
            const int64_t area = int64_t(part.x2 - part.x1) * int64_t(part.y2 - part.y1);
            part.area = int32_t(std::min<int64_t>(area, INT32_MAX));
            // When memory runs out this spawn keeps the pieces found so far, and the outer loop
            // goes on with the next spawn.
            if (!spawn.sectors.Grow(1))
                break;
            spawn.sectors.data[spawn.sectors.count++] = part;
            // The total saturates at INT32_MAX, so on huge areas it can be smaller than the sum of
            // the pieces.
            spawn.totalArea = int32_t(std::min<int64_t>(int64_t(spawn.totalArea) + part.area, INT32_MAX));
        }
    }
}

// A placement with count 0 names one specific item type; a positive count asks for that many items
// from a random generator. A placement or item that cannot be made is skipped without failing the
// load.
void Level::PlaceItems()
{
    ItemDatabase* items = s_link ? s_link->GetItems() : nullptr;
    if (!items)
        return;
    constexpr int32_t kNewIdLow = -1;
    constexpr int32_t kNewIdHigh = INT_MAX;
    constexpr int kScatter = 1;
    for (uint32_t p = 0; p < map->items.count; ++p) {
        const MapItem& placement = map->items.data[p];
        const bool intoContainer = (placement.flags & MapItem::kIntoContainer) != 0;
        if (placement.count == 0) {
            const int type = items->FindType(placement.name);
            if (type < 0)
                continue;
            // A standard potion by name is made as the basic potion with its
            // ingredient (as character types, money and scrolls make theirs):
            // the standard type itself holds none and could not be drunk.
            ItemRecord item;
            if (!items->CreateItem(item, type, kCreateStandardPotion))
                continue;
            items->AddRandomAttributes(item, 0, false, false);
            int x = placement.x, y = placement.y, container = -1;
            if (intoContainer) {
                // For a container, x and y change meaning from scene position to cell in the
                // chest. A named item that finds no free cell is dropped, unlike the generated
                // ones below.
                container = map->FindNearestContainer(placement.x, placement.y);
                if (container < 0 || !s_link->FindFreeChestCell(slot, container, item, &x, &y))
                    continue;
            }
            const ItemType* itemType = items->GetType(type);
            const int hidden = itemType ? itemType->Percievability : 0;
            s_link->AddGroundItem(slot, x, y, container, item, hidden, kNewIdLow, kNewIdHigh, 0, kScatter);
            continue;
        }
        int container = -1;
        if (intoContainer) {
            container = map->FindNearestContainer(placement.x, placement.y);
            if (container < 0)
                continue;
        }
        for (int n = 0; n < placement.count; ++n) {
            int x = placement.x, y = placement.y;
            // A single item lies exactly at its placement, while several are scattered by -30..30
            // on each axis. For GameRand values 0..32767, 0 gives -30, 16384 gives 0 and 32767
            // gives 30. The draws are also made for container items, which ignore x and y, so
            // skipping them would shift later random results.
            if (placement.count != 1) {
                x += GameRand() * 61 / 32768 - 30;
                y += GameRand() * 61 / 32768 - 30;
            }
            ItemRecord item;
            bool made = false;
            // Generators 0 and 1 roll the quality here as a separate step, after a successful
            // creation. An unknown generator leaves made false and yields nothing.
            switch (placement.generator) {
            case 0:
                made = items->CreateItem(item, items->GetRandomWeaponType(), 0);
                if (made)
                    items->RollQuality(item);
                break;
            case 1:
                made = items->CreateItem(item, items->GetRandomArmourType(), 0);
                if (made)
                    items->RollQuality(item);
                break;
            case 2: made = items->CreateRandomValuable(item); break;
            case 3: made = items->CreateRandomPotion(item, false); break;
            case 4: made = items->CreateScroll(item); break;
            case 5:
            case 6: made = items->CreateRandomEquipment(item, placement.generator); break;
            default: break;
            }
            if (!made)
                continue;
            if (container >= 0) {
                int cx = 0, cy = 0;
                // In a full container a generated item still goes in, at cell (0, 0). The cell is
                // reset because the failed search may have changed it.
                if (!s_link->FindFreeChestCell(slot, container, item, &cx, &cy))
                    cx = cy = 0;
                s_link->AddGroundItem(slot, cx, cy, container, item, 0, kNewIdLow, kNewIdHigh, 0, kScatter);
            } else {
                s_link->AddGroundItem(slot, x, y, -1, item, 0, kNewIdLow, kNewIdHigh, 0, kScatter);
            }
        }
    }
}

// A level without a library is normal, so nothing is reported and Load still succeeds. Either
// entry can be null even with a library loaded, when it lacks that export, so test each before
// calling. Neither is called here.
void Level::LoadPlugin(const std::string& base)
{
    objectEntry = nullptr;
    initEntry = nullptr;
    // Plug-ins come only from the install's graphics folder, by a plain name.
    if (!IsPlainName(base.c_str()))
        return;
    library = LoadLibraryA(GraphicsPath(base, ".dll").c_str());
    if (!library)
        return;
    objectEntry = reinterpret_cast<LevelPluginEntry>(GetProcAddress(library, "TDFuncIObject"));
    initEntry = reinterpret_cast<LevelPluginEntry>(GetProcAddress(library, "TDFuncInit"));
}

// ---- the plug-in services --------------------------------------------------------------------

void* LevelDllServices(const char* npModule, const char* npFunction, int levelSlot, int unused, void* npArgument)
{
    (void)unused;
    if (!npModule || !npFunction)
        return nullptr;
    // The argument is not a real pointer here: its value is the number of bytes wanted.
    if (*npModule == 0 && StrCmpI(npFunction, "ACAlloc") == 0) {
        // The caller owns the block (freed with free()).
        return std::malloc(size_t(reinterpret_cast<uintptr_t>(npArgument)));
    }
    if ((StrCmpI(npModule, "ACAlloc") == 0 || StrCmpI(npModule, "AI") == 0) &&
        StrCmpI(npFunction, "AddPolyArea") == 0) {
        // The plug-in keeps its block (it came from its own allocation); the
        // map gets a copy it owns.
        const PolyArea* area = static_cast<const PolyArea*>(npArgument);
        LevelGameLink* link = Level::GetGameLink();
        if (!area || !link)
            return nullptr;
        PolyArea* copy = new (std::nothrow) PolyArea(*area);
        if (copy && copy->points.count != area->points.count) {
            delete copy; // the points did not fit in memory
            copy = nullptr;
        }
        if (copy)
            link->AddPolyArea(levelSlot, copy, 0);
        // The answer is null whether or not the area was added, so the plug-in cannot tell the two
        // apart.
        return nullptr;
    }
    return nullptr;
}
