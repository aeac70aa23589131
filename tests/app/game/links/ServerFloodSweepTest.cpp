// Every kind of message a server sends a client, every section of the world
// state and every kind of record in them, taken from the code's own tables:
// each is flooded (ServerFloods: messages as large as the kind allows, naming
// the same few things again and again, changing them in turns) at the
// client of the demo's running game, many messages a frame, through a
// client session on the game's own links. The game operations a frame runs
// grow with the things the messages name, not with their records or their
// number; the sounds they set off keep a few copies; the memory they leave
// is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocator holds for the program.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "app/game/Game.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"
#include "rules/PlayerSlot.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/net/ServerFloods.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

namespace floods = kit::serverfloods;
using floods::Kind;

constexpr int kMessagesAFrame = 8;
constexpr int kFrames = 4;
// What one thing a message names may cost: a place of a being's items is
// taken and put again, a map object operated and its trap found.
constexpr uint64_t kOperationsAThing = 3;
constexpr size_t kMemoryBound = size_t(16) << 20;
constexpr DWORD kServerId = 0x100;

size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::string Name(const Kind& kind)
{
    std::string name = "message " + std::to_string(kind.type);
    if (kind.section >= 0)
        name += ", section " + std::to_string(kind.section) + ", record " + std::to_string(kind.record);
    return name;
}

// Every kind a client takes, from the tables the session and the reader
// act by: the message types, the world state's sections and the kinds of
// record within those that hold several.
std::vector<Kind> ClientKinds()
{
    namespace ws = worldstate;
    std::vector<Kind> kinds;
    for (int type = 0; type < 256; ++type)
        if (netmsg::ClientAccepts(uint8_t(type)) && type != ws::kMessageType)
            kinds.push_back({uint8_t(type), -1, 0});
    for (int code = 0; code < 256; ++code) {
        if (!ws::IsSection(uint8_t(code)))
            continue;
        std::set<int> records;
        switch (code) {
        case ws::kBeingStates: records = {ws::kStatusPart, ws::kSoundPart}; break;
        case ws::kProjectiles:
            for (uint32_t flags = 0; flags < 8; ++flags)
                records.insert(int(ws::ProjectileRecordOf(flags)));
            break;
        case ws::kItemChanges:
            for (int kind = 0; kind < 256; ++kind)
                if (ws::ItemChangeOf(uint8_t(kind)) != ws::ItemChange::kNothing)
                    records.insert(int(ws::ItemChangeOf(uint8_t(kind))));
            break;
        case ws::kQueuedUpdate:
            for (int kind = 0; kind < 256; ++kind)
                for (int subkind = 0; subkind < 256; ++subkind)
                    if (ws::QueuedUpdateOf(uint8_t(kind), uint8_t(subkind)) != ws::QueuedUpdate::kNothing)
                        records.insert(int(ws::QueuedUpdateOf(uint8_t(kind), uint8_t(subkind))));
            break;
        default: records = {0}; break;
        }
        for (int record : records)
            kinds.push_back({ws::kMessageType, code, record});
    }
    return kinds;
}

class ServerFloodSweepTest : public apptest::DemoNewGameFixture {
protected:
    // What the floods name in this game.
    floods::Targets Targets()
    {
        floods::Targets t = floods::DemoTargets();
        t.localSlot = game->localPlayerSlot;
        t.localBeing = game->GetLocalPlayerBeingIndex();
        int free = 0;
        for (int b = Level::kBeingSlots - 1; b >= Game::kPlayerSlots && free < 2; --b)
            if (!level->GetBeing(b))
                t.beings[free++] = b;
        EXPECT_EQ(free, 2);
        t.mapObject = level->map->FindIAObj("gate");
        EXPECT_GT(t.mapObject, 0);
        EXPECT_GT(level->map->traps.count, 0u);
        if (level->map->traps.count)
            t.trap = level->map->traps.data[0].id;
        EXPECT_GT(level->groundItems.count, 0u);
        if (level->groundItems.count)
            t.item = level->groundItems.data[0].item;
        WorldStateLinks& world = *links->WorldState();
        EXPECT_TRUE(world.SerializePlayerBeing(t.localSlot, &t.blob));
        EXPECT_TRUE(world.SavePlayerInventory(t.localSlot, &t.inventory));
        for (int slot = Game::kPlayerSlots - 1; slot > 0; --slot)
            if (!game->players[slot].active) {
                t.otherSlot = slot;
                break;
            }
        return t;
    }

    // The messages handed to the session as the transport hands them, all
    // taken in one pass of its events: one frame's network step.
    void Deliver(NetworkSession& session, const std::vector<std::vector<uint8_t>>& messages)
    {
        std::vector<std::vector<uint8_t>> buffers = messages; // held until the pass
        for (std::vector<uint8_t>& buffer : buffers) {
            DPNMSG_RECEIVE receive{sizeof receive, kServerId, nullptr, buffer.data(), DWORD(buffer.size()), 0};
            receive.dwReceiveFlags = DPNRECEIVE_GUARANTEED;
            NetworkSession::MessageCallback(&session, DPN_MSGID_RECEIVE, &receive);
        }
        session.ProcessEvents(false);
    }

    std::unique_ptr<NetworkLinks> links{CreateGameNetworkLinks()};
};

TEST_F(ServerFloodSweepTest, EveryKindAServerSendsCostsTheClientWorkByTheThingsItNames)
{
    StartDemoGame({.sound = true});
    ASSERT_NE(app->sound, nullptr);
    ASSERT_NE(links->WorldState(), nullptr);
    WorldStateLinks& world = *links->WorldState();
    const floods::Targets targets = Targets();

    // Each kind has its flood: a kind added later fails here until it has.
    for (const Kind& kind : ClientKinds()) {
        const bool covered = std::any_of(floods::Floods().begin(), floods::Floods().end(), [&](const floods::Flood& f) {
            return std::find(f.kinds.begin(), f.kinds.end(), kind) != f.kinds.end();
        });
        EXPECT_TRUE(covered) << Name(kind) << " has no flood";
    }

    PlayerSlot& local = game->players[game->localPlayerSlot];
    const PlayerSlot saved = local;
    int64_t time = GameClock::gameTime;
    for (const floods::Flood& flood : floods::Floods()) {
        SCOPED_TRACE(flood.name);
        NetworkSession session(CreateGameNetworkLinks());
        ASSERT_TRUE(session.Init(false));
        if (flood.setUp) {
            Deliver(session, {flood.setUp(++time, targets)});
            Frame();
        }
        Frame();
        const size_t heapBefore = HeapInUse();
        const int wavesBefore = app->sound->GetWaveCount();
        uint64_t n = 0;
        size_t records = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            std::vector<std::vector<uint8_t>> messages;
            for (int m = 0; m < kMessagesAFrame; ++m)
                messages.push_back(flood.message(++time, n++, targets));
            records = messages[0].size();
            const uint64_t before = world.operationsRun;
            Deliver(session, messages);
            Frame();
            // The frame's world states hold thousands of records; what
            // they cost is bounded by the few things they name.
            EXPECT_LE(world.operationsRun - before, uint64_t(flood.things) * kOperationsAThing)
                << "frame " << frame << ": " << kMessagesAFrame << " messages of " << records << " bytes";
        }
        Frame();
        Frame();
        EXPECT_EQ(session.droppedMessages, 0u);
        // A sound set off again and again keeps a few copies of itself.
        EXPECT_LE(app->sound->GetWaveCount() - wavesBefore, 4 * SoundManager::kMaxBusyCopies);
        const size_t heapAfter = HeapInUse();
        EXPECT_LE(heapAfter > heapBefore ? heapAfter - heapBefore : 0, kMemoryBound);
        session.Close();
        // What the joining messages changed of the local player goes back.
        game->localPlayerSlot = targets.localSlot;
        local.connectionState = saved.connectionState;
        local.levelSlot = saved.levelSlot;
        local.active = saved.active;
        if (game->GetLocalPlayerBeingIndex() != targets.localBeing)
            game->SetPlayerBeing(targets.localSlot, targets.localBeing);
    }
}

// A server that operates the village gate in every frame, each time once (as
// an honest server names a thing it changes): the gate opens and shuts with
// its sounds, and while they still play the client loads no more than a few
// copies of them, however long the server goes on.
TEST_F(ServerFloodSweepTest, AGateAServerOperatesEveryFrameKeepsAFewCopiesOfItsSounds)
{
    StartDemoGame({.sound = true});
    ASSERT_TRUE(app->sound != nullptr && app->sound->IsInitialised());
    const int gate = level->map->FindIAObj("gate");
    ASSERT_GT(gate, 0);
    NetworkSession session(CreateGameNetworkLinks());
    ASSERT_TRUE(session.Init(false));
    WorldStateLinks& world = *links->WorldState();
    const int wavesBefore = app->sound->GetWaveCount();
    const uint64_t operationsBefore = world.operationsRun;
    int64_t time = GameClock::gameTime;
    constexpr int kTurns = 3 * SoundManager::kMaxBusyCopies;
    for (int turn = 0; turn < kTurns; ++turn) {
        MessageWriter m(worldstate::kMessageType);
        m.I64(++time).U8(worldstate::kMapObjects).I16(int16_t(gate)).U8(uint8_t((turn + 1) % 2)).I16(-1);
        Deliver(session, {m.bytes});
        Frame(5); // a frame of a fast machine: each sound still plays at the next
    }
    EXPECT_EQ(world.operationsRun - operationsBefore, uint64_t(kTurns)) << "the gate turned in every frame";
    // Its opening and its closing sound.
    EXPECT_LE(app->sound->GetWaveCount() - wavesBefore, 2 * SoundManager::kMaxBusyCopies);
    session.Close();
}

} // namespace
