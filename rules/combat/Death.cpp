// The death of a being: its last word, the experience, the respawn, the
// fall, and the possessions it scatters; and handing an item to a being.
#include <algorithm>
#include <string>

#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr uint32_t kAbilitySealsStay = 0x20;         // seals stay on the body
constexpr uint32_t kAbilitySealsVanish = 0x10000000; // seals vanish with the body
constexpr int kBagRows = 44;
constexpr int kBagColumns = 8;
constexpr int kRowsPerPage = 11;

bool IsPlayerSlot(int value) { return value >= 0 && value < kRulesPlayerSlots; }

// A player's own character has the player's slot for its index: the being
// is that of a player other than the local one, in the game in its level.
bool IsRemotePlayersOwnCharacter(RulesSession& session, int levelSlot, int being)
{
    if (!IsPlayerSlot(being) || being == session.GetLocalPlayerSlot())
        return false;
    const PlayerSlot* player = session.GetPlayer(being);
    return player != nullptr && player->active != 0 && player->levelSlot == levelSlot;
}

int ClassOf(ItemDatabase* npItems, const ItemRecord& item)
{
    const ItemType* type = npItems != nullptr ? npItems->GetType(item.type) : nullptr;
    return type != nullptr ? type->itemClass : -1;
}

// Items handed out by a character type, and seals of a type whose seals
// vanish, never reach the ground.
bool Vanishes(ItemDatabase* npItems, const Being& victim, const ItemRecord& item)
{
    return (item.flags & kItemFromCharType) != 0 ||
           ((uint32_t(victim.attribs.abils) & kAbilitySealsVanish) != 0 && ClassOf(npItems, item) == kItemSeal);
}

// A stack of throwing weapons falls as a random part of its largest stack.
void RollThrowingStack(ItemDatabase* npItems, ItemRecord& item)
{
    if (npItems == nullptr || ClassOf(npItems, item) != kItemWeapon)
        return;
    int maximum = 0;
    if (npItems->GetQuantityKind(&item, item.type, &maximum) != kQuantityStack)
        return;
    item.count = int(int64_t(GameRand()) * maximum / 32768) + 1;
}

} // namespace

bool RulesEngine::KillBeing(int levelSlot, int being, int killer)
{
    Level* level = FindLevel(levelSlot);
    Being* victim = FindBeing(levelSlot, being);
    if (level == nullptr || victim == nullptr || _session == nullptr)
        return false;

    Being* killerBeing = killer >= 0 && killer < Level::kBeingSlots ? level->GetBeing(killer) : nullptr;
    if (killerBeing != nullptr && _session->IsPlayingDeath(*killerBeing))
        killerBeing = nullptr;
    if (killerBeing == nullptr)
        killer = -1;

    const int animation = _session->GetBeingAnimation(*victim);
    const int direction = animation >= 0 ? (animation & 7) : -1;

    // The last word: the dialogue may heal the being and so keep it alive.
    if (victim->dialog != nullptr && !victim->IsPlayerControlled()) {
        _session->RunDialogueEvent(*victim, "KILLED");
        _session->RunDialogueEvent(*victim,
                                   killerBeing != nullptr && killerBeing->partyLeader < kNoPartyLeader ? "PKILLED"
                                                                                                       : "NPKILLED");
        if (victim->GetAttribute(kAttrHealth) > 0)
            return false;
    }

    const int localSlot = _session->GetLocalPlayerSlot();
    const bool ownLocalCharacter = localSlot >= 0 && being == localSlot;
    const bool alreadyDying = _session->IsPlayingDeath(*victim);
    if (!alreadyDying) {
        if (ownLocalCharacter) {
            PlayerSlot* player = _session->GetPlayer(localSlot);
            if (_session->GetMouseMode() == 2 && player != nullptr) {
                int x = 0, y = 0;
                GetBeingCentre(*victim, &x, &y);
                if (!player->heldItem.IsEmpty())
                    AddGroundItem(levelSlot, x, y, -1, player->heldItem, 1, kNeverExpires, 0, false);
                _session->SetHeldItem(localSlot, nullptr);
            }
        }
        // The player whose own character fell hears of it: a server tells a
        // remote player over the network.
        if (ownLocalCharacter || IsRemotePlayersOwnCharacter(*_session, levelSlot, being))
            MessageToPlayer(being, 1, "Killed_EndOfGameInfo");
        if ((victim->charType == nullptr || !victim->charType->IsTrader()) && !ownLocalCharacter)
            DropBelongings(levelSlot, being);
    }

    // A player who controlled another being takes back their own character.
    if (victim->IsPlayerControlled() && being != victim->playerSlot)
        _session->SetPlayerBeing(victim->playerSlot, victim->playerSlot);

    // A body that lies dead already is not scheduled nor paid for again.
    if (!alreadyDying) {
        if (victim->behaviour.spawnIndex >= 0 && level->map != nullptr)
            level->map->ScheduleRespawn(uint32_t(victim->behaviour.spawnIndex));
        if (killerBeing != nullptr && IsPlayerSlot(killerBeing->partyLeader))
            AwardExperience(levelSlot, killerBeing->partyLeader, being, 0);
    }

    // The body falls where its death animation covers the fewest blocked cells.
    int fall = direction;
    if (direction >= 0 && level->map != nullptr) {
        const Map& map = *level->map;
        BeingFrame frame;
        const bool placed = _session->GetBeingFrame(*victim, &frame);
        static const int kOrder[8] = {0, 1, -1, 2, -2, 3, -3, 4};
        int best = -1;
        for (int k = 0; k < 8 && placed; ++k) {
            const int d = ((direction + kOrder[k]) % 8 + 8) % 8;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!_session->GetDeathRect(*victim, d, &left, &top, &right, &bottom))
                continue;
            const int64_t width = int64_t(map.cols) * map.cellWidth;
            const int64_t height = int64_t(map.rows) * map.cellHeight;
            if (frame.x + left < 0 || frame.y + top < 0 || frame.x + right >= width || frame.y + bottom >= height)
                continue;
            int blocked = 0;
            const int c0 = (frame.x + left) / int(map.cellWidth), c1 = (frame.x + right) / int(map.cellWidth);
            const int r0 = (frame.y + top) / int(map.cellHeight), r1 = (frame.y + bottom) / int(map.cellHeight);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c)
                    if (map.IsCellBlocked(uint32_t(c), uint32_t(r), 0))
                        ++blocked;
            if (best < 0 || blocked < best) {
                best = blocked;
                fall = d;
            } else if (blocked == best && GameRand() * 5 / 32768 == 0) {
                fall = d;
            }
        }
    }

    for (int i = victim->GetEffectCount() - 1; i >= 0; --i)
        if ((victim->GetEffect(i).flags & kEffectVisualOnly) == 0)
            victim->DetachEffectAnimations(i);

    if (fall != direction) {
        SetAction(levelSlot, being, -2, 0, 0, 0, 10, -1);
        SetAction(levelSlot, being, fall, 0, 0, 0, 10, -1);
    }
    SetAction(levelSlot, being, 20, 0, 0, 0, 8, -1);

    if (IsPlayerSlot(victim->partyLeader) && !victim->IsPlayerControlled()) {
        const std::string id =
            "FriendKilled_" + std::to_string(victim->charType != nullptr ? victim->charType->AttribNameGroup : 1);
        std::u16string name;
        for (const char* c = victim->name; *c != '\0'; ++c)
            name.push_back(char16_t(static_cast<unsigned char>(*c)));
        MessageToPlayer(victim->partyLeader, 1, id.c_str(), {name.c_str()});
    }

    victim->UpdateSelectionCircle();
    victim->UpdateLight();
    victim->ReleasePortrait();
    // A floor's damage counts from a being's next step alive, not from its death.
    victim->behaviour.damageFloorTimer = 0;
    return true;
}

void RulesEngine::DropBelongings(int levelSlot, int being)
{
    Being* victim = FindBeing(levelSlot, being);
    if (victim == nullptr || _session == nullptr)
        return;
    ItemDatabase* items = _session->GetItemDatabase();
    int cx = 0, cy = 0;
    GetBeingCentre(*victim, &cx, &cy);
    auto drop = [&](const ItemRecord& item) {
        int x = cx, y = cy;
        FindDropPosition(levelSlot, &x, &y);
        AddGroundItem(levelSlot, x, y, -1, item, 1, kNeverExpires, 0, false);
    };
    const bool companion = victim->partyLeader < kNoPartyLeader;
    auto fromPlace = [&](int place, int index, bool firstPlace) {
        ItemRecord item;
        if (!TakeItem(levelSlot, being, place, index, &item, true) || item.IsEmpty())
            return;
        if ((uint32_t(victim->attribs.abils) & kAbilitySealsStay) != 0 && ClassOf(items, item) == kItemSeal)
            return;
        item = ItemRecord();
        if (!TakeItem(levelSlot, being, place, index, &item, false) || item.IsEmpty())
            return;
        if (Vanishes(items, *victim, item) || (companion && !firstPlace))
            return;
        RollThrowingStack(items, item);
        drop(item);
    };

    for (int slot = 0; slot < kEquipmentSlots; ++slot)
        fromPlace(kPlaceEquipment, slot, false);
    // The bag from its last entry to its first; each entry is read before
    // anything is taken, since taking changes the list.
    for (int i = int(victim->inventory.bag.count) - 1; i >= 0; --i) {
        if (uint32_t(i) >= victim->inventory.bag.count)
            continue;
        const BagEntry entry = victim->inventory.bag.data[i];
        fromPlace(entry.x, entry.y, entry.x != -1 && entry.y == 0);
    }
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        fromPlace(kPlaceStoredWeapons, i, i == 0);
    for (int i = 0; i < kBeltSlots; ++i)
        fromPlace(kPlaceBelt, i, i == 0);

    // The money, in piles no larger than the money type allows.
    int remaining = victim->money;
    if (remaining > 0)
        victim->ChangeMoney(-remaining, false);
    while (remaining > 0 && items != nullptr) {
        ItemRecord money;
        if (!items->CreateMoney(money))
            break;
        int maximum = 0;
        if (items->GetQuantityKind(&money, money.type, &maximum) != kQuantityMoney || maximum <= 0)
            break;
        money.count = std::min(remaining, maximum);
        remaining -= money.count;
        if (!Vanishes(items, *victim, money))
            drop(money);
    }

    // The loot of the character type.
    if (victim->charType != nullptr && items != nullptr)
        for (uint32_t i = 0; i < victim->charType->items.count; ++i) {
            if ((victim->charType->items.data[i].cht_flags & 2) == 0)
                continue;
            ItemRecord loot;
            if (!victim->charType->CreateItem(loot, int(i), *items) || loot.IsEmpty() ||
                Vanishes(items, *victim, loot))
                continue;
            RollThrowingStack(items, loot);
            drop(loot);
        }
}

bool RulesEngine::GiveItem(int levelSlot, int being, ItemRecord& item, int flags)
{
    Being* target = FindBeing(levelSlot, being);
    if (target == nullptr || item.IsEmpty())
        return false;
    if (being < kRulesPlayerSlots)
        AutoIdentify(levelSlot, being, item);
    if ((flags & 1) != 0)
        for (int slot = 0; slot < kEquipmentSlots; ++slot)
            if (CanPlaceItem(levelSlot, being, kPlaceEquipment, slot, item, 0)) {
                PlaceItem(levelSlot, being, kPlaceEquipment, slot, item);
                item = ItemRecord();
                return true;
            }
    for (int row = 0; row < kBagRows; ++row)
        for (int column = 0; column < kBagColumns; ++column)
            if (CanPlaceItem(levelSlot, being, column, row, item, 0)) {
                PlaceItem(levelSlot, being, column, row, item);
                item = ItemRecord();
                return true;
            }
    if ((flags & 2) != 0)
        return false;
    if (!target->IsPlayerControlled()) {
        const DynArray<BagEntry>& bag = target->inventory.bag;
        const int y = bag.count == 0 ? 0 : bag.data[bag.count - 1].y + kRowsPerPage;
        PlaceItem(levelSlot, being, 0, y, item);
        item = ItemRecord();
        return true;
    }
    int x = 0, y = 0;
    GetBeingCentre(*target, &x, &y);
    AddGroundItem(levelSlot, x, y, -1, item, 1, kNeverExpires, 0, false);
    item = ItemRecord();
    return true;
}
