// The world-state message on the demo's running game: a snapshot built from
// the level's beings and the player's own being, applied back through the
// game's links, brings the level copy and the being back to what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game/Game.h"
#include "app/game/links/GameWorldStateLinks.h"
#include "app/game/display/GameTextBox.h"
#include "chargfx/character/CharacterGfx.h"
#include "foundation/Report.h"
#include "scene/level/LevelGfx.h"
#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/net/ClientFloods.h"
#include "ui/UI.h"
#include "ui/hud/UIPortraits.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr int kRemote = 2;

class GameWorldStateLinksTest : public apptest::DemoNewGameFixture {
protected:
    // A remote player in the local player's level controlling `being`.
    void AddRemotePlayer(int being)
    {
        PlayerSlot& player = game->players[kRemote];
        player.active = 1;
        player.levelSlot = levelSlot;
        player.connectionState = NetworkSession::kPlaying;
        player.beingIndex = being;
    }
    bool Apply(const std::vector<uint8_t>& message)
    {
        MessageReader reader(message.data(), uint32_t(message.size()));
        reader.Start();
        int64_t newest = 0;
        return worldstate::Apply(*world, reader, levelSlot, &newest);
    }

    std::unique_ptr<NetworkLinks> links{CreateGameNetworkLinks()};
    WorldStateLinks* world = GameWorldStateLinks();
};

TEST_F(GameWorldStateLinksTest, ASnapshotOfTheLevelAppliedBackRestoresItsBeingsAndThePlayersState)
{
    StartDemoGame();
    ASSERT_EQ(links->WorldState(), world);
    const int me = game->GetLocalPlayerBeingIndex();
    Being* mine = level->GetBeing(me);
    ASSERT_NE(mine, nullptr);
    AddRemotePlayer(me);
    std::vector<std::string> types(Level::kBeingSlots);
    int count = 0;
    for (int b = 0; b < Level::kBeingSlots; ++b)
        if (Being* being = level->GetBeing(b)) {
            types[b] = being->attribs.name;
            ++count;
        }
    ASSERT_GT(count, 1);
    uint8_t status[worldstate::kStatusSize];
    EXPECT_TRUE(world->GetBeingStatus(levelSlot, me, status));

    // The server's side: every being new, the players' beings and the
    // player's values to send.
    game->players[kRemote].flags = 2 | 8;
    mine->money = 4321;
    mine->health = 17;
    std::vector<uint8_t> message;
    bool guaranteed = false;
    ASSERT_EQ(worldstate::Build(*links, *world, kRemote, worldstate::kNoProjectiles, GameClock::gameTime, &message,
                                &guaranteed),
              worldstate::BuildResult::kSend);
    EXPECT_TRUE(guaranteed);

    // The client's side: the beings are made again from their types (which
    // takes the local player's being away), the player takes its being again
    // and the values come back.
    mine->money = 1;
    mine->health = 2;
    ASSERT_TRUE(Apply(message));
    int made = 0;
    for (int b = 0; b < Level::kBeingSlots; ++b) {
        Being* being = level->GetBeing(b);
        EXPECT_EQ(being ? std::string(being->attribs.name) : std::string(), types[b]) << b;
        made += being != nullptr;
    }
    EXPECT_EQ(made, count);
    ASSERT_EQ(game->GetLocalPlayerBeingIndex(), me);
    mine = level->GetBeing(me);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->money, 4321);
    EXPECT_EQ(mine->health, 17);
}

// A player's character made for a networked game, by the server for a
// joining client and by the client from the server's world state, is known
// by its type's visible name as a new game's is: the client's character
// sheet shows that name, not the sheet's mark of a nameless being.
TEST_F(GameWorldStateLinksTest, ANetworkPlayersCharacterIsKnownByItsVisibleName)
{
    StartDemoGame();
    const int me = game->GetLocalPlayerBeingIndex();
    const int made = me == 3 ? 4 : 3, applied = made + 1;
    ASSERT_EQ(level->GetBeing(made), nullptr);
    ASSERT_EQ(level->GetBeing(applied), nullptr);
    ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", made));
    world->AddBeing(levelSlot, applied, "player_knez", true);
    std::string visible;
    for (const int index : {made, applied}) {
        SCOPED_TRACE(index);
        const Being* being = level->GetBeing(index);
        ASSERT_NE(being, nullptr);
        visible.clear();
        for (size_t i = 0; i < std::size(being->attribs.visname) && being->attribs.visname[i]; ++i)
            visible += char(being->attribs.visname[i]);
        ASSERT_FALSE(visible.empty());
        EXPECT_EQ(std::string(being->name), visible);
    }

    ASSERT_TRUE(game->SetPlayerBeing(game->localPlayerSlot, applied));
    app->rules->RefreshStatsPage(false);
    DialogWindow* sheet = game->ui->FindDlgWnd("stats-name_dw");
    ASSERT_NE(sheet, nullptr);
    ASSERT_GT(sheet->GetTextPartCount(), 0);
    EXPECT_EQ(sheet->GetTextPart(0)->text, std::u16string(visible.begin(), visible.end()));
}

TEST_F(GameWorldStateLinksTest, AJoiningPlayerIsSentEveryGroundItemAsItLies)
{
    StartDemoGame();
    ASSERT_GT(level->groundItems.count, 0u);
    NetworkSession session(CreateGameNetworkLinks());
    session.running = true;
    session.server = true;
    NetworkSession* own = app->network;
    app->network = &session;
    AddRemotePlayer(-1);
    game->ResetPlayerView(kRemote);
    app->network = own;
    session.running = false;

    const DynArray<PlayerItemChange>& changes = game->players[kRemote].itemChanges;
    ASSERT_EQ(changes.count, level->groundItems.count);
    for (uint32_t i = 0; i < changes.count; ++i) {
        const PlayerItemChange& change = changes.data[i];
        const ItemOnGround& entry = level->groundItems.data[i];
        EXPECT_EQ(change.kind, 4);
        EXPECT_EQ(uint64_t(uint32_t(change.values[1])) << 32 | uint32_t(change.values[0]), entry.uniqueId);
        EXPECT_EQ(change.values[2], entry.x);
        EXPECT_EQ(change.values[3], entry.y);
        EXPECT_EQ(change.item.type, entry.item.type);
        EXPECT_EQ(change.extra[0], entry.container);
        EXPECT_EQ(change.extra[2], entry.value);
    }
    // Nobody else is told.
    EXPECT_EQ(game->players[0].itemChanges.count + game->players[1].itemChanges.count, 0u);
}

// A world state that puts a ground item where no map reaches is refused
// before the item reaches the level, so the rules never take a distance to
// it; one inside the map is put there.
TEST_F(GameWorldStateLinksTest, AGroundItemOutsideEveryMapIsRefusedBeforeItReachesTheLevel)
{
    StartDemoGame();
    ASSERT_GT(level->groundItems.count, 0u);
    const ItemRecord item = level->groundItems.data[0].item;
    auto message = [&](int32_t x, int32_t y) {
        MessageWriter m(6);
        m.I64(GameClock::gameTime).U8(8).U16(1);
        m.U8(4).I64(0x7000000001).I32(x).I32(y).I32(-1).I32(0).I32(0);
        m.I32(item.type).I32(item.count).I32(item.maximum).U8(item.flags);
        for (const ItemAttribute& a : item.attributes)
            m.U8(a.id).I32(a.value);
        return m.bytes;
    };
    const uint32_t count = level->groundItems.count;
    for (int32_t x : {-1000000000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(x);
        EXPECT_FALSE(Apply(message(x, 300)));
        EXPECT_EQ(level->groundItems.count, count);
    }
    // The rules look for hidden items around the player's being.
    app->rules->SetTime(app->rules->GetTime() + 60000);
    app->rules->RevealHiddenGroundItems();
    ASSERT_TRUE(Apply(message(700, 300)));
    ASSERT_EQ(level->groundItems.count, count + 1);
    EXPECT_EQ(level->groundItems.data[count].x, 700);
    EXPECT_EQ(level->groundItems.data[count].uniqueId, 0x7000000001u);
}

// Thousands of ground items put, put again and taken away by their ids in
// world states, through the game's links: the level holds exactly the items
// the messages leave, each found by its id where it was last put.
TEST_F(GameWorldStateLinksTest, ThousandsOfGroundItemsArePutAndTakenAwayByTheirIds)
{
    StartDemoGame();
    ASSERT_GT(level->groundItems.count, 0u);
    const ItemRecord item = level->groundItems.data[0].item;
    const uint32_t before = level->groundItems.count;
    const uint64_t demoId = level->groundItems.data[0].uniqueId;
    constexpr int kItems = 3000;
    constexpr int64_t kFirst = 0x7000000000LL;
    struct Change {
        bool put;
        int64_t id;
        int32_t x, y;
    };
    auto message = [&](const std::vector<Change>& changes) {
        MessageWriter m(6);
        m.I64(GameClock::gameTime).U8(8).U16(uint16_t(changes.size()));
        for (const Change& c : changes) {
            m.U8(c.put ? 4 : 0).I64(c.id).I32(c.x).I32(c.y).I32(-1).I32(0).I32(0);
            m.I32(item.type).I32(item.count).I32(item.maximum).U8(item.flags);
            for (const ItemAttribute& a : item.attributes)
                m.U8(a.id).I32(a.value);
        }
        return m.bytes;
    };
    auto placeOf = [](int i) { return std::pair<int32_t, int32_t>(600 + i % 40, 300 + i / 40 % 40); };

    // Every item put; every fifth put again elsewhere; every third taken
    // away (one of them twice), and an id nobody has.
    std::vector<Change> changes;
    for (int i = 0; i < kItems; ++i)
        changes.push_back({true, kFirst + i, placeOf(i).first, placeOf(i).second});
    for (int i = 0; i < kItems; i += 5)
        changes.push_back({true, kFirst + i, 650, 320});
    for (int i = 0; i < kItems; i += 3)
        changes.push_back({false, kFirst + i, 0, 0});
    changes.push_back({false, kFirst, 0, 0});
    changes.push_back({false, kFirst + kItems, 0, 0});
    ASSERT_TRUE(Apply(message(changes)));

    const int taken = (kItems + 2) / 3;
    ASSERT_EQ(level->groundItems.count, before + kItems - taken);
    for (int i = 0; i < kItems; ++i) {
        const int stored = level->FindGroundItem(uint64_t(kFirst + i));
        if (i % 3 == 0) {
            EXPECT_EQ(stored, -1) << i;
            continue;
        }
        ASSERT_GE(stored, 0) << i;
        const ItemOnGround& entry = level->groundItems.data[stored];
        EXPECT_EQ(entry.uniqueId, uint64_t(kFirst + i));
        EXPECT_EQ(entry.x, i % 5 == 0 ? 650 : placeOf(i).first) << i;
        EXPECT_EQ(entry.y, i % 5 == 0 ? 320 : placeOf(i).second) << i;
        EXPECT_EQ(entry.item.type, item.type);
    }
    EXPECT_EQ(level->FindGroundItem(kFirst + kItems), -1);
    EXPECT_GE(level->FindGroundItem(demoId), 0) << "the level's own items stay";

    // The rest goes, newest first this time.
    changes.clear();
    for (int i = kItems - 1; i >= 0; --i)
        if (i % 3 != 0)
            changes.push_back({false, kFirst + i, 0, 0});
    ASSERT_TRUE(Apply(message(changes)));
    EXPECT_EQ(level->groundItems.count, before);
    EXPECT_GE(level->FindGroundItem(demoId), 0);
}

// Thousands of ground items put around the player by a world state: the
// next frames show each one's picture and label as many as the game keeps
// boxes; taking them away (the last entry moving into each freed place)
// takes their pictures out of the scene and their labels with them, while
// the labels of the items that moved keep naming their own item.
TEST_F(GameWorldStateLinksTest, ThousandsOfItemsAroundThePlayerAreShownLabelledAndTakenAway)
{
    StartDemoGame();
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_TRUE(player != nullptr && player->gfx != nullptr && level->scene != nullptr);
    ASSERT_GT(level->groundItems.count, 0u);
    int x = 0, y = 0;
    player->gfx->GetCentre(&x, &y);
    const ItemRecord item = level->groundItems.data[0].item;
    const uint32_t before = level->groundItems.count;
    const int picturesBefore = level->scene->GetInteractiveCount();
    constexpr int kItems = 3000;
    constexpr int64_t kFirst = 0x7100000000LL;
    auto message = [&](bool put, const std::vector<int>& items) {
        MessageWriter m(6);
        m.I64(GameClock::gameTime).U8(8).U16(uint16_t(items.size()));
        for (int i : items) {
            // Hidden until seen (threshold 0): the frame finds and labels them.
            m.U8(put ? 4 : 0).I64(kFirst + i).I32(x - 10 + i % 20).I32(y - 10 + i / 20 % 20).I32(-1).I32(0).I32(0);
            m.I32(item.type).I32(item.count).I32(item.maximum).U8(item.flags);
            for (const ItemAttribute& a : item.attributes)
                m.U8(a.id).I32(a.value);
        }
        return m.bytes;
    };
    std::vector<int> all(kItems);
    for (int i = 0; i < kItems; ++i)
        all[size_t(i)] = i;
    ASSERT_TRUE(Apply(message(true, all)));
    Frame();
    Frame();

    // Each item has its picture (the frames may have added others).
    for (int i = 0; i < kItems; ++i) {
        const int stored = level->FindGroundItem(uint64_t(kFirst + i));
        ASSERT_GE(stored, 0);
        ASSERT_NE(level->groundItems.data[stored].gfx, nullptr) << i;
    }
    const int pictures = level->scene->GetInteractiveCount();
    ASSERT_GE(pictures, picturesBefore + kItems);
    // Which item each ground-item label follows, by its id.
    auto labelled = [&] {
        std::vector<std::pair<DialogWindow*, uint64_t>> out;
        for (const GameTextBox& box : game->textBoxes) {
            if ((box.target & GameTextBox::kHandleKindMask) != GameTextBox::kGroundItemHandle)
                continue;
            const uint32_t index = uint32_t(box.target & GameTextBox::kHandleIndexMask);
            EXPECT_LT(index, level->groundItems.count) << "a label names no item";
            if (index < level->groundItems.count)
                out.emplace_back(box.window, level->groundItems.data[index].uniqueId);
        }
        return out;
    };
    const auto shown = labelled();
    EXPECT_GT(shown.size(), 100u);
    EXPECT_LE(game->textBoxes.count, Game::kMaxTextBoxes) << "no more boxes than the list holds";

    // Every other item goes, oldest first: the labels of the removed items
    // close, the others still name their items.
    std::vector<int> half;
    for (int i = 0; i < kItems; i += 2)
        half.push_back(i);
    ASSERT_TRUE(Apply(message(false, half)));
    EXPECT_EQ(level->groundItems.count, before + kItems / 2);
    EXPECT_EQ(level->scene->GetInteractiveCount(), pictures - kItems / 2);
    auto stays = [](uint64_t id) { return id < uint64_t(kFirst) || (id - uint64_t(kFirst)) % 2 == 1; };
    size_t kept = 0;
    for (const auto& [window, id] : labelled()) {
        const auto was = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == window; });
        ASSERT_NE(was, shown.end()) << "a label came from nowhere";
        EXPECT_EQ(id, was->second) << "a label changed items";
        EXPECT_TRUE(stays(id)) << "the label of a removed item stayed";
        ++kept;
    }
    EXPECT_EQ(kept, size_t(std::count_if(shown.begin(), shown.end(), [&](const auto& s) { return stays(s.second); })));

    // The rest goes, newest first; the level's own items and pictures stay.
    std::vector<int> rest;
    for (int i = kItems - 1; i >= 0; --i)
        if (i % 2 != 0)
            rest.push_back(i);
    ASSERT_TRUE(Apply(message(false, rest)));
    EXPECT_EQ(level->groundItems.count, before);
    EXPECT_EQ(level->scene->GetInteractiveCount(), pictures - kItems);
    for (const auto& [window, id] : labelled())
        EXPECT_LT(id, uint64_t(kFirst)) << "a label of a removed item stayed";
    Frame();
}

// Projectiles the server launched as a client sees them: the trap's arrow,
// which has no shooter, and a shot whose direction came from its way, not
// from the shooter's facing. The client makes the same graphics the server
// made, of the same file, and the log says nothing of them.
TEST_F(GameWorldStateLinksTest, AClientDrawsTheProjectilesTheServerLaunched)
{
    StartDemoGame();
    const int me = game->GetLocalPlayerBeingIndex();
    AddRemotePlayer(me);
    for (const bool shot : {false, true}) {
        SCOPED_TRACE(shot ? "a shot by its way" : "a trap's arrow");
        // The snapshot applied back makes the beings again: the shooter is
        // looked up afresh.
        Being* shooter = level->GetBeing(me);
        ASSERT_NE(shooter, nullptr);
        ASSERT_NE(shooter->gfx, nullptr);
        int sx = 0, sy = 0;
        shooter->gfx->GetBasePos(&sx, &sy);
        // A way along an axis, turned away from where the shooter faces.
        const int facing = std::max(0, shooter->gfx->GetAutomatState()) & 7;
        const int way = (facing + 3) % 8 & ~1;
        const int dx[8] = {-300, 0, 0, 0, 300, 0, 0, 0}, dy[8] = {0, 0, -300, 0, 0, 0, 300, 0};
        const uint32_t before = level->projectiles.count;
        const int launched = shot ? level->LaunchProjectile("arrow", shooter, float(sx), float(sy), float(sx + dx[way]),
                                                            float(sy + dy[way]), -1, -1, Projectile::kTargetPoint, true)
                                  : level->LaunchProjectile("arrow", nullptr, 760, 300, 620, 310, -1, -1,
                                                            Projectile::kTargetPoint, false);
        ASSERT_GE(launched, 0);
        ASSERT_EQ(level->projectiles.count, before + 1);
        const std::string fileName = level->projectiles.data[before].fileName;
        std::vector<uint8_t> message;
        bool guaranteed = false;
        ASSERT_EQ(worldstate::Build(*links, *world, kRemote, 0, GameClock::gameTime, &message, &guaranteed),
                  worldstate::BuildResult::kSend);

        const size_t logBefore = Log().size();
        ASSERT_TRUE(Apply(message));
        ASSERT_EQ(level->projectiles.count, before + 2) << "the client's copy was made";
        Projectile& copy = level->projectiles.data[before + 1];
        copy.networkBytes[kRemote] = 255; // the client's copy is not sent on
        EXPECT_NE(copy.gfx, nullptr);
        EXPECT_EQ(std::string(copy.fileName), fileName);
        EXPECT_EQ(std::string(copy.baseName), "arrow");
        const std::string added = Log().substr(logBefore);
        EXPECT_EQ(added.find("CreateObject"), std::string::npos) << added;
    }
}

// A server's world states that flood the client's log, 20 s of them on the
// client's clock: being states whose speed ratio turns from 0 (each writes
// "speedRatio is 0.0f") and projectile entries without an extension or a
// direction (two lines each). The log keeps their first lines and a few a
// second, and takes no more than 1 MB in all.
TEST_F(GameWorldStateLinksTest, AServersFloodsAddAtMostAMegabyteToTheLogIn20Seconds)
{
    StartDemoGame();
    std::vector<std::pair<int, std::vector<uint8_t>>> states;
    for (int b = Game::kPlayerSlots; b < Level::kBeingSlots; ++b) {
        std::vector<uint8_t> status(worldstate::kStatusSize);
        if (level->GetBeing(b) && world->GetBeingStatus(levelSlot, b, status.data()))
            states.emplace_back(b, status);
    }
    ASSERT_GE(states.size(), 2u);
    auto ratio = [](std::vector<uint8_t> status, float value) {
        std::memcpy(status.data() + 4, &value, 4);
        return status;
    };
    const size_t before = Log().size();
    int64_t time = GameClock::gameTime;
    uint64_t lines = 0; // what the log would take without thinning
    constexpr int kProjectiles = 15;
    for (int step = 0; step < 2000; ++step, nowMs += 10) {
        // Every being's ratio from 0 and back, in two messages (a being's
        // state said again in one message is applied once, at its last).
        for (const float value : {0.0f, 1.0f}) {
            MessageWriter m(6);
            m.I64(++time).U8(worldstate::kBeingStates);
            for (const auto& [being, status] : states) {
                m.I16(int16_t(being)).U8(0).U8(1).U8(uint8_t(worldstate::kStatusFlags));
                for (uint8_t byte : ratio(status, value))
                    m.U8(byte);
            }
            m.I16(-1);
            if (value == 0.0f) {
                m.U8(worldstate::kProjectiles);
                for (int p = 0; p < kProjectiles; ++p)
                    m.I64(step * kProjectiles + p).I32(0).I32(-1).AnsiText("fireball").I64(0).I32(0).I32(0).I32(0).I32(0);
                m.I64(-1);
            }
            ASSERT_TRUE(Apply(m.bytes)) << step;
        }
        lines += states.size() + 2 * kProjectiles;
    }
    const std::string added = Log().substr(before);
    EXPECT_LE(added.size(), size_t(1) << 20);
    EXPECT_GT(lines * 40, size_t(2) << 20) << "the flood would have taken more than twice that";
    for (const char* text : {"WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio.",
                             "Calling CreateObject with invalid extension.", "Invalid direction in CreateObject."}) {
        SCOPED_TRACE(text);
        size_t count = 0;
        for (size_t at = added.find(text); at != std::string::npos; at = added.find(text, at + 1))
            ++count;
        EXPECT_GE(count, size_t(ErrorLog::kLinesPerTextAtOnce));
        EXPECT_LE(count, ErrorLog::kLinesPerTextAtOnce + 21 * ErrorLog::kLinesPerTextPerSecond);
        EXPECT_NE(added.find(std::string(text) + " (and "), std::string::npos) << "the lines left out are counted";
    }
}

// Polygon areas a server queues, thousands in one world state: each lands in
// the next slot of the level's map with the next id past the map's own, its
// centre and box worked out from its points; a record whose point count
// runs past its size, and other update kinds, add nothing. The map keeps no
// more of them than its bound, however a server goes on sending new ones,
// nor more points than its bound.
TEST_F(GameWorldStateLinksTest, ThousandsOfPolygonAreasLandInTheNextSlotsUpToTheBound)
{
    StartDemoGame();
    Map& map = *level->map;
    const uint32_t before = map.polyAreas.count;
    int64_t top = map.nextPolyAreaId;
    for (const PolyArea* area : map.polyAreas)
        top = std::max<int64_t>(top, area->id);
    constexpr int kAreas = int(Map::kMaxReceivedPolyAreas) + 500;
    auto areas = [](int first, int count, int points) {
        MessageWriter m(6);
        m.I64(GameClock::gameTime);
        for (int i = first; i < first + count; ++i) {
            m.U8(worldstate::kQueuedUpdate).U8(0).U8(i % 2 ? 2 : 0).I32(40 + 10 * points);
            m.I32(7).I32(0).I32(-1).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0).I32(points); // head as sent
            for (int p = 0; p < points; ++p)
                m.I32(100 + i + 200 * (p % 2)).I32(200 + 200 * (p / 2 % 2)).U16(0);
        }
        return m.bytes;
    };
    std::vector<uint8_t> m = areas(0, kAreas, 2);
    MessageWriter odd(6);
    odd.U8(worldstate::kQueuedUpdate).U8(0).U8(2).I32(40 + 10).I32(9).I32(0).I32(-1);
    for (int f = 0; f < 6; ++f)
        odd.I32(0);
    odd.I32(2).I32(1).I32(1).U16(0); // two points, room for one
    odd.U8(worldstate::kQueuedUpdate).U8(0).U8(1).I32(40);
    for (int f = 0; f < 10; ++f)
        odd.I32(0);
    m.insert(m.end(), odd.bytes.begin() + 1, odd.bytes.end());
    const size_t logBefore = Log().size();
    ASSERT_TRUE(Apply(m));

    ASSERT_EQ(map.polyAreas.count, before + Map::kMaxReceivedPolyAreas);
    for (int i = 0; i < int(Map::kMaxReceivedPolyAreas); i += 997) {
        const PolyArea& area = *map.polyAreas.data[before + i];
        EXPECT_EQ(area.id, top + 1 + i) << i;
        EXPECT_EQ(area.centreX, 200 + i) << i;
        EXPECT_EQ(area.minX, 100 + i) << i;
        EXPECT_EQ(area.maxX, 300 + i) << i;
        EXPECT_EQ(area.centreY, 200) << i;
    }
    EXPECT_NE(Log().find("A polygon area from the server is not kept", logBefore),
              std::string::npos);
    // New ids do not get round the bound, in later world states either.
    ASSERT_TRUE(Apply(areas(kAreas, 100, 2)));
    EXPECT_EQ(map.polyAreas.count, before + Map::kMaxReceivedPolyAreas);

    // The points: a level loaded again takes areas anew, up to the bound of
    // their points.
    map.FreePolyAreas();
    constexpr int kPoints = 4000;
    const int fit = int(Map::kMaxReceivedPolyPoints / kPoints);
    ASSERT_TRUE(Apply(areas(0, fit + 3, kPoints)));
    EXPECT_EQ(map.polyAreas.count, uint32_t(fit));
    uint64_t points = 0;
    for (const PolyArea* area : map.polyAreas)
        points += area->points.count;
    EXPECT_LE(points, Map::kMaxReceivedPolyPoints);
}

// The hostile server's party-leader flood (hostilepeers server leaders):
// 196 squires added, then updates that move them all into the player's
// party and out again, many before a frame (a frame takes every message
// waiting). The portraits change at the frame's end only, by what changed
// from the last frame: an even number of moves rebuilds nothing.
TEST_F(GameWorldStateLinksTest, AServersPartyLeaderFloodChangesThePortraitsOnceAFrame)
{
    namespace floods = kit::clientfloods;
    StartDemoGame();
    UIPortraitList& portraits = game->ui->portraits;
    const uint8_t local = uint8_t(game->localPlayerSlot);
    int64_t time = GameClock::gameTime;
    ASSERT_TRUE(Apply(floods::AddSquires(++time)));
    Frame();
    const int before = portraits.GetCount();
    auto squirePortraits = [&] {
        std::vector<Portrait*> shown;
        for (int b = floods::kFirstSquire; b < floods::kFirstSquire + floods::kSquires; ++b)
            if (Being* squire = level->GetBeing(b))
                shown.push_back(squire->portrait);
        return shown;
    };
    ASSERT_EQ(squirePortraits().size(), size_t(floods::kSquires));

    struct Case {
        const char* what;
        int moves;   // in, out, in, ... starting from where they are
        bool inAfter;
    };
    const Case cases[] = {
        {"nine moves: into the party", 9, true},
        {"forty moves: back where they were", 40, true},
        {"one move: out of it", 1, false},
        {"two moves: back where they were", 2, false},
    };
    bool in = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Portrait*> shown = squirePortraits();
        for (int m = 0; m < c.moves; ++m) {
            in = !in;
            ASSERT_TRUE(Apply(floods::SquireLeaders(++time, in ? local : floods::kOutOfParty)));
        }
        ASSERT_EQ(in, c.inAfter);
        EXPECT_EQ(squirePortraits(), shown) << "the portraits changed before the frame's end";
        EXPECT_EQ(portraits.GetCount(), before + (shown[0] ? floods::kSquires : 0));
        Frame();
        EXPECT_EQ(portraits.GetCount(), before + (in ? floods::kSquires : 0));
        for (Portrait* portrait : squirePortraits())
            EXPECT_EQ(portrait != nullptr, in);
        if (bool(shown[0]) == in) {
            EXPECT_EQ(squirePortraits(), shown) << "portraits rebuilt for no change";
        }
    }
}

// The hostile server's effects flood (hostilepeers server effects): the
// player's effects list of 1,000 effects and of none in turns, message after
// message, several before a frame. Each list replaces the being's whole; the
// player's portrait shows the harmful picture at the frame's end exactly when
// the last list holds harmful effects, and is loaded again only then when it
// was not already showing it.
TEST_F(GameWorldStateLinksTest, AServersEffectsListsReplaceThePlayersListWhole)
{
    namespace floods = kit::clientfloods;
    StartDemoGame();
    Being* mine = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(mine, nullptr);
    UIPortraitList& portraits = game->ui->portraits;
    ASSERT_NE(portraits.playerPortrait, nullptr);
    int64_t time = GameClock::gameTime;
    const std::vector<int> frames[] = {
        {floods::kManyEffects},
        {floods::kManyEffects, floods::kManyEffects},
        {0},
        {floods::kFewEffects, 0, floods::kManyEffects, 0},
        {floods::kManyEffects, 0, floods::kManyEffects},
        {0, floods::kFewEffects, 0, floods::kManyEffects, 0, floods::kFewEffects},
    };
    for (const std::vector<int>& lists : frames) {
        SCOPED_TRACE(::testing::PrintToString(lists));
        Portrait* const shown = portraits.playerPortrait;
        const bool wasHarmful = portraits.playerPortraitHarmful;
        for (const int count : lists) {
            ASSERT_TRUE(Apply(floods::Effects(++time, count)));
            ASSERT_EQ(mine->GetEffectCount(), count);
            for (int i = 0; i < count; i += 97) {
                EXPECT_EQ(mine->GetEffect(i).attribute, i % 5);
                EXPECT_EQ(mine->GetEffect(i).value, -1.0f);
            }
        }
        EXPECT_EQ(portraits.playerPortrait, shown) << "the picture changed before the frame's end";
        Frame();
        const bool harmful = lists.back() > 0;
        EXPECT_EQ(portraits.playerPortraitHarmful, harmful);
        ASSERT_NE(portraits.playerPortrait, nullptr);
        if (harmful == wasHarmful) {
            EXPECT_EQ(portraits.playerPortrait, shown) << "the picture loaded again for no change";
        }
    }
}

} // namespace
