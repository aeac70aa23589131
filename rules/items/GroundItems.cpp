// Items that no being carries: on the ground of a level or in a container's
// grid, both in the level's one list of ground items. Adding and removing
// them (the last entry takes a removed one's place, and the handles naming
// it are renumbered), free spots for dropped items, the container item under
// a cell, and the item changes a server queues for the other players.
#include <climits>
#include <cstring>

#include "platform/core/Random.h"
#include "render/device/SpriteDraw.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemGrid.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace itemgrid;

namespace {

// Adds, removes and finds the entries of a level's ground item list. An item is named elsewhere by
// its index in that list, so RemoveGroundItem repairs each kind of reference it knows around the
// moment when the last entry changes place. AddGroundItem settles the position first, then appends
// the entry, gives it a picture and announces it. Both report through QueueItemChange, which
// stores the change with each player concerned; WriteItemChangeRecord turns such a change into a
// fixed layout of bytes. FindDropPosition and FindChestItemAt leave the list as it is.
constexpr int kChangeRemoved = 0;
constexpr int kChangeAdded = 4;
constexpr uint8_t kPanelChest = 2;
constexpr int kStatePickUp = 6;
constexpr int kScatterTries = 10;
constexpr int kDropTries = 10;
// The footprint of an item on the ground around its position.
constexpr Rect kItemFootprint{-30, -20, 30, 20};

// Multiplying before dividing keeps the spread: for a random number from 0 to 32767, x runs from
// -50 to 50 and y from -25 to 25. For example 16384 * 101 / 32768 is 50, which gives an x offset
// of 0.
void RandomOffset(int* npDx, int* npDy)
{
    *npDx = GameRand() * 101 / 32768 - 50;
    *npDy = GameRand() * 51 / 32768 - 25;
}

// Writes the low byte first whatever the machine's own byte order, and needs no alignment. The
// unsigned copy keeps the shifts free of sign bits: -2 becomes FE FF FF FF.
void Put32(uint8_t* npAt, int32_t value)
{
    const uint32_t v = uint32_t(value);
    npAt[0] = uint8_t(v);
    npAt[1] = uint8_t(v >> 8);
    npAt[2] = uint8_t(v >> 16);
    npAt[3] = uint8_t(v >> 24);
}

} // namespace

// The layout is fixed by offsets: kind at 0, the four values from 8, the three extras from 24, the
// item from 36. Its flags are byte 48, and attributes follow in unaligned steps of five, an id
// byte and a 32-bit value, so attribute 1 has its id at 54 and its value at 55 to 58. The reader
// must use the same offsets.
void WriteItemChangeRecord(const PlayerItemChange& change, uint8_t (&out)[kItemChangeRecordSize])
{
    // Bytes 1 to 7 are not written below, so without this they would carry whatever the caller's
    // buffer held.
    std::memset(out, 0, sizeof out);
    out[0] = uint8_t(change.kind);
    for (int i = 0; i < 4; ++i)
        Put32(out + 8 + 4 * i, change.values[i]);
    Put32(out + 24, change.extra[0]);
    Put32(out + 28, change.extra[1]);
    Put32(out + 32, change.extra[2]);
    uint8_t* item = out + 36;
    Put32(item, change.item.type);
    Put32(item + 4, change.item.count);
    Put32(item + 8, change.item.maximum);
    item[12] = change.item.flags;
    for (int i = 0; i < kItemAttributeSlots; ++i) {
        item[13 + 5 * i] = change.item.attributes[i].id;
        Put32(item + 14 + 5 * i, change.item.attributes[i].value);
    }
}

// Stores one change for each active player on the level except the local one. The meaning of a to
// g depends on the kind; a filter other than -1 narrows the receivers to that slot.
void RulesEngine::QueueItemChange(int levelSlot, int playerSlot, int kind, int a, int b, int c, int d,
                                  const ItemRecord* npItem, int e, int f, int g, int filter)
{
    if (_session == nullptr || !_session->IsNetworkGame() || !_session->IsServer())
        return;
    // The low two bits of the kind choose the audience: kinds such as 2 or 6 go to playerSlot
    // alone, while 0 and 4, used for ground items, go to everyone on the level and may pass -1 as
    // the player.
    const bool onlyTarget = (kind & 3) == 2;
    const int local = _session->GetLocalPlayerSlot();
    for (int slot = 0; slot < kRulesPlayerSlots; ++slot) {
        if ((onlyTarget && slot != playerSlot) || slot == local || (filter != -1 && slot != filter))
            continue;
        PlayerSlot* player = _session->GetPlayer(slot);
        if (player == nullptr || !player->active || player->levelSlot != levelSlot)
            continue;
        // Room must be made before the entry past the end is used. If that fails, only this player
        // is passed over.
        if (!player->itemChanges.Grow(1))
            continue;
        PlayerItemChange& change = player->itemChanges.data[player->itemChanges.count++];
        // The storage may still hold an earlier change, so it is reset before the fields are
        // filled.
        change = PlayerItemChange();
        change.kind = kind;
        change.values[0] = a;
        change.values[1] = b;
        change.values[2] = c;
        change.values[3] = d;
        if (npItem != nullptr) {
            change.item = *npItem;
        } else {
            // No item: the record carries zeros.
            change.item.type = 0;
            for (ItemAttribute& attribute : change.item.attributes)
                attribute = {0, 0};
        }
        change.extra[0] = e;
        change.extra[1] = f;
        change.extra[2] = g;
    }
}

// Packs the arguments for the other overload. The placement only points at the item, which must
// live until the call returns.
bool RulesEngine::AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item,
                                int hiddenThreshold, int64_t uniqueId, int value, int flags)
{
    GroundItemPlacement placement;
    placement.levelSlot = levelSlot;
    placement.x = x;
    placement.y = y;
    placement.container = container;
    placement.item = &item;
    placement.hiddenThreshold = hiddenThreshold;
    // The id travels as two 32-bit halves: 0x0000000500000007 gives low 7 and high 5. An id of -1
    // gives -1 in both, which the other overload takes as a request for a new id.
    placement.idLow = int32_t(uint32_t(uint64_t(uniqueId)));
    placement.idHigh = int32_t(uint32_t(uint64_t(uniqueId) >> 32));
    placement.value = value;
    placement.flags = flags;
    return AddGroundItem(placement);
}

bool RulesEngine::AddGroundItem(GroundItemPlacement placement)
{
    Level* level = FindLevel(placement.levelSlot);
    if (level == nullptr || placement.item == nullptr || placement.item->IsEmpty())
        return false;
    // The record may lie in the list itself; it is kept before the list changes.
    const ItemRecord item = *placement.item;
    const int levelSlot = placement.levelSlot;
    // Two ids mean "not numbered yet": all bits set, or all bits but the top one. Other ids are
    // kept, so an item can be added under an id it already has.
    const bool isNew = placement.idLow == -1 && (placement.idHigh == INT_MAX || placement.idHigh == -1);
    // The low half is made unsigned before it is joined; a negative one would otherwise spread its
    // sign over the high half.
    const uint64_t id = uint64_t(uint32_t(placement.idHigh)) << 32 | uint32_t(placement.idLow);
    // An entry with the same id is replaced, not doubled. The removal may renumber entries, so no
    // index taken before this point may be used afterwards.
    if (!isNew)
        if (const int existing = level->FindGroundItem(id); existing >= 0)
            RemoveGroundItem(levelSlot, existing, nullptr);

    int x = placement.x, y = placement.y;
    // Without kScatter the position is used as given, even if occupied. For a container, x and y
    // are a grid cell instead of a ground position.
    if ((placement.flags & GroundItemPlacement::kScatter) != 0) {
        if (placement.container < 0) {
            // The wanted spot is kept if nothing is in the way. Otherwise each try starts from
            // that same spot, since x and y change only on success, so the item does not wander
            // off step by step.
            if (FindObstacle(levelSlot, -1, &kItemFootprint, x, y, 0, -1) != -1) {
                bool found = false;
                for (int t = 0; t < kScatterTries && !found; ++t) {
                    int dx = 0, dy = 0;
                    RandomOffset(&dx, &dy);
                    if (FindObstacle(levelSlot, -1, &kItemFootprint, x + dx, y + dy, 0, -1) == -1) {
                        x += dx;
                        y += dy;
                        found = true;
                    }
                }
                // Without this flag an item that found no free spot is still added, at the
                // position first asked for.
                if (!found && (placement.flags & GroundItemPlacement::kFailWhenFull) != 0)
                    return false;
            }
        } else if (!FindFreeChestCell(levelSlot, placement.container, item, &x, &y) &&
                   (placement.flags & GroundItemPlacement::kFailWhenFull) != 0) {
            return false;
        }
    }

    // The serial is only raised once the entry exists, so a failed append uses up no number.
    ItemOnGround* added = level->AppendGroundItem(isNew ? level->groundItemSerial + 1 : id);
    if (added == nullptr)
        return false;
    if (isNew)
        ++level->groundItemSerial;
    const int index = int(level->groundItems.count) - 1;
    ItemOnGround& entry = *added;
    entry.x = x;
    entry.y = y;
    entry.container = placement.container;
    entry.hiddenThreshold = placement.hiddenThreshold;
    entry.item = item;
    entry.value = placement.value;

    // A hidden item on the ground, with a threshold of 0 or more, gets no picture here; one in a
    // container gets it whatever its threshold.
    if ((placement.hiddenThreshold < 0 || placement.container >= 0) && _session != nullptr)
        _session->CreateGroundItemGfx(*level, index);

    const int local = _session != nullptr ? _session->GetLocalPlayerSlot() : -1;
    const PlayerSlot* player = _session != nullptr ? _session->GetPlayer(local) : nullptr;
    const bool chestShown = placement.container >= 0 && player != nullptr && player->active &&
                            player->levelSlot == levelSlot && player->panelMode == kPanelChest &&
                            player->panelTarget == placement.container;
    // The id is read back from the entry because a new item's placement holds only the -1 marker,
    // while the other players need the number it was given.
    const uint64_t stored = entry.uniqueId;
    QueueItemChange(levelSlot, -1, kChangeAdded, int32_t(uint32_t(stored)), int32_t(uint32_t(stored >> 32)), x, y,
                    &item, placement.container, placement.hiddenThreshold, placement.value, -1);
    // The picture in an open chest panel comes last: the entry stays even
    // when it cannot be shown.
    if (chestShown && !ShowChestItem(levelSlot, index))
        return false;
    return true;
}

// Works in a strict order: references to the old indices are handled while the entry still exists,
// then the list changes, then highlights and hover are moved to the new index. Returns false only
// for an unknown level or an index outside the list.
bool RulesEngine::RemoveGroundItem(int levelSlot, int item, ItemRecord* npOut)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || item < 0 || uint32_t(item) >= level->groundItems.count)
        return false;
    // A full copy, because the slot is overwritten by the last entry while the id, container and
    // picture are still needed.
    const ItemOnGround removed = level->groundItems.data[item];
    if (npOut != nullptr)
        *npOut = removed.item;
    const int32_t handle = int32_t(objecthandle::kGroundItem | uint32_t(item));
    // The last entry takes the removed one's place (Level::RemoveGroundItemAt):
    // what names it by its index is renumbered.
    const int moved = int(level->groundItems.count) - 1;
    // With five items and item 1 removed, entry 4 becomes entry 1 and its handle changes to match.
    // When the last item is removed, both handles are equal and nothing needs to follow.
    const int32_t movedHandle = moved != item ? int32_t(objecthandle::kGroundItem | uint32_t(moved)) : handle;
    const int local = _session != nullptr ? _session->GetLocalPlayerSlot() : -1;

    // Text boxes naming ground items: this one goes, the moved one's follows it.
    if (_session != nullptr)
        _session->RetargetGroundItemTextBoxes(handle, movedHandle);

    if (IsLocalSimulation() && _session != nullptr) {
        for (int b = 0; b < Level::kBeingSlots; ++b) {
            Being* being = level->GetBeing(b);
            if (being == nullptr || being->behaviour.state != kStatePickUp)
                continue;
            // A being on its way to pick something up keeps the bare index, not a handle. If its
            // item goes, it drops back to state 0; if its item is the moved one, it must get the
            // new index or it would pick up the wrong thing.
            const int32_t target = int32_t(being->behaviour.stateParam);
            if (target == item)
                SetBeingState(levelSlot, b, 0);
            else if (target == moved)
                being->behaviour.stateParam = uint32_t(item);
        }
        // The local player's highlight goes with its look below.
        for (int s = 0; s < kRulesPlayerSlots; ++s) {
            PlayerSlot* player = _session->GetPlayer(s);
            if (s != local && player != nullptr && player->active && player->highlightedObject == handle)
                player->highlightedObject = objecthandle::kNone;
        }
    }

    // The change names the item by its unique id and carries no index, so the renumbering here
    // does not matter to those who receive it.
    QueueItemChange(levelSlot, -1, kChangeRemoved, int32_t(uint32_t(removed.uniqueId)),
                    int32_t(uint32_t(removed.uniqueId >> 32)), 0, 0, &removed.item, -1, 0, 0, -1);

    bool hovered = false, localLevel = false;
    if (_session != nullptr) {
        const PlayerSlot* player = _session->GetPlayer(local);
        // The highlight and the chest panel are cleared while the index still names this item and
        // its picture still exists.
        if (player != nullptr && player->highlightedObject == handle)
            SetHighlightedObject(levelSlot, local, handle, -1);
        if (player != nullptr && player->active && player->levelSlot == levelSlot &&
            player->panelMode == kPanelChest && removed.container >= 0 && player->panelTarget == removed.container)
            HideChestItem(levelSlot, item);
        hovered = hoverHandle == handle;
        localLevel = player != nullptr && player->levelSlot == levelSlot;
    }

    // The picture leaves the scene, which owned it.
    if (removed.gfx != nullptr) {
        // Taken out of the level before it is deleted, so that the level keeps no pointer to freed
        // memory.
        level->RemoveInteractive(removed.gfx);
        delete removed.gfx;
    }
    level->RemoveGroundItemAt(uint32_t(item));
    // Highlights of the moved entry (its picture keeps its look) follow it.
    if (moved != item && _session != nullptr) {
        for (int s = 0; s < kRulesPlayerSlots; ++s) {
            PlayerSlot* player = _session->GetPlayer(s);
            if (player != nullptr && player->levelSlot == levelSlot && player->highlightedObject == movedHandle)
                player->highlightedObject = handle;
        }
        // A handle holds only the index, not the level, so the same value on another level names a
        // different item. The hover is therefore changed only when the local player is on this
        // level.
        if (localLevel && hoverHandle == movedHandle)
            hoverHandle = handle;
    }
    // The hover target is looked for again once the item has left the list,
    // so that it cannot name the item that moved into its place.
    if (hovered) {
        hoverHandle = objecthandle::kNone;
        UpdateHoverTarget(-1, -1, 0, true, false);
    }
    return true;
}

// The position is both input and output: it is the centre of the search and stays unchanged when
// all tries fail. A spot must be free and also have a clear line from the start, so that an item
// does not land behind a wall.
void RulesEngine::FindDropPosition(int levelSlot, int* npX, int* npY)
{
    if (npX == nullptr || npY == nullptr)
        return;
    for (int t = 0; t < kDropTries; ++t) {
        int dx = 0, dy = 0;
        RandomOffset(&dx, &dy);
        if (FindObstacle(levelSlot, -1, &kItemFootprint, *npX + dx, *npY + dy, 0, -1) == -1 &&
            IsLineClear(levelSlot, *npX, *npY, *npX + dx, *npY + dy, true, true)) {
            *npX += dx;
            *npY += dy;
            return;
        }
    }
}

// Returns an index into the ground list, valid until the next removal, or -1. An item is found
// under any cell of its width and height, not just its stored corner cell.
int RulesEngine::FindChestItemAt(int levelSlot, int32_t container, int column, int row)
{
    Level* level = FindLevel(levelSlot);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (level == nullptr || items == nullptr)
        return -1;
    for (uint32_t i = 0; i < level->groundItems.count; ++i) {
        const ItemOnGround& stored = level->groundItems.data[i];
        // The type gives the size, so an item of unknown type cannot be found here.
        const ItemType* type = stored.container == container ? items->GetType(stored.item.type) : nullptr;
        if (type != nullptr && CellRect{stored.x, stored.y, type->width, type->height}.Contains(column, row))
            return int(i);
    }
    return -1;
}
