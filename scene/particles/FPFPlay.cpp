// Playback of FPFBuffer particle streams: the interpreter that draws a frame,
// bitmap switching, the walk over all particles and its visitors.
//
// The stream is checked as it is read: a group whose records run past the
// end of the data stops the walk there, and a shape number without a shape
// skips that particle (its values still enter the play state). Either fault
// is logged once per buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/sprites/Sprite.h"

namespace {

inline uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Goes through uint16_t so that the top bit becomes the sign: the bytes FE FF give -2.
inline int16_t LE16s(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The same colour at all four corners tints the whole sprite evenly.
inline void SetColors(CornerColors& cc, uint32_t color) { cc.c[0] = cc.c[1] = cc.c[2] = cc.c[3] = color; }

// The header of the group at `p`: its code, record count and record size.
// False when the group does not fit in the remaining bytes. A group whose
// records carry no fields may not claim more particles than the stream has
// bytes (the encoder never writes such groups; the limit bounds the work).
struct GroupHead {
    uint8_t code;
    uint32_t count;
    uint32_t recordSize;
    // Needed beside count, because a counted group of one particle draws it while a state group,
    // whose count is also 1, does not.
    bool counted;
};

// Needs p < end, since the code byte is read unchecked. On success p stands at the first record
// and all records are known to fit, which is why the loops in Play and VisitParticles read them
// without further checks.
bool ReadGroupHead(const uint8_t*& p, const uint8_t* end, uint32_t streamSize, GroupHead& head)
{
    head.code = *p++;
    head.counted = (head.code & kFPFCount) != 0;
    head.count = 1;
    head.recordSize = uint32_t(FPFRecordSize(head.code));
    if (head.counted) {
        if (end - p < 4)
            return false;
        head.count = LE32(p);
        p += 4;
    }
    // Computed in 64 bits: a damaged count such as 0xFFFFFFFF times 10 bytes would wrap in 32 bits
    // and could pass the test below.
    const uint64_t bytes = uint64_t(head.count) * head.recordSize;
    if (bytes > uint64_t(end - p))
        return false;
    if (head.recordSize == 0 && head.count > streamSize)
        return false;
    return true;
}

} // namespace

void FPFBuffer::ReportStreamFault(const char* what, uint32_t offset)
{
    // Play may run for every drawn frame, so a damaged stream would otherwise fill the log. Both
    // kinds of fault share the flag: after the first report the other kind stays silent too.
    if (streamFaultReported)
        return;
    streamFaultReported = true;
    const std::string message = std::string("ERROR: FPFBuffer: ") + what + " at byte " + std::to_string(offset) +
                                " of the particle stream of " + (name ? name : "(unnamed)");
    Report(message.c_str());
}

// ---- interpreter -------------------------------------------------------------------------------------

void FPFBuffer::Play(int originX, int originY)
{
    if (!size || !data)
        return;
    Sprite* const* shapeArray = shapes ? shapes->data() : nullptr;
    const uint32_t shapeCount = shapes ? uint32_t(shapes->size()) : 0;
    // The play state. It outlives the groups, so a record that lacks a field uses the value last
    // read by any earlier record, drawn or not.
    int16_t x = 0, y = 0;
    uint16_t shape = 0;
    uint32_t color = 0xFFFFFFFFu;
    CornerColors cc;
    bool badShape = false;

    // Covers both an index past the array and an empty entry. The fault is only noted here and
    // reported once the group is finished.
    auto shapeAt = [&](uint16_t index) -> Sprite* {
        if (index < shapeCount && shapeArray[index])
            return shapeArray[index];
        badShape = true;
        return nullptr;
    };

    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    while (p < end) {
        const uint8_t* groupStart = p;
        GroupHead head;
        if (!ReadGroupHead(p, end, size, head)) {
            ReportStreamFault("group cut off", uint32_t(groupStart - data));
            return;
        }
        const uint32_t n = head.count;
        // The four listed codes are the common record layouts, handled without testing bits for
        // each particle. The default branch decodes any other code, with the same effect on the
        // play state.
        switch (head.code) {
        case 0x06: { // count, position
            SetColors(cc, color);
            // Neither shape nor colour changes within such a group, so one lookup and one colour
            // setup serve all its records.
            Sprite* s = shapeAt(shape);
            for (uint32_t k = 0; k < n; ++k, p += 4) {
                x = LE16s(p);
                y = LE16s(p + 2);
                if (s)
                    s->Draw(originX + x, originY + y, &cc);
            }
            // The lookup above ran even though the group is empty, so a missing shape must not
            // count as a fault.
            if (n == 0)
                badShape = false; // nothing was to be drawn
            break;
        }
        case 0x0E: // count, position, shape
            SetColors(cc, color);
            for (uint32_t k = 0; k < n; ++k, p += 6) {
                x = LE16s(p);
                y = LE16s(p + 2);
                shape = LE16(p + 4);
                if (Sprite* s = shapeAt(shape))
                    s->Draw(originX + x, originY + y, &cc);
            }
            break;
        case 0x36: { // count, position, colour, alpha
            // The shape is fixed for the group and looked up only when there is something to draw;
            // the colour is still stored for each record, because later groups may rely on it.
            Sprite* s = n ? shapeAt(shape) : nullptr;
            for (uint32_t k = 0; k < n; ++k, p += 8) {
                x = LE16s(p);
                y = LE16s(p + 2);
                color = LE32(p + 4);
                if (s) {
                    SetColors(cc, color);
                    s->Draw(originX + x, originY + y, &cc);
                }
            }
            break;
        }
        case 0x3E: // count, position, shape, colour, alpha
            for (uint32_t k = 0; k < n; ++k, p += 10) {
                x = LE16s(p);
                y = LE16s(p + 2);
                shape = LE16(p + 4);
                color = LE32(p + 6);
                if (Sprite* s = shapeAt(shape)) {
                    SetColors(cc, color);
                    s->Draw(originX + x, originY + y, &cc);
                }
            }
            break;
        default: {
            const uint8_t code = head.code;
            for (uint32_t k = 0; k < n; ++k) {
                if (code & kFPFPosition) {
                    x = LE16s(p);
                    y = LE16s(p + 2);
                    p += 4;
                }
                if (code & kFPFShape) {
                    shape = LE16(p);
                    p += 2;
                }
                if (code & kFPFColor) {
                    // Replaces the low three bytes and keeps the alpha: 0x80FFFFFF with the bytes
                    // 10 20 30 (hex) becomes 0x80302010.
                    color = (color & 0xFF000000u) | uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                    p += 3;
                }
                if (code & kFPFAlpha) {
                    // Replaces only the top byte, so alpha and colour can come from different
                    // groups.
                    color = (color & 0x00FFFFFFu) | (uint32_t(p[0]) << 24);
                    p += 1;
                }
                // Tested after the fields are read, because taking over those values is the whole
                // purpose of a state group. Its shape number is not checked here, only when a
                // particle uses it.
                if (!head.counted)
                    break; // a state group draws nothing
                if (Sprite* s = shapeAt(shape)) {
                    SetColors(cc, color);
                    s->Draw(originX + x, originY + y, &cc);
                }
            }
            break;
        }
        }
        // The offset reported is that of the group's code byte, not of the faulty record.
        if (badShape) {
            ReportStreamFault("shape number without a shape", uint32_t(groupStart - data));
            badShape = false;
        }
    }
}

void FPFBuffer::Draw(int originX, int originY, Animation* owner)
{
    // With a single reference the shapes are drawn with the bitmaps they hold. Otherwise the two
    // SwitchBitmaps calls must stay paired around Play and get the same owner, or the owner's
    // sprites would keep the exchanged bitmaps.
    if (switchBitmaps && refCount > 1) {
        SwitchBitmaps(owner);
        Play(originX, originY);
        SwitchBitmaps(owner);
        return;
    }
    Play(originX, originY);
}

void FPFBuffer::SwitchBitmaps(Animation* owner)
{
    if (!shapes)
        return;
    std::vector<Sprite*>& list = *shapes;
    for (size_t i = 0; i < list.size(); ++i) {
        Sprite* shape = list[i];
        if (!shape)
            continue;
        bool shared = false;
        // Only the first shape of a sprite number swaps with the owner; later ones copy its
        // bitmap. If two shapes of sprite 3 both swapped, the second would give the sprite back
        // its own bitmap and the two shapes would differ. The copy also follows the restoring
        // call, when the first shape has its old bitmap again.
        for (size_t j = 0; j < i; ++j) {
            if (list[j] && list[j]->bitmapId == shape->bitmapId) {
                shape->bitmap = list[j]->bitmap;
                shared = true;
                break;
            }
        }
        if (shared)
            continue;
        Sprite* sprite = owner ? owner->GetSprite(shape->bitmapId) : nullptr;
        if (!sprite) {
            Report("Invalid auxilary sprites in FPFBuffer::SwitchBitmaps");
            continue;
        }
        std::swap(sprite->bitmap, shape->bitmap);
    }
}

// ---- particle walk -------------------------------------------------------------------------------------

namespace {

// Points the view at the fields of one record and moves past it.
void DecodeParticle(uint8_t code, uint8_t*& p, FPFParticleView& view)
{
    // Clears pointers left from the previous record, so an absent field reads as null.
    view = FPFParticleView{};
    if (code & kFPFPosition) {
        view.x = reinterpret_cast<int16_t*>(p);
        view.y = reinterpret_cast<int16_t*>(p + 2);
        p += 4;
    }
    if (code & kFPFShape) {
        view.shape = reinterpret_cast<uint16_t*>(p);
        p += 2;
    }
    if (code & kFPFColor) {
        view.blue = p;
        view.green = p + 1;
        view.red = p + 2;
        // The four bytes form one colour word only when alpha directly follows blue, green and
        // red.
        if (code & kFPFAlpha)
            view.color = reinterpret_cast<uint32_t*>(p);
        p += 3;
    }
    if (code & kFPFAlpha) {
        view.alpha = p;
        p += 1;
    }
}

// Field access through the views: the stream is little-endian and unaligned.
int16_t GetI16(const int16_t* at)
{
    return LE16s(reinterpret_cast<const uint8_t*>(at));
}

void PutI16(int16_t* at, int16_t v)
{
    auto* b = reinterpret_cast<uint8_t*>(at);
    b[0] = uint8_t(uint16_t(v));
    b[1] = uint8_t(uint16_t(v) >> 8);
}

uint16_t GetU16(const uint16_t* at) { return LE16(reinterpret_cast<const uint8_t*>(at)); }

class BoundingRectVisitor : public FPFRWParticleVisitor {
public:
    BoundingRectVisitor(Rect* result, const std::vector<Sprite*>* shapes) : result(result), shapes(shapes) {}

    void Visit(FPFParticleView* particle, FPFParticleView* state) override
    {
        const Sprite* shape = nullptr;
        const size_t count = shapes ? shapes->size() : 0;
        // The particle's own shape number comes first; the one in the state record serves groups
        // that leave the shape out.
        if (particle->shape && GetU16(particle->shape) < count)
            shape = (*shapes)[GetU16(particle->shape)];
        else if (state->shape && GetU16(state->shape) < count)
            shape = (*shapes)[GetU16(state->shape)];
        // A shape without a bitmap (not yet bound to an owner) draws nothing.
        if (!shape || !shape->bitmap)
            return;
        Rect r;
        if (!shape->GetBoundingRect(r))
            return;
        if (particle->HasPosition()) {
            r.Offset(GetI16(particle->x), GetI16(particle->y));
            result->Include(r);
        }
        if (state->HasPosition()) {
            r.Offset(GetI16(state->x), GetI16(state->y));
            result->Include(r);
        }
    }

private:
    // Points at the rectangle cached in the FPFBuffer, which grows in place during the walk.
    Rect* result;
    const std::vector<Sprite*>* shapes;
};

} // namespace

void FPFBuffer::VisitParticles(FPFRWParticleVisitor* visitor)
{
    if (!visitor || !data || !size)
        return;
    FPFParticleView particle, state;
    uint8_t* p = data;
    const uint8_t* const end = data + size;
    while (p < end) {
        const uint8_t* groupStart = p;
        const uint8_t* cp = p;
        GroupHead head;
        if (!ReadGroupHead(cp, end, size, head)) {
            ReportStreamFault("group cut off", uint32_t(groupStart - data));
            return;
        }
        // ReadGroupHead works on a const pointer, while the views need a writable one; p is moved
        // by the distance the header took.
        p += cp - groupStart;
        if (!head.counted) {
            DecodeParticle(head.code, p, state);
            continue;
        }
        for (uint32_t k = 0; k < head.count; ++k) {
            DecodeParticle(head.code, p, particle);
            // The visitor may change field values in place, but the views never expose code bytes
            // or counts, so such writes do not disturb the walk.
            visitor->Visit(&particle, &state);
        }
    }
}

bool FPFBuffer::GetBoundingRect(Rect& out)
{
    // Later calls return the cached rectangle without a walk. Code that changes positions, such as
    // a ZoomPosVisitor pass, must call EmptyBoundingRect afterwards to have it worked out again.
    if (rect.IsValid()) {
        out = rect;
        return true;
    }
    rect = Rect::Empty();
    // Without a shape array nothing can be measured, and out is left untouched.
    if (!shapes)
        return false;
    BoundingRectVisitor visitor(&rect, shapes);
    VisitParticles(&visitor);
    out = rect;
    return true;
}

void ZoomPosVisitor::Visit(FPFParticleView* particle, FPFParticleView*)
{
    if (!particle->HasPosition()) {
        // The flag belongs to the visitor, so one pass over a stream logs this at most once.
        if (!reported)
            Report("ERROR: no position information while zooming fpf particle system");
        reported = true;
        return;
    }
    auto scale = [](int16_t v, float zoom) {
        const double r = std::round(double(v) * double(zoom)); // halves away from zero
        // Clamping comes before the cast: 20000 at zoom 2 is held at 32767, where 40000 would not
        // fit. For the rounding, -3 at zoom 0.5 gives -1.5 and then -2.
        return int16_t(std::clamp(r, -32768.0, 32767.0));
    };
    PutI16(particle->x, scale(GetI16(particle->x), zoomX));
    PutI16(particle->y, scale(GetI16(particle->y), zoomY));
}
