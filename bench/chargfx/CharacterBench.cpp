// Characters per game frame: 500 characters of two creature types (a walk5
// and a walk1 type, moves of 8 frames of 80 ms with their move infos) walk
// without end: whenever a character has no input pending it is given a step
// in a direction of its own, and every frame each is updated on the game
// clock (one 60 Hz frame of time per iteration): automaton inputs, frame
// advancing, starting transitions, movement and events to a callback. No
// drawing. The counter "us_per_character" is the time of one iteration
// divided by the number of characters.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "scene/animation/Animation.h"

namespace {

constexpr int kCharacters = 500;
constexpr int kFrames = 8;
constexpr int kDelay = 80;
constexpr int64_t kFrameTime = 16667; // microseconds of one 60 Hz frame

int g_events = 0;
void CountEvent(int, const void*) { ++g_events; }

CharGfxType* MakeType(uint16_t creatureType)
{
    auto* type = new CharGfxType(creatureType);
    type->releaseMode = 1; // in no cache: the last character deletes it
    const int32_t count = GetMoveCount(creatureType);
    ResizeSimpleArray(type->animations, count);
    ResizeSimpleArray(type->moveInfos, count);
    static const int kStepX[8] = {-32, -22, 0, 22, 32, 22, 0, -22};
    static const int kStepY[8] = {0, -11, -16, -11, 0, 11, 16, 11};
    for (int32_t m = 0; m < count; ++m) {
        auto* animation = new Animation;
        for (int f = 0; f < kFrames; ++f)
            animation->AddSprite(new Sprite(kDelay));
        type->animations.data[m] = animation;
        MoveInfo& info = type->moveInfos.data[m];
        info.duration = (kFrames - 1) * kDelay;
        if (IsMoveOfAction(creatureType, m, kActionWalkStart) || IsMoveOfAction(creatureType, m, kActionWalkStep1) ||
            IsMoveOfAction(creatureType, m, kActionWalkStep2)) {
            info.dx = kStepX[m & 7];
            info.dy = kStepY[m & 7];
        }
    }
    return type;
}

class WalkingCrowd {
public:
    WalkingCrowd()
    {
        GameClock::ResetForTesting();
        GameClock::gameTime = 1000000;
        GameSRand(5);
        CharGfxType* types[2] = {MakeType(0), MakeType(5)};
        for (int i = 0; i < kCharacters; ++i) {
            CharGfxType* type = types[i % 2];
            if (i >= 2)
                ++type->refCount;
            auto c = std::make_unique<CharacterGfx>();
            c->type = type;
            c->SetEventCallback(&CountEvent, c.get());
            c->RespawnCharacter(GameRand() % 8, -1);
            c->SetPosition(GameRand() % 4000, GameRand() % 4000);
            c->ResetCurrentAnimation();
            _characters.push_back(std::move(c));
            _directions.push_back(GameRand() % 8);
        }
    }
    ~WalkingCrowd() { GameClock::ResetForTesting(); }

    void Frame()
    {
        GameClock::gameTime += kFrameTime;
        for (size_t i = 0; i < _characters.size(); ++i) {
            CharacterGfx& c = *_characters[i];
            if (c.lastInput == -1 || c.lastInput == -5)
                c.DoCommand(_directions[i], 0, 0);
            c.Update();
        }
    }

private:
    std::vector<std::unique_ptr<CharacterGfx>> _characters;
    std::vector<int> _directions;
};

void CharactersWalking(benchmark::State& state)
{
    WalkingCrowd crowd;
    for (int i = 0; i < 600; ++i) // ten seconds of walking first
        crowd.Frame();
    g_events = 0;
    for (auto _ : state)
        crowd.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
    state.counters["us_per_character"] = benchmark::Counter(
        double(kCharacters) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["events_per_frame"] = double(g_events) / double(state.iterations());
}

BENCHMARK(CharactersWalking)->Unit(benchmark::kMicrosecond);

} // namespace
