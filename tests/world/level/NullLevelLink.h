// A game link that answers every question of the level with "nothing": no
// players, no items, no network. Tests, benchmarks and fuzz targets derive
// from it and override what they need.
#pragma once

#include "world/level/LevelLinks.h"

// The link holds no state: questions get null, false, 0 or -1, and requests are ignored. Code run
// with it therefore takes its "nobody there" paths. Keep override on each method, so that a
// changed signature in LevelGameLink stops the build here and does not leave a method that nobody
// calls.
class NullLevelLink : public LevelGameLink {
public:
    const BeingLinks* GetBeingLinks() override { return nullptr; }
    ItemDatabase* GetItems() override { return nullptr; }
    LevelsInfo* GetLevelsInfo() override { return nullptr; }
    int GetPlayerClass() override { return 0; }
    Being* GetLocalPlayerBeing() override { return nullptr; }
    bool IsPlayerInUse(int) override { return false; }
    // -1 is no real level, which keeps an absent player apart from one at level 0.
    int GetPlayerLevel(int) override { return -1; }
    bool IsBeingNearPlayer(int, int) override { return false; }
    void SetPlayerBeing(int, int) override {}
    void RemoveTextBoxes(int) override {}
    bool IsNetworkServer() override { return false; }
    void SetUpdateRecord(int, bool, int, int32_t, int32_t) override {}
    void CheckQuestConditions() override {}
    bool IsTestMode() override { return false; }
    void WriteAllQuests() override {}
    void SendLevelFolder(const char*) override {}
    void SendBeingPath(int, Being&) override {}
    void SendBeingRect(int, Being&) override {}
    void RefreshBeingList() override {}
    void AddGroundItem(int, int, int, int, const ItemRecord&, int, int32_t, int32_t, int, int) override {}
    // The two output pointers are left untouched, so a caller may read them only after true.
    bool FindFreeChestCell(int, int, const ItemRecord&, int*, int*) override { return false; }
    void SetBeingStrategy(int, int, int) override {}
    void SetBeingPosition(int, int, int, int, bool, bool) override {}
    void SetSinglePatrolPoint(int, int, int, int) override {}
    void ResolveBeingOverlaps(int, int, bool) override {}
    void AddPolyArea(int, PolyArea*, int) override {}
    // Null means that map objects have no event callback, so a test that needs those events has to
    // override this.
    GfxEventCallback GetMapObjectEventCallback() override { return nullptr; }
};
