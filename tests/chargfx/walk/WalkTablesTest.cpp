// The walk geometry tables of a character type: move infos, frame drift and
// frame offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "chargfx/walk/WalkMath.h"
#include "tests/chargfx/character/CharacterKit.h"
#include "tests/chargfx/walk/WalkKit.h"
#include "chargfx/types/AnimationTypes.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

using walkkit::AlongX;
using walkkit::Frame;
using walkkit::SetMove;

namespace {

using TypePtr = std::unique_ptr<CharGfxType>;

int Occurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class WalkTables : public ::testing::Test {
protected:
    scenekit::LogCapture log;
};

struct Info {
    int32_t dx, dy, restDx, restDy;
    uint64_t duration;
};

void ExpectInfo(const CharGfxType& type, int32_t move, const Info& expected)
{
    const MoveInfo& mi = type.moveInfos.data[move];
    EXPECT_EQ(mi.dx, expected.dx) << "move " << move;
    EXPECT_EQ(mi.dy, expected.dy) << "move " << move;
    EXPECT_EQ(mi.restDx, expected.restDx) << "move " << move;
    EXPECT_EQ(mi.restDy, expected.restDy) << "move " << move;
    EXPECT_EQ(mi.duration, expected.duration) << "move " << move;
}

} // namespace

TEST_F(WalkTables, Walk1StepTakesTheWholeStepWhateverItsSpeed)
{
    TypePtr type(charkit::MakeType(5, 3, 100)); // walk1
    type->stepX[2] = 12;
    type->stepY[2] = 6;
    type->CreateMoveInfos();
    ExpectInfo(*type, 2, {12, 6, 0, 0, 200});
    ExpectInfo(*type, 10, {0, 0, 0, 0, 200}); // action 12: no displacement
}

TEST_F(WalkTables, Walk5MoveInfosSpreadTwoStepsOverTheWalkingSteps)
{
    TypePtr type(charkit::MakeType(3, 3, 100)); // walk5: actions 0..4 at moves 0, 8, 16, 24, 32
    type->stepX[0] = 10;
    SetMove(*type, 0, AlongX({0, 0, 0}, 150)); // 300 ms
    type->CreateMoveInfos();
    // vx = 2 x 10 / 400 ms; the start would go 15 px but is held to one step.
    ExpectInfo(*type, 0, {10, 0, 0, 0, 300});
    ExpectInfo(*type, 8, {10, 0, 0, 0, 200});
    ExpectInfo(*type, 16, {10, 0, 0, 0, 200});
    ExpectInfo(*type, 24, {0, 0, 0, 0, 200});
    ExpectInfo(*type, 32, {0, 0, 0, 0, 200});

    // A slower start travels less; the first step and the stops carry the rest.
    type->stepX[1] = 20;
    SetMove(*type, 1, AlongX({0, 0}, 100)); // 100 ms at 40 / 400 px per ms: 10 px
    type->CreateMoveInfos();
    ExpectInfo(*type, 1, {10, 0, 10, 0, 100});
    ExpectInfo(*type, 9, {20, 0, 10, 0, 200});  // rest: 40 - 10 - 20
    ExpectInfo(*type, 17, {20, 0, 10, 0, 200}); // 40 - 20; rest 60 - 20 - 10 - 20
    ExpectInfo(*type, 25, {10, 0, 0, 0, 200});  // 20 - 10
    ExpectInfo(*type, 33, {10, 0, 0, 0, 200});  // 40 - 20 - 10
}

TEST_F(WalkTables, WalkWithoutDelaysIsReportedOncePerDirection)
{
    TypePtr walk5(charkit::MakeType(3, 3, 0));
    walk5->stepX[0] = 10;
    walk5->CreateMoveInfos();
    EXPECT_EQ(Occurrences(log.Text(), "walk5 doesn't have any delay"), 8);
    ExpectInfo(*walk5, 8, {0, 0, 20, 0, 0}); // zero speed: the whole way is left
    ExpectInfo(*walk5, 0, {0, 0, 10, 0, 0});

    TypePtr walk1(charkit::MakeType(5, 3, 0));
    delete walk1->animations.data[3]; // a direction without animation is not reported
    walk1->animations.data[3] = nullptr;
    walk1->CreateMoveInfos();
    EXPECT_EQ(Occurrences(log.Text(), "walk1 doesn't have any delay"), 7);
}

TEST_F(WalkTables, ShortAndFightStepsAreTakenFromTheirVectorsAndReportedOncePerType)
{
    TypePtr type(charkit::MakeType(0, 2, 100)); // actions 5..8 at moves 40, 48, 56, 64
    type->SetName("walk-tables-obsolete-a");
    type->shortStepX[4] = 3;
    type->shortStepY[4] = 1;
    type->fightStepX[4] = 7;
    type->fightStepY[4] = -2;
    type->CreateMoveInfos();
    ExpectInfo(*type, 44, {3, 1, 0, 0, 100});
    ExpectInfo(*type, 52, {-3, -1, 0, 0, 100});
    ExpectInfo(*type, 60, {7, -2, 0, 0, 100});
    ExpectInfo(*type, 68, {-7, 2, 0, 0, 100});
    const char* const kLines[] = {"Short step is obsolete", "Short step back is obsolete", "Fight step is obsolete",
                                  "Fight step back is obsolete"};
    for (const char* line : kLines)
        EXPECT_EQ(Occurrences(log.Text(), line), 1) << line;

    // The type made again (as for every player's being that joins a game)
    // says nothing more; a type of another name says it once.
    for (int i = 0; i < 20; ++i) {
        TypePtr again(charkit::MakeType(0, 2, 100));
        again->SetName("walk-tables-obsolete-a");
        again->CreateMoveInfos();
        ExpectInfo(*again, 44, {0, 0, 0, 0, 100});
    }
    TypePtr other(charkit::MakeType(0, 2, 100));
    other->SetName("walk-tables-obsolete-b");
    other->CreateMoveInfos();
    for (const char* line : kLines)
        EXPECT_EQ(Occurrences(log.Text(), line), 2) << line;
}

TEST_F(WalkTables, Walk1FramesAreDrawnWhereTheArtistPutThem)
{
    // Uneven frames and delays: the drift carries the step's even travel per
    // millisecond of each frame, so the offsets undo the glide of the base.
    TypePtr type(charkit::MakeType(5, 3, 100));
    type->stepX[0] = 30;
    type->stepY[0] = 15;
    SetMove(*type, 0, {{0, 0, 100}, {10, 5, 100}, {12, 6, 50}, {30, 15, 150}});
    type->BuildFrameDrift();
    const SimpleArray<FrameDrift>& drift = type->frameDrift.data[0];
    ASSERT_EQ(drift.count, 4);
    EXPECT_FLOAT_EQ(drift.data[0].x, 0.0f);
    EXPECT_FLOAT_EQ(drift.data[1].x, 0.1f);
    EXPECT_FLOAT_EQ(drift.data[2].x, 0.2f);
    EXPECT_FLOAT_EQ(drift.data[3].x, 10.0f / 150.0f);
    EXPECT_FLOAT_EQ(drift.data[2].y, 0.1f);
    EXPECT_EQ(type->frameDrift.data[8].data[1].x, 0.0f); // other moves have none

    ASSERT_TRUE(type->BuildFrameOffsets());
    const SimpleArray<FrameOffset>& offsets = type->frameOffsets.data[0];
    ASSERT_EQ(offsets.count, 4);
    const FrameOffset expected[] = {{-30, -15}, {-20, -10}, {-10, -5}, {0, 0}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(offsets.data[j].x, expected[j].x) << j;
        EXPECT_EQ(offsets.data[j].y, expected[j].y) << j;
    }

    // A frame without delay has no drift (and so adds no offset).
    SetMove(*type, 0, {{0, 0, 100}, {10, 5, 0}, {30, 15, 100}});
    type->BuildFrameDrift();
    EXPECT_EQ(type->frameDrift.data[0].data[1].x, 0.0f);
    EXPECT_FLOAT_EQ(type->frameDrift.data[0].data[2].x, 0.15f);
}

TEST_F(WalkTables, FrameOffsetsStartFromTheStepsOfTheirAction)
{
    TypePtr type(charkit::MakeType(0, 3, 100));
    type->BuildFrameDrift(); // frames all at 0: no drift
    const int d = 1;
    type->stepX[d] = 10, type->stepY[d] = 4;
    type->shortStepX[d] = 3, type->shortStepY[d] = 1;
    type->fightStepX[d] = 7, type->fightStepY[d] = 2;
    // Drift by hand: the start goes 5 px in x, the first step -2 px in y, the
    // second step 10 px both ways in its frame 1.
    type->frameDrift.data[0 + d].data[1] = {0.05f, 0.0f};
    type->frameDrift.data[8 + d].data[2] = {0.0f, -0.02f};
    type->frameDrift.data[16 + d].data[1] = {0.1f, 0.1f};
    ASSERT_TRUE(type->BuildFrameOffsets());
    struct Case {
        int32_t move, frame, x, y;
    };
    const Case cases[] = {
        {0 + d, 0, -10, -4}, {0 + d, 1, -5, -4},     // walk start: minus one step, then its own drift
        {8 + d, 0, -15, -8}, {8 + d, 2, -15, -10},   // first step: two steps back, plus the start's drift
        {24 + d, 2, -5, -4},                          // stop after the start
        {16 + d, 0, -25, -14}, {16 + d, 1, -15, -4}, // second step: three back, start and first step drift
        {32 + d, 1, -15, -10},                        // stop after the first step
        {40 + d, 2, -3, -1},   {48 + d, 0, 3, 1},     // short step, and back
        {56 + d, 1, -7, -2},   {64 + d, 1, 7, 2},     // fight step, and back
        {80 + d, 2, 0, 0},                            // an attack
    };
    for (const Case& c : cases) {
        const FrameOffset& o = type->frameOffsets.data[c.move].data[c.frame];
        EXPECT_EQ(o.x, c.x) << c.move << "/" << c.frame;
        EXPECT_EQ(o.y, c.y) << c.move << "/" << c.frame;
    }

    // A walk move missing below a later one empties the table.
    delete type->animations.data[0 + d];
    type->animations.data[0 + d] = nullptr;
    EXPECT_FALSE(type->BuildFrameOffsets());
    EXPECT_EQ(type->frameOffsets.count, 0);
    // Without a drift table there is nothing to start from.
    TypePtr fresh(charkit::MakeType(0, 3, 100));
    EXPECT_FALSE(fresh->BuildFrameOffsets());
}

TEST_F(WalkTables, HalvesRoundAwayFromZero)
{
    const std::pair<double, int32_t> cases[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {1e12, INT32_MAX}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(walk::Nearest(value), expected) << value;
}

TEST_F(WalkTables, Walk5DriftComesFromTheAlignedWalk)
{
    // A walker of three frames of 90 ms whose every move drifts 2 px per
    // frame along its direction, with steps of 8 x 4 px: after the tables,
    // frame 0 of every walk start is drawn exactly one step back.
    static constexpr int kX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static constexpr int kY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    TypePtr type(new CharGfxType(uint16_t(3)));
    type->releaseMode = 1;
    ResizeSimpleArray(type->animations, GetMoveCount(3));
    for (int32_t m = 0; m < GetMoveCount(3); ++m) {
        std::vector<Frame> frames;
        for (int f = 0; f < 3; ++f)
            frames.push_back({-16 + kX[m & 7] * f * 2, -16 + kY[m & 7] * f * 2, 90});
        SetMove(*type, m, frames);
    }
    for (int d = 0; d < 8; ++d)
        type->stepX[d] = 8 * kX[d], type->stepY[d] = 4 * kY[d];
    const std::vector<int32_t> before = walkkit::XsOf(*type, 8);
    type->BuildFrameDrift();
    EXPECT_EQ(walkkit::XsOf(*type, 8), before) << "the type's own frames stay";
    ASSERT_TRUE(type->BuildFrameOffsets());
    type->CreateMoveInfos();
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(type->frameOffsets.data[d].data[0].x, -type->stepX[d]) << d;
        EXPECT_EQ(type->frameOffsets.data[d].data[0].y, -type->stepY[d]) << d;
    }
    // Direction 4 walks right: the two steps of 2 x 4 px over 180 ms each
    // make 8 px per step.
    EXPECT_EQ(type->moveInfos.data[8 + 4].dx + type->moveInfos.data[16 + 4].dx, 2 * type->stepX[4]);
    EXPECT_GT(type->frameDrift.data[8 + 4].data[1].x, 0.0f);
}

TEST_F(WalkTables, TheSyntheticWalkersStayOnTheirBasePointAtTheOldSpeed)
{
    // The characters of the demo data: a picture of a walk move is drawn at
    // the base point less the frame's offset, plus its sprite position; it
    // must not move away from the base point while the walk glides, and two
    // walking steps of 2 x 40 px take as long as two of 2 x 8 px took before.
    struct Case {
        const char* name;
        kit::CharDesc desc;
        int32_t centreX, centreY; // where the picture stands from the base point
        double oldSpeed;          // px per ms across, before the whole steps
    };
    const Case cases[] = {
        {"walker", kit::SyntheticChar(3, "w", 3, 90, 0), -16, -16, 16.0 / 360.0},
        {"slime", kit::SyntheticChar(5, "s", 2, 120, 0), -16, -16, 8.0 / 120.0},
        {"priest", kit::LayeredPartChar(0, 0, kit::SyntheticPartMoves(0), 2), 0, 0, 16.0 / 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int t = c.desc.creatureType;
        TypePtr type(new CharGfxType(uint16_t(t)));
        type->releaseMode = 1;
        ResizeSimpleArray(type->animations, GetMoveCount(t));
        for (int32_t m = 0; m < GetMoveCount(t); ++m) {
            if (size_t(m) >= c.desc.animations.size() || !c.desc.animations[size_t(m)])
                continue;
            std::vector<Frame> frames;
            for (const kit::AniFrame& f : c.desc.animations[size_t(m)]->frames)
                frames.push_back({f.x, f.y, f.delay});
            SetMove(*type, m, frames);
        }
        for (int d = 0; d < 8; ++d)
            type->stepX[d] = c.desc.stepX[size_t(d)], type->stepY[d] = c.desc.stepY[size_t(d)];
        EXPECT_EQ(type->stepX[4], 40);
        EXPECT_EQ(type->stepY[6], 20);
        type->BuildFrameDrift();
        ASSERT_TRUE(type->BuildFrameOffsets());
        type->CreateMoveInfos();
        const int walkActions = GetWalkType(t) == WalkType::Walk5 ? 5 : 1;
        for (int a = 0; a < walkActions; ++a)
            for (int d = 0; d < 8; ++d) {
                const int32_t m = GetFirstMove(t, a) + d;
                const auto& frames = c.desc.animations[size_t(m)]->frames;
                for (size_t j = 0; j < frames.size(); ++j) {
                    const FrameOffset& offset = type->frameOffsets.data[m].data[j];
                    EXPECT_EQ(frames[j].x - offset.x, c.centreX) << "move " << m << " frame " << j;
                    EXPECT_EQ(frames[j].y - offset.y, c.centreY) << "move " << m << " frame " << j;
                }
            }
        const int32_t step1 = GetFirstMove(t, walkActions == 5 ? 1 : 0) + 4;
        const int32_t step2 = GetFirstMove(t, walkActions == 5 ? 2 : 0) + 4;
        const MoveInfo& a = type->moveInfos.data[step1];
        const MoveInfo& b = type->moveInfos.data[step2];
        const double speed = double(a.dx + b.dx) / double(a.duration + b.duration);
        EXPECT_NEAR(speed, c.oldSpeed, 1e-9);
    }
}
