/*
 * Serialises an animation description into two different layouts. The packed one is a single
 * forward stream in which presence bytes tell whether a map, colour keys or particles follow. The
 * loose one reserves zeroed offset fields and patches each with an absolute position when its
 * block is appended, so a field left at zero means that the block is absent. Parts for which a
 * loose version has no place are silently dropped.
 */
#include "tools/kit/scene/AniWriter.h"

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

namespace {

bool HasCorners(const AniFrame& f)
{
    for (int32_t c : f.corners)
        if (c)
            return true;
    return false;
}

void PackedSprite(ByteBuilder& b, const AniFrame& f, bool version1)
{
    if (!version1) {
        b.Name(f.bitmap).I32(f.x).I32(f.y);
        for (int32_t c : f.corners)
            b.I32(c);
        b.I32(f.delay);
        return;
    }
    const bool corners = HasCorners(f);
    const bool byId = f.bitmapId >= -1;
    // Bit 0 says that corners follow, bit 1 that the picture is given by id; a turned frame with
    // id 7 starts with 3. The default id of -2 selects the name.
    b.U8(uint8_t((corners ? 1 : 0) | (byId ? 2 : 0))).I32(f.delay).I32(f.x).I32(f.y);
    if (corners)
        for (int32_t c : f.corners)
            b.I32(c);
    if (byId)
        b.I32(f.bitmapId);
    else
        b.Name(f.bitmap);
    // The size is written when there is a picture; id -1 and an empty name both leave out these 8
    // bytes.
    if (byId ? f.bitmapId != -1 : !f.bitmap.empty())
        b.I32(f.width).I32(f.height);
}

// The cells are written as they are, with no count of their own, so `cells` must hold columns *
// rows values for the record to be consistent.
void MapBody(ByteBuilder& b, const AniMap& m)
{
    b.I32(int32_t(m.columns)).I32(int32_t(m.rows)).I32(m.cellWidth).I32(m.cellHeight);
    for (uint16_t c : m.cells)
        b.U16(c);
}

void PackedColors(ByteBuilder& b, const std::vector<AniColorKey>& keys)
{
    b.I32(0).I32(1).U8(1).I32(0).I32(0).I32(int32_t(keys.size()));
    for (const AniColorKey& k : keys) {
        for (uint32_t c : k.colors)
            b.U32(c);
        b.I32(k.durationMs);
    }
    b.I32(0); // current key
}

// The playback fields after the frames exist in this form alone; LooseAni leaves them out.
void PackedParticles(ByteBuilder& b, const AniParticles& p)
{
    b.I32(1).F32(p.zoomX).F32(p.zoomY).I32(0).I32(0).I32(int32_t(p.frames.size()));
    for (const AniParticleFrame& f : p.frames)
        b.U8(1).I32(0).I64(f.durationMs).Name(f.buffer);
    b.I32(p.current).I8(p.state).I8(p.step).I32(p.offsetX).I32(p.offsetY);
}

// The bitmap reference of the loose files: a marker, the position of the
// name and the name right after it.
void BitmapRef(ByteBuilder& b, const std::string& name)
{
    if (name.empty()) {
        b.U16(0xFFFF).U32(0);
        return;
    }
    // Size() is taken after the marker has been written, and 4 steps over the position field
    // itself: with the marker at 100 the field is at 102 and the name at 106. This relies on the
    // C++17 order of evaluation in chained calls.
    b.U16(0x7C1F).U32(uint32_t(b.Size() + 4)).CString(name);
}

} // namespace

std::vector<uint8_t> PackedAni(const AniDesc& a, int32_t version)
{
    ByteBuilder b;
    b.Tag("ANIM").I32(version).I32s({a.x, a.y, a.width, a.height, a.current, a.first, a.last});
    b.I8(int8_t(a.step)).I8(int8_t(a.state)).I32(int32_t(a.frames.size()));
    for (const AniFrame& f : a.frames)
        PackedSprite(b, f, version != 0);
    b.U8(a.map ? 1 : 0);
    if (a.map) {
        // These values and the body are the same bytes as PackedTransparencyMap returns; keep the
        // two in step.
        b.I32(0).I32(a.map->originColumn).I32(a.map->originRow);
        MapBody(b, *a.map);
    }
    b.U8(a.blend).U8(a.write).U8(a.colorOp).U8(a.alphaOp);
    b.U8(a.colorKeys.empty() ? 0 : 1);
    if (!a.colorKeys.empty())
        PackedColors(b, a.colorKeys);
    b.U8(a.particles ? 1 : 0);
    if (a.particles)
        PackedParticles(b, *a.particles);
    return b.bytes;
}

std::vector<uint8_t> LooseAni(const AniDesc& a, int version, uint32_t base)
{
    ByteBuilder b;
    b.bytes.resize(base); // so that the offsets come out absolute; cut off below
    b.Tag(("A00" + std::to_string(version)).c_str());
    if (version == 2) {
        // Without a key the default one supplies four white corners. The duration is not stored in
        // this version.
        const AniColorKey corners = a.colorKeys.empty() ? AniColorKey{} : a.colorKeys[0];
        for (uint32_t c : corners.colors)
            b.U32(c);
    }
    // Versions 3 to 5 hold the keys inline, before the geometry; version 6 puts them at the end
    // behind colorsField.
    if (version >= 3 && version <= 5) {
        b.I32(int32_t(a.colorKeys.size()));
        for (const AniColorKey& k : a.colorKeys) {
            for (uint32_t c : k.colors)
                b.U32(c);
            b.I32(k.durationMs);
        }
    }
    if (version >= 1 && version <= 5)
        b.U8(a.blend);
    b.I32s({a.x, a.y, a.width, a.height, a.current, a.first, a.last, a.step, a.state});
    b.I32(int32_t(a.frames.size()));
    // Sprite records vary in length with the picture's name, so a table of offsets is reserved
    // here and filled as they are appended.
    const size_t spriteTable = b.Size();
    for (size_t i = 0; i < a.frames.size(); ++i)
        b.I32(0);
    const size_t mapField = b.Size();
    b.I32(0);
    // Zero marks a version without the field; a real field cannot lie there, because the tag comes
    // first.
    size_t particleField = 0, colorsField = 0;
    if (version == 5) {
        b.U8(a.blendOperation);
        particleField = b.Size();
        b.I32(0);
    }
    if (version == 6) {
        b.U8(a.blend).U8(a.write).U8(a.colorOp).U8(a.alphaOp);
        particleField = b.Size();
        b.I32(0);
        colorsField = b.Size();
        b.I32(0);
    }
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const AniFrame& f = a.frames[i];
        b.PatchU32(spriteTable + 4 * i, uint32_t(b.Size()));
        BitmapRef(b, f.bitmap);
        b.I32(f.x).I32(f.y);
        // Versions 0 and 1 store the delay as a double and have no corners, so a turned frame
        // loses its shape there.
        if (version <= 1) {
            b.F64(double(f.delay));
        } else {
            for (int32_t c : f.corners)
                b.I32(c);
            b.I32(f.delay);
        }
    }
    if (a.map) {
        // Patched before the block is appended, while Size() is still its start.
        b.PatchU32(mapField, uint32_t(b.Size()));
        // Versions below 4 hold the bare body, so the map's origin is lost in them.
        if (version >= 4)
            b.Tag("M000").I32(a.map->originColumn).I32(a.map->originRow);
        MapBody(b, *a.map);
    }
    if (a.particles && particleField) {
        b.PatchU32(particleField, uint32_t(b.Size()));
        b.Tag("P000").F32(a.particles->zoomX).F32(a.particles->zoomY).I32(int32_t(a.particles->frames.size()));
        const size_t table = b.Size();
        for (size_t i = 0; i < a.particles->frames.size(); ++i)
            b.I32(0);
        for (size_t i = 0; i < a.particles->frames.size(); ++i) {
            const AniParticleFrame& f = a.particles->frames[i];
            b.PatchU32(table + 4 * i, uint32_t(b.Size()));
            b.Tag("F000").I64(f.durationMs);
            if (f.buffer.empty())
                b.I32(0);
            else
                b.U32(uint32_t(b.Size() + 4)).CString(f.buffer);
        }
    }
    if (!a.colorKeys.empty() && colorsField) {
        b.PatchU32(colorsField, uint32_t(b.Size()));
        // The offset points just past itself: with "a000" at 200 the field is at 208 and "c000" at
        // 212.
        b.Tag("a000").I32(1).U32(uint32_t(b.Size() + 4));
        b.Tag("c000").I32(int32_t(a.colorKeys.size()));
        for (const AniColorKey& k : a.colorKeys) {
            for (uint32_t c : k.colors)
                b.U32(c);
            b.I32(k.durationMs);
        }
    }
    // The padding may go only after the last PatchU32, as the field positions used above count it.
    b.bytes.erase(b.bytes.begin(), b.bytes.begin() + base);
    return b.bytes;
}

std::vector<uint8_t> PackedTransparencyMap(const AniMap& map)
{
    ByteBuilder b;
    b.I32(0).I32(map.originColumn).I32(map.originRow);
    MapBody(b, map);
    return b.bytes;
}

std::vector<uint8_t> TransparencyMapBody(const AniMap& map)
{
    ByteBuilder b;
    MapBody(b, map);
    return b.bytes;
}

AniDesc LoopAni(const std::vector<std::string>& pictures, int32_t delay)
{
    AniDesc a;
    for (const std::string& p : pictures) {
        AniFrame f;
        f.bitmap = p;
        f.delay = delay;
        a.frames.push_back(f);
    }
    a.first = a.current = 0;
    // The last index is inclusive: three pictures give 2, and an empty list gives -1.
    a.last = int32_t(pictures.size()) - 1;
    a.step = 1;
    a.state = 6;
    return a;
}

} // namespace kit
