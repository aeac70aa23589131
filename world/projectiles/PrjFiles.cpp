// Reading and writing the .prj launch tables of the projectile table.
#include <algorithm>
#include <string>

#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/projectiles/ProjectileTable.h"
#include "world/projectiles/TaggedFields.h"

using namespace tagfields;

namespace {

constexpr char kAnimationsFolder[] = "Animations\\";
constexpr size_t kAnimationsFolderLength = sizeof(kAnimationsFolder) - 1;
// "approx" is only a hint: room for at most this many entries is reserved
// ahead, whatever a file claims.
constexpr int32_t kMaxReserved = 256;

// Attributes shared by char, item and proj elements; one that is not given leaves an empty name or
// an approx of 0.
struct ElementAttributes {
    std::string name;
    int32_t approx = 0;
};

bool ReadElementAttributes(TagReader& reader, ElementAttributes& out)
{
    return ReadAttributes(reader, [&](const char16_t* name, const char16_t* value) {
        if (Is(name, u"name"))
            out.name = Narrow(value);
        else if (Is(name, u"approx"))
            ParseWholeInt(value, &out.approx); // a hint that does not read counts as none
        return true;
    });
}

// Appends a fresh element, reserving room for `approx` of them first.
template <class T>
T* AppendReserved(DynArray<T>& list, int32_t approx)
{
    // An approx of 1 or less, negative ones included, reserves nothing; 5000 reserves as if it
    // were 256.
    if (approx > 1)
        list.Grow(static_cast<uint32_t>(std::min(approx, kMaxReserved)));
    return AppendNew(list);
}

template <class T>
T* FindOrAppend(DynArray<T>& list, const std::string& name, int32_t approx)
{
    // Stored names are cut to kPrjNameSize, so the search must use the cut form too. Otherwise an
    // overlong name would not match its own stored copy and a repeated element would be appended
    // twice.
    char cut[kPrjNameSize];
    SafeStrCopy(cut, kPrjNameSize, name.c_str());
    for (T& element : list)
        if (StrCmpI(element.name, cut) == 0)
            return &element;
    T* element = AppendReserved(list, approx);
    if (element != nullptr)
        SafeStrCopy(element->name, kPrjNameSize, cut);
    return element;
}

// The last move read in this load: a missing attribute repeats its value.
struct MoveMemory {
    bool any = false;
    PrjMove last;
};

bool ReadMove(TagReader& reader, PrjProj& proj, MoveMemory& memory)
{
    // Starts from the previous move, so attributes that are present overwrite and the others carry
    // over. After move 3, sprite 12, dx 5, dy 0, a tag with only sprite="13" yields 3, 13, 5, 0.
    PrjMove move = memory.last;
    int32_t approx = 0;
    bool given[4] = {};
    const bool ok = ReadAttributes(reader, [&](const char16_t* name, const char16_t* value) {
        int32_t* fields[4] = {&move.move, &move.sprite, &move.dx, &move.dy};
        static const char16_t* const kNames[4] = {u"move", u"sprite", u"dx", u"dy"};
        for (int i = 0; i < 4; ++i) {
            if (Is(name, kNames[i])) {
                given[i] = true;
                // Unlike approx, a number that does not parse is reported to ReadAttributes as a
                // failure.
                return ParseWholeInt(value, fields[i]);
            }
        }
        if (Is(name, u"approx"))
            ParseWholeInt(value, &approx);
        return true;
    });
    if (!ok)
        return false;
    if (!memory.any && !(given[0] && given[1] && given[2] && given[3]))
        return false; // the first move of a load gives all four
    memory.any = true;
    // The merged move is remembered, not just the attributes given, so a value can carry on
    // through a whole run of moves that omit it.
    memory.last = move;
    PrjMove* added = AppendReserved(proj.moves, approx);
    if (added == nullptr)
        return false;
    *added = move;
    // A move has no children; its closing tag must come next.
    return reader.ReadClosingTag(u"move");
}

// The children of an element, each of which must be `childName`; read(...)
// reads one of them with its attributes. Then the element's closing tag.
template <class ReadChild>
bool ReadChildren(TagReader& reader, const char16_t* elementName, const char16_t* childName, ReadChild read)
{
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(elementName);
        // The name is checked before read() runs, because read() goes on to consume that child's
        // attributes and content.
        if (!Is(reader.name, childName) || !read())
            return false;
    }
}

bool ReadProj(TagReader& reader, PrjItem& item, MoveMemory& memory)
{
    ElementAttributes attributes;
    if (!ReadElementAttributes(reader, attributes))
        return false;
    // A proj name that repeats within its item continues the existing proj, adding its moves after
    // those already there. The pointer stays good while the children are read, since ReadMove
    // appends to proj->moves and not to item.projs.
    PrjProj* proj = FindOrAppend(item.projs, attributes.name, attributes.approx);
    if (proj == nullptr)
        return false;
    const bool ok = ReadChildren(reader, u"proj", u"move", [&] { return ReadMove(reader, *proj, memory); });
    // Runs after a failed read too, as the moves read up to the error stay in the proj.
    proj->moves.Compact();
    return ok;
}

bool ReadItem(TagReader& reader, PrjCharEntry& entry, MoveMemory& memory)
{
    ElementAttributes attributes;
    if (!ReadElementAttributes(reader, attributes))
        return false;
    PrjItem* item = FindOrAppend(entry.items, attributes.name, attributes.approx);
    if (item == nullptr)
        return false;
    const bool ok = ReadChildren(reader, u"item", u"proj", [&] { return ReadProj(reader, *item, memory); });
    // By now every ReadProj call has returned, so no pointer into projs is in use when the list is
    // compacted.
    item->projs.Compact();
    return ok;
}

std::u16string ApproxAttribute(bool first, uint32_t count)
{
    // Only the first of a group of siblings carries the count, which is when the reader can
    // reserve for all of them: of three items the first gets approx="3" and the others none.
    return first ? u"approx=\"" + Number(count) + u"\" " : std::u16string();
}

} // namespace

// Adds one file's launch tables to the table under a key made from the file's name. False means
// the file did not open, had the wrong version or broke off at an error; in the last case the
// entries read before the error remain.
bool ProjectileTable::LoadPrj(const char* npName, bool keep, bool prefix)
{
    if (npName == nullptr)
        return false;
    const std::string path = std::string(prefix ? kAnimationsFolder : "") + npName + ".prj";
    std::string key = WithoutExtension(path.c_str());
    // The folder is dropped so that both ways of naming a file share one key: "hero" with prefix
    // and "Animations\hero" without it both give "hero".
    if (key.size() >= kAnimationsFolderLength &&
        StrCmpI(key.substr(0, kAnimationsFolderLength).c_str(), kAnimationsFolder) == 0)
        key.erase(0, kAnimationsFolderLength);

    // Done before the file is opened, so a failed open does not spare the earlier tables. With
    // keep set, a file whose key is already present extends that entry.
    if (!keep)
        ClearPrj();

    TagReader reader;
    if (!reader.Open(path.c_str(), nullptr, false) || !ReadVersion(reader, u"1.0"))
        return false;

    // One memory serves the whole load: the last move carries over from one proj, item or char to
    // the next, but not into another load.
    MoveMemory memory;
    bool ok = true;
    while (ok) {
        bool end = false;
        if (!reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        ElementAttributes attributes;
        if (!Is(reader.name, u"char") || !ReadElementAttributes(reader, attributes)) {
            ok = false;
            break;
        }
        // Every "char" element of the file adds to the entry of the file's name.
        const int index = FindKey(key.c_str());
        // The element's own name attribute plays no part in this lookup. The first char element
        // creates the entry and later ones find it through its key, so approx matters only for the
        // first.
        PrjCharEntry* entry = index >= 0 ? &_entries.data[index] : AppendReserved(_entries, attributes.approx);
        if (entry == nullptr) {
            ok = false;
            break;
        }
        if (index < 0)
            entry->key = key;
        ok = ReadChildren(reader, u"char", u"item", [&] { return ReadItem(reader, *entry, memory); });
        entry->items.Compact();
    }
    _entries.Compact();
    return ok;
}

// Writes the whole table as text that LoadPrj accepts. The text is built completely in memory and
// written in one go at the end.
bool ProjectileTable::SavePrj(const char* npFileName) const
{
    BufferedFileWrite file;
    if (npFileName == nullptr || !file.Open(npFileName, nullptr))
        return false;
    std::u16string text = u"<version>1.0</version>\n";
    for (uint32_t c = 0; c < _entries.count; ++c) {
        const PrjCharEntry& entry = _entries.data[c];
        text += u"<char " + ApproxAttribute(c == 0, _entries.count) + u"name=\"" + Escaped(entry.key.c_str()) +
                u"\">\n";
        for (uint32_t i = 0; i < entry.items.count; ++i) {
            const PrjItem& item = entry.items.data[i];
            text += u"  <item " + ApproxAttribute(i == 0, entry.items.count) + u"name=\"" + Escaped(item.name) +
                    u"\">\n";
            for (uint32_t p = 0; p < item.projs.count; ++p) {
                const PrjProj& proj = item.projs.data[p];
                text += u"    <proj " + ApproxAttribute(p == 0, item.projs.count) + u"name=\"" +
                        Escaped(proj.name) + u"\">\n";
                for (uint32_t m = 0; m < proj.moves.count; ++m) {
                    const PrjMove& move = proj.moves.data[m];
                    // All four values are written for every move, which meets ReadMove's demand on
                    // the first move of a load and leaves nothing to carry over.
                    text += u"      <move " + ApproxAttribute(m == 0, proj.moves.count) + u"move=\"" +
                            Number(move.move) + u"\" sprite=\"" + Number(move.sprite) + u"\" dx=\"" +
                            Number(move.dx) + u"\" dy=\"" + Number(move.dy) + u"\"></move>\n";
                }
                text += u"    </proj>\n";
            }
            text += u"  </item>\n";
        }
        text += u"</char>\n";
    }
    const bool ok = WriteByteOrderMark(file) && WriteUtf16(file, text);
    // Close comes first in the condition so that it runs even when a write has failed; its own
    // failure also makes the save answer false.
    return file.Close() && ok;
}
