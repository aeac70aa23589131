// Using items: drinking potions, reading magic books, learning spells from
// scrolls, readying and casting seals; the belt slots, the three quick-weapon
// sets, destroying items, and the item pictures of the item areas (icons
// with their tints, the chest pages).
#include <cstdio>
#include <string>
#include <utility>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/Stream/BufferedFile.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemGrid.h"
#include "ui/items/UIItemGfx.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace itemgrid;

namespace {

constexpr uint32_t kSlotSpellsChanged = 0x10;
// Stands for no spell or no skill when a belt slot becomes active. It is separate from
// objecthandle::kNone, which fills target arguments.
constexpr uint8_t kNone = 255;
constexpr uint8_t kPanelChest = 2;
constexpr int kMouseChooseTarget = 4;
constexpr int kSealActsAtOnce = 7; // a seal kind that needs no target
// Skill number of the magic book type 0; the book's MagicType is added to it, so type 3 teaches
// skill 73.
constexpr int kSkillFirst = 70;
// Indexed by the set number, so the order must follow the sets 0, 1 and 2.
constexpr const char* kQuickWeaponButtons[kQuickWeaponSets] = {"lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn"};
// Rows of the animation-type table that are attack moves.
constexpr int kAttackRows[] = {7, 9, 10, 11, 14, 15, 19};

// Null stands for a missing database, an empty record or a type the database does not give, so
// callers need only one test.
const ItemType* TypeOf(ItemDatabase* npItems, const ItemRecord& item)
{
    return npItems != nullptr && !item.IsEmpty() ? npItems->GetType(item.type) : nullptr;
}

// Takes null, so the result of TypeOf can be passed straight in.
bool IsSeal(const ItemType* npType) { return npType != nullptr && npType->itemClass == kItemSeal; }

// A seal still has uses: a count above 0, or no maximum at all.
bool HasUsesLeft(const ItemRecord& seal) { return seal.count > 0 || seal.maximum == 0; }

// Whether the being is the one the local player controls.
bool IsLocalPlayerBeing(RulesSession& session, const Being& being)
{
    // Compares level slot and index rather than addresses. Without a controlled being the call
    // fails and the answer is false.
    int levelSlot = -1, index = -1;
    return session.GetPlayerBeing(session.GetLocalPlayerSlot(), &levelSlot, &index) &&
           levelSlot == being.levelSlot && index == being.index;
}

// The attribute ids of a potion's ingredients, ended by 255.
void IngredientIds(const ItemRecord& potion, uint8_t (&ids)[kItemAttributeSlots + 1])
{
    // The array is one longer than the attribute slots, so the end mark still fits when every slot
    // is filled. Ingredients 12 and 30 give 12, 30, kAttributeEnd; what follows the mark is not
    // set.
    int n = 0;
    for (int i = 0; i < kItemAttributeSlots && potion.attributes[i].id != kAttributeEnd; ++i)
        ids[n++] = potion.attributes[i].id;
    ids[n] = kAttributeEnd;
}

} // namespace

// ---- using an item

bool RulesEngine::UseItem(Being& being, int place, int index, ItemRecord* npItem, int32_t target, int x, int y)
{
    // The result tells whether the item was used, or handed on as a seal or a client's request.
    // With npItem the caller's own record is used and place and index are not read for it; without
    // it the item is taken from the being's place.
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (items == nullptr)
        return false;
    const int levelSlot = being.levelSlot, self = being.index;
    // The steps below reach the being by level slot and index. An object that is not the one
    // registered there would have its item taken from another being.
    if (FindBeing(levelSlot, self) != &being)
        return false;

    // 1. What is used: the record, or the item at the place.
    ItemRecord item;
    int fromPlace = place, fromIndex = index;
    if (npItem == nullptr) {
        // The item is only looked at here and stays in its place, so the refusals below need not
        // put anything back. fromPlace and fromIndex receive where it lies, for the real take in
        // step 5 and the return in step 8.
        if (!TakeItem(levelSlot, self, place, index, &item, true, &fromPlace, &fromIndex)) {
            // A belt slot without an item may hold a spell or a skill, which UseBeltSlot makes
            // active.
            if (place == kPlaceBelt && being.IsPlayerControlled())
                return UseBeltSlot(being.playerSlot, index, true);
            return false;
        }
    } else {
        if (npItem->IsEmpty())
            return false;
        // Work goes on in a copy. The caller's record is written only in step 8, so each earlier
        // return leaves it as it was, and a caller that took the item out of a chest can put it
        // back.
        item = *npItem;
    }
    const ItemType* type = TypeOf(items, item);
    if (type == nullptr)
        return false;

    // 2. The use rules.
    const char* reason = nullptr;
    // The reason is a text id and goes only to a being a player controls; others are refused
    // silently.
    if (!CanUseItem(levelSlot, self, item, &reason)) {
        if (being.IsPlayerControlled() && reason != nullptr)
            MessageToPlayer(being.playerSlot, 0, reason);
        return false;
    }

    // 3. A seal is readied, or cast at the target.
    if (type->itemClass == kItemSeal) {
        // No target and no point: the seal is only readied, and PrepareSeal decides whether it can
        // act at once or must be aimed.
        if (target == -1 && x == -1 && y == -1) {
            PrepareSeal(being, place, index, true);
            return true;
        }
        // A handle without kind bits is a plain being index. The cast then aims at that being's
        // centre, replacing the given point; if the being is not found, the given point stays.
        if (target != -1 && (uint32_t(target) & objecthandle::kKindMask) == 0) {
            if (Being* aimed = FindBeing(levelSlot, target))
                GetBeingCentre(*aimed, &x, &y);
        }
        // CastSeal works from the seal that PrepareSeal noted in the being's behaviour, not from
        // the local copy. The true returned here means the seal was handled, not that the cast was
        // granted.
        CastSeal(being, target, x, y);
        return true;
    }

    // 4. A client asks the server.
    if (_session->IsNetworkGame() && !_session->IsServer()) {
        // The rules above have already been checked on this machine, but nothing is taken or
        // changed here. The place goes out as it was given, and true means only that the request
        // was sent.
        _session->SendUseItemRequest(place, index, target, x, y);
        return true;
    }

    // 5. The item comes out of its place.
    if (npItem == nullptr && !TakeItem(levelSlot, self, fromPlace, fromIndex, &item, false))
        return false;
    // Step 7 may empty the record, while step 9 still needs the mixture to look for a matching
    // potion.
    const ItemRecord original = item;

    // 6. What the class does.
    auto tell = [&](const char* npTextId) {
        if (being.IsPlayerControlled())
            MessageToPlayer(being.playerSlot, 0, npTextId);
    };
    bool used = false;
    switch (type->itemClass) {
    case kItemPotion: used = DrinkPotion(levelSlot, self, item); break;
    case kItemBookMagic: {
        // A book of MagicType 2 teaches skill 72. It is spent only when the skill has no rank yet;
        // otherwise it stays unused and goes back in step 8.
        const int skill = kSkillFirst + type->book.MagicType;
        if (being.GetSkillRank(skill) > 0) {
            tell("BookMagic_NoNeedToLearn");
        } else {
            being.AddSkillPoints(skill, 1);
            tell("BookMagic_Learned");
            used = true;
        }
        break;
    }
    case kItemScroll: {
        // The spell number indexes SpellsFlags, so it must lie in 0 to kSpellCount - 1. A scroll
        // with another first attribute or a number out of range counts as not used and is kept.
        const ItemAttribute& first = item.attributes[0];
        if (first.id != kAttributeScrollSpell || first.value < 0 || first.value >= kSpellCount)
            break;
        // Only the lowest bit is set and the other flags of the spell stay. A spell already known
        // is not refused: the scroll is spent all the same.
        being.attribs.SpellsFlags[first.value] |= 1;
        tell("Scroll_Learned");
        // Marks the player's spells as changed; a being without a player has no slot to mark.
        if (PlayerSlot* player = being.IsPlayerControlled() ? _session->GetPlayer(being.playerSlot) : nullptr)
            player->flags |= kSlotSpellsChanged;
        used = true;
        break;
    }
    default: break;
    }

    // 7. A used item loses one piece of a stack, or is gone.
    if (used) {
        // A stack of 5 becomes 4 and goes back; a stack of 1 is emptied. Items that are not stacks
        // are emptied whatever their count says.
        if (items->GetQuantityKind(&item, item.type, nullptr) == kQuantityStack && item.count >= 2)
            --item.count;
        else
            item.MakeEmpty();
    }

    // 8. What is left goes back.
    if (npItem != nullptr)
        *npItem = item;
    else if (!item.IsEmpty())
        PlaceItem(levelSlot, self, fromPlace, fromIndex, item);

    // 9. A belt slot whose potion is used up takes another of the same mixture.
    if (used && npItem == nullptr && item.IsEmpty() && fromPlace == kPlaceBelt && type->itemClass == kItemPotion) {
        // Only a potion used from its belt place gets a successor, and only once the slot is
        // empty: a stack with pieces left has already gone back there.
        uint8_t ids[kItemAttributeSlots + 1];
        IngredientIds(original, ids);
        int p = 0, i = 0;
        ItemRecord next;
        // The successor is taken out before it is put on the belt. If the belt refuses it, it
        // returns to the place it came from, so it is not lost between the two.
        if (being.FindPotion(ids, &p, &i, false, true) && TakeItem(levelSlot, self, p, i, &next, false) &&
            !PlaceItem(levelSlot, self, kPlaceBelt, fromIndex, next))
            PlaceItem(levelSlot, self, p, i, next);
    }

    // 10. The use sound of the class.
    if (used && being.IsPlayerControlled()) {
        const ItemClassInfo* info = GetItemClassInfo(type->itemClass);
        if (info != nullptr && info->useSound != nullptr && info->useSound[0] != '\0')
            _session->PlayPlayerSound(being.playerSlot, info->useSound, true);
    }
    // False here means the item had no effect and was given back unchanged in number.
    return used;
}

// Uses or activates what a belt slot holds. True comes only from UseItem; making a slot active
// returns false, since nothing has been used yet. With `activate` false, spells and skills are
// left alone and an item goes straight to UseItem.
bool RulesEngine::UseBeltSlot(int playerSlot, int beltSlot, bool activate)
{
    int levelSlot = -1, index = -1;
    if (_session == nullptr || beltSlot < 0 || beltSlot >= kBeltSlots ||
        !_session->GetPlayerBeing(playerSlot, &levelSlot, &index))
        return false;
    Being* self = FindBeing(levelSlot, index);
    if (self == nullptr)
        return false;
    const BeltEntry& entry = self->inventory.belt[beltSlot];
    // The slot becomes the active one, with its spell or skill.
    auto makeActive = [&](int spell, int skill) {
        // The former active slot is given up before the new one is set, and the spell or skill
        // follows last, so that it belongs to the new slot.
        _session->DeactivateBeltSlot();
        _session->ActivateBeltSlot(beltSlot);
        _session->SetActiveBeltSpellAndSkill(spell, skill);
        return false;
    };
    switch (entry.kind) {
    case kBeltItem:
        if (entry.item.IsEmpty())
            return false;
        // An active seal slot carries neither spell nor skill, hence kNone for both; the seal
        // itself stays in the slot.
        if (activate && IsSeal(TypeOf(_session->GetItemDatabase(), entry.item)))
            return makeActive(kNone, kNone);
        return UseItem(*self, kPlaceBelt, beltSlot, nullptr, objecthandle::kNone, -1, -1);
    case kBeltSpell: return activate ? makeActive(entry.value, kNone) : false;
    case kBeltSkill: return activate ? makeActive(kNone, entry.value) : false;
    default: return false;
    }
}

// ---- seals

bool RulesEngine::PrepareSeal(Being& being, int place, int index, bool flag)
{
    // Notes a seal for CastSeal and, for the local player, starts the aiming. True is returned
    // only for the kind that acts at once; a seal that waits for its target returns false, as does
    // a failed check.
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    const int levelSlot = being.levelSlot, self = being.index;
    ItemRecord seal;
    int p = place, i = index;
    // The seal is only looked at. It stays in its place until CastSeal has its cast accepted.
    if (items == nullptr || FindBeing(levelSlot, self) != &being ||
        !TakeItem(levelSlot, self, place, index, &seal, true, &p, &i))
        return false;
    const ItemType* type = TypeOf(items, seal);
    // The item must be a seal, have uses left and pass the casting rules before the noted seal is
    // replaced.
    if (!IsSeal(type) || !HasUsesLeft(seal) || !CanCastSpell(levelSlot, self, kSpellSeal, &seal, nullptr, true, nullptr))
        return false;

    BeingBehaviour& bh = being.behaviour;
    // CastSeal finds the seal again by this place and compares it with this copy. A seal moved or
    // changed while the player aims therefore cannot be cast.
    bh.castSeal = seal;
    bh.castSealPlace = p;
    bh.castSealIndex = i;
    const bool local = IsLocalPlayerBeing(*_session, being);

    if (type->seal.type == kSealActsAtOnce) {
        // Without the flag the seal is only noted, and the caller learns from true that it needs
        // no aiming.
        if (!flag)
            return true;
        if (local)
            _session->SelectItemForUse(p, i);
        CastSeal(being, objecthandle::kNone, 0, 0);
        return true;
    }
    if (local) {
        const PlayerSlot* player = _session->GetPlayer(_session->GetLocalPlayerSlot());
        // An open panel must give way before aiming starts. If it cannot, the readying stops here,
        // before the mouse mode changes.
        if (player != nullptr && player->panelMode != 0 && !_session->RequestPanel(0, 0))
            return false;
        if (_session->IsComponentActive("invbtns-left_uic"))
            ToggleInventoryPanel(true);
    }
    // Loads the casting move ahead of the cast.
    int error = 0;
    // The moves are released at once because only the loading is wanted; each set acquired needs
    // its release, and null needs none.
    if (MoveSet* moves = _session->AcquireSpellMoves(being, kSpellSeal, &seal, &error))
        _session->ReleaseSpellMoves(moves);
    if (local) {
        _session->SetMouseMode(kMouseChooseTarget, false);
        _session->SelectItemForUse(p, i);
    }
    // Nothing is cast yet: the seal waits for a target and a later CastSeal.
    return false;
}

// Casts the seal noted by PrepareSeal, which must have run before. The seal is checked, the cast
// requested, and only then is a use taken off. True means the cast was accepted, whatever happens
// to the seal afterwards.
bool RulesEngine::CastSeal(Being& being, int aimBeing, int x, int y)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    const int levelSlot = being.levelSlot, self = being.index;
    if (items == nullptr || FindBeing(levelSlot, self) != &being)
        return false;
    const bool local = IsLocalPlayerBeing(*_session, being);
    if (local) {
        if (!_session->IsMouseModeInterruptible())
            return false;
        // Mouse mode and being state are reset before the seal is checked, so aiming ends even
        // when the checks below fail.
        _session->SetMouseMode(0, false);
    }
    SetBeingState(levelSlot, self, 0);

    // The readied seal must still lie where it was, unchanged.
    BeingBehaviour& bh = being.behaviour;
    ItemRecord seal;
    int place = bh.castSealPlace, index = bh.castSealIndex;
    if (!TakeItem(levelSlot, self, bh.castSealPlace, bh.castSealIndex, &seal, true, &place, &index))
        return false;
    const ItemType* type = TypeOf(items, seal);
    // The comparison covers the whole record, so another seal put into the same place since the
    // readying is refused.
    if (!IsSeal(type) || !HasUsesLeft(seal) || !(seal == bh.castSeal))
        return false;
    // Noted before the seal leaves the slot, as the belt may hold something else by the time it is
    // needed.
    const bool activeSlot = local && place == kPlaceBelt && index == _session->GetActiveBeltSlot();

    // The cast is asked for while the seal is still held: a refused cast
    // spends no use.
    CastRequest request;
    request.levelSlot = levelSlot;
    request.being = self;
    request.spell = kSpellSeal;
    request.target = aimBeing;
    request.x = x;
    request.y = y;
    if (!RequestCastSpell(request))
        return false;

    // The cast has already been accepted, so a seal that can no longer be taken out does not turn
    // the result into a failure.
    if (!TakeItem(levelSlot, self, place, index, &seal, false))
        return true;
    // Only a player's being pays. With count 1 and maximum 5 the count drops to 0 and the seal is
    // used up; with maximum 0 it goes back whatever its count.
    if (being.IsPlayerControlled())
        --seal.count;
    if (HasUsesLeft(seal)) {
        PlaceItem(levelSlot, self, place, index, seal);
    } else if (place == kPlaceBelt) {
        // The belt slot takes another seal of the same kind, else any.
        int p = 0, i = 0;
        ItemRecord next;
        // A seal found for the slot is taken out first and returned to its old place if the belt
        // refuses it.
        if ((being.FindSeal(&p, &i, false, type->seal.type) || being.FindSeal(&p, &i, false, -1)) &&
            TakeItem(levelSlot, self, p, i, &next, false) && !PlaceItem(levelSlot, self, kPlaceBelt, index, next))
            PlaceItem(levelSlot, self, p, i, next);
    }
    // The slot that was active before the cast is active again after it, also when it now holds
    // the next seal.
    if (activeSlot)
        _session->ActivateBeltSlot(index);
    return true;
}

// ---- quick weapons

bool RulesEngine::SelectQuickWeapons(int playerSlot, int set, int flags)
{
    if (_session == nullptr || playerSlot < 0 || playerSlot >= kRulesPlayerSlots)
        return false;
    int levelSlot = -1, index = -1;
    // A player without a being has nothing to switch, which counts as success; only a bad slot or
    // set number, or an item that finds no place, gives false.
    if (!_session->GetPlayerBeing(playerSlot, &levelSlot, &index))
        return true;
    Being* self = FindBeing(levelSlot, index);
    if (self == nullptr)
        return true;
    if (set < 0 || set >= kQuickWeaponSets)
        return false;
    Inventory& inventory = self->inventory;
    // quickSets[0] is the set in hand, and the other two entries name the sets stored in the
    // weapon pairs.
    if (inventory.quickSets[0] == set)
        return true;
    const bool client = _session->IsNetworkGame() && !_session->IsServer();
    // A client normally only asks. Flag bit 1 lets it switch its own record of the sets, without
    // moving any item.
    if (client && (flags & 1) == 0) {
        _session->SendQuickWeaponsRequest(set);
        return true;
    }
    // Entry 1 belongs to stored records 0 and 1, entry 2 to records 2 and 3. With quickSets 0, 1,
    // 2 and set 2 wanted, pairByte is 2 and pair is 2; after the swap the entries read 2, 1, 0.
    const int pairByte = inventory.quickSets[1] == set ? 1 : 2;
    const int pair = pairByte == 1 ? 0 : 2;

    BeingMotion motion;
    if (_session->GetBeingMotion(*self, &motion))
        for (int row : kAttackRows)
            if (motion.row == row) {
                // A being in one of the attack moves is given a new action before its weapon
                // changes; other motions run on.
                SetAction(levelSlot, index, -2, 0, 0, 0, 0, 0);
                break;
            }

    ItemRecord weapon, shield, spareWeapon, spareShield;
    if (!client) {
        // All four places are emptied before anything is put down, so that neither pair has to go
        // into an occupied place. A place with nothing in it leaves its record empty, and `put`
        // skips it.
        TakeItem(levelSlot, index, kPlaceEquipment, kSlotWeapon, &weapon, false);
        TakeItem(levelSlot, index, kPlaceEquipment, kSlotShield, &shield, false);
        TakeItem(levelSlot, index, kPlaceStoredWeapons, pair, &spareWeapon, false);
        TakeItem(levelSlot, index, kPlaceStoredWeapons, pair + 1, &spareShield, false);
        // A remote player's switch goes out with the world state that
        // follows in this frame: a player switching back and forth costs
        // the server no world state of its own each time.
        if (_session->IsNetworkGame() && playerSlot == _session->GetLocalPlayerSlot())
            _session->SendWorldState(playerSlot, 0);
    }
    std::swap(inventory.quickSets[0], inventory.quickSets[pairByte]);
    const int local = _session->GetLocalPlayerSlot();
    // The server tells a remote player of its new set; the local player's button is locked on this
    // machine instead.
    if (playerSlot != local && _session->IsNetworkGame() && _session->IsServer())
        _session->SendQuickWeapons(playerSlot, set);
    else if (playerSlot == local)
        SetButtonState(kQuickWeaponButtons[set], "lock", 0, true);
    if (client)
        return true;
    bool placed = true;
    auto put = [&](int place, int slot, const ItemRecord& item) {
        if (!item.IsEmpty() && !PlaceItem(levelSlot, index, place, slot, item))
            placed = false;
    };
    put(kPlaceEquipment, kSlotWeapon, spareWeapon);
    put(kPlaceEquipment, kSlotShield, spareShield);
    put(kPlaceStoredWeapons, pair, weapon);
    put(kPlaceStoredWeapons, pair + 1, shield);
    // False when at least one of the items was refused by its new place; the sets have been
    // switched all the same.
    return placed;
}

// ---- destroying an item

bool RulesEngine::DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly)
{
    // With checkOnly the method only answers whether the item could be destroyed: no sound, no
    // request, no removal and no script. Source kinds 1 and 3 are the being's own places, 2 is the
    // open chest, and others mean the ground.
    if (_session == nullptr)
        return false;
    const int local = _session->GetLocalPlayerSlot();
    if (!checkOnly) {
        if (playerSlot == local)
            _session->PlayPlayerSound(local, "UI\\DestroyItem", true);
        // A client leaves the removal to the server and returns true once the request is sent.
        if (_session->IsNetworkGame() && !_session->IsServer()) {
            _session->SendDestroyItemRequest(sourceKind, place, index);
            return true;
        }
    }
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(playerSlot, &levelSlot, &being) || FindBeing(levelSlot, being) == nullptr)
        return false;
    // A remote player destroys only what it holds: the items of its own
    // being's places, not a chest's or the ground's. A client's check
    // answers as its server will.
    const bool held = sourceKind == 1 || sourceKind == 3;
    const bool remote = playerSlot != local || (_session->IsNetworkGame() && !_session->IsServer());
    if (remote && !held)
        return false;
    Level* level = FindLevel(levelSlot);
    ItemRecord item;
    if (held) {
        if (!TakeItem(levelSlot, being, place, index, &item, checkOnly))
            return false;
    } else {
        int stored = -1;
        if (sourceKind == 2) {
            const PlayerSlot* player = _session->GetPlayer(playerSlot);
            // The cell has a meaning only for the chest the player has open, whose number is the
            // panel's target.
            if (player == nullptr || player->panelMode != kPanelChest)
                return false;
            stored = FindChestItemAt(levelSlot, player->panelTarget, place, index);
        } else if (level != nullptr) {
            // For an item on the ground, place and index are the two halves of its id: place 1 and
            // index 5 give 0x100000005.
            const uint64_t id = (uint64_t(uint32_t(place)) << 32) + uint64_t(int64_t(index));
            stored = level->FindGroundItem(id);
        }
        // Checked for both sources before the list is indexed; an item not found is -1 and ends
        // here.
        if (level == nullptr || stored < 0 || uint32_t(stored) >= level->groundItems.count)
            return false;
        if (checkOnly)
            item = level->groundItems.data[stored].item;
        else if (!RemoveGroundItem(levelSlot, stored, &item))
            return false;
    }
    // The script runs after the item has left its place, on the copy taken out of it.
    if (!checkOnly)
        RunItemScript(levelSlot, being, item);
    return true;
}

// ---- item pictures

bool RulesSession::DataFileExists(const char* npPath) { return npPath != nullptr && FileExists(npPath); }

namespace {

// The picture of the item's inventory (or floor) picture name; null when
// neither an ".ani" nor a ".tga" file of it exists.
UIItemGfx* LoadItemPicture(RulesSession& session, const ItemRecord& item, bool active, bool onFloor)
{
    ItemDatabase* items = session.GetItemDatabase();
    char name[260] = {};
    if (items == nullptr || item.IsEmpty() || !items->GetPictureName(item, name, int(sizeof name), onFloor))
        return nullptr;
    // The name "sword", when active, leads to Graphics\Items\sword_a.ani and then to sword_a.tga.
    // The second is also tried when the first exists but gives no picture.
    const std::string base = std::string("Graphics\\Items\\") + name + (active ? "_a" : "");
    const std::string ani = base + ".ani";
    if (session.DataFileExists(ani.c_str()))
        if (UIItemGfx* picture = session.CreateItemGfx(ani.c_str()))
            return picture;
    const std::string tga = base + ".tga";
    return session.DataFileExists(tga.c_str()) ? session.CreateItemGfx(tga.c_str()) : nullptr;
}

// Rows 0..10 show on the first chest page, 11..21 on the second, and so on;
// rows from 44 on all on the fifth.
struct ChestCell {
    std::string panel;
    // First column, first row, last column, last row on the page, the last ones included.
    int cells[4];
};

// Turns a chest entry's position into a page panel and its cells. An item 2 wide and 3 high at x
// 4, y 25 lies on page index 2, row 3: panel "chest3dt_uic", cells 4, 3, 5, 5. An unknown type
// counts as one cell; a negative position is refused.
bool GetChestCell(const ItemOnGround& entry, const ItemType* npType, ChestCell* npOut)
{
    if (entry.x < 0 || entry.y < 0)
        return false;
    const int page = entry.y / kPageRows < kChestPages ? entry.y / kPageRows : kChestPages - 1;
    const int row = entry.y % kPageRows;
    const int width = npType != nullptr ? npType->width : 1, height = npType != nullptr ? npType->height : 1;
    npOut->panel = "chest" + std::to_string(page + 1) + "dt_uic";
    npOut->cells[0] = entry.x;
    npOut->cells[1] = row;
    npOut->cells[2] = entry.x + width - 1;
    npOut->cells[3] = row + height - 1;
    return true;
}

constexpr const char* kChestArea = "#l_#2_bag_ia";

// The three outcomes are kept apart because an item on the ground is a success with nothing to
// draw, while a missing one is a failure.
enum class ChestPlace { Missing, OnGround, InChest };

// Finds a stored item of the level and, when it lies in a chest, the chest
// page and cells it takes there.
ChestPlace LocateChestItem(const Level* level, int storedItem, RulesSession* session,
                           const ItemOnGround** npEntry, ChestCell* npCell)
{
    if (level == nullptr || storedItem < 0 || uint32_t(storedItem) >= level->groundItems.count)
        return ChestPlace::Missing;
    // The entry is handed out as a pointer into the level's own list, so it must be used before
    // that list changes. The cell is filled only for InChest.
    const ItemOnGround& entry = level->groundItems.data[storedItem];
    *npEntry = &entry;
    if (entry.container == -1)
        return ChestPlace::OnGround;
    if (!GetChestCell(entry, TypeOf(session->GetItemDatabase(), entry.item), npCell))
        return ChestPlace::Missing;
    return ChestPlace::InChest;
}

} // namespace

// Loads the inventory picture and gives it at most one tint: broken comes before unidentified, and
// that before unusable, which is judged for the local player's being. The result is null when no
// picture could be loaded.
UIItemGfx* RulesEngine::LoadItemIcon(const ItemRecord& item, bool active)
{
    if (_session == nullptr)
        return nullptr;
    UIItemGfx* picture = LoadItemPicture(*_session, item, active, false);
    if (picture == nullptr)
        return nullptr;
    // Not null at this point, since no picture would have been loaded without the database.
    ItemDatabase* items = _session->GetItemDatabase();
    const ItemType* type = TypeOf(items, item);
    int levelSlot = -1, being = -1;
    if (items->IsBroken(item))
        picture->SetTint(UIItemGfx::kBroken);
    else if (items->IsUnidentified(item))
        picture->SetTint(UIItemGfx::kUnidentified);
    else if (_session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &levelSlot, &being) &&
             FindBeing(levelSlot, being) != nullptr && !CanUseItem(levelSlot, being, item, nullptr))
        picture->SetTint(UIItemGfx::kUnusable);
    if (type != nullptr && type->itemClass == kItemWeapon)
        picture->coversShield = type->weapon.TwoHandedness != 0;
    return picture;
}

// Uses the floor picture name and sets no tint.
UIItemGfx* RulesEngine::LoadItemInfoPicture(const ItemRecord& item)
{
    return _session != nullptr ? LoadItemPicture(*_session, item, false, true) : nullptr;
}

// Draws a stored item on its chest page. An item on the ground needs no such picture and counts as
// done; false means the item or its picture is missing, or the area did not take it.
bool RulesEngine::ShowChestItem(int levelSlot, int storedItem)
{
    const ItemOnGround* entry = nullptr;
    ChestCell cell;
    switch (LocateChestItem(FindLevel(levelSlot), storedItem, _session, &entry, &cell)) {
    case ChestPlace::Missing: return false;
    case ChestPlace::OnGround: return true;
    case ChestPlace::InChest: break;
    }
    UIItemGfx* picture = LoadItemIcon(entry->item, false);
    if (picture == nullptr)
        return false;
    return _session->PutItemIntoArea(cell.panel.c_str(), kChestArea, picture, cell.cells);
}

// The cells are worked out from the stored entry, so this must be called while the item is still
// in the level's list at its old position; after the removal the index would name another item or
// none.
bool RulesEngine::HideChestItem(int levelSlot, int storedItem)
{
    const ItemOnGround* entry = nullptr;
    ChestCell cell;
    switch (LocateChestItem(FindLevel(levelSlot), storedItem, _session, &entry, &cell)) {
    case ChestPlace::Missing: return false;
    case ChestPlace::OnGround: return true;
    case ChestPlace::InChest: break;
    }
    _session->RemoveItemFromArea(cell.panel.c_str(), kChestArea, cell.cells);
    return true;
}
