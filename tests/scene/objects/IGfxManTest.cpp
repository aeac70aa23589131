// IGfxMan and IGfx: transitions played from commands, the single
// notification, clipping and playing commands, named states, tint and
// restore, alignment by name tags, the nested child, the stored forms and
// the stand-alone pictures.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "foundation/Stream/MemoryWriter.h"
#include "render/device/D3DFramework.h"
#include "render/textures/Bitmap.h"
#include "scene/objects/IGfxMan.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/VertexColors.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/AutomatWriter.h"

using scenekit::SpanReader;

namespace {

// Clock units in a millisecond: the test clock counts in thousandths, while the sprites get their
// duration in whole milliseconds.
constexpr int64_t kMs = 1000;

// A picture that remembers the last clip rectangle it was given.
class ClipBitmap : public scenekit::FakeBitmap {
public:
    using FakeBitmap::FakeBitmap;
    void SetClipRect(const Rect& r) override { clip = r; }
    // The -1 edges can't come from a clipping command, so they mark a picture that was never
    // clipped.
    Rect clip{-1, -1, -1, -1};
};

struct Events {
    std::vector<int> seen;
    // Static because the callback is a plain function pointer; the Events object travels as the
    // data pointer. That pointer arrives const, and casting it away is valid because the fixture's
    // object isn't const.
    static void Record(int event, const void* data)
    {
        static_cast<Events*>(const_cast<void*>(data))->seen.push_back(event);
    }
};

// The caller gets an automaton it must hand on, here to an IGfxMan, which holds it by reference
// count. The check is an EXPECT because a fatal gtest assertion can't be used in a function that
// returns a value.
Automat* ReadAutomat(const kit::AutDesc& desc)
{
    const std::vector<uint8_t> bytes = kit::PackedAutomat(desc);
    SpanReader r(bytes);
    auto* a = new Automat;
    EXPECT_TRUE(a->Deserialize(r));
    return a;
}

// The fixture owns the animations and the tested objects only borrow the array. The objects are
// locals of the test body, so they are gone before TearDown deletes what they point to. The list
// must not grow while one lives, since it was given list.data().
class IGfxManTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Animation 0: a closed door (one frame); 1: opening (three frames
        // of 100 ms); 2: an unused picture.
        names = {{"door_closed.tga"}, {"door_open1.tga", "door_open2.tga", "door_open3.tga"}, {"spare.tga"}};
        for (auto& frames : names) {
            auto* a = new Animation;
            for (const std::string& n : frames) {
                auto* b = new ClipBitmap(n.c_str(), 100, 50);
                auto* s = new Sprite(100);
                s->SetBitmap(b);
                // The sprite holds its own reference after SetBitmap, so the one from creation is
                // dropped here.
                b->Release();
                a->AddSprite(s);
            }
            // An offset other than zero lets the geometry tests tell an animation's own position
            // from that of the object.
            a->SetPos(10, 10);
            list.push_back(a);
        }
    }
    void TearDown() override
    {
        for (Animation* a : list)
            delete a;
        ResetBitmapRegistryForTesting();
    }

    std::unique_ptr<IGfxMan> Door()
    {
        // Input 20 leads from state 0 to state 1 and input 21 leads back. There is no owner
        // callback, hence the null.
        auto g = std::make_unique<IGfxMan>(nullptr, ReadAutomat(kit::OnOffAutomat(20, 21)), list.data(), int32_t(list.size()));
        g->SetEventCallback(&Events::Record, &events);
        return g;
    }
    // The index counts in the fixture's list, not in the door's active order, which is 1 and then
    // 0. The cast holds because SetUp puts nothing but ClipBitmaps into the sprites.
    ClipBitmap* Picture(int animation, int frame) { return static_cast<ClipBitmap*>(list[size_t(animation)]->sprites[size_t(frame)]->bitmap); }

    scenekit::TestClock clock{10000 * kMs};
    std::vector<std::vector<std::string>> names;
    std::vector<Animation*> list;
    Events events;
};

TEST_F(IGfxManTest, CommandsBecomeInputsAndTheNotifyStateIsReportedOnce)
{
    auto door = Door();
    ASSERT_EQ(door->GetAnimationCount(), 2); // the moves in the order met: 1, then 0
    EXPECT_EQ(door->GetAnimation(0), list[1]);
    EXPECT_EQ(door->GetAnimation(1), list[0]);
    EXPECT_EQ(door->GetAnimation(2), nullptr);
    // The first number is the state to report, the second the level it is meant for: 0 is the
    // object itself, 1 its child.
    door->SetNotifyState(1, 0);
    door->Update(); // state 0's default holds the closed door
    EXPECT_EQ(list[0]->GetState(), Animation::HELD_FRAME);

    // A command is only stored as pending input; the next Update looks up the transition and
    // starts its animation.
    door->DoCommand(20, 0, 0);
    EXPECT_EQ(list[1]->GetState(), Animation::STOPPED); // nothing before the next update
    door->Update();
    EXPECT_EQ(list[1]->GetState(), Animation::PLAY_ONCE);
    EXPECT_TRUE(door->IsPlayingOnce());
    // The state changes when the transition ends, not when it starts. Opening has three frames of
    // 100 ms, so state 1 is reached after 300 ms, in the third turn of the loop below.
    EXPECT_EQ(door->GetAutomatState(0), 0);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100 * kMs);
        door->Update();
    }
    EXPECT_EQ(door->GetAutomatState(0), 1);
    EXPECT_EQ(events.seen, std::vector<int>{kGfxEventNotifyState});
    for (int i = 0; i < 3; ++i) {
        clock.Advance(100 * kMs);
        door->Update(); // the hold default keeps state 1: no new report
    }
    door->DoCommand(77, 0, 0); // no transition for 77: the default
    door->Update();
    EXPECT_EQ(door->GetAutomatState(0), 1);
    EXPECT_EQ(events.seen.size(), 1u);

    // -2 finishes the running transition at once.
    door->DoCommand(21, 0, 0);
    door->Update();
    EXPECT_EQ(door->GetAutomatState(0), 1);
    door->DoCommand(-2, 0, 0);
    EXPECT_EQ(door->GetAutomatState(0), 0);
    EXPECT_EQ(list[0]->GetState(), Animation::HELD_FRAME);
}

TEST_F(IGfxManTest, TransitionsStartUnderTheOwnersCallback)
{
    struct Owner : Animation::Callback {
        int OnStateChange(Animation*, int requested) override
        {
            // The owner's callback is installed globally only while a transition is being started,
            // so it has to be looked at from inside the state change. After Update the global
            // pointer is null again.
            seenGlobal = GetGlobalAnimationCallback() == this;
            // Returning the requested state lets the change go ahead as asked.
            return requested;
        }
        bool seenGlobal = false;
    } node;
    IGfxMan g(&node, ReadAutomat(kit::OnOffAutomat()), list.data(), int32_t(list.size()));
    g.Update();
    EXPECT_TRUE(node.seenGlobal);
    EXPECT_EQ(GetGlobalAnimationCallback(), nullptr);
}

TEST_F(IGfxManTest, ClippingAndPlayingCommands)
{
    auto door = Door();
    struct Case {
        int command, a, b;
        Rect clip;
    };
    // The pictures are 100 by 50 and the edges are inclusive, so 0..99 by 0..49 is the whole
    // picture. 26 keeps the bottom, 27 the top, 28 the left and 29 the right part. In 26 the
    // second number adds thousandths of a per cent's unit: 40 and 500 make 40.5. At 0 per cent, 27
    // still leaves row 0.
    const Case cases[] = {
        {26, 40, 500, {0, 29, 99, 49}}, // the lower 40.5 per cent
        {27, 100, 0, {0, 0, 99, 49}},
        {27, 0, 0, {0, 0, 99, 0}},
        {28, 50, 0, {0, 0, 50, 49}},
        {29, 25, 0, {74, 0, 99, 49}},
    };
    for (const Case& c : cases) {
        door->DoCommand(c.command, c.a, c.b);
        // Looks at the last of three frames, so a clip given to the first sprite alone would fail.
        EXPECT_EQ(Picture(1, 2)->clip, c.clip) << c.command << " " << c.a;
        EXPECT_EQ(Picture(0, 0)->clip, c.clip);
        EXPECT_EQ(Picture(2, 0)->clip, (Rect{-1, -1, -1, -1})); // not an active animation
    }
    // 30, 31 and 32 act on the active animations at once, without an Update: 30 loops a range of
    // frames, 31 given the range 1..1 holds that frame, and 32 stops. None of them becomes an
    // input for the automaton, so pendingInput is still -1 at the end.
    door->DoCommand(30, 0, 2);
    EXPECT_EQ(list[1]->GetState(), Animation::PLAY_LOOP);
    EXPECT_EQ(list[1]->last, 2);
    EXPECT_EQ(list[0]->GetState(), Animation::STOPPED); // 0..2 does not fit one frame
    door->DoCommand(31, 1, 1);
    EXPECT_EQ(list[1]->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(list[1]->current, 1);
    door->DoCommand(32, 0, 0);
    EXPECT_EQ(list[1]->GetState(), Animation::STOPPED);
    EXPECT_EQ(door->pendingInput, -1);
}

TEST_F(IGfxManTest, NamedStatesPlayTheFramesOfTheirName)
{
    auto door = Door();
    // The name is looked for in the frames' bitmap names. "open" matches all three frames of
    // animation 1, so it plays 0..2; the only frame of animation 0 has "closed" in its name and is
    // stopped.
    EXPECT_TRUE(door->SetState(129, "open"));
    EXPECT_STREQ(door->GetState(), "open");
    EXPECT_EQ(list[1]->GetState(), Animation::PLAY_ONCE);
    EXPECT_EQ((std::vector<int>{list[1]->first, list[1]->last}), (std::vector<int>{0, 2}));
    EXPECT_EQ(list[0]->GetState(), Animation::STOPPED); // no such frames
    EXPECT_TRUE(door->SetState(130, "closed"));
    EXPECT_EQ(list[0]->GetState(), Animation::HELD_FRAME);
    // The result tells whether frames were found, not whether the name was kept: with no matching
    // frame the call returns false, yet GetState gives "locked".
    EXPECT_FALSE(door->SetState(128, "locked"));
    EXPECT_STREQ(door->GetState(), "locked");
    // 132 isn't accepted as a named-state command, even with a name that has frames, and the
    // refusal also clears the earlier name.
    EXPECT_FALSE(door->SetState(132, "open"));
    EXPECT_EQ(door->GetState(), nullptr);
    door->SetState(128, "open");
    door->DoCommand(20, 0, 0); // every command forgets the name
    EXPECT_EQ(door->GetState(), nullptr);
}

TEST_F(IGfxManTest, TintThenAnotherTintThenNoTintRestoresTheRealLook)
{
    list[0]->SetVertexColorKeyAllCorners(0, 0xFF336699u, 0, 0, 1);
    // Four values unlike those a tint sets, so that each part of the look can be seen to change
    // and to come back.
    list[0]->blend = 0x65, list[0]->write = 0x8F, list[0]->alphaOp = 2, list[0]->colorOp = 3;
    // The pointer itself is kept for comparison: a tint puts another colour object in its place,
    // and taking the tint off must return this very object, not a copy of equal colours.
    SpriteVertexColors* own = list[0]->GetVertexColors();
    list[1]->CreateSampledParticleSystem(true); // a particle effect is never tinted
    const uint32_t effectRender = list[1]->GetRenderState();
    auto door = Door();
    // Any value but 0 would do; the tint must clear this entry of the global rectangle.
    g_BackgroundValidRect[2] = 50;

    door->SetTintColor(0xFF808080u);
    EXPECT_EQ(g_BackgroundValidRect[2], 0);
    ASSERT_NE(list[0]->GetVertexColors(), own);
    EXPECT_EQ(list[0]->GetColorKey(0)->colors[3], 0xFF808080u);
    EXPECT_EQ(list[0]->write, 0x97);
    EXPECT_EQ(list[0]->alphaOp, 4);
    EXPECT_EQ(list[0]->blend, 0);
    EXPECT_EQ(list[1]->GetVertexColors(), nullptr);
    EXPECT_EQ(list[1]->GetRenderState(), effectRender);

    // A second tint directly over the first is the hard case: the saved look must remain the one
    // from before the first tint, or kNoTint would bring back grey.
    door->SetTintColor(0xFFFF0000u);
    EXPECT_EQ(list[0]->GetColorKey(0)->colors[0], 0xFFFF0000u);
    door->SetTintColor(kNoTint);
    EXPECT_EQ(list[0]->GetVertexColors(), own);
    // The render state packs four bytes, from the top alphaOp, colorOp, write and blend: 2, 3,
    // 0x8F and 0x65 make 0x02038F65.
    EXPECT_EQ(list[0]->GetRenderState(), (uint32_t(2) << 24) | (3u << 16) | (0x8Fu << 8) | 0x65u);
    EXPECT_EQ(list[1]->GetRenderState(), effectRender);

    // An object destroyed while tinted leaves no colours behind.
    door->SetTintColor(0xFF00FF00u);
    door.reset();
    EXPECT_EQ(list[0]->GetColorKey(0)->colors[0], 0xFF00FF00u);
}

TEST_F(IGfxManTest, AlphaMarksGoToEveryActiveAnimation)
{
    auto door = Door();
    // The mark stored in an animation is the top byte of the colour: 0x80FFFFFF gives 0x80.
    // Animation 2 takes no part in the door's automaton and keeps 0.
    door->SetAlphaMark(0x80FFFFFFu);
    EXPECT_EQ(list[0]->alphaMark, 0x80);
    EXPECT_EQ(list[1]->alphaMark, 0x80);
    EXPECT_EQ(list[2]->alphaMark, 0);
    door->SetTintColor(0xFF101010u);
    // Mark and tint are both on at this point. Had the rebuild taken the tinted look for the real
    // one, the kNoTint below would not lead back to the null colours the animation started with.
    door->RebuildActiveAnimations(); // takes both off and puts them back
    EXPECT_EQ(list[1]->alphaMark, 0x80);
    EXPECT_EQ(list[0]->GetColorKey(0)->colors[0], 0xFF101010u);
    door->SetAlphaMark(kNoAlphaMark);
    EXPECT_EQ(list[0]->alphaMark, 0);
    door->SetTintColor(kNoTint);
    EXPECT_EQ(list[0]->GetVertexColors(), nullptr);
}

TEST_F(IGfxManTest, AlignmentByNameTags)
{
    auto door = Door();
    // Both numbers of a tag are percentages: "what" picks a point of the object, "where" a point
    // of the target. The name holds two tags and the last one counts: the first would put corner
    // on corner, a move of (190, 90) instead of (240, 265).
    door->SetName("btn_what(0,0)_where(0,0)_align_btn_what(50,50)_where(50,100)_align");
    Rect b;
    ASSERT_TRUE(door->GetBoundingRect(b));
    EXPECT_EQ(b, (Rect{10, 10, 110, 60}));
    int dx = 0, dy = 0;
    ASSERT_TRUE(door->AlignInRect(Rect{200, 100, 400, 300}, nullptr, true, true, &dx, &dy));
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(300 - 60, 300 - 35)); // the middle onto the bottom edge's
    EXPECT_EQ(list[1]->x, 10 + 240);
    EXPECT_EQ(list[2]->x, 10); // not active
    // A tag passed in replaces the one in the name. The false switches off the horizontal move, so
    // dx is 0 although the tag asks for the right edge, which would be 100 - 250 = -150.
    ASSERT_TRUE(door->AlignInRect(Rect{0, 0, 100, 100}, "x_what(0,0)_where(100,0)_align", false, true, &dx, &dy));
    EXPECT_EQ(dx, 0);
    // The second pair lacks a number, so the tag is refused. Below, with neither a name nor a tag,
    // there is nothing to align by and the call fails as well.
    EXPECT_FALSE(door->AlignInRect(Rect{0, 0, 1, 1}, "x_what(1,2)_where(3)_align", true, true, &dx, &dy));
    door->SetName(nullptr);
    EXPECT_FALSE(door->AlignInRect(Rect{0, 0, 1, 1}, nullptr, true, true, nullptr, nullptr));
}

TEST_F(IGfxManTest, GeometryFollowsThePositionAndTheChild)
{
    auto door = Door();
    door->Update(); // shows the closed door
    // The object's position is added to the animation's own (10, 10), so the picture covers
    // 1010..1110 by 10..60. The point (20, 20) would be hit only if the position were ignored.
    door->SetPosition(1000, 0);
    EXPECT_TRUE(door->HitTest(1020, 20, false));
    EXPECT_FALSE(door->HitTest(20, 20, false));
    const Rect view{1000, 0, 1015, 15}; // takes in the picture's top-left corner at (1010, 10)
    EXPECT_TRUE(door->IntersectsRect(&view));
    const Rect elsewhere{0, 0, 50, 50};
    EXPECT_FALSE(door->IntersectsRect(&elsewhere));
    EXPECT_FALSE(door->IntersectsRect(nullptr));

    // Cells are 100 by 100. The position (1000, 0) with the offset (5, 5) gives (1005, 5), which
    // is cell (10, 0). A cell holding 0xFFFF comes out as -1, not as 65535.
    TransparencyMap grid(2000, 100, 100, 100);
    grid.SetCell(10, 0, 7);
    door->UpdateDrawIndex(&grid, 5, 5);
    EXPECT_EQ(door->drawIndex, 7);
    grid.SetCell(10, 0, 0xFFFF);
    door->UpdateDrawIndex(&grid, 5, 5);
    EXPECT_EQ(door->drawIndex, -1);

    // The child takes commands, positions and colours, and answers for level 1.
    auto* nested = new IGfxMan(nullptr, ReadAutomat(kit::OnOffAutomat(20, 21)), list.data(), 2);
    // The door holds the child from here on, so the test never deletes it. The child is attached
    // before the position, the notify state and the callback are set because those calls are what
    // pass them on.
    door->SetChild(nested);
    door->SetPosition(5, 5);
    EXPECT_EQ(nested->x, 5);
    door->SetNotifyState(1, 1);
    EXPECT_EQ(nested->notifyState, 1);
    EXPECT_EQ(door->notifyState, -1);
    door->SetEventCallback(&Events::Record, &events);
    door->DoCommand(20, 0, 0);
    door->Update();
    // More than the 300 ms of the opening, so a single Update takes it to its end.
    clock.Advance(400 * kMs);
    door->Update(); // only the child was asked to report state 1
    EXPECT_EQ(door->GetAutomatState(2), 1);
    EXPECT_EQ(nested->GetAutomatState(0), 1);
    EXPECT_EQ(events.seen, std::vector<int>{kGfxEventNotifyState});

    // A copy shares the automaton, which only gains a reference, but gets a child of its own, so
    // commands given to one object's child don't move the other's.
    IGfxMan copy(*door);
    EXPECT_EQ(copy.automat, door->automat);
    EXPECT_EQ(door->automat->refCount, 2);
    ASSERT_NE(copy.child, nullptr);
    EXPECT_NE(copy.child, door->child);
    EXPECT_EQ(copy.GetAnimationCount(), 2);
    EXPECT_EQ(copy.tintColor, kNoTint);
}

TEST_F(IGfxManTest, RenumberingTheOwnersAnimations)
{
    auto door = Door();
    EXPECT_TRUE(door->UsesAnimation(1));
    EXPECT_FALSE(door->UsesAnimation(2));
    door->DoCommand(20, 0, 0);
    door->Update();
    ASSERT_NE(door->GetCurrentTransition(), nullptr);
    // The numbers are indices into the owner's list. When an animation moves, the transitions
    // follow it and the running one goes on; when it is removed, shown by -1, the running
    // transition that used it is dropped and the result is false.
    EXPECT_TRUE(door->RemapAnimationIndex(1, 2));
    EXPECT_EQ(door->GetAnimation(0), list[2]);
    EXPECT_NE(door->GetCurrentTransition(), nullptr);
    EXPECT_FALSE(door->RemapAnimationIndex(2, -1));
    EXPECT_EQ(door->GetCurrentTransition(), nullptr);
    EXPECT_FALSE(door->UsesAnimation(2));
    // The slot stays and answers null instead of closing up: list[0] is still in use, as the next
    // check shows, but it doesn't move to index 0.
    EXPECT_EQ(door->GetAnimation(0), nullptr);

    EXPECT_TRUE(door->SharesAnimations([&](const Animation* a) { return a == list[0]; }));
    EXPECT_FALSE(door->SharesAnimations([&](const Animation* a) { return a == list[2]; }));
    // Without a predicate the answer is true. The same goes for an object that has no automaton,
    // even if the predicate refuses everything.
    EXPECT_TRUE(door->SharesAnimations(nullptr));
    IGfxMan bare(nullptr, nullptr, list.data(), 3);
    EXPECT_FALSE(bare.RemapAnimationIndex(0, 1));
    EXPECT_TRUE(bare.SharesAnimations([](const Animation*) { return false; }));
}

TEST_F(IGfxManTest, PackedRecordsRoundTripAndRefusalsChangeNothing)
{
    const kit::AutDesc automat = kit::OnOffAutomat(20, 21);
    const std::vector<uint8_t> bytes = kit::PackedIGfxMan("lever", 1, &automat);
    IGfxMan g(nullptr, nullptr, list.data(), 3);
    SpanReader r(bytes);
    ASSERT_TRUE(g.Deserialize(r));
    EXPECT_STREQ(g.GetName(), "lever");
    EXPECT_EQ(g.GetAutomatState(0), 1);
    EXPECT_EQ(g.GetAnimationCount(), 2);
    MemoryWriter w;
    ASSERT_TRUE(g.Serialize(w));
    // Byte equality is stricter than comparing fields: the writer must give back exactly the form
    // the reader accepts.
    EXPECT_EQ(scenekit::BytesOf(w), bytes);

    scenekit::LogCapture log;
    // Another version, a record one byte short and one cut after 10 bytes. All are read into the
    // object that already holds "lever", so a reader that replaced members before it had the whole
    // record would show here.
    for (const std::vector<uint8_t>& bad :
         {kit::PackedIGfxMan("other", 0, &automat, 1), std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
          std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10)}) {
        SpanReader rb(bad);
        EXPECT_FALSE(g.Deserialize(rb));
        EXPECT_STREQ(g.GetName(), "lever");
        EXPECT_EQ(g.GetAnimationCount(), 2);
    }
    EXPECT_TRUE(log.Contains("Unknown version of IGfxMan"));
    // A record without an automaton is valid and not a refusal, so this time the earlier name,
    // automaton and animations do give way.
    const std::vector<uint8_t> bare = kit::PackedIGfxMan("", 0, nullptr);
    SpanReader none(bare);
    ASSERT_TRUE(g.Deserialize(none));
    EXPECT_EQ(g.GetName(), nullptr);
    EXPECT_EQ(g.automat, nullptr);
    EXPECT_EQ(g.GetAnimationCount(), 0);
}

TEST_F(IGfxManTest, LooseRecordsRoundTripAndRefusals)
{
    scenekit::LooseFile file;
    const kit::AutDesc automat = kit::OnOffAutomat(20, 21);
    std::vector<uint8_t> bytes = kit::LooseIGfxMan("chest_lid", 1, automat);
    bytes.push_back(0xAB); // what follows the record
    file.Write(bytes);
    IGfxMan g(file.Open(), list.data(), 3, nullptr);
    EXPECT_STREQ(g.GetName(), "chest_lid");
    EXPECT_EQ(g.GetAutomatState(0), 1);
    EXPECT_EQ(g.GetAnimationCount(), 2);
    EXPECT_EQ(file.Position(), bytes.size() - 1); // just after the name

    ASSERT_TRUE(g.Save(file.Create()));
    // Save writes the record alone, so the extra byte goes before the comparison.
    bytes.pop_back();
    EXPECT_EQ(file.Bytes(), bytes);
    IGfxMan noAutomat(nullptr, nullptr, list.data(), 3);
    // The loose form needs an automaton, unlike the packed form, which can be stored without one.
    EXPECT_FALSE(noAutomat.Save(file.Create()));

    scenekit::LogCapture log;
    std::vector<uint8_t> nameless = bytes;
    // With these four bytes at zero the record no longer leads to its name, and the load fails
    // with the message about missing name information.
    nameless[8] = nameless[9] = nameless[10] = nameless[11] = 0;
    std::vector<uint8_t> unterminated = bytes;
    // The record ends with the name's closing zero. Overwriting it and adding 300 more characters
    // leaves a name without an end, which the reader must refuse instead of reading on.
    unterminated.back() = 'x';
    unterminated.insert(unterminated.end(), 300, 'y');
    std::vector<uint8_t> wrongTag = bytes;
    wrongTag[3] = '1';
    for (const std::vector<uint8_t>& bad : {nameless, unterminated, wrongTag,
                                            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)}) {
        file.Write(bad);
        EXPECT_FALSE(g.Load(file.Open()));
        EXPECT_STREQ(g.GetName(), "chest_lid");
    }
    EXPECT_TRUE(log.Contains("Can't find IGfxMan name information"));
    EXPECT_TRUE(log.Contains("Unknown version of IGM file"));

    testkit::TempFolder folder{"tm_test_", true};
    IGfxMan again(nullptr, nullptr, list.data(), 3);
    EXPECT_FALSE(again.LoadFile((folder / "none.igm").c_str()));
    EXPECT_TRUE(log.Contains("ERROR: Can't open file: " + (folder / "none.igm")));
    EXPECT_FALSE(again.SaveFile((folder / "no/such/folder.igm").c_str()));
    EXPECT_TRUE(log.Contains("ERROR: Can't save file:"));
    ASSERT_TRUE(g.SaveFile((folder / "lid.igm").c_str()));
    // Comes after the last look at the log, because the load changes the log flags.
    ASSERT_TRUE(again.LoadFile((folder / "lid.igm").c_str())); // (puts the log's saved flags back)
    EXPECT_STREQ(again.GetName(), "chest_lid");
}

TEST_F(IGfxManTest, TheDefaultCallbackLogsTheEvent)
{
    scenekit::LogCapture log;
    DefaultGfxEventCallback(kGfxEventHit, nullptr);
    DefaultGfxEventCallback(kGfxEventLayerAnimationEnd, nullptr);
    // The notify event has no text of its own in the default callback, so it is logged as unknown.
    DefaultGfxEventCallback(kGfxEventNotifyState, nullptr);
    EXPECT_TRUE(log.Contains("Event info: hit"));
    EXPECT_TRUE(log.Contains("Event info: simple layer animation end"));
    EXPECT_TRUE(log.Contains("Warning: unknown event"));
    IGfxMan g(nullptr, nullptr, list.data(), 3);
    // A null callback isn't stored: the default takes its place, so an event can be sent without a
    // null check.
    EXPECT_TRUE(g.SetEventCallback(nullptr, nullptr));
    EXPECT_EQ(g.callback, &DefaultGfxEventCallback);
}

TEST_F(IGfxManTest, StandAlonePictures)
{
    RegisterBitmap(new scenekit::FakeBitmap("icons\\ring.tga", 20, 10));
    RegisterBitmap(new scenekit::FakeBitmap("icons\\ring_lit.tga", 20, 10));
    // With no rectangle given and INT_MAX for both numbers, the rectangle is centred on the
    // origin: 20 by 10 gives -10..10 by -5..5.
    std::unique_ptr<IGfx> ring(CreateIGfx("icons\\ring.tga", nullptr, INT_MAX, INT_MAX, "icons\\ring_lit.tga"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->rect, (Rect{-10, -5, 10, 5}));
    EXPECT_EQ(std::make_pair(ring->owned[0]->x, ring->owned[0]->y), std::make_pair(10, 5));
    EXPECT_EQ(ring->GetAnimationCount(), 1);
    EXPECT_EQ(ring->GetAnimation(0), ring->owned[0]);
    // A missing view counts as visible here, whereas IGfxMan and the ground items answer false.
    EXPECT_TRUE(ring->IntersectsRect(nullptr));
    ring->UpdateDrawIndex(nullptr, 0, 0);
    EXPECT_EQ(ring->drawIndex, -2);
    EXPECT_EQ(ring->DoCommand(20, 0, 0), 0);
    EXPECT_EQ(ring->pendingInput, -1); // no automaton: commands do nothing

    std::unique_ptr<IGfx> given(CreateIGfx("icons\\ring.tga", &ring->rect, 3, 4, nullptr));
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->rect, ring->rect);

    scenekit::LogCapture log;
    // The second picture must be an image as well; an animation is refused with a message, and the
    // first picture, valid by itself, isn't returned alone.
    EXPECT_EQ(CreateIGfx("icons\\ring.tga", nullptr, 0, 0, "fx\\ring.ani"), nullptr);
    EXPECT_TRUE(log.Contains("Animations not yet supported for items."));
    EXPECT_EQ(CreateIGfx("a.tg", nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(CreateIGfx("icons\\ring.txt", nullptr, 0, 0, nullptr), nullptr);
}

TEST_F(IGfxManTest, AnimationPairsPlayTheDefaultTwoStateAutomaton)
{
    RegisterBitmap(new scenekit::FakeBitmap("fx\\flash.tga", 8, 8));
    testkit::TempFolder folder{"tm_test_", true};
    ASSERT_TRUE(folder.Write("idle.ani", kit::PackedAni(kit::LoopAni({"fx\\flash.tga"}, 100))));
    ASSERT_TRUE(folder.Write("use.ani", kit::PackedAni(kit::LoopAni({"fx\\flash.tga", "fx\\flash.tga"}, 100))));
    // The first path becomes owned[0] and the second owned[1]. Both are owned, but only the second
    // is listed as an active animation.
    std::unique_ptr<IGfx> pair(
        CreateIGfxFromAnimations((folder / "idle.ani").c_str(), (folder / "use.ani").c_str(), Rect{0, 0, 8, 8}));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->GetAnimationCount(), 1);
    EXPECT_EQ(pair->GetAnimation(0), pair->owned[1]);
    pair->DoCommand(20, 0, 0);
    pair->Update();
    // The file describes a loop, yet the transition plays it once: the automaton decides how it is
    // played.
    EXPECT_EQ(pair->owned[1]->GetState(), Animation::PLAY_ONCE);
    // One bad name is enough to refuse the pair, though the second file is good.
    EXPECT_EQ(CreateIGfxFromAnimations("a.an", (folder / "use.ani").c_str(), Rect{}), nullptr);
}

} // namespace
