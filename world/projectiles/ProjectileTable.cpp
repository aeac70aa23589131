// The projectile details and the lookups of the projectile table; the .prj
// launch tables are read and written in PrjFiles.cpp.
#include "world/projectiles/ProjectileTable.h"

#include <algorithm>
#include <string>

#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/projectiles/TaggedFields.h"

using namespace tagfields;

namespace {

// One child of a "projectile" element; false for an unknown child or a
// number that does not read.
bool ReadDetailsChild(TagReader& reader, ProjectileDetails& details)
{
    // The name is copied before the text is read, because the field choice and the closing-tag
    // check below still need the child's own name.
    const std::u16string name = reader.name;
    if (!reader.ReadText(true))
        return false;
    int number = 0;
    if (Is(name.c_str(), u"moveType")) {
        if (!ParseWholeInt(reader.value, &number))
            return false;
        // The cast keeps the low eight bits, so values from 0 to 255 are stored unchanged.
        details.moveType = static_cast<uint8_t>(number);
    } else if (Is(name.c_str(), u"speed")) {
        // The whole text must be the number: "900" is stored, while "900px" stops at the p and
        // fails the child, leaving the default speed in place.
        if (!ParseWholeInt(reader.value, &details.speed))
            return false;
    } else if (Is(name.c_str(), u"range")) {
        if (!ParseWholeInt(reader.value, &details.range))
            return false;
    } else if (Is(name.c_str(), u"soundHit")) {
        // Trimming comes first so that blanks around the path do not use up the 39 characters the
        // field can hold.
        const std::u16string text = Trimmed(reader.value);
        NarrowField(details.soundHit, text.c_str());
    } else {
        return false;
    }
    return reader.ReadClosingTag(name.c_str());
}

// Expects the reader just behind the element's name. Attributes other than name are skipped, but
// an unknown child fails the element. Fields without a child keep their defaults.
bool ReadProjectile(TagReader& reader, ProjectileDetails& details)
{
    for (;;) {
        const DWORD start = reader.GetPosition();
        if (!reader.ReadAttribute(true)) {
            // A failed read means either no more attributes or a malformed one. Going back lets
            // the ">" test below tell them apart.
            reader.SeekTo(start, true);
            break;
        }
        if (Is(reader.name, u"name"))
            NarrowField(details.name, reader.value);
    }
    if (!AtTagEnd(reader) || !reader.SkipTagEnd())
        return false;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"projectile");
        if (!ReadDetailsChild(reader, details))
            return false;
    }
}

} // namespace

// ---- details ------------------------------------------------------------------------------

bool ProjectileTable::LoadDetails(const char* npFileName)
{
    _details.Free();
    TagReader reader;
    // The version element is consumed here, so the loop starts at the first projectile.
    bool ok = npFileName != nullptr && reader.Open(npFileName, nullptr, false) && ReadVersion(reader, u"1.0");
    while (ok) {
        bool end = false;
        if (!reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        if (!Is(reader.name, u"projectile")) {
            ok = false;
            break;
        }
        // The element joins the list before it is read, so a failure leaves it half filled until
        // the list is freed below. The pointer is used only in this round, since a later append
        // may move the array.
        ProjectileDetails* details = AppendNew(_details);
        ok = details != nullptr && ReadProjectile(reader, *details);
    }
    if (!ok) {
        // A half-read list would not be sorted: no details at all.
        _details.Free();
        return false;
    }
    // FindDetails relies on this order and must compare with the same StrCmpI.
    std::sort(_details.begin(), _details.end(), [](const ProjectileDetails& a, const ProjectileDetails& b) {
        return StrCmpI(a.name, b.name) < 0;
    });
    _details.Compact();
    return true;
}

// Binary search: with arrow, bolt and fire, looking for "Fire" tries index 1, moves low to 2 and
// returns 2. If names repeat, any of the equal ones may be returned.
int ProjectileTable::FindDetails(const char* npName) const
{
    if (npName == nullptr)
        return -1;
    int low = 0;
    // The cast comes before the subtraction, so an empty list gives -1 and the loop is skipped.
    int high = static_cast<int>(_details.count) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = StrCmpI(_details.data[middle].name, npName);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

const ProjectileDetails* ProjectileTable::GetDetails(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= _details.count)
        return nullptr;
    return &_details.data[index];
}

// ---- launch-table lookups -------------------------------------------------------------

void ProjectileTable::ClearPrj()
{
    _entries.Free();
}

// The pointer leads into the array itself, so do not keep it across a call that loads or clears
// entries.
const PrjCharEntry* ProjectileTable::GetCharEntry(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= _entries.count)
        return nullptr;
    return &_entries.data[index];
}

// Entries are not sorted here, so this walks them in order and returns the first match;
// "Archer.prj" finds the key "archer".
int ProjectileTable::FindKey(const char* npKey) const
{
    const std::string wanted = WithoutExtension(npKey);
    for (uint32_t i = 0; i < _entries.count; ++i)
        if (StrCmpI(WithoutExtension(_entries.data[i].key.c_str()).c_str(), wanted.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

int ProjectileTable::FindCharEntry(const char* npName, bool load)
{
    if (npName == nullptr || npName[0] == 0)
        return -1;
    int index = FindKey(npName);
    if (index >= 0 || !load)
        return index;
    // The first true keeps the entries already loaded. A failure is not remembered, so the next
    // call with load set tries the file again.
    if (!LoadPrj(WithoutExtension(npName).c_str(), true, true))
        return -1;
    // Searching again also covers a load that succeeds without producing an entry of this name.
    return FindKey(npName);
}

// The result counts within this entry alone and is the item index that FindProjEntry takes with
// the same entry.
int ProjectileTable::FindItemEntry(int entry, const char* npItemName) const
{
    const PrjCharEntry* character = GetCharEntry(entry);
    if (character == nullptr || npItemName == nullptr)
        return -1;
    for (uint32_t i = 0; i < character->items.count; ++i)
        if (StrCmpI(character->items.data[i].name, npItemName) == 0)
            return static_cast<int>(i);
    return -1;
}

int ProjectileTable::FindProjEntry(int entry, int item, const char* npProjName) const
{
    const PrjCharEntry* character = GetCharEntry(entry);
    // The null test must precede the range test, which reads the entry's item count.
    if (character == nullptr || npProjName == nullptr || item < 0 ||
        static_cast<uint32_t>(item) >= character->items.count)
        return -1;
    const PrjItem& owner = character->items.data[item];
    for (uint32_t i = 0; i < owner.projs.count; ++i)
        if (StrCmpI(owner.projs.data[i].name, npProjName) == 0)
            return static_cast<int>(i);
    return -1;
}
