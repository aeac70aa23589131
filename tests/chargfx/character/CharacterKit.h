// Test kit for character graphics: types built in memory (the standard
// automaton of a creature type, frames without pictures, move infos set by
// hand), characters of them on a hand-driven clock, and a recorder of the
// events they report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "scene/animation/Animation.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"

namespace charkit {

// The events of the characters, in order, as "event@character" pairs of the
// user data the character was given (see MakeCharacter).
class EventRecorder {
public:
    EventRecorder() { s_current = this; }
    ~EventRecorder() { s_current = nullptr; }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    static void Callback(int event, const void* data)
    {
        if (!s_current)
            return;
        s_current->events.push_back(event);
        if (event == kGfxEventLayerAnimationEnd) {
            auto* record = static_cast<AttachedAnimationEndEvent*>(const_cast<void*>(data));
            s_current->endedIndices.push_back(record->index);
            if (s_current->onLayerEnd)
                s_current->onLayerEnd(*record);
        } else {
            s_current->owners.push_back(data);
        }
    }
    // The events since the last call, as text ("7 1 7").
    std::string Take()
    {
        std::string text;
        for (int e : events) {
            if (!text.empty())
                text += ' ';
            text += std::to_string(e);
        }
        events.clear();
        owners.clear();
        return text;
    }
    int Count(int event) const
    {
        int n = 0;
        for (int e : events)
            n += e == event;
        return n;
    }

    std::vector<int> events;
    std::vector<const void*> owners;
    std::vector<int32_t> endedIndices;
    void (*onLayerEnd)(AttachedAnimationEndEvent& record) = nullptr;

private:
    static inline EventRecorder* s_current = nullptr;
};

// Replaces the frames of a move by frames of the given delays and sets the
// move's duration (frames 1 to n-1) in its move info.
inline void SetMoveFrames(CharGfxType& type, int32_t move, const std::vector<int32_t>& delays)
{
    auto* animation = new Animation;
    for (int32_t delay : delays)
        animation->AddSprite(new Sprite(delay));
    delete type.animations.data[move];
    type.animations.data[move] = animation;
    uint64_t duration = 0;
    for (size_t i = 1; i < delays.size(); ++i)
        duration += uint32_t(delays[i]);
    type.moveInfos.data[move].duration = duration;
}

// A type of the creature type with its standard automaton and, for every
// move, `frames` frames of `delay` ms (a move info of that duration without
// displacement). It is in no cache: its last character deletes it.
inline CharGfxType* MakeType(uint16_t creatureType, int frames = 4, int32_t delay = 100)
{
    auto* type = new CharGfxType(creatureType);
    type->releaseMode = 1;
    const int32_t count = GetMoveCount(creatureType);
    ResizeSimpleArray(type->animations, count);
    ResizeSimpleArray(type->moveInfos, count);
    for (int32_t m = 0; m < count; ++m)
        SetMoveFrames(*type, m, std::vector<int32_t>(size_t(frames), delay));
    return type;
}

// One more reference for another character.
inline CharGfxType* Share(CharGfxType* type)
{
    ++type->refCount;
    return type;
}

// A character holding the type (its reference), reporting to the recorder
// with itself as user data, respawned in the start state.
inline CharacterGfx* MakeCharacter(CharGfxType* type)
{
    auto* character = new CharacterGfx;
    character->type = type;
    character->SetEventCallback(&EventRecorder::Callback, character);
    character->RespawnCharacter(-1, -1);
    return character;
}

// A game clock at 1 s, the events and the log.
class CharacterTest : public ::testing::Test {
protected:
    // Moves the clock on by ms and updates the character.
    void Step(CharacterGfx& character, int64_t ms)
    {
        clock.Advance(ms * 1000);
        character.Update();
    }
    // Steps in frames of 10 ms up to the time given.
    void Run(CharacterGfx& character, int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 10)
            Step(character, 10);
    }

    scenekit::TestClock clock;
    scenekit::LogCapture log;
    EventRecorder recorder;
};

} // namespace charkit
