// Received saves loaded over the running demo game, as the quick-load key
// (F9) loads them, against the game's own quick save (a small input):
//
//  - wider: the village's state with a level-map mask one column wider
//    than the village's;
//  - 300-padded: 300 characters in the village whose entries are the
//    player's padded to 4 MB, all sharing one stored copy;
//  - 8-padded: the same with 8 characters;
//  - 31-names: the village's state grown to 60 MB and named 31 times in the
//    archive's directory, stored once.
//
// Each round loads every save once (the quick save again after each, so
// that the next one loads over a running game). The counters give each
// received save's wall time and peak resident memory during its load as
// ratios to the quick save's, the least, middle and greatest of the rounds
// (_min, _med, _max), and the quick save's own figures; the lines printed
// add how far each load's peak rose above the resident size it began at.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "bench/BenchSpread.h"
#include "bench/app/BenchGame.h"
#include "tools/kit/app/SaveFolderInput.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "world/level/state/LevelStateFile.h"

namespace {

using benchgame::DemoFolder;
using benchgame::StartGame;
using benchgame::StopGame;
using Clock = std::chrono::steady_clock;

// The resident set: its size now, and its peak since the last reset.
uint64_t StatusBytes(const char* npField)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(npField, 0) == 0)
            return std::stoull(line.substr(std::strlen(npField))) * 1024;
    return 0;
}
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return bool(out);
}

struct Figures {
    std::vector<double> seconds, peakBytes, growthBytes;
};

// The main record with `count` companions standing where the player stands.
std::string WithCompanions(const std::string& bytes, int count)
{
    std::string narrow;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        narrow += bytes[i];
    const size_t start = narrow.find("<playerChar ");
    const size_t end = narrow.find("</playerChar>", start) + 13;
    const std::string player = narrow.substr(start, end - start);
    const size_t id = player.find("fileid=\"0\"");
    std::string companions;
    for (int i = 1; i <= count; ++i)
        companions += "\n    " + std::string(player).replace(id, 10, "fileid=\"" + std::to_string(i) + "\"");
    narrow.insert(end, companions);
    std::string wide("\xFF\xFE", 2);
    for (char c : narrow) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// Writes the received saves beside the quick save; false when one cannot be made.
bool MakeSaves(Game* game, std::vector<std::string>* npNames)
{
    const std::string root = ResolvePath(game->saveGamesFolder.c_str()) + "/";
    std::vector<kit::ArchiveListing> listing;
    if (!kit::ListArchive(root + "quicksave/save.npk", &listing))
        return false;
    std::map<std::string, std::string> good;
    std::string village;
    for (const kit::ArchiveListing& e : listing) {
        if (!kit::ReadArchiveEntry(root + "quicksave/save.npk", e.path, &good[e.path]))
            return false;
        if (e.path.rfind("Level_", 0) == 0 && e.path != "Level_.sta")
            village = e.path;
    }
    levelstate::LevelState state;
    std::string error;
    const std::string& stored = good[village];
    if (village.empty() ||
        !levelstate::Decode(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), state, &error))
        return false;
    const auto pack = [&](const std::string& name, const std::vector<kit::SaveEntry>& entries) {
        std::filesystem::create_directories(root + name);
        return kit::PackSaveEntries(root + name + "/save.npk", entries);
    };
    const auto plain = [&](const std::map<std::string, std::string>& entries) {
        std::vector<kit::SaveEntry> out;
        for (const auto& [name, bytes] : entries)
            out.push_back({name, bytes});
        return out;
    };
    std::vector<uint8_t> bytes;
    // A column wider.
    levelstate::LevelState wider = state;
    wider.maskWidth += 1;
    wider.mask.assign(size_t(wider.maskWidth) * wider.maskHeight, 31);
    if (!levelstate::Encode(wider, bytes))
        return false;
    std::map<std::string, std::string> entries = good;
    entries[village].assign(bytes.begin(), bytes.end());
    bool ok = pack("wider", plain(entries));
    // Characters padded to 4 MB, sharing one stored copy.
    for (const int characters : {300, 8}) {
        std::vector<kit::SaveEntry> padded;
        for (const auto& [name, data] : good)
            if (name != "Being_0.stt")
                padded.push_back({name, name == "main_save_data.dat" ? WithCompanions(data, characters - 1) : data});
        const int owner = int(padded.size());
        padded.push_back({"Being_0.stt", good["Being_0.stt"] + std::string((4u << 20) - good["Being_0.stt"].size(), '\0')});
        for (int i = 1; i < characters; ++i)
            padded.push_back({"Being_" + std::to_string(i) + ".stt", "", owner});
        ok = ok && pack(std::to_string(characters) + "-padded", padded);
    }
    // The village's state grown to 60 MB by an item on the ground, named 31
    // times and stored once.
    levelstate::GroundItemState heavy;
    heavy.item.assign(60u << 20, 0);
    state.items.push_back(heavy);
    if (!levelstate::Encode(state, bytes))
        return false;
    entries = good;
    entries[village].assign(bytes.begin(), bytes.end());
    std::vector<kit::SaveEntry> named = plain(entries);
    const int owner = int(std::distance(entries.begin(), entries.find(village)));
    for (int i = 1; i < 31; ++i)
        named.push_back({village, "", owner});
    ok = ok && pack("31-names", named);
    *npNames = {"wider", "300-padded", "8-padded", "31-names"};
    return ok;
}

// One load as F9 makes it: wall time and peak resident size.
void Load(Game* game, const std::string& name, Figures& figures)
{
    // The heap's free pages go back first: a load that held much leaves the
    // resident size, and so the next load's peak, high otherwise.
    malloc_trim(0);
    ResetPeak();
    const double resident = double(StatusBytes("VmRSS:"));
    const Clock::time_point start = Clock::now();
    game->LoadGame(name.c_str());
    figures.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    figures.peakBytes.push_back(double(StatusBytes("VmHWM:")));
    figures.growthBytes.push_back(std::max(0.0, figures.peakBytes.back() - resident));
}

void BM_ReceivedSaves(benchmark::State& state)
{
    setenv("XDG_DOCUMENTS_DIR", (DemoFolder() + "/documents-received").c_str(), 1);
    Application* app = StartGame();
    Game* game = app->game;
    std::vector<std::string> names;
    if (!game || !game->IsInGame() || !game->SaveGame("quicksave") || !(game->FinishSaves(), MakeSaves(game, &names))) {
        state.SkipWithError("the quick save or the received saves could not be made");
        StopGame();
        return;
    }
    if (!ResetPeak()) {
        state.SkipWithError("the peak resident size cannot be reset (/proc/self/clear_refs)");
        StopGame();
        return;
    }
    Figures quick;
    std::map<std::string, Figures> received;
    std::map<std::string, std::vector<double>> timeRatio, peakRatio;
    for (auto _ : state) {
        for (const std::string& name : names) {
            Figures before;
            Load(game, "quicksave", before);
            Load(game, name, received[name]);
            quick.seconds.push_back(before.seconds.back());
            quick.peakBytes.push_back(before.peakBytes.back());
            quick.growthBytes.push_back(before.growthBytes.back());
            timeRatio[name].push_back(received[name].seconds.back() / before.seconds.back());
            peakRatio[name].push_back(received[name].peakBytes.back() / before.peakBytes.back());
        }
        Figures after;
        Load(game, "quicksave", after);
        if (!game->IsInGame()) {
            state.SkipWithError("the quick save does not load");
            break;
        }
    }
    const auto put = [&](const std::string& name, const std::vector<double>& values) {
        const Spread s = SpreadOf(values);
        state.counters[name + "_min"] = s.min;
        state.counters[name + "_med"] = s.median;
        state.counters[name + "_max"] = s.max;
    };
    put("quick_s", quick.seconds);
    put("quick_peak_MB", [&] {
        std::vector<double> mb;
        for (double b : quick.peakBytes)
            mb.push_back(b / double(1 << 20));
        return mb;
    }());
    for (const std::string& name : names) {
        put(name + "_time_x", timeRatio[name]);
        put(name + "_peak_x", peakRatio[name]);
        const Spread t = SpreadOf(received[name].seconds), p = SpreadOf(received[name].peakBytes),
                     g = SpreadOf(received[name].growthBytes);
        std::printf("%-10s %7.2f s (%.2f..%.2f), peak %6.0f MB (%.0f..%.0f), %6.0f MB above the load's start "
                    "(%.0f..%.0f); over the quick save: time x %.2f, peak x %.2f\n",
                    name.c_str(), t.median, t.min, t.max, p.median / (1 << 20), p.min / (1 << 20), p.max / (1 << 20),
                    g.median / (1 << 20), g.min / (1 << 20), g.max / (1 << 20), SpreadOf(timeRatio[name]).median,
                    SpreadOf(peakRatio[name]).median);
    }
    const Spread t = SpreadOf(quick.seconds), p = SpreadOf(quick.peakBytes), g = SpreadOf(quick.growthBytes);
    std::printf("quicksave  %7.2f s (%.2f..%.2f), peak %6.0f MB (%.0f..%.0f), %6.0f MB above the load's start "
                "(%.0f..%.0f)\n",
                t.median, t.min, t.max, p.median / (1 << 20), p.min / (1 << 20), p.max / (1 << 20), g.median / (1 << 20),
                g.min / (1 << 20), g.max / (1 << 20));
    StopGame();
}
BENCHMARK(BM_ReceivedSaves)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
