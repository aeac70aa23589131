// Fuzz target: level event records on arbitrary bytes.
//
// The input is a run of records; each that the level's check accepts is
// added to a level with a scene, named map objects, polygon areas and
// projectiles, and the level runs its events twice at a late time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/world/level/NullLevelLink.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/events/LevelEvents.h"
#include "world/map/Map.h"
#include "world/map/MapObject.h"

namespace {

// Builds a small level, feeds it the leading run of acceptable event records and processes them,
// with this link answering the level's calls outward. There is no comparison at the end, so a run
// fails only by crashing or by a check inside the called code. The link reports itself as a
// network server and gives a very large rules time, so that events set for an earlier time are
// due. Its actions change nothing: level moves report success, taking an item reports failure.
class Link : public NullLevelLink {
public:
    bool IsNetworkServer() override { return true; }
    int64_t GetRulesTime() override { return 0x7000000000000000LL; }
    void OperateMapObject(int, int, int) override {}
    void KillBeing(int, int, int) override {}
    bool TakeItem(int, int, int, int, ItemRecord*) override { return false; }
    void PlaceItem(int, int, int, int, const ItemRecord&) override {}
    bool MoveBeingAcrossLevels(const char*, const char*, const char*, int, int, bool) override { return true; }
    bool RequestLevelChange(int, int, const char*, int, int, int, int, bool, bool, const char*) override
    {
        return true;
    }
    const ProjectileDetails* GetProjectileDetails(const char*) override { return nullptr; }
    void PlayWave(const char*) override {}
};

// The node is handed to the parent's child list and is not deleted here.
void AddNode(TileGfx* parent, const char* name)
{
    auto* node = new TileGfx;
    node->SetName(name);
    parent->children.Append(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Link link;
    // The link lives on this stack frame, so the old one is put back before returning. The inner
    // block makes the level's destructor run while this link is still installed.
    LevelGameLink* old = Level::SetGameLink(&link);
    {
        Level level;
        level.slot = 2;
        std::strcpy(level.name, "fuzz");
        level.scene = new LevelGfx;
        level.scene->root = new TileGfx;
        AddNode(level.scene->root, "gate");
        AddNode(level.scene->root, "lamp");
        level.map = new Map;
        // The parts before the backslash in the first two names equal the scene nodes added above;
        // the third name has no node.
        const char* names[] = {"gate\\door_open", "lamp\\light_nic", "Lever"};
        const uint32_t first = level.map->objects.count;
        level.map->objects.InsertRange(first, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            // The element is looked up after the insertion, through the data pointer as it then
            // stands.
            IAObj& object = level.map->objects.data[first + i];
            std::strcpy(object.name, names[i]);
            object.flags = i < 2 ? IAObj::kTalking << 2 : 0;
        }
        for (int id = 0; id < 3; ++id) {
            auto* area = new PolyArea;
            area->id = id;
            level.map->AppendPolyArea(area);
        }
        level.projectiles.InsertRange(0, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            // The index goes into the top two bits, giving 0x400, 0x40000400 and 0x80000400.
            level.projectiles.data[i].flags = 0x400 | (i << 30);
            level.projectiles.data[i].spellId = int32_t(i);
        }

        size_t at = 0;
        // Check must come before GetSize, as the size is read from the record itself. The copy and
        // the advance rely on an accepted size being above zero and within the bytes left. With 40
        // bytes and a first record of 24, the next check sees 16; the first refusal ends the run.
        while (at < size && levelevent::Check(data + at, size - at)) {
            const int32_t total = levelevent::GetSize(data + at);
            uint8_t* record = new (std::nothrow) uint8_t[size_t(total)];
            if (!record)
                break;
            std::memcpy(record, data + at, size_t(total));
            // The record is a separate heap array that is not freed here after being handed over.
            level.AddEvent(record);
            at += size_t(total);
        }
        level.ProcessEvents();
        // The second pass works on the state the first one left behind.
        level.ProcessEvents();
    }
    Level::SetGameLink(old);
    return 0;
}
