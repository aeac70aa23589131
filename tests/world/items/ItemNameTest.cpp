// Item names and descriptions, as exact texts from a small texts table.
#include <gtest/gtest.h>

#include "tests/scene/KitLog.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/ItemTableWriter.h"

using namespace itemkit;

namespace {

// Gives a plain string, so that results can be compared with ordinary literals and read in a
// failure report. A unit of 0x80 or above becomes one question mark, so a character made of two
// units gives two.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Fills the texts and descriptions first and then adds item types, most of them there for one
// naming rule. The tests make records from the type indexes kept here, and several failure cases
// depend on texts that are left out of these tables on purpose.
class ItemNames : public ItemFixture {
protected:
    void SetUp() override
    {
        // Runs first because it links the test doubles to the database. The link to the texts is
        // still null after it, and LoadTexts links again once they are loaded.
        ItemFixture::SetUp();
        LocalizedTextsWriter t;
        // Lower-case letters to capitals for the first letter of names.
        t.Add(u"CharConvert", u"pPsSgGhHcCkK");
        // The first character of the pair completes the key and the rest is the word: "3good"
        // becomes ItemPotPre_3 with the text "good". There is no entry for 6, which NameFailures
        // needs.
        for (const char16_t* pair : {u"1weak", u"2mild", u"3good", u"4strong", u"5potent"})
            t.Add(std::u16string(u"ItemPotPre_") + pair[0], pair + 1);
        // The key lists the ingredients in a fixed order, not in slot order. These two mixtures
        // are the ones with a name; ItemPot_Str must stay missing for NameFailures.
        t.Add(u"ItemPot_HeaMan", u"potion of vigour");
        t.Add(u"ItemPot_StrStr", u"double potion");
        t.Add(u"UnknownSpell", u"strange scroll");
        t.Add(u"SpellName_12", u"Fire Dart");
        t.Add(u"SealQuality0", u"faint");
        t.Add(u"SealUnidentified", u"unknown seal");
        // The number at the end is the name group of the item's description. Good has a word for
        // group 1 but none for group 2, and NameFailures counts on that gap.
        t.Add(u"ItemAttSpec_Good_1", u"fine");
        t.Add(u"ItemAttSpec_Best_1", u"masterwork");
        t.Add(u"ItemAttSpec_Best_2", u"masterworked");
        t.Add(u"ItemAtt_Soldier_1", u"soldier's");
        t.Add(u"ItemAtt_Soldier_2", u"soldiers'");
        t.Add(u"ItemAtt_OfFire_1", u"of fire");
        t.Add(u"ItemAtt_OfFire_2", u"of flames");
        t.Add(u"ItemAtt_OfStr_1", u"of strength");
        t.Add(u"Lang_pcs", u"pcs");
        t.Add(u"Lang_sps", u"uses");
        t.Add(u"Unidentified", u"Not identified.");
        t.Add(u"Book_Known", u"Known school.");
        t.Add(u"Book_Unknown", u"Unknown school.");
        t.Add(u"Scroll_MagReq", u"Needs");
        t.Add(u"Scroll_MagKnown", u"known");
        t.Add(u"Scroll_MagUnknown", u"not known");
        t.Add(u"Scroll_Unknown", u"Not learned.");
        t.Add(u"Req_Str", u"Too weak.");
        t.Add(u"ItemStatus_NotIdentified", u"Not known yet.");
        t.Add(u"ItemAtt_OfStr_Desc", u"Strength %+d");
        t.Add(u"ItemAtt_OfFire_Desc", u"Fire %d");
        t.Add(u"ItemAtt_OfDex_Desc", u"Dex %s"); // does not fit its number
        t.Add(u"ItemAtt_OfBerserk_Desc", u"Rage %d, rest %d");
        t.Add(u"ItemAtt_OfApprentice_Desc", u"%s %+d");
        t.Add(u"ItemAtt_OfDisciple_Desc", u"%s %+d and %s %+d");
        t.Add(u"ItemAtt_AOfJourneyman_Desc", u"%s%d %s%d %s%d");
        t.Add(u"ItemAtt_RAbilOne_Desc", u"%s %+d");
        t.Add(u"ItemAtt_AOfDevil_Desc", u"%s %+d, others %d");
        t.Add(u"ItemAtt_UndeadSl_Desc", u"Undead %d%%");
        t.Add(u"ItemAtt_AOfSunlight_Desc", u"Light %+d");
        t.Add(u"ItemAtt_AOfAnnihil_Desc", u"Ruin %d");
        t.Add(u"ItemAtt_RDamageUndead_Desc", u"Bane %d");
        t.Add(u"ItemAtt_RAbilThree_Desc", u"Skills %+d");
        t.Add(u"ItemAtt_AOfMister_Desc", u"Mastery %+d");
        // Expected as "Constitution" at the start of a description, c being paired with C in
        // CharConvert. The skill names below begin with letters that have no pair there, and are
        // expected unchanged.
        t.Add(u"BaseAttrib_3", u"constitution");
        t.Add(u"Abil_Skill71", u"fire magic");
        t.Add(u"Abil_Skill77", u"locks");
        t.Add(u"Abil_Skill78", u"traps");
        t.Add(u"Abil_Skill80", u"lore");
        // Must come after the last text is added, since it writes the table to a file and loads it
        // from there. It also links the database again, now with the texts.
        LoadTexts(t);

        ItemDescriptionWriter d;
        d.Add(u"sword", u"sword");
        // Shares its visible name with the first sword but is in name group 2, so the same
        // attributes give "soldiers'" and "of flames" in place of "soldier's" and "of fire".
        d.Add(u"sword2", u"sword", u"", 2);
        d.Add(u"helmet", u"helmet");
        d.Add(u"seal", u"seal");
        d.Add(u"coins", u"coins");
        d.Add(u"relic", u"relic blade");
        d.Add(u"knives", u"knives");
        d.Add(u"ring", u"ring");
        d.Add(u"book", u"book");
        // An entry without a visible name, for which the type's own name is shown. That differs
        // from the type "nameless", which has no entry here at all and gets "ERROR".
        d.Add(u"plain_ring", std::nullopt);
        const std::string path = folder / "itdesc.txt";
        ASSERT_TRUE(d.Save(path));
        ASSERT_TRUE(db.LoadDescriptions(path.c_str()));

        // The name given to MakeType ties a type to its description above, so the two spellings
        // must agree. The returned index is what the records store as their type.
        sword_ = AddTypeTo(db, MakeType(kItemWeapon, "sword"));
        sword2_ = AddTypeTo(db, MakeType(kItemWeapon, "sword2"));
        helmet_ = AddTypeTo(db, MakeType(kItemHelmet, "helmet"));
        seal_ = AddTypeTo(db, MakeType(kItemSeal, "seal", 4));
        coins_ = AddTypeTo(db, MakeType(kItemMoney, "coins", 1000));
        ItemType relic = MakeType(kItemWeapon, "relic");
        // Makes this weapon a relic, whose attributes stay out of the name even when it is
        // identified.
        relic.NumRelictAttribs = 2;
        relic_ = AddTypeTo(db, relic);
        ItemType knives = MakeType(kItemWeapon, "knives");
        // This weapon id turns the type from a durability item into a stack, which is why its
        // description begins with a number of pieces.
        knives.weapon.id = kThrowingWeaponId1;
        knives_ = AddTypeTo(db, knives);
        ring_ = AddTypeTo(db, MakeType(kItemRing, "ring"));
        plainRing_ = AddTypeTo(db, MakeType(kItemRing, "plain_ring"));
        nameless_ = AddTypeTo(db, MakeType(kItemRing, "nameless"));
        flask_ = AddTypeTo(db, MakeType(kItemPotion, "flask"));
        scroll_ = AddTypeTo(db, MakeType(kItemScroll, "scroll"));
        ItemType book = MakeType(kItemBookMagic, "book");
        // School 1 belongs to skill 71, that is 70 + 1. The description test sets the rank of that
        // skill to make the school known.
        book.book.MagicType = 1;
        book_ = AddTypeTo(db, book);
    }
    // A refused call gives "<false>", so one comparison checks both the result and the text, and a
    // refusal can't be mistaken for an empty name.
    std::string Name(const ItemRecord& item)
    {
        std::u16string out;
        return db.GetItemName(out, &item) ? Narrow(out) : "<false>";
    }
    std::string Description(const ItemRecord& item)
    {
        std::u16string out;
        return db.GetItemDescription(out, &item) ? Narrow(out) : "<false>";
    }

    int sword_, sword2_, helmet_, seal_, coins_, relic_, knives_, ring_, plainRing_, nameless_, flask_, scroll_,
        book_;
};

} // namespace

TEST_F(ItemNames, Names)
{
    ItemRecord sword = MakeItem(sword_, 10, 10, kItemIdentified);
    // Attribute 32 is "of fire" and 29 is "soldier's". The name must put the prefix in front
    // although it sits in the later slot.
    SetAttributes(sword, {{32, 4}, {29, 2}}); // suffix first in its slots
    ItemRecord sword2 = sword;
    sword2.type = sword2_;
    ItemRecord unknownSword = sword;
    // Without the identified flag the attribute words must disappear. The copy keeps its
    // attributes, so the flag alone makes the difference.
    unknownSword.flags = 0;
    ItemRecord helmet = MakeItem(helmet_, 10, 10);
    // Quality 2 takes the Best word and quality 1 the Good word. The helmet is not identified, so
    // quality words don't wait for identification.
    helmet.SetQuality(2);
    ItemRecord goodHelmet = helmet;
    goodHelmet.SetQuality(1);
    ItemRecord seal = MakeItem(seal_, 4, 4);
    ItemRecord knownSeal = MakeItem(seal_, 4, 4, kItemIdentified);
    ItemRecord coins = MakeItem(coins_, 500, 1000, kItemIdentified);
    // A quality that would give other items a word, set here to show that money ignores it.
    coins.SetQuality(2);
    ItemRecord relic = MakeItem(relic_, 10, 10, kItemIdentified);
    SetAttributes(relic, {{160, 12}, {185, 14}});
    ItemRecord potion = MakeItem(flask_);
    // The strength is the average of the values, (2 + 4) / 2 = 3, which gives "good". The
    // ingredients are sorted for the key, so Man before Hea in the slots still finds
    // ItemPot_HeaMan.
    SetAttributes(potion, {{kIngredientMan, 2}, {kIngredientHea, 4}});
    ItemRecord weakPotion = MakeItem(flask_);
    // The whole-number average of 0 and 1 is 0, which has no word, so the strength is raised to 1
    // and reads "weak".
    SetAttributes(weakPotion, {{kIngredientStr, 0}, {kIngredientStr, 1}});
    ItemRecord scroll = MakeItem(scroll_, 0, 0, kItemIdentified);
    // The spell's number is the value of this attribute: 12 leads to the text SpellName_12.
    SetAttributes(scroll, {{kAttributeScrollSpell, 12}});
    ItemRecord unknownScroll = scroll;
    unknownScroll.flags = 0;
    ItemRecord plain = MakeItem(plainRing_);
    const struct {
        const char* what;
        ItemRecord item;
        const char* name;
    } cases[] = {
        {"prefix, name, suffix", sword, "soldier's Sword of fire"},
        {"the name group's words", sword2, "soldiers' Sword of flames"},
        {"unidentified", unknownSword, "sword"},
        {"best quality word", helmet, "masterwork Helmet"},
        {"good quality word", goodHelmet, "fine Helmet"},
        {"unidentified seal", seal, "unknown seal"},
        {"identified seal", knownSeal, "faint Seal"},
        {"money has no words", coins, "coins"},
        {"relic attributes are not named", relic, "relic blade"},
        {"potion by strength and ingredients", potion, "good Potion of vigour"},
        {"potion strength at least 1", weakPotion, "weak double potion"},
        {"scroll", scroll, "Fire Dart"},
        {"unidentified scroll", unknownScroll, "strange scroll"},
        {"no visible name: the type's", plain, "plain_ring"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name(c.item), c.name) << c.what;
}

TEST_F(ItemNames, NameFailures)
{
    // Must exist before the first name is asked for, so that the messages checked below are
    // caught.
    scenekit::LogCapture log;
    // The call succeeds here and "ERROR" is the name itself, unlike the refusals below, which give
    // "<false>".
    ItemRecord nameless = MakeItem(nameless_);
    EXPECT_EQ(Name(nameless), "ERROR");
    EXPECT_TRUE(log.Contains("ERROR: Localized name not defined for item nameless")) << log.Text();

    ItemRecord empty = MakeItem(flask_);
    EXPECT_EQ(Name(empty), "<false>");
    EXPECT_TRUE(log.Contains("ERROR: Potion has no attributes."));
    ItemRecord unnamed = MakeItem(flask_);
    // One ingredient of strength 3 makes the key ItemPot_Str. The word for 3 exists, so the
    // missing potion name is what refuses it.
    SetAttributes(unnamed, {{kIngredientStr, 3}});
    EXPECT_EQ(Name(unnamed), "<false>");
    EXPECT_TRUE(log.Contains("ERROR: Localized potion name (ItemPot_Str) not found."));
    ItemRecord tooStrong = MakeItem(flask_);
    // The average is (6 + 6) / 2 = 6. The mixture has a name, so the refusal comes from the
    // strength word.
    SetAttributes(tooStrong, {{kIngredientHea, 6}, {kIngredientMan, 6}});
    EXPECT_EQ(Name(tooStrong), "<false>") << "no strength word for 6";

    ItemRecord badScroll = MakeItem(scroll_, 0, 0, kItemIdentified);
    SetAttributes(badScroll, {{kAttributeScrollSpell, 70}});
    EXPECT_EQ(Name(badScroll), "<false>");
    // A missing quality word refuses the whole name, whereas a missing attribute word, as for the
    // ring below, is just left out.
    ItemRecord thirdQuality = MakeItem(sword2_);
    thirdQuality.SetQuality(1); // no "ItemAttSpec_Good_2"
    EXPECT_EQ(Name(thirdQuality), "<false>");
    EXPECT_EQ(Name(MakeItem(-1)), "<false>");
    std::u16string out;
    EXPECT_FALSE(db.GetItemName(out, nullptr));

    // A missing attribute word is left out and reported.
    ItemRecord ring = MakeItem(ring_, 0, 0, kItemIdentified);
    SetAttributes(ring, {{5, 2}});
    EXPECT_EQ(Name(ring), "ring");
    EXPECT_TRUE(log.Contains("ERROR: Localized name for attribute ItemAtt_ResPhys_1 not found."));
}

TEST_F(ItemNames, Descriptions)
{
    ItemRecord knives = MakeItem(knives_, 30, 30, kItemIdentified);
    EXPECT_EQ(Description(knives), "(30 pcs) knives");
    ItemRecord seal = MakeItem(seal_, 3, 4, kItemIdentified);
    EXPECT_EQ(Description(seal), "(3 uses) faint Seal");

    ItemRecord cursed = MakeItem(ring_, 0, 0, kItemIdentified | kItemCursed);
    // Both attributes are suffixes and are named in slot order. The curse turns the values 3 and 4
    // into -3 and -4 in the lines below the name.
    SetAttributes(cursed, {{0, 3}, {32, 4}});
    EXPECT_EQ(Description(cursed), "ring of strength of fire\n\nStrength -3\nFire -4");
    // Assigning the flags drops the identified bit, so the suffixes and attribute lines give way
    // to one general line.
    cursed.flags = kItemCursed;
    EXPECT_EQ(Description(cursed), "ring\n\nNot identified.");

    // From here on there is a local being, and the game double refuses the item with whatever text
    // id is set in refusal.
    game.hasBeing = true;
    // The usability line that says so is not followed by the same word.
    game.refusal = "ItemStatus_NotIdentified";
    EXPECT_EQ(Description(cursed), "ring\n\nNot known yet.");
    game.refusal = "Req_Str";
    EXPECT_EQ(Description(cursed), "ring\n\nToo weak.\n\nNot identified.");
    ItemRecord potion = MakeItem(flask_);
    SetAttributes(potion, {{kIngredientMan, 2}, {kIngredientHea, 4}});
    // The potion is not identified either, yet gets no line about it: potions with ingredients
    // don't count as unidentified.
    EXPECT_EQ(Description(potion), "good Potion of vigour\n\nToo weak.");
    game.refusal = nullptr;
    EXPECT_EQ(Description(potion), "good Potion of vigour");

    ItemRecord book = MakeItem(book_, 0, 0, kItemIdentified);
    EXPECT_EQ(Description(book), "book") << "nobody to know the school";
    game.hasCharacter = true;
    EXPECT_EQ(Description(book), "book\n\nUnknown school.");
    // The double answers rank 0 for a skill that is not in its map, which read as unknown above.
    // Any entry above 0 would do here.
    game.ranks[71] = 2;
    EXPECT_EQ(Description(book), "book\n\nKnown school.");

    ItemRecord scroll = MakeItem(scroll_, 0, 0, kItemIdentified);
    // Spell 12 is of school 12 / 10 = 1 in the spell double, hence skill 71, "fire magic", whose
    // rank is still 2 from the book.
    SetAttributes(scroll, {{kAttributeScrollSpell, 12}});
    EXPECT_EQ(Description(scroll), "Fire Dart\n\nNeeds: fire magic (known)\n\nNot learned.");
    // Two changes at once: knowing the spell removes the last line, and clearing the ranks turns
    // "known" into "not known".
    game.knownSpells.insert(12);
    game.ranks.clear();
    EXPECT_EQ(Description(scroll), "Fire Dart\n\nNeeds: fire magic (not known)");
    game.hasCharacter = false;
    EXPECT_EQ(Description(scroll), "Fire Dart\n\nNeeds: fire magic");
}

TEST_F(ItemNames, AttributeDescriptions)
{
    const struct {
        int id;
        // Some ids pack several numbers into the value. For 26 the low 16 bits hold 12 and the
        // next bits 13. For 57 and 133 every six bits hold a skill counted from 70, so 7 | (8 <<
        // 6) is skills 77 and 78. For 86 the low part 2 picks BaseAttrib_3 and the high part 20 is
        // the amount.
        int value;
        // A curse doesn't simply change the sign everywhere. For id 112 the value 230 means 230 -
        // 100 = +130, and cursed it is half of that, -65. For id 26 the second number stays -13
        // either way.
        bool cursed;
        const char* text;
    } cases[] = {
        {0, 3, false, "Strength +3"},
        {26, 12 | (13 << 16), false, "Rage 12, rest -13"},
        {26, 12 | (13 << 16), true, "Rage -12, rest -13"},
        {56, 7, false, "locks +1"},
        {206, 7, true, "locks -2"},
        {57, 7 | (8 << 6), false, "locks +1 and traps +1"},
        {133, 7 | (8 << 6) | (10 << 12), true, "locks-1 traps-1 lore-1"},
        {86, 2 | (20 << 16), false, "Constitution +20, others -4"},
        {86, 2 | (20 << 16), true, "Constitution -20, others -4"},
        {36, 0, false, "Undead 50%"},
        {36, 0, true, "Undead -25%"},
        {112, 230, false, "Light +130"},
        {112, 230, true, "Light -65"},
        {116, 0, false, "Ruin 100"},
        {116, 0, true, "Ruin -50"},
        {186, 170, false, "Bane 170"},
        {186, 170, true, "Bane -50"},
        {207, 0, true, "Skills -2"},
        {134, 0, false, "Mastery +1"},
        {0, INT32_MIN, true, "Strength -2147483648"}, // wraps like 32-bit arithmetic
        {1, 3, false, "Dex %s"}, // shown as it is
    };
    scenekit::LogCapture log;
    for (const auto& c : cases) {
        ItemRecord ring = MakeItem(ring_, 0, 0, kItemIdentified | (c.cursed ? kItemCursed : 0));
        SetAttributes(ring, {{static_cast<uint8_t>(c.id), c.value}});
        std::u16string out;
        // Stops at the first row that gives no text, while a wrong text below is reported and the
        // loop goes on.
        ASSERT_TRUE(db.GetAttributeDescription(out, ring, 0)) << c.id;
        EXPECT_EQ(Narrow(out), c.text) << c.id;
    }
    // A format that doesn't fit its number is reported by its text id, though the call still
    // succeeds with the raw text.
    EXPECT_TRUE(log.Contains("ItemAtt_OfDex_Desc")) << log.Text();

    // Missing texts give false.
    ItemRecord ring = MakeItem(ring_);
    // One failing case per slot: id 2 has no format text, 56 with value 20 means skill 90, which
    // has no name text, then a scroll's spell and id 10. Slot 5, asked for below, lies past these
    // four.
    SetAttributes(ring, {{2, 1}, {56, 20}, {kAttributeScrollSpell, 3}, {10, 0}});
    std::u16string out;
    EXPECT_FALSE(db.GetAttributeDescription(out, ring, 0)) << "no format text";
    EXPECT_FALSE(db.GetAttributeDescription(out, ring, 1)) << "no skill name";
    EXPECT_FALSE(db.GetAttributeDescription(out, ring, 2));
    EXPECT_FALSE(db.GetAttributeDescription(out, ring, 3));
    EXPECT_FALSE(db.GetAttributeDescription(out, ring, 5));
    EXPECT_TRUE(log.Contains("ERROR: Localized description for attribute ItemAtt_OfCon_Desc not found."));
    EXPECT_TRUE(log.Contains("attribute id 10"));
    EXPECT_FALSE(log.Contains("attribute id 253")) << "the scroll's spell is not an error";
}

TEST_F(ItemNames, PotionNameIds)
{
    ItemRecord potion = MakeItem(flask_);
    // The key puts Str before Dex before Sta, whatever the slots say, and keeps the repeated Str.
    SetAttributes(potion, {{kIngredientSta, 1}, {kIngredientStr, 2}, {kIngredientStr, 2}, {kIngredientDex, 1}});
    std::string id;
    // Just builds the key. It needs no text of that name, and the table has none for this mixture.
    db.GetPotionNameId(id, potion);
    EXPECT_EQ(id, "ItemPot_StrStrDexSta");
    // The string still holds the first key here, so this also shows that the call replaces it
    // instead of adding to it.
    db.GetPotionNameId(id, MakeItem(flask_));
    EXPECT_EQ(id, "ItemPot_");
}
