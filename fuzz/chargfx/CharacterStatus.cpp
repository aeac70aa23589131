// Fuzz target: status records applied to a character. The first byte picks
// the creature type, the second the frames of its moves (count and delay);
// then each step of 22 bytes gives a flag byte, a clock advance (4 ms units)
// and a 20-byte record. Every step updates the character, applies the
// record, updates again and hands the character's own record to a second
// character of the type; the timing queries are asked on the way.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "scene/animation/Animation.h"

namespace {

void IgnoreEvent(int, const void*) {}

CharGfxType* MakeType(uint16_t creatureType, int frames, int32_t delay)
{
    auto* type = new CharGfxType(creatureType);
    type->releaseMode = 1; // in no cache: the last character deletes it
    const int32_t count = GetMoveCount(creatureType);
    ResizeSimpleArray(type->animations, count);
    ResizeSimpleArray(type->moveInfos, count);
    for (int32_t m = 0; m < count; ++m) {
        auto* animation = new Animation;
        for (int f = 0; f < frames; ++f)
            animation->AddSprite(new Sprite(delay + f));
        type->animations.data[m] = animation;
        type->moveInfos.data[m].duration = uint64_t(frames - 1) * uint64_t(delay);
        type->moveInfos.data[m].dx = m % 7 - 3;
    }
    type->AddEventFrame(GetFirstMove(creatureType, 10) + 1, frames / 2);
    return type;
}

CharacterGfx* MakeCharacter(CharGfxType* type)
{
    auto* character = new CharacterGfx;
    character->type = type;
    character->SetEventCallback(&IgnoreEvent, nullptr);
    character->RespawnCharacter(-1, -1);
    return character;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    GameClock::gameTime = 1000000;
    CharGfxType* type = MakeType(uint16_t(data[0] % 20), 1 + data[1] % 8, (data[1] >> 3) * 10);
    ++type->refCount; // the second character's
    std::unique_ptr<CharacterGfx> a(MakeCharacter(type));
    std::unique_ptr<CharacterGfx> b(MakeCharacter(type));
    constexpr size_t kStep = 2 + kCharacterStatusSize;
    for (size_t at = 2, n = 0; at + kStep <= size && n < 64; at += kStep, ++n) {
        const uint8_t flags = data[at];
        GameClock::gameTime += int64_t(data[at + 1]) * 4000;
        const uint8_t* record = data + at + 2;
        a->Update();
        a->SetStatus(flags, record, kCharacterStatusSize);
        a->SetStatus(flags, record, kCharacterStatusSize - 1); // refused: short
        a->Update();
        uint8_t own[kCharacterStatusSize] = {};
        if (a->GetStatus(kStatusAll, own, sizeof own))
            b->SetStatus(kStatusAll, own, sizeof own);
        b->Update();
        int x = 0, y = 0;
        a->GetBasePos(&x, &y);
        a->GetRemainingMoveTime(true);
        a->GetNextStepTime(true, nullptr, nullptr);
        a->GetTimeTillSAttackEffective(1 + (flags & 1), true, (flags & 2) != 0, nullptr, nullptr);
    }
    return 0;
}
