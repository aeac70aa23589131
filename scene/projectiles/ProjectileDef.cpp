/*
 * Loads, saves and draws projectile pictures held as layer sets of animations. Creating a
 * definition opens its file and passes the stream to the definition's reader, which checks the
 * header, then fills the footprint and the owned list of sets, each set reading its own
 * animations. Empty slots are kept as null pointers in both lists, so indexes survive a round trip
 * and the users of a slot have to allow for null. Drawing picks a set by index and splits its
 * animations at the back count, while updates, hit tests and start times visit the whole set.
 */
#include "scene/projectiles/ProjectileDef.h"

#include <algorithm>
#include <cstring>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/FileStreams.h"
#include "scene/Interactive.h"
#include "scene/LoadingFile.h"
#include "scene/SerialIO.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"

namespace {

// With an owner, the drawing goes through its DrawAnimation, so the owner decides how the
// animation appears; without one, the animation draws itself directly.
void DrawFor(Interactive* owner, Animation* animation, int x, int y, const Rect* clip)
{
    if (owner)
        owner->DrawAnimation(animation, x, y, clip);
    else
        animation->Draw(x, y, clip);
}

} // namespace

// ---- LayerSet ---------------------------------------------------------------------------------------

LayerSet::~LayerSet()
{
    for (Animation* a : animations)
        delete a;
}

// Null means either an index outside the list or an empty slot; callers cannot tell the two apart.
Animation* LayerSet::GetAnimation(int index) const
{
    return index >= 0 && index < GetCount() ? animations[size_t(index)] : nullptr;
}

// Calls fn for the non-null animations in [from, to), in list order. Being a template defined in
// this source file, it can only be instantiated by code here.
template <class Fn>
void LayerSet::ForRange(int from, int to, Fn&& fn) const
{
    // Both ends are clamped because backCount comes from the file unchecked. With 3 animations and
    // a backCount of 5, DrawBack covers 0..3 and DrawFront 3..3, which is nothing; with -1,
    // DrawBack draws nothing and DrawFront draws all three.
    from = std::clamp(from, 0, GetCount());
    to = std::clamp(to, 0, GetCount());
    for (int i = from; i < to; ++i)
        if (Animation* a = animations[size_t(i)])
            fn(a);
}

void LayerSet::DrawBack(int x, int y, Interactive* owner, const Rect* clip)
{
    ForRange(0, backCount, [&](Animation* a) { DrawFor(owner, a, x, y, clip); });
}

void LayerSet::DrawFront(int x, int y, Interactive* owner, const Rect* clip)
{
    ForRange(backCount, GetCount(), [&](Animation* a) { DrawFor(owner, a, x, y, clip); });
}

void LayerSet::UpdateAll(float factor)
{
    ForRange(0, GetCount(), [&](Animation* a) { a->UpdateByFactor(factor); });
}

bool LayerSet::HitTest(int x, int y, int flags) const
{
    bool hit = false;
    // Once one animation reports a hit, the short circuit keeps the later ones from being asked,
    // although the loop still runs to its end.
    ForRange(0, GetCount(), [&](Animation* a) { hit = hit || a->HitTest(x, y, flags); });
    return hit;
}

bool LayerSet::IntersectsRect(const Rect* rect) const
{
    if (!rect)
        return false;
    bool hit = false;
    ForRange(0, GetCount(), [&](Animation* a) { hit = hit || a->IntersectsRect(rect); });
    return hit;
}

// Takes microseconds, the unit an animation's own startTime is given in.
void LayerSet::SetStartTime(int64_t time)
{
    ForRange(0, GetCount(), [&](Animation* a) {
        // The particle system's clock is set only while the animation is in the particle state; an
        // animation that has a system but is in another state gets its own startTime set instead.
        // A time of 2500000 becomes 2500 ms. The unset value is translated separately, since
        // dividing it by 1000 would give an ordinary-looking time.
        SampledParticleSystem* ps = a->GetParticleSystem();
        if (ps && a->GetState() == Animation::SAMPLED_PARTICLE_SYSTEM)
            ps->startTime = time == kUnsetTime ? kSPSUnsetTime : time / 1000;
        else
            a->startTime = time;
        // Vertex colours receive the undivided time, even when the particle system was given
        // milliseconds.
        if (SpriteVertexColors* colors = a->GetVertexColors())
            colors->SetStartTime(time, true);
    });
}

// Appends to the list without clearing it. A count of zero or less reads no entries and succeeds.
bool LayerSet::ReadAnimations(SerialReader& reader)
{
    int32_t count = 0;
    if (!serial::ReadI32(reader, count))
        return false;
    // Every slot takes at least its present byte, so a count larger than the
    // data simply runs dry; nothing is reserved up front.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present))
            return false;
        if (!present) {
            animations.push_back(nullptr);
            continue;
        }
        auto* a = new Animation;
        if (!a->Deserialize(reader, nullptr)) {
            // The failed animation is not in the list yet, so it must be freed here; those read
            // before it stay owned by the set.
            delete a;
            return false;
        }
        animations.push_back(a);
    }
    return true;
}

bool LayerSet::Read(SerialReader& reader)
{
    int32_t marker = 0;
    if (!serial::ReadI32(reader, marker) || marker != 0)
        return false;
    return ReadAnimations(reader) && serial::ReadI32(reader, backCount);
}

bool LayerSet::Write(SerialWriter& writer) const
{
    bool ok = serial::WriteI32(writer, 0);
    ok = serial::WriteI32(writer, int32_t(animations.size())) && ok;
    for (const Animation* a : animations) {
        // A null slot is written as a single 0 byte rather than skipped, so the positions
        // backCount refers to stay the same. Each write stands left of `&& ok`, so it runs even
        // after an earlier one failed.
        ok = serial::WriteU8(writer, a ? 1 : 0) && ok;
        if (a)
            ok = a->Serialize(writer, nullptr) && ok;
    }
    return serial::WriteI32(writer, backCount) && ok;
}

// ---- ProjectileDef ----------------------------------------------------------------------------------

ProjectileDef::ProjectileDef(const char* name) : CachedResource(name) {}

ProjectileDef::~ProjectileDef()
{
    for (LayerSet* s : layerSets)
        delete s;
}

// A failed load deletes the half-filled definition, so the caller gets either a completely read
// one or null.
ProjectileDef* ProjectileDef::Create(const char* name)
{
    auto* def = new ProjectileDef(name);
    if (!def->LoadFromFile(name)) {
        delete def;
        return nullptr;
    }
    return def;
}

bool ProjectileDef::LoadFromFile(const char* fileName)
{
    if (!fileName)
        return false;
    // This object lives until the function returns, so it spans both the opening and the whole of
    // Read.
    const LoadingFile loading(fileName);
    BufferedFile file;
    file.SetFlags(BufferedFile::kWholeFile);
    return file.Open(fileName) && Read(file);
}

bool ProjectileDef::SaveToFile(const char* fileName) const
{
    FileWriterWin32 writer;
    if (!fileName || !writer.Open(fileName))
        return false;
    Write(writer);
    writer.Close();
    return true;
}

bool ProjectileDef::Read(SerialReader& reader)
{
    char magic[4];
    if (!reader.Read(magic, 4) || std::memcmp(magic, "PROJ", 4) != 0)
        return false;
    int32_t version = 0;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0) {
        ReportLoading("Unknown version of .PRO file");
        return false;
    }
    // Old sets are dropped only once magic and version have been accepted, so a stream rejected
    // before this point leaves the definition as it was.
    for (LayerSet* s : layerSets)
        delete s;
    // The list must be emptied before further reads: any of them may return early, and the
    // destructor would then delete the same sets again.
    layerSets.clear();
    // Read into a temporary so that footprint changes only when all four values have arrived.
    int32_t box[4];
    for (int32_t& v : box)
        if (!serial::ReadI32(reader, v))
            return false;
    footprint = Rect{box[0], box[1], box[2], box[3]};
    int32_t marker = 0;
    if (!serial::ReadI32(reader, marker))
        return false;
    // A marker other than 0 ends the file successfully with no layer sets.
    return marker != 0 || ReadLayerSets(reader);
}

// Differs from ReadLayerSetList in tolerating a nonzero animation marker: that set simply has no
// animations, but its back count still follows and must be consumed to keep the stream aligned for
// the next set.
bool ProjectileDef::ReadLayerSets(SerialReader& reader)
{
    int32_t count = 0;
    if (!serial::ReadI32(reader, count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present))
            return false;
        if (!present) {
            layerSets.push_back(nullptr);
            continue;
        }
        auto* set = new LayerSet;
        layerSets.push_back(set); // kept with what it holds when the read fails
        int32_t animationMarker = 0;
        if (!serial::ReadI32(reader, animationMarker))
            return false;
        if (animationMarker == 0 && !set->ReadAnimations(reader))
            return false;
        if (!serial::ReadI32(reader, set->backCount))
            return false;
    }
    return true;
}

// The stricter counterpart of WriteLayerSetList: a nonzero marker fails, both for the list and,
// through LayerSet::Read, within each set. Sets are appended to those already present.
bool ProjectileDef::ReadLayerSetList(SerialReader& reader)
{
    int32_t marker = 0;
    if (!serial::ReadI32(reader, marker) || marker != 0)
        return false;
    int32_t count = 0;
    if (!serial::ReadI32(reader, count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present))
            return false;
        LayerSet* set = present ? new LayerSet : nullptr;
        // Stored before its contents are read, so the destructor frees the set even if the read
        // below fails.
        layerSets.push_back(set);
        if (set && !set->Read(reader))
            return false;
    }
    return true;
}

bool ProjectileDef::WriteLayerSetList(SerialWriter& writer) const
{
    bool ok = serial::WriteI32(writer, 0);
    ok = serial::WriteI32(writer, int32_t(layerSets.size())) && ok;
    for (const LayerSet* s : layerSets) {
        ok = serial::WriteU8(writer, s ? 1 : 0) && ok;
        if (s)
            ok = s->Write(writer) && ok;
    }
    return ok;
}

// The field order must match Read. The list marker and the animation markers are always written as
// 0, which both the tolerant and the strict readers accept.
bool ProjectileDef::Write(SerialWriter& writer) const
{
    bool ok = writer.Write("PROJ", 4);
    ok = serial::WriteI32(writer, 0) && ok;
    for (int32_t v : {footprint.left, footprint.top, footprint.right, footprint.bottom})
        ok = serial::WriteI32(writer, v) && ok;
    return WriteLayerSetList(writer) && ok;
}

LayerSet* ProjectileDef::GetLayerSet(int index) const
{
    return index >= 0 && index < GetLayerSetCount() ? layerSets[size_t(index)] : nullptr;
}

// Passes no clip rectangle; an index without a set draws nothing.
void ProjectileDef::DrawLayerSetBack(int x, int y, int index, Interactive* owner)
{
    if (LayerSet* set = GetLayerSet(index))
        set->DrawBack(x, y, owner, nullptr);
}

void ProjectileDef::DrawLayerSetFront(int x, int y, int index, Interactive* owner)
{
    if (LayerSet* set = GetLayerSet(index))
        set->DrawFront(x, y, owner, nullptr);
}
