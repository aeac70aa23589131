// World-state snapshot building on the server: 15 clients in one level of
// 200 beings, a frame every 16 ms, the send queue always empty.
//
//  BuildSnapshots/near: every client's snapshot of one frame; "near" beings
//    are within reach of each client (the others are far). Each being's
//    state goes out at most every 300 ms while near, so the figure averages
//    frames with and without states. Reports the time per client per frame
//    and the bytes per client per second. The world behind the builder is
//    the tests' in-memory one: the figure is the builder's own cost, the
//    game's lookups (nearness, status records) come on top.
#include <benchmark/benchmark.h>

#include <vector>

#include "net/NetworkLinks.h"
#include "net/state/WorldState.h"
#include "tests/net/FakeWorldState.h"

namespace {

constexpr int kClients = 15;
constexpr int kBeings = 200;
constexpr int64_t kFrame = 16000;

class Players final : public NetworkLinks {
public:
    int64_t FrameTime() override { return 0; }
    int64_t RealTime() override { return 0; }
    int64_t LiveTime() override { return 0; }
    void SetGameTime(int64_t) override {}
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int LocalPlayerSlot() override { return 0; }
    void SetLocalPlayer(int) override {}
    int AddPlayer(int) override { return -1; }
    void RemovePlayer(int, int, int) override {}
    void ResetPlayerView(int) override {}
    bool SetPlayerBeing(int, int) override { return true; }
    uint8_t GameType() override { return 1; }
    void SetGameType(uint8_t) override {}
    int32_t Fame() override { return 0; }
    void SetFame(int32_t) override {}
    void SetDeviceReady() override {}
    void ShowErrorBox(const char*) override {}
    bool PumpWindowEvents() override { return true; }
    void Log(const char*) override {}
    const char* LevelName(int) override { return nullptr; }
    void UnloadLevel(int, int) override {}
    int LoadLevel(const char*, int) override { return -1; }
    void SetCurrentLevel(int) override {}
    bool GetServerCharacterCentre(int*, int*, int*) override { return false; }
    void PlaceBeing(int, int, int, int) override {}
    PlayerSlot players[16];
};

void BuildSnapshots(benchmark::State& state)
{
    const int nearCount = int(state.range(0));
    Players net;
    FakeWorld world;
    for (int b = 0; b < kBeings; ++b) {
        FakeBeing& being = world.beings[{0, b}];
        being.type = b < 16 ? "player_knez" : "wolf_grey";
        being.near = b < nearCount;
    }
    world.objects.resize(300);
    world.controls = true;
    for (int c = 1; c <= kClients; ++c) {
        net.players[c].active = 1;
        net.players[c].levelSlot = 0;
        net.players[c].connectionState = 9;
        net.players[c].beingIndex = c;
    }
    std::vector<uint8_t> out;
    bool guaranteed = false;
    int64_t now = 0;
    // Every being is known to every client before the timing starts.
    for (int c = 1; c <= kClients; ++c)
        worldstate::Build(net, world, c, 0, now, &out, &guaranteed);
    uint64_t bytes = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        now += kFrame;
        ++frames;
        for (auto& [key, being] : world.beings)
            being.status[0] = uint8_t(frames); // every being moves
        for (int c = 1; c <= kClients; ++c) {
            net.players[c].flags |= 8; // condition values every frame
            worldstate::Build(net, world, c, 0, now, &out, &guaranteed);
            bytes += out.size();
        }
    }
    const double seconds = double(frames) * double(kFrame) / 1e6;
    state.counters["us_per_client"] =
        benchmark::Counter(double(state.iterations()) * kClients,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_client_per_s"] = double(bytes) / kClients / seconds;
}
BENCHMARK(BuildSnapshots)->Arg(0)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
