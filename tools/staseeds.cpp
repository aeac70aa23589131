// Writes the sample level state files and level event records that the
// fuzz targets start from.
//
//   staseeds STATE_FOLDER EVENTS_FOLDER
//
// Folders that do not exist yet are made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/kit/foundation/ToolUsage.h"
#include "tools/kit/world/LevelStateWriter.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A stream that could not be opened ignores the write and stays failed, so a bad path comes
    // back as false with no separate test.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    const bool help = kit::AsksForHelp(argc, argv);
    // A lone help request also ends here, since it leaves argc at 2: usage then goes to standard
    // output with exit code 0, while a wrong argument count sends it to standard error with 2.
    if (argc != 3) {
        std::fprintf(help ? stdout : stderr, "usage: staseeds STATE_FOLDER EVENTS_FOLDER\n");
        return help ? 0 : 2;
    }
    const std::string states = argv[1], events = argv[2];
    // The error-code overloads keep create_directories from throwing for a failed folder; made is
    // not read, because such a folder shows up as a failed Write below.
    std::error_code made;
    std::filesystem::create_directories(states, made);
    std::filesystem::create_directories(events, made);
    bool ok = Write(states + "/small.sta", kit::SmallSta().Bytes());
    kit::StaFile full = kit::FullSta();
    // Write stands left of && so that it runs even after an earlier failure; with ok first, one
    // bad file would stop the later ones.
    ok = Write(states + "/full.sta", full.Bytes()) && ok;
    full.beings[20].blob = {2, 0, 1, 2, 3};
    full.beings[215] = kit::StaBeing();
    ok = Write(states + "/beings.sta", full.Bytes()) && ok;
    // Built afresh, because full now carries the two changed beings.
    kit::StaFile old = kit::FullSta();
    old.version = 0;
    ok = Write(states + "/version0.sta", old.Bytes()) && ok;
    // Due times as a level writes them (never as 0) and the never marker
    // itself, which a file may hold although no level writes it.
    kit::StaFile due = kit::SmallSta();
    due.events = {kit::LevelEventRecord(7, 0, kit::EventGroup("door_open")),
                  kit::LevelEventRecord(4, kit::kEventNever, kit::EventInt(20)),
                  kit::LevelEventRecord(4, kit::kEventNever - 1, kit::EventInt(21))};
    ok = Write(states + "/due-never.sta", due.Bytes()) && ok;

    using namespace kit;
    // Each record stands at the index equal to its kind, the first argument, because the loop
    // below names the files by index: entry 7 becomes kind7.bin.
    const std::vector<std::vector<uint8_t>> records = {
        LevelEventRecord(0, 5, EventInt(1)),
        LevelEventRecord(1, 5, EventAddBeing({2, 0, 7}, 10, 20)),
        LevelEventRecord(2, 5, EventMoveBeing(true, 1, 2, "guard", "town")),
        LevelEventRecord(3, 5, EventTransform("guard", "ghost")),
        LevelEventRecord(4, 5, EventInt(20)),
        LevelEventRecord(5, 5, EventInt(1)),
        LevelEventRecord(6, 5, EventOperate(21, "lever")),
        LevelEventRecord(7, 0, EventGroup("door_open")),
        LevelEventRecord(8, 5, EventLevelChange(0, 1, 1, 2, "town", 3, 4, 5, "intro")),
        LevelEventRecord(9, 5, EventSetParty(3, "Hugo")),
        LevelEventRecord(10, 5, EventKill(-1, "guard")),
        LevelEventRecord(11, 5, EventTakeItem(20, -1, 0)),
    };
    std::vector<uint8_t> all;
    for (size_t kind = 0; kind < records.size(); ++kind) {
        ok = Write(events + "/kind" + std::to_string(kind) + ".bin", records[kind]) && ok;
        all.insert(all.end(), records[kind].begin(), records[kind].end());
    }
    ok = Write(events + "/all.bin", all) && ok;
    if (!ok)
        std::fprintf(stderr, "staseeds: a file could not be written\n");
    return ok ? 0 : 1;
}
