// TileGfx files: the packed record of the scene files, the loose tool
// records "T000" to "T002" and the untagged body of the oldest scene files.
//
// Every count, offset and length is checked against what the data can hold;
// nesting is limited and every loose record offset is followed at most once,
// so a record that points back at itself cannot make the reader loop.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Report.h"
#include "scene/SerialIO.h"
#include "scene/objects/IGfxMan.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/TreeFileIO.h"
#include "scene/trees/VirtualTileGfx.h"

namespace {

// Deeper trees are refused (real scenes nest a few levels).
constexpr int kMaxDepth = 64;
constexpr int32_t kShow = VirtualTileGfx::kShowCommand;

// Always returns false, so a reader can report the damage and give up in one return statement. The
// text is cut to fit the 160-byte line.
bool Damaged(const char* what)
{
    char line[160];
    std::snprintf(line, sizeof line, "ERROR: Damaged TILEGFX record: %s.", what);
    Report(line);
    return false;
}

// Takes over the animations in the vector and frees the target's old ones. Null entries are copied
// too, because the back count and the sprite indexes count slots, not only filled ones. An empty
// vector allocates nothing.
void InstallSprites(SimpleArray<Animation*>& target, const std::vector<Animation*>& read)
{
    target.DestroyOwned();
    if (read.empty())
        return;
    target.data = new Animation*[read.size()];
    target.count = int32_t(read.size());
    for (size_t i = 0; i < read.size(); ++i)
        target.data[i] = read[i];
}

template <class T>
void InstallOwned(SimpleArray<T*>& target, std::vector<T*>& read)
{
    // The pointers now belong to the target. Clearing the vector below leaves the target's list as
    // the only holder.
    for (T* p : read)
        target.Append(p);
    read.clear();
}

// Shows the virtual groups that are not shown, so that their animations
// carry their saved states while they are written; the groups keep their
// recorded command. Restore hands it back (a recorded 22 hides again).
class ShownForWriting {
public:
    explicit ShownForWriting(SimpleArray<VirtualTileGfx*>& groups)
    {
        // Empty slots and groups already on the show command are passed over and need no
        // restoring. For a recorded 22 the group is shown, lastCommand goes back to 22 at once,
        // and the pair (group, 22) is remembered.
        for (VirtualTileGfx* v : groups) {
            if (!v || v->lastCommand == kShow)
                continue;
            const int32_t recorded = v->lastCommand;
            v->DoCommand(kShow, 0, 0);
            v->lastCommand = recorded;
            changed.emplace_back(v, recorded);
        }
    }
    ~ShownForWriting()
    {
        // Covers the groups that RestoreNow has not handled yet. The groups are not owned here, so
        // they must outlive this object.
        for (auto& [v, recorded] : changed)
            Restore(v, recorded);
    }
    // Puts one group back early, as soon as its own record is written. A group that was not
    // changed is not in the list, and nothing happens.
    void RestoreNow(VirtualTileGfx* v)
    {
        for (auto it = changed.begin(); it != changed.end(); ++it)
            if (it->first == v) {
                Restore(v, it->second);
                // Without the erase the destructor would run the recorded command a second time.
                // The erase also invalidates the iterator, so the function returns right after it.
                changed.erase(it);
                return;
            }
    }

private:
    static void Restore(VirtualTileGfx* v, int32_t recorded)
    {
        // The group is really shown at this point while lastCommand holds the recorded value. The
        // field is set to match the real state before the recorded command runs.
        v->lastCommand = kShow;
        v->DoCommand(recorded, 0, 0);
    }
    std::vector<std::pair<VirtualTileGfx*, int32_t>> changed;
};

} // namespace

// ---- packed record ---------------------------------------------------------------------------------------

class TileGfxPackedReader {
public:
    static bool Read(TileGfx& node, SerialReader& reader, int depth);
};

// Reads one node and, by calling itself, its whole subtree in the order WritePacked writes it.
// Past the version check a failure leaves the node partly replaced, not as it was, so a caller
// must not go on using it as the old node.
bool TileGfxPackedReader::Read(TileGfx& node, SerialReader& reader, int depth)
{
    NoteInteractiveShapeChange(); // the node's groups and children are replaced
    int32_t version = -1;
    if (!serial::ReadI32(reader, version))
        return Damaged("no version");
    if (version != 0) {
        Report("Unknown version of TILEGFX file");
        return false;
    }
    std::string readName;
    if (!serial::ReadName(reader, readName))
        return Damaged("bad name");
    // The packed record has no separate mark for a missing name: an empty string becomes a null
    // name.
    node.SetName(readName.empty() ? nullptr : readName.c_str());
    uint8_t flags = 0;
    int32_t rect[4] = {}, back = 0, count = 0;
    if (!serial::ReadU8(reader, flags) || !serial::ReadI32(reader, rect[0]) || !serial::ReadI32(reader, rect[1]) ||
        !serial::ReadI32(reader, rect[2]) || !serial::ReadI32(reader, rect[3]) || !serial::ReadI32(reader, back) ||
        !serial::ReadI32(reader, count))
        return Damaged("short header");
    node.flags = flags;
    node.x = rect[0], node.y = rect[1], node.width = rect[2], node.height = rect[3];
    node.InvalidateBounds();
    // The old groups refer to the old sprites.
    node.groups.DestroyOwned();
    // Both group lists go before InstallSprites frees the animations. Moving this below the sprite
    // part would leave groups pointing at deleted sprites.
    node.virtualGroups.DestroyOwned();
    if (count < 0)
        return Damaged("negative sprite count");

    // Sprites: read one by one, so a lying count ends with the data.
    std::vector<Animation*> read;
    // A failure in the sprite loop only clears this flag. The sprites read so far are still
    // installed below, so the node owns and later frees them, and only then does the function
    // return false.
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present)) {
            ok = Damaged("short sprite list");
            break;
        }
        // An empty slot stays in the list as null, so the sprites after it keep their indexes.
        if (!present) {
            read.push_back(nullptr);
            continue;
        }
        auto* a = new Animation;
        if (a->Deserialize(reader, nullptr)) {
            read.push_back(a);
        } else {
            delete a;
            ok = Damaged("bad sprite");
        }
    }
    InstallSprites(node.sprites, read);
    // The count is compared with the slots really read, not with the header's count. With 3
    // sprites installed, a back count of 5 becomes 3 and -1 becomes 0. This is reported but does
    // not fail the read.
    if (back < 0 || back > node.sprites.count) {
        char line[160];
        std::snprintf(line, sizeof line, "ERROR: TILEGFX record has %d back sprites of %d.", back, node.sprites.count);
        Report(line);
        back = back < 0 ? 0 : node.sprites.count;
    }
    node.backCount = back;
    if (!ok)
        return false;

    // The old grid goes before the presence byte is read, so a record without a grid leaves the
    // node with none. The pointer is cleared at once because the returns below would otherwise
    // leave it dangling.
    delete node.grid;
    node.grid = nullptr;
    uint8_t gridPresent = 0;
    if (!serial::ReadU8(reader, gridPresent))
        return Damaged("no grid byte");
    if (gridPresent) {
        auto* grid = new TransparencyMap;
        if (!grid->Read(reader)) {
            delete grid;
            return Damaged("bad grid");
        }
        node.grid = grid;
    }

    int32_t arrayVersion = -1, groupCount = 0;
    if (!serial::ReadI32(reader, arrayVersion))
        return Damaged("no group array");
    // Any other array version is read as an array with nothing behind it: no count is taken, and
    // reading goes straight on to the virtual array's version.
    if (arrayVersion == 0) {
        if (!serial::ReadI32(reader, groupCount) || groupCount < 0)
            return Damaged("bad group count");
        for (int32_t i = 0; i < groupCount; ++i) {
            uint8_t present = 0;
            if (!serial::ReadU8(reader, present))
                return Damaged("short group list");
            // Unlike sprites, empty group slots are dropped, so the node's list can be shorter
            // than groupCount.
            if (!present)
                continue;
            // The group is given the node's sprite array, so the sprites must be installed before
            // any group is read.
            auto* g = new IGfxMan(&node, nullptr, node.sprites.data, node.sprites.count);
            if (!g->Deserialize(reader)) {
                delete g;
                return Damaged("bad group");
            }
            node.groups.Append(g);
        }
    }

    int32_t virtualVersion = -1, virtualCount = 0;
    if (!serial::ReadI32(reader, virtualVersion))
        return Damaged("no virtual array");
    if (virtualVersion == 0) {
        if (!serial::ReadI32(reader, virtualCount) || virtualCount < 0)
            return Damaged("bad virtual count");
        for (int32_t i = 0; i < virtualCount; ++i) {
            uint8_t present = 0;
            if (!serial::ReadU8(reader, present))
                return Damaged("short virtual list");
            if (!present)
                continue;
            auto* v = new VirtualTileGfx;
            if (!v->ReadPacked(reader, node.sprites.data, node.sprites.count)) {
                delete v;
                return false;
            }
            node.virtualGroups.Append(v);
        }
    }

    // The old children go only here, after sprites, grid and groups have been read without error.
    node.children.DestroyOwned();
    int32_t childCount = 0;
    if (!serial::ReadI32(reader, childCount) || childCount < 0)
        return Damaged("bad child count");
    std::vector<TileGfx*> children;
    for (int32_t i = 0; i < childCount && ok; ++i) {
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present)) {
            ok = Damaged("short child list");
            break;
        }
        if (!present)
            continue;
        // The root has depth 0, so the deepest node allowed has depth 63, which makes 64 levels.
        // Only a present child is refused; a node at the last level may still list empty slots.
        if (depth + 1 >= kMaxDepth) {
            ok = Damaged("nested too deeply");
            break;
        }
        auto* child = new TileGfx;
        // The reader is a plain stream with no way to find the next record, so a failed child ends
        // the list. The children completed before it are still installed below, and the false
        // result travels up to the root.
        if (Read(*child, reader, depth + 1)) {
            children.push_back(child);
        } else {
            delete child;
            ok = false;
        }
    }
    InstallOwned(node.children, children);
    node.ReleaseUnsharedGroups();
    node.InvalidateBounds();
    return ok;
}

bool TileGfx::ReadPacked(SerialReader& reader) { return TileGfxPackedReader::Read(*this, reader, 0); }

bool TileGfx::WritePacked(SerialWriter& writer)
{
    // Made before the sprites are written, as their states depend on the groups being shown. It
    // lives until the function returns and then puts the recorded commands back.
    ShownForWriting shown(virtualGroups);
    bool ok = serial::WriteI32(writer, 0);
    // The write stands before "&& ok", so later fields are still written after a failure and the
    // result stays false. WriteTileGfx has the operands the other way round and stops at the first
    // failure.
    ok = serial::WriteName(writer, name) && ok;
    ok = serial::WriteU8(writer, flags) && ok;
    // The order must match the header in TileGfxPackedReader::Read: rectangle, back count, then
    // sprite count.
    for (int32_t v : {x, y, width, height, backCount, sprites.count})
        ok = serial::WriteI32(writer, v) && ok;
    for (Animation* s : sprites) {
        ok = serial::WriteU8(writer, s ? 1 : 0) && ok;
        if (s)
            ok = s->Serialize(writer, nullptr) && ok;
    }
    ok = serial::WriteU8(writer, grid ? 1 : 0) && ok;
    if (grid)
        ok = grid->Write(writer) && ok;
    // The leading 0 is the array version, the one value for which the reader goes on to a count.
    ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, groups.count) && ok;
    for (IGfxMan* g : groups) {
        ok = serial::WriteU8(writer, g ? 1 : 0) && ok;
        if (g)
            ok = g->Serialize(writer) && ok;
    }
    ok = serial::WriteI32(writer, 0) && serial::WriteI32(writer, virtualGroups.count) && ok;
    for (VirtualTileGfx* v : virtualGroups) {
        ok = serial::WriteU8(writer, v ? 1 : 0) && ok;
        if (v) {
            // The record carries the recorded command, not the shown state.
            ok = v->WritePacked(writer, sprites.data, sprites.count) && ok;
        }
    }
    ok = serial::WriteI32(writer, children.count) && ok;
    // Each child writes a complete record with its own version, and the reader calls itself at the
    // same place.
    for (TileGfx* c : children) {
        ok = serial::WriteU8(writer, c ? 1 : 0) && ok;
        if (c)
            ok = c->WritePacked(writer) && ok;
    }
    return ok;
}

// ---- loose records ------------------------------------------------------------------------------------------

class TileGfxLooseReader {
public:
    explicit TileGfxLooseReader(HANDLE f) : file(f), size(LHFS::GetFileSize(f)) {}

    // A tagged record ("T000" to "T002") at the current position.
    bool ReadTagged(TileGfx& node, int depth);
    // The untagged body at the current position.
    bool ReadUntagged(TileGfx& node, int depth) { return ReadBody(node, depth, 0, false); }

private:
    bool ReadBody(TileGfx& node, int depth, int version, bool tagged);
    // Reads an int32 count and that many offsets; false when they cannot all
    // lie in the file.
    bool ReadTable(std::vector<uint32_t>& out, const char* what);
    bool Seek(uint32_t offset) const { return offset < size && loose::SeekTo(file, offset); }
    // Bytes between the read position and the end of the file. It gives 0 when the position is
    // unknown or past the end, so the checks built on it refuse everything but an empty table.
    DWORD Remaining() const
    {
        const DWORD at = loose::Tell(file);
        return at == 0xFFFFFFFFu || at > size ? 0 : size - at;
    }
    bool ReadChildren(TileGfx& node, int depth, bool tagged);
    bool ReadSprites(TileGfx& node, bool back);
    bool ReadGrid(TileGfx& node, uint32_t offset);

    HANDLE file;
    DWORD size;
    std::unordered_set<uint32_t> visited; // record offsets already followed
};

// The count is checked before memory is taken: 1000 offsets need 4000 bytes, so with 400 left the
// table is refused. The product is 64-bit because a count of 0x40000000 times 4 would wrap to 0 in
// 32 bits.
bool TileGfxLooseReader::ReadTable(std::vector<uint32_t>& out, const char* what)
{
    int32_t count = 0;
    if (!loose::ReadI32(file, count) || count < 0 || uint64_t(count) * 4 > Remaining())
        return Damaged(what);
    out.resize(size_t(count));
    for (uint32_t& v : out)
        if (!loose::ReadU32(file, v))
            return Damaged(what);
    return true;
}

bool TileGfxLooseReader::ReadTagged(TileGfx& node, int depth)
{
    char tag[4];
    node.InvalidateBounds();
    if (!loose::ReadBytes(file, tag, 4) || tag[0] != 'T' || tag[1] != '0' || tag[2] != '0' || tag[3] < '0' ||
        tag[3] > '2') {
        Report("Unknown version of TILEGFX file");
        return false;
    }
    // The last tag character selects the optional fields: the name offset from version 1 on, the
    // virtual table in version 2 only.
    return ReadBody(node, depth, tag[3] - '0', true);
}

// Reads the fixed part in file order and follows its offsets on the way; each helper puts the
// position back behind its own table or slot. Children, sprites and groups are added to what the
// node already holds, unlike in the packed reader, which replaces them.
bool TileGfxLooseReader::ReadBody(TileGfx& node, int depth, int version, bool tagged)
{
    NoteInteractiveShapeChange(); // the node gains children and groups
    node.InvalidateBounds();
    if (tagged && version >= 1) {
        uint32_t nameOffset = 0;
        if (!loose::ReadU32(file, nameOffset))
            return Damaged("no name offset");
        if (nameOffset != 0) {
            std::string readName;
            if (!treeio::ReadLooseName(file, nameOffset, readName))
                return Damaged("bad name offset");
            node.SetName(readName.c_str());
        }
    }
    int32_t rect[4] = {};
    for (int32_t& v : rect)
        if (!loose::ReadI32(file, v))
            return Damaged("short header");
    // Position and size must be set before the children are read, because AddChild refuses a child
    // that does not lie inside the node.
    node.MoveTo(rect[0], rect[1]);
    node.SetSize(rect[2], rect[3], true);

    // The three tables follow each other in the file as children, front sprites, back sprites, and
    // this chain must keep that order.
    if (!ReadChildren(node, depth, tagged) || !ReadSprites(node, false) || !ReadSprites(node, true))
        return false;
    uint32_t gridOffset = 0;
    if (!loose::ReadU32(file, gridOffset))
        return Damaged("no grid offset");
    if (gridOffset != 0 && !ReadGrid(node, gridOffset))
        return false;
    // The untagged body ends with the grid offset; groups and virtual groups exist only in tagged
    // records.
    if (!tagged)
        return true;

    int32_t groupCount = 0;
    // A group record takes at least its tag, state and name offset.
    if (!loose::ReadI32(file, groupCount) || groupCount < 0 || uint64_t(groupCount) * 12 > Remaining())
        return Damaged("bad group count");
    for (int32_t i = 0; i < groupCount; ++i) {
        auto* g = new IGfxMan(&node, nullptr, node.sprites.data, node.sprites.count);
        // Group records lie one after another right here, not behind offsets. A failed one leaves
        // no known start for the next, so the whole read stops.
        if (!g->Load(file)) {
            delete g;
            return Damaged("bad group");
        }
        node.groups.Append(g);
    }
    if (version == 2) {
        std::vector<uint32_t> offsets;
        if (!ReadTable(offsets, "bad virtual table"))
            return false;
        // The whole table has been read by now, so this is the position behind it. The seeks in
        // the loop move away from it.
        const DWORD after = loose::Tell(file);
        for (uint32_t offset : offsets) {
            if (offset == 0)
                continue;
            if (!Seek(offset))
                return Damaged("bad virtual offset");
            auto* v = new VirtualTileGfx;
            if (!v->ReadV000(file, node.sprites.data, node.sprites.count)) {
                delete v;
                return false;
            }
            node.virtualGroups.Append(v);
        }
        loose::SeekTo(file, after);
    }
    node.ReleaseUnsharedGroups();
    return true;
}

// Reads the whole offset table first and then visits each record, as every child moves the file
// position. An offset of 0 marks an empty slot and is skipped.
bool TileGfxLooseReader::ReadChildren(TileGfx& node, int depth, bool tagged)
{
    std::vector<uint32_t> offsets;
    if (!ReadTable(offsets, "bad child table"))
        return false;
    const DWORD after = loose::Tell(file);
    for (uint32_t offset : offsets) {
        if (offset == 0)
            continue;
        if (depth + 1 >= kMaxDepth)
            return Damaged("nested too deeply");
        // One set serves the whole tree, since the same reader object reads all levels. If two
        // nodes both list a child at offset 200, the second one fails the read. Only child offsets
        // are entered here.
        if (!visited.insert(offset).second || !Seek(offset))
            return Damaged("bad child offset");
        auto* child = new TileGfx;
        // Children have the same form as their parent: a tagged record holds tagged children, an
        // untagged body holds children without a tag.
        const bool ok = tagged ? ReadTagged(*child, depth + 1) : ReadUntagged(*child, depth + 1);
        if (!ok) {
            delete child;
            return false;
        }
        // A child that does not lie inside the node is left out.
        if (!node.AddChild(child))
            delete child;
    }
    return loose::SeekTo(file, after);
}

// Called first for the front table and then for the back table. With F1 and F2 in the list, B1
// goes in at 0 and B2 at 1, giving B1 B2 F1 F2 with backCount 2. When no front sprite follows, the
// back sprite is simply appended.
bool TileGfxLooseReader::ReadSprites(TileGfx& node, bool back)
{
    std::vector<uint32_t> offsets;
    if (!ReadTable(offsets, back ? "bad back-sprite table" : "bad front-sprite table"))
        return false;
    const DWORD after = loose::Tell(file);
    for (uint32_t offset : offsets) {
        if (offset == 0)
            continue;
        if (!Seek(offset))
            return Damaged("bad sprite offset");
        auto* a = new Animation;
        if (!a->LoadAni(file)) {
            delete a;
            return Damaged("bad sprite");
        }
        if (!back) {
            node.AddSprite(a);
            continue;
        }
        // The back sprites come first, in file order.
        if (node.backCount < node.sprites.count)
            node.InsertSprite(a, node.backCount);
        else
            node.AddSprite(a);
        ++node.backCount;
    }
    return loose::SeekTo(file, after);
}

bool TileGfxLooseReader::ReadGrid(TileGfx& node, uint32_t offset)
{
    const DWORD after = loose::Tell(file);
    int32_t header[4] = {};
    if (!Seek(offset))
        return Damaged("bad grid offset");
    // The header is read here only for the size check. A grid of 100 by 50 needs 10000 bytes at
    // two bytes a cell. Headers with a value of 0 or less skip the check and are left to ReadBody.
    for (int32_t& v : header)
        if (!loose::ReadI32(file, v))
            return Damaged("short grid");
    // The cells must lie in the file before the grid is made.
    if (header[0] > 0 && header[1] > 0 && header[2] > 0 && header[3] > 0 &&
        uint64_t(uint32_t(header[0])) * uint32_t(header[1]) * 2 > Remaining())
        return Damaged("grid larger than the file");
    auto* grid = new TransparencyMap;
    // Seeks to the start of the grid again because ReadBody reads the header itself.
    if (!loose::SeekTo(file, offset) || !grid->ReadBody(file)) {
        delete grid;
        return Damaged("bad grid");
    }
    // The old grid is given up only once the new one has been read completely.
    delete node.grid;
    node.grid = grid;
    return loose::SeekTo(file, after);
}

// A new reader for each call starts with an empty set of visited offsets.
bool TileGfx::ReadTileGfx(HANDLE file) { return TileGfxLooseReader(file).ReadTagged(*this, 0); }

bool TileGfx::ReadUntaggedBody(HANDLE file) { return TileGfxLooseReader(file).ReadUntagged(*this, 0); }

// Writes a fixed part whose offsets are all 0, then appends the name, children, sprites, grid and
// virtual groups behind it and patches each position into its slot. A slot left at 0 reads back as
// empty, so null entries need no other mark.
bool TileGfx::WriteTileGfx(HANDLE file)
{
    // Clamped because it splits the sprite list in two and sizes both tables. With 5 sprites and a
    // back count of 2 the front table gets 3 slots.
    const int back = backCount < 0 ? 0 : (backCount > sprites.count ? sprites.count : backCount);
    bool ok = loose::WriteBytes(file, "T002", 4);
    const DWORD nameSlot = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    for (int32_t v : {x, y, width, height})
        ok = ok && loose::WriteI32(file, v);
    // Writes a count and that many zero slots and returns the position of the first slot. Slot i
    // then lies at that position plus 4 * i, so slot 2 of a table at 40 is at 48.
    auto table = [&](int count) {
        ok = ok && loose::WriteI32(file, count);
        const DWORD at = loose::WriteTell(file);
        for (int i = 0; i < count; ++i)
            ok = ok && loose::WriteI32(file, 0);
        return at;
    };
    const DWORD childTable = table(children.count);
    const DWORD frontTable = table(sprites.count - back);
    const DWORD backTable = table(back);
    const DWORD gridSlot = loose::WriteTell(file);
    ok = ok && loose::WriteI32(file, 0);
    // Only groups with an automaton have a loose record.
    int32_t savable = 0;
    for (IGfxMan* g : groups)
        if (g && g->GetAutomat())
            ++savable;
    if (savable != groups.count)
        Report("WARNING: TileGfx::WriteTileGfx: interactive objects without an automaton are not written.");
    // The reader loads exactly this many records in a row, so the count must use the same test as
    // the loop that saves them.
    ok = ok && loose::WriteI32(file, savable);
    for (IGfxMan* g : groups)
        if (g && g->GetAutomat())
            ok = ok && g->Save(file);
    // Must come before the sprites are appended below, so that they are written in their shown
    // state.
    ShownForWriting shown(virtualGroups);
    const DWORD virtualTable = table(virtualGroups.count);

    // Notes the position, writes the record there and patches the slot only if the write
    // succeeded. Once ok is false nothing more is written, and the remaining slots stay 0.
    auto append = [&](DWORD slot, auto write) {
        if (!ok)
            return;
        const DWORD at = loose::WriteTell(file);
        ok = write() && loose::PatchU32(file, slot, at);
    };
    if (name)
        ok = ok && treeio::AppendLooseName(file, nameSlot, name);
    for (int i = 0; i < children.count; ++i)
        if (TileGfx* c = children[i])
            append(childTable + DWORD(i) * 4, [&] { return c->WriteTileGfx(file); });
    // Front sprites start at index back in the list but at slot 0 in their table: with back 2,
    // sprite 4 belongs to slot 2.
    for (int i = back; i < sprites.count; ++i)
        if (Animation* s = sprites[i])
            append(frontTable + DWORD(i - back) * 4, [&] { return s->WriteAni(file); });
    for (int i = 0; i < back; ++i)
        if (Animation* s = sprites[i])
            append(backTable + DWORD(i) * 4, [&] { return s->WriteAni(file); });
    if (grid)
        append(gridSlot, [&] { return grid->WriteBody(file); });
    // The virtual groups come last because restoring one may change sprite states, and by now all
    // sprites are written. Each group is restored even if its record was skipped. Without sprites
    // no record is written and the slot stays 0.
    for (int i = 0; i < virtualGroups.count; ++i) {
        VirtualTileGfx* v = virtualGroups[i];
        if (v && sprites.count > 0)
            append(virtualTable + DWORD(i) * 4, [&] { return v->WriteV000(file, sprites.data, sprites.count); });
        if (v)
            shown.RestoreNow(v);
    }
    return ok;
}
