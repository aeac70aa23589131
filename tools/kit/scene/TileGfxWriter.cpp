/*
 * Turns a tile tree into bytes in two ways. The packed functions nest each part in place behind
 * its count or presence byte and recurse for the children. The loose ones share LooseTree, which
 * writes a node's fixed part with zeroed offset slots, then appends the parts they point at and
 * patches each slot just before its part is written.
 */
#include "tools/kit/scene/TileGfxWriter.h"

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

namespace {

// Loose records append at the end of `b`, which lies at file position base.
class LooseTree {
public:
    LooseTree(ByteBuilder& bytes, uint32_t at) : b(bytes), base(at) {}

    // File position of the next byte to be appended: with base 25 and 40 bytes written, 65. Stored
    // offsets use this, while Patch takes its slot as an index into the buffer, without base.
    uint32_t Here() const { return base + uint32_t(b.Size()); }
    void Patch(size_t slot, uint32_t value) { b.PatchU32(slot, value); }

    // A table of `count` zero slots after its count; answers where it starts.
    size_t Table(size_t count)
    {
        b.I32(int32_t(count));
        const size_t at = b.Size();
        for (size_t i = 0; i < count; ++i)
            b.I32(0);
        // Entry i lies at this index plus 4 * i. It stays valid while records are appended, since
        // the buffer is only added to.
        return at;
    }

    void Tile(const TileDesc& t, int tagVersion, bool tagged)
    {
        // Zero also means that there is no slot; a real one can't be 0, as the tag comes before
        // it.
        size_t nameSlot = 0;
        if (tagged) {
            b.Tag(("T00" + std::to_string(tagVersion)).c_str());
            if (tagVersion >= 1) {
                nameSlot = b.Size();
                b.I32(0);
            }
        }
        b.I32s({t.x, t.y, t.width, t.height});
        const size_t children = Table(t.children.size());
        const size_t front = Table(t.front.size());
        const size_t back = Table(t.back.size());
        const size_t gridSlot = b.Size();
        b.I32(0);
        size_t virtuals = 0;
        if (tagged) {
            b.I32(int32_t(t.groups.size()));
            // Groups lie inline after their count, with no offset table, so each needs its own
            // position as base.
            for (const TileGroupDesc& g : t.groups)
                b.Raw(LooseIGfxMan(g.name, g.state, g.automat, Here()));
            if (tagVersion == 2)
                virtuals = Table(t.virtuals.size());
        }
        if (nameSlot && t.name) {
            Patch(nameSlot, Here());
            b.CString(*t.name);
        }
        // A child's whole subtree is appended before the next sibling starts, so a sibling's
        // offset is known only when its turn comes.
        for (size_t i = 0; i < t.children.size(); ++i) {
            Patch(children + 4 * i, Here());
            Tile(t.children[i], tagVersion, tagged);
        }
        for (size_t i = 0; i < t.front.size(); ++i) {
            Patch(front + 4 * i, Here());
            b.Raw(LooseAni(t.front[i], 6, Here()));
        }
        for (size_t i = 0; i < t.back.size(); ++i) {
            Patch(back + 4 * i, Here());
            b.Raw(LooseAni(t.back[i], 6, Here()));
        }
        // Without a grid the slot keeps its 0.
        if (t.grid) {
            Patch(gridSlot, Here());
            b.Raw(TransparencyMapBody(*t.grid));
        }
        if (tagged && tagVersion == 2)
            for (size_t i = 0; i < t.virtuals.size(); ++i) {
                Patch(virtuals + 4 * i, Here());
                b.Raw(LooseVirtualTileGfx(t.virtuals[i], Here()));
            }
    }

    ByteBuilder& b;
    uint32_t base;
};

} // namespace

std::vector<uint8_t> PackedTileGfx(const TileDesc& t, int32_t version, int32_t arrayVersion)
{
    ByteBuilder b;
    b.I32(version).Name(t.name.value_or("")).U8(t.flags).I32s({t.x, t.y, t.width, t.height});
    // The second number is the total, not the front count: 2 back and 3 front pictures give 2 and
    // 5. The loop below must keep the back list first to match.
    b.I32(int32_t(t.back.size())).I32(int32_t(t.back.size() + t.front.size()));
    for (const std::vector<AniDesc>* list : {&t.back, &t.front})
        for (const AniDesc& a : *list)
            b.U8(1).Raw(PackedAni(a));
    b.U8(t.grid ? 1 : 0);
    if (t.grid)
        b.Raw(PackedTransparencyMap(*t.grid));
    // Each of the two arrays has its own version number, which is written even when the array is
    // left out.
    b.I32(arrayVersion);
    if (arrayVersion == 0) {
        b.I32(int32_t(t.groups.size()));
        for (const TileGroupDesc& g : t.groups)
            b.U8(1).Raw(PackedIGfxMan(g.name, g.state, &g.automat));
    }
    b.I32(arrayVersion);
    if (arrayVersion == 0) {
        b.I32(int32_t(t.virtuals.size()));
        for (const TileVirtualDesc& v : t.virtuals)
            b.U8(1).Raw(PackedVirtualTileGfx(v));
    }
    b.I32(int32_t(t.children.size()));
    for (const TileDesc& c : t.children)
        b.U8(1).Raw(PackedTileGfx(c, version, arrayVersion));
    return b.bytes;
}

std::vector<uint8_t> LooseTileGfx(const TileDesc& t, int tagVersion, uint32_t base)
{
    ByteBuilder b;
    LooseTree(b, base).Tile(t, tagVersion, true);
    return b.bytes;
}

std::vector<uint8_t> UntaggedTileGfx(const TileDesc& t, uint32_t base)
{
    ByteBuilder b;
    // With tagged false the version has no effect, and name, groups and virtuals are dropped
    // throughout the tree.
    LooseTree(b, base).Tile(t, 0, false);
    return b.bytes;
}

std::vector<uint8_t> PackedVirtualTileGfx(const TileVirtualDesc& v, int32_t version)
{
    ByteBuilder b;
    b.I32(version).Name(v.name).I32(v.lastCommand).I32(int32_t(v.sprites.size()));
    for (int32_t n : v.sprites)
        b.I32(n);
    return b.bytes;
}

std::vector<uint8_t> LooseVirtualTileGfx(const TileVirtualDesc& v, uint32_t base)
{
    ByteBuilder b;
    b.Tag("V000").I32(v.lastCommand).I32(int32_t(v.sprites.size()));
    for (int32_t n : v.sprites)
        b.I32(n);
    const size_t slot = b.Size();
    b.I32(0);
    if (!v.name.empty()) {
        // With base 100 and 24 bytes written so far, the name's offset is 124; an empty name
        // leaves it 0.
        b.PatchU32(slot, base + uint32_t(b.Size()));
        b.CString(v.name);
    }
    return b.bytes;
}

} // namespace kit
