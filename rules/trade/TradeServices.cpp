// Trade, theft and item services, the branches of an item click that are
// not plain moves: buying, selling (by dropping on the wares or in the sell
// mode), identifying and repairing for money while a shop is open, stealing
// from the wares, the Smith skill's repair, identification by the
// Prevision spell and mixing potions.
//
// Money is counted in 64 bits: a price is compared with the purse before
// anything is paid, and the purse never goes below 0.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/items/ItemClick.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace itemclick;

namespace {

// Carries out an item click that stands for a trade, theft, repair, identification or mixing.
// RunWareService and RunOwnItemService pick the service from the click's mode and tell the caller
// whether the click was used up. The services that work on a stored item first look at it with
// TakeItem's test argument set to true, which also yields its resolved place and index, and take
// it out with false after the checks have passed. Money leaves the purse through Pay and enters it
// through Receive, while the mixing and Smith services cost none.
constexpr int kSkillDirectorium = 73; // the school of "Prevision"
constexpr int kSkillAlchemy = 85;
constexpr int kSpellPrevision = 20;
constexpr int kThiefRank = 2;
constexpr int kSkilledThiefRank = 3;
constexpr int kPrevisionBaseCost = 150;
constexpr float kIdentifyValue = 50.0f;
// Bounds the walk over a potion's attributes when no end mark comes earlier.
constexpr int kMaxIngredients = 5;

// A missing session gives a null database, which the services test before they touch an item.
ItemDatabase* Items(RulesSession* npSession) { return npSession != nullptr ? npSession->GetItemDatabase() : nullptr; }

// Gives -1 for an empty item, an unknown type or a missing database, so a comparison with a real
// class simply fails.
int ClassOf(ItemDatabase* npItems, const ItemRecord& item)
{
    const ItemType* type = npItems != nullptr && !item.IsEmpty() ? npItems->GetType(item.type) : nullptr;
    return type != nullptr ? type->itemClass : -1;
}

// Pays a price out of the purse; false, with nothing paid, when it holds too little.
bool Pay(Being& being, int64_t price)
{
    // A negative price becomes 0, so that paying cannot add money. The purse test comes before the
    // narrowing cast: a price of 120 against a purse of 100 is refused here, and what reaches the
    // cast is no larger than the purse.
    price = std::max<int64_t>(price, 0);
    if (price > being.money)
        return false;
    return being.ChangeMoney(-static_cast<int>(price), true);
}

// The amount is held to 0..INT_MAX before it is narrowed: a negative one adds nothing, and a huge
// one cannot wrap round to a loss.
void Receive(Being& being, int64_t amount)
{
    being.ChangeMoney(static_cast<int>(std::clamp<int64_t>(amount, 0, INT_MAX)), false);
}

// Ingredients are the leading attributes before the end mark, so a potion with two attributes
// followed by the mark counts 2.
int CountIngredients(const ItemRecord& potion)
{
    int n = 0;
    while (n < kMaxIngredients && potion.attributes[n].id != kAttributeEnd)
        ++n;
    return n;
}

// Maps a draw of 0..32767 to 1..100: 0 gives 1, 16384 gives 51 and 32767 gives 100. A test of the
// form roll <= chance therefore succeeds in about chance percent of the cases.
int Roll100() { return GameRand() * 100 / 32768 + 1; }

} // namespace

// ---- which service runs

bool RulesEngine::RunWareService(const ItemClick& click)
{
    if (!click.shopOpen)
        return false; // the chest's items are taken
    // With a shop open the click counts as handled in every mode, even one that has no branch
    // here, so the ware is not moved as a plain item.
    switch (click.mode) {
    case kModeNormal:
    case kModeBuy: BuyWare(click); break;
    case kModeSell: MessageToPlayer(click.playerSlot, 1, "Sell_ErrOther"); break;
    case kModeSteal: StealWare(click); break;
    default: break;
    }
    return true;
}

bool RulesEngine::RunOwnItemService(const ItemClick& click)
{
    // False hands the click back to the caller as no service. The money modes need an open shop
    // and return false without one. Smith and Prevision work the other way round: with a shop open
    // they do nothing, yet still use up the click.
    switch (click.mode) {
    case kModeSell:
        if (!click.shopOpen)
            return false;
        SellOwnItem(click);
        return true;
    case kModeBuy:
        if (!click.shopOpen)
            return false;
        MessageToPlayer(click.playerSlot, 1, "Buy_ErrYour");
        return true;
    case kModeIdentify:
        if (!click.shopOpen)
            return false;
        IdentifyForMoney(click);
        return true;
    case kModeRepair:
        if (!click.shopOpen)
            return false;
        RepairForMoney(click);
        return true;
    case kModeSmith:
        if (!click.shopOpen)
            RepairBySmith(click);
        return true;
    case kModePrevision:
        if (!click.shopOpen)
            IdentifyByPrevision(click);
        return true;
    default: return false;
    }
}

// ---- selling

void RulesEngine::SellHeldItem(const ItemClick& click)
{
    // A copy, because the player's held item is cleared below before its type is needed for the
    // sound.
    const ItemRecord held = click.player->heldItem;
    const int blocker = GetSellBlocker(held);
    if (blocker != 0) {
        ReportSellBlocker(click.playerSlot, blocker);
        return;
    }
    // The argument 1 asks for the price of a sale; BuyWare passes 0 in the same place.
    const int64_t price = GetItemPrice(click.playerSlot, held, GetPopularity(click.levelSlot, click.trader), 1, false);
    Receive(*click.self, price);
    _session->SetHeldItem(click.playerSlot, nullptr);
    _session->PlayItemSound(click.playerSlot, held.type);
}

void RulesEngine::SellOwnItem(const ItemClick& click)
{
    // The first TakeItem only looks, so an item that cannot be sold stays where it is. Its place
    // and index come back resolved and are used for the real removal.
    ItemRecord item;
    int place = click.place, index = click.index;
    if (!TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true, &place, &index))
        return;
    const int blocker = GetSellBlocker(item);
    if (blocker != 0) {
        ReportSellBlocker(click.playerSlot, blocker);
        return;
    }
    // Money is paid out after the item has really left the inventory; if the removal fails, the
    // sale ends with nothing received.
    if (!TakeItem(click.levelSlot, click.being, place, index, &item, false))
        return;
    const int64_t price = GetItemPrice(click.playerSlot, item, GetPopularity(click.levelSlot, click.trader), 1, false);
    Receive(*click.self, price);
}

// ---- buying

void RulesEngine::BuyWare(const ItemClick& click)
{
    // The order is look, pay, take. A purse that is too small leaves the ware with the trader, and
    // a ware that cannot be taken after payment is refunded.
    ItemRecord ware;
    int place = click.place, index = click.index;
    if (!TakeItem(click.levelSlot, click.trader, click.place, click.index, &ware, true, &place, &index))
        return;
    const int64_t price = GetItemPrice(click.playerSlot, ware, GetPopularity(click.levelSlot, click.trader), 0, false);
    if (!Pay(*click.self, price)) {
        MessageToPlayer(click.playerSlot, 1, "Buy_NotEnoughMoney");
        return;
    }
    if (!TakeItem(click.levelSlot, click.trader, place, index, &ware, false)) {
        // Gives back exactly what Pay took, as price has not changed since.
        Receive(*click.self, price);
        return;
    }
    AddTraderWare(click.levelSlot, click.trader, true);
    // The last argument is true in buy mode and false for a normal click; StealWare passes true as
    // well.
    ReceiveItem(click, ware, click.mode == kModeBuy);
}

// ---- identification and repair for money

void RulesEngine::IdentifyForMoney(const ItemClick& click)
{
    // The fee comes from a fixed base value and the player's panel parameter, so it is the same
    // whichever item is clicked.
    ItemDatabase* items = Items(_session);
    const int64_t price =
        static_cast<int64_t>(GetTradePrice(click.playerSlot, kIdentifyValue, click.player->panelParam, false));
    ItemRecord item;
    int place = click.place, index = click.index;
    if (items == nullptr ||
        !TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true, &place, &index))
        return;
    // Tested before payment, so an item that is already identified costs nothing.
    if (!items->IsUnidentified(item)) {
        MessageToPlayer(click.playerSlot, 0, "Identify_AlreadyId");
        return;
    }
    if (!Pay(*click.self, price)) {
        MessageToPlayer(click.playerSlot, 1, "Identify_NotEnoughMoney");
        return;
    }
    // The removal fills item again, so the flag has to be set after it. The changed record then
    // goes back to the same place and index.
    TakeItem(click.levelSlot, click.being, place, index, &item, false);
    item.flags |= kItemIdentified;
    PlaceItem(click.levelSlot, click.being, place, index, item);
    MessageToPlayer(click.playerSlot, 3, "Identify_Identified");
}

// Follows the same steps as IdentifyForMoney, but the price depends on the item, so it is worked
// out after the look.
void RulesEngine::RepairForMoney(const ItemClick& click)
{
    ItemDatabase* items = Items(_session);
    ItemRecord item;
    int place = click.place, index = click.index;
    if (items == nullptr ||
        !TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true, &place, &index))
        return;
    if (!items->NeedsRepair(item)) {
        MessageToPlayer(click.playerSlot, 1, "CannotBeRepaired");
        return;
    }
    const int64_t price = GetRepairPrice(click.playerSlot, item);
    if (!Pay(*click.self, price)) {
        MessageToPlayer(click.playerSlot, 1, "Repair_NotEnoughMoney");
        return;
    }
    TakeItem(click.levelSlot, click.being, place, index, &item, false);
    // For an item that can be repaired, count holds its durability. The unsigned maximum is capped
    // at INT_MAX so that it stays positive in the signed field.
    item.count = static_cast<int32_t>(std::min<unsigned>(items->GetMaxDurability(item), INT_MAX));
    PlaceItem(click.levelSlot, click.being, place, index, item);
}

// ---- the Smith skill and the Prevision spell

void RulesEngine::RepairBySmith(const ItemClick& click)
{
    ItemDatabase* items = Items(_session);
    ItemRecord item;
    int place = click.place, index = click.index;
    if (items == nullptr ||
        !TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true, &place, &index))
        return;
    if (!items->NeedsRepair(item)) {
        MessageToPlayer(click.playerSlot, 1, "CannotBeRepaired");
        return;
    }
    // The attempt works on a copy: when RepairItem fails, the stored item has not been touched and
    // needs no restoring.
    ItemRecord repaired = item;
    if (!click.self->RepairItem(repaired, *click.self))
        return;
    // Clears the place of the old record first; the repaired copy then takes the same place and
    // index.
    TakeItem(click.levelSlot, click.being, place, index, &item, false);
    PlaceItem(click.levelSlot, click.being, place, index, repaired);
}

// The clicked item serves as a condition for the cast: it must be unidentified, but it is not
// handed to the spell, which is applied with the being as both caster and target.
void RulesEngine::IdentifyByPrevision(const ItemClick& click)
{
    ItemDatabase* items = Items(_session);
    Being& self = *click.self;
    ItemRecord item;
    if (items == nullptr || !TakeItem(click.levelSlot, click.being, click.place, click.index, &item, true) ||
        !items->IsUnidentified(item))
        return;
    // A remote player casts only a spell it knows and may cast now.
    if (click.playerSlot != _session->GetLocalPlayerSlot() &&
        !CanCastSpell(click.levelSlot, click.being, kSpellPrevision, nullptr, nullptr, false, nullptr))
        return;
    const int v = self.GetAttribute(kSkillDirectorium, nullptr, kAttrAlignmentScaled);
    const int r = self.GetSkillRank(kSkillDirectorium);
    // The mana cost falls with attribute times rank and is at least 1: value 30 at rank 3 costs
    // 150 - 90 = 60, while value 60 at rank 3 would give -30 and costs 1. The product is formed in
    // 64 bits, and a cost above INT_MAX is refused before the cast.
    const int64_t cost = std::max<int64_t>(1, kPrevisionBaseCost - int64_t(v) * r);
    if (cost > INT_MAX || !self.ChangeMana(-static_cast<int>(cost), false))
        return;
    self.ChangeMana(-static_cast<int>(cost), true);
    ApplySpellEffect(click.levelSlot, click.being, click.being, 0, 0, kSpellPrevision, v, r, 100, 0, nullptr, 0,
                     false);
}

// ---- theft

bool RulesEngine::HasPartyThief(int levelSlot, int playerSlot)
{
    // The skill may belong to any being in the level that follows this player, so a companion's
    // rank is enough to let the player try.
    Level* level = FindLevel(levelSlot);
    if (level == nullptr)
        return false;
    for (int b = 0; b < Level::kBeingSlots; ++b) {
        Being* being = level->GetBeing(b);
        if (being != nullptr && being->partyLeader == playerSlot && being->GetSkillRank(kSkillSteal) >= kThiefRank)
            return true;
    }
    return false;
}

// HasPartyThief opens the attempt for the whole party, but the question whether a failure is
// noticed looks at the skill of the clicking being alone.
void RulesEngine::StealWare(const ItemClick& click)
{
    if (!HasPartyThief(click.levelSlot, click.playerSlot))
        return;
    Being* trader = FindBeing(click.levelSlot, click.trader);
    ItemRecord ware;
    int place = click.place, index = click.index;
    if (trader == nullptr ||
        !TakeItem(click.levelSlot, click.trader, click.place, click.index, &ware, true, &place, &index))
        return;
    // A chance of 30 succeeds on rolls 1 to 30; 0 or less cannot succeed and 100 cannot fail.
    if (Roll100() <= GetStealChance(click.levelSlot, click.being, click.trader, ware)) {
        if (!TakeItem(click.levelSlot, click.trader, place, index, &ware, false))
            return;
        // Raised after the ware has really been taken, so failed attempts are not counted.
        ++trader->behaviour.stealAttempts;
        ReceiveItem(click, ware, true);
        return;
    }
    Being& thief = *click.self;
    // Stays true below rank 3: a less skilled thief who fails is noticed without a second roll.
    bool noticed = true;
    if (thief.GetSkillRank(kSkillSteal) >= kSkilledThiefRank) {
        const int term = std::max(0, 6 * (thief.GetAttribute(kSkillSteal) - 10));
        noticed = Roll100() <= term;
    }
    if (!noticed) {
        MessageToPlayer(click.playerSlot, 1, "Steal_Fail_Good");
        return;
    }
    if (trader->dialog != nullptr)
        _session->SetDialogueVariable(*trader, "StealingDetected", 1);
    _session->SetPlayerPanel(click.playerSlot, 0, 0, 0);
    MessageToPlayer(click.playerSlot, 1, "Steal_Fail_Bad");
}

// ---- mixing potions

bool RulesEngine::MixHeldPotion(const ItemClick& click)
{
    // False means that the target is not a potion and the click may be treated as something else.
    // True uses up the click, including when the mix is refused with a message.
    ItemDatabase* items = Items(_session);
    ItemRecord target;
    int place = click.place, index = click.index;
    if (items == nullptr ||
        !TakeItem(click.levelSlot, click.being, click.place, click.index, &target, true, &place, &index) ||
        ClassOf(items, target) != kItemPotion)
        return false;
    // A copy, so a refused mix leaves the player's held potion as it was. The type is saved before
    // MixPotions gets the record, because FinishPlacement is given the type that was held at the
    // click.
    ItemRecord held = click.player->heldItem;
    const int heldType = held.type;
    const int n = CountIngredients(held) + CountIngredients(target);
    const int rank = click.self->GetSkillRank(kSkillAlchemy);
    // Rank 2 mixes up to 2 ingredients in total, rank 3 up to 3, and rank 4 has no limit. One
    // ingredient held and two in the target make 3, which needs rank 3.
    if (!(rank >= 4 || (rank >= 3 && n <= 3) || (rank >= 2 && n <= 2))) {
        MessageToPlayer(click.playerSlot, 1, "MixPotion_LowAbil");
        return true;
    }
    if (!items->MixPotions(held, target)) {
        MessageToPlayer(click.playerSlot, 1, "MixPotion_Impossible");
        return true;
    }
    _session->PlayPlayerSound(click.playerSlot, "UI\\skill_alchymie", false);
    // A separate record receives the old potion, so that target keeps what MixPotions left in it
    // for FinishPlacement.
    ItemRecord taken;
    if (!TakeItem(click.levelSlot, click.being, place, index, &taken, false))
        return true;
    PlaceItem(click.levelSlot, click.being, place, index, held);
    FinishPlacement(click, heldType, target);
    return true;
}
