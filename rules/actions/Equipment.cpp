// The equipment a being fights and defends with, and how it faces another.
#include <cstdio>
#include <cstdlib>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "rules/world/Footprint.h"
#include "world/chartypes/CharType.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace rulesworld;

namespace {

// Equipped accepts an item only when its type's itemClass equals the value for the slot, so these
// must match what the item database stores.
constexpr int kClassArmour = 0;
constexpr int kClassShield = 1;
constexpr int kClassWeapon = 2;
constexpr int kClassHelmet = 7;
constexpr int kClassBoots = 8;
constexpr int kClassGloves = 9;

bool IsOfClass(ItemDatabase* npItems, const ItemRecord& item, int itemClass)
{
    // An empty record has no type to look up, so it is refused before GetType; a type that comes
    // back null also counts as the wrong class.
    if (npItems == nullptr || item.IsEmpty())
        return false;
    const ItemType* type = npItems->GetType(item.type);
    return type != nullptr && type->itemClass == itemClass;
}

} // namespace

namespace {

// The item in the slot when it is intact and of the class; else the
// fallback record of the character type when of the class (reported when
// not), or none.
const ItemRecord* Equipped(RulesEngine& engine, int levelSlot, int being, int slot, int itemClass,
                           const ItemRecord* (*npFallback)(const CharType&), const char* npMissing,
                           bool* npIsDefault)
{
    // Cleared ahead of the early returns, so the flag reads true only when the record handed back
    // is the character type's.
    if (npIsDefault != nullptr)
        *npIsDefault = false;
    Being* self = engine.FindBeing(levelSlot, being);
    RulesSession* session = engine.GetSession();
    ItemDatabase* items = session != nullptr ? session->GetItemDatabase() : nullptr;
    if (self == nullptr || items == nullptr)
        return nullptr;
    const ItemRecord& item = self->inventory.equipment[slot];
    // The result points at the slot itself, not at a copy, so it shows whatever the slot holds
    // later. A broken item or one of another class is passed over as if the slot were empty.
    if (IsOfClass(items, item, itemClass) && items->IsIntact(item))
        return &item;
    // Shield, helmet, boots and gloves pass a null message along with the null fallback, so this
    // return has to stay ahead of the snprintf that uses npMissing as its format.
    if (npFallback == nullptr)
        return nullptr;
    const ItemRecord* fallback = self->charType != nullptr ? npFallback(*self->charType) : nullptr;
    if (fallback != nullptr && IsOfClass(items, *fallback, itemClass)) {
        if (npIsDefault != nullptr)
            *npIsDefault = true;
        return fallback;
    }
    char line[256];
    snprintf(line, sizeof line, npMissing, self->charType != nullptr ? self->charType->attribs.name : "");
    Report(line);
    return nullptr;
}

} // namespace

const ItemRecord* RulesEngine::GetWeapon(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotWeapon, kClassWeapon,
                    [](const CharType& t) -> const ItemRecord* { return &t.DefaultWeapon; },
                    "ERROR: No default weapon specified! (Use CharTypeEditor) (CharType: %s)", npIsDefault);
}
const ItemRecord* RulesEngine::GetBodyArmour(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotBody, kClassArmour,
                    [](const CharType& t) -> const ItemRecord* { return &t.DefaultArmour; },
                    "ERROR: No default armour specified! (Use CharTypeEditor) (CharType: %s)", npIsDefault);
}
const ItemRecord* RulesEngine::GetShield(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotShield, kClassShield, nullptr, nullptr, npIsDefault);
}
const ItemRecord* RulesEngine::GetHelmet(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotHead, kClassHelmet, nullptr, nullptr, npIsDefault);
}
const ItemRecord* RulesEngine::GetBoots(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotFeet, kClassBoots, nullptr, nullptr, npIsDefault);
}
const ItemRecord* RulesEngine::GetGloves(int levelSlot, int being, bool* npIsDefault)
{
    return Equipped(*this, levelSlot, being, kSlotHands, kClassGloves, nullptr, nullptr, npIsDefault);
}

// Gives how far the target is turned away from the attacker: 0 when it looks straight at it, 180
// when it shows its back, 0xFFFF when a lookup fails or the target lies outside the attacker's
// facing sector. ChooseAttackMove passes over targets that give 0xFFFF.
int RulesEngine::GetFacingDifference(int levelSlot, int attacker, int target, int dx, int dy)
{
    Being* a = FindBeing(levelSlot, attacker);
    Being* t = FindBeing(levelSlot, target);
    BeingFrame tf;
    int ax = 0, ay = 0, tx = 0, ty = 0;
    if (a == nullptr || t == nullptr || _session == nullptr || !GetFrame(_session, *t, &tf) ||
        !_session->GetBeingBasePos(*t, false, &tx, &ty) || !GetBeingCentre(*a, &ax, &ay))
        return 0xFFFF;
    tx += (tf.left + tf.right) / 2;
    ty += (tf.top + tf.bottom) / 2;
    // 0x7FFFFFFF in dx means no predicted displacement, and dy is then ignored.
    if (dx != 0x7FFFFFFF) {
        tx += dx;
        ty += dy;
    }
    const int angle = AngleFromVector(tx - ax, ty - ay);
    if (!IsInSector(GetIsoFacingAngle(*a), angle, 45))
        return 0xFFFF;
    // The direction from the target back to the attacker: angle 90 gives 270, and a target facing
    // 270 gives 0. The fold below takes the short way round, so reverse 350 and facing 10 give 340
    // and then 20.
    const int reverse = (angle + 180) % 360;
    int diff = std::abs(reverse - GetIsoFacingAngle(*t)) % 360;
    if (diff > 180)
        diff = 360 - diff;
    return diff;
}
