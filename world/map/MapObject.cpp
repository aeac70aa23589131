// Map objects: the record, highlights and their pulses, and the map's object
// lookups.
#include "world/map/MapObject.h"

#include <cstring>
#include <utility>

#include "foundation/StrUtil.h"
#include "scene/Interactive.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"

// ---- the record --------------------------------------------------------------------------

IAObj::IAObj()
    : flags(0), parts{nullptr, nullptr}, partValues{0, 0}, partNodes{nullptr, nullptr}, state(0), extra(0),
      points(1), x(-1), y(-1), lives(0), defence(0), trapId(-1), mark(kMarkNone), currentTint(kNoColour),
      tintStart(0x7FFFFFFFFFFFFFFFull), dialogue(nullptr), targetColour(kNoColour), hoverFlags(0), map(nullptr)
{
    std::memset(name, 0, sizeof(name));
    std::memset(scriptName, 0, sizeof(scriptName));
    std::memset(linkName, 0, sizeof(linkName));
    std::memset(sounds, 0, sizeof(sounds));
}

// Only the dialogue and the points belong to the object. The parts, their nodes and the map are
// plain pointers and are left alone.
IAObj::~IAObj()
{
    delete dialogue;
    points.Free();
}

// The default constructor runs first because CopyFrom ends in a move assignment, which deletes the
// dialogue pointer it finds; that pointer has to be null here.
IAObj::IAObj(const IAObj& other) : IAObj()
{
    CopyFrom(other);
}

// The result of CopyFrom is dropped here, so a caller that must know whether the points were
// copied has to call CopyFrom itself.
IAObj& IAObj::operator=(const IAObj& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

IAObj::IAObj(IAObj&& other) noexcept : IAObj()
{
    *this = std::move(other);
}

IAObj& IAObj::operator=(IAObj&& other) noexcept
{
    // Without this test a self-move would delete the dialogue and then lose the pointer to it.
    if (this == &other)
        return *this;
    delete dialogue;
    dialogue = nullptr;
    std::memcpy(name, other.name, sizeof(name));
    std::memcpy(scriptName, other.scriptName, sizeof(scriptName));
    flags = other.flags;
    for (int i = 0; i < 2; ++i) {
        parts[i] = other.parts[i];
        partValues[i] = other.partValues[i];
        partNodes[i] = other.partNodes[i];
    }
    state = other.state;
    extra = other.extra;
    std::memcpy(linkName, other.linkName, sizeof(linkName));
    points = std::move(other.points);
    x = other.x;
    y = other.y;
    std::memcpy(sounds, other.sounds, sizeof(sounds));
    lives = other.lives;
    defence = other.defence;
    trapId = other.trapId;
    mark = other.mark;
    currentTint = other.currentTint;
    tintStart = other.tintStart;
    dialogue = other.dialogue;
    // Clearing the source leaves one owner; otherwise both destructors would delete the same
    // dialogue.
    other.dialogue = nullptr;
    targetColour = other.targetColour;
    hoverFlags = other.hoverFlags;
    map = other.map;
    return *this;
}

// The copy is built in a local object and then moved in. The local's dialogue stays null, so the
// move deletes the one this object had and leaves it with none.
bool IAObj::CopyFrom(const IAObj& other)
{
    if (this == &other)
        return true;
    // Every field through the move (which takes the dialogue), then the
    // points and the dialogue put right.
    IAObj shallow;
    std::memcpy(shallow.name, other.name, sizeof(name));
    std::memcpy(shallow.scriptName, other.scriptName, sizeof(scriptName));
    shallow.flags = other.flags;
    for (int i = 0; i < 2; ++i) {
        shallow.parts[i] = other.parts[i];
        shallow.partValues[i] = other.partValues[i];
        shallow.partNodes[i] = other.partNodes[i];
    }
    shallow.state = other.state;
    shallow.extra = other.extra;
    std::memcpy(shallow.linkName, other.linkName, sizeof(linkName));
    // The result is kept until the end, so a failed points copy still lets the other fields
    // through.
    const bool pointsCopied = shallow.points.Assign(other.points);
    shallow.x = other.x;
    shallow.y = other.y;
    std::memcpy(shallow.sounds, other.sounds, sizeof(sounds));
    shallow.lives = other.lives;
    shallow.defence = other.defence;
    shallow.trapId = other.trapId;
    shallow.mark = other.mark;
    shallow.currentTint = other.currentTint;
    shallow.tintStart = other.tintStart;
    shallow.targetColour = other.targetColour;
    shallow.hoverFlags = other.hoverFlags;
    shallow.map = other.map;
    *this = std::move(shallow);
    return pointsCopied;
}

// ---- highlights ------------------------------------------------------------------------------

void IAObj::SetTargetHighlight(uint32_t colour)
{
    // An unchanged colour does no work here, so a running pulse advances only through other calls
    // of UpdateHighlight.
    if (colour == targetColour)
        return;
    targetColour = colour;
    UpdateHighlight();
}

void IAObj::SetHoverHighlight(bool over)
{
    const uint32_t newFlags = over ? (hoverFlags | 1u) : (hoverFlags & ~1u);
    if (newFlags == hoverFlags)
        return;
    hoverFlags = newFlags;
    UpdateHighlight();
}

void IAObj::SetMarked()
{
    // With no mark there is nothing to reveal, and a shown one is done. Any other value is a
    // pending mark, which keeps UpdateHighlight from choosing the target and hover colours.
    if (mark == kMarkNone || mark == kMarkShown)
        return;
    mark = kMarkShown;
    UpdateHighlight();
}

// The pulse falls from the colour (step 220) to almost white (step 1) over
// the first half period and comes back over the second.
uint32_t IAObj::PulseTint(uint32_t colour, uint64_t elapsed, uint64_t period)
{
    // A period of 0 or 1 makes half zero; the step then stays at 220 and neither division below
    // runs.
    const uint64_t half = period / 2;
    const uint64_t h = period ? elapsed % period : 0;
    int64_t e = 220;
    if (half) {
        // With a period of 2000, half is 1000: h = 0 gives 220, h = 500 gives 220 - 109 = 111, h =
        // 1000 gives 1 and h = 1500 gives 109 + 1 = 110.
        if (h < half)
            e = 220 - static_cast<int64_t>(h * 219 / half);
        else
            e = static_cast<int64_t>((h * 219 - half * 219) / half) + 1;
    }
    if (e <= 0)
        e = 1;
    if (e > 220)
        e = 220;
    // The two weights are unsigned, so the step must lie in 1 to 220 or one of them would wrap.
    // They add up to 219.
    const uint32_t keep = static_cast<uint32_t>(e - 1);
    const uint32_t white = static_cast<uint32_t>(220 - e);
    uint32_t tint = 0x01000000u;
    // Each channel is blended in place. As the weights total 219, even the red channel's sum fits
    // 32 bits, and the mask cuts off the fraction that spills into lower bits. For 0xFFFF0000,
    // step 220 gives 0x01FD0000 and step 1 gives 0x01FDFDFD.
    for (uint32_t byte : {0x00FF0000u, 0x0000FF00u, 0x000000FFu})
        tint |= (((colour & byte) * keep + byte * white) / 220) & byte;
    return tint;
}

void IAObj::UpdateHighlight()
{
    // Later choices override earlier ones: a detected trap comes before everything, then the
    // target colour, then hover, then the shown mark. A pending mark rules out all but the trap.
    if (!parts[0])
        return;
    uint32_t c = kNoColour;
    if (mark == kMarkNone || mark == kMarkShown) {
        c = targetColour;
        if (c == kNoColour && (hoverFlags & 1u) && !(flags & kNoHoverTint))
            c = kHoverColour;
        if (c == kNoColour && mark == kMarkShown)
            c = kMarkColour;
    }
    if (trapId != -1 && map) {
        const int t = map->FindTrap(trapId);
        // Both bits are masked and compared with kDetected alone, so a trap that has fired no
        // longer colours its object even though it was detected.
        if (t >= 0 && (map->traps.data[t].flags & (MapTrap::kDetected | MapTrap::kFired)) == MapTrap::kDetected)
            c = kTrapColour;
    }
    MapGameLink* link = Map::GetGameLink();
    const uint64_t now = link ? link->GetRulesTime() : 0;
    // The start time moves only when the colour changes. Repeated calls therefore carry a pulse
    // on, while a new colour begins at its strongest step.
    if (c != currentTint) {
        currentTint = c;
        tintStart = now;
    }
    for (Interactive* part : parts) {
        if (!part)
            continue;
        if (c == kHoverColour) {
            part->SetTintColor(c);
            part->SetAlphaMark(kHighlightAlphaMark);
        } else if (c == kMarkColour || c == kTrapColour) {
            // Both parts use the same start time and period, so they pulse in step.
            const uint64_t period = c == kMarkColour ? kMarkPulsePeriod : kTrapPulsePeriod;
            part->SetTintColor(PulseTint(c, now - tintStart, period));
            part->SetAlphaMark(kHighlightAlphaMark);
        } else {
            part->ClearHighlight();
        }
    }
}

bool IAObj::HitTest(int px, int py, int hitFlags)
{
    if (parts[0] && parts[0]->HitTest(px, py, hitFlags != 0))
        return true;
    return parts[1] && parts[1]->HitTest(px, py, hitFlags != 0);
}

// ---- lookups on the map -------------------------------------------------------------------------

bool Map::CopyObjectsFrom(const Map& other)
{
    if (&other == this)
        return true;
    // The copies are gathered aside and replace the list only when all have succeeded; a failure
    // leaves this map's objects as they were.
    DynArray<IAObj> copies(1);
    if (other.objects.count && !copies.Grow(other.objects.count))
        return false;
    for (uint32_t i = 0; i < other.objects.count; ++i) {
        if (!copies.data[i].CopyFrom(other.objects.data[i]))
            return false;
        // CopyFrom brought the source map's pointer along. It must name this map, because
        // UpdateHighlight looks up the trap through it.
        copies.data[i].map = this;
        ++copies.count;
    }
    objects = std::move(copies);
    // Index 0 means "no object" in the cells, and saving starts at index 1, so an empty list still
    // has its entry 0 set up.
    if (objects.count == 0)
        ResetObjectZero();
    return true;
}

// Searches in list order, so the lowest index wins when names repeat.
int Map::FindIAObj(const char* npName) const
{
    for (uint32_t i = 0; i < objects.count; ++i)
        if (StrCmpI(objects.data[i].name, npName) == 0)
            return static_cast<int>(i);
    return -1;
}

// An explicit position counts only when both coordinates are non-negative; otherwise the mean of
// the points is used. On false the outputs are not written.
bool Map::GetIAObjCentre(int index, int* npX, int* npY) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= objects.count)
        return false;
    const IAObj& object = objects.data[index];
    if (object.x >= 0 && object.y >= 0) {
        *npX = object.x;
        *npY = object.y;
        return true;
    }
    const uint32_t n = object.points.count;
    if (n == 0)
        return false;
    // The sums are 64 bits wide so that adding many 32-bit coordinates does not overflow. Points
    // (0, 0), (10, 0) and (10, 5) sum to 20 and 5 and give (6, 1), as the division truncates.
    int64_t sumX = 0, sumY = 0;
    for (const MapPoint& p : object.points) {
        sumX += p.x;
        sumY += p.y;
    }
    *npX = static_cast<int>(sumX / static_cast<int64_t>(n));
    *npY = static_cast<int>(sumY / static_cast<int64_t>(n));
    return true;
}

// Containers without a position or points are passed over; -1 means that none qualified.
int Map::FindNearestContainer(int px, int py) const
{
    int best = -1;
    unsigned __int128 bestDistance = 0;
    for (uint32_t i = 0; i < objects.count; ++i) {
        const int kind = objects.data[i].GetKind();
        if (kind != IAObj::kChest && kind != IAObj::kBarrel)
            continue;
        int cx = 0, cy = 0;
        if (!GetIAObjCentre(static_cast<int>(i), &cx, &cy))
            continue;
        const int64_t dx = static_cast<int64_t>(cx) - px;
        const int64_t dy = static_cast<int64_t>(cy) - py;
        const uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx);
        const uint64_t ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
        // Each difference fits 32 bits unsigned, so its square fits 64, but the sum of two squares
        // can need one bit more.
        const unsigned __int128 d = static_cast<unsigned __int128>(ax * ax) + ay * ay;
        // The first candidate is taken whatever its distance. After that only a strictly smaller
        // one replaces it, so a tie goes to the lower index.
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

char* SwapExInSuffix(const char* npText)
{
    if (!npText)
        return nullptr;
    const size_t length = std::strlen(npText);
    // A text that is nothing but the suffix has no name before it and gives null.
    if (length <= 3)
        return nullptr;
    const char* tail = npText + length - 3;
    const char* replacement = nullptr;
    if (std::strcmp(tail, " ex") == 0)
        replacement = " in";
    else if (std::strcmp(tail, " in") == 0)
        replacement = " ex";
    else
        return nullptr;
    char* copy = new char[length + 1];
    std::memcpy(copy, npText, length - 3);
    // Four bytes are the new suffix and its terminator. "door ex" has length 7: 4 bytes are
    // copied, then " in" and the zero fill bytes 4 to 7 of the 8 allocated.
    std::memcpy(copy + length - 3, replacement, 4);
    return copy;
}
