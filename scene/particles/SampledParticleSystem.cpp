/*
 * Plays a sequence of particle frames over game time and draws, measures, scales, copies and
 * stores it. A SampledParticleSystem owns its SPSFrame objects, and each frame pairs a duration
 * with a reference to an FPFBuffer that is looked up by name and shared through a global list.
 * Update moves the current frame by comparing the clock with a start time, and Draw shows that
 * frame at the stored offset. The combined bounds are cached in rect and emptied whenever frames
 * or zoom change. There are two stored forms, a loose one built on file offsets and a packed
 * sequential one, and in each the reader and writer must keep the same field order.
 */
#include "scene/particles/SampledParticleSystem.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "scene/animation/Animation.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"
#include "scene/sprites/Sprite.h"

// Carries the owner and zoom to SPSFrame::Deserialize, which has no parameter for them. While
// SampledParticleSystem::Deserialize runs it points at a local of that method, so it must not
// outlive the call.
FPFLoadContext* g_pCurrentSPSLoadContext = nullptr;

namespace {

// Names of particle frames are paths read into buffers of this size.
constexpr size_t kMaxFrameName = 512;

// Brings the game clock to the unit of the frame durations; the remainder of the division is
// dropped.
int64_t NowMs() { return GameClock::gameTime / 1000; }

// ---- loose-file fields beyond the shared 32-bit ones ------------------------------------------

bool LooseReadI64(HANDLE file, int64_t& v)
{
    // The low word is stored first: a low word of 1 and a high word of 1 give 4294967297. The
    // target keeps its old value when either read fails.
    uint32_t lo = 0, hi = 0;
    if (!loose::ReadU32(file, lo) || !loose::ReadU32(file, hi))
        return false;
    v = int64_t((uint64_t(hi) << 32) | lo);
    return true;
}

bool LooseReadFloat(HANDLE file, float& v)
{
    uint32_t bits = 0;
    if (!loose::ReadU32(file, bits))
        return false;
    // The float travels as its bit pattern, so the value read is exactly the one written.
    std::memcpy(&v, &bits, 4);
    return true;
}

bool DiskWriteI64(HANDLE file, int64_t v)
{
    return loose::WriteU32(file, uint32_t(uint64_t(v))) && loose::WriteU32(file, uint32_t(uint64_t(v) >> 32));
}

bool DiskWriteFloat(HANDLE file, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return loose::WriteU32(file, bits);
}

// ---- packed fields ---------------------------------------------------------------------------------

bool ReadI64(SerialReader& r, int64_t& v)
{
    // The same word order as the loose form, low word first, which WriteI64 must match.
    uint32_t lo = 0, hi = 0;
    if (!serial::ReadU32(r, lo) || !serial::ReadU32(r, hi))
        return false;
    v = int64_t((uint64_t(hi) << 32) | lo);
    return true;
}

bool WriteI64(SerialWriter& w, int64_t v)
{
    return serial::WriteU32(w, uint32_t(uint64_t(v))) && serial::WriteU32(w, uint32_t(uint64_t(v) >> 32));
}

bool ReadFloat(SerialReader& r, float& v)
{
    uint32_t bits = 0;
    if (!serial::ReadU32(r, bits))
        return false;
    std::memcpy(&v, &bits, 4);
    return true;
}

bool WriteFloat(SerialWriter& w, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return serial::WriteU32(w, bits);
}

} // namespace

// ---- SPSFrame ------------------------------------------------------------------------------------------

SPSFrame::SPSFrame(const char* name, FPFLoadContext* context, int64_t durationMs) : duration(durationMs)
{
    // The loaders create frames without a name and fill them afterwards through Load or
    // Deserialize.
    if (!name)
        return;
    // A buffer already in the global list is shared and gains a reference. A newly created one is
    // listed, so later frames of the same name find it instead of creating it again.
    if ((buffer = FPFBuffer::Find(name)) != nullptr) {
        buffer->AddRef();
    } else if ((buffer = FPFBuffer::Create(name, context)) != nullptr) {
        FPFBuffer::AddToGlobalList(buffer);
    }
    if (buffer && context && context->owner)
        buffer->RegisterSprites(context->owner);
}

SPSFrame::~SPSFrame() { ReleaseBuffer(); }

void SPSFrame::ReleaseBuffer()
{
    if (buffer)
        buffer->Release();
    // Clearing the pointer makes a second call harmless: loading releases the buffer before
    // attaching another, and the destructor releases again.
    buffer = nullptr;
}

bool SPSFrame::HasUsableBuffer() const
{
    // A buffer can exist without anything to draw; it needs data, a nonzero size and shapes to
    // count as particles.
    return buffer && buffer->GetData() && buffer->GetSize() && buffer->GetShapes();
}

namespace {
// Compares the name with the bitmap name of each of the owner's sprites. Missing sprites and
// sprites without a name are passed over.
bool OwnerShowsPicture(const Animation& owner, const char* name)
{
    if (!name)
        return false;
    for (int i = 0; i < owner.GetSpriteCount(); ++i) {
        const Sprite* sprite = owner.GetSprite(i);
        const char* shown = sprite ? sprite->GetBitmapName() : nullptr;
        if (shown && StrCmpIPath(shown, name) == 0)
            return true;
    }
    return false;
}
} // namespace

// Overwrites the buffer pointer without releasing it, so ReleaseBuffer has to come first, as it
// does in Load and Deserialize.
void SPSFrame::AttachBuffer(const char* name, FPFLoadContext* context)
{
    if ((buffer = FPFBuffer::Find(name)) != nullptr) {
        buffer->AddRef();
    } else if ((buffer = FPFBuffer::Create(name, context)) != nullptr) {
        FPFBuffer::AddToGlobalList(buffer);
    }
    if (!HasUsableBuffer() && context && context->owner && !OwnerShowsPicture(*context->owner, name)) {
        // No particles to show: the frame file is shown as an ordinary
        // picture (the missing-sprite symbol when it is no image either).
        // A packed animation brings that picture back with its sprites.
        context->owner->AddSprite(new Sprite(name));
    }
}

// The record is the tag, an 8-byte duration and a 4-byte name offset, 16 bytes in all. The offset
// counts from the start of the file, and 0 means a frame without particles.
bool SPSFrame::Load(HANDLE file, FPFLoadContext* context)
{
    if (!loose::ReadTag(file, "F000")) {
        Report("SPSFrame::Load: Unknown version");
        return false;
    }
    int32_t nameOffset = 0;
    if (!LooseReadI64(file, duration) || !loose::ReadI32(file, nameOffset))
        return false;
    if (nameOffset == 0)
        return true;
    // The name is reached by a jump, so the position after the fixed fields is kept for the way
    // back.
    const DWORD back = loose::Tell(file);
    if (back == 0xFFFFFFFFu || nameOffset < 0 || !loose::SeekTo(file, DWORD(nameOffset)))
        return false;
    char name[kMaxFrameName];
    DWORD got = 0;
    // No length is stored, so a full buffer is requested and the terminator searched for. Near the
    // end of the file fewer bytes may arrive, and only those are searched.
    if (!LHFS::ReadFile(file, name, DWORD(sizeof name), &got))
        return false;
    const void* end = std::memchr(name, 0, got);
    if (!end) {
        Report("SPSFrame::Load: the particle frame name is not terminated within 511 characters");
        return false;
    }
    const size_t length = size_t(static_cast<const char*>(end) - name);
    ReleaseBuffer();
    AttachBuffer(name, context);
    // Save puts the name straight after the fixed fields, so skipping its length and terminator
    // leaves the file behind the whole record.
    loose::SeekTo(file, back + DWORD(length) + 1);
    return true;
}

bool SPSFrame::Save(HANDLE file)
{
    // Taken before anything is written, because the name offset is this position plus the 16 fixed
    // bytes: a record at 100 has its name at 116.
    const DWORD start = loose::WriteTell(file);
    const char* name = buffer ? buffer->GetName() : nullptr;
    bool ok = loose::WriteBytes(file, "F000", 4) && DiskWriteI64(file, duration);
    ok = ok && loose::WriteI32(file, name ? int32_t(start + 16) : 0);
    if (name)
        ok = ok && loose::WriteBytes(file, name, DWORD(std::strlen(name) + 1));
    return ok;
}

bool SPSFrame::Deserialize(SerialReader& reader)
{
    int32_t version = -1;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0) {
        Report("SPSFrame::Deserialize: Unknown version");
        return false;
    }
    if (!ReadI64(reader, duration))
        return false;
    // The old reference goes before the name is known, so a record with an empty name leaves the
    // frame without a buffer.
    ReleaseBuffer();
    std::string name;
    if (!serial::ReadName(reader, name, int32_t(kMaxFrameName - 1)))
        return false;
    if (name.empty())
        return true;
    FPFLoadContext* context = g_pCurrentSPSLoadContext;
    AttachBuffer(name.c_str(), context);
    // The loose path leaves this step to SampledParticleSystem::Load; here the frame does it
    // itself.
    if (buffer && context && context->owner)
        buffer->RegisterSprites(context->owner);
    return true;
}

bool SPSFrame::Serialize(SerialWriter& writer)
{
    bool ok = serial::WriteI32(writer, 0);
    // With the write on the left of the && it runs even after an earlier failure, while ok stays
    // false once it has become false.
    ok = WriteI64(writer, duration) && ok;
    return serial::WriteName(writer, buffer ? buffer->GetName() : nullptr) && ok;
}

bool SPSFrame::GetBoundingRect(Rect& out) { return buffer && buffer->GetBoundingRect(out); }

// ---- SampledParticleSystem --------------------------------------------------------------------------------

SampledParticleSystem::SampledParticleSystem() = default;

// Frames are rebuilt from their buffer names, so each copy holds its own reference. The start time
// and the cached bounds are not taken over.
SampledParticleSystem::SampledParticleSystem(const SampledParticleSystem& source, Animation* owner)
    : current(source.current), state(source.state), step(source.step), offsetX(source.offsetX),
      offsetY(source.offsetY), zoomX(source.zoomX), zoomY(source.zoomY)
{
    // Names the new owner, so the sprites of the buffers are registered with the copy's animation
    // and not with the source's.
    FPFLoadContext context{owner, 0, 0, zoomX, zoomY};
    for (const SPSFrame* frame : source.frames) {
        if (!frame) {
            // Empty places are kept so that the copied current index still points at the same
            // frame.
            frames.push_back(nullptr);
            continue;
        }
        const char* name = frame->buffer ? frame->buffer->GetName() : nullptr;
        frames.push_back(new SPSFrame(name, &context, frame->duration));
    }
}

SampledParticleSystem::~SampledParticleSystem() { DeleteFrames(); }

void SampledParticleSystem::DeleteFrames()
{
    for (SPSFrame* frame : frames)
        delete frame;
    frames.clear();
}

// Takes ownership: DeleteFrames deletes whatever is in the list. The cached bounds no longer cover
// all frames and are emptied.
void SampledParticleSystem::AddFrame(SPSFrame* frame)
{
    frames.push_back(frame);
    rect = Rect::Empty();
}

// Null can mean an index out of range or an empty place within the list, so callers test the
// result either way.
SPSFrame* SampledParticleSystem::GetFrame(int index) const
{
    return index >= 0 && index < GetFrameCount() ? frames[size_t(index)] : nullptr;
}

// ---- timing ------------------------------------------------------------------------------------------------

bool SampledParticleSystem::Advance()
{
    const int count = GetFrameCount();
    // State 5 plays through once: at the last frame it turns into state 3 and the frame stays.
    // With three frames and current at 2 the index remains 2 and the result is false.
    if (state == 5) {
        if (current >= count - 1) {
            state = 3;
            return false;
        }
        ++current;
        return true;
    }
    // State 6 loops: after the last index it continues at 0, so it never ends by itself.
    if (state == 6) {
        if (++current >= count)
            current = 0;
        return true;
    }
    return false;
}

void SampledParticleSystem::Update(float rate)
{
    // A rate of zero stands still, and it must not reach the division by the rate below.
    if (rate == 0.0f)
        return;
    const int count = GetFrameCount();
    // A negative index counts from the end: -1 with ten frames becomes 9. If it is still negative
    // after that, there is no such frame and nothing moves.
    if (current < 0)
        current += count;
    if (current < 0)
        return;
    if ((state >= 0 && state <= 4) || count < 2)
        return;
    const int64_t now = NowMs();
    // An index past the end starts over at frame 0 with its full duration ahead of it.
    if (current >= count) {
        current = 0;
        startTime = now;
        return;
    }
    // The first update after loading starts the clock, so the current frame gets its whole
    // duration.
    if (startTime == kSPSUnsetTime)
        startTime = now;
    auto durationOf = [&](int i) -> int64_t {
        const SPSFrame* f = GetFrame(i);
        return f ? f->duration : 0;
    };
    int64_t d = durationOf(current);
    // Durations come from files: the times are compared in floating point,
    // and a start time that would leave the 64-bit range stops the catching
    // up. A start time far behind the clock (given long ago by a play
    // command, or moved back by durations far below zero) would take as many
    // steps as frames passed since: one update takes at most
    // kMaxCatchUpFrames of them and the next goes on from there.
    constexpr int kMaxCatchUpFrames = 1 << 16;
    int advanced = 0;
    // With 80 ms frames, rate 2 and 100 ms elapsed, 80 <= 200 moves the start by 40, then 80 <=
    // 120 moves it by another 40, and 80 <= 40 ends the loop: two frames on, 20 ms carried over.
    while (double(d) <= double(rate) * (double(now) - double(startTime))) {
        // Dividing by the rate turns the frame's duration into clock time: 80 ms at rate 3 is
        // 26.67, rounded to 27.
        const double shift = std::round(double(d) / double(rate)); // halves away from zero
        int64_t moved = 0;
        // The bound lies just below 2^63, so the cast is defined; NaN and infinities fail the
        // comparison too. The builtin then catches a sum that overflows.
        if (!(shift > -9.2e18 && shift < 9.2e18) || __builtin_add_overflow(startTime, int64_t(shift), &moved))
            break;
        // The start moves by the frame's own length and not to the present, so time left over
        // counts toward the next frame.
        startTime = moved;
        const int64_t passed = d;
        if (!Advance() || ++advanced == kMaxCatchUpFrames)
            break;
        d = durationOf(current);
        // A frame without a duration ends the catching up and stands until the next update.
        if (d <= 0)
            break;
        // At rates so high that frames last no whole millisecond the start
        // time no longer moves; one frame per update then.
        if (shift == 0 && passed > 0)
            break;
    }
}

// With onlyWhenOnce a length is given only in state 5, where playback has an end. Empty places
// count as zero.
int64_t SampledParticleSystem::GetDuration(bool onlyWhenOnce) const
{
    if ((onlyWhenOnce && state != 5) || frames.empty())
        return kSPSUnsetTime;
    // Durations come from files: they are summed exactly, and a sum past the
    // 64-bit range stays at its end (never at the unset value).
    __int128 total = 0;
    for (const SPSFrame* f : frames) {
        const int64_t d = f ? f->duration : 0;
        // One frame of unset duration makes the total unknown.
        if (d == kSPSUnsetTime)
            return kSPSUnsetTime;
        total += d;
    }
    // The lower end stops one above INT64_MIN, so a huge negative sum is not mistaken for the
    // unset value.
    return total > INT64_MAX ? INT64_MAX : total <= INT64_MIN ? INT64_MIN + 1 : int64_t(total);
}

// Takes negative indexes from the end like Update: with ten frames -1 selects 9, while -11 fails
// and leaves the current frame alone. The start time is not changed.
bool SampledParticleSystem::SetFrame(int index)
{
    const int count = GetFrameCount();
    if (index < 0)
        index += count;
    if (index < 0 || index >= count)
        return false;
    current = index;
    return true;
}

// ---- drawing and bounds ------------------------------------------------------------------------------------

void SampledParticleSystem::Draw(int x, int y, Animation* owner, const Rect* clip)
{
    SPSFrame* frame = GetCurrentFrame();
    if (!frame || !frame->buffer)
        return;
    const int dx = x + offsetX, dy = y + offsetY;
    if (clip) {
        Rect r;
        // A buffer that cannot give its bounds is drawn without the clip test.
        if (frame->buffer->GetBoundingRect(r)) {
            if (!r.IsValid())
                return; // nothing of the frame can show
            // The buffer's bounds know nothing of the position or the offset, so both are added
            // before comparing with the clip.
            r.Offset(dx, dy);
            if (!r.Intersects(*clip))
                return;
        }
    }
    // All early returns lie above, so each begin is matched by its end.
    BeginDrawSpritesD3D8();
    frame->buffer->Draw(dx, dy, owner);
    EndDrawSpritesD3D8();
}

// Gives the union over all frames, so the result does not jump as playback moves. It returns true
// even when nothing has bounds, and callers test the rectangle itself.
bool SampledParticleSystem::GetBoundingRect(Rect& out)
{
    // Only a valid result works as a cache; a system without bounds goes through its frames on
    // every call.
    if (rect.IsValid()) {
        out = rect;
        return true;
    }
    rect = Rect::Empty();
    for (SPSFrame* frame : frames) {
        Rect r;
        if (frame && frame->buffer && frame->buffer->GetBoundingRect(r) && r.IsValid())
            rect.Include(r);
    }
    // The offset is added once, to the freshly built union, and is part of the cached value: a
    // union from 0 to 10 with an offset of 5 is kept as 5 to 15. An invalid rectangle is left
    // unshifted.
    if (rect.IsValid())
        rect.Offset(offsetX, offsetY);
    out = rect;
    return true;
}

void SampledParticleSystem::DrawBoundingRect(int x, int y, uint32_t color, const Rect* clip)
{
    Rect r;
    if (!GetBoundingRect(r) || !r.IsValid())
        return;
    r.Offset(x, y);
    if (clip && !r.Intersects(*clip))
        return;
    // The right and bottom edges are exclusive, so the lines run one pixel inside them: left 10
    // and right 20 are drawn from 10 to 19.
    const float l = float(r.left), t = float(r.top), rr = float(r.right - 1), b = float(r.bottom - 1);
    BeginDrawLinesD3D8();
    DrawLineD3D8(l, t, rr, t, color);
    DrawLineD3D8(l, t, l, b, color);
    DrawLineD3D8(l, b, rr, b, color);
    DrawLineD3D8(rr, b, rr, t, color);
    EndDrawLinesD3D8();
}

void SampledParticleSystem::Scale(float sx, float sy)
{
    // The zoom accumulates, so scaling by 2 and then by 0.5 brings it back to its former value. It
    // is stored with the system and handed on in the load context.
    zoomX *= sx;
    zoomY *= sy;
    for (SPSFrame* frame : frames) {
        if (!frame || !frame->buffer)
            continue;
        ZoomPosVisitor visitor(sx, sy);
        frame->buffer->VisitParticles(&visitor);
        // The positions have changed, so the buffer's own bounds go first; the system's union is
        // built from them.
        frame->buffer->EmptyBoundingRect();
    }
    rect = Rect::Empty();
}

// ---- stored forms ---------------------------------------------------------------------------------------------

bool SampledParticleSystem::Load(HANDLE file, Animation* owner)
{
    if (!loose::ReadTag(file, "P000")) {
        Report("SampledParticleSystem::Load: Unknown version of sampled particle system");
        return false;
    }
    rect = Rect::Empty();
    int32_t count = 0;
    if (!LooseReadFloat(file, zoomX) || !LooseReadFloat(file, zoomY) || !loose::ReadI32(file, count))
        return false;
    if (count > 0) {
        FPFLoadContext context{owner, 0, 0, zoomX, zoomY};
        const DWORD table = loose::Tell(file);
        const DWORD fileSize = LHFS::GetFileSize(file);
        // The product is taken in 64 bits, as a count of 0x40000000 times 4 would wrap to 0 in 32
        // bits and pass.
        if (table == 0xFFFFFFFFu || fileSize == 0xFFFFFFFFu || table > fileSize ||
            uint64_t(count) * 4 > uint64_t(fileSize - table)) {
            Report("SampledParticleSystem::Load: the frame table does not fit in the file");
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t offset = 0;
            // Reading a frame moves the file position, so each pass seeks to its own table entry
            // first.
            if (!loose::SeekTo(file, table + DWORD(i) * 4) || !loose::ReadI32(file, offset))
                return false;
            // A frame record that cannot be read (cut short, or at an offset
            // outside the file) fails the record, as a broken packed one does.
            auto frame = std::make_unique<SPSFrame>(nullptr, nullptr, 80);
            if (offset < 0 || !loose::SeekTo(file, DWORD(offset)) || !frame->Load(file, &context)) {
                Report("SampledParticleSystem::Load: a particle frame record cannot be read");
                return false;
            }
            if (frame->buffer && owner)
                frame->buffer->RegisterSprites(owner);
            // Ownership passes to the list only once the record is complete; on the failures above
            // the unique_ptr deletes the frame.
            frames.push_back(frame.release());
        }
        // Leaves the file just behind the table, wherever the frame records lie.
        loose::SeekTo(file, table + DWORD(count) * 4);
    }
    rect = Rect::Empty();
    return true;
}

bool SampledParticleSystem::Save(HANDLE file)
{
    bool ok = loose::WriteBytes(file, "P000", 4) && DiskWriteFloat(file, zoomX) && DiskWriteFloat(file, zoomY);
    const int32_t count = GetFrameCount();
    ok = ok && loose::WriteI32(file, count);
    const DWORD table = loose::WriteTell(file);
    // Record lengths depend on the names, so the table is first filled with zeros and patched
    // later. For two frames in a file that starts with this record, the table takes bytes 16 to 23
    // and the first frame starts at 24.
    for (int32_t i = 0; ok && i < count; ++i)
        ok = loose::WriteI32(file, 0);
    for (int32_t i = 0; ok && i < count; ++i) {
        const DWORD at = loose::WriteTell(file);
        SPSFrame empty(nullptr, nullptr, 80);
        // The loose form has no mark for an empty place, so one is written as a frame without a
        // buffer and comes back as such a frame, not as null.
        SPSFrame* frame = frames[size_t(i)] ? frames[size_t(i)] : &empty;
        ok = frame->Save(file) && loose::PatchU32(file, table + DWORD(i) * 4, at);
    }
    return ok;
}

bool SampledParticleSystem::Deserialize(SerialReader& reader, Animation* owner)
{
    int32_t version = -1;
    if (!serial::ReadI32(reader, version))
        return false;
    if (version != 0 && version != 1) {
        Report("SampledParticleSystem::Deserialize: Unknown version of sampled particle system");
        return false;
    }
    if (!ReadFloat(reader, zoomX) || !ReadFloat(reader, zoomY))
        return false;
    // Built after the zoom has been read, since the frames get their zoom from it.
    FPFLoadContext context{owner, 0, 0, zoomX, zoomY};
    g_pCurrentSPSLoadContext = &context;
    // The destructor clears the global pointer on every return, including the failing ones, before
    // the context it points at goes away.
    struct ClearContext {
        ~ClearContext() { g_pCurrentSPSLoadContext = nullptr; }
    } clearContext;

    int32_t timingVersion = -1;
    if (!serial::ReadI32(reader, timingVersion))
        return false;
    if (timingVersion == 0) {
        int32_t arrayVersion = -1;
        if (!serial::ReadI32(reader, arrayVersion))
            return false;
        if (arrayVersion == 0) {
            // Frames from an earlier load are replaced. If a later read fails, the frames read so
            // far stay in the list and are deleted with the system.
            DeleteFrames();
            int32_t count = 0;
            if (!serial::ReadI32(reader, count))
                return false;
            for (int32_t i = 0; i < count; ++i) {
                uint8_t present = 0;
                if (!serial::ReadU8(reader, present))
                    return false;
                if (!present) {
                    // Keeps the empty place, so the stored current index still fits.
                    frames.push_back(nullptr);
                    continue;
                }
                auto* frame = new SPSFrame(nullptr, nullptr, 80);
                // The frame is not in the list yet, so a failure has to delete it here.
                if (!frame->Deserialize(reader)) {
                    delete frame;
                    return false;
                }
                frames.push_back(frame);
            }
        }
        int32_t stateByte = 0, stepByte = 0;
        if (!serial::ReadI32(reader, current) || !serial::ReadI8(reader, stateByte) ||
            !serial::ReadI8(reader, stepByte))
            return false;
        state = stateByte;
        step = stepByte;
        // The start time is not part of the record; the next Update sets it from the clock.
        startTime = kSPSUnsetTime;
    }
    // Version 0 ends before the offsets, which then keep the values they had.
    if (version == 1 && (!serial::ReadI32(reader, offsetX) || !serial::ReadI32(reader, offsetY)))
        return false;
    // The offsets move every drawn particle and the bounds: a value far
    // outside any picture is a damaged record.
    constexpr int32_t kMaxOffset = 1 << 20;
    // The limit of 1048576 is itself allowed in both directions. A value beyond it also resets
    // both offsets, so the failed object keeps no wild position.
    if (offsetX < -kMaxOffset || offsetX > kMaxOffset || offsetY < -kMaxOffset || offsetY > kMaxOffset) {
        Report("SampledParticleSystem::Deserialize: the offset lies out of range");
        offsetX = offsetY = 0;
        return false;
    }
    rect = Rect::Empty();
    return true;
}

bool SampledParticleSystem::Serialize(SerialWriter& writer)
{
    // Written as version 1, so the offsets at the end are always present. The order of the writes
    // must stay that of the reads in Deserialize.
    bool ok = serial::WriteI32(writer, 1);
    ok = WriteFloat(writer, zoomX) && ok;
    ok = WriteFloat(writer, zoomY) && ok;
    ok = serial::WriteI32(writer, 0) && ok; // timing part
    ok = serial::WriteI32(writer, 0) && ok; // frame array
    ok = serial::WriteI32(writer, GetFrameCount()) && ok;
    for (SPSFrame* frame : frames) {
        ok = serial::WriteU8(writer, frame ? 1 : 0) && ok;
        if (frame)
            ok = frame->Serialize(writer) && ok;
    }
    ok = serial::WriteI32(writer, current) && ok;
    // State and step are narrowed to one signed byte each, so only -128 to 127 survive; -1 is
    // written as 255.
    ok = serial::WriteU8(writer, uint8_t(int8_t(state))) && ok;
    ok = serial::WriteU8(writer, uint8_t(int8_t(step))) && ok;
    ok = serial::WriteI32(writer, offsetX) && ok;
    ok = serial::WriteI32(writer, offsetY) && ok;
    return ok;
}
