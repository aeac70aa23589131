// Test kit for the walk tables and the walk alignment: move animations with
// frames at given positions and delays.
#pragma once

#include <cstdint>
#include <vector>

#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "scene/animation/Animation.h"

namespace walkkit {

struct Frame {
    int32_t x = 0, y = 0;
    int32_t delay = 100;
};

// Replaces the animation of a move by frames at the positions with the delays.
inline void SetMove(CharGfxType& type, int32_t move, const std::vector<Frame>& frames)
{
    auto* animation = new Animation;
    for (const Frame& f : frames) {
        auto* sprite = new Sprite(f.delay);
        sprite->SetPos(f.x, f.y);
        animation->AddSprite(sprite);
    }
    delete type.animations.data[move];
    type.animations.data[move] = animation;
}

// Frames along x: frame k at xs[k], every delay `delay`.
inline std::vector<Frame> AlongX(const std::vector<int32_t>& xs, int32_t delay = 100)
{
    std::vector<Frame> frames;
    for (int32_t x : xs)
        frames.push_back({x, 0, delay});
    return frames;
}

// The positions of a move's sprites (x of each frame).
inline std::vector<int32_t> XsOf(const CharGfxType& type, int32_t move)
{
    std::vector<int32_t> xs;
    for (const Sprite* s : type.GetMoveAnimation(move)->sprites)
        xs.push_back(s->x1);
    return xs;
}

inline int32_t TravelX(const CharGfxType& type, int32_t move)
{
    const Animation* a = type.GetMoveAnimation(move);
    return a->sprites.back()->x1 - a->sprites.front()->x1;
}

inline int32_t Move(const CharGfxType& type, int action, int direction)
{
    return GetFirstMove(type.GetCreatureType(), action) + direction;
}

} // namespace walkkit
