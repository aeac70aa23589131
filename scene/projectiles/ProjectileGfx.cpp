/*
 * Lets many projectiles play the same shared animations, each at its own frame and time.
 * LayerSetState walks a layer set in a fixed order and keeps one entry per thing that changes;
 * Init, Save and Restore use the same walk, so an entry is matched to its animation by position
 * alone. ProjectileGfx picks the set by hitFlag and calls RestoreLayerState before it touches the
 * shared animations, because another projectile may have left its own state in them. Calls that
 * advance or retime the animations must end with SaveLayerState, or the change is lost at the next
 * restore.
 */
#include "scene/projectiles/ProjectileGfx.h"

#include <cstdint>

#include "foundation/Report.h"
#include "scene/animation/Animation.h"
#include "scene/caches/ProjectileDefCache.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/projectiles/ProjectileDef.h"
#include "scene/sprites/TransparencyMap.h"

namespace {

bool InParticleState(const Animation* a)
{
    // An animation can own a particle system and still be in another state; its own startTime
    // counts then, so both conditions are tested.
    return a->GetParticleSystem() && a->GetState() == Animation::SAMPLED_PARTICLE_SYSTEM;
}

// The animation's start time in microseconds: a particle system's counts
// milliseconds. Times read from files may lie beyond what microseconds can
// hold; they are kept at the nearest end (never at the unset value).
int64_t StartTimeOf(const Animation* a)
{
    if (!InParticleState(a))
        return a->startTime;
    const int64_t ms = a->GetParticleSystem()->startTime;
    if (ms == kSPSUnsetTime)
        return kUnsetTime;
    int64_t us = 0;
    // A start of 10^16 ms would be 10^19 microseconds, above the int64_t maximum of about 9.2 *
    // 10^18, and becomes INT64_MAX.
    if (__builtin_mul_overflow(ms, int64_t(1000), &us))
        return ms < 0 ? kUnsetTime + 1 : INT64_MAX;
    return us;
}

bool NeedsFrameEntry(const Animation* a) { return a->GetFrameCount() > 1; }

bool NeedsColorsEntry(const Animation* a)
{
    const SpriteVertexColors* colors = a->GetVertexColors();
    return colors && !colors->IsFinished();
}

// Walks the entries a set needs: onFrame(animation) and onColors(animation)
// in entry order; a callback answering false stops the walk.
template <class OnFrame, class OnColors>
void WalkEntries(const LayerSet* set, OnFrame&& onFrame, OnColors&& onColors)
{
    // The order here is the layout of the entries: a frame entry comes before the colours entry of
    // the same animation. With an 8-frame animation, a null one and a still picture with running
    // colours, entry 0 is the first one's frame and entry 1 the last one's colours.
    for (Animation* a : set->animations) {
        if (!a)
            continue;
        if (NeedsFrameEntry(a) && !onFrame(a))
            return;
        if (NeedsColorsEntry(a) && !onColors(a))
            return;
    }
}

} // namespace

// ---- LayerSetState ----------------------------------------------------------------------------------

bool LayerSetState::Init(const LayerSet* set)
{
    // The first walk counts and the second resets. The vector is rebuilt only when the count
    // differs, so a reset of the same size reuses its storage.
    size_t needed = 0;
    WalkEntries(
        set, [&](Animation*) { return ++needed, true; }, [&](Animation*) { return ++needed, true; });
    if (needed != entries.size())
        entries.assign(needed, Entry{});
    size_t i = 0;
    bool ok = true;
    WalkEntries(
        set,
        [&](Animation*) {
            if (i >= entries.size()) {
                Report("Error in LayerSetState::Init(1): LayerSetState does not match the LayerSet!");
                return ok = false;
            }
            entries[i].frame = 0;
            entries[i++].time = kUnsetTime;
            return true;
        },
        [&](Animation*) {
            if (i >= entries.size()) {
                Report("Error in LayerSetState::Init(2): LayerSetState does not match the LayerSet!");
                return ok = false;
            }
            entries[i++].colors = VertexColorsState{};
            return true;
        });
    return ok;
}

void LayerSetState::Save(const LayerSet* set)
{
    // Without entries there is nothing to match, which also covers a state that was not
    // initialised; the walk and its mismatch report are skipped.
    if (entries.empty())
        return;
    size_t i = 0;
    // Hands out entries in walk order. When the set asks for more than there are, it reports once
    // and the null result stops the walk, leaving later animations unsaved.
    auto next = [&]() -> Entry* {
        if (i < entries.size())
            return &entries[i++];
        Report("Error in LayerSetState::Save: LayerSetState does not match the LayerSet!");
        return nullptr;
    };
    WalkEntries(
        set,
        [&](Animation* a) {
            Entry* e = next();
            if (!e)
                return false;
            e->frame = a->GetCurrentFrame();
            e->time = StartTimeOf(a);
            return true;
        },
        [&](Animation* a) {
            Entry* e = next();
            if (!e)
                return false;
            a->GetVertexColors()->GetState(e->colors);
            return true;
        });
}

void LayerSetState::Restore(const LayerSet* set, int playState)
{
    if (entries.empty())
        return;
    size_t i = 0;
    auto next = [&]() -> Entry* {
        if (i < entries.size())
            return &entries[i++];
        Report("Error in LayerSetState::Restore: LayerSetState does not match the LayerSet!");
        return nullptr;
    };
    WalkEntries(
        set,
        [&](Animation* a) {
            Entry* e = next();
            if (!e)
                return false;
            // Asked once, before SetState below can change the answer, so the frame and the time
            // go to the same place.
            const bool particles = InParticleState(a);
            if (particles)
                a->GetParticleSystem()->SetFrame(e->frame); // refuses frames outside the system
            else if (e->frame >= 0 && e->frame < a->GetSpriteCount())
                a->current = e->frame;
            // Entries hold microseconds and the particle system milliseconds: 2500000 becomes
            // 2500. The unset mark is translated by itself, since dividing it would turn it into
            // an ordinary time.
            if (particles)
                a->GetParticleSystem()->startTime = e->time == kUnsetTime ? kSPSUnsetTime : e->time / 1000;
            else
                a->startTime = e->time;
            if (SpriteVertexColors* colors = a->GetVertexColors())
                colors->SetStartTime(e->time, true);
            int state = playState;
            // Uses the frame just restored, so this must follow it. With 10 frames, frame 9 is
            // held; playing once more from there would restart a finished hit.
            if (state == Animation::PLAY_ONCE && a->GetCurrentFrame() >= a->GetFrameCount() - 1)
                state = Animation::HELD_FRAME;
            a->SetState(state, true);
            return true;
        },
        [&](Animation* a) {
            Entry* e = next();
            if (!e)
                return false;
            a->GetVertexColors()->SetState(e->colors);
            return true;
        });
}

// ---- ProjectileGfx ----------------------------------------------------------------------------------

ProjectileGfx::ProjectileGfx(ProjectileDef* definition) : def(definition) { InitLayerState(); }

ProjectileGfx::~ProjectileGfx()
{
    if (def)
        ProjectileDefCache::Release(def);
}

bool ProjectileGfx::InitLayerState()
{
    // hitFlag doubles as the set index, so it must be changed before the state is initialised for
    // the new set.
    LayerSet* set = def ? def->GetLayerSet(int(hitFlag)) : nullptr;
    return set && state.Init(set);
}

LayerSet* ProjectileGfx::RestoreLayerState()
{
    LayerSet* set = def ? def->GetLayerSet(int(hitFlag)) : nullptr;
    if (set)
        state.Restore(set, hitFlag ? Animation::PLAY_ONCE : Animation::PLAY_LOOP);
    return set;
}

void ProjectileGfx::SaveLayerState(LayerSet* set)
{
    if (set)
        state.Save(set);
}

void ProjectileGfx::Update()
{
    LayerSet* set = RestoreLayerState();
    if (!set)
        return;
    // The advance happens in the shared animations; saving straight afterwards brings it back to
    // this object before another projectile restores over it.
    set->UpdateAll(1.0f);
    SaveLayerState(set);
}

bool ProjectileGfx::HitTest(int px, int py, bool boundsOnly)
{
    LayerSet* set = RestoreLayerState();
    // The set knows nothing of the projectile's position, so the point is moved into the set's own
    // coordinates: at x = 100, px = 120 is tested as 20.
    return set && set->HitTest(px - x, py - y, boundsOnly);
}

int ProjectileGfx::DoCommand(int command, int a, int b)
{
    if (command == kCommandHit) {
        // The flag comes first, so that InitLayerState sizes the entries for set 1. A second hit
        // command starts the hit animation again from frame 0.
        hitFlag = 1;
        InitLayerState();
    }
    return 0;
}

bool ProjectileGfx::IntersectsRect(const Rect* rect)
{
    if (!rect)
        return false;
    LayerSet* set = RestoreLayerState();
    if (!set)
        return false;
    // The caller's rectangle is const, so a copy is shifted into the set's coordinates.
    Rect moved = *rect;
    moved.Offset(-x, -y);
    return set->IntersectsRect(&moved);
}

void ProjectileGfx::Draw(int dx, int dy, const Rect* clip)
{
    if (LayerSet* set = RestoreLayerState())
        set->DrawBack(dx + x, dy + y, this, clip);
}

void ProjectileGfx::DrawAbove(int dx, int dy, const Rect* clip)
{
    if (LayerSet* set = RestoreLayerState())
        set->DrawFront(dx + x, dy + y, this, clip);
}

void ProjectileGfx::SetPosition(int newX, int newY)
{
    x = newX;
    y = newY;
}

void ProjectileGfx::UpdateDrawIndex(TransparencyMap* grid, int dx, int dy)
{
    // An index of -2 marks a projectile whose draw index is left alone.
    if (drawIndex == -2 || !grid)
        return;
    drawIndex = uint16_t(grid->GetCellAtPixel(dx + x, dy + y));
}

// The rectangle belongs to the shared definition: it is not shifted by the position, and the
// pointer must not outlive this object's reference.
const Rect* ProjectileGfx::GetBaseRect() { return def ? &def->footprint : nullptr; }

bool ProjectileGfx::IsPastHalf()
{
    LayerSet* set = RestoreLayerState();
    Animation* first = set ? set->GetAnimation(0) : nullptr;
    // Judged by the first animation alone. With 10 frames this turns true at frame 5; a single
    // frame counts as past half at once, as 0 >= 1 / 2.
    return first && first->GetCurrentFrame() >= first->GetFrameCount() / 2;
}

int ProjectileGfx::GetMoveState()
{
    if (!hitFlag)
        return kMoveFlying;
    LayerSet* set = RestoreLayerState();
    Animation* first = set ? set->GetAnimation(0) : nullptr;
    if (!first)
        return 0;
    // A one-frame hit is done immediately, since 0 < 0 is false. A definition without a hit set
    // gives 0 above, which is none of the named states.
    return first->GetCurrentFrame() < first->GetFrameCount() - 1 ? kMoveHitPlaying : kMoveHitDone;
}

void ProjectileGfx::SetTime(int64_t time)
{
    // Restoring first keeps this object's frames: the save below takes back frames as well as
    // times, and would otherwise store another projectile's.
    LayerSet* set = RestoreLayerState();
    if (!set)
        return;
    set->SetStartTime(time);
    SaveLayerState(set);
}

ProjectileGfx* CreateProjectileGfx(const char* name)
{
    ProjectileDef* def = ProjectileDefCache::Get(name);
    // The reference obtained from the cache passes to the new object, whose destructor releases
    // it. The caller owns the object.
    return def ? new ProjectileGfx(def) : nullptr;
}
