// Player sounds: where they play, one non-forced sound per click through
// the real input queue, the put-down sound of each item class and weapon
// kind, and the audio sliders' categories.
#include "media/Sound/SoundManager.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "world/items/ItemDatabase.h"

namespace {

using gamekit::InteractionTest;
using gamekit::ScopedEnv;
using Lines = std::vector<std::string>;

using PlayerSounds = InteractionTest;

// A non-forced sound for a slot needs that slot's soundFlag and uses it up; a forced one ignores
// the flag. Slot -1 needs neither. The local slot plays here, while another player's sound is sent
// to that machine.
TEST_F(PlayerSounds, WhereASoundPlays)
{
    ASSERT_EQ(game->AddPlayer(3), 3);
    game->PlayPlayerSound(-1, "UI\\a", false);              // this machine, always
    game->PlayPlayerSound(3, "UI\\b", false);               // slot 3 did not click: nowhere
    game->PlayPlayerSound(3, "UI\\c", true);                // forced: to slot 3's machine
    game->PlayPlayerSound(0, "UI\\d", true);                // the local slot: here
    game->PlayPlayerSound(16, "UI\\e", true);               // no such slot
    // The flag stands in for a click by slot 3, so the same kind of call that was silent for UI\b
    // is now sent.
    game->players[3].soundFlag = 1;
    game->PlayPlayerSound(3, "UI\\f", false);
    EXPECT_EQ(game->players[3].soundFlag, 0);
    // Calls b and e leave no trace, and the other four appear in the order they were made.
    EXPECT_EQ(services->calls, (Lines{"PlaySound UI\\a 5 750", "SendPlaySound 3 UI\\c", "PlaySound UI\\d 5 750",
                                      "SendPlaySound 3 UI\\f"}));
}

TEST_F(PlayerSounds, OneClickPlaysOneNonForcedSound)
{
    // The handler runs while the click is being handled, when the flag of slot 0 is up. The first
    // sound takes the flag, the second finds it down, and the forced one plays regardless.
    services->onInterfaceClick = [this] {
        game->PlayPlayerSound(0, "UI\\click", false);
        game->PlayPlayerSound(0, "UI\\second", false);
        game->PlayPlayerSound(0, "UI\\forced", true);
    };
    Click(0);
    EXPECT_EQ(services->Of("PlaySound"), (Lines{"PlaySound UI\\click 5 750", "PlaySound UI\\forced 5 750"}));
    EXPECT_EQ(game->players[0].soundFlag, 0);
    // Outside a click a non-forced sound stays quiet.
    game->PlayPlayerSound(0, "UI\\later", false);
    // The count is still the two from the click, since the list was not cleared.
    EXPECT_EQ(services->Count("PlaySound"), 2);
}

TEST_F(PlayerSounds, ThePutDownSoundOfEachItem)
{
    ItemDatabase& items = *app->items;
    struct Case {
        int itemClass;
        int weaponKind;
        const char* sound; // null: none
    };
    // The weapon kinds sit at the edges of the groups: 12 is iron but 13 wood, 15 wood but 16
    // iron, 24 wood but 25 iron, 36 bow but 37 iron. A boundary moved by one fails here.
    const Case cases[] = {
        {kItemArmour, 0, "UI\\PutItem_Armour"},   {kItemPotion, 0, "UI\\PutItem_Potion"},
        {kItemScroll, 0, "UI\\PutItem_Scroll"},   {kItemMoney, 0, "UI\\PutItem_Money"},
        {kItemWeapon, 33, "UI\\PutWeap_Bow"},     {kItemWeapon, 36, "UI\\PutWeap_Bow"},
        {kItemWeapon, 13, "UI\\PutWeap_Wood"},    {kItemWeapon, 15, "UI\\PutWeap_Wood"},
        {kItemWeapon, 19, "UI\\PutWeap_Wood"},    {kItemWeapon, 24, "UI\\PutWeap_Wood"},
        {kItemWeapon, 16, "UI\\PutWeap_Iron"},    {kItemWeapon, 25, "UI\\PutWeap_Iron"},
        {kItemWeapon, 37, "UI\\PutWeap_Iron"},    {kItemWeapon, 12, "UI\\PutWeap_Iron"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        // Every case gets a fresh type at the end of the table, so the weapon kind written into it
        // cannot touch another case.
        ASSERT_TRUE(items.AddType(c.itemClass));
        const int type = items.GetTypeCount() - 1;
        items.GetType(type)->weapon.id = uint8_t(c.weaponKind);
        services->calls.clear();
        game->PlayItemSound(0, type); // forced: no click needed
        EXPECT_EQ(services->calls, (Lines{std::string("PlaySound ") + c.sound + " 5 750"}));
    }
    services->calls.clear();
    game->PlayItemSound(0, -1);
    // The type count is one past the last valid index, and -1 is one before the first.
    game->PlayItemSound(0, items.GetTypeCount());
    EXPECT_TRUE(services->calls.empty()) << "no such type";
}

class VolumeSliders : public gamekit::GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        folder = testkit::MakeTempFolder("tm_sliders_");
        config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", folder.c_str());
        for (int category = 0; category < 7; ++category)
            app->sound->SetVolume(category, 0.5f, true);
    }
    void TearDown() override
    {
        // The variable is restored before its folder is removed, so it does not name a folder that
        // is gone.
        config.reset();
        testkit::RemoveFolder(folder);
        GameTest::TearDown();
    }
    // The position in the result is the category number, which lets a whole row of the table be
    // compared at once.
    std::vector<float> Volumes()
    {
        std::vector<float> out;
        for (int category = 0; category < 7; ++category)
            out.push_back(app->sound->GetVolume(category));
        return out;
    }

    std::string folder;
    std::unique_ptr<ScopedEnv> config;
};

TEST_F(VolumeSliders, TheNameGivesTheCategory)
{
    struct Case {
        const char* name;
        std::vector<float> volumes;
    };
    // The first two characters of the name must be digits and give the category: "05..." changes
    // only index 5. Category 1 takes 6 along with it, but 6 alone leaves 1 as it was. A name
    // without a valid category changes nothing.
    const Case cases[] = {
        {"00opt-horiz-slider", {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"01opt-horiz-slider", {0.5f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f}}, // ambient: 1 and 6
        {"05opt-horiz-slider", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.5f}},
        {"06", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f}},
        {"07opt-horiz-slider", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}, // there are 7 categories
        {"99", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"3", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}, // too short
        {"", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"x1opt-horiz-slider", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a 0.25 behind, so each one starts from equal volumes
        // again.
        for (int category = 0; category < 7; ++category)
            app->sound->SetVolume(category, 0.5f, true);
        Ptr<Ui::Slider> slider = new Ui::Slider;
        slider->name = c.name;
        // The game hears the rider through its slider callback.
        Game::ForwardSliderCallback callback(game);
        // The answer is true even for names that select no category; only the volumes tell the
        // cases apart.
        EXPECT_TRUE(callback.OnRiderPosChange(slider.Get(), 0.25f));
        EXPECT_EQ(Volumes(), c.volumes);
    }
    // Without a game to forward to, the callback answers false, here with no slider either.
    Game::ForwardSliderCallback orphan(nullptr);
    EXPECT_FALSE(orphan.OnRiderPosChange(nullptr, 0.25f));
}

} // namespace
