// The belt's active slot, the inventory item chosen for use on a target, the
// shop buttons, and the holy ground of a player character in its level.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Keeps the local player's active belt slot, remembers the inventory item picked for use on a
// target, resets the shop buttons and makes a player character's holy ground. The belt methods
// change the active slot first and then show it again through one shared helper. Both holy-ground
// methods begin with the same lookup of level name and position; one launches the effect in a
// loaded level at once, the other packs it into a level event, queues it and has the queue
// delivered.
constexpr const char* kHolyGroundProjectile = "svata puda_l.pro";
constexpr uint32_t kHolyGroundLaunchFlags = 0x400;
constexpr uint32_t kHolyGroundMarks = 0xC0000000u; // bits 30 and 31 of the area effect's flags
// The level event that makes a holy ground: its kind and its size (the
// header and the being index).
constexpr uint16_t kHolyGroundEvent = 5;
constexpr int32_t kHolyGroundEventSize = Game::kEventHeaderSize + 4;

constexpr const char* kShopButtons[] = {"shopbuy_bt2", "shopsell_bt2", "shopidentify_bt2", "shoprepair_bt2",
                                        "shopsteal_bt2"};

void PutLE(uint8_t* out, uint64_t value, int bytes)
{
    // Writes the lowest byte first whatever the machine's own order: 5 in two bytes becomes 05 00.
    for (int i = 0; i < bytes; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

// Shows belt slot n again, as the active cell or not.
void ReshowBeltSlot(Game& game, Level& level, int being, int n, bool active)
{
    // An item has its old picture removed before the new one is shown; a spell or skill has its
    // slot cleared and assigned again. An entry of another kind is left alone, and the active flag
    // matters only for spells and skills.
    GameWorld& world = game.World();
    GameServices& services = game.Services();
    Inventory* inventory = world.GetInventory(level, being);
    if (!inventory)
        return;
    // A copy: clearing a spell's or skill's slot below empties the entry.
    const BeltEntry entry = inventory->belt[n];
    const int levelSlot = level.slot;
    if (entry.kind == kBeltItem) {
        char area[32];
        // The areas count from 1, so slot 0 is "unislot1_ia".
        std::snprintf(area, sizeof area, "unislot%d_ia", n + 1);
        if (UIItemGfx* picture = services.TakeItemFromArea("unislots_uic", area))
            services.DeleteItemGfx(picture);
        ItemRecord item;
        if (services.TakeItem(levelSlot, being, kPlaceBelt, n, &item, true))
            services.ShowItemInSlot(levelSlot, being, item, kPlaceBelt, n, false);
    } else if (entry.kind == kBeltSpell || entry.kind == kBeltSkill) {
        // The belt calls below address a player, not a being, hence the lookup.
        const int player = world.GetPlayer(level, being);
        services.ClearBeltSlot(player, n);
        if (entry.kind == kBeltSpell)
            services.AssignSpellToBelt(player, n, entry.value, active);
        else
            services.AssignSkillToBelt(player, n, entry.value, active);
    }
}

} // namespace

// ---- belt slots ---------------------------------------------------------------------------------

void Game::ActivateBeltSlot(uint8_t beltSlot)
{
    Level* level = nullptr;
    int being = -1;
    if (beltSlot >= kBeltSlots || !GetLocalPlayerBeing(&level, &being))
        return;
    // The slot that was active before is not shown again here; DeactivateBeltSlot does that for a
    // given slot.
    activeBeltSlot = beltSlot;
    ReshowBeltSlot(*this, *level, being, beltSlot, true);
}

void Game::DeactivateBeltSlot(uint8_t beltSlot)
{
    Level* level = nullptr;
    int being = -1;
    if (!GetLocalPlayerBeing(&level, &being))
        return;
    // The "no slot" value stands for whichever slot is active. The range test follows the
    // substitution and so covers the replaced value too.
    if (beltSlot == kNoBeltSlot)
        beltSlot = activeBeltSlot;
    if (beltSlot >= kBeltSlots)
        return;
    // Deactivating a slot that is not the active one only shows it again; the active slot, spell
    // and skill stay as they are.
    if (beltSlot == activeBeltSlot) {
        activeBeltSlot = kNoBeltSlot;
        activeBeltSpell = kNoSpell;
        activeBeltSkill = kNoSpell;
    }
    ReshowBeltSlot(*this, *level, being, beltSlot, false);
}

// ---- item use, mouse modes and shop buttons ------------------------------------------------------

bool Game::SelectItemForUse(int32_t place, int32_t index)
{
    // The choice is recorded before it is checked and stands only if the item is a seal. On
    // failure just the state goes back to 255; place, index and record keep what was written, so
    // they mean nothing without the state.
    itemUseState = kItemChosenForUse;
    itemUsePlace = place;
    itemUseIndex = index;
    // Emptied first so that an earlier choice does not linger when no item can be taken.
    itemUseRecord.MakeEmpty();
    Level* level = nullptr;
    int being = -1;
    if (GetLocalPlayerBeing(&level, &being) &&
        services->TakeItem(level->slot, being, place, index, &itemUseRecord, true)) {
        const ItemDatabase* items = theApplication ? theApplication->items : nullptr;
        const ItemType* type = items ? items->GetType(itemUseRecord.type) : nullptr;
        if (type && type->itemClass == kItemSeal)
            return true;
    }
    itemUseState = 255;
    return false;
}

bool Game::IsMouseModeInterruptible()
{
    // Hovering over something is enough in whatever mode the mouse is.
    return services->GetHoverHandle() != -1 || mouseMode == kMouseNormal || mouseMode == 4 || mouseMode == 5;
}

bool Game::ResetShopButtons(const char* npName)
{
    // A null name becomes an empty one, which matches no button, so all five are reset.
    const char* pressed = npName ? npName : "";
    for (const char* button : kShopButtons)
        if (std::strcmp(button, pressed) != 0)
            services->SetButtonState(button, "normal", 0, true);
    // The exit button is not in the list and is reset whichever button was pressed.
    services->SetButtonState("shopexit_bt2", "normal", 0, true);
    return true;
}

// ---- holy ground --------------------------------------------------------------------------------

namespace {

// The holy-ground level name of a player character; null when the being is
// none or has no holy ground.
const char* HolyGroundLevel(Game& game, int levelSlot, int being, int* npX, int* npY)
{
    Level* level = game.GetLevel(levelSlot);
    if (!level || being < 0 || being >= Game::kPlayerSlots)
        return nullptr;
    const char* name = nullptr;
    // An empty level name counts as no holy ground. The position is meant to be read only when a
    // name comes back.
    if (!game.World().GetHolyGround(*level, being, &name, npX, npY) || !name || !name[0])
        return nullptr;
    return name;
}

} // namespace

bool Game::CreateHolyGround(int levelSlot, int being)
{
    int x = 0, y = 0;
    const char* name = HolyGroundLevel(*this, levelSlot, being, &x, &y);
    if (!name)
        return false;
    // The holy ground's level is found by name and need not be the one the character is in, but it
    // has to be loaded.
    const int slot = FindLoadedLevel(name);
    if (slot == -1)
        return false;
    Level& level = *levels[slot];
    const int effect = world->LaunchProjectile(level, kHolyGroundProjectile, 0, x, y, 0, 0, -1, -1,
                                               kHolyGroundLaunchFlags);
    if (effect == -1)
        return false;
    // Ties the new effect to the character by storing its index along with the marks.
    world->MarkAreaEffect(level, effect, kHolyGroundMarks, being);
    return true;
}

bool Game::QueueHolyGroundEvent(int levelSlot, int being)
{
    int x = 0, y = 0;
    const char* name = HolyGroundLevel(*this, levelSlot, being, &x, &y);
    // The name must be shorter than its field, which leaves room for the closing zero.
    if (!name || std::strlen(name) >= size_t(kEventNameSize))
        return false;
    // The parentheses zero the whole record, so the name copied without its terminator still ends
    // in one.
    uint8_t* record = new (std::nothrow) uint8_t[kEventNameSize + kHolyGroundEventSize]();
    if (!record)
        return false;
    std::memcpy(record, name, std::strlen(name));
    uint8_t* event = record + kEventNameSize;
    // The event follows the name field: size at 0, eight zero bytes at 4, kind at 12 and the being
    // at 14, 18 bytes in all. Being 2 is written as 02 00 00 00.
    PutLE(event, uint32_t(kHolyGroundEventSize), 4);
    PutLE(event + 4, 0, 8);
    PutLE(event + 12, kHolyGroundEvent, 2);
    PutLE(event + 14, uint32_t(being), 4);
    if (!QueueLevelEvent(record))
        return false;
    // Delivery is started right away, and only after the record has been accepted by the queue.
    DeliverLevelEvents();
    return true;
}
