// Writes the seed inputs of the saved-game fuzz targets:
//   saveseeds <main-record corpus folder> <save-folder corpus folder>
// The save-folder seeds describe saves by their entries (SaveFolderInput.h),
// among them the shapes of received saves that once ended or froze the
// running game: a level state whose mask or map objects do not fit its
// level, more characters in one level than it has room for (beside the
// beings its state places or, without one, the beings it makes as it
// loads, or beside the beings the level events of the save's queue add to
// it as it loads), characters past what a load reads in all, and one level
// state named many times.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/ToolUsage.h"
#include "tools/kit/app/SaveFolderInput.h"
#include "tools/kit/app/SaveGameWriter.h"
#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/LevelStateWriter.h"

namespace {

bool Save(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string BadHex()
{
    std::string text = kit::SimpleMainRecord();
    text.replace(text.find("0010000000000000"), 16, "00x0");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const bool help = kit::AsksForHelp(argc, argv);
    if (argc != 3) {
        std::fprintf(help ? stdout : stderr, "usage: saveseeds <main-record corpus> <save-folder corpus>\n");
        return help ? 0 : 2;
    }
    const std::string records = argv[1], folders = argv[2];
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(folders);

    std::string full = kit::SimpleMainRecord("village", 2);
    full.replace(full.find("<gameActions>\n"), 14,
                 "<gameActions>\n    <gameAction structSize=\"16\">\n      <gaLevel>castle</gaLevel>\n"
                 "      <gaData>AB 01</gaData>\n      <gaTime>0100000000000000</gaTime>\n"
                 "      <gaType>2</gaType>\n    </gameAction>\n");
    full.replace(full.find("<notes>\n"), 8,
                 "<notes>\n    <note id=\"key\">\n      <noteTimeWritten>05</noteTimeWritten>\n    </note>\n"
                 "    <note id=\"gone\">\n      <x>1</x>\n    </note>\n");
    full.replace(full.find("<quests>\n"), 9,
                 "<quests>\n    <quest id=\"kq\">\n      <questTimeFailed>ff</questTimeFailed>\n    </quest>\n");
    full.replace(full.find("<globalVars>\n"), 13, "<globalVars>\n    <gVar name=\"a\\\"b\">-3</gVar>\n");
    const std::vector<std::pair<std::string, std::string>> mains = {
        {"simple", kit::MainRecordBytes(kit::SimpleMainRecord())},
        {"full", kit::MainRecordBytes(full)},
        {"bad-hex", kit::MainRecordBytes(BadHex())},
    };
    bool ok = true;
    for (const auto& [name, bytes] : mains)
        ok &= Save(records + "/" + name, bytes);

    // Whole saves, as the save-folder target reads them: entries given
    // plainly, or taken from the save the running demo game writes at the
    // start ("base") and changed.
    using Record = kit::SaveInputRecord;
    const auto plain = [](const std::string& name, const std::string& data) {
        Record r;
        r.name = name;
        r.data = data;
        return r;
    };
    const auto record = [](const std::string& text) {
        Record r;
        r.flags = Record::kText | Record::kReplace;
        r.name = "main_save_data.dat";
        r.data = text;
        return r;
    };
    Record base;
    base.flags = Record::kBase;
    base.name = "*";
    const std::string blob("\x02\x2e" "0/1\x00\xff", 7);
    const std::vector<uint8_t> sta = kit::SmallSta().Bytes();
    const std::string state(sta.begin(), sta.end());
    // The demo's village (the new game's level): its state file and the
    // size of its level-map mask.
    const std::string village = "Level_demo_village_pri.sta";
    constexpr uint32_t kVillageMask = 52 * 36;
    constexpr uint32_t kVillageObjects = 7; // entry 0 included
    // A number as the state file stores it.
    const auto u32 = [](uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i)
            bytes += char(value >> (8 * i));
        return bytes;
    };
    // A character's entry padded to 4 MB, shared by numbered copies.
    const auto paddedCharacters = [](int count) {
        Record r;
        r.flags = Record::kBase | Record::kReplace | Record::kPad | Record::kCopies | Record::kShared;
        r.name = "Being_#.stt";
        r.pad = 4u << 20;
        r.copies = uint16_t(count - 1);
        return r;
    };
    Record wider; // the village's mask a column wider than the village
    wider.flags = Record::kBase | Record::kFromEnd | Record::kReplace | Record::kPad;
    wider.name = village;
    wider.data = std::string("\x35\0\0\0", 4);
    wider.at = 8 + kVillageMask;
    wider.pad = 36;
    // The village's state with one more map object, all zeros, than the
    // village has (its mask unchanged): the record inserted after the
    // count (a version 1 record: state, extra, lives, mark, no variables),
    // then the count raised.
    Record extraObject;
    extraObject.flags = Record::kBase | Record::kReplace | Record::kInsert;
    extraObject.name = village;
    extraObject.data = std::string(4 + 4 + 4 + 2 + 4, '\0');
    extraObject.at = 2 + 4;
    Record objectCount;
    objectCount.flags = Record::kBase | Record::kReplace;
    objectCount.name = village;
    objectCount.data = u32(kVillageObjects + 1);
    objectCount.at = 2;
    // The base save without the village's state: the save's characters
    // share the village with the people it makes as it loads.
    Record creationState;
    creationState.flags = Record::kBase;
    creationState.name = "Level_.sta";
    Record characters; // the player's character and 200 companions
    characters.flags = Record::kBase | Record::kCopies | Record::kShared;
    characters.name = "Being_#.stt";
    characters.copies = 200;
    Record repeated; // the village's state under its name 31 times, stored once
    repeated.flags = Record::kBase | Record::kReplace | Record::kPad | Record::kCopies | Record::kShared;
    repeated.name = village;
    repeated.pad = 4u << 20;
    repeated.copies = 30;
    // The base save's record with a companion and 200 "add a being" events
    // for the village, due at once whatever the running game's clock (at
    // -1): each a villager of the demo's first character type (a blob of
    // its type alone).
    std::string crowding = kit::SimpleMainRecord("village", 2);
    {
        const std::vector<KitCharType> types = DemoCharTypes();
        std::string type = "villager";
        if (!types.empty())
            type.assign(types[0].name.begin(), types[0].name.end()); // plain ASCII
        const std::string being = std::string("\x02\x01", 2) + type + std::string("\0\xff", 2);
        const std::string payload = u32(uint32_t(being.size())) + u32(500) + u32(600) + being;
        std::string hex;
        for (const unsigned char c : payload) {
            hex += "0123456789ABCDEF"[c >> 4];
            hex += "0123456789ABCDEF"[c & 15];
        }
        std::string events = "<gameActions>\n";
        for (int i = 0; i < 200; ++i)
            events += "    <gameAction structSize=\"" + std::to_string(14 + payload.size()) +
                      "\">\n      <gaLevel>village</gaLevel>\n      <gaData>" + hex +
                      "</gaData>\n      <gaTime>FFFFFFFFFFFFFFFF</gaTime>\n      <gaType>1</gaType>\n"
                      "    </gameAction>\n";
        crowding.replace(crowding.find("<gameActions>\n"), 14, events);
    }
    Record companion = characters; // the player's character and one companion
    companion.flags |= Record::kReplace;
    companion.copies = 1;
    const std::vector<std::pair<std::string, std::vector<Record>>> saves = {
        {"base", {base}},
        {"good",
         {plain("Being_0.stt", blob), plain("Being_1.stt", blob), plain("Level_.sta", "s17"),
          plain("Level_a_pri.sta", "a"), record(full)}},
        {"dotdot", {plain("Being_0.stt", blob), plain("Being_1.stt", blob), plain("Level_..sta", "x"), record(full)}},
        {"folder",
         {plain("Being_0.stt", blob), plain("Being_1.stt", blob), plain("Level_..\\x.sta", "x"), record(full)}},
        {"missing-being", {plain("Being_0.stt", blob), record(full)}},
        {"demo-states",
         {plain("Being_0.stt", blob), plain("Level_.sta", state), plain(village, state),
          record(kit::SimpleMainRecord("village", 1))}},
        {"demo-being", {plain("Being_0.stt", blob), record(kit::SimpleMainRecord("village", 1))}},
        {"mask-wider-than-its-level", {base, wider}},
        {"300-characters-in-one-level", {base, record(kit::SimpleMainRecord("village", 300)), paddedCharacters(300)}},
        {"70-characters-past-the-budget", {base, record(kit::SimpleMainRecord("village", 70)), paddedCharacters(70)}},
        {"one-state-named-31-times", {base, repeated}},
        {"one-map-object-more-than-the-village-has", {base, extraObject, objectCount}},
        {"200-companions-in-a-village-the-save-holds-no-state-of",
         {creationState, characters, record(kit::SimpleMainRecord("village", 201))}},
        {"a-companion-and-200-being-events-for-the-village", {base, companion, record(crowding)}},
    };
    for (const auto& [name, records] : saves)
        ok &= Save(folders + "/" + name, kit::EncodeSaveInput(records));
    return ok ? 0 : 1;
}
