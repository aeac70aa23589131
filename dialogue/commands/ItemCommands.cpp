// Items and potions: taking, giving, destroying, making new ones and laying
// them on the ground.
#include <cstdio>

#include "dialogue/commands/WorldCommands.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace worldcommands;

namespace {

// Passed as the last argument of FindItem when CmdGiveAllItems searches without naming a type;
// FindType passes 0 there.
constexpr int kFindAnyFreeItem = 2;
// Compared with the kind number a script passes; CreateRandomItem makes nothing for a kind other
// than these two.
constexpr int kRandomEquipment = 0;
constexpr int kRandomPotion = 1;

// An item of the type with the being: its place and index.
bool FindType(Being& being, const std::u16string& typeWord, int* npPlace, int* npIndex)
{
    const std::string name = Narrow(typeWord, 10000);
    const int type = GetScriptHost().FindItemType(name.c_str());
    // The test for a negative type must come first: CmdGiveAllItems passes -1 to FindItem to
    // search without a type, so an unknown word must not get that far.
    return type >= 0 && being.FindItem(nullptr, type, -1, npPlace, npIndex, 0);
}

bool FindPotionSet(Being& being, const uint8_t npSet[5], int* npPlace, int* npIndex)
{
    // The script's five ids are copied into an array of six that ends with 255, so the caller's
    // set stays as it is whatever FindPotion does with ids.
    uint8_t ids[6] = {npSet[0], npSet[1], npSet[2], npSet[3], npSet[4], 255};
    return being.FindPotion(ids, npPlace, npIndex, true, false);
}

// Removes the item and hands its record out through npOut. Hand, CmdGetPotion and CmdGiveAllItems
// also test the record for being empty before they pass it on.
bool Take(ScriptContext& context, int being, int place, int index, ItemRecord* npOut)
{
    RulesEngine* rules = Rules();
    return rules && rules->TakeItem(context.levelIndex, being, place, index, npOut, false);
}

// Sends the player the text npTextId with the item's name as its one argument. Without an item
// database the message still goes out, with an empty name.
void Tell(ScriptContext& context, const char* npTextId, const ItemRecord& item)
{
    RulesEngine* rules = Rules();
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    if (!rules || !context.player)
        return;
    std::u16string name;
    if (items)
        items->GetItemName(name, &item);
    rules->MessageToPlayer(OwnerOf(context), 0, npTextId, {name.c_str()});
}

// Gives the item to the being; an item that finds no room goes back where
// it came from (when it came from somewhere), so that nothing is lost.
bool Give(ScriptContext& context, int being, ItemRecord item, int fromBeing, int place, int index)
{
    RulesEngine* rules = Rules();
    if (!rules)
        return false;
    // Kept from before GiveItem, so that what goes back on failure is the record as it was taken,
    // whatever GiveItem does to item.
    const ItemRecord copy = item;
    if (rules->GiveItem(context.levelIndex, being, item, 0))
        return true;
    // A negative fromBeing marks an item with no place to return to, such as a newly made one. The
    // result is false even when the item was put back; CmdGiveAllItems relies on that to stop.
    if (fromBeing >= 0)
        rules->PlaceItem(context.levelIndex, fromBeing, place, index, copy);
    return false;
}

// Moves an item of the giver to the receiver with a message to the player.
void Hand(ScriptContext& context, int giver, int place, int index, int receiver, const char* npTextId)
{
    ItemRecord item;
    // Once Take succeeds the giver no longer has the item, so its old place and index are passed
    // on to Give as the way back.
    if (!Take(context, giver, place, index, &item) || item.IsEmpty())
        return;
    Tell(context, npTextId, item);
    Give(context, receiver, item, giver, place, index);
}

bool CreateRandomItem(int kind, ItemRecord& item)
{
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    if (!items)
        return false;
    if (kind == kRandomEquipment) {
        const int difficulty = GetScriptHost().GetDifficulty();
        // The chance in percent of the first outcome below: 20 at difficulty 0, 40 at difficulty
        // 2, 30 at any other.
        const int greater = difficulty == 0 ? 20 : difficulty == 2 ? 40 : 30;
        // Scales the random number to 1 to 100: 0 gives 1, and GAME_RAND_MAX gives 100 because the
        // divisor is one larger. The 64-bit product cannot overflow. At difficulty 0 a roll of 20
        // still passes 6 and a roll of 21 passes 5.
        const int roll = 1 + int(int64_t(GameRand()) * 100 / (int64_t(GAME_RAND_MAX) + 1));
        return items->CreateRandomEquipment(item, roll <= greater ? 6 : 5);
    }
    if (kind == kRandomPotion)
        return items->CreateRandomPotion(item, false);
    return false;
}

bool CreateNewItem(const std::u16string& typeWord, ItemRecord& item)
{
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    const std::string name = Narrow(typeWord, 10000);
    const int type = GetScriptHost().FindItemType(name.c_str());
    // An unknown word or a failed CreateItem ends here, so random attributes are only added to an
    // item that was really made.
    if (!items || type < 0 || !items->CreateItem(item, type, 1))
        return false;
    items->AddRandomAttributes(item, 5, false, true);
    return true;
}

// Lays the item on the ground at (x, y); -1 for either means beside the player.
void LayOnGround(ScriptContext& context, int x, int y, const ItemRecord& item)
{
    RulesEngine* rules = Rules();
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    if (!rules || !context.level)
        return;
    // One missing coordinate is enough to replace both: (120, -1) does not keep the 120. The
    // player's centre is the starting point that FindDropPosition may then change.
    if ((x == -1 || y == -1) && context.player) {
        if (!context.player->gfx)
            return;
        context.player->gfx->GetCentre(&x, &y);
        rules->FindDropPosition(context.levelIndex, &x, &y);
    }
    // Still -1 when there is no player to take a position from; nothing is laid then.
    if (x == -1 || y == -1)
        return;
    const ItemType* type = items ? items->GetType(item.type) : nullptr;
    GroundItemPlacement placement;
    placement.levelSlot = context.levelIndex;
    placement.x = x;
    placement.y = y;
    placement.container = -1;
    // Only a pointer to the caller's local record, valid no longer than the command that made the
    // item.
    placement.item = &item;
    placement.hiddenThreshold = type ? type->Percievability : 0;
    placement.flags = GroundItemPlacement::kScatter;
    rules->AddGroundItem(placement);
}

} // namespace

// The item goes from the player to the partner, the reverse of CmdGiveItem. FindType stands last
// in the condition because it needs the player, and because place and index count only once it has
// succeeded.
void CmdGetItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    if (context.level && context.player && context.partner && FindType(*context.player, args.words[0], &place, &index))
        Hand(context, context.playerIndex, place, index, context.partnerIndex, "ItemTakenAway");
}

void CmdDestroyPlayerItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    ItemRecord item;
    // Taking without giving is what destroys the item: the record ends with this function, after
    // Tell has used it for the name.
    if (context.level && context.player && FindType(*context.player, args.words[0], &place, &index) &&
        Take(context, context.playerIndex, place, index, &item))
        Tell(context, "ItemDestroyed", item);
}

void CmdDestroyAllPlayerItems(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level || !context.player)
        return;
    Being& player = *context.player;
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    // An item is kept only if its type is found and is a quest type.
    auto keep = [&](const ItemRecord& item) {
        const ItemType* type = items ? items->GetType(item.type) : nullptr;
        return type && type->IsQuest();
    };
    // The reference may point into the live inventory, which Take changes, so item is not read
    // after the call.
    auto drop = [&](int place, int index, const ItemRecord& item) {
        if (item.IsEmpty() || keep(item))
            return;
        ItemRecord taken;
        Take(context, context.playerIndex, place, index, &taken);
    };
    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        drop(kPlaceEquipment, slot, player.inventory.equipment[slot]);
    // Runs backwards so that removing an entry does not shift those still to be visited. The count
    // is tested again each round because a Take may shrink the bag by more than one: if it falls
    // from 5 to 2 after entry 4, entries 3 and 2 are skipped and the loop goes on with 1.
    for (int i = int(player.inventory.bag.count) - 1; i >= 0; --i) {
        if (uint32_t(i) >= player.inventory.bag.count)
            continue;
        // Copied, since taking the item changes the bag it lies in.
        const BagEntry entry = player.inventory.bag.data[i];
        drop(entry.x, entry.y, entry.item);
    }
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        drop(kPlaceStoredWeapons, i, player.inventory.stored[i]);
    // A second pass over the equipment catches whatever has come into the slots while the bag and
    // the stored weapons were emptied; empty slots and quest items are passed over again.
    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        drop(kPlaceEquipment, slot, player.inventory.equipment[slot]);
    for (int slot = 0; slot < kBeltSlots; ++slot)
        if (player.inventory.belt[slot].kind == kBeltItem)
            drop(kPlaceBelt, slot, player.inventory.belt[slot].item);
}

void CmdDestroyItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    ItemRecord item;
    // Destroys the partner's item without a message, unlike CmdDestroyPlayerItem.
    if (context.level && context.partner && FindType(*context.partner, args.words[0], &place, &index))
        Take(context, context.partnerIndex, place, index, &item);
}

void CmdGetPotion(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    if (!context.level || !context.player || !context.partner ||
        !FindPotionSet(*context.player, args.potion, &place, &index))
        return;
    ItemRecord item;
    if (!Take(context, context.playerIndex, place, index, &item) || item.IsEmpty())
        return;
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    const int kind = items ? items->GetQuantityKind(&item, item.type, nullptr) : 0;
    // Take removes the whole stack, but only one potion changes hands. Of 5 potions, a record of 4
    // goes back to the same place and item goes on with a count of 1.
    if (kind == kQuantityStack && item.count > 1) {
        ItemRecord rest = item;
        rest.count = item.count - 1;
        item.count = 1;
        if (RulesEngine* rules = Rules())
            rules->PlaceItem(context.levelIndex, context.playerIndex, place, index, rest);
    }
    Tell(context, "ItemTakenAway", item);
    Give(context, context.partnerIndex, item, -1, 0, 0);
}

void CmdGiveItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    if (context.level && context.player && context.partner &&
        FindType(*context.partner, args.words[0], &place, &index))
        Hand(context, context.partnerIndex, place, index, context.playerIndex, "ItemTaken");
}

void CmdGiveAllItems(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level || !context.player || !context.partner)
        return;
    // Bounded by the partner's items: every round takes one away or stops.
    for (int guard = 0; guard < 10000; ++guard) {
        int place = 0, index = 0;
        // Searches afresh each round, since the last Take may have changed the places and indices.
        if (!context.partner->FindItem(nullptr, -1, -1, &place, &index, kFindAnyFreeItem))
            return;
        ItemRecord item;
        if (!Take(context, context.partnerIndex, place, index, &item) || item.IsEmpty())
            return;
        Tell(context, "ItemTaken", item);
        // A refused item is back with the partner, and the next search could find it again, so the
        // command ends here.
        if (!Give(context, context.playerIndex, item, context.partnerIndex, place, index))
            return;
    }
}

void CmdGiveRandomItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    ItemRecord item;
    if (!context.level || !context.player || !CreateRandomItem(args.values[0], item))
        return;
    Tell(context, "ItemTaken", item);
    Give(context, context.playerIndex, item, -1, 0, 0);
}

void CmdAddRandomItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    ItemRecord item;
    // The kind is the third argument here, after x and y; in CmdGiveRandomItem it is the first.
    if (context.level && CreateRandomItem(args.values[2], item))
        LayOnGround(context, args.values[0], args.values[1], item);
}

void CmdGiveNewItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    // Traces for the log only: a box for each would stop the game twice.
    char line[200];
    // The string from Narrow lives only until the end of this statement, long enough for the call.
    // A line too long for the buffer is cut.
    std::snprintf(line, sizeof line, "INFO: Givenewitem \"%s\" - start", Narrow(args.words[0], 120).c_str());
    ErrorLog::WriteLine(line);
    ItemRecord item;
    if (context.level && context.player && CreateNewItem(args.words[0], item)) {
        Tell(context, "ItemTaken", item);
        Give(context, context.playerIndex, item, -1, 0, 0);
    }
    // Written even when no item was made, so each start line has its end line.
    ErrorLog::WriteLine("INFO: Givenewitem - end");
}

void CmdAddNewItem(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    ItemRecord item;
    if (context.level && CreateNewItem(args.words[2], item))
        LayOnGround(context, args.values[0], args.values[1], item);
}

void CmdGivePotion(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    int place = 0, index = 0;
    if (context.level && context.player && context.partner &&
        FindPotionSet(*context.partner, args.potion, &place, &index))
        Hand(context, context.partnerIndex, place, index, context.playerIndex, "ItemTaken");
}

void CmdGiveNewPotion(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    ItemDatabase* items = GetScriptHost().GetItemDatabase();
    ItemRecord item;
    if (!context.level || !context.player || !items || !items->CreateRandomPotion(item, false))
        return;
    // The random potion serves as a base whose first five attributes are replaced by the script's
    // ids, each with value 5; further slots stay as CreateRandomPotion left them. This comes
    // before Tell, so the name is that of the finished potion.
    for (int i = 0; i < 5 && i < kItemAttributeSlots; ++i) {
        item.attributes[i].id = args.potion[i];
        item.attributes[i].value = 5;
    }
    Tell(context, "ItemTaken", item);
    Give(context, context.playerIndex, item, -1, 0, 0);
}
