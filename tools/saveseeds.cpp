// Writes the seed inputs of the saved-game fuzz targets:
//   saveseeds <main-record corpus folder> <save-folder corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/app/SaveGameWriter.h"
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: saveseeds <main-record corpus> <save-folder corpus>\n");
        return 2;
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

    // Whole saves: a good one and ones with hostile entry names.
    const std::string blob("\x02\x2e" "0/1\x00\xff", 7);
    const std::vector<std::pair<std::string, std::vector<kit::ArchiveFile>>> saves = {
        {"good", {{"Being_0.stt", blob}, {"Being_1.stt", blob}, {"Level_.sta", "s17"}, {"Level_a_pri.sta", "a"}}},
        {"dotdot", {{"Being_0.stt", blob}, {"Being_1.stt", blob}, {"Level_..sta", "x"}}},
        {"folder", {{"Being_0.stt", blob}, {"Being_1.stt", blob}, {"Level_..\\x.sta", "x"}}},
        {"missing-being", {{"Being_0.stt", blob}}},
    };
    // Saves of the demo level (the fuzz target runs on the demo data): one
    // with level states for the creation level and the village, one whose
    // village is loaded fresh before its character's blob is read.
    const std::vector<uint8_t> sta = kit::SmallSta().Bytes();
    const std::string state(sta.begin(), sta.end());
    const std::vector<std::pair<std::string, std::vector<kit::ArchiveFile>>> demoSaves = {
        {"demo-states", {{"Being_0.stt", blob}, {"Level_.sta", state}, {"Level_demo_village_pri.sta", state}}},
        {"demo-being", {{"Being_0.stt", blob}}},
    };
    const std::string scratch = folders + "/.scratch";
    for (const auto& [name, entries] : demoSaves) {
        std::string error;
        if (!kit::WriteSaveFolder(scratch, kit::SimpleMainRecord("village", 1), entries, std::string(), &error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            ok = false;
            continue;
        }
        std::filesystem::rename(scratch + "/save.npk", folders + "/" + name);
    }
    for (const auto& [name, entries] : saves) {
        std::string error;
        if (!kit::WriteSaveFolder(scratch, full, entries, std::string(), &error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            ok = false;
            continue;
        }
        std::filesystem::rename(scratch + "/save.npk", folders + "/" + name);
    }
    std::filesystem::remove_all(scratch);
    return ok ? 0 : 1;
}
