// The level designer's text report of a map: its chests, barrels, traps,
// character types and doors in five tables. The texts are Czech, in the
// Central European code page (1250), with CR LF line ends.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "world/map/Map.h"

namespace {

// Appends one table to a string shared by the whole report. The caller sets the column widths,
// then calls Heading, Row for the column titles, Rule, Row for each entry and End for the blank
// line.
struct Table {
    std::string& out;
    std::vector<int> widths;

    void Heading(const char* text) { out.append(text).append("\r\n"); }
    void Row(const std::vector<std::string>& cells)
    {
        for (size_t i = 0; i < cells.size(); ++i) {
            out += cells[i];
            const int width = i < widths.size() ? widths[i] : 0;
            // A cell is padded but never cut: one longer than its width pushes the rest of its row
            // to the right. Bytes equal characters here, as the code page has one byte per
            // character.
            for (int n = static_cast<int>(cells[i].size()); n < width; ++n)
                out += ' ';
        }
        out += "\r\n";
    }
    void Rule()
    {
        int total = 0;
        for (int w : widths)
            total += w;
        // The line is as long as the columns together, for example 30 + 10 + 10 + 10 = 60 dashes.
        out.append(static_cast<size_t>(total), '-').append("\r\n");
    }
    void End() { out += "\r\n"; }
};

// The format must contain exactly one int conversion; a result over 63 characters is cut.
std::string Format(const char* format, int a)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, a);
    return buffer;
}

std::string NameAndIndex(const char* name, uint32_t index)
{
    return std::string(name) + " (" + std::to_string(index) + ")";
}

// Effect name and text of a trap; an unknown kind keeps the previous text.
const char* EffectName(uint32_t kind)
{
    switch (kind) {
    case 0: return "Exploze";
    case 1: return "Jed";
    case 2: return "Zmrazeni";
    case 3: return "Alarm";
    case 4: return "Blesk";
    case 5: return "Padajici kameny";
    default: return "ERROR";
    }
}

// The order of the values depends on the kind. For kind 2, values 5, 30, 8, 9 print as range 5 -
// 9, then 30, then 8 seconds; kind 1 prints the second value before the first.
void EffectText(const MapTrap& trap, uint32_t kind, std::string& text)
{
    char buffer[160];
    const int* v = trap.values;
    switch (kind) {
    case 0:
    case 4:
    case 5:
        std::snprintf(buffer, sizeof(buffer), "%d - %d", v[0], v[1]);
        break;
    case 1:
        std::snprintf(buffer, sizeof(buffer), "%d sekund, nebezpe\xE8" "nost %d", v[1], v[0]);
        break;
    case 2:
        std::snprintf(buffer, sizeof(buffer), "%d - %d, zpomalen\xED" " %d, %d sekund", v[0], v[3], v[1], v[2]);
        break;
    case 3:
        // An empty buffer clears the text for this kind, unlike the default case, which returns
        // without touching it.
        buffer[0] = 0;
        break;
    default:
        return;
    }
    text = buffer;
}

} // namespace

// The whole report is built in memory before the file is opened, and the map is only read.
bool Map::WriteReport(const char* npFileName) const
{
    if (!npFileName)
        return false;
    std::string out;

    for (int kind : {IAObj::kChest, IAObj::kBarrel}) {
        Table t{out, {30, 10, 10, 10}};
        t.Heading(kind == IAObj::kChest ? "Truhly, skrine atd.:" : "Sudy atd.:");
        t.Row({"IAObj", "Typ", "Obt\xED" "\x9E" "nost", "Past"});
        t.Rule();
        // Starts at 1 because index 0 stands for no object.
        for (uint32_t i = 1; i < objects.count; ++i) {
            const IAObj& o = objects.data[i];
            // The type and difficulty columns stay blank, but their empty cells are needed to keep
            // the last column in its place.
            if (o.GetKind() == kind)
                t.Row({NameAndIndex(o.name, i), "", "", o.trapId != -1 ? "ano" : "ne"});
        }
        t.End();
    }

    {
        Table t{out, {5, 20, 15, 15, 18, 25}};
        t.Heading("Pasti:");
        t.Row({"#", "Na objektu", "Typ", "Nen\xE1" "padnost", "Obt. odstran\xEC" "n\xED", "Efekt"});
        t.Rule();
        // Declared outside the loop because EffectText may leave it as the previous trap set it.
        std::string text;
        for (uint32_t i = 0; i < traps.count; ++i) {
            const MapTrap& trap = traps.data[i];
            // Objects are searched before polygon areas and the first match ends both searches;
            // the word stays when no one names the trap's id.
            std::string where = "ERROR";
            bool found = false;
            for (uint32_t k = 0; k < objects.count && !found; ++k) {
                if (objects.data[k].trapId == trap.id) {
                    where = objects.data[k].name;
                    found = true;
                }
            }
            for (uint32_t k = 0; k < polyAreas.count && !found; ++k) {
                if (polyAreas.data[k] && polyAreas.data[k]->trapId == trap.id) {
                    where = Format("polygon %d", static_cast<int>(k));
                    found = true;
                }
            }
            const uint32_t kind = trap.flags & MapTrap::kEffectMask;
            EffectText(trap, kind, text);
            t.Row({Format("%d", static_cast<int>(i)), where, EffectName(kind), Format("%d", trap.detection),
                   Format("%d", trap.removal), text});
        }
        t.End();
    }

    {
        Table t{out, {25, 7}};
        t.Heading("Postavy:");
        t.Row({"CharType", "Po\xE8" "et"});
        t.Rule();
        for (uint32_t i = 0; i < spawns.count; ++i) {
            const char* type = spawns.data[i].charType;
            bool earlier = false;
            // A type already met at a lower index has its row, so each type is listed once, where
            // it first appears. For types A, B, A the rows are A 2 and B 1, and the third entry is
            // skipped.
            for (uint32_t k = 0; k < i && !earlier; ++k)
                earlier = StrCmpI(spawns.data[k].charType, type) == 0;
            if (earlier)
                continue;
            int count = 0;
            for (uint32_t k = i; k < spawns.count; ++k)
                if (StrCmpI(spawns.data[k].charType, type) == 0)
                    ++count;
            t.Row({type, Format("%d", count)});
        }
        t.End();
    }

    {
        Table t{out, {25, 7, 7}};
        // The literal is split because a hex escape takes in all hex digits that follow, and the
        // letter e is one.
        t.Heading("Dve\xF8" "e:");
        t.Row({"N\xE1" "zev", "\x8E" "ivoty", "O\xC8"});
        t.Rule();
        for (uint32_t i = 1; i < objects.count; ++i) {
            const IAObj& o = objects.data[i];
            if (o.GetKind() == IAObj::kDoor)
                t.Row({NameAndIndex(o.name, i), Format("%d", o.lives), Format("%d", o.defence)});
        }
        t.End();
    }

    // Binary mode keeps the CR LF pairs as they are; an existing report is overwritten.
    FILE* file = std::fopen(ResolvePath(npFileName).c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that the file is closed even after a short write. Its result matters
    // too, since buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}
