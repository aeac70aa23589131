/*
 * Runs an animation: it owns the sprites and optional companions (transparency map, vertex
 * colours, tree swing, particle system), picks the frame to show and keeps the bounds. The play
 * calls set state, frame range, step and start time; Update then passes the clock to
 * AdvanceFrames, which uses up frame durations from startTime and calls Advance for each frame
 * passed. In particle state, the frame, time and play calls are redirected to the particle system,
 * which counts in milliseconds while the animation counts in thousandths of those. State changes
 * made through SetState may be altered by callbacks. The bounding rectangle is a cache in outer
 * coordinates: changes to the sprite list invalidate it, moves shift it, and the next query
 * rebuilds it if needed.
 */
#include "scene/animation/Animation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "foundation/StrUtil.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/TreeSwing.h"

// One slot per thread, so a callback set on one thread is not consulted for state changes made on
// another.
thread_local Animation::Callback* Animation::s_pGlobalCallback = nullptr;

namespace {

// Callers divide this by 1000 before giving it to the particle system, whose times are in
// milliseconds.
int64_t Now() { return GameClock::gameTime; }

// a + r x (b - a + 1) / 32768 with r from the game's generator.
int64_t RandomInt(int64_t a, int64_t b) { return a + int64_t(GameRand()) * (b - a + 1) / 32768; }

} // namespace

// ---- construction -----------------------------------------------------------------------------

Animation::Animation() = default;

// CopyFrom deletes the companions it replaces, so this relies on those pointers starting out null.
Animation::Animation(const Animation& other) { CopyFrom(other); }

// The sprites and the four companions belong to the animation and go with it; the callback object
// is not deleted here.
Animation::~Animation()
{
    for (Sprite* s : sprites)
        delete s;
    sprites.clear();
    delete transparencyMap;
    delete vertexColors;
    delete treeSwing;
    delete particleSystem;
}

// Turns this object into a deep copy: sprites, map, colours and particle system are duplicated, so
// neither side shares ownership afterwards.
void Animation::CopyFrom(const Animation& other)
{
    // Without this test a self-copy would delete its own sprites before reading them.
    if (&other == this)
        return;
    // Must come before the fields are copied, because it zeroes the frame indices and size and
    // invalidates the bounds.
    RemoveAllSprites();
    x = other.x, y = other.y, width = other.width, height = other.height;
    current = other.current, first = other.first, last = other.last, step = other.step;
    // The callback is copied only at the end, so the one asked here is the callback this object
    // had before; its answer may differ from the source's state.
    SetState(other.state, false);
    startTime = other.startTime;
    SetRenderState(other.GetRenderState());
    bounds = other.bounds;
    delete transparencyMap;
    transparencyMap = other.transparencyMap ? other.transparencyMap->Clone() : nullptr;
    sprites.reserve(other.sprites.size());
    for (const Sprite* s : other.sprites)
        sprites.push_back(s->Clone());
    delete vertexColors;
    vertexColors = other.vertexColors ? other.vertexColors->Clone() : nullptr;
    delete particleSystem;
    // The copy is built with this animation as its owner instead of the source.
    particleSystem = other.particleSystem ? new SampledParticleSystem(*other.particleSystem, this) : nullptr;
    callback = other.callback;
    alphaMark = other.alphaMark;
}

// Returns a new animation that the caller owns. The callback and tree swing are not carried over.
// Without sprites the frame indices are still copied, so they may point outside the empty list
// until the caller adds frames.
Animation* Animation::Clone(bool withSprites) const
{
    auto* a = new Animation;
    a->x = x, a->y = y, a->width = width, a->height = height;
    a->current = current, a->first = first, a->last = last, a->step = step;
    a->SetState(state, false);
    a->startTime = startTime;
    a->SetRenderState(GetRenderState());
    a->bounds = bounds;
    a->transparencyMap = transparencyMap ? transparencyMap->Clone() : nullptr;
    if (withSprites) {
        a->sprites.reserve(sprites.size());
        for (const Sprite* s : sprites)
            a->sprites.push_back(s->Clone());
    }
    a->vertexColors = vertexColors ? vertexColors->Clone() : nullptr;
    a->particleSystem = particleSystem ? new SampledParticleSystem(*particleSystem, a) : nullptr;
    a->alphaMark = alphaMark;
    return a;
}

void Animation::SetCallback(ObjectCallback* newCallback) { callback = newCallback; }

void Animation::SetTransparencyMap(TransparencyMap* map)
{
    // Takes ownership of the map, and null removes the present one. Passing the map already held
    // must do nothing, or it would be deleted and then kept.
    if (map == transparencyMap)
        return;
    delete transparencyMap;
    transparencyMap = map;
}

// ---- frames ------------------------------------------------------------------------------------

void Animation::AddSprite(Sprite* sprite)
{
    if (!sprite)
        return;
    // Ownership passes to the animation. AdvanceFrames times a frame by its duration, not its
    // delay, so the duration is reset before the sprite joins the list.
    sprite->ResetDuration();
    sprites.push_back(sprite);
    InvalidateBounds();
}

// Inserts before the given frame; a negative index counts from the end, so with 5 sprites -1
// becomes 4 and the new one lands before the last. An index equal to the count is refused, so
// appending, or adding to an empty list, needs AddSprite.
void Animation::InsertSprite(Sprite* sprite, int index)
{
    const int count = GetSpriteCount();
    if (index < 0)
        index += count;
    if (index < 0 || index >= count || !sprite)
        return; // refused: the sprite stays with the caller
    sprite->ResetDuration();
    sprites.insert(sprites.begin() + index, sprite);
    InvalidateBounds();
}

void Animation::RemoveSprite(int index)
{
    if (!IsInSpriteRange(index))
        return;
    delete sprites[size_t(index)];
    sprites.erase(sprites.begin() + index);
    // The indices are held at the new top. Removing the last remaining sprite makes top -1, so
    // they become -1 and fail every range test.
    const int top = GetSpriteCount() - 1;
    last = std::min(last, top);
    first = std::min(first, top);
    current = std::min(current, top);
    // Written directly, so no callback is asked or can overrule the stop.
    if (sprites.empty())
        state = STOPPED;
    // Invalidated first, so that the SetPos inside NormalizeOrigin does not shift a stale
    // rectangle; the next query rebuilds it.
    InvalidateBounds();
    NormalizeOrigin();
}

void Animation::RemoveAllSprites()
{
    // With no sprites the indices and size are kept as they are; they are reset only when
    // something was removed.
    if (sprites.empty())
        return;
    for (Sprite* s : sprites)
        delete s;
    sprites.clear();
    sprites.shrink_to_fit();
    current = first = last = 0;
    width = height = 0;
    InvalidateBounds();
}

// A negative index counts from the end: with 3 sprites, -1 gives the last one and -4 gives null.
// The sprite remains owned by the animation.
Sprite* Animation::GetSprite(int index) const
{
    if (index < 0)
        index += GetSpriteCount();
    return IsInSpriteRange(index) ? sprites[size_t(index)] : nullptr;
}

// Goes by whether a particle system exists, not by the state, so it can differ from GetSpriteCount
// even while sprites are being played.
int Animation::GetFrameCount() const
{
    return particleSystem ? particleSystem->GetFrameCount() : GetSpriteCount();
}

// Changes the frame alone: the state and start time stay, so a running play goes on timing from
// its old start.
bool Animation::SetCurrentFrame(int n)
{
    if (InParticleState())
        return particleSystem->SetFrame(n);
    if (!IsInSpriteRange(n))
        return false;
    current = n;
    return true;
}

// Stops at the first sprite for which the visitor answers false and passes that answer on. The
// offsets include the animation's own position.
bool Animation::VisitSprites(SpriteVisitor& visitor, int dx, int dy)
{
    for (Sprite* s : sprites)
        if (!visitor.Visit(s, dx + x, dy + y))
            return false;
    return true;
}

// Compares position and sprites only; state, frame range, render state and companions do not
// count.
bool Animation::IsEqual(const Animation* other) const
{
    if (!other || other->GetSpriteCount() != GetSpriteCount() || other->x != x || other->y != y)
        return false;
    for (size_t i = 0; i < sprites.size(); ++i)
        if (!sprites[i]->IsEqual(other->sprites[i]))
            return false;
    return true;
}

void Animation::ResetDurations()
{
    for (Sprite* s : sprites)
        s->ResetDuration();
    if (vertexColors)
        vertexColors->Restart();
}

// ---- position and bounds -----------------------------------------------------------------------------

void Animation::SetPos(int newX, int newY)
{
    // The cached rectangle already includes x and y, so it moves by the difference; this has to
    // happen before the old position is overwritten.
    if (bounds.IsValid())
        bounds.Offset(newX - x, newY - y);
    x = newX;
    y = newY;
}

void Animation::Move(int dx, int dy)
{
    // Unsigned arithmetic makes an overflowing move wrap; the same sum in signed ints would be
    // undefined.
    x = int32_t(uint32_t(x) + uint32_t(dx));
    y = int32_t(uint32_t(y) + uint32_t(dy));
    if (bounds.IsValid())
        bounds.Offset(dx, dy);
}

// Rebuilds the cache from rectangles relative to the animation, then shifts the union once by x
// and y. A particle system replaces the sprites here whatever the state is. Rectangles that are
// not valid are left out.
bool Animation::ComputeBoundingRect()
{
    bounds = Rect::Empty();
    if (particleSystem) {
        Rect r;
        if (particleSystem->GetBoundingRect(r) && r.IsValid())
            bounds = r;
    } else {
        for (const Sprite* s : sprites) {
            Rect r;
            if (s->GetBoundingRect(r) && r.IsValid())
                bounds.Include(r);
        }
    }
    if (bounds.IsValid())
        bounds.Offset(x, y);
    return true;
}

bool Animation::GetBoundingRect(Rect& out)
{
    if (!bounds.IsValid())
        ComputeBoundingRect();
    out = bounds;
    return true;
}

const Rect* Animation::BoundingRect()
{
    if (!bounds.IsValid())
        ComputeBoundingRect();
    return &bounds;
}

// Right and bottom edges are exclusive: a rectangle ending at 10 does not meet one that starts at
// 10.
bool Animation::IntersectsRect(const Rect* r)
{
    if (!r)
        return false;
    const Rect& b = *BoundingRect();
    return b.left < r->right && r->left < b.right && b.top < r->bottom && r->top < b.bottom;
}

// Shared edges count as inside, so a rectangle equal to the bounds contains them.
bool Animation::IsInsideRect(const Rect* r)
{
    if (!r)
        return false;
    const Rect& b = *BoundingRect();
    return b.left >= r->left && r->right >= b.right && b.top >= r->top && r->bottom >= b.bottom;
}

bool Animation::ContainsPoint(int px, int py)
{
    const Rect& b = *BoundingRect();
    return b.left <= px && px < b.right && b.top <= py && py < b.bottom;
}

// Moves the sprites so that their smallest corner is at 0,0 and moves the position the other way,
// so the picture stays in place. Sprites at x 5 (20 wide) and 8 (30 wide) in an animation at x 100
// end at 0 and 3, the animation at 105, and the width is 38 - 5 = 33. Returns 1 only when this was
// done; in particle state only the size is refreshed.
int Animation::NormalizeOrigin()
{
    // Positions come from files: sums and differences wrap as 32-bit values.
    auto wrap = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
    if (InParticleState()) {
        Rect r;
        if (particleSystem->GetBoundingRect(r) && r.IsValid()) {
            width = wrap(int64_t(r.right) - r.left);
            height = wrap(int64_t(r.bottom) - r.top);
        }
        return 0;
    }
    if (sprites.empty())
        return 0;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    int64_t extra = 0; // explicit corners are inclusive
    // The first sprite decides for the whole list whether corners or bitmap sizes are measured.
    if (sprites[0]->HasExplicitCorners()) {
        for (const Sprite* s : sprites) {
            for (int n = 1; n <= 4; ++n) {
                int cx = 0, cy = 0;
                if (!s->GetCorner(n, cx, cy))
                    continue;
                minX = std::min<int64_t>(minX, cx), minY = std::min<int64_t>(minY, cy);
                maxX = std::max<int64_t>(maxX, cx), maxY = std::max<int64_t>(maxY, cy);
            }
        }
        // No sprite gave a corner, so the limits still hold their start values and must not be
        // used as offsets.
        if (minX > maxX)
            return 0;
        // Corners at 0 and 9 cover 10 pixels, hence one more than the difference.
        extra = 1;
    } else {
        if (!sprites[0]->bitmap)
            return 0;
        for (const Sprite* s : sprites) {
            if (!s->bitmap)
                continue;
            minX = std::min<int64_t>(minX, s->x1), minY = std::min<int64_t>(minY, s->y1);
            maxX = std::max<int64_t>(maxX, int64_t(s->x1) + s->bitmap->width);
            maxY = std::max<int64_t>(maxY, int64_t(s->y1) + s->bitmap->height);
        }
    }
    for (Sprite* s : sprites)
        s->Move(wrap(-minX), wrap(-minY));
    SetPos(wrap(x + minX), wrap(y + minY));
    width = wrap(maxX - minX + extra);
    height = wrap(maxY - minY + extra);
    return 1;
}

// ---- play ------------------------------------------------------------------------------------------

void Animation::SetState(int requested, bool particleOnly)
{
    // During particle play, requests from STOPPED to PLAY_LOOP steer the particle system's own
    // state, and no callback is asked. Others set the animation's state, which may end particle
    // play.
    if (InParticleState() && particleOnly && requested >= STOPPED && requested <= PLAY_LOOP) {
        particleSystem->state = requested;
        return;
    }
    Callback* global = s_pGlobalCallback;
    ObjectCallback* own = callback.Get();
    if (!global && !own) {
        state = requested;
        return;
    }
    int globalAnswer = requested;
    if (global)
        globalAnswer = global->OnStateChange(this, requested);
    if (!own) {
        state = globalAnswer;
        return;
    }
    // Both callbacks are given the original request, not each other's answer. When they disagree a
    // warning is reported and the animation's own callback wins.
    const int ownAnswer = own->OnStateChange(this, requested);
    if (global && globalAnswer != ownAnswer) {
        Report("WARNING: Animation callbacks returned different states:");
        if (!sprites.empty() && sprites[0]->bitmap && sprites[0]->bitmap->GetName())
            Report(sprites[0]->bitmap->GetName());
    }
    state = ownAnswer;
}

// Starts a range of frames; negative numbers are raised by the sprite count, so -1 is the last
// sprite. The range is tested before anything changes, so a refused call leaves the running play
// as it was. An unset start time means now.
bool Animation::Play(int firstFrame, int lastFrame, int stepIn, int stateIn, int64_t start, bool particleOnly)
{
    const int count = GetSpriteCount();
    if (firstFrame < 0)
        firstFrame += count;
    if (lastFrame < 0)
        lastFrame += count;
    if (InParticleState() && particleOnly) {
        const int frames = particleSystem->GetFrameCount();
        if (firstFrame < 0 || firstFrame >= frames || lastFrame < 0 || lastFrame >= frames)
            return false;
        SetState(stateIn, true);
        // A requested state outside STOPPED to PLAY_LOOP goes to the animation itself and can take
        // it out of particle play; the animation's step is changed only then.
        if (state != SAMPLED_PARTICLE_SYSTEM)
            step = stepIn;
        const int64_t begin = start == kUnsetTime ? Now() : start;
        particleSystem->startTime = begin / 1000;
        particleSystem->SetFrame(firstFrame);
        return true;
    }
    if (!IsInSpriteRange(firstFrame) || !IsInSpriteRange(lastFrame))
        return false;
    // A callback asked here still sees the old step, start time and range, because they are
    // replaced afterwards.
    SetState(stateIn, false);
    step = stepIn;
    startTime = start == kUnsetTime ? Now() : start;
    current = firstFrame;
    first = firstFrame;
    last = lastFrame;
    return true;
}

void Animation::ShowFrame(int n)
{
    if (!IsInSpriteRange(n))
        return;
    SetState(HELD_FRAME);
    startTime = Now();
    current = n;
}

// The order of the two frames gives the direction: 7 to 3 plays with step -1. A single frame is
// simply held, and the step keeps its old value.
void Animation::PlayOnce(int a, int b)
{
    if (!IsInSpriteRange(a) || !IsInSpriteRange(b))
        return;
    SetState(a == b ? HELD_FRAME : PLAY_ONCE);
    startTime = Now();
    current = first = a;
    last = b;
    if (a != b)
        step = a < b ? 1 : -1;
}

void Animation::PlayLoop(int a, int b)
{
    if (!IsInSpriteRange(a) || !IsInSpriteRange(b))
        return;
    SetState(a == b ? HELD_FRAME : PLAY_LOOP);
    startTime = Now();
    current = first = a;
    last = b;
    if (a != b)
        step = a < b ? 1 : -1;
}

// Jumps to the end of a play-once run and holds it. Loops and groups have no end to jump to and
// are left running.
void Animation::Finish(bool particleOnly)
{
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (particleOnly && particleSystem && particleSystem->state == PLAY_ONCE) {
            particleSystem->state = HELD_FRAME;
            particleSystem->SetFrame(particleSystem->step == 1 ? -1 : 0);
        }
        return;
    }
    if (state != PLAY_ONCE)
        return;
    startTime = Now();
    // Set before SetState, so a callback already sees the final frame.
    current = last;
    SetState(HELD_FRAME);
}

// Plays the first unbroken run of sprites whose bitmap name contains the text, with case
// respected. For names a1, b1, b2, a2, b3 the text "b" plays frames 1 to 2 and ignores 4. Null
// text matches nothing.
bool Animation::PlayByName(const char* text, int stateIn, int stepIn)
{
    const int count = GetSpriteCount();
    auto matches = [&](int i) {
        const char* name = sprites[size_t(i)]->GetBitmapName();
        return text && name && std::strstr(name, text) != nullptr;
    };
    for (int i = 0; i < count; ++i) {
        if (!matches(i))
            continue;
        int j = i;
        while (j + 1 < count && matches(j + 1))
            ++j;
        Play(i, j, stepIn, stateIn, kUnsetTime, false);
        return true;
    }
    // Without a match the animation stops on its last sprite; with no sprites Play refuses and
    // nothing changes.
    Play(-1, -1, stepIn, STOPPED, kUnsetTime, false);
    return false;
}

void Animation::SetStep(int stepIn, bool particleOnly)
{
    if (InParticleState() && particleOnly)
        return;
    step = stepIn;
}

void Animation::SetStartTime(int64_t time, bool force)
{
    if (InParticleState()) {
        // Without force, only a play that has a start time is moved. The unset mark is translated
        // to the particle system's own mark, since dividing it by 1000 would turn it into an
        // ordinary time.
        if (force || particleSystem->startTime != kSPSUnsetTime)
            particleSystem->startTime = time == kUnsetTime ? kSPSUnsetTime : time / 1000;
    } else if (force || startTime != kUnsetTime) {
        startTime = time;
    }
    if (vertexColors)
        vertexColors->SetStartTime(time, force);
}

int Animation::GetCurrentFrame() const { return InParticleState() ? particleSystem->current : current; }

int64_t Animation::GetStartTime() const
{
    if (!InParticleState())
        return startTime;
    // The effect keeps milliseconds; the product saturates rather than wrap.
    const int64_t ms = particleSystem->startTime;
    // Tested before the clamp, which could otherwise turn the unset mark into an ordinary time.
    if (ms == kSPSUnsetTime)
        return kUnsetTime;
    constexpr int64_t kLimit = INT64_MAX / 1000;
    return std::clamp<int64_t>(ms, -kLimit, kLimit) * 1000;
}

bool Animation::IsAtRest() const
{
    // A particle effect rests once its own play has stopped.
    if (InParticleState())
        return GetFrameCount() <= 1 || (particleSystem->state >= STOPPED && particleSystem->state <= HELD_RANGE);
    // One frame or none counts as at rest even in a playing state.
    return GetFrameCount() <= 1 || (state >= STOPPED && state <= HELD_RANGE);
}

bool Animation::IsFinished() const { return IsAtRest() && (!vertexColors || vertexColors->IsFinished()); }

bool Animation::IsStatic() const { return (state == STATIC_FRAME || state == STATIC_RANGE) && !vertexColors; }

bool Animation::IsRunning() const
{
    if (InParticleState())
        return particleSystem->state == PLAY_ONCE || particleSystem->state == PLAY_LOOP;
    return state == PLAY_ONCE || state == PLAY_LOOP || state == PLAY_GROUPS;
}

// Moves to the next frame and answers whether the play goes on. AdvanceFrames calls it once for
// each duration used up.
bool Animation::Advance()
{
    auto inRange = [&](int f) { return step > 0 ? (first <= f && f <= last) : (last <= f && f <= first); };
    switch (state) {
    case PLAY_ONCE:
        current += step;
        if (inRange(current))
            return true;
        // A step past the end is taken back: from 2 to 5 with step 2, the frames are 2, 4, then 6
        // is refused and 4 is held.
        current -= step;
        SetState(HELD_FRAME);
        return false;
    case PLAY_LOOP:
        current += step;
        if (!inRange(current))
            current = first;
        return true;
    // A group is a sprite plus the following ones whose delay is -1; first and last enclose it.
    // With delays 100, -1, -1, 200, -1, the group 0 to 2 is followed by 3 to 4, and then by 0 to 2
    // again.
    case PLAY_GROUPS: {
        const int count = GetSpriteCount();
        int next = last + 1;
        if (next >= count || next < 0)
            next = 0;
        current = first = next;
        last = first + 1;
        while (last < count && sprites[size_t(last)]->delay == -1)
            ++last;
        --last;
        return true;
    }
    default:
        return false;
    }
}

// Moves startTime forward by each duration used up instead of setting it to now, so the remainder
// counts towards the next frame. With start 1000, durations of 300 and now 1700, two frames pass,
// the start becomes 1600 and 100 is left over.
void Animation::AdvanceFrames(int64_t now, double factor)
{
    // An index outside the list restarts at the first frame with a fresh start time, because there
    // is no duration to read.
    if (!IsInSpriteRange(current)) {
        current = first;
        startTime = now;
        return;
    }
    int64_t d = sprites[size_t(current)]->duration;
    // The time since the frame started, exact for any two clock values.
    const auto since = [&] { return __int128(now) - startTime; };
    // Normal speed has its own path in whole numbers, so no rounding gathers in startTime.
    if (factor == 1.0) {
        int steps = 0;
        while (since() >= d) {
            // startTime + d <= now: no overflow.
            if (d < 0 && startTime < INT64_MIN - d)
                break;
            startTime += d;
            if (!Advance() || !IsInSpriteRange(current))
                break;
            d = sprites[size_t(current)]->duration;
            // A frame without positive duration uses up no time, so going on could loop without
            // end; it is left at the next update instead.
            if (d <= 0)
                break;
            // After a long pause a loop passes its whole range many times over:
            // skip the whole turns at once (each one ends on the same frame).
            // A frame of zero duration stops every turn there, so a turn
            // holding one is never skipped.
            if (++steps == 64 && since() > d) {
                const int64_t turn = LoopTurnLength();
                // With a turn of 300 and 1000 elapsed, 900 is skipped and 100 remains, so less
                // than one turn is left to step through.
                if (turn > 0)
                    startTime += int64_t(since() / turn * turn);
            }
        }
        return;
    }
    int steps = 0;
    while (factor * double(since()) >= double(d)) {
        // A frame's length at this speed; one that reaches past the clock's
        // range ends the catching up.
        const double length = double(d) / factor;
        if (!(std::fabs(length) < 1e15) || double(startTime) + length > double(INT64_MAX) / 2)
            break;
        // At factor 2 a duration of 300 uses up 150 of clock time.
        startTime += std::llround(length);
        if (!Advance() || !IsInSpriteRange(current))
            break;
        d = sprites[size_t(current)]->duration;
        if (d <= 0)
            break;
        // Whole turns at this speed are skipped as above, never past the clock.
        if (++steps == 64 && factor > 0) {
            const double turn = double(LoopTurnLength()) / factor;
            if (turn >= 1) {
                __int128 skip = __int128(std::floor(double(since()) / turn) * turn);
                // The skip is worked out in doubles and may round upwards; this keeps startTime
                // from passing now.
                skip = std::min(skip, since());
                if (skip > 0)
                    startTime += int64_t(skip);
            }
        }
    }
}

// Sums the durations of one loop pass; 0 tells AdvanceFrames not to skip. Only steps of 1 and -1
// qualify, as these visit every frame of the range. From 5 to 3 with step -1, the span is 2 and
// frames 5, 4 and 3 are summed.
int64_t Animation::LoopTurnLength() const
{
    // A frame of zero duration stops every turn there, so a turn holding one
    // is never skipped.
    if (state != PLAY_LOOP || (step != 1 && step != -1))
        return 0;
    int64_t turn = 0;
    const int dir = step == 1 ? 1 : -1;
    const int span = (last - first) * dir;
    if (span < 0)
        return 0;
    for (int i = 0, f = first; i <= span; ++i, f += dir) {
        if (!IsInSpriteRange(f) || sprites[size_t(f)]->duration <= 0)
            return 0;
        turn += sprites[size_t(f)]->duration;
    }
    return turn;
}

// Vertex colours and tree swing move on first, even when the frames are held or a particle system
// plays.
void Animation::Update()
{
    if (vertexColors)
        vertexColors->Update(1.0f);
    if (treeSwing)
        treeSwing->Update(1.0f);
    if (InParticleState()) {
        particleSystem->Update(1.0f);
        return;
    }
    // Relies on the playing states lying together from PLAY_ONCE to PLAY_GROUPS; a state added
    // between them would be advanced too.
    if (state < PLAY_ONCE || state > PLAY_GROUPS)
        return;
    const int64_t now = Now();
    if (startTime == kUnsetTime)
        startTime = now;
    AdvanceFrames(now, 1.0);
}

void Animation::UpdateByFactor(float factor)
{
    // Factor 0 leaves frames, colours and swing untouched, and keeps AdvanceFrames from dividing
    // by it.
    if (factor == 0.0f)
        return;
    if (factor == 1.0f) {
        Update();
        return;
    }
    if (vertexColors)
        vertexColors->Update(factor);
    if (treeSwing)
        treeSwing->Update(factor);
    if (InParticleState()) {
        particleSystem->Update(factor);
        return;
    }
    if (state < PLAY_ONCE || state > PLAY_GROUPS)
        return;
    const int64_t now = Now();
    // An animation that was never started starts now (the distance to an
    // unset start time does not fit in 64 bits).
    if (startTime == kUnsetTime)
        startTime = now;
    AdvanceFrames(now, double(factor));
}

// Adds up the delays, in milliseconds, of one pass from first to last; for a particle system its
// own duration is used, with unset given as 0.
uint32_t Animation::GetPlayDuration() const
{
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (!particleSystem)
            return 0;
        const int64_t d = particleSystem->GetDuration(false);
        return d == kSPSUnsetTime ? 0 : uint32_t(d);
    }
    const int count = GetSpriteCount();
    if (count == 0 || first == last + step)
        return 0;
    uint32_t sum = 0;
    int i = first;
    // A range whose last frame lies outside the list never meets it: at most
    // one pass over the list is summed.
    for (int n = 0; n < count; ++n) {
        // Indices wrap at both ends of the list: with 5 sprites, a range from 3 to 1 and step 1
        // sums frames 3, 4, 0 and 1.
        while (i < 0)
            i += count;
        while (i >= count)
            i -= count;
        sum += uint32_t(sprites[size_t(i)]->delay);
        if (i == last)
            break;
        i += step;
    }
    return sum;
}

float Animation::GetFrameProgress() const
{
    const int n = GetSpriteCount();
    switch (state) {
    case STOPPED:
        return -1.0f;
    case SAMPLED_PARTICLE_SYSTEM:
        Report("Animation::GetFrameProgress not implemented when in SAMPLED_PARTICLE_SYSTEM state");
        return -1.0f;
    case STATIC_FRAME:
    case STATIC_RANGE:
    case HELD_FRAME:
    case HELD_RANGE:
        return 1.0f;
    case PLAY_ONCE:
    case PLAY_LOOP: {
        if (first == last)
            return 1.0f;
        // Measured from the first frame: in a range from 2 to 6, frame 3 gives 1/4.
        if (first < last && step == 1)
            return float(current - first) / float(last - first);
        if (first > last && step == -1)
            return float(first - current) / float(first - last);
        if (first < last) {
            const int k = current > first ? first + n - current : n - last + current;
            return float(k - 1) / float(first - last + n + 1);
        }
        const int k = current > last ? last + n - current : n - first + current;
        return float(k - 1) / float(last - first + n + 1);
    }
    // Counts groups, not sprites: delays 100, -1, -1, 200, -1 make two groups, so frame 0 gives
    // 1/2 and frame 3 gives 1. A list without any group start gives -1.
    case PLAY_GROUPS: {
        int j = 0, i = 0;
        for (int f = 0; f < n; ++f) {
            if (sprites[size_t(f)]->delay == -1)
                continue;
            ++j;
            if (f <= current)
                ++i;
        }
        return j == 0 ? -1.0f : float(i) / float(j);
    }
    default:
        return -1.0f;
    }
}

void Animation::AddRandomDelay(int minMs, int maxMs)
{
    // An animation that was never started has no time to shift, and adding to the unset mark would
    // make it look started.
    if (startTime == kUnsetTime)
        return;
    GameRand(); // the first draw is discarded
    // For limits -400 and 0 and a draw of 16384, the shift is -400 + 200 = -200 ms, or -200000 on
    // the animation's clock.
    startTime += RandomInt(minMs, maxMs) * 1000;
}

// Moves the start back by up to one whole play, so that equal animations do not run in step. The
// loaders call Update first because a playing animation needs a start time before it can be
// shifted.
void Animation::RandomizePhase()
{
    // A play time read from a file may be anything: its negation must fit.
    AddRandomDelay(-int(std::min<uint32_t>(GetPlayDuration(), INT32_MAX)), 0);
}

// ---- companions ------------------------------------------------------------------------------------

void Animation::CreateTreeSwing()
{
    // A repeated call keeps the existing object and only initialises it again.
    if (!treeSwing)
        treeSwing = new TreeSwing;
    treeSwing->Init(this);
}

// An estimate from fixed sizes plus what the parts report, not a measured figure.
int Animation::GetMemorySize() const
{
    // Sizes read from files can be huge: summed in 64 bits, held at the
    // largest int.
    int64_t total = 104 + 4 * int64_t(GetSpriteCount());
    for (const Sprite* s : sprites)
        total += s->GetMemorySize();
    if (transparencyMap)
        total += transparencyMap->GetMemorySize();
    if (particleSystem) {
        total += 64 + 4 * particleSystem->GetFrameCount();
        for (const SPSFrame* f : particleSystem->frames) {
            if (!f)
                continue;
            total += 16;
            const FPFBuffer* b = f->buffer;
            if (!b)
                continue;
            int64_t size = int64_t(b->GetSize()) + 40;
            if (b->GetShapes()) {
                size = int64_t(b->GetSize()) + 48 + 4 * int64_t(b->GetShapeCount());
                for (const Sprite* s : *b->GetShapes())
                    size += s ? s->GetMemorySize() : 0;
            }
            // A buffer may be shared, so each user bears its part: 1000 bytes with 4 references
            // count as 250. The floor of 1 avoids dividing by zero.
            total += std::llround(double(size) / std::max<int32_t>(b->GetRefCount(), 1));
        }
    }
    if (vertexColors) {
        total += 8;
        if (ColorAnim* a = vertexColors->GetColorAnim())
            total += 32 + 36 * a->GetKeyCount();
        else if (vertexColors->GetRandom())
            total += 40;
    }
    return int(std::min<int64_t>(total, INT32_MAX));
}

// ---- particle system --------------------------------------------------------------------------------

void Animation::CreateSampledParticleSystem(bool enter)
{
    // Any earlier system is discarded. The new one loops from frame 0 as of now, but the animation
    // shows it only once its state is switched, which happens here only with enter.
    delete particleSystem;
    particleSystem = new SampledParticleSystem;
    particleSystem->startTime = Now() / 1000;
    particleSystem->current = 0;
    particleSystem->state = PLAY_LOOP;
    particleSystem->step = 1;
    if (enter) {
        SetState(SAMPLED_PARTICLE_SYSTEM);
        // The low four bits are the source factor and the high four the destination, so this sets
        // 5 and 6.
        blend = 0x65;
    }
    InvalidateBounds();
}

bool Animation::AddSPSFrame(const char* fileName, float scale)
{
    // Needs CreateSampledParticleSystem first; false means there is no system, not that the
    // picture failed to load.
    if (!particleSystem)
        return false;
    FPFLoadContext context;
    context.owner = this;
    context.zoomX = scale;
    context.zoomY = scale;
    auto* frame = new SPSFrame(fileName, &context, 80);
    if (!frame->buffer || !frame->HasUsableBuffer()) {
        Report("Animation::AddSPSFrame: Error loading particle system frame. The frame's filename:");
        Report(fileName ? fileName : "");
        Report("The effect may be demaged, but anyway continuing to load next frames...");
    }
    // A frame that failed to load is added all the same, so later frames keep their numbers.
    particleSystem->AddFrame(frame);
    particleSystem->zoomX = scale;
    particleSystem->zoomY = scale;
    InvalidateBounds();
    return true;
}

// Replaces the present system but leaves the state to the caller. After a failed load the new
// system is still attached; the loose reader deletes it.
bool Animation::LoadSampledParticleSystem(HANDLE file)
{
    CreateSampledParticleSystem(false);
    return particleSystem->Load(file, this);
}

// Both readers call this after loading a system. If it has no frames, the first sprite with a
// "pdc" picture is held instead, or else the animation stops on sprite 0. Play gets false for
// particleOnly so that the animation's own state changes and it leaves particle play.
void Animation::ShowParticleFallbackFrame()
{
    if (!particleSystem || particleSystem->GetFrameCount() != 0)
        return;
    for (int i = 0; i < GetSpriteCount(); ++i) {
        const char* name = sprites[size_t(i)]->GetBitmapName();
        if (name && HasExtension(name, "pdc", false)) {
            Play(i, i, 1, HELD_FRAME, kUnsetTime, false);
            return;
        }
    }
    Play(0, 0, 1, STOPPED, kUnsetTime, false);
}
