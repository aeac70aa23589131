// Text boxes over the scene: their lives, what each update mode removes,
// labels that come and go with left Alt and follow their beings, floating
// numbers that merge, rise and take their colours, and placing a box clear
// of the boxes before it.
#include <set>

#include "app/game/Game.h"
#include "tests/app/game/display/TextKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using textkit::TextServices;
using textkit::TextsTest;

constexpr uint32_t kDefault = 0xFFE4C38Fu;

class GameTexts : public TextsTest {
protected:
    // A box of the kind at a screen point that keeps its place.
    int Box(int kind, int x = 10, int y = 10, const char16_t* npText = u"text")
    {
        // The eighth argument, true here, keeps the box at its point even over another box. The
        // placement tests pass false there for the box that is to be moved.
        return game->AddTextBox(x, y, 0, npText, kind, kDefault, true, true, 1, 1);
    }
    // A multiset keeps duplicates but not order, so two boxes of one kind count as two wherever
    // they stand in the list.
    std::multiset<int> Kinds()
    {
        std::multiset<int> out;
        for (const GameTextBox& box : game->textBoxes)
            out.insert(box.kind);
        return out;
    }
    // The boxes' windows, top-left corners.
    std::pair<int, int> Corner(int box)
    {
        const Rect r = WindowOf(box).rect;
        return {r.left, r.top};
    }
};

TEST_F(GameTexts, ABoxLivesByItsKindAndLength)
{
    const std::u16string forty(40, u'x');
    struct Case {
        int kind;
        std::u16string text;
        int64_t life;
    };
    // The life is 100 ms per character but not less than a minimum for the kind. 40000 characters
    // give 4000000, above the message's 3600000. Forty give 4000, above the short message's 3000.
    // Shorter texts get the minimum, and so does an empty one.
    const Case cases[] = {
        {GameTextBox::kMessage, u"short", 3600000},
        {GameTextBox::kMessage, std::u16string(40000, u'x'), 4000000},
        {GameTextBox::kShortMessage, u"short", 3000},
        {GameTextBox::kShortMessage, forty, 4000},
        {GameTextBox::kLabel, u"", 3000},
    };
    for (const Case& c : cases) {
        const int index = game->AddTextBox(30, 40, 7, c.text.c_str(), c.kind, 0xFF112233u, false, true, 3, 4);
        ASSERT_GE(index, 0);
        const GameTextBox& box = game->textBoxes.data[index];
        EXPECT_EQ(box.expiry, services->time + c.life) << c.kind;
        EXPECT_EQ(box.kind, c.kind);
        EXPECT_EQ(box.target, -1);
        EXPECT_EQ(box.scrolls, 0);
        // The offset is stored, but the window of a box without a target still opens at y 40, not
        // 47.
        EXPECT_EQ(box.offset, 7);
        EXPECT_EQ(std::make_pair(box.x, box.y), std::make_pair(30, 40));
        const textkit::FakeWindow& w = services->windows.at(box.window);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(w.colour, 0xFF112233u);
        EXPECT_EQ(std::vector<int>(w.layout, w.layout + 4), (std::vector<int>{4, 2, 3, 4}));
        EXPECT_EQ(w.background, 0xB5222222u);
        EXPECT_EQ(std::make_pair(w.rect.left, w.rect.top), std::make_pair(30, 40));
    }

    // When no window can be made, the call gives -1 and leaves no entry behind, so the count below
    // is still that of the cases.
    services->refuseWindows = true;
    EXPECT_EQ(game->AddTextBox(0, 0, 0, u"none", GameTextBox::kMessage, kDefault, true, true, 1, 1), -1);
    EXPECT_EQ(game->textBoxes.count, std::size(cases));
}

TEST_F(GameTexts, TheWorldsLabelsAndNumbersLieUnderTheInterface)
{
    // Labels and rising numbers follow things of the world: the HUD and its
    // panels cover them. Messages and the estimate stay over the interface.
    for (int kind = GameTextBox::kMessage; kind <= GameTextBox::kPermanentLabel; ++kind) {
        const int index = game->AddTextBox(30, 40, 0, u"x", kind, kDefault, true, true, 1, 1);
        ASSERT_GE(index, 0);
        // This local name hides the fixture's world inside the loop.
        const bool world = kind == GameTextBox::kLabel || kind == GameTextBox::kFloatingNumber ||
                           kind == GameTextBox::kFloatingText || kind == GameTextBox::kPermanentLabel;
        EXPECT_EQ(services->windows.at(game->textBoxes.data[index].window).belowPage, world) << kind;
    }
}

TEST_F(GameTexts, EachModeRemovesItsKinds)
{
    struct Case {
        int mode;
        std::multiset<int> left;
    };
    const Case cases[] = {
        // Left Alt is up; the messages and floating numbers have expired.
        {0, {4, 7}},
        {1, {4, 5, 6, 7}},
        {2, {}},
        {3, {1, 2, 3, 5, 6, 7}},
        {4, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Mode 2 empties the list, so each case starts without the survivors of the one before.
        game->UpdateTextBoxes(2);
        for (int kind = 1; kind <= 7; ++kind) {
            // Two boxes of each kind next to each other: a removal must not skip the second.
            ASSERT_GE(Box(kind), 0);
            ASSERT_GE(Box(kind), 0);
        }
        // Expiry is put in the past after the boxes are made. Mode 0 then drops messages and
        // floating numbers by age, while the estimate (4) and permanent labels (7) outlast theirs.
        // The other modes go by kind alone: mode 3 leaves even the expired messages.
        for (GameTextBox& box : game->textBoxes)
            box.expiry = services->time - 1;
        const int windowsBefore = int(services->windows.size());
        game->UpdateTextBoxes(c.mode);
        std::multiset<int> expected;
        // Each kind was added twice, so each survivor is expected twice.
        for (int kind : c.left)
            expected.insert({kind, kind});
        EXPECT_EQ(Kinds(), expected);
        // Fourteen boxes were made, two for each of seven kinds. Counting the windows shows that a
        // removed box takes its window with it.
        EXPECT_EQ(int(services->windows.size()), windowsBefore - 14 + int(expected.size())) << "windows deleted";
    }
}

TEST_F(GameTexts, BoxesLiveOnlyInTheGameAndOnTheWorldMap)
{
    Box(GameTextBox::kShortMessage);
    game->textBoxes.data[0].expiry = services->time - 1;
    // In the menu, mode 0 does not even remove a box whose time has passed.
    game->state = Game::kGameMenu;
    game->UpdateTextBoxes(0);
    EXPECT_EQ(game->textBoxes.count, 1u);
    game->UpdateTextBoxes(2);
    EXPECT_EQ(game->textBoxes.count, 0u) << "mode 2 works in every state";
}

TEST_F(GameTexts, TheEstimateWindowIsRewrittenAndItsTargetClearedWithIt)
{
    Being(20, 1100, 2100, u"Wolf").characterLevel = 3;
    self->skillRanks[91] = 1;
    self->skillLevels[91] = 1;
    ASSERT_TRUE(game->ShowEstimate(kSlot, 0, 20));
    ASSERT_EQ(game->textBoxes.count, 1u);
    EXPECT_EQ(self->estimateTarget, 20);
    const GameTextBox& box = game->textBoxes.data[0];
    EXPECT_EQ(box.kind, GameTextBox::kEstimate);
    EXPECT_EQ(box.target, 20);
    // The view starts at (1000, 2000) in the level, so the being at (1100, 2100) is at (100, 100)
    // on the screen.
    EXPECT_EQ(Corner(0), std::make_pair(100, 100));
    // A colour the game did not choose. If the update made a new window or set the colour again,
    // it would be lost.
    WindowOf(0).colour = 0xFF0000FFu;

    // The health changes after the window was made, so finding 4/10 below proves that the text is
    // written anew on update.
    world->Being(level, 20).Health(4, 10);
    game->UpdateTextBoxes(0);
    ASSERT_EQ(game->textBoxes.count, 1u) << "the estimate stays until it is closed";
    EXPECT_NE(WindowOf(0).text.find(u"4/10"), std::u16string::npos)
        << std::string(WindowOf(0).text.begin(), WindowOf(0).text.end());
    EXPECT_EQ(WindowOf(0).colour, 0xFF0000FFu) << "the text keeps its colour";
    EXPECT_EQ(Corner(0), std::make_pair(100, 100)) << "it does not follow its being";

    game->UpdateTextBoxes(3);
    EXPECT_EQ(game->textBoxes.count, 0u);
    // The player's target is cleared together with the box; otherwise it would still name a being
    // whose estimate is no longer on the screen.
    EXPECT_EQ(self->estimateTarget, -1);
}

// ---- labels ---------------------------------------------------------------------------------

class GameLabels : public GameTexts {
protected:
    void SetUp() override
    {
        GameTexts::SetUp();
        MakeInput();
        // GroundItem builds its items from this type, so it has to be added before a test places
        // one.
        itemType = itemkit::AddTypeTo(*app->items, itemkit::MakeType(kItemRing, "ring"));
    }
    void TearDown() override
    {
        app->items->Clear();
        GameTexts::TearDown();
    }
    // The item's index in the level's list becomes the low part of its label's target. Items that
    // get no label still use up an index. A container of -1 means that the item lies free.
    void GroundItem(int x, int y, int container = -1, bool shown = true)
    {
        GameGroundItem item;
        item.x = x;
        item.y = y;
        item.container = container;
        item.shown = shown;
        item.item = itemkit::MakeItem(itemType, 1, 1, kItemIdentified);
        world->Of(level).items.push_back(item);
    }
    // The targets in list order, which also shows in what order the labels were made.
    std::vector<int32_t> Targets()
    {
        std::vector<int32_t> out;
        for (const GameTextBox& box : game->textBoxes)
            out.push_back(box.target);
        return out;
    }
    int itemType = -1;
};

TEST_F(GameLabels, LeftAltShowsLabelsInViewAndReleasingItRemovesThemButNotThePermanentOnes)
{
    GroundItem(1100, 2100);
    GroundItem(1200, 2200, 3);        // in a chest
    GroundItem(1300, 2300, -1, false); // not shown
    GroundItem(2500, 2300);           // outside the view
    GroundItem(1400, 2400);
    Being(20, 1500, 2300);
    Being(21, 1600, 2300).Health(0, 10); // dead: no label
    Being(22, 3000, 2300);                // outside the view
    // Made through the world directly and not with the fixture's Being helper, so the player does
    // not perceive it although it stands in view.
    world->Being(level, 23).Health(5, 5); // not perceived
    world->Being(level, 23).x = 1500;
    world->Being(level, 23).y = 2300;

    HoldLeftAlt(true);
    game->UpdateTextBoxes(0);
    // Items come before beings. The items at indexes 1 to 3 are refused, so the second label
    // belongs to index 4.
    EXPECT_EQ(Targets(), (std::vector<int32_t>{0x20000000, 0x20000004, 20}));
    for (const GameTextBox& box : game->textBoxes) {
        EXPECT_EQ(box.kind, GameTextBox::kLabel);
        EXPECT_EQ(box.scrolls, 1);
    }
    game->UpdateTextBoxes(0);
    EXPECT_EQ(game->textBoxes.count, 3u) << "a label is shown once";

    game->permanentTooltips = 1;
    // The check for an existing label goes by target and not by kind: the items have ordinary
    // labels here and get no permanent ones beside them.
    game->ShowGroundItemLabels(GameTextBox::kPermanentLabel);
    EXPECT_EQ(game->textBoxes.count, 3u) << "items with a label already get no second one";
    // With the list emptied, the same call now makes a permanent label for each of the two visible
    // items.
    game->UpdateTextBoxes(2);
    game->ShowGroundItemLabels(GameTextBox::kPermanentLabel);
    ASSERT_EQ(game->textBoxes.count, 2u);
    game->UpdateTextBoxes(0);
    // Left Alt is still held, but the items are already labelled, so only the being gains a box of
    // kind 3.
    EXPECT_EQ(Kinds(), (std::multiset<int>{7, 3, 7})) << "being labels join the permanent item labels";

    HoldLeftAlt(false);
    game->UpdateTextBoxes(0);
    EXPECT_EQ(Kinds(), (std::multiset<int>{7, 7}));
    // Turning the setting off removes the permanent labels at once, without waiting for an update.
    game->SetPermanentTooltips(false);
    EXPECT_EQ(game->textBoxes.count, 0u);
}

// More items in view than the list of boxes holds: the first ones get
// labels, in their order, until only the room kept for messages is left;
// a full list takes no more boxes and makes no window for them.
TEST_F(GameLabels, LabelsStopShortOfAFullListAndAFullListTakesNoBox)
{
    constexpr int kItems = int(Game::kMaxTextBoxes) + 10;
    // Forty items to a row, 20 apart, keep x between 1000 and 1780, inside the 800 pixel wide
    // view. The labels therefore stop because of the list's limit and not because items lie out of
    // sight.
    for (int i = 0; i < kItems; ++i)
        GroundItem(1000 + i % 40 * 20, 2000 + i / 40 * 20);
    HoldLeftAlt(true);
    game->UpdateTextBoxes(0);
    const int labels = int(Game::kMaxTextBoxes - Game::kBoxesKeptFromLabels);
    const std::vector<int32_t> targets = Targets();
    ASSERT_EQ(int(targets.size()), labels);
    // Target and position agree for each label, so the items left out are those at the end of the
    // list.
    for (int i = 0; i < labels; ++i)
        ASSERT_EQ(targets[size_t(i)], 0x20000000 + i);
    EXPECT_EQ(services->created, labels) << "no window for a refused label";

    for (uint32_t i = 0; i < Game::kBoxesKeptFromLabels; ++i)
        ASSERT_GE(Box(GameTextBox::kMessage), 0) << "messages keep their room";
    // Messages may use the room kept from labels, but this one would exceed the maximum and is
    // refused.
    EXPECT_EQ(Box(GameTextBox::kMessage), -1);
    EXPECT_EQ(game->textBoxes.count, Game::kMaxTextBoxes);
    // The count of windows ever made equals the maximum, so the refused box did not get one even
    // for a moment.
    EXPECT_EQ(services->created, int(Game::kMaxTextBoxes));

    HoldLeftAlt(false);
    game->UpdateTextBoxes(0);
    // Releasing the key drops the labels alone; the messages that filled the kept room remain.
    EXPECT_EQ(game->textBoxes.count, Game::kBoxesKeptFromLabels);
    EXPECT_GE(Box(GameTextBox::kMessage), 0) << "room again once the labels went";
}

TEST_F(GameLabels, NoLabelsWhileAPanelOrTheInventoryFrameIsOpen)
{
    GroundItem(1100, 2100);
    Being(20, 1500, 2300);
    HoldLeftAlt(true);
    game->players[0].panelMode = 2;
    game->UpdateTextBoxes(0);
    EXPECT_EQ(game->textBoxes.count, 0u);
    // The panel is closed again so that the frames alone can be the reason for the missing labels
    // below.
    game->players[0].panelMode = 0;
    for (const char* frame : {"framebtns_uic", "iteminfoboxdt_uic"}) {
        // Assigning replaces the whole set, so each frame is tried by itself.
        services->shown = {frame};
        game->UpdateTextBoxes(0);
        EXPECT_EQ(game->textBoxes.count, 0u) << frame;
    }
}

TEST_F(GameLabels, ABeingLabelFollowsItsBeingUntilItDiesOrLeavesTheView)
{
    textkit::FakeWindow* label = nullptr;
    gamekit::FakeBeing& wolf = Being(20, 1400, 2300, u"Wolf");
    // Side 3 makes the wolf a companion, whose name is green until it turns hostile.
    wolf.side = 3;
    HoldLeftAlt(true);
    game->UpdateTextBoxes(0);
    ASSERT_EQ(game->textBoxes.count, 1u);
    // This points at the window of the present label and is used only until the list is emptied
    // below. Later checks ask WindowOf again.
    label = &WindowOf(0);
    EXPECT_EQ(label->text, u"Wolf");
    EXPECT_EQ(label->colour, 0xFF11A311u);
    // Centred under the feet, 20 pixels lower: (400, 320) on the screen, 32 wide.
    EXPECT_EQ(Corner(0), std::make_pair(384, 320));

    // Each frame the label goes halfway toward centring on the new place.
    wolf.x += 100;
    game->UpdateTextBoxes(0);
    EXPECT_EQ(Corner(0), std::make_pair(484 - 50, 320));
    game->UpdateTextBoxes(0);
    EXPECT_EQ(Corner(0), std::make_pair(484 - 25, 320));
    wolf.y += 50;
    game->UpdateTextBoxes(0);
    // Height is not eased: the label drops the full 50 pixels in one update.
    EXPECT_EQ(Corner(0).second, 370);

    services->hostile.insert({20, 0});
    // The old label is removed so that the next update makes a new one, with the colour chosen for
    // a hostile being.
    game->UpdateTextBoxes(2);
    game->UpdateTextBoxes(0);
    EXPECT_EQ(WindowOf(0).colour, 0xFFE43333u) << "a hostile being's name is red";

    wolf.Health(0, 10);
    game->UpdateTextBoxes(0);
    EXPECT_EQ(game->textBoxes.count, 0u) << "the dead lose their labels";

    // Left Alt is still held, so a being that is alive again gets a new label on the next update.
    wolf.Health(5, 10);
    game->UpdateTextBoxes(0);
    ASSERT_EQ(game->textBoxes.count, 1u);
    wolf.x = kView.right + 10;
    game->UpdateTextBoxes(0);
    EXPECT_EQ(game->textBoxes.count, 0u) << "a being out of view loses its label";
}

// ---- floating numbers ------------------------------------------------------------------------

TEST_F(GameTexts, HitsOfOneSignMergeWhileTheNumberIsYoung)
{
    // Hits fall at 0, 600 and 750 ms, with a heal at 300. Both later hits join the first number,
    // giving -5 - 5 - 5 = -15, although the heal's box is newer. An age of exactly 750 ms still
    // merges.
    Being(20, 1400, 2300);
    game->ShowFloatingNumber(kSlot, 20, -5, nullptr);
    services->time += 300;
    game->ShowFloatingNumber(kSlot, 20, 3, nullptr); // a heal starts its own number
    services->time += 300;
    game->ShowFloatingNumber(kSlot, 20, -5, nullptr);
    services->time += 150; // the first number is 750 ms old
    game->ShowFloatingNumber(kSlot, 20, -5, nullptr);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"-15", u"+3"}));
    EXPECT_EQ(WindowOf(0).colour, 0xFFE43333u);
    EXPECT_EQ(WindowOf(1).colour, 0xFF11A311u);
    // The life of 1500 ms counts from the first hit, at time 100000.
    EXPECT_EQ(game->textBoxes.data[0].expiry, 100000 + 1500) << "merging does not lengthen the life";

    // At 751 ms the first number is too old, so the next hit opens a third box and leaves the -15
    // as it is.
    services->time += 1;
    game->ShowFloatingNumber(kSlot, 20, -5, nullptr);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"-15", u"+3", u"-5"})) << "too old to merge";
    game->ShowFloatingNumber(kSlot, 20, 0, nullptr);
    EXPECT_EQ(BoxTexts().size(), 3u) << "a zero without text shows nothing";

    // An amount of zero shows nothing by itself, but with a text it makes a box of its own kind
    // that lives 10000 ms.
    game->ShowFloatingNumber(kSlot, 20, 0, u"Level up!");
    ASSERT_EQ(BoxTexts().size(), 4u);
    EXPECT_EQ(WindowOf(3).text, u"Level up!");
    EXPECT_EQ(WindowOf(3).colour, 0xFFFFF6A6u);
    EXPECT_EQ(game->textBoxes.data[3].kind, GameTextBox::kFloatingText);
    EXPECT_EQ(game->textBoxes.data[3].expiry, services->time + 10000);
    EXPECT_EQ(WindowOf(2).widenedBy, 50) << "numbers are widened";
    EXPECT_EQ(WindowOf(3).widenedBy, 0);
}

TEST_F(GameTexts, FloatingNumbersAppearOnlyOverVisibleTargetsOfTheLocalLevel)
{
    Being(20, 1400, 2300);
    // Its screen y is 100, and 150 above that is -50.
    Being(21, 1400, 2100); // 150 above it is out of view
    PutLevel(5, "elsewhere");
    // The same number, 20, exists on the other level, so a look-up by number alone would wrongly
    // find a visible being.
    world->Being(game->levels[5], 20).Health(1, 1);
    services->shown = {"framebtns_uic"};
    game->ShowFloatingNumber(kSlot, 20, -1, nullptr);
    services->shown.clear();
    game->ShowFloatingNumber(kSlot, 21, -1, nullptr);
    game->ShowFloatingNumber(5, 20, -1, nullptr);
    game->ShowFloatingNumber(kSlot, 0x20000000, -1, nullptr); // a ground item
    game->ShowFloatingNumber(kSlot, 0x10000000, -1, nullptr); // a map object without a position
    EXPECT_EQ(game->textBoxes.count, 0u);
    // The call refused at the top works now that the frame is closed, which shows that the target
    // itself was fit to carry a number.
    game->ShowFloatingNumber(kSlot, 20, -1, nullptr);
    EXPECT_EQ(game->textBoxes.count, 1u);
}

TEST_F(GameTexts, ANumberRisesOverItsLifeAndAFloatingTextOverItsFirstSecondAndAHalf)
{
    Being(20, 1400, 2400);
    game->ShowFloatingNumber(kSlot, 20, 7, nullptr);
    game->ShowFloatingNumber(kSlot, 20, 0, u"Hi");
    struct Step {
        int64_t at;
        int number, text;
    };
    // The offset starts at -150 and falls by 50 over 1500 ms: at 750 it is -150 - 25 = -175, at
    // 1200 it is -150 - 40 = -190. After that the text stays at -200 for the rest of its longer
    // life.
    const Step steps[] = {{0, -150, -150}, {750, -175, -175}, {1200, -190, -190}, {1500, -200, -200},
                          {5000, -200, -200}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        // Time is set from the start and not added up, so each step is the age of both boxes.
        services->time = 100000 + s.at;
        game->UpdateTextBoxes(0);
        // At exactly 1500 ms the number still stands; it goes only once its expiry has passed.
        const size_t expected = s.at > 1500 ? 1 : 2;
        ASSERT_EQ(game->textBoxes.count, expected);
        if (expected == 2) {
            EXPECT_EQ(game->textBoxes.data[0].offset, s.number);
        }
        // The text was added second, so it is the last box both before and after the number goes.
        EXPECT_EQ(game->textBoxes.data[expected - 1].offset, s.text);
        // The window's top follows the target raised by the offset.
        EXPECT_EQ(WindowOf(int(expected) - 1).rect.top, 400 + s.text);
    }
}

// ---- placement --------------------------------------------------------------------------------

TEST_F(GameTexts, ABoxTakesTheNearestFreePlacementAndTheEarlierOnATie)
{
    // Windows are 8 pixels per character and 16 high; the view is 800 x 600.
    struct Earlier {
        // The length is in characters: 10 make a window 80 pixels wide, 60 one of 480.
        int x, y, length;
    };
    struct Case {
        const char* what;
        std::vector<Earlier> earlier;
        std::pair<int, int> box; // ten characters
        std::pair<int, int> placed;
    };
    // In the first case the box lies over (100, 100) to (180, 116). Moving it below to (100, 116)
    // takes 20 across and 12 down, while above, at (100, 84), takes 20 across and 20 up. At y 580
    // the place below would end at 596 + 16 = 612, past the view's 600, so the box goes above to
    // 564. In the last case the earlier box ends at x 480, and 480 - 80 = 400 lines up the right
    // edges.
    const Case cases[] = {
        {"below is nearest", {{100, 100, 10}}, {120, 104}, {100, 116}},
        {"below wins a tie with above", {{100, 100, 10}}, {100, 100}, {100, 116}},
        {"above when below leaves the view", {{100, 580, 10}}, {100, 582}, {100, 564}},
        {"a free box stays", {{100, 100, 10}}, {300, 300}, {300, 300}},
        {"touching edges overlap", {{100, 100, 10}}, {180, 116}, {100, 116}},
        // The left-aligned candidates would move 400 pixels; the right-aligned
        // ones tie, measured from the candidate's right edge.
        {"right-aligned", {{0, 100, 60}}, {400, 100}, {400, 116}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->UpdateTextBoxes(2);
        // The earlier boxes keep their places, so they stand exactly where the case puts them.
        for (const Earlier& e : c.earlier)
            ASSERT_GE(Box(GameTextBox::kMessage, e.x, e.y, std::u16string(size_t(e.length), u'A').c_str()), 0);
        // The eighth argument is false, which lets this box be moved.
        const int index = game->AddTextBox(c.box.first, c.box.second, 0, u"BBBBBBBBBB", GameTextBox::kMessage,
                                           kDefault, true, false, 1, 1);
        ASSERT_GE(index, 0);
        EXPECT_EQ(Corner(index), c.placed);
    }
}

TEST_F(GameTexts, ABoxWithNoPlacementWithin300PixelsStays)
{
    // A column of boxes around the box, nearest first: every candidate is
    // pushed along it by more than 300 pixels.
    ASSERT_GE(Box(GameTextBox::kMessage, 100, 420, u"AAAAAAAAAA"), 0);
    // The column reaches from 420 - 320 = 100 to 420 + 320 = 740. The first free place above is at
    // 84, which is 336 pixels away and so past the limit of 300.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_GE(Box(GameTextBox::kMessage, 100, 420 + 16 * i, u"AAAAAAAAAA"), 0);
        ASSERT_GE(Box(GameTextBox::kMessage, 100, 420 - 16 * i, u"AAAAAAAAAA"), 0);
    }
    const int index = game->AddTextBox(100, 420, 0, u"BBBBBBBBBB", GameTextBox::kMessage, kDefault, true, false, 1, 1);
    // The box stays where it was asked for, even though it covers another one there.
    EXPECT_EQ(Corner(index), std::make_pair(100, 420));
}

TEST_F(GameTexts, FloatingNumbersAreNeverMovedAside)
{
    Being(20, 1400, 2300);
    // This message lies where the number will appear: the being's screen y of 300 less 150 gives
    // 150. An ordinary box would have to move away from it.
    Box(GameTextBox::kMessage, 384, 150, u"AAAAAAAAAA");
    game->ShowFloatingNumber(kSlot, 20, -1, nullptr);
    ASSERT_EQ(game->textBoxes.count, 2u);
    EXPECT_EQ(Corner(1), std::make_pair(400 - 50, 150)) << "only widened by 50";
}

} // namespace
