// Belt slots, the item chosen for use, the interruptible modes, the shop
// buttons, and the holy ground made at once or queued for a level that is
// not loaded.
#include "tests/app/game/InteractionKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using gamekit::FakeBeing;
using gamekit::InteractionTest;
using Lines = std::vector<std::string>;

using Belt = InteractionTest;

// The fake services write each call down as one line of text, so a test compares the whole list
// and pins both the calls and their order. What is checked is that a slot is emptied before it is
// filled again: an old picture is taken away first, then the item, spell or skill is shown.
TEST_F(Belt, ActivatingAndDeactivatingSlots)
{
    Inventory& inventory = self->inventory;
    inventory.belt[1].kind = kBeltItem;
    inventory.belt[1].item.type = 3;
    // The belt's item is also entered with the services under kPlaceBelt, because activation asks
    // them for the record through LookAtItem before it shows it.
    services->items[{kPlaceBelt, 1}] = inventory.belt[1].item;
    inventory.belt[2] = {kBeltSpell, 12, {}};
    inventory.belt[3] = {kBeltSkill, 91, {}};

    // An empty slot still becomes the active one.
    game->ActivateBeltSlot(0);
    EXPECT_EQ(game->activeBeltSlot, 0);
    EXPECT_TRUE(services->calls.empty());

    game->ActivateBeltSlot(1);
    EXPECT_EQ(game->activeBeltSlot, 1);
    EXPECT_EQ(services->calls, (Lines{"TakeItemFromArea unislots_uic unislot2_ia", "DeleteItemGfx 1",
                                      "LookAtItem -3 1", "ShowItemInSlot 0 3 -3 1 own"}));
    // The list only grows, so it is emptied before the next step. Going from slot 2 to slot 3 then
    // gives two calls for each, and none that shows slot 2 inactive again: activating a slot
    // redraws that slot alone.
    services->calls.clear();
    game->ActivateBeltSlot(2);
    game->ActivateBeltSlot(3);
    EXPECT_EQ(services->calls, (Lines{"ClearBeltSlot 0 2", "AssignSpellToBelt 0 2 12 active", "ClearBeltSlot 0 3",
                                      "AssignSkillToBelt 0 3 91 active"}));

    // Another slot is shown inactive; the active one stays.
    services->calls.clear();
    game->DeactivateBeltSlot(2);
    EXPECT_EQ(game->activeBeltSlot, 3);
    EXPECT_EQ(services->calls, (Lines{"ClearBeltSlot 0 2", "AssignSpellToBelt 0 2 12 inactive"}));
    // 255 stands for the active slot; with none active nothing happens.
    game->DeactivateBeltSlot(255);
    // Slot 3 was active, so 255 was taken as 3, and the field now holds 255 itself, which means no
    // active slot.
    EXPECT_EQ(game->activeBeltSlot, 255);
    services->calls.clear();
    game->DeactivateBeltSlot(255);
    game->ActivateBeltSlot(10);
    EXPECT_TRUE(services->calls.empty());
    EXPECT_EQ(game->activeBeltSlot, 255);

    // Without a local being nothing changes.
    game->players[0].beingIndex = -1;
    // Slot 2 still holds its spell, and even an empty slot can become active, so only the missing
    // being can stop this call.
    game->ActivateBeltSlot(2);
    EXPECT_EQ(game->activeBeltSlot, 255);
}

TEST_F(Belt, ChoosingAnItemForUse)
{
    ItemDatabase& items = *app->items;
    // The records below name their types by number and count on the order of these two calls: the
    // potion is 0, the seal 1.
    ASSERT_TRUE(items.AddType(kItemPotion));
    ASSERT_TRUE(items.AddType(kItemSeal));
    ItemRecord potion, seal;
    potion.type = 0;
    seal.type = 1;
    services->items[{2, 5}] = potion;
    services->items[{kPlaceBelt, 4}] = seal;

    // The refusals come before the success so that itemUseState can be seen to stay at 255,
    // nothing chosen; a choice turns it to 254 and keeps the place, the index and a copy of the
    // record.
    EXPECT_FALSE(game->SelectItemForUse(0, 0)) << "an empty cell";
    EXPECT_EQ(game->itemUseState, 255);
    EXPECT_FALSE(game->SelectItemForUse(2, 5)) << "a potion is not used on a target";
    EXPECT_EQ(game->itemUseState, 255);
    EXPECT_TRUE(game->SelectItemForUse(kPlaceBelt, 4));
    EXPECT_EQ(game->itemUseState, 254);
    EXPECT_EQ(game->itemUsePlace, kPlaceBelt);
    EXPECT_EQ(game->itemUseIndex, 4);
    EXPECT_EQ(game->itemUseRecord.type, 1);
    EXPECT_EQ(services->Count("TakeItem"), 0) << "the item is only looked at";
}

TEST_F(Belt, InterruptibleModesAndShopButtons)
{
    struct Case {
        uint8_t mode;
        int32_t hover;
        bool interruptible;
    };
    // Mode 21 is listed twice because its answer depends on the hover value: with -1 it is not
    // interruptible, with 0x20000003 it is.
    for (const Case& c : {Case{0, -1, true}, Case{4, -1, true}, Case{5, -1, true}, Case{6, -1, false},
                          Case{2, -1, false}, Case{21, -1, false}, Case{21, 0x20000003, true}}) {
        game->mouseMode = c.mode;
        services->hover = c.hover;
        EXPECT_EQ(game->IsMouseModeInterruptible(), c.interruptible) << int(c.mode);
    }

    // The button named is left out of the reset, so the sell button is missing from these five
    // calls.
    EXPECT_TRUE(game->ResetShopButtons("shopsell_bt2"));
    EXPECT_EQ(services->calls, (Lines{"SetButtonState shopbuy_bt2 normal", "SetButtonState shopidentify_bt2 normal",
                                      "SetButtonState shoprepair_bt2 normal", "SetButtonState shopsteal_bt2 normal",
                                      "SetButtonState shopexit_bt2 normal"}));
    services->calls.clear();
    // The exit button is no exception to the reset: naming it gives six calls, its own among them.
    EXPECT_TRUE(game->ResetShopButtons("shopexit_bt2"));
    EXPECT_EQ(services->Count("SetButtonState"), 6);
}

class HolyGround : public InteractionTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines after it write to the being that self points
        // to.
        InteractionTest::SetUp();
        self->holyGroundLevel = "Chapel";
        self->holyX = 300;
        self->holyY = 400;
    }
};

TEST_F(HolyGround, MadeInItsLoadedLevel)
{
    // The being's level is "Chapel" and this one "chapel": names are matched without regard to
    // case.
    Level* chapel = PutLevel(4, "chapel");
    // This is the number the fake level answers the launch with, and the mark is then looked for
    // under the same 6.
    world->Of(chapel).nextAreaEffect = 6;
    ASSERT_TRUE(game->CreateHolyGround(1, 0));
    ASSERT_EQ(world->Of(chapel).launches.size(), 1u);
    const auto& launch = world->Of(chapel).launches[0];
    EXPECT_EQ(launch.name, "svata puda_l.pro");
    EXPECT_EQ(launch.x, 300);
    EXPECT_EQ(launch.y, 400);
    EXPECT_EQ(launch.flags, 0x400u);
    EXPECT_EQ(world->Of(chapel).areaMarks[6], (std::pair<uint32_t, int>{0xC0000000u, 0}));

    world->Of(chapel).nextAreaEffect = -1;
    EXPECT_FALSE(game->CreateHolyGround(1, 0)) << "the level refused the projectile";

    // Only player characters with a holy ground have one.
    world->Being(level, 20).holyGroundLevel = "chapel";
    EXPECT_FALSE(game->CreateHolyGround(1, 20));
    self->holyGroundLevel.clear();
    EXPECT_FALSE(game->CreateHolyGround(1, 0));
    EXPECT_FALSE(game->CreateHolyGround(9, 0)) << "no level in that slot";
}

TEST_F(HolyGround, QueuedUntilItsLevelLoads)
{
    EXPECT_FALSE(game->CreateHolyGround(1, 0)) << "the chapel is not loaded";
    ASSERT_TRUE(game->QueueHolyGroundEvent(1, 0));
    ASSERT_EQ(game->levelEvents.count, 1u);
    // A queued record is raw bytes: the level's name, ended by a zero, at the front and the
    // event's 18 bytes from offset 255.
    const uint8_t* record = game->levelEvents.data[0];
    EXPECT_STREQ(reinterpret_cast<const char*>(record), "Chapel");
    const std::vector<uint8_t> event(record + 255, record + 255 + 18);
    EXPECT_EQ(event, (std::vector<uint8_t>{18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0}));

    // Other levels loading leave it waiting; its own takes it.
    PutLevel(2, "crypt");
    // Delivery returns true even when nothing was waiting for the loaded levels, so the count
    // tells whether the event has gone.
    EXPECT_TRUE(game->DeliverLevelEvents());
    EXPECT_EQ(game->levelEvents.count, 1u);
    Level* chapel = PutLevel(3, "CHAPEL");
    EXPECT_TRUE(game->DeliverLevelEvents());
    EXPECT_EQ(game->levelEvents.count, 0u);
    ASSERT_EQ(world->Of(chapel).events.size(), 1u);
    // The level receives the 18 event bytes alone, without the name that was stored before them.
    EXPECT_EQ(world->Of(chapel).events[0], event);

    // A loaded level takes the event at once; a bad being none.
    world->Being(level, 2).holyGroundLevel = "crypt";
    world->Being(level, 2).player = 2;
    ASSERT_TRUE(game->QueueHolyGroundEvent(1, 2));
    // The crypt was put in slot 2 above, so the event goes straight to it and never enters the
    // queue.
    EXPECT_EQ(game->levelEvents.count, 0u);
    EXPECT_EQ(world->Of(game->levels[2]).events.size(), 1u);
    EXPECT_EQ(world->Of(game->levels[2]).events[0][14], 2) << "the being index";
    EXPECT_FALSE(game->QueueHolyGroundEvent(1, 16));
    EXPECT_FALSE(game->QueueHolyGroundEvent(1, 5)) << "no being there";
    // A name that is not a plain level name is refused by the queue.
    self->holyGroundLevel = "..\\x";
    EXPECT_FALSE(game->QueueHolyGroundEvent(1, 0));
    EXPECT_EQ(game->levelEvents.count, 0u);
}

} // namespace
