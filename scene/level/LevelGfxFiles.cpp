// LevelGfx scene files: the packed "LGFX" form (versions 0 and 1, the second
// with the plane subdivision) and the loose "G000" to "G002" forms.
//
// Versions are checked first; every count is read one entry at a time, so a
// count that lies ends with the data, and the loose root offset must lie in
// the file. A failed record is reported and the reading goes on where the
// file format lets it.
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/FileStreams.h"
#include "scene/LoadingFile.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/TreeFileIO.h"

namespace {

// Returns false in every case, so a caller can report and refuse in one expression: "return
// Damaged(...)" or "ok = Damaged(...)". A text longer than the buffer is cut off, not overrun.
bool Damaged(const char* record, const char* what)
{
    char line[200];
    std::snprintf(line, sizeof line, "ERROR: Damaged %s: %s", record, what);
    ReportLoading(line, ".");
    return false;
}

// The tree's nodes in pre-order (null children are passed over), as the set
// records number them.
void CollectPreorder(TileGfx* node, std::vector<TileGfx*>& out)
{
    // The node goes in before its children, so the root is number 0. A root with children A (which
    // has a child B), null and C gives root 0, A 1, B 2, C 3. Reader and writer both number
    // through this walk; changing its order would make the stored indexes point at other tiles.
    out.push_back(node);
    for (TileGfx* c : node->children)
        if (c)
            CollectPreorder(c, out);
}

// kBadVersion leaves the stream just after the version and the caller goes on with an empty set;
// kShort ends the reading of the segments.
enum class SetRead { kOk, kBadVersion, kShort };

// One TileGfxSet instance record into an empty set.
SetRead ReadSetInstance(SerialReader& reader, const std::vector<TileGfx*>& nodes, TileGfxSet& set)
{
    int32_t version = 0, count = 0;
    if (!serial::ReadI32(reader, version))
        return SetRead::kShort;
    if (version != 0)
        return SetRead::kBadVersion;
    if (!serial::ReadI32(reader, count) || count < 0)
        return SetRead::kShort;
    std::vector<TileGfx*> tiles;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        if (!serial::ReadI32(reader, index))
            return SetRead::kShort;
        // An index outside the tree becomes a null entry instead of being dropped, because
        // carriers are positions in this list. With 3 nodes, the indexes 0, 7, 2 give root, null,
        // node 2, and carrier 2 still means the third entry.
        tiles.push_back(index >= 0 && size_t(index) < nodes.size() ? nodes[size_t(index)] : nullptr);
    }
    std::vector<int32_t> carriers;
    if (!serial::ReadI32(reader, count) || count < 0)
        return SetRead::kShort;
    for (int32_t i = 0; i < count; ++i) {
        int32_t c = 0;
        if (!serial::ReadI32(reader, c))
            return SetRead::kShort;
        carriers.push_back(c);
    }
    // The set is filled only after both lists were read whole, so a short record leaves it
    // untouched. The array pointers are simply overwritten, which is why the set has to come in
    // empty.
    set.tiles.data = tiles.empty() ? nullptr : new TileGfx*[tiles.size()];
    std::copy(tiles.begin(), tiles.end(), set.tiles.data);
    set.tiles.count = int32_t(tiles.size());
    set.carriers.data = carriers.empty() ? nullptr : new int32_t[carriers.size()];
    std::copy(carriers.begin(), carriers.end(), set.carriers.data);
    set.carriers.count = int32_t(carriers.size());
    return SetRead::kOk;
}

} // namespace

// ---- loading -------------------------------------------------------------------------------------------

bool LevelGfx::Load(const char* path)
{
    if (!path)
        return false;
    const LoadingFile loading(path);
    {
        // The packed form is tried first, and the inner block ends this reader's life before the
        // path is opened again below. Read gives false only before it clears the old tree, so the
        // loose reader starts from an unchanged scene.
        BufferedFile packed(path, BufferedFile::kWholeFile);
        if (packed.IsOpen() && Read(packed))
            return true;
    }
    HANDLE file = LHFS::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        char line[600];
        std::snprintf(line, sizeof line, "ERROR: Can't open file: %s", path);
        Report(line);
        return false;
    }
    ErrorLog::RestoreFlags();
    const bool ok = ReadLoose(file);
    LHFS::CloseHandle(file);
    return ok;
}

// Walks the headers without building the scene. False means that the file cannot be opened or its
// header is refused; true with 0 x 0 means that the scene has no root or the root's header is
// unreadable. Both out pointers are written before path is tested, so neither may be null.
bool LevelGfx::ReadRootSize(const char* path, int* npWidth, int* npHeight)
{
    *npWidth = *npHeight = 0;
    if (!path)
        return false;
    // The root's rectangle follows the file's header and the root's name;
    // a root whose header cannot be read keeps the size 0 x 0, as Load
    // leaves it.
    {
        BufferedFile packed;
        char magic[4];
        // Once the magic matches, the answer comes from this branch alone. The loose form needs a
        // tag starting with 'G', so trying it afterwards could not succeed.
        if (packed.Open(path) && packed.Read(magic, 4) && std::memcmp(magic, "LGFX", 4) == 0) {
            int32_t version = -1, view = 0, nodeVersion = -1;
            uint8_t light = 0, present = 0, flags = 0;
            bool ok = serial::ReadI32(packed, version) && (version == 0 || version == 1) &&
                      serial::ReadU8(packed, light);
            // The four view numbers are read into one variable only to step over them.
            for (int i = 0; i < 4; ++i)
                ok = ok && serial::ReadI32(packed, view);
            if (!ok || !serial::ReadU8(packed, present))
                return false; // not a scene Load reads
            std::string name;
            int32_t rect[4] = {};
            if (!present || !serial::ReadI32(packed, nodeVersion) || nodeVersion != 0 ||
                !serial::ReadName(packed, name) || !serial::ReadU8(packed, flags))
                return true;
            for (int32_t& v : rect)
                if (!serial::ReadI32(packed, v))
                    return true;
            // The size counts only if these two numbers can be read as well; a record cut right
            // after the rectangle keeps 0 x 0. The last two rectangle numbers are a width and a
            // height, not a right and bottom edge: 10, 20, 640, 480 gives 640 x 480.
            int32_t back = 0, count = 0;
            if (serial::ReadI32(packed, back) && serial::ReadI32(packed, count)) {
                *npWidth = rect[2];
                *npHeight = rect[3];
            }
            return true;
        }
    }
    HANDLE file = LHFS::CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Gives -1 for a file whose scene header is refused and 0 otherwise, even when the root itself
    // cannot be read. Being a lambda, its early returns all still reach the CloseHandle below.
    const auto root = [&]() -> int {
        char tag[4] = {};
        if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'G' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' ||
            tag[3] > '2')
            return -1;
        const int version = tag[3] - '0';
        uint8_t inverted = 0;
        int32_t view = 0;
        uint32_t offset = 0;
        // Only version 2 has this extra byte. For older versions the test stops before the read,
        // so no byte of the view rectangle is swallowed.
        bool ok = version < 2 || loose::ReadBytes(file, &inverted, 1);
        for (int i = 0; i < 4; ++i)
            ok = ok && loose::ReadI32(file, view);
        if (!ok || !loose::ReadU32(file, offset))
            return -1;
        const DWORD size = LHFS::GetFileSize(file);
        if (offset != 0 && (size == 0xFFFFFFFFu || offset >= size))
            return -1;
        if (offset == 0 || !loose::SeekTo(file, offset))
            return 0;
        // In version 0 the root has no tag and begins with its rectangle. Later versions put a
        // node tag first, and from node tag "T001" on a name offset as well, where 0 means no
        // name.
        if (version > 0) {
            char nodeTag[4] = {};
            if (!loose::ReadBytes(file, nodeTag, 4) || nodeTag[0] != 'T' || nodeTag[1] != '0' ||
                nodeTag[2] != '0' || nodeTag[3] < '0' || nodeTag[3] > '2')
                return 0;
            uint32_t nameOffset = 0;
            std::string name;
            if (nodeTag[3] >= '1' &&
                (!loose::ReadU32(file, nameOffset) ||
                 (nameOffset != 0 && !treeio::ReadLooseName(file, nameOffset, name))))
                return 0;
        }
        int32_t rect[4] = {};
        for (int32_t& v : rect)
            if (!loose::ReadI32(file, v))
                return 0;
        // Placed and sized as the reader places and sizes the root.
        TileGfx node;
        node.MoveTo(rect[0], rect[1]);
        node.SetSize(rect[2], rect[3], true);
        *npWidth = node.width;
        *npHeight = node.height;
        return 0;
    }();
    LHFS::CloseHandle(file);
    return root == 0;
}

// ---- packed form ---------------------------------------------------------------------------------------

bool LevelGfx::Read(SerialReader& reader)
{
    char magic[4];
    // Refused without a report, since Load passes loose files through here too and they are no
    // error.
    if (!reader.Read(magic, 4) || std::memcmp(magic, "LGFX", 4) != 0)
        return false;
    int32_t version = -1;
    if (!serial::ReadI32(reader, version))
        return Damaged(".GFX file", "no version");
    if (version != 0 && version != 1) {
        ReportLoading("Unknown version of .GFX file");
        return false;
    }
    uint8_t light = 0, present = 0;
    int32_t view[4] = {};
    bool ok = serial::ReadU8(reader, light);
    for (int32_t& v : view)
        ok = ok && serial::ReadI32(reader, v);
    // The whole header is read before anything is changed, so up to this point a failure leaves
    // the current scene as it was.
    if (!ok || !serial::ReadU8(reader, present))
        return Damaged(".GFX file", "short header");

    // A new tree: the old one and the segments that point into it go.
    ClearTree();
    sceneByte = light;
    viewRect = Rect{view[0], view[1], view[2], view[3]};
    if (present) {
        // A damaged tree is reported by its reader; what was read stays.
        root = new TileGfx;
        root->ReadPacked(reader);
    }
    // The result is not looked at: a scene whose subdivision is missing or damaged still counts as
    // loaded. With no segments, Display draws the tree instead.
    if (version == 1)
        ReadSubdivision(reader);
    return true;
}

// Gives false only while no segment list could be started. Once the loop has begun the result is
// true, and damage midway keeps the segments read in full before it.
bool LevelGfx::ReadSubdivision(SerialReader& reader)
{
    if (!root)
        return false;
    int32_t version = -1, count = 0;
    if (!serial::ReadI32(reader, version))
        return Damaged("PlaneSubdivision record", "no version");
    if (version != 0) {
        ReportLoading("Unknown version of PlaneSubdivision record");
        return false;
    }
    // Emptied before the count is read, so a record that fails from here on leaves no stale
    // segments behind.
    segments = SimpleArray<LevelGfxSegment>();
    if (!serial::ReadI32(reader, count))
        return Damaged("PlaneSubdivision record", "no segment count");

    std::vector<TileGfx*> nodes;
    // Needs the finished tree: the set records refer to tiles by these numbers, so the tree must
    // be read before the subdivision.
    CollectPreorder(root, nodes);
    // Segments whose sets list the same tiles and carriers share one set: the
    // first one read.
    std::map<std::pair<std::vector<TileGfx*>, std::vector<int32_t>>, Ptr<TileGfxSet>> shared;
    // Grows with the records really read, so the final array is never sized by the stored count. A
    // count of 1000 over data for three segments ends with three; a negative count reads none.
    std::vector<LevelGfxSegment> read;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        int32_t segmentVersion = -1;
        if (!serial::ReadI32(reader, segmentVersion)) {
            ok = Damaged("PlaneSubdivision record", "fewer segments than its count");
            break;
        }
        LevelGfxSegment segment;
        if (segmentVersion != 0) {
            // The segment stays empty; the next one is read from here.
            ReportLoading("Unknown version of LevelGfxSegment record");
            read.push_back(segment);
            continue;
        }
        int32_t r[4] = {};
        uint8_t hasSet = 0;
        for (int32_t& v : r)
            ok = ok && serial::ReadI32(reader, v);
        // Leaves before the push_back, so a half-read segment never joins the list.
        if (!ok || !serial::ReadU8(reader, hasSet)) {
            ok = Damaged("LevelGfxSegment record", "the file ends early");
            break;
        }
        segment.rect = Rect{r[0], r[1], r[2], r[3]};
        if (hasSet) {
            Ptr<TileGfxSet> set(new TileGfxSet);
            // Only a short record stops the loop. A set of unknown version stays empty, and the
            // next segment is read from just behind that version number.
            if (ReadSetInstance(reader, nodes, *set) == SetRead::kShort) {
                ok = Damaged("TileGfxSet record", "the file ends early");
                break;
            }
            std::vector<TileGfx*> tiles(set->tiles.begin(), set->tiles.end());
            std::vector<int32_t> carriers(set->carriers.begin(), set->carriers.end());
            // try_emplace keeps the entry already there, so a later equal set is dropped in favour
            // of the first. If segments 0 and 2 both list tiles 0, 4 and carrier 1, segment 2 gets
            // segment 0's set. The lists are compared in order: tiles 4, 0 would be another set.
            auto [at, isNew] = shared.try_emplace({std::move(tiles), std::move(carriers)}, set);
            segment.set = at->second;
        }
        read.push_back(segment);
    }
    if (!read.empty()) {
        segments.data = new LevelGfxSegment[read.size()];
        std::copy(read.begin(), read.end(), segments.data);
        segments.count = int32_t(read.size());
    }
    return true;
}

// ---- loose form ------------------------------------------------------------------------------------------

bool LevelGfx::ReadLoose(HANDLE file)
{
    char tag[4] = {};
    const bool tagged = loose::ReadBytes(file, tag, 4);
    if (!tagged || tag[0] != 'G' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' || tag[3] > '2') {
        ReportLoading("Unknown version of GFX file");
        return false;
    }
    const int version = tag[3] - '0';
    uint8_t inverted = 0;
    int32_t view[4] = {};
    uint32_t offset = 0;
    bool ok = version < 2 || loose::ReadBytes(file, &inverted, 1);
    for (int32_t& v : view)
        ok = ok && loose::ReadI32(file, v);
    if (!ok || !loose::ReadU32(file, offset))
        return Damaged("GFX file", "short header");
    const DWORD size = LHFS::GetFileSize(file);
    // 0xFFFFFFFF is what a failed size query returns. For a file of 1000 bytes the offsets 1 to
    // 999 pass and 1000 is refused; 0 means there is no root. The check comes before ClearTree, so
    // a refused file leaves the scene alone.
    if (offset != 0 && (size == 0xFFFFFFFFu || offset >= size))
        return Damaged("GFX file", "the root's offset lies outside the file");

    ClearTree();
    // A stored 55 becomes 200. Versions 0 and 1 have no such byte, and nothing is assigned for
    // them here.
    if (version == 2)
        sceneByte = uint8_t(255 - inverted);
    viewRect = Rect{view[0], view[1], view[2], view[3]};
    if (offset != 0) {
        // The tree lies elsewhere in the file, so the position behind the header is kept and
        // restored below, whether or not the tree could be read.
        const DWORD back = loose::Tell(file);
        root = new TileGfx;
        // A damaged tree is reported by its reader; what was read stays.
        if (loose::SeekTo(file, offset)) {
            if (version == 0)
                root->ReadUntaggedBody(file);
            else
                root->ReadTileGfx(file);
        }
        loose::SeekTo(file, back);
    }
    return true;
}

// ---- writers --------------------------------------------------------------------------------------------------

bool LevelGfx::Save(const char* path)
{
    if (!path)
        return false;
    FileWriterWin32 file;
    if (!file.Open(path))
        return false;
    const bool ok = Write(file);
    file.Close();
    return ok;
}

bool LevelGfx::Write(SerialWriter& writer)
{
    // Always writes version 1, the one that has a subdivision after the tree.
    bool ok = writer.Write("LGFX", 4) && serial::WriteI32(writer, 1) && serial::WriteU8(writer, sceneByte);
    // With "&& ok" on the right, the write is still attempted after an earlier failure and ok only
    // remembers it. The readers put ok first, which stops them at the first failure.
    for (int32_t v : {viewRect.left, viewRect.top, viewRect.right, viewRect.bottom})
        ok = serial::WriteI32(writer, v) && ok;
    ok = serial::WriteU8(writer, root ? 1 : 0) && ok;
    if (root)
        ok = root->WritePacked(writer) && ok;
    return WriteSubdivision(writer) && ok;
}

bool LevelGfx::WriteSubdivision(SerialWriter& writer)
{
    std::unordered_map<const TileGfx*, int32_t> numbers;
    int32_t nodeCount = 0;
    if (root) {
        std::vector<TileGfx*> nodes;
        CollectPreorder(root, nodes);
        for (size_t i = 0; i < nodes.size(); ++i)
            numbers.try_emplace(nodes[i], int32_t(i));
        nodeCount = int32_t(nodes.size());
    }
    bool ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, segments.count);
    for (const LevelGfxSegment& s : segments) {
        ok = serial::WriteI32(writer, 0) && ok;
        for (int32_t v : {s.rect.left, s.rect.top, s.rect.right, s.rect.bottom})
            ok = serial::WriteI32(writer, v) && ok;
        // Tiles are stored as node numbers, so without a tree a set cannot be expressed and the
        // segment is written as having none.
        const bool withSet = s.set && root;
        ok = serial::WriteU8(writer, withSet ? 1 : 0) && ok;
        if (!withSet)
            continue;
        const TileGfxSet& set = *s.set;
        int32_t tiles = 0;
        for (TileGfx* t : set.tiles)
            tiles += t ? 1 : 0;
        ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, tiles) && ok;
        for (TileGfx* t : set.tiles) {
            if (!t)
                continue;
            // A tile outside the tree reads back as no tile.
            const auto found = numbers.find(t);
            // There is a root here, so nodeCount is at least 1 and the number is negative, which
            // the reader turns into a null entry. In a tree of 5 nodes a foreign tile is written
            // as -5; a 0 would mean the root.
            ok = serial::WriteI32(writer, found != numbers.end() ? found->second : -nodeCount) && ok;
        }
        ok = serial::WriteI32(writer, set.carriers.count) && ok;
        for (int32_t c : set.carriers)
            ok = serial::WriteI32(writer, c) && ok;
    }
    return ok;
}

bool LevelGfx::WriteLoose(HANDLE file)
{
    // Done before the first byte goes out, so the file holds the tree as this leaves it. It
    // changes the live scene, not a copy, and is not called on the root itself.
    if (root)
        for (TileGfx* c : root->children)
            if (c)
                c->FitTreeToContent();
    // The scene byte is stored as its complement.
    bool ok = loose::WriteBytes(file, "G002", 4);
    const uint8_t inverted = uint8_t(255 - sceneByte);
    ok = ok && loose::WriteBytes(file, &inverted, 1);
    for (int32_t v : {viewRect.left, viewRect.top, viewRect.right, viewRect.bottom})
        ok = ok && loose::WriteI32(file, v);
    // Remembers where the root's offset belongs, as the tree's position is not known yet. In a
    // file written from its start, the tag, the byte and the view take 4 + 1 + 16 bytes, so the
    // slot is at 21 and the tree at 25.
    const DWORD slot = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    if (ok && root) {
        const DWORD at = loose::WriteTell(file);
        // The offset is patched in only after the whole tree was written. Until then it stays 0,
        // which the reader takes as a scene without a root.
        ok = root->WriteTileGfx(file) && loose::PatchU32(file, slot, at);
    }
    return ok;
}
