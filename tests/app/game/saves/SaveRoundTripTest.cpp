// A game saved, loaded and saved again at once on the demo data gives the
// same archive byte for byte. When it does not, the test names the first
// record that differs: an archive entry, a line of the main record, a
// section of a level state, or a being's blob tag, position or animation
// status field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/level/state/LevelStateFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::map<std::string, Bytes>;

// Every entry of a save's archive by name.
Entries ReadSaveArchive(const std::string& folder)
{
    Entries entries;
    HarnelArchive archive;
    // An archive that does not open gives an empty map, which the test tells apart from a real
    // save by checking that the first one is not empty.
    if (archive.OpenArchive((folder + "\\save.npk").c_str(), GENERIC_READ) != 0)
        return entries;
    for (DWORD i = 0, n = archive.CountFolderEntries(nullptr); i < n; ++i) {
        const char* name = archive.GetEntryName(i);
        if (!name)
            continue;
        HANDLE file = archive.OpenFile(name, GENERIC_READ);
        std::vector<BYTE> bytes;
        // An entry that cannot be opened is still stored, with no bytes, so its name takes part in
        // the comparison.
        if (file != INVALID_HANDLE_VALUE) {
            archive.ReadWhole(file, bytes);
            archive.CloseFile(file);
        }
        entries[name] = Bytes(bytes.begin(), bytes.end());
    }
    archive.CloseArchives();
    return entries;
}

// Writes two uppercase digits for each byte with nothing between them: 0x0A and 0xFF give "0AFF".
// Size zero gives an empty string.
std::string Hex(const uint8_t* data, size_t size)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        text += digits;
    }
    return text;
}

// The tag records of a blob, each with its bytes, in order.
std::vector<std::pair<int, Bytes>> BlobRecords(const Bytes& blob)
{
    std::vector<std::pair<int, Bytes>> records;
    size_t position = 0;
    int version = 0;
    // Moves position past the version, which the tag skipping below needs to know. A blob without
    // a readable version yields no records.
    if (!ReadBeingBlobVersion(blob.data(), blob.size(), position, &version))
        return records;
    // Stops at the end byte 255, at the end of the blob, or at a tag that cannot be skipped; the
    // records found up to then are kept.
    while (position < blob.size() && blob[position] != 255) {
        const size_t start = position;
        if (!SkipBeingBlobTag(blob.data(), blob.size(), position, version))
            break;
        // The tag byte itself is left out of the payload: with start 4 and position 10, the tag is
        // byte 4 and the payload is bytes 5 to 9.
        records.emplace_back(blob[start], Bytes(blob.begin() + long(start) + 1, blob.begin() + long(position)));
    }
    return records;
}

std::string FirstBlobDifference(const Bytes& a, const Bytes& b)
{
    const auto ra = BlobRecords(a), rb = BlobRecords(b);
    for (size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
        // Tags are compared before payloads, since once the tags differ the payloads belong to
        // different records.
        if (ra[i].first != rb[i].first)
            return "tag " + std::to_string(ra[i].first) + " against tag " + std::to_string(rb[i].first);
        if (ra[i].second != rb[i].second) {
            const Bytes& x = ra[i].second;
            const Bytes& y = rb[i].second;
            size_t at = 0;
            // Also stops at the end of the shorter payload. For 01 02 against 01 02 03 it ends at
            // 2, and the message shows nothing, then "03".
            while (at < x.size() && at < y.size() && x[at] == y[at])
                ++at;
            return "tag " + std::to_string(ra[i].first) + " at payload byte " + std::to_string(at) + ": " +
                   Hex(x.data() + at, std::min<size_t>(8, x.size() - at)) + " then " +
                   Hex(y.data() + at, std::min<size_t>(8, y.size() - at));
        }
    }
    // The records both blobs have are equal here, so one blob simply goes on longer.
    if (ra.size() != rb.size())
        return std::to_string(ra.size()) + " tags then " + std::to_string(rb.size());
    // With equal records, a difference that remains must lie in bytes that BlobRecords does not
    // return.
    return a == b ? "" : "the version or end byte";
}

std::string FirstStatusDifference(const uint8_t* a, const uint8_t* b)
{
    struct Field {
        const char* name;
        int offset, size;
    };
    // The fields lie back to back from byte 0 to byte 19, so each offset is the previous offset
    // plus its size. They are compared as raw bytes, since some start at odd offsets, such as the
    // two-byte one at 11.
    static constexpr Field kFields[] = {{"time in move", 0, 4},    {"speed ratio", 4, 4},  {"snapshot state", 8, 2},
                                        {"snapshot input", 10, 1}, {"snapshot target x", 11, 2},
                                        {"snapshot target y", 13, 2}, {"snapshot dx", 15, 1}, {"snapshot dy", 16, 1},
                                        {"last input", 17, 1},     {"input dx", 18, 1},    {"input dy", 19, 1}};
    for (const Field& f : kFields)
        if (std::memcmp(a + f.offset, b + f.offset, size_t(f.size)) != 0) {
            std::string text = std::string(f.name) + " " + Hex(a + f.offset, size_t(f.size)) + " then " +
                               Hex(b + f.offset, size_t(f.size));
            // The speed ratio is a float, hard to read as hex, so its value is added: 0000803F
            // then 0000003F reads as 1.000000 then 0.500000. The copy with memcpy avoids reading a
            // float through a byte pointer.
            if (f.offset == 4) {
                float x, y;
                std::memcpy(&x, a + 4, 4);
                std::memcpy(&y, b + 4, 4);
                text += " (" + std::to_string(x) + " then " + std::to_string(y) + ")";
            }
            return text;
        }
    return "";
}

std::string FirstLevelStateDifference(const Bytes& a, const Bytes& b)
{
    levelstate::LevelState x, y;
    std::string error;
    // The second state is decoded only if the first one succeeds, so the error text belongs to the
    // one that failed.
    if (!levelstate::Decode(a.data(), a.size(), x, &error) || !levelstate::Decode(b.data(), b.size(), y, &error))
        return "a level state does not decode: " + error;
    // Equal counts are settled first, so that the loop below can index both lists with the same i.
    if (x.objects.size() != y.objects.size())
        return "the object count";
    for (size_t i = 0; i < x.objects.size(); ++i) {
        const auto& p = x.objects[i];
        const auto& q = y.objects[i];
        if (p.state != q.state || p.extra != q.extra || p.lives != q.lives || p.mark != q.mark || p.vars != q.vars)
            return "map object " + std::to_string(i);
    }
    if (x.traps != y.traps)
        return "the traps";
    if (x.areas.size() != y.areas.size())
        return "the area count";
    if (x.spawnTimes != y.spawnTimes)
        return "the spawn times";
    if (x.projectileSerial != y.projectileSerial || x.groundItemSerial != y.groundItemSerial)
        return "the counters";
    for (size_t i = 0; i < std::min(x.beings.size(), y.beings.size()); ++i) {
        const auto& p = x.beings[i];
        const auto& q = y.beings[i];
        std::string slot = "being slot " + std::to_string(i) + ": ";
        if (p.present != q.present)
            return slot + "present " + std::to_string(p.present) + " then " + std::to_string(q.present);
        // The slot is empty in both saves here, so there is nothing more to compare in it.
        if (!p.present)
            continue;
        // Puts the text of the tag 1 record beside the slot number, for use in the messages below.
        // Without such a record the plain label stays.
        for (const auto& [tag, payload] : BlobRecords(p.blob))
            if (tag == 1 && !payload.empty())
                slot = "being slot " + std::to_string(i) + " (" + reinterpret_cast<const char*>(payload.data()) + "): ";
        if (p.blob != q.blob)
            return slot + "blob " + FirstBlobDifference(p.blob, q.blob);
        if (p.x != q.x || p.y != q.y)
            return slot + "position " + std::to_string(p.x) + "," + std::to_string(p.y) + " then " +
                   std::to_string(q.x) + "," + std::to_string(q.y);
        if (std::memcmp(p.status, q.status, levelstate::kStatusSize) != 0)
            return slot + "status " + FirstStatusDifference(p.status, q.status);
    }
    if (x.items.size() != y.items.size())
        return "the ground item count";
    for (size_t i = 0; i < x.items.size(); ++i) {
        const auto& p = x.items[i];
        const auto& q = y.items[i];
        if (p.x != q.x || p.y != q.y || p.container != q.container || p.uniqueId != q.uniqueId ||
            p.hiddenThreshold != q.hiddenThreshold || p.value != q.value || p.item != q.item)
            return "ground item " + std::to_string(i);
    }
    if (x.projectiles.size() != y.projectiles.size())
        return "the projectile count";
    if (x.events != y.events)
        return "the scheduled events";
    if (x.mask != y.mask)
        return "the level-map mask";
    // The whole files are compared last, so a difference that no check above has caught is still
    // reported.
    return a == b ? "" : "bytes outside the decoded records";
}

std::string FirstLineDifference(const Bytes& a, const Bytes& b)
{
    // UTF-16 text: compare line by line in code units.
    auto lines = [](const Bytes& bytes) {
        // Starts with one empty line, so text without a line break counts as one line, and text
        // that ends in a break has an empty last line.
        std::vector<std::string> out(1);
        // Takes two bytes at a time, and the bound leaves out a single odd byte at the end.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first: 41 00 gives 0x0041, the letter A.
            const char16_t c = char16_t(bytes[i] | (bytes[i + 1] << 8));
            if (c == u'\n')
                out.emplace_back();
            else
                out.back() += c < 0x80 ? char(c) : '?';
        }
        return out;
    };
    const auto la = lines(a), lb = lines(b);
    for (size_t i = 0; i < std::min(la.size(), lb.size()); ++i)
        if (la[i] != lb[i])
            return "line " + std::to_string(i + 1) + ": \"" + la[i] + "\" then \"" + lb[i] + "\"";
    return la.size() != lb.size() ? "the line count" : "";
}

// The first record in which two saves differ; empty when they are equal.
std::string FirstSaveDifference(const Entries& first, const Entries& second)
{
    // The map is sorted by name, so the first difference means the first by entry name, not by
    // place in the archive.
    for (const auto& [name, bytes] : first) {
        auto it = second.find(name);
        if (it == second.end())
            return name + " is missing from the second save";
        if (it->second == bytes)
            continue;
        std::string what;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind("Level_", 0) == 0)
            what = FirstLevelStateDifference(bytes, it->second);
        else if (name.rfind("Being_", 0) == 0)
            what = "blob " + FirstBlobDifference(bytes, it->second);
        else if (name == "main_save_data.dat")
            what = FirstLineDifference(bytes, it->second);
        // The entry name alone keeps the result from being empty, so the test fails even when the
        // entry has no comparison of its own or the helper finds nothing to name.
        return name + ": " + what;
    }
    // The first loop walks only the first save's names, so entries found only in the second need
    // this pass.
    for (const auto& [name, bytes] : second)
        if (!first.count(name))
            return name + " is new in the second save";
    return "";
}

class SaveRoundTrip : public apptest::DemoNewGameFixture {
protected:
    Entries SaveAndRead(const char* name)
    {
        EXPECT_TRUE(game->SaveGame(name)) << Log();
        // Must come before the archive is read, so that the save is finished by then.
        game->FinishSaves();
        return ReadSaveArchive(game->saveGamesFolder + name);
    }
};

TEST_F(SaveRoundTrip, ASaveOfAJustLoadedGameEqualsTheOneLoaded)
{
    StartDemoGame();
    // Play long enough that the beings walk, turn and idle in the middle of
    // their moves.
    for (int i = 0; i < 60; ++i)
        Frame(45);
    // An arrow in flight (a trap's, the archer's) is written without being
    // kept, so that a save after the load would lack it: the save is taken
    // once none flies.
    for (int i = 0; i < 200 && level->projectiles.count != 0; ++i)
        Frame(45);
    // The loop above also ends after 200 frames with something still in flight; this tells the two
    // endings apart.
    ASSERT_EQ(level->projectiles.count, 0u);
    const Entries first = SaveAndRead("first");
    // Two empty maps would compare as equal, so the first save must be shown to hold entries.
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(first.count("main_save_data.dat"));

    ASSERT_TRUE(game->LoadGame("first")) << Log();
    // No frame runs between the load and this save, since a frame would let the beings move on and
    // change their records.
    const Entries second = SaveAndRead("second");
    EXPECT_EQ(FirstSaveDifference(first, second), "");

    // Loaded from the load page, as a player does: the menu pause ends as
    // the loaded game starts.
    ASSERT_TRUE(game->OpenGameMenu());
    ASSERT_TRUE(game->LoadGame("second")) << Log();
    // Compared with the first save, not the second, so a change on either trip would show.
    EXPECT_EQ(FirstSaveDifference(first, SaveAndRead("third")), "");
}

} // namespace
