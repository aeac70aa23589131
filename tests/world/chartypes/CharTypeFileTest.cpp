// The character-type file main.cht, the visible names of chtdesc.txt and
// the attribute block's stored layout.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/scene/KitLog.h"
#include "tests/world/chartypes/CharTypeKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "world/beings/SkillDefinitions.h"
#include "tools/kit/world/ItemTableWriter.h"

using namespace chtkit;

namespace {

// Checks how character types travel between text tables, the in-memory table and the fixed binary
// attribute block. Most tests build a file with a writer, load it through the fixture's table and
// compare the resulting fields, while the block tests place marker values and look for them at
// fixed offsets. Item names are resolved through the linked item database, so links have to be set
// before a load. Faults in the structure reject a whole type file, whereas unknown item names only
// cost the entry and a warning.
class CharTypeFile : public CharTypeFixture {};

// Reduces UTF-16 little-endian text to bytes: it skips the two-byte mark at the start and keeps
// the low byte of each unit. This is right for plain ASCII only. An odd last byte is ignored.
std::string Text(const std::vector<uint8_t>& bytes)
{
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += static_cast<char>(bytes[i]);
    return out;
}

} // namespace

// Stored files depend on this layout, so each field gets a marker that can be recognised in the
// raw bytes. Moving, widening or reordering a field in the writer breaks a check here.
TEST(AttributeBlock, FieldsSitAtTheirOffsets)
{
    CharAttributes a;
    std::strcpy(a.name, "archer");
    std::strcpy(a.dialogue, "guard_dlg");
    for (int i = 0; i < kBaseAttributeCount; ++i)
        a.atts[i] = 11 + i;
    a.abils = 0x01020304;
    // From here several fields hold their own offset as value, so VisAngle with 104 must be found
    // at byte 104, and one loop can check them together.
    a.VisAngle = 104;
    a.VisRange = 108;
    a.HearRange = 112;
    a.level = 116;
    a.experience = 120;
    a.ExperienceGain = 124;
    a.AIFlags = 128;
    // Immunities take one byte each: six of them fill bytes 132 to 137, again with the offset as
    // value.
    for (int i = 0; i < kImmunityCount; ++i)
        a.imunities[i] = static_cast<uint8_t>(132 + i);
    a.Cognizance = 140;
    a.SpellsFlags[0] = 0xA0;
    // The last flag of the array: 144 + 69 = 213, directly before Cowardice at 214.
    a.SpellsFlags[69] = 0xA9;
    a.Cowardice = 0xC0;
    a.ArchType = 0xC1;
    // A negative value shows the width: -2 is stored in two bytes as FE FF at 216 and 217.
    a.Alignment = -2;
    // A skill takes 32 bytes from 224 on: points at +0, a 64-bit time at +8, the end time at +16,
    // the state at +24 and the strength at +28.
    a.skills[0] = {50, 0x1122334455667788LL, kNoSkillEndTime, 2};
    // The last skill starts at 224 + 32 * 32 = 1248 and ends at 1280, exactly where the visible
    // name begins.
    a.skills[32] = {7, 9, -5, 1, -7};
    a.skills[28].strength = 0x0A0B0C0D;
    // A character outside ASCII proves that both bytes are kept: 0x0160 is stored as 60 01.
    a.visname[0] = u'\u0160';
    // Index 38 is the last one that can hold a character, since index 39 is kept for the
    // terminator. It lies at 1280 + 76 = 1356.
    a.visname[38] = u'z';

    uint8_t block[attributeblock::kSize];
    WriteAttributeBlock(a, block);
    // Puts the bytes together low byte first, whatever the order of the host. The top byte is
    // widened to unsigned before the shift so that it cannot run into the sign bit of an int.
    auto i32 = [&](size_t offset) {
        return static_cast<int32_t>(block[offset] | (block[offset + 1] << 8) | (block[offset + 2] << 16) |
                                    (uint32_t(block[offset + 3]) << 24));
    };
    // The low half goes through uint32_t, otherwise a negative half would extend its sign over the
    // high half. The extended bits of the high half are lost in the shift.
    auto i64 = [&](size_t offset) { return static_cast<int64_t>(uint32_t(i32(offset)) | (uint64_t(i32(offset + 4)) << 32)); };

    EXPECT_STREQ(reinterpret_cast<const char*>(block), "archer");
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 40), "guard_dlg");
    EXPECT_EQ(i32(80), 11);
    EXPECT_EQ(i32(96), 15);
    EXPECT_EQ(i32(100), 0x01020304);
    for (int offset : {104, 108, 112, 116, 120, 124, 128, 140})
        EXPECT_EQ(i32(offset), offset) << offset;
    EXPECT_EQ(block[132], 132);
    EXPECT_EQ(block[137], 137);
    EXPECT_EQ(block[144], 0xA0);
    EXPECT_EQ(block[213], 0xA9);
    EXPECT_EQ(block[214], 0xC0);
    EXPECT_EQ(block[215], 0xC1);
    EXPECT_EQ(block[216], 0xFE);
    EXPECT_EQ(block[217], 0xFF);
    EXPECT_EQ(block[224], 50);
    EXPECT_EQ(i64(232), 0x1122334455667788LL);
    EXPECT_EQ(i64(240), INT64_MAX);
    EXPECT_EQ(block[248], 2);
    EXPECT_EQ(block[224 + 32 * 32], 7);
    EXPECT_EQ(i64(224 + 32 * 32 + 16), -5);
    EXPECT_EQ(block[224 + 32 * 32 + 24], 1);
    EXPECT_EQ(i32(224 + 32 * 32 + 28), -7);
    // Index 28 is skill 98, as skill ids start at 70: 224 + 28 * 32 + 28 = 1148.
    EXPECT_EQ(i32(1148), 0x0A0B0C0D) << "the strength of skill 98 (Discreetness)";
    EXPECT_EQ(block[1280], 0x60);
    EXPECT_EQ(block[1281], 0x01);
    EXPECT_EQ(block[1280 + 2 * 38], 'z');
    // Padding stays zero.
    for (int offset : {138, 139, 218, 223, 225, 231, 249, 255})
        EXPECT_EQ(block[offset], 0) << offset;

    CharAttributes back;
    // Reading and writing again must give the same bytes, which catches a field that is written
    // but not read back, or read from another offset.
    ASSERT_TRUE(ReadAttributeBlock(block, sizeof block, back));
    uint8_t again[attributeblock::kSize];
    WriteAttributeBlock(back, again);
    EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);
}

TEST(AttributeBlock, ShortOrUnendedBlocks)
{
    uint8_t block[attributeblock::kSize];
    // Filling the block with letters leaves no terminator in any text field, so the reader has to
    // supply each one.
    std::memset(block, 'x', sizeof block);
    CharAttributes a;
    // One byte short is enough for a refusal. The size is checked before anything is copied, so
    // the level keeps its default of 1.
    EXPECT_FALSE(ReadAttributeBlock(block, sizeof block - 1, a));
    EXPECT_EQ(a.level, 1) << "a refused block changes nothing";
    ASSERT_TRUE(ReadAttributeBlock(block, sizeof block, a));
    // Name and dialogue have 40 bytes each: 39 letters stay and the last byte becomes the
    // terminator.
    EXPECT_EQ(std::strlen(a.name), 39u);
    EXPECT_EQ(std::strlen(a.dialogue), 39u);
    EXPECT_EQ(a.visname[39], 0);
}

// Values differ from the defaults, so a field that is skipped cannot pass by luck. Several lists
// are too short, too long or out of range on purpose.
TEST_F(CharTypeFile, ReadsEveryField)
{
    KitCharType type = NamedType(u"Archer");
    type.dialogue = u"guard dialogue";
    // Only three of the five attributes are given; the other two keep their default of 1.
    type.attribs = {{u"atts", u"10 12 14"},
                    {u"abils", u"2"},
                    {u"VisAngle", u"150"},
                    {u"VisRange", u"900"},
                    {u"HearRange", u"600"},
                    {u"level", u"6"},
                    {u"experience", u"1500"},
                    {u"ExperienceGain", u"3"},
                    {u"AIFlags", u"5"},
                    {u"imunities", u"10 20 30 40 50 60 70"},
                    {u"Cognizance", u"900"},
                    {u"SpellsFlags", u"1 0 1"},
                    {u"ArchType", u"258"},
                    {u"Cowardice", u"40"},
                    {u"Alignment", u"-30"},
                    {u"Abilities", u"5 0 50"},
                    {u"MaxHealth", u"99"},
                    {u"DispName", u"ignored"}};
    type.fields = {{u"MinMoney", u"10"},      {u"MaxMoney", u"40"},  {u"ShopItems", u"0 2 4"},
                   {u"VisSpeed", u"1.25"},    {u"BloodShift", u"3"}, {u"MainLayer", u"guard archer"},
                   {u"LayersType", u"1"},     {u"LayersCharId", u"2"}};
    type.sounds = {{u"walk_grass", u"a, b"}, {u"Music_Fight", u"battle"}, {u"hitsmall", u"ouch"}};
    ASSERT_TRUE(LoadTypes({type}));
    ASSERT_EQ(table.GetCount(), 1);
    const CharType& t = *table.GetType(0);
    const CharAttributes& a = t.attribs;
    EXPECT_STREQ(a.name, "Archer");
    EXPECT_STREQ(a.dialogue, "guard dialogue");
    EXPECT_EQ(std::vector<int>(a.atts, a.atts + 5), (std::vector<int>{10, 12, 14, 1, 1}));
    EXPECT_EQ(a.abils, 2);
    EXPECT_EQ(a.VisAngle, 150);
    EXPECT_EQ(a.VisRange, 900);
    EXPECT_EQ(a.HearRange, 600);
    EXPECT_EQ(a.level, 6);
    EXPECT_EQ(a.experience, 1500);
    EXPECT_EQ(a.ExperienceGain, 3);
    EXPECT_EQ(a.AIFlags, 5);
    EXPECT_EQ(std::vector<int>(a.imunities, a.imunities + 6), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(a.Cognizance, 900);
    EXPECT_EQ(a.SpellsFlags[2], 1);
    EXPECT_EQ(a.SpellsFlags[3], 0);
    EXPECT_EQ(a.ArchType, 2);
    EXPECT_EQ(a.Cowardice, 40);
    EXPECT_EQ(a.Alignment, -30);
    EXPECT_EQ(a.skills[0].points, 5);
    EXPECT_EQ(a.skills[2].points, 50);
    // Skills needing activation start inactive, the others active.
    EXPECT_EQ(a.skills[86 - kFirstSkillId].state, 0);
    EXPECT_EQ(a.skills[80 - kFirstSkillId].state, kSkillStateActive);
    EXPECT_EQ(a.skills[0].endTime, kNoSkillEndTime);
    EXPECT_EQ(t.MinMoney, 10);
    EXPECT_EQ(t.MaxMoney, 40);
    EXPECT_FALSE(t.IsTrader()) << "only even ShopItems";
    EXPECT_FLOAT_EQ(t.VisSpeed, 1.25f);
    EXPECT_EQ(t.BloodShift, 3);
    EXPECT_STREQ(t.MainLayer, "guard archer");
    EXPECT_EQ(t.moves->GetFileName(), "Animations\\guard archer.mve");
    EXPECT_EQ(t.LayersType, 1);
    EXPECT_EQ(t.LayersCharId, 2);
    EXPECT_STREQ(t.soundNames[kSoundWalkGrass], "a, b");
    EXPECT_STREQ(t.soundNames[kSoundHitSmall], "ouch");
    EXPECT_STREQ(t.soundNames[kSoundMusicFight], "battle");
    EXPECT_EQ(t.layers, std::vector<uint8_t>(1, 0)) << "no layers: the empty list";
}

// Which skills wait for their activation is the skill table's: a table
// that knows no game yet (the program's own, loaded before any game)
// starts every activated skill idle all the same, so that it can be
// activated.
TEST_F(CharTypeFile, ActivatedSkillsStartIdleWithoutAGame)
{
    // Only the fixture's copy of the links is changed here; the table works with them once
    // SetLinks has handed them over, which must come before the load.
    links.game = nullptr;
    table.SetLinks(links);
    ASSERT_TRUE(LoadTypes({NamedType(u"villager")}));
    const CharAttributes& a = table.GetType(0)->attribs;
    // The loop runs over skill ids and subtracts the first one for the index, so all entries are
    // checked against the skill table itself and not against a second list.
    for (int skill = kFirstSkillId; skill < kFirstSkillId + kSkillCount; ++skill)
        EXPECT_EQ(a.skills[skill - kFirstSkillId].state, IsActivatedSkill(skill) ? 0 : kSkillStateActive)
            << "skill " << skill;
}

// A type that gives nothing but its name shows the defaults, next to a name that is too long and a
// shop list that makes a trader.
TEST_F(CharTypeFile, DefaultsLongNamesAndTraders)
{
    const std::u16string longName = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS"; // 45 characters
    KitCharType a = NamedType(longName.c_str());
    KitCharType trader = NamedType(u"trader");
    // Sixteen zeros and then an odd entry: the trader test must look past the start of the list,
    // down to index 16.
    trader.fields = {{u"ShopItems", u"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3"}};
    KitCharType plain = NamedType(u"plain");
    ASSERT_TRUE(LoadTypes({a, trader, plain}));
    ASSERT_EQ(table.GetCount(), 3);
    // The field holds 40 bytes, so 39 of the 45 characters remain: 26 small letters and 13
    // capitals, up to M.
    EXPECT_EQ(std::string(table.GetType(0)->GetName()), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM");
    EXPECT_TRUE(table.GetType(1)->IsTrader());
    EXPECT_EQ(table.GetType(1)->ShopItems[16], 3);
    const CharType& p = *table.GetType(2);
    EXPECT_FALSE(p.IsTrader());
    EXPECT_EQ(p.attribs.Cognizance, 1000);
    EXPECT_EQ(p.attribs.level, 1);
    EXPECT_EQ(p.attribs.atts[4], 1);
    EXPECT_FLOAT_EQ(p.VisSpeed, 1.0f);
    EXPECT_EQ(p.AttribNameGroup, 1);
    EXPECT_TRUE(p.DefaultWeapon.IsEmpty());
    EXPECT_TRUE(p.DefaultArmour.IsEmpty());

    // Names are compared without regard to case. An unknown name and a null pointer both give -1,
    // which callers must test before using the result as an index.
    EXPECT_EQ(table.FindByName("TRADER"), 1);
    EXPECT_EQ(table.FindByName("Plain"), 2);
    EXPECT_EQ(table.FindByName("nobody"), -1);
    EXPECT_EQ(table.FindByName(nullptr), -1);
}

// Loading is all or nothing: one fault anywhere in the structure leaves the table empty, including
// types that were read correctly before it.
TEST_F(CharTypeFile, BrokenFilesLoadNothing)
{
    // Each case names the fault for the failure message and adds it to a writer that already holds
    // a good type.
    struct Case {
        const char* what;
        std::function<void(CharTypeTableWriter&)> build;
    };
    const std::vector<Case> cases = {
        {"version 2", [](CharTypeTableWriter& w) { w = CharTypeTableWriter(u"2"); }},
        {"version 1.5", [](CharTypeTableWriter& w) { w = CharTypeTableWriter(u"1.5"); }},
        {"misspelt CharType child",
         [](CharTypeTableWriter& w) {
             KitCharType t = NamedType(u"b");
             t.fields = {{u"MianLayer", u"x"}};
             w.Add(t);
         }},
        {"unknown attribute child",
         [](CharTypeTableWriter& w) {
             KitCharType t = NamedType(u"b");
             t.attribs = {{u"strength", u"10"}};
             w.Add(t);
         }},
        {"unknown sound kind",
         [](CharTypeTableWriter& w) {
             KitCharType t = NamedType(u"b");
             t.sounds = {{u"walk_snow", u"x"}};
             w.Add(t);
         }},
        {"unknown top-level element", [](CharTypeTableWriter& w) { w.Table().Element(u"Chartyp", {}, u""); }},
        {"item attribute other than cht_flags",
         [](CharTypeTableWriter& w) {
             // Raw text goes in as it stands, for structures the typed writer structs do not
             // describe. The fault here is the count attribute next to the permitted cht_flags.
             w.Table().Raw(u"<CharType><items><item cht_flags=\"1\" count=\"2\"><name>sword</name></item></items>"
                           u"</CharType>");
         }},
        {"items child other than item",
         [](CharTypeTableWriter& w) { w.Table().Raw(u"<CharType><items><thing></thing></items></CharType>"); }},
        {"item body child unknown",
         [](CharTypeTableWriter& w) {
             w.Table().Raw(u"<CharType><DefaultWeapon><name>sword</name><colour>2</colour></DefaultWeapon>"
                           u"</CharType>");
         }},
        {"attribs child other than attrib",
         [](CharTypeTableWriter& w) {
             w.Table().Raw(u"<CharType><DefaultWeapon><attribs><attr>1 2</attr></attribs></DefaultWeapon>"
                           u"</CharType>");
         }},
        {"layer without a name",
         [](CharTypeTableWriter& w) {
             w.Table().Raw(u"<CharType><layers><layer flags=\"1\"></layer></layers></CharType>");
         }},
        {"layer with another attribute",
         [](CharTypeTableWriter& w) {
             w.Table().Raw(u"<CharType><layers><layer name=\"a\" depth=\"1\"></layer></layers></CharType>");
         }},
        {"unclosed CharType", [](CharTypeTableWriter& w) { w.Table().Raw(u"<CharType><MinMoney>3</MinMoney>"); }},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case keeps one fault from hiding another.
        CharTypeTableWriter writer;
        writer.Add(NamedType(u"first")); // a good type before the fault is dropped too
        c.build(writer);
        EXPECT_FALSE(LoadBytes(writer.Bytes())) << c.what;
        EXPECT_EQ(table.GetCount(), 0) << c.what;
    }
}

TEST_F(CharTypeFile, UnknownItemNamesAreDroppedWithAWarning)
{
    KitCharType type = NamedType(u"guard");
    // The unknown name stands between two known ones. It is left out without a gap, so the jerkin
    // moves up to index 1 and the count is 2.
    type.items = {{u"sword", 1, {}, {}}, {u"halberd", 1, {}, {}}, {u"jerkin", 0, 0x08, {}}};
    // A default item has no list to be dropped from, so an unknown name leaves the record empty
    // instead.
    type.defaultArmour = KitCharItem{u"chainmail", 0, {}, {}};
    // The unknown robe again stands in the middle. Only that item type goes; the layer keeps its
    // name, its flags and the types around it.
    type.layers = std::vector<KitCharLayer>{{u"body", 2, {u"jerkin", u"robe", u"cap"}}, {u"head", 0, {}}};
    // The capture must exist before the load, which is when the warnings are written.
    scenekit::LogCapture log;
    ASSERT_TRUE(LoadTypes({type}));
    const CharType& t = *table.GetType(0);
    ASSERT_EQ(t.items.count, 2u);
    EXPECT_EQ(t.items.data[0].item.type, db.FindType("sword"));
    EXPECT_EQ(t.items.data[0].cht_flags, 1);
    EXPECT_EQ(t.items.data[1].item.type, db.FindType("jerkin"));
    EXPECT_EQ(t.items.data[1].item.flags, 0x08);
    EXPECT_TRUE(t.DefaultArmour.IsEmpty());
    // Layers are kept as packed bytes, and GetLayers unpacks them into names, flags and item
    // types.
    const std::vector<CharTypeLayer> layers = t.GetLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "body");
    EXPECT_EQ(layers[0].flags, 2);
    EXPECT_EQ(layers[0].itemTypes, (std::vector<int32_t>{db.FindType("jerkin"), db.FindType("cap")}));
    EXPECT_EQ(layers[1].name, "head");
    EXPECT_TRUE(layers[1].itemTypes.empty());
    // A zero byte ends the packed list, so a type without layers still holds that one byte.
    EXPECT_EQ(t.layers.back(), 0);
    EXPECT_TRUE(log.Contains("WARNING: CharType \"guard\": unknown item \"halberd\""));
    EXPECT_TRUE(log.Contains("unknown item \"robe\" left out of the layer \"body\""));
    EXPECT_TRUE(log.Contains("unknown item \"chainmail\" as DefaultArmour"));
}

TEST_F(CharTypeFile, ItemBodies)
{
    KitCharType type = NamedType(u"smith");
    // Six attribs for a record with five slots. The entry with id 255 takes a slot like the others
    // and does not end the reading, so the last one kept is id 31.
    KitCharItem ring{u"ring", 4, 0x0B, {{20, 5}, {21, -3}, {255, 0}, {30, 1}, {31, 2}, {32, 3}}};
    type.items = {ring};
    // Neither flags nor attribs are given, so what the record holds beyond its type has to come
    // from the item database.
    type.defaultWeapon = KitCharItem{u"sword", 0, {}, {}};
    ASSERT_TRUE(LoadTypes({type}));
    const CharType& t = *table.GetType(0);
    ASSERT_EQ(t.items.count, 1u);
    const ItemRecord& item = t.items.data[0].item;
    EXPECT_EQ(t.items.data[0].cht_flags, 4);
    EXPECT_EQ(item.flags, 0x0B);
    EXPECT_EQ(item.attributes[0].id, 20);
    EXPECT_EQ(item.attributes[1].value, -3);
    EXPECT_EQ(item.attributes[2].id, 255);
    EXPECT_EQ(item.attributes[4].id, 31) << "a sixth attrib is ignored";
    EXPECT_EQ(t.DefaultWeapon.type, db.FindType("sword"));
    EXPECT_GT(t.DefaultWeapon.maximum, 0) << "created from its type";
}

// The types use quotes, a bracket, a backslash, negative numbers and an empty layer, which are the
// values most easily lost when text is written and read again.
TEST_F(CharTypeFile, SaveThenLoadGivesTheSameTable)
{
    KitCharType a = NamedType(u"guard \"the\" <first>");
    a.dialogue = u"dlg\\guard";
    a.attribs = {{u"atts", u"10 12 14 9 8"}, {u"imunities", u"1 2 3 4 5 6"}, {u"SpellsFlags", u"1 0 1 1"},
                 {u"Alignment", u"-12"},     {u"Abilities", u"3 4 5"},       {u"Cognizance", u"77"}};
    a.fields = {{u"MinMoney", u"5"}, {u"ShopItems", u"1 0 0 4"}, {u"VisSpeed", u"0.75"}, {u"MainLayer", u"guard"}};
    a.items = {{u"sword", 1, 0x01, {{20, 4}, {255, 0}}}, {u"flask", 0, {}, {}}};
    a.defaultWeapon = KitCharItem{u"sword", 0, {}, {{255, 0}}};
    a.layers = std::vector<KitCharLayer>{{u"body", 1, {u"jerkin"}}, {u"cloak", 0, {}}};
    a.sounds = {{u"death", u"die1;die2"}, {u"Music_Fight", u"drums"}};
    ASSERT_TRUE(LoadTypes({a, NamedType(u"second")}));

    const std::string saved = folder / "saved.cht";
    ASSERT_TRUE(table.Save(saved.c_str()));
    CharTypeTable copy;
    // The copy needs the same links before it loads, so that item names resolve to the same type
    // numbers as in the first table.
    copy.SetLinks(links);
    ASSERT_TRUE(copy.Load(saved.c_str()));
    ASSERT_EQ(copy.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CharType& x = *table.GetType(i);
        const CharType& y = *copy.GetType(i);
        uint8_t bx[attributeblock::kSize], by[attributeblock::kSize];
        // Both attribute sets are compared in their stored form, which covers each stored field at
        // once and leaves out the padding of the structs in memory.
        WriteAttributeBlock(x.attribs, bx);
        WriteAttributeBlock(y.attribs, by);
        EXPECT_EQ(std::memcmp(bx, by, sizeof bx), 0) << i;
        EXPECT_EQ(x.MinMoney, y.MinMoney);
        // An exact comparison works because 0.75 and the default 1 have exact binary values.
        EXPECT_EQ(x.VisSpeed, y.VisSpeed);
        EXPECT_STREQ(x.MainLayer, y.MainLayer);
        EXPECT_EQ(x.layers, y.layers);
        // The whole arrays are compared, including the bytes behind each terminator, so both loads
        // must leave unused bytes equal.
        EXPECT_EQ(std::memcmp(x.soundNames, y.soundNames, sizeof x.soundNames), 0);
        EXPECT_EQ(std::memcmp(x.ShopItems, y.ShopItems, sizeof x.ShopItems), 0);
        EXPECT_EQ(x.trader, y.trader);
        // An ASSERT, because the loop below indexes both lists with the count of the first one.
        ASSERT_EQ(x.items.count, y.items.count);
        for (uint32_t k = 0; k < x.items.count; ++k) {
            const ItemRecord& p = x.items.data[k].item;
            const ItemRecord& q = y.items.data[k].item;
            EXPECT_EQ(x.items.data[k].cht_flags, y.items.data[k].cht_flags);
            EXPECT_EQ(p.type, q.type);
            EXPECT_EQ(p.flags, q.flags);
            ASSERT_EQ(p.AttributeCount(), q.AttributeCount());
            for (int s = 0; s < p.AttributeCount(); ++s) {
                EXPECT_EQ(p.attributes[s].id, q.attributes[s].id);
                EXPECT_EQ(p.attributes[s].value, q.attributes[s].value);
            }
        }
        EXPECT_EQ(x.DefaultWeapon.type, y.DefaultWeapon.type);
        EXPECT_EQ(x.DefaultWeapon.AttributeCount(), y.DefaultWeapon.AttributeCount());
    }
    // Shows the written form itself: quotes and the opening bracket get a backslash, the closing
    // bracket does not, lines end in a plain newline and each level is indented by two spaces.
    EXPECT_NE(Text(folder.Read("saved.cht")).find("\n<CharType>\n  <CharAttribs>\n    <name>guard \\\"the\\\" \\<first>"
                                                 "</name>\n"),
              std::string::npos);
}

TEST_F(CharTypeFile, VisibleNames)
{
    ASSERT_TRUE(LoadTypes({NamedType(u"villager"), NamedType(u"wolf")}));
    CharTypeNamesWriter names;
    // The upper-case name must still find the villager. Runs of blanks and the line break shrink
    // to single spaces before the cut to 39 characters, which is why the result ends exactly after
    // "well". The last argument arrives as the name group.
    names.Add(u"VILLAGER", u"an   old\n villager whose name runs on well past the end of it", 3);
    // A name for an unknown type is passed over and does not fail the load.
    names.Add(u"dragon", u"never loaded", 2); // a type the table does not hold
    // Blanks around the type name are trimmed and the unknown note element is skipped, so this
    // file is read less strictly than the type file.
    names.Table().Raw(u"<chtype><name> wolf </name><note>x</note><visname>grey wolf</visname></chtype>");
    ASSERT_TRUE(LoadNames(names));
    const CharType& villager = *table.GetType(0);
    EXPECT_EQ(std::u16string(villager.attribs.visname), u"an old villager whose name runs on well");
    EXPECT_EQ(villager.AttribNameGroup, 3);
    EXPECT_EQ(std::u16string(table.GetType(1)->attribs.visname), u"grey wolf");

    // Every name is emptied first; a broken file keeps what it read before the fault.
    CharTypeNamesWriter broken;
    // The wolf comes before the fault and keeps its new name. The villager is missing from this
    // file, so its empty name shows that the clearing happened first.
    broken.Add(u"wolf", u"wolf");
    broken.Table().Raw(u"<chtype><visname>first child must be the name</visname></chtype>");
    EXPECT_FALSE(LoadNames(broken));
    EXPECT_EQ(villager.attribs.visname[0], 0);
    EXPECT_EQ(std::u16string(table.GetType(1)->attribs.visname), u"wolf");
}

// Loads the demo items, types and names together, to show that they fit one another: each item a
// type carries must exist and be creatable.
TEST_F(CharTypeFile, DemoTablesLoadCleanly)
{
    ItemDatabase demoItems;
    const std::string items = folder / "main.itm";
    ASSERT_TRUE(TagTableWriter::WriteBytes(items, DemoItemTable()));
    ASSERT_TRUE(demoItems.Load(items.c_str()));
    // Scrolls (the shrine keeper's wares) are made with a spell of the table.
    itemkit::FakeSpells spells;
    ItemLinks itemLinks;
    itemLinks.spells = &spells;
    demoItems.SetLinks(itemLinks);
    // The demo item table replaces the fixture's small one. It has to be linked before the types
    // load, because item names are resolved during the load.
    links.items = &demoItems;
    table.SetLinks(links);

    // Starts after the item table has loaded, so it collects the messages of the types and their
    // visible names.
    scenekit::LogCapture log;
    ASSERT_TRUE(LoadBytes(DemoCharTypeTable()));
    const std::string names = folder / "chtdesc.txt";
    ASSERT_TRUE(TagTableWriter::WriteBytes(names, DemoCharTypeNames()));
    ASSERT_TRUE(table.LoadNames(names.c_str()));
    // An unknown item would only be dropped with a warning and the load would still succeed, so
    // the log is the place where a misspelt name shows.
    EXPECT_FALSE(log.Contains("WARNING")) << log.Text();
    ASSERT_EQ(table.GetCount(), static_cast<int>(DemoCharTypes().size()));
    for (int i = 0; i < table.GetCount(); ++i) {
        const CharType& type = *table.GetType(i);
        EXPECT_NE(type.attribs.visname[0], 0) << type.GetName();
        EXPECT_NE(type.MainLayer[0], 0) << type.GetName();
        for (uint32_t k = 0; k < type.items.count; ++k) {
            ItemRecord item;
            // Creates each carried item from the type's list, which goes further than finding its
            // name: scrolls, for one, need the spell link set above.
            EXPECT_TRUE(type.CreateItem(item, static_cast<int>(k), demoItems)) << type.GetName();
        }
    }
    EXPECT_TRUE(table.GetType(table.FindByName("trader_herbs"))->IsTrader());
}
