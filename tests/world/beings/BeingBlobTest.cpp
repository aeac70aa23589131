// Being blobs: the three written forms read back, the walkers, old versions,
// and damaged or hostile blobs refused without a change to the being.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Stream/ByteBuffer.h"
#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/items/ItemDatabase.h"

using namespace beingkit;

namespace {

using Bytes = std::vector<uint8_t>;

// A dialogue block of one variable "k" = 7.
const Bytes kVars = {0, 1, 0, 0, 0, 'k', 0, 0, 0, 7, 0, 0, 0};

// Tests the being blob by writing a being, reading the bytes into a second one and often writing
// that one again, so that two beings count as equal when their full blobs hold the same bytes.
// Filled supplies the source and Target the receiver, while Blob and EffectsRecord build blobs by
// hand for input that Filled does not give. A refused read must leave the receiver as it was, so
// the tests for refusals take a blob of it beforehand and compare against that.
class BeingBlobTest : public BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        AddType("orc");
        // The note about an old attribute block is given once, so the memory of it is cleared for
        // each test. Otherwise a test that looks for the note would depend on which tests ran
        // before it.
        ResetBeingBlobNoticesForTesting();
    }

    // Copies the bytes out, since the buffer ends with this call. A failed write is recorded by
    // EXPECT_TRUE but does not stop the test, so the caller goes on with whatever was put out.
    // Flags of 0 ask for the full form.
    Bytes Write(Being& being, int flags = 0)
    {
        ByteBuffer out;
        EXPECT_TRUE(WriteBeingBlob(being, flags, out));
        return Bytes(out.GetData(), out.GetData() + out.GetSize());
    }

    // A created being whose every blob field holds a value of its own.
    std::unique_ptr<Being> Filled()
    {
        auto being = Create("orc", 20);
        Being& b = *being;
        b.playerSlot = 3;
        b.flags = 0x3002;
        b.partyLeader = 2;
        b.attribs.atts[0] = 17;
        b.attribs.level = 7;
        b.attribs.skills[3].points = 12;
        b.attribs.visname[0] = u'Q';
        b.health = 33;
        b.mana = 21;
        b.stamina = 19;
        b.money = 1234;
        b.popularity = 61;
        b.abilityPoints = 4;
        b.attributePoints = 5;
        b.spentAttributePoints[2] = 3;
        b.spentSkillPoints[32] = 9;
        std::snprintf(b.name, sizeof b.name, "%s", "Grimbold");
        b.lastSoundKind = 4;
        b.lastSoundPriority = 700;
        // Wider than 32 bits, so that a reader keeping only the low half is found out: it would
        // hold 0x23456789, and the second write would differ from the first. The last step time
        // below does the same, where the low half would be just 2.
        b.lastSoundTime = 0x123456789LL;
        BeingBehaviour& h = b.behaviour;
        h.strategyKind = 4;
        h.state = 2;
        h.strategyTarget = 17;
        h.strategyFlag = 1;
        h.flag = 0;
        h.behaviourWord = -5;
        h.lastStepTime = 0x100000002LL;
        h.target = 30;
        h.pathPlanning = 8;
        h.pathPosition = 1;
        h.behaviourWord2 = 6;
        h.behaviourTime = -77;
        h.usedObject = 12;
        h.stateStartTime = 555;
        h.fleeEnd = 1000;
        h.wanderWord = 3;
        h.wanderTime = 444;
        h.behaviourWord3 = 2;
        h.behaviourWord4 = 11;
        h.killedWord = 1;
        h.fleePoint = {640, 480};
        h.spellRuleText = "hex";
        h.spellRuleTime = 99;
        for (BeingPoint p : {BeingPoint{1, 2}, BeingPoint{3, 4}}) {
            // Room for one more point must be made before the store, because the old count is the
            // index written to. The count goes up in the same statement, so it never covers a slot
            // that is not filled.
            h.path.Grow(1);
            h.path.data[h.path.count++] = p;
        }
        for (BeingPoint p : {BeingPoint{10, 20}, BeingPoint{30, 40}, BeingPoint{-5, 60}}) {
            h.patrol.Grow(1);
            h.patrol.data[h.patrol.count++] = p;
        }
        b.inventory.equipment[kSlotWeapon].type = db.FindType("sword");
        b.inventory.equipment[kSlotWeapon].count = 40;
        b.dialog = std::make_unique<FakeDialog>(session.dialogPaths, session.loadableDialogs);
        static_cast<FakeDialog&>(*b.dialog).vars = kVars;

        b.AddEffect(kEffectCurse, 5, kNotFromItem, 22, kModeAdd, 30, -5.0f, 60000, 0, 0, 0, 0);
        // The effect that comes from an equipment slot is the one the blob does not store. The
        // effects added after it therefore come back one place earlier than they stand here.
        b.AddEffect(kEffectGeneral, 0, kSlotQuiver, kAttrStrength, kModeAdd, -1, 2.0f, kNever, 0, 0, 0, 0);
        b.AddEffect(kEffectPoison, 0, kNotFromItem, kAttrHealth, kModeAdd, 40, 0, 90000, -1, 700, kNever, 0);
        const int animated = b.AddEffect(kEffectGeneral, 0, kNotFromItem, kAttrHealth, kModeAdd, -1, 0, kNever, 0, 0, 0,
                                         kEffectVisualOnly);
        // The index returned by AddEffect ties the animations to their effect. One file goes in
        // front and one behind, which is why a being read from this blob ends up with two attached
        // animations.
        EXPECT_TRUE(b.AttachEffectAnimations(animated, kAnimPlayOnce, "graphics\\spells\\glow-front.ani",
                                             "Graphics\\spells\\glow-back.ani", 0));
        b.AddEffect(kEffectSpeedChange, 0, kNotFromItem, kAttrNone, kModeMultiply, -1, 0.5f, 30000, 0, 0, 0, 0);
        return being;
    }

    // A being to read into, as the level makes it from the blob's type.
    std::unique_ptr<Being> Target(bool withDialogue = true)
    {
        auto being = Create("orc", 21);
        // A dialogue block needs a dialogue on the being to receive it. Passing false leaves the
        // pointer null, which is the case where the block is logged and stepped over.
        if (withDialogue)
            being->dialog = std::make_unique<FakeDialog>(session.dialogPaths, session.loadableDialogs);
        return being;
    }

    // The record of the tag in a blob: the position of its tag byte.
    static size_t TagAt(const Bytes& blob, int tag)
    {
        // The search answers with the position just after the tag byte, hence the step back by
        // one. It answers -1 for a tag that is not there, and the cast would turn that into a huge
        // position, so ask only for tags the blob holds.
        const int64_t payload = FindBeingBlobTag(blob.data(), blob.size(), 0, tag, kBeingBlobVersion);
        EXPECT_GT(payload, 0) << "tag " << tag;
        return static_cast<size_t>(payload - 1);
    }

    // Version 2, the records, the end.
    static Bytes Blob(const Bytes& records, int version = kBeingBlobVersion)
    {
        Bytes blob(records.size() + 2);
        blob.front() = static_cast<uint8_t>(version);
        // An empty vector may give a null data pointer, which memcpy does not allow even for a
        // length of zero. Without records the blob is just two bytes, the version and the end tag.
        if (!records.empty())
            std::memcpy(&blob[1], records.data(), records.size());
        blob.back() = kBlobEndTag;
        return blob;
    }

    // The tag-6 record of one effect record (and its animation part).
    static Bytes EffectsRecord(const BeingEffect& e, const Bytes& animationPart = {0})
    {
        // The payload starts with a count of one, then 84 bytes of effect, then the animation
        // part. The zero fillers keep the 64-bit times at multiples of eight within the effect:
        // endTime at 32, tickEnd at 40, nextTick at 48, tickPeriod at 56 and periodChange at 72.
        // The default animation part is a single 0 byte, meaning no animations, so the payload is
        // then 4 + 84 + 1 = 89 bytes.
        kit::ByteBuilder inner;
        inner.I32(1)
            .U32(e.flags)
            .U8(e.kind)
            .U8(0)
            .U16(0)
            .I32(e.parameter)
            .U8(e.sourceSlot)
            .U8(e.sourceSpell)
            .U8(e.sourceSkill)
            .U8(0)
            .I32(e.sourceBeing)
            .U8(e.attribute)
            .U8(e.mode)
            .U16(0)
            .F32(e.value)
            .U8(e.chance)
            .U8(0)
            .U16(0)
            .I64(e.endTime)
            .I64(e.tickEnd)
            .I64(e.nextTick)
            .I64(e.tickPeriod)
            .I32(e.tickAmount)
            .I32(0)
            .I64(e.periodChange)
            .I32(e.reserved)
            .Raw(animationPart);
        kit::ByteBuilder record;
        // The length is known only once the payload is built, so the payload has a builder of its
        // own. The length counts neither the tag byte nor its own four bytes.
        record.U8(kBlobEffects).I32(int32_t(inner.Size())).Raw(inner.bytes);
        return record.bytes;
    }
};

TEST_F(BeingBlobTest, FullBlobReadsBackToTheSameBeing)
{
    auto source = Filled();
    const Bytes blob = Write(*source);
    ASSERT_EQ(blob[0], kBeingBlobVersion);
    EXPECT_EQ(blob.back(), kBlobEndTag);

    auto target = Target();
    ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size()));
    // Comparing the second write with the first covers the fields that have no check of their own
    // below. It cannot show a field the writer itself leaves out, so some values are also compared
    // with what Filled put in.
    EXPECT_EQ(Write(*target), blob) << "every written field came back";

    EXPECT_EQ(target->playerSlot, 3);
    EXPECT_STREQ(target->name, "Grimbold");
    EXPECT_EQ(target->attribs.atts[0], 17);
    EXPECT_EQ(target->attribs.visname[0], u'Q');
    EXPECT_EQ(target->behaviour.path.count, 2u);
    EXPECT_EQ(target->behaviour.patrol.data[2].x, -5);
    EXPECT_EQ(target->inventory.equipment[kSlotWeapon].count, 40);
    EXPECT_EQ(static_cast<FakeDialog&>(*target->dialog).vars, kVars);

    // The quiver's effect is not stored; the others come back in order, the
    // animated one with both animations attached again.
    ASSERT_EQ(target->GetEffectCount(), source->GetEffectCount() - 1);
    for (int i = 0; i < target->GetEffectCount(); ++i)
        EXPECT_EQ(target->GetEffect(i).sourceSlot, kNotFromItem);
    // The index from Filled cannot be used here, as the list read back is one effect shorter. The
    // animated effect is found by its pointer instead, and the assertion stops the test before an
    // index of -1 is used.
    int animated = -1;
    for (int i = 0; i < target->GetEffectCount(); ++i)
        if (target->GetEffect(i).animations != nullptr)
            animated = i;
    ASSERT_GE(animated, 0);
    const EffectAnimations& animations = *target->GetEffect(animated).animations;
    EXPECT_NE(animations.front, nullptr);
    EXPECT_NE(animations.back, nullptr);
    EXPECT_EQ(animations.frontPath, "graphics\\spells\\glow-front.ani");
    EXPECT_EQ(GfxOf(*target).attached.size(), 2u);
}

TEST_F(BeingBlobTest, FormsLeaveOutTheirTags)
{
    auto source = Filled();
    // A present tag must give a payload position, which is at least 2 because the version and the
    // tag byte come before it. An absent tag must give exactly -1. The tags are written as plain
    // numbers, so a changed constant shows up as a failure.
    struct Form {
        int flags;
        std::vector<int> present;
        std::vector<int> absent;
    };
    const Form forms[] = {
        {0, {1, 2, 3, 4, 5, 6, 15, 16, 17, 18, 33, 34, 46}, {}},
        {kBlobWithoutPath, {1, 2, 5, 6, 22, 34, 45}, {15, 16, 17, 18}},
        {kBlobShortForm, {5, 7, 19, 20, 21, 23, 35, 36, 39, 40, 41, 42, 43, 44, 45},
         {1, 2, 3, 4, 6, 8, 15, 16, 22, 32, 33, 34, 38, 46, 47}},
    };
    for (const Form& form : forms) {
        const Bytes blob = Write(*source, form.flags);
        for (int tag : form.present)
            EXPECT_GT(FindBeingBlobTag(blob.data(), blob.size(), 0, tag, 2), 0) << form.flags << " tag " << tag;
        for (int tag : form.absent)
            EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), 0, tag, 2), -1) << form.flags << " tag " << tag;
    }
    // Without a path, tag 15 is left out of the full form too.
    source->behaviour.path.Free();
    const Bytes blob = Write(*source);
    EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), 0, kBlobPath, 2), -1);
}

TEST_F(BeingBlobTest, ShortAndPathlessFormsKeepWhatTheyDoNotCarry)
{
    auto source = Filled();
    auto target = Target();
    // The receiver gets values that differ from those of the source: "Keeper" against "Grimbold",
    // 77 against 1234, a cap where the source has a sword in another slot. A value that survives
    // the read was therefore left alone and not replaced by an equal one.
    std::snprintf(target->name, sizeof target->name, "%s", "Keeper");
    target->money = 77;
    target->inventory.equipment[kSlotHead].type = db.FindType("cap");
    target->AddEffect(kEffectCurse, 1, kNotFromItem, 22, kModeAdd, -1, -1.0f, kNever, 0, 0, 0, 0);
    target->behaviour.path.Grow(1);
    target->behaviour.path.data[target->behaviour.path.count++] = {9, 9};

    const Bytes pathless = Write(*source, kBlobWithoutPath);
    auto first = Target();
    first->behaviour.path.Grow(1);
    // The source has a path of two points, so one point with x = 9 afterwards proves that the
    // receiver's own path was neither replaced nor added to.
    first->behaviour.path.data[first->behaviour.path.count++] = {9, 9};
    ASSERT_TRUE(ReadBeingBlob(*first, pathless.data(), pathless.size()));
    EXPECT_EQ(first->behaviour.path.count, 1u);
    EXPECT_EQ(first->behaviour.path.data[0].x, 9);
    EXPECT_EQ(first->health, 33);

    const Bytes shortBlob = Write(*source, kBlobShortForm);
    ASSERT_TRUE(ReadBeingBlob(*target, shortBlob.data(), shortBlob.size()));
    EXPECT_STREQ(target->name, "Keeper");
    EXPECT_EQ(target->money, 77);
    EXPECT_EQ(target->inventory.equipment[kSlotHead].type, db.FindType("cap"));
    // The source holds a sword in this slot and the receiver holds nothing, so an empty slot shows
    // that no inventory came across.
    EXPECT_TRUE(target->inventory.equipment[kSlotWeapon].IsEmpty());
    ASSERT_EQ(target->GetEffectCount(), 1);
    EXPECT_EQ(target->GetEffect(0).kind, kEffectCurse);
    // What it carries arrived.
    EXPECT_EQ(target->health, 33);
    EXPECT_EQ(target->mana, 21);
    EXPECT_EQ(target->behaviour.patrol.count, 3u);
    EXPECT_EQ(target->attribs.level, 7);
    EXPECT_EQ(target->spentSkillPoints[32], 9);
}

TEST_F(BeingBlobTest, WalkersFindWholeRecordsOnly)
{
    auto source = Filled();
    const Bytes blob = Write(*source, kBlobShortForm);
    // The version is at 0 and the first tag at 1, so the payload starts at 2. A start of 0 lets
    // the walk step over the version byte.
    EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), 0, kBlobAttributes, 2), 2) << "right after the version";
    EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), 0, kBlobInventory, 2), -1);
    const int64_t health = FindBeingBlobTag(blob.data(), blob.size(), 0, kBlobHealth, 2);
    ASSERT_GT(health, 0);
    // From a tag position the walk starts there.
    EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), size_t(health - 1), kBlobHealth, 2), health);
    // The walk goes forward only. The attributes are the first record, so a start at the health
    // tag has already passed them.
    EXPECT_EQ(FindBeingBlobTag(blob.data(), blob.size(), size_t(health - 1), kBlobAttributes, 2), -1);
    // A record cut by the end of the blob is not found.
    EXPECT_EQ(FindBeingBlobTag(blob.data(), size_t(health + 2), 0, kBlobHealth, 2), -1);

    size_t position = 1;
    ASSERT_TRUE(SkipBeingBlobTag(blob.data(), blob.size(), position, 2));
    // One tag byte and the attribute block are passed, which takes the position from 1 to 2 plus
    // the size of the block, where the next tag stands.
    EXPECT_EQ(position, 2 + kBlobAttributeBlockSize);
    for (uint8_t invalid : {0, 37, 48, 254, 255}) {
        // Four bytes follow the tag, so the refusal comes from the tag and not from reaching the
        // end. The position must stay on the bad tag.
        const Bytes bad = {2, invalid, 0, 0, 0, 0};
        size_t at = 1;
        EXPECT_FALSE(SkipBeingBlobTag(bad.data(), bad.size(), at, 2)) << int(invalid);
        EXPECT_EQ(at, 1u);
    }
    int version = -1;
    position = 0;
    // The braces make a vector of one byte with the value 3, not of three bytes. The refusal must
    // leave the position at 0, since the next call goes on from it and has just one byte to read.
    EXPECT_FALSE(ReadBeingBlobVersion(Bytes{3}.data(), 1, position, &version));
    EXPECT_TRUE(ReadBeingBlobVersion(Bytes{1}.data(), 1, position, &version));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(position, 1u);
}

TEST_F(BeingBlobTest, InventoryPayloadLongerThanItsBlockIsSteppedOver)
{
    auto source = Filled();
    Bytes blob = Write(*source);
    const size_t at = TagAt(blob, kBlobInventory);
    // The length is stored low byte first, right after the tag byte, so the payload starts at the
    // tag position plus 5.
    const int32_t length = int32_t(blob[at + 1] | blob[at + 2] << 8 | blob[at + 3] << 16 | blob[at + 4] << 24);
    // The extra byte goes just behind the payload and the stored length then grows by one to cover
    // it. The reader must move on by the stored length and not by the size of the block it knows,
    // or it would take 0xEE for the next tag.
    blob.insert(blob.begin() + long(at + 5 + size_t(length)), 0xEE);
    kit::ByteBuilder patched;
    patched.bytes = blob;
    patched.PatchU32(at + 1, uint32_t(length + 1));

    auto target = Target();
    ASSERT_TRUE(ReadBeingBlob(*target, patched.bytes.data(), patched.bytes.size()));
    EXPECT_EQ(target->inventory.equipment[kSlotWeapon].count, 40);
    EXPECT_EQ(target->money, 1234) << "the records after it are read";
}

TEST_F(BeingBlobTest, OldVersionsAndTheirAttributeBlocks)
{
    scenekit::LogCapture log;
    const Bytes block(kBlobAttributeBlockSize, 0);
    kit::ByteBuilder named;
    // "ogre" and its closing zero take five bytes, so the zeros fill up the rest and the whole is
    // exactly one block. The old block is the front part of the same bytes.
    named.CString("ogre").Raw(Bytes(kBlobAttributeBlockSize - 5, 0));
    Bytes oldBlock(named.bytes.begin(), named.bytes.begin() + long(kBlobOldAttributeBlockSize));

    auto Records = [](const Bytes& attributes) {
        kit::ByteBuilder r;
        // Health follows the attributes directly, with no length in between. It comes out as 12
        // only if the reader took the attribute block at its right size.
        r.U8(kBlobAttributes).Raw(attributes).U8(kBlobHealth).I32(12);
        return r.bytes;
    };

    // Version 0: 1280 bytes; the word after them is cleared, the rest kept.
    // Version 1 written with a 1280-byte block reads the same, noted once.
    for (int version : {0, 1}) {
        auto target = Target();
        // The old block ends just before these letters. Setting two of them beforehand tells
        // clearing the first apart from clearing the lot.
        target->attribs.visname[0] = u'A';
        target->attribs.visname[1] = u'B';
        const Bytes blob = Blob(Records(oldBlock), version);
        ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size())) << version;
        EXPECT_STREQ(target->attribs.name, "ogre");
        EXPECT_EQ(target->attribs.visname[0], 0);
        EXPECT_EQ(target->attribs.visname[1], u'B');
        EXPECT_EQ(target->health, 12);
    }
    EXPECT_TRUE(log.Contains("INFO: Being blob of version 1 with a 1280-byte attribute block"));

    // Versions 1 and 2 with the whole block.
    Bytes wholeBlock = named.bytes;
    // This is the low byte of the first letter of visname, right behind the old 1280 bytes. The
    // byte after it is 0, so the two together read as u'Z'.
    wholeBlock[1280] = 'Z';
    for (int version : {1, 2}) {
        auto target = Target();
        const Bytes blob = Blob(Records(wholeBlock), version);
        ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size())) << version;
        EXPECT_EQ(target->attribs.visname[0], u'Z');
        EXPECT_EQ(target->health, 12);
    }

    auto target = Target();
    const Bytes later = Blob({}, 3);
    EXPECT_FALSE(ReadBeingBlob(*target, later.data(), later.size()));
}

TEST_F(BeingBlobTest, EmptyBlobChangesNothing)
{
    auto target = Target();
    const Bytes before = Write(*target);
    const Bytes empty = Blob({});
    EXPECT_TRUE(ReadBeingBlob(*target, empty.data(), empty.size()));
    EXPECT_EQ(Write(*target), before);
}

TEST_F(BeingBlobTest, EveryCutBlobIsRefusedWithoutAChange)
{
    auto source = Filled();
    const Bytes blob = Write(*source);
    auto target = Target();
    const Bytes before = Write(*target);
    const int effects = target->GetEffectCount();
    // The lengths run from nothing up to one byte short of the whole. The last cut lacks only the
    // end tag and must be refused as well.
    for (size_t n = 0; n < blob.size(); ++n) {
        ASSERT_FALSE(ReadBeingBlob(*target, blob.data(), n)) << n;
        // The full comparison is made at 0, 97, 194 and so on, and at the last cut. All cuts go to
        // the same receiver, so a change left by a length in between can still show at the next
        // comparison.
        if (n % 97 == 0 || n + 1 == blob.size()) {
            ASSERT_EQ(Write(*target), before) << n;
        }
    }
    EXPECT_EQ(target->GetEffectCount(), effects);
    EXPECT_TRUE(rules.placed.empty()) << "no item was put on";
}

TEST_F(BeingBlobTest, DamagedRecordsAreRefusedWithoutAChange)
{
    auto Effect = [] {
        BeingEffect e;
        e.kind = kEffectCurse;
        e.attribute = 22;
        return e;
    };
    auto WithAnimations = [](const std::string& front, const std::string& back) {
        kit::ByteBuilder part;
        // The leading 1 says that animations follow, then come four bytes and the two paths, each
        // closed by a zero. An empty path stands for a side without an animation.
        part.U8(1).U32(0).CString(front).CString(back);
        return part.bytes;
    };
    struct Case {
        const char* what;
        Bytes records;
        const char* message;
    };
    const char* damaged = "ERROR LOADING GAME: Damaged data in the Being structure";
    const char* unknown = "ERROR LOADING GAME: Unknown data in the Being structure";
    // Each count or length is wrong in its own way. A path count of 1 << 28 at 8 bytes a point is
    // 2^31 bytes, one more than a signed 32-bit size can hold. The effect record of length 4 has
    // room for its count but for none of the 3 effects. The dialogue block has 1 + 4 + 2 + 2 = 9
    // bytes, as its length says, but its name never reaches a zero.
    std::vector<Case> cases = {
        {"tag 0", {0}, unknown},
        {"tag 37", {37, 0, 0, 0, 0}, unknown},
        {"tag 48", {48}, unknown},
        {"tag 254", {254}, unknown},
        {"a length past the end", kit::ByteBuilder().U8(kBlobEffects).I32(INT_MAX).bytes, damaged},
        {"a negative length", kit::ByteBuilder().U8(kBlobDialogue).I32(-1).bytes, damaged},
        {"a path count past the end", kit::ByteBuilder().U8(kBlobPath).I32(1 << 28).I32(1).I32(2).bytes, damaged},
        {"a negative patrol count", kit::ByteBuilder().U8(kBlobPatrol).I32(-2).bytes, damaged},
        {"a string without its end", kit::ByteBuilder().U8(kBlobName).Raw("abc", 3).bytes, damaged},
        {"an effect count past its length", kit::ByteBuilder().U8(kBlobEffects).I32(4).I32(3).bytes, damaged},
        {"an inventory block cut short", kit::ByteBuilder().U8(kBlobInventory).I32(3).U8(0).U16(0).bytes, damaged},
        {"a dialogue block whose name does not end",
         kit::ByteBuilder().U8(kBlobDialogue).I32(9).U8(0).I32(1).U16('k').U16('x').bytes, damaged},
        {"an animation path outside the graphics", EffectsRecord(Effect(), WithAnimations("..\\save.ani", "")),
         damaged},
        {"an animation path climbing out",
         EffectsRecord(Effect(), WithAnimations("graphics\\..\\..\\x.ani", "")), damaged},
        {"an absolute animation path", EffectsRecord(Effect(), WithAnimations("", "C:\\graphics\\x.ani")), damaged},
        {"an animation path from the root", EffectsRecord(Effect(), WithAnimations("\\graphics\\x.ani", "")),
         damaged},
        {"an animation path climbing out at its end", EffectsRecord(Effect(), WithAnimations("", "graphics/..")),
         damaged},
    };
    // A good record first: a refused blob applies nothing before the fault.
    const Bytes health = kit::ByteBuilder().U8(kBlobHealth).I32(3).bytes;
    auto target = Target();
    target->health = 50;
    const Bytes before = Write(*target);
    for (const Case& c : cases) {
        // A new capture for each case, so that a message from an earlier case cannot pass for this
        // one.
        scenekit::LogCapture log;
        Bytes records = health;
        records.insert(records.end(), c.records.begin(), c.records.end());
        const Bytes blob = Blob(records);
        EXPECT_FALSE(ReadBeingBlob(*target, blob.data(), blob.size())) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
        EXPECT_EQ(Write(*target), before) << c.what;
    }
    EXPECT_EQ(target->health, 50);

    // Plain relative paths are read with either separator, inside the
    // graphics folder or not: a new being's own effect plays "test_front.ani".
    const Bytes good = Blob(EffectsRecord(Effect(), WithAnimations("Graphics/spells/a.ani", "graphics\\b.ani")));
    EXPECT_TRUE(ReadBeingBlob(*target, good.data(), good.size()));
    // Two dots inside a file name, as in "x..y.ani", are not a step up. Only a path part that is
    // ".." as a whole is refused.
    const Bytes plain = Blob(EffectsRecord(Effect(), WithAnimations("test_front.ani", "Animations\\x..y.ani")));
    EXPECT_TRUE(ReadBeingBlob(*target, plain.data(), plain.size()));
    const EffectAnimations* read = target->GetEffect(target->GetEffectCount() - 1).animations;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->frontPath, "test_front.ani");
    EXPECT_EQ(read->backPath, "Animations\\x..y.ani");

    // Every byte of the last sound's kind, the strategy kind and the state is
    // taken; their readers treat the ones they do not know as none.
    const Bytes bytes = Blob({kBlobLastSoundKind, 200, kBlobStrategyKind, 250, kBlobState, 77});
    ASSERT_TRUE(ReadBeingBlob(*target, bytes.data(), bytes.size()));
    EXPECT_EQ(target->lastSoundKind, 200);
    EXPECT_EQ(target->behaviour.strategyKind, 250);
    EXPECT_EQ(target->behaviour.state, 77);
    const Bytes again = Write(*target);
    auto copy = Target();
    ASSERT_TRUE(ReadBeingBlob(*copy, again.data(), again.size()));
    EXPECT_EQ(copy->lastSoundKind, 200);
}

TEST_F(BeingBlobTest, TextsAreCopiedBounded)
{
    const std::string longText(300, 't');
    const std::string longName(60, 'n');
    kit::ByteBuilder records;
    // The money record comes last on purpose: the reader has to move past the whole of each long
    // text and not just past the part it keeps, or the 5 would not be found.
    records.U8(kBlobSpellRuleText).CString(longText).U8(kBlobName).CString(longName).U8(kBlobMoney).I32(5);
    const Bytes blob = Blob(records.bytes);
    auto target = Target();
    ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size()));
    EXPECT_EQ(target->behaviour.spellRuleText, std::string(254, 't'));
    EXPECT_EQ(std::string(target->name), std::string(39, 'n'));
    EXPECT_EQ(target->money, 5);

    // The writer keeps to the same bounds.
    target->behaviour.spellRuleText = longText;
    const Bytes written = Write(*target);
    auto again = Target();
    ASSERT_TRUE(ReadBeingBlob(*again, written.data(), written.size()));
    EXPECT_EQ(again->behaviour.spellRuleText.size(), 254u);
}

TEST_F(BeingBlobTest, TickingEffectsCatchUpOnlySoFar)
{
    rules.now = 50000000;
    BeingEffect stale;
    stale.kind = kEffectPoison;
    stale.attribute = kAttrMana;
    stale.tickAmount = 1;
    stale.tickPeriod = 1;
    stale.tickEnd = kNever;
    // So far back that the lag, now minus nextTick, does not fit in a signed 64-bit number. The
    // catch-up limit has to be worked out without that overflow.
    stale.nextTick = INT64_MIN + 5;
    BeingEffect recent = stale;
    recent.tickPeriod = 1000;
    recent.periodChange = 10;
    recent.nextTick = rules.now - 5000;
    // A lag of 30000000 at a steady period of 1000 would be 30000 ticks. With 10 taken off at each
    // tick the period is used up after about 100, so the lag is judged as if the ticks were 1 ms
    // apart and is cut to 100000.
    BeingEffect shrinking = recent;
    shrinking.periodChange = -10;
    shrinking.nextTick = rules.now - 30000000;

    Bytes records = EffectsRecord(stale);
    for (const BeingEffect* e : {&recent, &shrinking}) {
        // Each effect comes in a record of its own, so the blob holds the effects tag three times.
        // All three are kept, in the order of the records.
        const Bytes more = EffectsRecord(*e);
        records.insert(records.end(), more.begin(), more.end());
    }
    const Bytes blob = Blob(records);
    auto target = Target();
    const int before = target->GetEffectCount();
    ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size()));
    ASSERT_EQ(target->GetEffectCount(), before + 3);
    EXPECT_EQ(target->GetEffect(before).nextTick, rules.now - 100000);
    EXPECT_EQ(target->GetEffect(before + 1).nextTick, rules.now - 5000) << "a believable lag stays";
    EXPECT_EQ(target->GetEffect(before + 2).nextTick, rules.now - 100000) << "a shrinking period counts 1 ms ticks";
    target->UpdateEffects(); // a few hundred thousand steps at most
}

TEST_F(BeingBlobTest, DialogueWithoutADialogueIsLoggedAndSkipped)
{
    scenekit::LogCapture log;
    auto source = Filled();
    const Bytes blob = Write(*source);
    auto target = Target(false);
    ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size()));
    EXPECT_TRUE(log.Contains("ERROR LOADING GAME: Saved character has a dialogue, but there is no dialogue loaded "
                             "for CharType \"orc\"."));
    EXPECT_EQ(target->money, 1234) << "the records after it are read";
}

TEST_F(BeingBlobTest, EffectWhoseAnimationIsMissingStaysWithoutIt)
{
    BeingEffect e;
    e.kind = kEffectGeneral;
    e.attribute = kAttrHealth;
    kit::ByteBuilder part;
    part.U8(1).U32(0).CString("graphics\\gone.ani").CString("");
    // The path itself is a proper one, so the blob passes the checks and only the loading fails. A
    // lost file costs the effect its picture but does not make the blob unreadable.
    gfx.missing.insert("graphics\\gone.ani");
    const Bytes blob = Blob(EffectsRecord(e, part.bytes));
    auto target = Target();
    const int before = target->GetEffectCount();
    ASSERT_TRUE(ReadBeingBlob(*target, blob.data(), blob.size()));
    ASSERT_EQ(target->GetEffectCount(), before + 1);
    EXPECT_EQ(target->GetEffect(before).animations, nullptr);
}

} // namespace
