/*
 * Implements naming, tinted drawing and a movable picture made of several animations, plus
 * visitors that search or rename objects by name. A MovableGfx owns its parts: Update advances
 * them and decides whether the object ends, Draw and DrawAbove paint two sections of the part list
 * through DrawAnimation, and hit tests start from bounds cached in scene coordinates. Each rename
 * moves a shared atomic count, by which an index of names can tell that it is out of date.
 */
#include "scene/Interactive.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/GameClock.h"
#include "foundation/StrUtil.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/TransparencyMap.h"

uint8_t g_CurrentAlphaMark = 1;

namespace {

constexpr int64_t kUnset = int64_t(0x8000000000000000ull);

// start + duration (64-bit) is not after now; a sum beyond the 64-bit range
// lies in the far future or past.
bool EndTimeReached(int64_t start, int64_t duration, int64_t now)
{
    // The range is tested before adding because signed overflow is undefined. In the normal case
    // start 1000 with duration 500 is reached at 1500 but not at 1499.
    if (duration > 0 && start > INT64_MAX - duration)
        return false;
    if (duration < 0 && start < INT64_MIN - duration)
        return true;
    return start + duration <= now;
}

char* CopyName(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

// ---- PileKey ----------------------------------------------------------------------------------

bool PileKey::operator==(const PileKey& o) const
{
    // The bounds are left out, so two keys that differ only there are equal. Hash must mix no
    // field that is not compared here, or equal keys could hash differently.
    return bitmap == o.bitmap && x == o.x && y == o.y && std::equal(corners, corners + 8, o.corners) &&
           renderState == o.renderState && spriteFlags == o.spriteFlags;
}

size_t PileKey::Hash() const
{
    size_t h = std::hash<const void*>()(bitmap);
    // Multiplying after each xor makes the order of the fields count, so swapping x and y normally
    // changes the hash.
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
    mix(uint32_t(x));
    mix(uint32_t(y));
    for (int32_t c : corners)
        mix(uint32_t(c));
    mix(renderState);
    mix(spriteFlags);
    return h;
}

// ---- Interactive --------------------------------------------------------------------------------

Interactive::~Interactive()
{
    delete[] name;
    name = nullptr;
}

void Interactive::SetName(const char* newName)
{
    // The copy is made before the old name is freed, so the object's own name may be passed in.
    char* copy = CopyName(newName);
    delete[] name;
    name = copy;
    NoteInteractiveShapeChange();
}

namespace {

// Names are also given on the character builder's worker thread.
std::atomic<uint64_t> g_shapeCount{0};

} // namespace

// Relaxed order keeps the count itself exact across threads but puts no other memory access in
// order with it.
uint64_t InteractiveShapeCount() { return g_shapeCount.load(std::memory_order_relaxed); }

void NoteInteractiveShapeChange() { g_shapeCount.fetch_add(1, std::memory_order_relaxed); }

void Interactive::ClearHighlight()
{
    SetTintColor(kNoTint);
    SetAlphaMark(kNoAlphaMark);
}

// The blend kind chooses the drawing path. Kind 0 supports both tint and mark, kind 1 uses the
// tint only to decide whether to draw at all, and the remaining kinds draw the tint through
// DrawAlphaMin and ignore the mark.
void Interactive::DrawAnimation(Animation* animation, int x, int y, const Rect* clip)
{
    if (!animation)
        return;
    // Phase 5 leaves out sampled particle systems and blended animations, whatever the tint or
    // mark.
    if (g_DrawPhase == 5 && (animation->GetState() == Animation::SAMPLED_PARTICLE_SYSTEM || animation->blend != 0))
        return;
    const bool tinted = tintColor != kNoTint;
    const bool marked = alphaMark != kNoAlphaMark;
    auto plain = [&] {
        animation->Draw(x, y, clip);
        if (marked)
            animation->DrawAlphaMark(alphaMark, x, y);
    };
    switch (animation->GetBlendKind()) {
    case 0:
        if (!tinted) {
            plain();
            return;
        }
        animation->DrawTinted(tintColor, x, y, clip);
        // A tinted picture gets a mark in every case. The byte is widened before the shift, so a
        // current mark of 1 becomes 0x01000000.
        animation->DrawAlphaMark(marked ? alphaMark : uint32_t(g_CurrentAlphaMark) << 24, x, y);
        return;
    case 1:
        if (tinted && (tintColor >> 24) == 0)
            return; // a fully transparent tint hides a blended picture
        plain();
        return;
    default:
        if (!tinted)
            animation->Draw(x, y, clip);
        else
            animation->DrawAlphaMin(~tintColor, x, y, 15, clip);
        return;
    }
}

// ---- MovableGfx -------------------------------------------------------------------------------------

MovableGfx::~MovableGfx()
{
    parts.DestroyOwned();
}

void MovableGfx::AddPart(Animation* animation)
{
    parts.Append(animation);
    // Dropping the cached bounds makes the next GetBoundingRect include the new part.
    cachedBounds = Rect::Empty();
}

Animation* MovableGfx::GetAnimation(int index)
{
    if (index < 0 || index >= parts.count)
        return nullptr;
    return parts.data[index];
}

void MovableGfx::Update()
{
    // Starts true, so an object without parts counts as finished on its first Update when endMode
    // is kEndWhenFinished.
    bool allFinished = true;
    for (int32_t i = 0; i < parts.count; ++i) {
        Animation* part = parts.data[i];
        if (!part)
            continue;
        part->Update();
        // IsFinished stands first in the expression so that it is called on each part, even after
        // an earlier one was still running.
        allFinished = part->IsFinished() && allFinished;
    }
    bool ends = false;
    if (endMode == kEndAtTime) {
        // Without a start or a duration there is no end time.
        if (!expired && startTime != kUnset && duration != kUnset &&
            EndTimeReached(startTime, duration, GameClock::gameTime)) {
            // Makes the timed end fire once, even if there is no owner to delete the object.
            expired = 1;
            ends = true;
        }
    } else if (endMode == kEndWhenFinished) {
        ends = allFinished;
    }
    if (!ends)
        return;
    if (endAction == kEndActionDelete) {
        if (owner)
            owner->DeleteInteractive(this); // this object is gone now
        return;
    }
    // With another end action the object stays: its end is no longer checked, but later calls
    // still update its parts.
    endMode = kEndNever;
}

// Part rectangles are relative to the object, so their union is shifted by x and y once and then
// kept. The result is true even when no part has valid bounds, so callers must check the rectangle
// itself.
bool MovableGfx::GetBoundingRect(Rect& out)
{
    if (!cachedBounds.IsValid()) {
        Rect united = Rect::Empty();
        for (int32_t i = 0; i < parts.count; ++i) {
            Rect r;
            if (parts.data[i] && parts.data[i]->GetBoundingRect(r) && r.IsValid())
                united.Include(r);
        }
        if (united.IsValid())
            united.Offset(x, y);
        cachedBounds = united;
    }
    out = cachedBounds;
    return true;
}

bool MovableGfx::HitTest(int px, int py, bool boundsOnly)
{
    Rect r;
    if (!GetBoundingRect(r) || !r.Contains(px, py))
        return false;
    if (boundsOnly)
        return true;
    // Inside the bounds, one part that is hit is enough; the point is made relative to the object
    // first.
    for (int32_t i = 0; i < parts.count; ++i)
        if (parts.data[i] && parts.data[i]->HitTest(px - x, py - y, boundsOnly ? 1 : 0))
            return true;
    return false;
}

bool MovableGfx::IntersectsRect(const Rect* view)
{
    Rect r;
    if (!view || !GetBoundingRect(r))
        return false;
    // Strict comparisons mean that touching edges do not intersect: a right edge of 100 misses a
    // view whose left is 100.
    return r.left < view->right && view->left < r.right && r.top < view->bottom && view->top < r.bottom;
}

// backCount splits the part list between this method and DrawAbove. With 5 parts and a backCount
// of 2, parts 0 and 1 are drawn here and 2 to 4 there; with 0, DrawAbove draws them all.
void MovableGfx::Draw(int dx, int dy, const Rect* clip)
{
    for (int32_t i = 0; i < backCount && i < parts.count; ++i)
        DrawAnimation(parts.data[i], dx + x, dy + y, clip);
}

void MovableGfx::DrawAbove(int dx, int dy, const Rect* clip)
{
    for (int32_t i = backCount < 0 ? 0 : backCount; i < parts.count; ++i)
        DrawAnimation(parts.data[i], dx + x, dy + y, clip);
}

void MovableGfx::SetPosition(int newX, int newY)
{
    // The shift needs the old position, so it comes before x and y change. Moving x from 10 to 25
    // shifts the bounds by 15 without asking the parts again.
    if (cachedBounds.IsValid())
        cachedBounds.Offset(newX - x, newY - y);
    x = newX;
    y = newY;
}

void MovableGfx::UpdateDrawIndex(TransparencyMap* grid, int dx, int dy)
{
    // An index of -2 is kept, so such an object is not looked up here until something else changes
    // its drawIndex.
    if (drawIndex == -2 || !grid)
        return;
    const uint16_t cell = uint16_t(grid->GetCellAtPixel(dx + x, dy + y));
    drawIndex = cell == 0xFFFF ? -1 : int32_t(cell);
}

// Restarts the parts only; the object's own startTime, which Update uses for the timed end, is not
// changed.
void MovableGfx::SetTime(int64_t time)
{
    for (int32_t i = 0; i < parts.count; ++i)
        if (parts.data[i])
            parts.data[i]->SetStartTime(time, true);
}

// ---- visitors -------------------------------------------------------------------------------------------

bool FindInteractiveVisitor::Visit(Interactive* object, void*)
{
    if (!name || result || !object)
        return true;
    if (object->name && std::strcmp(object->name, name) == 0) {
        result = object;
        // False ends the walk, so the first match in walking order is kept.
        return false;
    }
    return true;
}

bool FindBiggestPrefixNumberValue::Visit(Interactive* object, void*)
{
    if (!object || !object->name || !text)
        return true;
    const size_t n = std::strlen(object->name), t = std::strlen(text);
    // Compares the tail of the name: for "12Tree" and the text "Tree", the lengths are 6 and 4, so
    // the comparison starts at offset 2. Shorter names are refused first, which keeps n - t from
    // wrapping.
    if (n < t || std::memcmp(object->name + (n - t), text, t) != 0)
        return true;
    const int32_t v = GetPrefixNumberValue(object->name);
    if (v != -1 && uint32_t(v) > maximum)
        maximum = uint32_t(v);
    return true;
}

bool FindBiggestSuffixNumberValue::Visit(Interactive* object, void*)
{
    if (!object || !object->name || !text)
        return true;
    const size_t t = std::strlen(text);
    if (std::strncmp(object->name, text, t) != 0)
        return true;
    const int32_t v = GetSuffixNumberValue(object->name);
    // A value of -1 must be skipped before the cast, since as unsigned it would beat every other
    // number.
    if (v != -1 && uint32_t(v) > maximum)
        maximum = uint32_t(v);
    return true;
}

// Runs a second, complete walk over treeSearched for each named object, using the name it has at
// that moment, so earlier renames can affect later searches. Without a tree the maximum stays 0.
bool UniqueNamesGenerator::Visit(Interactive* object, void*)
{
    if (!object || !object->name)
        return true;
    uint32_t maximum = 0;
    if (prefixMode) {
        FindBiggestPrefixNumberValue finder(object->name);
        if (treeSearched)
            treeSearched->EnumerateInteractives(finder, true, 0);
        maximum = finder.maximum;
    } else {
        FindBiggestSuffixNumberValue finder(object->name);
        if (treeSearched)
            treeSearched->EnumerateInteractives(finder, true, 0);
        maximum = finder.maximum;
    }
    const char* old = object->name;
    const int length = prefixMode ? std::snprintf(nullptr, 0, "%6u%s", maximum, old)
                                  : std::snprintf(nullptr, 0, "%s%6u", old, maximum);
    // The calls above only measured the text; the extra byte is for the terminator. The new name
    // is built in its own buffer because old points into the name that SetName frees.
    std::string renamed(size_t(length) + 1, '\0');
    if (prefixMode)
        std::snprintf(renamed.data(), renamed.size(), "%6u%s", maximum, old);
    else
        std::snprintf(renamed.data(), renamed.size(), "%s%6u", old, maximum);
    object->SetName(renamed.c_str());
    return true;
}
