// One click of a player on an item area as the item moves and the trade
// services see it: the player, its controlled being, the mode, the place
// clicked and what the player has open.
#pragma once

#include <cstdint>

#include "rules/RulesEngine.h"

class Being;
struct PlayerSlot;

struct RulesEngine::ItemClick {
    int levelSlot = -1;
    int playerSlot = -1;
    int being = -1;             // the player's controlled being
    Being* self = nullptr;
    PlayerSlot* player = nullptr;
    int mode = 0;               // the mouse mode
    uint32_t flags = 0;         // the input flags
    bool partner = false;       // on the other party's container
    bool noArea = false;        // outside every item area
    int place = 0;              // own containers: the place; partner: the cell column
    int index = 0;              // own containers: the index; partner: row + 11 x page
    bool shopOpen = false;
    bool chestOpen = false;
    int trader = -1;            // with the shop open: the trader's being index
    int32_t chest = -1;         // with the chest open: its container id
};

namespace itemclick {
// In the flag word of a client's item move: the click was a double click on
// the place (the use path), which the server runs for that player.
constexpr uint32_t kDoubleClickFlag = 0x4000;
constexpr uint8_t kPanelChest = 2;
constexpr uint8_t kPanelShop = 4;
constexpr int kModeNormal = 0;
constexpr int kModeHeld = 2;
constexpr int kModePrevision = 8;
constexpr int kModeBuy = 14;
constexpr int kModeSell = 15;
constexpr int kModeIdentify = 16;
constexpr int kModeRepair = 17;
constexpr int kModeSteal = 18;
constexpr int kModeSmith = 19;
constexpr int kModeSpell = 24;
constexpr int kModeSkill = 25;
constexpr int kGiveBagOnly = 2;
} // namespace itemclick
