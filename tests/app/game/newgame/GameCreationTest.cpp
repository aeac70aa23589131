// Character creation: the classes' values, the attribute limits, the magic
// books each class may choose, the questions of the start button, the
// starting scroll and the blob the new game takes over.
#include <string>
#include <vector>

#include "app/StartConfig.h"
#include "foundation/LocalizedTexts.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using gamekit::FakeBeing;
using gamekit::FakeServices;
using gamekit::GameTest;

// A book's place in these two arrays fixes its skill number: white books are 0 to 2 and black ones
// 3 to 5, so kBlack[1] is book 4 and its level sits under key 74 of the skill table. Reordering
// the names breaks the tests that index buttons and skills together.
constexpr const char* kWhite[3] = {"newgame-attribs-whitemagic1_bt2", "newgame-attribs-whitemagic2_bt2",
                                   "newgame-attribs-whitemagic3_bt2"};
constexpr const char* kBlack[3] = {"newgame-attribs-blackmagic1_bt2", "newgame-attribs-blackmagic2_bt2",
                                   "newgame-attribs-blackmagic3_bt2"};

// The shared fixture puts a recording FakeServices behind the game and keeps the creation level at
// hand. Tests drive the game's own methods, then read the being's fields for the values and the
// recorded call strings for sounds, screens and window texts.
class Creation : public GameTest {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use the game it sets up.
        GameTest::SetUp();
        services = new FakeServices;
        services->keepButtonStates = true;
        game->SetServices(services);
        if (!game->levels[Game::kCreationLevelSlot])
            PutLevel(Game::kCreationLevelSlot, "", false);
        creation = game->levels[Game::kCreationLevelSlot];
        // The game type is a static setting that outlives the test, and starting a character
        // overwrites it, so it is kept here and put back in TearDown.
        savedGameType = StartConfig::gametype;
    }
    void TearDown() override
    {
        StartConfig::gametype = savedGameType;
        GameTest::TearDown();
    }

    // Chooses the class and makes its being; the being.
    FakeBeing& Choose(int type)
    {
        // The type must be set before the being is made, since creation reads it. The recorded
        // calls are cleared afterwards, so counts cover only what a test does after choosing.
        // Button states and given items are not cleared here; tests that loop over several
        // characters clear those themselves.
        game->SetPlayerType(type);
        EXPECT_TRUE(game->CreateNewGameCharacter());
        services->calls.clear();
        return world->Being(creation, 0);
    }
    int Sounds() const { return services->Count("PlaySound"); }
    // The text last shown in a window.
    std::string Shown(const std::string& window) const
    {
        // A window may be written many times, so the last call wins; a window never written gives
        // an empty string. The call's name, the window's name and one space are cut off:
        // "SetWindowText newgame-attribs-int_dw 20 1 2 1 2" becomes "20 1 2 1 2", the text
        // followed by the other recorded arguments.
        std::string last;
        for (const std::string& call : services->Of("SetWindowText " + window))
            last = call.substr(std::string("SetWindowText ").size() + window.size() + 1);
        return last;
    }
    static int Skill(const FakeBeing& being, int number)
    {
        // Skill numbers are offset by 70 in the table. A missing entry gives -1 rather than 0, so
        // a test that expects 0 also demands that the entry exists.
        auto it = being.skillTable.find(70 + number);
        return it == being.skillTable.end() ? -1 : it->second;
    }

    FakeServices* services = nullptr;
    Level* creation = nullptr;
    uint8_t savedGameType = 0;
};

TEST_F(Creation, EachClassStartsWithItsTypeBaseValuesAndSkills)
{
    // The base values stand in the order strength, dexterity, constitution, intelligence, speed.
    // Each class owns a block of seven skills from firstClassSkill on: 11 to 17, 18 to 24 and 25
    // to 31. The last two numbers are the white and black books it may take.
    struct Case {
        int type;
        const char* charType;
        int base[5];
        int firstClassSkill;
        int white, black;
    };
    const Case cases[] = {
        {0, "player_knez", {2, 5, 3, 10, 5}, 11, 2, 1},
        {1, "player_paladin", {10, 5, 5, 3, 2}, 18, 2, 0},
        {2, "player_zlodej", {2, 10, 5, 3, 5}, 25, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charType);
        FakeBeing& being = Choose(c.type);
        EXPECT_EQ(being.typeName, c.charType);
        EXPECT_EQ(being.freePoints, 25);
        for (int a = 0; a < 5; ++a) {
            EXPECT_EQ(being.baseAttributes[a], c.base[a]);
            EXPECT_EQ(game->GetBaseAttribute(a), uint32_t(c.base[a]));
        }
        // Only 0 to 4 are attributes; an index on either side of that range reads as 0.
        EXPECT_EQ(game->GetBaseAttribute(5), 0u);
        EXPECT_EQ(game->GetBaseAttribute(-1), 0u);
        for (int skill = 0; skill <= 32; ++skill) {
            // Skills 7 to 10 and 32 belong to every class. The rest, the magic schools from 0 and
            // the other classes' blocks included, must be present at level 0: for the paladin 18
            // to 24 are 1, while 11 and 25 are 0.
            const bool basic = (skill >= 7 && skill <= 10) || skill == 32;
            const bool ofClass = skill >= c.firstClassSkill && skill < c.firstClassSkill + 7;
            EXPECT_EQ(Skill(being, skill), basic || ofClass ? 1 : 0) << "skill " << skill;
        }
        // Starting from -1 makes an output that is never written fail, even where the right answer
        // is 0, as for the paladin's black books.
        int white = -1, black = -1;
        game->GetMagicBookAllowance(&white, &black);
        EXPECT_EQ(white, c.white);
        EXPECT_EQ(black, c.black);
    }
}

TEST_F(Creation, AnotherClassReplacesTheBeingAndAFailedOneStops)
{
    // The first being is left with 3 points, so the 25 found below can only come from a newly made
    // one.
    Choose(0).freePoints = 3;
    FakeBeing& paladin = Choose(1);
    EXPECT_EQ(paladin.typeName, "player_paladin");
    EXPECT_EQ(paladin.freePoints, 25);

    // The fake world refuses this type, so creation fails after the paladin has already been
    // removed: slot and sheet stay empty, yet the screen is still switched. Choose(1) cleared the
    // calls, so those counted below come from the failed attempt alone.
    world->unknownTypes.insert("player_zlodej");
    game->SetPlayerType(2);
    EXPECT_FALSE(game->CreateNewGameCharacter());
    EXPECT_FALSE(world->HasBeing(*creation, 0));
    EXPECT_TRUE(services->Has("SetScreen 3"));
    EXPECT_EQ(services->Count("SetWindowText"), 0) << "no sheet without a being";
}

TEST_F(Creation, AttributesStayBetweenTheBaseAndTenAboveWithinTheFreePoints)
{
    FakeBeing& priest = Choose(0);
    // There are points enough for all 25 presses, but intelligence starts at 10 and stops at 20.
    // Ten presses succeed, leaving 25 - 10 = 15 points, and the fifteen refused ones make no
    // sound.
    for (int i = 0; i < 25; ++i)
        game->ChangeNewCharacterAttribute(3, 1, false);
    EXPECT_EQ(priest.baseAttributes[3], 20);
    EXPECT_EQ(priest.freePoints, 15);
    EXPECT_EQ(Sounds(), 10);
    EXPECT_EQ(Shown("newgame-attribs-int_dw"), "20 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-attribpnts_dw"), "15 1 2 1 2");

    // Down at the base value: nothing, and no sound.
    game->ChangeNewCharacterAttribute(0, -1, false);
    EXPECT_EQ(priest.baseAttributes[0], 2);
    EXPECT_EQ(Sounds(), 10);

    // A delta larger than the free points, one past the limit, a quiet change.
    priest.freePoints = 2;
    // A change is taken whole or not at all: 3 points with only 2 free leave the value at 5
    // instead of raising it to 7.
    game->ChangeNewCharacterAttribute(1, 3, false);
    EXPECT_EQ(priest.baseAttributes[1], 5);
    game->ChangeNewCharacterAttribute(1, 2, true);
    EXPECT_EQ(priest.baseAttributes[1], 7);
    EXPECT_EQ(priest.freePoints, 0);
    EXPECT_EQ(Sounds(), 10);
    // Lowering hands the points back: 7 goes down to the base of 5 and the free points rise from 0
    // to 2.
    game->ChangeNewCharacterAttribute(1, -2, false);
    EXPECT_EQ(priest.baseAttributes[1], 5);
    EXPECT_EQ(priest.freePoints, 2);

    // Attributes outside 0..4 and deltas that would overflow change nothing.
    game->ChangeNewCharacterAttribute(5, 1, false);
    // Adding INT32_MAX to the value 3, or taking INT32_MIN from the 2 free points, does not fit in
    // an int, so the limits have to be checked without doing that sum first.
    game->ChangeNewCharacterAttribute(2, INT32_MAX, false);
    game->ChangeNewCharacterAttribute(2, INT32_MIN, false);
    EXPECT_EQ(priest.baseAttributes[2], 3);
    EXPECT_EQ(priest.freePoints, 2);
}

TEST_F(Creation, BooksAreChosenWithinEachClassAllowance)
{
    struct Case {
        int type;
        int whiteTaken, blackTaken; // of three presses of each colour
    };
    const Case cases[] = {{0, 2, 1}, {1, 2, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The fake remembers button states across characters, so the last class's locked books
        // would otherwise carry over into this one.
        services->buttonStates.clear();
        FakeBeing& being = Choose(c.type);
        for (int i = 0; i < 3; ++i) {
            // The colours are pressed in turn to show that each has its own allowance: a full
            // white count must not block a black book, nor the other way round.
            EXPECT_FALSE(game->ToggleMagicBook(kWhite[i], 1, false));
            EXPECT_FALSE(game->ToggleMagicBook(kBlack[i], 1, false));
        }
        for (int i = 0; i < 3; ++i) {
            // The earliest presses win and later ones are refused, not swapped in: the thief keeps
            // books 0 and 3 and gets none of the others.
            EXPECT_EQ(Skill(being, i), i < c.whiteTaken ? 1 : 0);
            EXPECT_EQ(Skill(being, 3 + i), i < c.blackTaken ? 1 : 0);
        }
        int white = -1, black = -1;
        game->CountChosenMagicBooks(&white, &black);
        EXPECT_EQ(white, c.whiteTaken);
        EXPECT_EQ(black, c.blackTaken);
        // A refused press is silent, so the priest's six presses make 2 + 1 = 3 sounds.
        EXPECT_EQ(Sounds(), c.whiteTaken + c.blackTaken);
        EXPECT_EQ(Shown("newgame-attribs-whitemagicpnts_dw"), "0 1 2 1 2");
        EXPECT_EQ(Shown("newgame-attribs-blackmagicpnts_dw"), "0 1 2 1 2");
    }
}

TEST_F(Creation, AChosenBookIsDeselectedEvenAtTheAllowanceAndOnlyThePressActs)
{
    FakeBeing& thief = Choose(2);
    // The second argument is 1 for a press and 0 for a release; the third asks for a quiet change.
    game->ToggleMagicBook(kWhite[1], 0, false); // a release alone
    EXPECT_EQ(Skill(thief, 1), 0);
    game->ToggleMagicBook(kWhite[1], 1, false);
    EXPECT_EQ(Skill(thief, 1), 1);
    EXPECT_EQ(services->buttonStates[kWhite[1]], "lock");
    // The thief's single white book is already taken, so the allowance is used up. The check for a
    // chosen book must come before the allowance check, or this book could never be given back.
    game->ToggleMagicBook(kWhite[1], 1, true);
    EXPECT_EQ(Skill(thief, 1), 0);
    EXPECT_EQ(services->buttonStates[kWhite[1]], "normal");
    EXPECT_EQ(Sounds(), 1) << "the second toggle was quiet";
    // A button that is no book and a null name are both turned down without touching the skills.
    EXPECT_FALSE(game->ToggleMagicBook("newgame-attribs-startgame_btr", 1, false));
    EXPECT_FALSE(game->ToggleMagicBook(nullptr, 1, false));
}

TEST_F(Creation, StartWithPointsLeftAsksAndYesSpreadsThemThenAsksForTheBooks)
{
    // The questions are asked only with their texts.
    LocalizedTextsWriter writer;
    writer.Add(u"NewGame_Err_PointsLeft", u"Points left").Add(u"NewGame_Err_BooksLeft", u"Books left");
    LoadTexts(writer);

    FakeBeing& priest = Choose(0);
    priest.freePoints = 3;
    // With 1 the game asks before starting, points first and then books; pendingQuestion holds 4
    // for the points and 5 for the books.
    EXPECT_FALSE(game->ConfirmNewCharacter(1));
    EXPECT_EQ(game->pendingQuestion, 4);

    // The points go round one at a time from the first attribute: strength 2 to 3, dexterity 5 to
    // 6, constitution 3 to 4. Then none is left for intelligence, which stays at 10.
    game->DistributeRemainingPoints();
    EXPECT_EQ(priest.freePoints, 0);
    EXPECT_EQ(priest.baseAttributes[0], 3);
    EXPECT_EQ(priest.baseAttributes[1], 6);
    EXPECT_EQ(priest.baseAttributes[2], 4);
    EXPECT_EQ(priest.baseAttributes[3], 10);
    EXPECT_EQ(Sounds(), 0) << "quietly";

    EXPECT_FALSE(game->ConfirmNewCharacter(1));
    EXPECT_EQ(game->pendingQuestion, 5);
    game->ChooseRemainingMagicBooks();
    int white = 0, black = 0;
    game->CountChosenMagicBooks(&white, &black);
    EXPECT_EQ(white, 2);
    EXPECT_EQ(black, 1);
    // No answer is handled here, so the old question is cleared by hand; the last check then shows
    // that no new one was raised.
    game->pendingQuestion = 0;
    EXPECT_TRUE(game->ConfirmNewCharacter(1));
    EXPECT_EQ(game->pendingQuestion, 0);
}

TEST_F(Creation, SpreadingSkipsFullAttributesAndStopsWhenNoneTakesMore)
{
    FakeBeing& paladin = Choose(1);
    // Strength is written directly and costs no points. The other four attributes can each rise by
    // ten, so 40 of the 60 points are spent, and the spreading has to end with 20 still free
    // instead of going round for ever.
    paladin.baseAttributes[0] = 20; // strength full
    paladin.freePoints = 60;        // more than the attributes can take
    game->DistributeRemainingPoints();
    EXPECT_EQ(paladin.baseAttributes[0], 20);
    EXPECT_EQ(paladin.baseAttributes[1], 15);
    EXPECT_EQ(paladin.baseAttributes[4], 12);
    EXPECT_EQ(paladin.freePoints, 60 - 40);
}

TEST_F(Creation, RandomBooksFillBothColoursWithoutUndoingAChoice)
{
    for (uint32_t seed : {1u, 2u, 77u}) {
        services->buttonStates.clear();
        FakeBeing& priest = Choose(0);
        // Toggling a chosen book would deselect it, so the random choice has to pass over this
        // one. It may add just one more white book, 0 or 1, and one of the three black ones.
        game->ToggleMagicBook(kWhite[2], 1, false);
        GameSRand(seed);
        game->ChooseRemainingMagicBooks();
        EXPECT_EQ(Skill(priest, 2), 1);
        EXPECT_EQ(Skill(priest, 0) + Skill(priest, 1), 1);
        EXPECT_EQ(Skill(priest, 3) + Skill(priest, 4) + Skill(priest, 5), 1);
    }
}

TEST_F(Creation, StartingStoresTheCharacterWithFullValuesPortraitAndScroll)
{
    FakeBeing& priest = Choose(0);
    // Entries 14 to 16 are what the sheet shows as health, stamina and mana. Storing copies them
    // into entries 5 to 7, so the character begins with all three full.
    priest.attributes[14] = 40;
    priest.attributes[15] = 30;
    priest.attributes[16] = 20;
    // With every bit set, the check catches both old portrait bits that were not cleared and
    // neighbours that were. The portrait takes the five bits from 12 up: 0xFFFFFFFF with portrait
    // 9 becomes 0xFFFE9FFF.
    priest.flags = 0xFFFFFFFFu;
    game->newCharacterPortrait = 9;
    game->ToggleMagicBook(kBlack[1], 1, true);
    // Another game type is set first, so that finding kSingle afterwards proves the start wrote
    // it.
    StartConfig::gametype = StartConfig::kServerDM;

    // With 0 nothing is asked. The result is false although the start succeeds, so callers can't
    // use it to tell whether the game began.
    EXPECT_FALSE(game->ConfirmNewCharacter(0));

    EXPECT_FALSE(world->HasBeing(*creation, 0)) << "the being left slot 17";
    EXPECT_EQ(game->state, Game::kIntro);
    ASSERT_FALSE(game->creationBlob.empty());
    const FakeBeing& stored = world->blobs.at(game->creationBlob);
    EXPECT_EQ(stored.attributes[5], 40);
    EXPECT_EQ(stored.attributes[6], 30);
    EXPECT_EQ(stored.attributes[7], 20);
    EXPECT_EQ(stored.flags, (0xFFFFFFFFu & ~(0x1Fu << 12)) | (9u << 12));
    EXPECT_EQ(StartConfig::gametype, StartConfig::kSingle);
    EXPECT_STREQ(StartConfig::level_name, "hillbrandt");
    EXPECT_STREQ(StartConfig::player_chartype, "player_knez");
    EXPECT_EQ(StartConfig::player_x, 7610);
    EXPECT_EQ(StartConfig::player_y, 6160);
    // Book 4 gives spell 2, identified (flag bit 3), into slot 17's being 0.
    EXPECT_EQ(services->Of("GiveItem"), std::vector<std::string>{"GiveItem 17 0 2 8 0"});
}

TEST_F(Creation, TheScrollSpellFollowsTheChosenBookTheRandomPickLandsOn)
{
    // The spell taught by each book, indexed by book number.
    const int spells[6] = {40, 32, 61, 21, 2, 50};
    struct Case {
        std::vector<int> books;
    };
    const Case cases[] = {{{0}}, {{1}}, {{2}}, {{3}}, {{4}}, {{5}}, {{0, 5}}, {{1, 2, 3}}, {{0, 1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 5u, 123u}) {
            services->buttonStates.clear();
            FakeBeing& being = Choose(0);
            // Writing the skills directly gets round the class allowance, so even all six books
            // can be tried.
            for (int book : c.books)
                being.skillTable[70 + book] = 1;
            GameSRand(seed);
            // The seed is set twice so that this draw and the game's own are the same number. That
            // holds only while the game's first draw after the seed is the one that picks the
            // book. The draw is scaled to the chosen books in ascending order: with books 0 and 5,
            // a draw of 16383 gives index 0 and spell 40, and 16384 gives index 1 and spell 50.
            const int x = GameRand();
            const int expected = spells[c.books[size_t(x * int(c.books.size()) / 32768)]];
            GameSRand(seed);
            game->ConfirmNewCharacter(0);
            ASSERT_EQ(services->givenItems.size(), 1u);
            EXPECT_EQ(services->givenItems[0].attributes[0].value, expected) << "seed " << seed;
            EXPECT_EQ(services->givenItems[0].attributes[0].id, kAttributeScrollSpell);
            // The given items pile up across rounds, and the size check above expects just one.
            services->givenItems.clear();
        }
    }
}

TEST_F(Creation, NoBookOrNoScrollTypeGivesNoScrollAndAnUnstorableCharacterStays)
{
    Choose(2);
    game->ConfirmNewCharacter(0);
    EXPECT_EQ(services->Count("CreateScroll"), 0);
    EXPECT_EQ(game->state, Game::kIntro);

    game->state = Game::kMainMenu;
    // The fake now records the request for a scroll but makes none.
    services->scrollMade = false;
    Choose(2).skillTable[70] = 1;
    game->ConfirmNewCharacter(0);
    EXPECT_EQ(services->Count("CreateScroll"), 1);
    EXPECT_EQ(services->Count("GiveItem"), 0);
    EXPECT_EQ(game->state, Game::kIntro) << "the game starts without the scroll";

    // The state and the blob still hold the last successful start; without this reset the checks
    // below would see its results.
    game->state = Game::kMainMenu;
    game->creationBlob.clear();
    Choose(2);
    // Storing being 0 now fails. The being must then stay in its slot, because no stored copy
    // exists, and the state must not move on.
    world->failSerialize.insert(0);
    EXPECT_FALSE(game->ConfirmNewCharacter(0));
    EXPECT_TRUE(world->HasBeing(*creation, 0));
    EXPECT_TRUE(game->creationBlob.empty());
    EXPECT_EQ(game->state, Game::kMainMenu);
}

TEST_F(Creation, WithoutACreationBeingNothingIsDoneOrAsked)
{
    // The creation level exists here but no being was made in it. Each call must notice that by
    // itself and leave even the window texts alone.
    game->ChangeNewCharacterAttribute(0, 1, false);
    game->DistributeRemainingPoints();
    game->ChooseRemainingMagicBooks();
    game->UpdateNewCharacterSheet();
    EXPECT_FALSE(game->ConfirmNewCharacter(1));
    EXPECT_FALSE(game->ConfirmNewCharacter(0));
    EXPECT_EQ(game->pendingQuestion, 0);
    EXPECT_TRUE(services->calls.empty());
}

// The pages' texts: the localized texts of the test.
class CreationPages : public Creation {
protected:
    void SetUp() override
    {
        Creation::SetUp();
        LocalizedTextsWriter writer;
        writer.Add(u"ChooseYourCharacter", u"Choose").Add(u"PlayerType_Priest", u"Priest");
        writer.Add(u"Attributes", u"Attribs").Add(u"BaseAttrib_1", u"Str").Add(u"Portrait", u"Face");
        // Only the first basic skill and the priest's seven class skills get names. The others are
        // left out so that a missing text can be seen to leave its window unchanged.
        for (int n : {7, 11, 12, 13, 14, 15, 16, 17}) {
            const std::string key = std::string("SkillName_") + std::to_string(n), text = 'S' + std::to_string(n);
            writer.Add(std::u16string(key.begin(), key.end()), std::u16string(text.begin(), text.end()));
        }
        LoadTexts(writer);
    }
};

TEST_F(CreationPages, TheScreensShowTheirTitlesLabelsAndSheet)
{
    game->newGameDifficulty = 2;
    StartConfig::spawn_beings = StartConfig::kSpawnNone;
    game->OpenNewGameScreen();
    EXPECT_EQ(game->gameDifficulty, 2);
    EXPECT_EQ(StartConfig::spawn_beings, StartConfig::kSpawnAll) << "the test options are reset";
    // The whole list is compared, so the order counts as well: the screen is switched first and
    // its title written after.
    EXPECT_EQ(services->Actions(), (std::vector<std::string>{
                                       "SetScreen 2", "SetWindowText newgame-selplayer-title_dw Choose 2 2 2 2"}));

    services->calls.clear();
    // Choose is not used here because it clears the recorded calls, and with them the texts
    // written while the character is made.
    game->SetPlayerType(0);
    ASSERT_TRUE(game->CreateNewGameCharacter());
    EXPECT_TRUE(services->Has("SetScreen 3"));
    EXPECT_EQ(Shown("newgame-attribs-prof_dw"), "Priest 2 2 2 2");
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(Shown("newgame-attribs-exskills" + std::to_string(i) + "_dw"),
                  "S" + std::to_string(10 + i) + " 1 2 1 2");
    // The colon is added by the page; the text itself is only "Attribs".
    EXPECT_EQ(Shown("newgame-attribs-attribtitle_dw"), "Attribs: 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-strength-title_dw"), "Str 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-basicskills1_dw"), "S7 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-portrait-title_dw"), "Face 1 2 1 2");
    EXPECT_EQ(services->Count("SetWindowText newgame-attribs-magic-title_dw"), 0) << "no text, no change";
    EXPECT_EQ(services->Count("SetWindowText newgame-attribs-dex-title_dw"), 0);

    // The sheet: the name with its cursor, the values and the books to choose.
    FakeBeing& priest = world->Being(creation, 0);
    priest.visibleName[0] = u'A';
    priest.visibleName[1] = u'l';
    priest.attributes[14] = 33;
    priest.attributes[15] = 44;
    priest.attributes[16] = 55;
    game->UpdateNewCharacterSheet();
    // The underscore is the cursor, added for display only; the being's name stays "Al".
    EXPECT_EQ(Shown("newgame-attribs-name_dw"), "Al_ 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-strength_dw"), "2 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-speed_dw"), "5 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-attribpnts_dw"), "25 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-health_dw"), "33 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-stamina_dw"), "44 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-mana_dw"), "55 1 2 1 2");
    // These are the books still to choose: the priest's allowance of two white and one black, with
    // none taken yet.
    EXPECT_EQ(Shown("newgame-attribs-whitemagicpnts_dw"), "2 1 2 1 2");
    EXPECT_EQ(Shown("newgame-attribs-blackmagicpnts_dw"), "1 1 2 1 2");
}

} // namespace
