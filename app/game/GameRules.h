// What the game session's texts ask of the rules engine: its clock, the
// hostility of beings, the combat values of estimates and portraits, the
// prices of the shop, the items at places of beings and chests, and the
// messages to players.
//
// The game holds one GameRules for its whole life. Level slots and being
// indices are those of the game.
#pragma once

#include <cstdint>

struct ItemRecord;

class GameRules {
public:
    virtual ~GameRules() = default;

    // The rules engine's game time in milliseconds.
    virtual int64_t GetTime() = 0;
    // Whether the first being is hostile to the second.
    virtual bool IsHostile(int levelSlot, int being, int other) = 0;

    // The weapon the being fights with (null: none) and the combat values
    // with it.
    virtual const ItemRecord* GetWeapon(int levelSlot, int being) = 0;
    virtual int GetAttackRating(int levelSlot, int being, const ItemRecord* npWeapon) = 0;
    virtual int GetArmourRating(int levelSlot, int being) = 0;
    virtual int GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon) = 0;
    virtual int GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon) = 0;

    // Shop prices: an item bought from (buying) or sold to a trader with the
    // trader's popularity value; the repair price; 0 when a trader takes
    // the item, else what stops it.
    virtual int GetItemPrice(int playerSlot, const ItemRecord& item, int popularity, bool buying) = 0;
    virtual int GetRepairPrice(int playerSlot, const ItemRecord& item, int popularity) = 0;
    // What identifying an item costs at a trader of that popularity value.
    virtual int GetIdentifyPrice(int playerSlot, int popularity) = 0;
    virtual int GetSellBlocker(const ItemRecord& item) = 0;

    // The item at a place of a being (bag cell, -1 equipment, -2 stored
    // weapons, -3 belt), looked at only; false when there is none.
    virtual bool GetItemAt(int levelSlot, int being, int place, int index, ItemRecord* npOut) = 0;
    // The stored item of a chest covering a cell of the chest pages.
    virtual bool GetChestItemAt(int levelSlot, int container, int column, int row, ItemRecord* npOut) = 0;

    // Shows a localized text to a player as a console line.
    virtual void MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) = 0;
};

// The rules the game uses until a test installs others.
GameRules* CreateDefaultGameRules();
