// The item areas of the user interface mapped to inventory places.
#include "world/inventory/InventoryManager.h"

namespace {

constexpr int kBagPageCells = 11; // the index step from one bag page to the next

// The position in this array is the slot number handed out, so the order must follow
// EquipmentSlot.
const char* const kEquipmentAreas[kEquipmentSlots] = {
    "#2_mapchar_quiver_ia", "#2_mapchar_ring1_ia", "#2_mapchar_ring2_ia",   "#2_mapchar_feet_ia",
    "#2_mapchar_neck_ia",   "#2_mapchar_belt_ia",  "#2_mapchar_head_ia",    "#2_mapchar_body_ia",
    "#2_mapchar_hands_ia",  "#2_mapchar_weapons_ia", "#2_mapchar_shield_ia"};

// Matching is by containment; the "_ia" ending keeps "unislot1_ia" from being found inside
// "unislot10_ia".
const char* const kBeltAreas[kBeltSlots] = {"unislot1_ia", "unislot2_ia", "unislot3_ia", "unislot4_ia",
                                            "unislot5_ia", "unislot6_ia", "unislot7_ia", "unislot8_ia",
                                            "unislot9_ia", "unislot10_ia"};

struct PagePanel {
    const char* panel;
    int page;
};

// The panels of the left side (bag, shop and chest pages), in the order they
// are looked at.
const PagePanel kLeftPages[] = {
    {"bag1dt-left_uic", 0}, {"shop1dt_uic", 0}, {"chest1dt_uic", 0}, {"bag2dt-left_uic", 1}, {"shop2dt_uic", 1},
    {"chest2dt_uic", 1},    {"bag3dt-left_uic", 2}, {"shop3dt_uic", 2}, {"chest3dt_uic", 2}, {"bag4dt-left_uic", 3},
    {"shop4dt_uic", 3},     {"chest4dt_uic", 3}, {"shop5dt_uic", 4},    {"chest5dt_uic", 4}};

const PagePanel kRightPages[] = {
    {"bag1dt-right_uic", 0}, {"bag2dt-right_uic", 1}, {"bag3dt-right_uic", 2}, {"bag4dt-right_uic", 3}};

// The first active panel in table order wins, and page 0 is the answer when none is active.
template <size_t N>
int ShownPage(const PagePanel (&panels)[N], ItemAreaUI& ui)
{
    for (const PagePanel& panel : panels)
        if (ui.IsComponentActive(panel.panel))
            return panel.page;
    return 0;
}

} // namespace

bool GetItemAreaLocation(ItemAreaToken& token, int* place, int* index, bool quickWeaponCheck,
                         const Inventory* npInventory, ItemAreaUI& ui)
{
    // Tested up front because the equipment branch reads quickSets through this pointer.
    if (quickWeaponCheck && npInventory == nullptr)
        return false;

    // The caller must have set *index to the cell within the page, as the page offset is added to
    // it: cell 4 on page 2 gives 4 + 22 = 26.
    if (token.Matches("#2_bag_ia")) {
        if (token.Matches("#l_#2")) {
            *index += kBagPageCells * ShownPage(kLeftPages, ui);
            // Matches looks at the token's name, so the renaming has to come after the tests
            // above.
            if (ui.IsComponentActive("chestbg_uic") || ui.IsComponentActive("shoppingbg_uic"))
                token.SetName("cokoliv");
        } else {
            *index += kBagPageCells * ShownPage(kRightPages, ui);
        }
        return true;
    }

    for (int slot = 0; slot < kEquipmentSlots; ++slot) {
        if (!token.Matches(kEquipmentAreas[slot]))
            continue;
        *place = kPlaceEquipment;
        *index = slot;
        if (quickWeaponCheck && (slot == kSlotWeapon || slot == kSlotShield)) {
            // The set the quick-weapon buttons show.
            int shown = 0;
            // With neither button locked, set 0 counts as shown.
            if (ui.IsButtonLocked("lqweapon2_btn"))
                shown = 1;
            else if (ui.IsButtonLocked("lqweapon3_btn"))
                shown = 2;
            // With quickSets {1, 0, 2}, showing set 2 gives records 2 and 3 for weapon and shield,
            // showing set 0 gives 0 and 1, and showing set 1 keeps the equipment slots.
            if (shown != npInventory->quickSets[0]) {
                *place = kPlaceStoredWeapons;
                *index = (slot == kSlotWeapon ? 0 : 1) + (shown == npInventory->quickSets[2] ? 2 : 0);
            }
        }
        return true;
    }

    for (int slot = 0; slot < kBeltSlots; ++slot) {
        if (token.Matches(kBeltAreas[slot])) {
            *place = kPlaceBelt;
            *index = slot;
            return true;
        }
    }
    return false;
}
