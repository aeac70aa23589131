// The book, journal, panel and item-info pages of the running demo game,
// filled by the rules engine through the game's own windows and panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "dialogue/journal/Journal.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/magic/Spells.h"
#include "rules/pages/PageTexts.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"

namespace {

// The place that the item tests put their item into. A test that needs a second item at the same
// time uses the next place, kBagPlace + 1.
constexpr int kBagPlace = 6;

// A null window gives an empty list, the same as a window without texts. A test that must tell a
// missing window from an empty one therefore compares Window() with nullptr itself.
std::vector<std::u16string> Texts(DialogWindow* window)
{
    std::vector<std::u16string> texts;
    if (window != nullptr)
        for (int i = 0; i < window->GetTextPartCount(); ++i)
            texts.push_back(window->GetTextPart(i)->text);
    return texts;
}

// Stops at the first part that is not wholly in view and records a failure with its rectangle and
// the scroll offset, which the caller's own EXPECT_TRUE could not tell. A window without parts
// passes, so callers check the part count as well.
bool AllWhollyVisible(DialogWindow& window)
{
    for (int i = 0; i < window.GetTextPartCount(); ++i)
        if (!window.IsTextPartVisible(i, true)) {
            const Rect& r = window.GetTextPart(i)->rect;
            ADD_FAILURE() << "part " << i << " of " << window.GetTextPartCount() << ": " << r.left << "," << r.top
                          << "," << r.right << "," << r.bottom << " client " << window.clientRect.left << ","
                          << window.clientRect.top << "," << window.clientRect.right << ","
                          << window.clientRect.bottom << " scroll " << window.scrollOffset;
            return false;
        }
    return true;
}

// The pointers are borrowed from the running game and are set again in SetUp for each test. Tests
// change the live player, books and panels directly and then read the result back from the windows
// or from rules->bookEntries.
class GamePages : public apptest::DemoNewGameFixture {
protected:
    void SetUp() override
    {
        // The base set-up and the demo game come first, because the pointers below are read from
        // them. A failed ASSERT inside StartDemoGame returns only from that function, so
        // HasFatalFailure has to be asked before going on.
        DemoNewGameFixture::SetUp();
        StartDemoGame();
        ASSERT_FALSE(HasFatalFailure());
        rules = app->rules;
        ui = game->ui;
        ASSERT_NE(ui, nullptr);
        self = level->GetBeing(game->GetLocalPlayerBeingIndex());
        ASSERT_NE(self, nullptr);
    }
    DialogWindow* Window(const char* npName) { return ui->FindDlgWnd(npName); }
    // Builds the window's name from the line's prefix: "money" reads "moneyiibfb-value_dw". Only
    // the first text part is returned, and a line that was not made reads as an empty string.
    std::u16string ValueOf(const std::string& prefix)
    {
        const std::vector<std::u16string> texts = Texts(Window((prefix + "iibfb-value_dw").c_str()));
        return texts.empty() ? u"" : texts.front();
    }
    // An unknown type or a failed creation is recorded as a failure but does not stop the test;
    // the caller then gets the record as it stands.
    ItemRecord MakeItem(const char* npType, bool identified = true)
    {
        ItemRecord item;
        const int type = app->items->FindType(npType);
        EXPECT_GE(type, 0) << npType;
        if (type >= 0) {
            EXPECT_TRUE(app->items->CreateItem(item, type, kCreatePlain));
        }
        // With identified false the flag is left as CreateItem set it, not cleared. A test that
        // needs the item unidentified clears the flag itself.
        if (identified)
            item.flags |= kItemIdentified;
        return item;
    }
    // Journal entries with short texts, written newest first.
    std::vector<JournalEntry> ShortEntries(int count)
    {
        // The entries point into this member's strings, so each call ends the life of the pointers
        // handed out by the call before. A list from an earlier call must not be used again.
        texts.clear();
        // The letters repeat after 26 entries: 0 and 26 both read "Entry number A". Tests
        // therefore tell entries apart by id, not by text.
        for (int i = 0; i < count; ++i)
            texts.push_back(u"Entry number " + std::u16string(1, char16_t(u'A' + i % 26)));
        // Pointers are taken in a second loop, once all the texts are in, because a growing vector
        // may move its strings and leave earlier pointers dangling.
        std::vector<JournalEntry> entries;
        // Times fall as ids rise. With a count of 150, entry 0 has time 150 and is the newest, and
        // entry 149 has time 1 and is the oldest.
        for (int i = 0; i < count; ++i)
            entries.push_back({i, texts[size_t(i)].c_str(), int64_t(count - i)});
        return entries;
    }
    // The ids of the entries on show, in the order the rules engine keeps them. For a double page
    // the list runs through the left page and on into the right one.
    std::vector<int> Shown() const
    {
        std::vector<int> ids;
        for (const BookEntry& e : rules->bookEntries)
            ids.push_back(e.id);
        return ids;
    }

    RulesEngine* rules = nullptr;
    UI* ui = nullptr;
    Being* self = nullptr;
    std::vector<std::u16string> texts;
};

// ---- journal

TEST_F(GamePages, JournalDoublePagesTurnForwardAndBackOverEveryEntry)
{
    DialogWindow* left = Window("journal-leftpage_dw");
    DialogWindow* right = Window("journal-rightpage_dw");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Has to be more than one double page holds, or there would be no pages to turn; the test
    // asserts this below.
    constexpr int kCount = 150;
    std::vector<JournalEntry> entries = ShortEntries(kCount);

    // Sorted oldest first: entry kCount - 1 (time 1) comes first.
    ASSERT_TRUE(rules->FillJournalPages(entries, -1, false));
    // A start of -1 with no backward turn opens the last double page, so the walk below begins at
    // the newest end.
    std::vector<int> shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 0) << "the last double page ends with the newest entry";
    // One text part stands for one entry, so the parts of both windows together must match the
    // engine's list.
    EXPECT_EQ(int(shown.size()), left->GetTextPartCount() + right->GetTextPartCount());
    EXPECT_TRUE(AllWhollyVisible(*left));
    EXPECT_TRUE(AllWhollyVisible(*right));
    // The visibility checks above would also pass on an empty window; this makes sure that the
    // left one had something to check.
    ASSERT_GT(left->GetTextPartCount(), 0);
    ASSERT_LT(int(shown.size()), kCount) << "more than one double page";

    // Back to the first double page, then once more: it stays.
    std::vector<int> seen;
    // Turns back until the oldest entry, id 149, leads the page. The bound on turns ends the loop
    // when a page does not move, and the assertion after it then fails.
    for (int turns = 0; turns < kCount && Shown().front() != kCount - 1; ++turns) {
        // The list is built anew before each call, so that no turn depends on the order in which
        // the previous call left it.
        entries = ShortEntries(kCount);
        ASSERT_TRUE(rules->FillJournalPages(entries, Shown().front(), true));
    }
    ASSERT_EQ(Shown().front(), kCount - 1);
    const std::vector<int> first = Shown();
    entries = ShortEntries(kCount);
    // Turning back from the oldest entry has nothing earlier to show, so the same double page must
    // come again in full, not a shorter or an empty one.
    ASSERT_TRUE(rules->FillJournalPages(entries, first.front(), true));
    EXPECT_EQ(Shown(), first);
    // Ids run against time, so oldest first means falling by one: 149, 148, 147 and so on. A
    // larger step would be a lost entry.
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_EQ(first[i], first[i - 1] - 1) << "oldest first, no gaps";

    // Forward: the next double page starts after the last entry shown.
    entries = ShortEntries(kCount);
    // The forward turn is given the last id shown, where the backward turn is given the first. If
    // the first double page ended with id 120, the next would begin with 119.
    ASSERT_TRUE(rules->FillJournalPages(entries, first.back(), false));
    EXPECT_EQ(Shown().front(), first.back() - 1);
}

TEST_F(GamePages, JournalEmptySectionAndOverlongEntry)
{
    DialogWindow* left = Window("journal-leftpage_dw");
    DialogWindow* right = Window("journal-rightpage_dw");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    std::vector<JournalEntry> none;
    // With nothing to show the call returns false, yet it still has to empty both windows and the
    // list, so that no earlier section stays on view.
    EXPECT_FALSE(rules->FillJournalPages(none, -1, false));
    EXPECT_EQ(left->GetTextPartCount(), 0);
    EXPECT_EQ(right->GetTextPartCount(), 0);
    EXPECT_TRUE(rules->bookEntries.empty());

    // A text longer than a page gets the first page alone, cut off; the
    // next entry starts the right page.
    std::u16string longText;
    // Eleven characters 600 times make 6600, meant to overrun a single page.
    for (int i = 0; i < 600; ++i)
        longText += u"many words ";
    const std::u16string shortText = u"A short entry.";
    // Given newest first: id 7 has time 20 and id 3 has time 10. Sorted by time, the long entry 3
    // comes before the short entry 7.
    std::vector<JournalEntry> entries = {{7, shortText.c_str(), 20}, {3, longText.c_str(), 10}};
    // Forward from page 0 of two: page 1 is shown from the left window on.
    ASSERT_TRUE(rules->FillJournalPages(entries, 3, false));
    EXPECT_EQ(Shown(), std::vector<int>{7});
    EXPECT_EQ(Texts(left), std::vector<std::u16string>{shortText});
    // A fresh list again, this time opened at the end. The two pages make one double page, so the
    // long entry stands on the left and the short one on the right.
    entries = {{7, shortText.c_str(), 20}, {3, longText.c_str(), 10}};
    ASSERT_TRUE(rules->FillJournalPages(entries, -1, false));
    EXPECT_EQ(Shown(), (std::vector<int>{3, 7}));
    ASSERT_EQ(left->GetTextPartCount(), 1);
    EXPECT_FALSE(left->IsTextPartVisible(0, true)) << "cut at the window's end";
    EXPECT_EQ(Texts(right), std::vector<std::u16string>{shortText});
}

TEST_F(GamePages, SectionsCollectQuestsInProgressProofsAndNotes)
{
    ASSERT_NE(game->questBook, nullptr);
    ASSERT_NE(game->noteBook, nullptr);
    // These are the game's own arrays, not copies. The pages read them, so writing times here
    // decides what the book contains.
    DynArray<Quest>& quests = game->questBook->quests;
    DynArray<Note>& notes = game->noteBook->notes;
    ASSERT_GE(quests.count, 2u);
    ASSERT_GE(notes.count, 2u);
    // A time of 0 means not yet written. Clearing all of them first removes whatever the new game
    // has already entered, so only the entries set below can appear.
    for (uint32_t i = 0; i < quests.count; ++i)
        quests.data[i].timeWritten = quests.data[i].timeCompleted = 0;
    for (uint32_t i = 0; i < notes.count; ++i)
        notes.data[i].timeWritten = 0;
    quests.data[0].timeWritten = 5;
    quests.data[1].timeWritten = 3;
    quests.data[1].timeCompleted = 4; // done: not in progress
    // The first note with the proof flag and the first without it are searched for, so the test
    // does not rely on the order of the demo's notes.
    int proof = -1, plain = -1;
    for (uint32_t i = 0; i < notes.count; ++i) {
        if ((notes.data[i].flags & Note::kProof) != 0 && proof < 0)
            proof = int(i);
        if ((notes.data[i].flags & Note::kProof) == 0 && plain < 0)
            plain = int(i);
    }
    ASSERT_GE(proof, 0);
    ASSERT_GE(plain, 0);
    notes.data[proof].timeWritten = 9;
    notes.data[plain].timeWritten = 8;

    rules->ShowQuestBookPage(-1, 0);
    // For these sections an entry's id is its index in the quest or note array. Quest 1 is missing
    // because it has a completion time.
    EXPECT_EQ(Shown(), std::vector<int>{0});
    EXPECT_EQ(Texts(Window("journal-leftpage_dw")), std::vector<std::u16string>{quests.data[0].desc});
    rules->ShowProofBookPage(-1, 0);
    EXPECT_EQ(Shown(), std::vector<int>{proof});
    rules->ShowNoteBookPage(-1, 0);
    // The proof was written too, at time 9, but the notes section must leave it out; the flag
    // alone separates the two sections.
    EXPECT_EQ(Shown(), std::vector<int>{plain});
    EXPECT_EQ(Texts(Window("journal-leftpage_dw")), std::vector<std::u16string>{notes.data[plain].text});
}

// ---- spell and skill books

TEST_F(GamePages, SpellListShowsTheKnownSpellsOfOneSchool)
{
    std::vector<int> expected;
    // Clears every spell the player may already know and grants up to the first three of school 2.
    // The expected ids are collected in rising order, which is the order the page must show.
    for (int spell = 0; spell < kSpellCount; ++spell) {
        self->attribs.SpellsFlags[spell] = 0;
        if (GetSpellDefinition(spell)->school == 2 && expected.size() < 3) {
            self->attribs.SpellsFlags[spell] = 1;
            expected.push_back(spell);
        }
    }
    ASSERT_FALSE(expected.empty());
    rules->ShowSpellBookPage(2);
    EXPECT_EQ(Shown(), expected);
    DialogWindow* left = Window("ssbookleft_sb");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetTextPartCount(), int(expected.size()));
    // Each listed spell brings one text part and one icon animation.
    EXPECT_EQ(left->animations.size(), expected.size());
    for (const BookEntry& entry : rules->bookEntries)
        EXPECT_NE(entry.icon, nullptr);
    // Checked before the comparison below, since comparing a string with a null pointer is
    // undefined.
    ASSERT_NE(Game::LocalTextOf("SpellName_%d", expected.front()), nullptr);
    EXPECT_EQ(Texts(left).front(), Game::LocalTextOf("SpellName_%d", expected.front()));

    // A school without known spells: empty page and list.
    rules->ShowSpellBookPage(5);
    EXPECT_TRUE(rules->bookEntries.empty());
    EXPECT_EQ(left->GetTextPartCount(), 0);
    EXPECT_TRUE(left->animations.empty());
}

TEST_F(GamePages, SkillListKeepsTheBooksOrderWithIdentificationEleventh)
{
    // All skills are cleared first, because a skill with points left over from the new character
    // would add a row.
    for (CharSkillEntry& skill : self->attribs.skills)
        skill.points = 0;
    // Ids 70 to 79 take the first ten places of the book, so 102 in the eleventh comes after 79
    // and before 80.
    for (int skill : {70, 79, 80, 102})
        self->attribs.skills[skill - kFirstSkillId].points = 5;
    rules->ShowSkillBookPage();
    EXPECT_EQ(Shown(), (std::vector<int>{70, 79, 102, 80}));
    EXPECT_EQ(Window("ssbookleft_sb")->GetTextPartCount(), 4);
}

TEST_F(GamePages, InfoPagesShowValuesAndTheLevelInTheDescription)
{
    DialogWindow* right = Window("ssbookright_sb");
    ASSERT_NE(right, nullptr);
    const int spell = 0;
    const int school = SchoolSkill(GetSpellDefinition(spell)->school);
    // Points go into the skill that belongs to the spell's school, since the level in the
    // description is read from that skill below.
    self->attribs.skills[school - kFirstSkillId].points = 20;
    rules->ShowSpellInfoPage(spell, game->localPlayerSlot);
    ASSERT_EQ(right->animations.size(), 1u) << "the icon";
    Rect icon{};
    // The icon's rectangle is relative to the page, so it is held against the client area's width
    // and height. A client running from 500 to 800 would allow 0 to 300.
    ASSERT_TRUE(right->animations[0]->GetBoundingRect(icon));
    EXPECT_TRUE(icon.left >= 0 && icon.top >= 0 && icon.right <= right->clientRect.right - right->clientRect.left &&
                icon.bottom <= right->clientRect.bottom - right->clientRect.top)
        << "inside the page";
    std::vector<std::u16string> lines = Texts(right);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_NE(Game::LocalTextOf("SpellName_%d", spell), nullptr);
    EXPECT_EQ(lines[0], Game::LocalTextOf("SpellName_%d", spell));
    SpellInfo info;
    // Either outcome is accepted: the info page must agree with what GetSpellInfo says about this
    // being and spell, whether or not it can be cast.
    if (rules->GetSpellInfo(levelSlot, self->index, spell, nullptr, &info)) {
        const char16_t* description = Game::LocalTextOf("SpellDesc_%d", spell);
        ASSERT_NE(description, nullptr);
        // Without the marker in the text, the search below would pass even if nothing were
        // replaced.
        ASSERT_NE(std::u16string(description).find(u"$$X$$"), std::u16string::npos);
        EXPECT_NE(std::find(lines.begin(), lines.end(), pages::ReplaceLevelMarker(description, self->GetAttribute(school))),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            u"Mana: " + [&] {
                                // Decimal digits are plain ASCII, so widening them character by
                                // character gives the right UTF-16 text.
                                const std::string n = std::to_string(int(info.manaCost));
                                return std::u16string(n.begin(), n.end());
                            }()),
                  lines.end());
    } else {
        EXPECT_EQ(lines.back(), u"You cannot cast this spell.");
    }

    // The page still holds the spell shown above. An id of 255 must clear both its texts and its
    // icon.
    rules->ShowSpellInfoPage(255, game->localPlayerSlot);
    EXPECT_EQ(right->GetTextPartCount(), 0);
    EXPECT_TRUE(right->animations.empty());

    // A skill at rank 0 shows "-" as its level.
    self->attribs.skills[90 - kFirstSkillId].points = 0;
    // Confirms that zero points really give rank 0 for this character, so that the "-" is tied to
    // the rank.
    ASSERT_EQ(self->GetSkillRank(90), 0);
    rules->ShowSkillInfoPage(90);
    lines = Texts(right);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Rank: -"), lines.end());
}

// Needs no running game, so it is a plain TEST. The case with three dollar signs pins the single
// forward scan: a search for the marker would find it at the second character and give "$12",
// while the scan leaves the text unchanged.
TEST(LevelMarker, ReplacedInOneScan)
{
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"no marker", u"no marker"},
        {u"$$X$$", u"12"},
        {u"a $$X$$ and $$X$$.", u"a 12 and 12."},
        {u"$$Y$$", u"$$Y$$"},
        {u"$$$X$$", u"$$$X$$"}, // the breaking "$" is copied, not tried again
        {u"end $$X", u"end $$X"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pages::ReplaceLevelMarker(c.text, 12), c.expected);
}

// ---- the item-info box

TEST_F(GamePages, ItemInfoOfAWeaponShowsItsLinesAndReturnsToTheInventory)
{
    const ItemRecord dagger = MakeItem("dagger");
    // ShowItemInfo is given a place, not an item, so the dagger has to lie in the player's bag
    // first.
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kBagPlace, 0, dagger));
    ASSERT_TRUE(rules->ShowItemInfo(1, kBagPlace, 0));
    EXPECT_TRUE(ui->IsComponentActive("iteminfoboxdt_uic"));
    EXPECT_EQ(rules->itemInfoSource, 1);

    std::u16string name;
    // The expected name, colour and numbers come from the item database and the game, so a change
    // in the item data does not break the test.
    ASSERT_TRUE(app->items->GetItemName(name, &dagger));
    const std::vector<std::u16string> names = Texts(Window("itemname_dw"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name);
    EXPECT_EQ(Window("itemname_dw")->GetTextPart(0)->colour, game->GetItemNameColour(&dagger, 255));

    // The line has the form "min - max": a weapon of 2 to 5 would read "2 - 5".
    const std::string damage = std::to_string(app->items->GetWeaponMinDamage(dagger)) + " - " +
                               std::to_string(app->items->GetWeaponMaxDamage(dagger));
    EXPECT_EQ(ValueOf("weapDamage"), std::u16string(damage.begin(), damage.end()));
    const std::string accuracy = std::to_string(app->items->GetWeaponAccuracy(dagger));
    EXPECT_EQ(ValueOf("weapAccuracy"), std::u16string(accuracy.begin(), accuracy.end()));
    EXPECT_FALSE(ValueOf("weapSpeed").empty());
    EXPECT_FALSE(ValueOf("reqMastery").empty());
    // Lines that do not apply must not be created at all. ValueOf could not show this, as it also
    // gives an empty string for a window that exists without text.
    EXPECT_EQ(Window("armourQualityiibfb-value_dw"), nullptr) << "no armour lines";
    EXPECT_NE(Window("priceiibfb-value_dw"), nullptr);
    EXPECT_EQ(Window("moneyiibfb-value_dw"), nullptr);

    // Closing the box opened from the inventory reopens the inventory.
    rules->ShowCurrentBasePanel();
    EXPECT_TRUE(ui->IsComponentActive("invbtns-left_uic"));
    // Opened from a belt slot it returns to the main view.
    ASSERT_TRUE(rules->ShowItemInfo(3, kBagPlace, 0));
    rules->ShowCurrentBasePanel();
    EXPECT_FALSE(ui->IsComponentActive("iteminfoboxdt_uic"));
    EXPECT_FALSE(ui->IsComponentActive("invbtns-left_uic"));
}

TEST_F(GamePages, ItemInfoOfMoneyOnTheGroundShowsTheAmountAndNoPrice)
{
    // Finds money by its class instead of a type name; the loop ends at the first match.
    int moneyType = -1;
    for (int t = 0; t < app->items->GetTypeCount() && moneyType < 0; ++t)
        if (app->items->GetType(t)->itemClass == kItemMoney)
            moneyType = t;
    ASSERT_GE(moneyType, 0);
    ItemRecord money;
    ASSERT_TRUE(app->items->CreateItem(money, moneyType, kCreatePlain));
    money.count = 37;
    // The new item is expected at the end of the list, so the count before adding is also its
    // index.
    const uint32_t before = level->groundItems.count;
    ASSERT_TRUE(rules->AddGroundItem(levelSlot, 300, 300, -1, money, 0, RulesEngine::kNeverExpires, 0, 0));
    ASSERT_EQ(level->groundItems.count, before + 1);
    // The 64-bit id is passed as two ints, the high half first. An id of 0x0000000200000005 would
    // go in as 2 and 5.
    const uint64_t id = level->groundItems.data[before].uniqueId;
    ASSERT_TRUE(rules->ShowItemInfo(0, int(id >> 32), int(uint32_t(id))));
    EXPECT_EQ(ValueOf("money"), u"37 gold");
    EXPECT_EQ(Window("priceiibfb-value_dw"), nullptr);
    // The high half is kept and the low half moved by 1000, so that the id matches no item on the
    // ground.
    EXPECT_FALSE(rules->ShowItemInfo(0, int(id >> 32), int(uint32_t(id)) + 1000)) << "no such item";
}

TEST_F(GamePages, ThePriceLineFollowsTheItemsOwnPrice)
{
    // A sealed letter's type has no price, the letter itself is worth 1; a
    // scroll of no known spell is worth nothing, whatever its type's price.
    const ItemRecord letter = MakeItem("letter_sealed");
    // With a type price of 0, the "1 gold" below can only come from the price of the letter
    // itself.
    ASSERT_EQ(app->items->GetType(letter.type)->price, 0);
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kBagPlace, 0, letter));
    ASSERT_TRUE(rules->ShowItemInfo(1, kBagPlace, 0));
    EXPECT_EQ(ValueOf("price"), u"1 gold");

    ItemRecord scroll = MakeItem("scroll");
    scroll.attributes[0] = {kAttributeScrollSpell, 250};
    // The opposite case: the type has a price but this scroll is worth 0. Both are asserted, or
    // the missing line would prove nothing.
    ASSERT_NE(app->items->GetType(scroll.type)->price, 0);
    ASSERT_EQ(rules->GetItemPrice(-1, scroll, INT_MAX, 1, false), 0);
    // The letter still lies in kBagPlace, so the scroll goes into the next place.
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kBagPlace + 1, 0, scroll));
    ASSERT_TRUE(rules->ShowItemInfo(1, kBagPlace + 1, 0));
    EXPECT_EQ(Window("priceiibfb-value_dw"), nullptr) << "no \"0 gold\"";
}

TEST_F(GamePages, AnUnidentifiedItemOpensOnlyWithEnoughIdentification)
{
    ItemRecord dagger = MakeItem("dagger", false);
    dagger.attributes[0] = {1, 2};
    // The complement is computed as an int, hence the cast back to the width of the flags.
    dagger.flags &= uint8_t(~kItemIdentified);
    // Asks the database itself whether the item counts as unidentified; otherwise the refusal
    // below could have another cause.
    ASSERT_TRUE(app->items->IsUnidentified(dagger));
    ASSERT_TRUE(rules->PlaceItem(levelSlot, self->index, kBagPlace, 0, dagger));
    self->attribs.skills[102 - kFirstSkillId].points = 0;
    EXPECT_FALSE(rules->ShowItemInfo(1, kBagPlace, 0));
    EXPECT_FALSE(ui->IsComponentActive("iteminfoboxdt_uic"));

    // Points, level and attributes are all raised, to bring the rank of skill 102 up as far as
    // this character allows.
    self->attribs.skills[102 - kFirstSkillId].points = 50;
    self->attribs.level = 30;
    for (int& a : self->attribs.atts)
        a = 100;
    // The opening is checked only when the rank reaches 2. For a character that stays below it,
    // the test ends with the refusal above.
    if (self->GetSkillRank(102) >= 2) {
        EXPECT_TRUE(rules->ShowItemInfo(1, kBagPlace, 0));
        ItemRecord stored;
        // Takes the item back out of the bag to look at the stored record and not at what the box
        // displayed.
        ASSERT_TRUE(rules->TakeItem(levelSlot, self->index, kBagPlace, 0, &stored, true));
        EXPECT_FALSE(stored.IsIdentified()) << "the box leaves the stored item unchanged";
    }
}

// ---- panels, button states and points

TEST_F(GamePages, InventoryToggleOpensAndClosesWithThePause)
{
    rules->ToggleInventoryPanel(false);
    EXPECT_TRUE(ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_TRUE(game->IsPaused());
    rules->ToggleInventoryPanel(false);
    EXPECT_FALSE(ui->IsComponentActive("invbtns-left_uic"));
    EXPECT_FALSE(game->IsPaused());

    // With a shop open the toggle closes the shop instead.
    game->players[game->localPlayerSlot].panelMode = Game::kPanelShop;
    // Only the player's panel mode was set, no shop page was opened, so the toggle has to decide
    // by that mode. One call clears it and must not open the inventory as well.
    rules->ToggleInventoryPanel(false);
    EXPECT_EQ(game->players[game->localPlayerSlot].panelMode, Game::kPanelNone);
    EXPECT_FALSE(ui->IsComponentActive("invbtns-left_uic"));
}

TEST_F(GamePages, TheSkillModeEndsWhenTheInventoryGoes)
{
    rules->ToggleInventoryPanel(false);
    game->mouseMode = 19;
    // True means that the mode may go on, and the call must leave it as it is.
    EXPECT_TRUE(rules->CheckSkillModePanel());
    EXPECT_EQ(game->mouseMode, 19) << "the inventory is still shown";
    // Showing the journal takes the inventory away. The mouse mode must fall back to 0 from this
    // call alone, without another check by the test.
    rules->ShowPanel("journal_uic");
    EXPECT_TRUE(ui->IsComponentActive("journal_uic"));
    EXPECT_EQ(game->mouseMode, 0);
}

TEST_F(GamePages, ButtonStatesAndConfirmedPoints)
{
    rules->ShowPanel("journal_uic");
    rules->SetButtonState("questbook_btn", "lock", 0, false);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ui->GetButtonState("questbook_btn"), "lock");

    self->spentAttributePoints[2] = 3;
    self->spentSkillPoints[5] = 4;
    // A slot of -1 names no player, so the points counted as spent must stay as they are.
    rules->ConfirmPointSpending(-1);
    EXPECT_EQ(self->spentAttributePoints[2], 3);
    // Confirming for the real slot sets the counts of spent attribute and skill points back to 0.
    rules->ConfirmPointSpending(game->localPlayerSlot);
    EXPECT_EQ(self->spentAttributePoints[2], 0);
    EXPECT_EQ(self->spentSkillPoints[5], 0);
}

} // namespace
