// Name colours of items and beings, the list of a being's negative effects,
// the numbers behind the HUD bars and the creature estimate by the
// estimator's rank.
#include <climits>

#include "app/game/Game.h"
#include "net/NetworkSession.h"
#include "tests/app/game/display/TextKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using textkit::TextsTest;

// Each test builds beings, item types and texts in the fake world that the kit supplies, calls one
// of the game's colour or text methods and compares the answer with an exact colour or string.
// Hostility, effects and lost attributes are written straight into the fakes, so the rules under
// test see only what the test put there. The estimate tests further down reuse this fixture and
// load a fixed set of texts and one wolf before each case. Texts have to be loaded before a method
// that writes them is called.
class GameColours : public TextsTest {
protected:
    void TearDown() override
    {
        // The item types went into the app's own database, so they are emptied before the base
        // class tears down, while the app is still there to reach.
        app->items->Clear();
        TextsTest::TearDown();
    }
    // Cuts each UTF-16 unit to a char so that a failed comparison prints readably. This holds only
    // for ASCII, which is all that the texts here use.
    std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
};

TEST_F(GameColours, ItemNamesAreColouredByWhatTheItemIs)
{
    ItemDatabase& db = *app->items;
    const int ring = itemkit::AddTypeTo(db, itemkit::MakeType(kItemRing, "ring"));
    const int sword = itemkit::AddTypeTo(db, itemkit::MakeType(kItemWeapon, "sword", 50));
    const int potion = itemkit::AddTypeTo(db, itemkit::MakeType(kItemPotion, "potion"));
    const int key = itemkit::AddTypeTo(db, itemkit::MakeType(kItemKey, "key"));
    ItemType quest = itemkit::MakeType(kItemRing, "relic");
    quest.flags = kTypeQuest;
    const int questRing = itemkit::AddTypeTo(db, quest);

    // A count of 0 still passes 1 as the third argument, so the broken sword below is made with 0
    // and 1 instead of 0 and 0.
    auto item = [](int type, std::initializer_list<ItemAttribute> attributes, uint8_t flags = kItemIdentified,
                   int count = 1) {
        ItemRecord r = itemkit::MakeItem(type, count, std::max(count, 1), flags);
        itemkit::SetAttributes(r, attributes);
        return r;
    };
    // An attribute of 255 asks about the item as a whole. A smaller number is a position in the
    // item's attribute list, not an attribute id.
    struct Case {
        const char* what;
        ItemRecord item;
        int attribute;
        uint32_t colour;
    };
    // Several cases carry attribute 170, which alone would give yellow, to show what outranks it:
    // the quest item, the broken sword and the curse keep their own colours, while the potion and
    // the unidentified ring stay plain. Ids 59, 148 and 209 are the last of the green, blue and
    // yellow ranges, and 60, 149 and 210 just past them give no colour. In "only the given
    // attribute", position 2 holds id 5, so the answer is green although 170 and 100 stand before
    // it.
    const Case cases[] = {
        {"no item", ItemRecord(), 255, 0xFFE4C38Fu},
        {"a type the database does not have", itemkit::MakeItem(99), 255, 0xFFE4C38Fu},
        {"a quest item", item(questRing, {{170, 1}}), 255, 0xFFDDDDDDu},
        {"a key", item(key, {}), 255, 0xFFDDDDDDu},
        {"a broken sword", item(sword, {{170, 1}}, kItemIdentified | kItemCursed, 0), 255, 0xFFE41111u},
        {"a potion", item(potion, {{170, 1}}), 255, 0xFFE4C38Fu},
        {"an unidentified ring", item(ring, {{170, 1}}, 0), 255, 0xFFE4C38Fu},
        {"the curse comes before a yellow attribute", item(ring, {{170, 1}}, kItemIdentified | kItemCursed), 255,
         0xFFF00000u},
        {"yellow before blue and green", item(ring, {{10, 1}, {100, 1}, {209, 1}}), 255, 0xFFCCCC00u},
        {"blue before green", item(ring, {{59, 1}, {148, 1}}), 255, 0xFF80C0FFu},
        {"green", item(ring, {{0, 1}}), 255, 0xFF80F080u},
        {"ids between the ranges", item(ring, {{60, 1}, {149, 1}, {210, 1}}), 255, 0xFFE4C38Fu},
        {"only the given attribute", item(ring, {{170, 1}, {100, 1}, {5, 1}}), 2, 0xFF80F080u},
        {"the list ends at 255", item(ring, {{100, 1}, {255, 0}, {170, 1}}), 255, 0xFF80C0FFu},
        {"an attribute after the end", item(ring, {{100, 1}, {255, 0}, {170, 1}}), 2, 0xFFE4C38Fu},
        {"a plain sword", item(sword, {}, kItemIdentified, 1), 255, 0xFFE4C38Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A record of type -1 is handed over as null, the way an absent item reaches the method.
        EXPECT_EQ(game->GetItemNameColour(c.item.type == -1 ? nullptr : &c.item, c.attribute), c.colour);
    }
    EXPECT_EQ(game->GetItemNameColour(nullptr, 255), 0xFFE4C38Fu);
}

TEST_F(GameColours, BeingNamesAreColouredByTheirSideTowardTheLocalCharacter)
{
    // Being 0 is the local player's own character. The others differ only in having it as party
    // leader, being hostile to it, or both.
    Being(20, 0, 0);
    Being(21, 0, 0).partyLeader = 0;
    Being(22, 0, 0);
    services->hostile.insert({22, 0});
    Being(23, 0, 0).partyLeader = 0;
    services->hostile.insert({23, 0}); // hostility comes first
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 20), 0xFF11A311u);
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 21), 0xFF55AADDu);
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 22), 0xFFE43333u);
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 23), 0xFFE43333u);

    PutLevel(5, "cave");
    // Number 22 is hostile to 0 in the local level, yet the same number in level 5 gets the plain
    // colour, so the level has to be compared as well as the index.
    world->Being(game->levels[5], 22).Health(1, 1);
    EXPECT_EQ(game->GetBeingNameColour(5, 22), 0xFFE4C38Fu) << "a being of another level";
    // No hostility is set between 22 and 20, so red can only come from comparing with character 0.
    game->players[0].beingIndex = 20; // controlling another being: the own character still counts
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 22), 0xFFE43333u);
    world->Of(level).beings.erase(0);
    EXPECT_EQ(game->GetBeingNameColour(kSlot, 22), 0xFFE4C38Fu) << "without the own character";
}

TEST_F(GameColours, NegativeEffectsAreListedOncePerKindWithTheLoweredAttributes)
{
    LocalizedTextsWriter writer;
    writer.Add(u"Lang_NegEffects", u"Ailments")
        .Add(u"Lang_NoNegEffects", u"Healthy")
        .Add(u"NegEff_Poison", u"Poisoned")
        .Add(u"NegEff_Disease_Pox", u"Pox")
        .Add(u"NegEff_ChangeSpeed", u"Slowed")
        .Add(u"NegEff_Blind", u"Blind")
        .Add(u"DisappearAfter", u"(%d s)")
        .Add(u"NegEff_ImunFire", u"Fire %d")
        .Add(u"NegEff_AttrStr", u"Strength %d")
        .Add(u"NegEff_AttrSpd", u"Speed %s"); // a format that does not fit its number
    LoadTexts(writer);
    gamekit::FakeBeing& wolf = Being(20, 0, 0);
    std::u16string text;
    game->WriteNegativeEffects(text, kSlot, 20);
    EXPECT_EQ(text, u"Healthy");

    const int64_t now = services->time;
    // An end time of INT64_MAX stands for an effect without end, which is listed without the
    // seconds.
    auto effect = [](uint8_t kind, int32_t parameter, float value, int64_t end) {
        GameEffectView e;
        e.kind = kind;
        e.parameter = parameter;
        e.value = value;
        e.endTime = end;
        return e;
    };
    // The lines follow the order of this list. For a disease the low byte of the parameter selects
    // the name: 3 is the pox and 9 has none, so that effect is dropped. Remaining time is rounded
    // up to whole seconds, 1001 ms giving 2, and does not go below 0.
    wolf.effectList = {
        effect(9, 0, 0, INT64_MAX),            // poison
        effect(16, 0, 1.5f, INT64_MAX),        // a faster speed is no ailment
        effect(1, 0, 0, INT64_MAX),            // a kind that is not listed
        effect(9, 0, 0, now + 5000),           // the second poison is skipped
        effect(5, 0x0403, 0, now + 1001),      // pox of strength 4: 2 s rounded up
        effect(5, 0x0009, 0, INT64_MAX),       // a disease that has no name
        effect(16, 0, 0.5f, now),              // slowed, ending now
        effect(14, 0, 0, INT64_MAX),
        effect(2, 0, 0, now - 500),            // past its end: 0 s
    };
    // Pairs of attribute and change, written after the effects in this order. The change of 0 is
    // left out, and the speed text keeps its %s because the number is not put into a format that
    // does not fit it.
    wolf.losses = {{9, -3}, {0, -1}, {4, -2}, {1, 0}};
    game->WriteNegativeEffects(text, kSlot, 20);
    EXPECT_EQ(Narrow(text),
              "Ailments:\nPoisoned\nPox (2 s)\nSlowed (0 s)\nBlind (0 s)\nFire -3\nStrength -1\nSpeed %s");

    // With the losses cleared, the one line under the heading can only come from this effect.
    wolf.effectList = {effect(23, 0, 0, INT64_MAX)};
    wolf.losses.clear();
    game->WriteNegativeEffects(text, kSlot, 20);
    EXPECT_EQ(Narrow(text), "Ailments:\nError") << "a key without text";
    game->WriteNegativeEffects(text, kSlot, 99);
    EXPECT_EQ(text, u"Healthy") << "no being";
}

TEST_F(GameColours, BarNumbersAreTheLocalBeingsPools)
{
    LocalizedTextsWriter writer;
    writer.Add(u"NumHealth", u"%d/%d HP").Add(u"NumStamina", u"%d of %d");
    LoadTexts(writer);
    self->Health(7, 20);
    self->attributes[6] = 3;
    self->attributes[15] = 4;
    // Old content shows that the text is replaced, and that it is emptied for a bar without
    // numbers or when the player has no being.
    std::u16string text = u"old";
    game->WriteBarNumbers(text, 3);
    EXPECT_EQ(text, u"7/20 HP");
    game->WriteBarNumbers(text, 2);
    EXPECT_EQ(text, u"3 of 4");
    game->WriteBarNumbers(text, 4);
    EXPECT_EQ(text, u"");
    game->players[0].beingIndex = -1;
    game->WriteBarNumbers(text, 3);
    EXPECT_EQ(text, u"");
}

// ---- the estimate -------------------------------------------------------------------------------

class GameEstimate : public GameColours {
protected:
    // The wolf's level 6 is exactly three times the skill level 2, the highest that can still be
    // estimated. Its attributes 8 to 12 become 0, 10, 20, 30 and 40, so a resistance printed under
    // the wrong name would show.
    void SetUp() override
    {
        GameColours::SetUp();
        LocalizedTextsWriter writer;
        writer.Add(u"Estim_Health", u"Health")
            .Add(u"Stats_Attack", u"Attack")
            .Add(u"Defence", u"Defence")
            .Add(u"Damage", u"Damage")
            .Add(u"Estim_Resist", u"Resists")
            .Add(u"Imun_0", u"blows")
            .Add(u"Imun_1", u"fire")
            .Add(u"Imun_2", u"cold")
            .Add(u"Imun_3", u"lightning")
            .Add(u"Imun_4", u"poison")
            .Add(u"Estim_Align", u"Alignment")
            .Add(u"Alignment_Bad", u"bad")
            .Add(u"Alignment_Good", u"good")
            .Add(u"Alignment_Neutral", u"neutral");
        LoadTexts(writer);
        gamekit::FakeBeing& wolf = Being(20, 1400, 2300, u"Wolf");
        wolf.Health(6, 9);
        wolf.characterLevel = 6;
        wolf.alignment = -3;
        for (int i = 0; i < 5; ++i)
            wolf.attributes[8 + i] = 10 * i;
        self->skillLevels[91] = 2;
        game->gameDifficulty = 2;
    }
};

TEST_F(GameEstimate, WhatTheEstimateTellsGrowsWithTheRank)
{
    const std::string rank1 = "Wolf\n\nHealth: 6/9";
    const std::string rank2 = "\nAttack: 60\nDefence: 50\nDamage: 2 - 9";
    const std::string rank3 = "\nResists (blows): 0 %\nResists (fire): 10 %\nResists (cold): 20 %"
                              "\nResists (lightning): 30 %\nResists (poison): 40 %";
    const std::string rank4 = "\nAlignment: bad";
    const std::string last = "\n\nDifficulty: 2";
    // Each rank keeps what the lower ones tell and adds its own part before the difficulty, which
    // comes last at every rank.
    const std::string expected[] = {rank1 + last, rank1 + rank2 + last, rank1 + rank2 + rank3 + last,
                                    rank1 + rank2 + rank3 + rank4 + last};
    for (int rank = 1; rank <= 4; ++rank) {
        SCOPED_TRACE(rank);
        self->skillRanks[91] = rank;
        std::u16string text;
        game->WriteEstimate(kSlot, 0, 20, text);
        EXPECT_EQ(Narrow(text), expected[rank - 1]);
    }
    // The rank is still 4 from the loop, so the alignment line is written. The alignment of 0
    // reads neutral where -3 read bad, and an empty name is replaced by ERROR.
    world->Being(level, 20).alignment = 0;
    world->Being(level, 20).name.clear();
    std::u16string text;
    game->WriteEstimate(kSlot, 0, 20, text);
    EXPECT_EQ(Narrow(text).substr(0, 5), "ERROR");
    EXPECT_NE(Narrow(text).find("Alignment: neutral"), std::string::npos);
}

TEST_F(GameEstimate, ABeingBeyondThreeTimesTheSkillLevelCannotBeEstimated)
{
    self->skillRanks[91] = 0;
    EXPECT_FALSE(game->ShowEstimate(kSlot, 0, 20)) << "without the skill";
    EXPECT_EQ(services->Count("MessageToPlayer"), 0);

    self->skillRanks[91] = 1;
    // With skill level 2 the limit is 6, so 7 is refused with a message, no window opens and the
    // target stays -1. Without the skill the refusal above is silent.
    world->Being(level, 20).characterLevel = 7;
    EXPECT_FALSE(game->ShowEstimate(kSlot, 0, 20));
    EXPECT_EQ(services->Of("MessageToPlayer"), (std::vector<std::string>{"MessageToPlayer 0 1 Estim_LevelError"}));
    EXPECT_EQ(game->textBoxes.count, 0u);
    EXPECT_EQ(self->estimateTarget, -1);

    world->Being(level, 20).characterLevel = 6;
    ASSERT_TRUE(game->ShowEstimate(kSlot, 0, 20));
    // The second estimate takes the place of the first, so both the window and the remembered
    // target move from 20 to 21.
    Being(21, 1500, 2300, u"Bear").characterLevel = 1;
    ASSERT_TRUE(game->ShowEstimate(kSlot, 0, 21));
    ASSERT_EQ(game->textBoxes.count, 1u) << "one estimate window at a time";
    EXPECT_EQ(game->textBoxes.data[0].target, 21);
    EXPECT_EQ(self->estimateTarget, 21);
}

TEST_F(GameEstimate, AClientTellsTheServerWhomItEstimates)
{
    // Running without being the server makes this a client. It sends the target when the estimate
    // opens and -1 once the update has ended it.
    app->network->running = true;
    self->skillRanks[91] = 1;
    ASSERT_TRUE(game->ShowEstimate(kSlot, 0, 20));
    game->UpdateTextBoxes(3);
    EXPECT_EQ(services->Of("SendEstimateTarget"),
              (std::vector<std::string>{"SendEstimateTarget 20", "SendEstimateTarget -1"}));
    app->network->server = true;
    ASSERT_TRUE(game->ShowEstimate(kSlot, 0, 20));
    game->UpdateTextBoxes(3);
    // The count stays at the client's two messages, so neither opening nor ending the estimate
    // sent one as server.
    EXPECT_EQ(services->Count("SendEstimateTarget"), 2) << "the server knows";
    // The session flags belong to the app, so they are reset before teardown runs.
    app->network->running = app->network->server = false;
}

} // namespace
