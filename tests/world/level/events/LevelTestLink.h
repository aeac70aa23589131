// A game link for level tests: records what the level asks of the game and
// the rules engine, with a settable rules clock and projectile table.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/device/SpriteDraw.h"
#include "scene/Interactive.h"
#include "tests/world/level/NullLevelLink.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/projectiles/ProjectileTable.h"

namespace leveltest {

// A projectile's graphics: a base rectangle, the commands it was given.
class FakeProjectileGfx : public MovableGfx {
public:
    // The set is held by reference, so it must outlive the graphics entered in it.
    FakeProjectileGfx(std::string pathIn, std::set<FakeProjectileGfx*>& liveIn) : path(std::move(pathIn)), live(liveIn)
    {
        live.insert(this);
    }
    // Leaving the set here means that graphics deleted by the level are not deleted again by
    // LinkScope.
    ~FakeProjectileGfx() override { live.erase(this); }
    // Keeps the command number only; both arguments are dropped.
    int DoCommand(int command, int, int) override
    {
        commands.push_back(command);
        return 0;
    }
    const Rect* GetBaseRect() override { return &base; }

    std::string path;
    Rect base{0, 0, 20, 10};
    std::vector<int> commands;
    std::set<FakeProjectileGfx*>& live;
};

// Stands in for the game behind a level. Questions are answered from the public fields, which a
// test may change at any moment, and orders are written to calls as one string each, in the order
// they arrive, so that a test can compare the whole sequence. Directions and graphics paths have
// lists of their own.
class FakeLink : public NullLevelLink {
public:
    const BeingLinks* GetBeingLinks() override { return beingLinks; }
    ItemDatabase* GetItems() override { return items; }
    bool IsNetworkServer() override { return server; }
    // The item record is not logged. The 64-bit id arrives in two halves: 0x100000002 is logged as
    // "id 2:1".
    void AddGroundItem(int level, int x, int y, int container, const ItemRecord& item, int hidden, int32_t idLow,
                       int32_t idHigh, int value, int flags) override
    {
        calls.push_back("ground " + std::to_string(level) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(container) + " id " + std::to_string(idLow) + ":" + std::to_string(idHigh) +
                        " value " + std::to_string(value) + " hidden " + std::to_string(hidden));
    }
    void SetBeingStrategy(int level, int being, int strategy) override
    {
        calls.push_back("strategy " + std::to_string(being) + " " + std::to_string(strategy));
    }
    void SetBeingPosition(int, int being, int x, int y, bool, bool) override
    {
        calls.push_back("position " + std::to_string(being) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void ResolveBeingOverlaps(int, int being, bool clearOnly) override
    {
        calls.push_back("overlaps " + std::to_string(being) + (clearOnly ? " clear" : ""));
    }

    int64_t GetRulesTime() override { return now; }
    void OperateMapObject(int level, int object, int being) override
    {
        calls.push_back("operate " + std::to_string(object) + " " + std::to_string(being));
    }
    void KillBeing(int level, int being, int killer) override
    {
        calls.push_back("kill " + std::to_string(being) + " by " + std::to_string(killer));
    }
    // Succeeds for whatever place is asked. The caller may pass null for the item; otherwise its
    // type becomes 77, a mark that shows up again in the "type" part of a later PlaceItem.
    bool TakeItem(int, int being, int place, int index, ItemRecord* out) override
    {
        calls.push_back("take " + std::to_string(being) + " " + std::to_string(place) + "," + std::to_string(index));
        if (out)
            out->type = 77;
        return true;
    }
    void PlaceItem(int, int being, int place, int index, const ItemRecord& item) override
    {
        calls.push_back("place " + std::to_string(being) + " " + std::to_string(place) + "," + std::to_string(index) +
                        " type " + std::to_string(item.type));
    }
    bool MoveBeingAcrossLevels(const char* from, const char* being, const char* to, int x, int y, bool kill) override
    {
        calls.push_back(std::string("move ") + from + " " + being + " " + to + " " + std::to_string(x) + "," +
                        std::to_string(y) + (kill ? " kill" : ""));
        return true;
    }
    // Only flags that are set add a word, and the video name stands in brackets so that an empty
    // one is visible as "[]". Neither string may be null, as both are joined into the line.
    bool RequestLevelChange(int a, int b, const char* level, int x, int y, int direction, int c, bool armNow,
                            bool flag, const char* video) override
    {
        calls.push_back("change " + std::to_string(a) + " " + std::to_string(b) + " " + level + " " +
                        std::to_string(x) + "," + std::to_string(y) + " dir " + std::to_string(direction) + " " +
                        std::to_string(c) + (armNow ? " arm" : "") + (flag ? " all" : "") + " [" + video + "]");
        return true;
    }
    // Numbers the eight directions clockwise from left: 0 left, 2 up, 4 right, 6 down, with the
    // diagonals between. Only the signs count, so (100, 1) is already 5, down-right.
    int GetDirection(int dx, int dy) override
    {
        // Recorded before the zero check, so that a request with (0, 0) shows in the list too.
        directions.push_back({dx, dy});
        if (dx == 0 && dy == 0)
            return -1;
        if (dx < 0)
            return dy < 0 ? 1 : dy > 0 ? 7 : 0;
        if (dx > 0)
            return dy < 0 ? 3 : dy > 0 ? 5 : 4;
        return dy < 0 ? 2 : 6;
    }
    bool IsLineClear(int, int, int, int, int) override { return lineClear; }
    // An unknown handle leaves x and y untouched, so the caller must look at the result first.
    bool GetHandlePosition(int, int32_t handle, int* x, int* y) override
    {
        auto it = handlePositions.find(handle);
        if (it == handlePositions.end())
            return false;
        *x = it->second.first;
        *y = it->second.second;
        return true;
    }
    // The object belongs to the caller; what is still alive at the end is deleted by LinkScope.
    Interactive* CreateGfxObject(const char* path, int x, int y, int, LevelGfx*, BeingCharacterGfx*) override
    {
        // Noted before the failure switch, so an empty list proves that no graphics were requested
        // at all.
        paths.push_back(path);
        if (failGfx)
            return nullptr;
        auto* gfx = new FakeProjectileGfx(path, live);
        gfx->x = x;
        gfx->y = y;
        last = gfx;
        return gfx;
    }
    // Looked up by base name, without direction suffix or extension. Null makes the level fall
    // back on its default speed and range.
    const ProjectileDetails* GetProjectileDetails(const char* base) override
    {
        auto it = details.find(base);
        return it == details.end() ? nullptr : &it->second;
    }
    void PlayWave(const char* name) override { calls.push_back(std::string("wave ") + name); }
    // An empty folder stands for having no current game. The pointer is good until the test
    // changes the string.
    const char* GetCurrentGameFolder() override { return folder.empty() ? nullptr : folder.c_str(); }

    const BeingLinks* beingLinks = nullptr;
    ItemDatabase* items = nullptr;
    bool server = false;
    int64_t now = 1000;
    bool lineClear = true;
    bool failGfx = false;
    std::map<int32_t, std::pair<int, int>> handlePositions;
    std::map<std::string, ProjectileDetails> details;
    std::string folder;
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> directions;
    std::vector<std::string> paths;
    std::set<FakeProjectileGfx*> live; // made and not deleted yet
    // Not reset when the object is deleted, so it may be used only while that object lives.
    FakeProjectileGfx* last = nullptr;
};

// Installs the link for the life of the object and deletes the projectile
// graphics it made.
class LinkScope {
public:
    // SetGameLink hands back the link it replaces, which is kept for the destructor. The link
    // member is declared before _old and is therefore already built when its address is passed on.
    LinkScope() : _old(Level::SetGameLink(&link)) {}
    ~LinkScope()
    {
        Level::SetGameLink(_old);
        // Each delete removes its own entry from the set, which would invalidate a running
        // iterator; starting from begin() every time avoids that.
        while (!link.live.empty())
            delete *link.live.begin();
    }
    // A copy would put the old link back a second time and install nothing of its own.
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;

    FakeLink link;

private:
    LevelGameLink* _old;
};

} // namespace leveltest
