/*
 * Writes one scene description in two layouts. The packed one is sequential, with the tree nested
 * in place behind a presence byte and the subdivision after it; the loose one reaches its root
 * through a file offset.
 */
#include "tools/kit/scene/SceneFileWriter.h"

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

std::vector<uint8_t> PackedScene(const SceneDesc& scene, int32_t version)
{
    ByteBuilder b;
    b.Tag("LGFX").I32(version).U8(scene.sceneByte);
    b.I32s({scene.viewLeft, scene.viewTop, scene.viewRight, scene.viewBottom});
    b.U8(scene.root ? 1 : 0);
    if (scene.root)
        b.Raw(PackedTileGfx(*scene.root));
    if (version == 0)
        return b.bytes;
    b.I32(scene.subdivisionVersion);
    // An override changes only this number: the loop below still writes the segments that are
    // there.
    b.I32(scene.segmentCount.value_or(int32_t(scene.segments.size())));
    for (const SceneSegmentDesc& s : scene.segments) {
        b.I32(s.version);
        if (s.version != 0)
            continue; // a reader stops at the version
        b.I32s({s.left, s.top, s.right, s.bottom}).U8(s.set ? 1 : 0);
        if (!s.set)
            continue;
        b.I32(s.set->version);
        if (s.set->version != 0)
            continue;
        b.I32(int32_t(s.set->tiles.size()));
        for (int32_t t : s.set->tiles)
            b.I32(t);
        b.I32(int32_t(s.set->carriers.size()));
        for (int32_t c : s.set->carriers)
            b.I32(c);
    }
    return b.bytes;
}

std::vector<uint8_t> LooseScene(const SceneDesc& scene, int tagVersion, int treeTagVersion)
{
    ByteBuilder b;
    const char tag[4] = {'G', '0', '0', char('0' + tagVersion)};
    b.Raw(tag, 4);
    // A sceneByte of 40 is stored as 215.
    if (tagVersion == 2)
        b.U8(uint8_t(255 - scene.sceneByte));
    b.I32s({scene.viewLeft, scene.viewTop, scene.viewRight, scene.viewBottom});
    // The offset stays 0 without a root. Otherwise it is the size of the header, 25 bytes for tag
    // version 2 and 24 for the others, which is also the base for the offsets inside the root's
    // record.
    const size_t slot = b.Size();
    b.U32(0);
    if (!scene.root)
        return b.bytes;
    const uint32_t at = uint32_t(b.Size());
    b.PatchU32(slot, at);
    b.Raw(tagVersion == 0 ? UntaggedTileGfx(*scene.root, at) : LooseTileGfx(*scene.root, treeTagVersion, at));
    return b.bytes;
}

} // namespace kit
