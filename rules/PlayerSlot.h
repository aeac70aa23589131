// One of the 16 players of a game: the level it is in, the being it
// controls, its modes, held item and open panel, and the bookkeeping that
// keeps its view of the level and its client in step.
//
// The player of slot i has its own character at being index i of its level;
// it normally controls that character but may control another being. The
// game session owns the slots; the rules read and change them in place.
#pragma once

#include <climits>
#include <cstdint>

#include "foundation/Containers/DynArray.h"
#include "world/items/ItemTypes.h"

class UIItemGfx;

// An item change queued for a player's client.
struct PlayerItemChange {
    int32_t kind = 0; // the change kind and its target bits
    int32_t values[4] = {};
    ItemRecord item;
    int32_t extra[3] = {};
};

// One outgoing update for a player: a kind byte and a subkind byte in the
// first two bytes, then the data block the caller appends (sent as it stands).
struct PlayerUpdate {
    uint8_t bytes[24] = {};
    DynArray<uint8_t> data;

    // Appends bytes to the data block; false, with the block unchanged, when
    // it cannot grow.
    bool AppendData(const uint8_t* npBytes, size_t size)
    {
        if (size > UINT32_MAX || !data.Grow(static_cast<uint32_t>(size)))
            return false;
        for (size_t i = 0; i < size; ++i)
            data.data[data.count + i] = npBytes[i];
        data.count += static_cast<uint32_t>(size);
        return true;
    }
};

// A player's view value of one being of its level.
struct PlayerBeingView {
    int32_t a = -1;
    int32_t b = INT_MAX;
};

struct PlayerSlot {
    static constexpr int kNameSize = 30;
    static constexpr int kLevelMarks = 1000;
    static constexpr int kBeings = 216;
    // Bits of flags.
    static constexpr uint32_t kRebuildInventoryPage = 0x20;

    PlayerSlot() : itemChanges(1), updates(24) {}

    // Grows the update list by one record with the kind and subkind in its
    // first two bytes; null when the list cannot grow.
    PlayerUpdate* QueueUpdate(uint8_t kind, uint8_t subkind)
    {
        if (!updates.InsertRange(updates.count, 1))
            return nullptr;
        PlayerUpdate* update = &updates.data[updates.count - 1];
        *update = PlayerUpdate();
        update->bytes[0] = kind;
        update->bytes[1] = subkind;
        return update;
    }

    uint8_t active = 0;
    uint8_t runMode = 0;
    uint8_t attackMode = 0;
    int32_t levelSlot = -1;
    char name[kNameSize] = {};
    int32_t beingIndex = -1;
    uint8_t panelMode = 0;
    int32_t panelTarget = 0;
    int32_t panelParam = 0;
    int32_t highlightedObject = -1;
    // The percentages last given to the interface's bars.
    float manaBar = -1.0f;
    float staminaBar = -1.0f;
    float healthBar = -1.0f;
    ItemRecord heldItem; // type -1: none
    int32_t selectedSpellOrSkill = -1;
    UIItemGfx* cursorPicture = nullptr;
    uint8_t soundFlag = 0;
    uint32_t networkId = 0;
    uint8_t connectionState = 0; // 9: in the game
    // Real time (microseconds, the session's clock) of the last message from
    // (server) or to (client) the player.
    int64_t lastMessageTime = 0;
    uint32_t flags = 0;
    PlayerBeingView perBeingA[kBeings];
    PlayerBeingView perBeingB[kBeings];
    // The party leader of each being of the player's level as its client was
    // last told it; a being the client is told of anew gets it again.
    uint8_t partyLeaders[kBeings] = {};
    uint8_t levelMarks[kLevelMarks] = {};
    DynArray<PlayerItemChange> itemChanges;
    uint8_t newPlayerFlag = 0;
    DynArray<PlayerUpdate> updates;
    // A server had the player's client open its world map: the player may
    // travel by one pick there.
    uint8_t worldMapShown = 0;
};
