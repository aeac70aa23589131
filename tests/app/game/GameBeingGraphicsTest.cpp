// The rules engine drives the beings' character graphics in the running
// game: what the engine reads of a being's automaton, the copy it previews
// inputs on, and a being that walks over frames of the demo's new game.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "app/game/links/GameRulesSession.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/moves/MovesDatabase.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "platform/d3d8/D3D8.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/BackBuffer.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/items/ItemDatabase.h"
#include "scene/level/LevelGfx.h"
#include "world/level/Level.h"

namespace {

class GameBeingGraphics : public apptest::DemoNewGameFixture {
protected:
    void StartNewGame()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        session = app->rules->GetSession();
        villager = FindBeing("villager");
        ASSERT_NE(villager, nullptr);
        character = &dynamic_cast<CharacterGfxLink&>(*villager->gfx).Character();
    }

    RulesSession* session = nullptr;
    Being* villager = nullptr;
    CharacterGfx* character = nullptr;
};

TEST_F(GameBeingGraphics, TheEngineReadsTheAutomatonOfTheBeingsGraphics)
{
    StartNewGame();
    const int creature = character->GetCreatureType();
    BeingMotion motion;
    ASSERT_TRUE(session->GetBeingMotion(*villager, &motion));
    EXPECT_EQ(motion.animation, character->currentMove);
    EXPECT_EQ(motion.moveState, character->GetMoveState());
    EXPECT_EQ(motion.pendingMove, character->lastInput);
    ASSERT_GE(motion.row, 1) << "the standing move belongs to an action row";
    EXPECT_EQ(GetFirstMove(creature, motion.row - 1), GetMoveBlock(character->currentMove));

    for (int row = 1; row <= 20; ++row)
        EXPECT_EQ(session->HasActionRow(*villager, row), GetFirstMove(creature, row - 1) >= 0) << row;
    EXPECT_FALSE(session->HasActionRow(*villager, 0));

    int dx = 0, dy = 0;
    for (int d = 0; d < 8; ++d) {
        ASSERT_TRUE(session->GetBeingStepOffset(*villager, d, &dx, &dy));
        EXPECT_EQ(dx, character->type->stepX[d]);
        EXPECT_EQ(dy, character->type->stepY[d]);
    }
    EXPECT_FALSE(session->GetBeingStepOffset(*villager, 8, &dx, &dy));

    int x = 0, y = 0, bx = 0, by = 0;
    ASSERT_TRUE(session->GetBeingBasePos(*villager, false, &x, &y));
    character->GetBasePos(&bx, &by);
    EXPECT_EQ(x, bx);
    EXPECT_EQ(y, by);

    // A preview runs on a copy: the being's graphics keep their state.
    const int move = character->currentMove, input = character->lastInput;
    const int targetX = character->targetX, targetY = character->targetY;
    const int facing = character->currentMove & 7;
    int px = 0, py = 0;
    ASSERT_TRUE(session->PreviewBeingInput(*villager, facing, false, true, 0, &px, &py));
    EXPECT_NE(px * 1000 + py, bx * 1000 + by) << "a step in the facing direction leads away";
    int ax = 0, ay = 0;
    ASSERT_TRUE(session->PreviewBeingInput(*villager, facing, false, true, 2, &ax, &ay));
    EXPECT_NE(ax * 1000 + ay, px * 1000 + py) << "each advance takes one more step";
    EXPECT_EQ(character->currentMove, move);
    EXPECT_EQ(character->lastInput, input);
    EXPECT_EQ(character->targetX, targetX);
    EXPECT_EQ(character->targetY, targetY);

    // The engine's preview of a step gives where the step leads.
    int sx = 0, sy = 0, tx = 0, ty = 0;
    ASSERT_TRUE(app->rules->PreviewInputOffset(levelSlot, villager->index, facing, &sx, &sy, &tx, &ty, false, true, 0));
    EXPECT_EQ(sx, bx);
    EXPECT_EQ(sy, by);
    EXPECT_EQ(tx, px);
    EXPECT_EQ(ty, py);
}

TEST_F(GameBeingGraphics, ABeingOrderedToWalkMovesItsGraphicsOverFrames)
{
    StartNewGame();
    // Only the path below drives it: its patrol would walk it back to its post.
    villager->flags |= 4;
    int startX = 0, startY = 0;
    ASSERT_TRUE(app->rules->GetBeingCentre(*villager, &startX, &startY));
    // The first free goal around it, 120 px away.
    static const int kGoals[][2] = {{120, 0}, {-120, 0}, {0, 120}, {0, -120}};
    int goalX = 0, goalY = 0;
    bool planned = false;
    for (const auto& g : kGoals) {
        goalX = startX + g[0];
        goalY = startY + g[1];
        if ((planned = app->rules->PlanPath(levelSlot, villager->index, -1, goalX, goalY)))
            break;
    }
    ASSERT_TRUE(planned);

    int frames = 0, moved = 0, lastX = startX, lastY = startY;
    int baseX = 0, baseY = 0;
    character->GetBasePos(&baseX, &baseY);
    // Following answers false while the being waits for its move to end;
    // a finished path is dropped. The being's position goes by whole steps;
    // the base point its graphics are drawn at glides between them.
    for (; frames < 400 && villager->behaviour.path.count != 0; ++frames) {
        villager->behaviour.actionSetThisFrame = 0;
        app->rules->FollowPathStep(levelSlot, villager->index, 0);
        Frame();
        int x = 0, y = 0;
        character->GetBasePos(&x, &y);
        if (x != baseX || y != baseY)
            ++moved;
        baseX = x;
        baseY = y;
        ASSERT_TRUE(app->rules->GetBeingCentre(*villager, &lastX, &lastY));
    }
    EXPECT_LT(frames, 400) << "the being arrives";
    EXPECT_GT(moved, 5) << "the graphics glide over many frames";
    const int dx = lastX - goalX, dy = lastY - goalY;
    EXPECT_LT(dx * dx + 4 * dy * dy, 1600) << lastX << "," << lastY << " for " << goalX << "," << goalY;
}

TEST_F(GameBeingGraphics, InputsAndMovesReachTheGraphics)
{
    StartNewGame();
    const int facing = character->currentMove & 7;
    const int turn = (facing + 4) & 7;
    session->SendBeingInput(*villager, turn, 0, 0, nullptr);
    EXPECT_EQ(character->lastInput, turn);
    for (int i = 0; i < 40 && (character->currentMove & 7) != turn; ++i)
        Frame();
    EXPECT_EQ(character->currentMove & 7, turn) << "the being turned";

    // A move-set entry without a UniMove sends its input with the action record.
    ActionRecord record;
    MoveSetEntry entry;
    entry.input = 14;
    session->PlayMoveEntry(*villager, entry, 0, 0, &record);
    EXPECT_EQ(character->lastInput, 14);
    EXPECT_EQ(character->pendingActionData, &record);
    session->SendBeingInput(*villager, -1, 0, 0, nullptr);
    session->AdvanceBeingGraphics(*villager);

    // The casting moves come from the type's moves database, counted.
    int error = 0;
    MoveSet* set = session->AcquireSpellMoves(*villager, 0, nullptr, &error);
    ASSERT_NE(set, nullptr) << error;
    EXPECT_GE(set->entries.count, 1u);
    const int references = set->refCount;
    session->ReleaseSpellMoves(set);
    EXPECT_EQ(set->refCount, references - 1);
}

TEST_F(GameBeingGraphics, TheDemosAttackMovesReachAsFarAsTheirTypesSay)
{
    StartNewGame();
    // The archer of the watch holds a weapon: its moves come from the moves
    // database of its type, their reach from its graphics.
    Being* archer = nullptr;
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots && archer == nullptr; ++i)
        if (Being* being = level->GetBeing(i); being && std::strcmp(being->attribs.name, "guard_archer") == 0)
            archer = being;
    ASSERT_NE(archer, nullptr);
    ASSERT_NE(archer->weaponMoves, nullptr) << Log();
    const MoveSet& moves = *archer->weaponMoves;
    ASSERT_EQ(moves.entries.count, 2u) << "the two attacks of its graphics";
    EXPECT_EQ(moves.entries.data[0].property, 40);
    EXPECT_EQ(moves.entries.data[1].property, 70);
    EXPECT_EQ(app->rules->GetLongestReachMove(levelSlot, archer->index), 1);

    // The player stands so that the archer's centre lies on the left edge of
    // the first move's box around the player.
    Being* player = level->GetBeing(game->localPlayerSlot);
    ASSERT_NE(player, nullptr);
    int ax = 0, ay = 0;
    ASSERT_TRUE(app->rules->GetBeingCentre(*archer, &ax, &ay));
    BeingFrame frame;
    ASSERT_TRUE(session->GetBeingFrame(*player, &frame));
    const int midX = (frame.left + frame.right) / 2, midY = (frame.top + frame.bottom) / 2;
    const int pointX = ax - frame.left + 40; // the box's left edge: point + left - reach
    session->MoveBeingGraphics(*player, pointX - midX, ay - midY);
    int bx = 0, by = 0;
    ASSERT_TRUE(session->GetBeingBasePos(*player, false, &bx, &by));
    ASSERT_EQ(bx, pointX - midX);
    EXPECT_TRUE(app->rules->CanReach(levelSlot, archer->index, player->index, 0x7FFFFFFF, 0, 0));
    session->MoveBeingGraphics(*player, pointX - midX + 1, ay - midY);
    EXPECT_FALSE(app->rules->CanReach(levelSlot, archer->index, player->index, 0x7FFFFFFF, 0, 0));
    EXPECT_TRUE(app->rules->CanReach(levelSlot, archer->index, player->index, 0x7FFFFFFF, 0, 1))
        << "the lunge reaches farther";
    const int chosen = app->rules->ChooseAttackMove(levelSlot, archer->index);
    EXPECT_GE(chosen, 0);
    EXPECT_LT(chosen, 2);
}

TEST_F(GameBeingGraphics, AGroundItemGetsItsPictureOnce)
{
    StartNewGame();
    // A short sword put on the ground by hand.
    ItemOnGround sword;
    sword.x = 560;
    sword.y = 520;
    ASSERT_TRUE(app->items->CreateItem(sword.item, app->items->FindType("sword_short"), 0));
    ASSERT_TRUE(level->groundItems.Grow(1));
    const int item = int(level->groundItems.count++);
    level->groundItems.data[item] = sword;
    const int before = level->scene->GetInteractiveCount();
    session->CreateGroundItemGfx(*level, item);
    ItemOnGround& entry = level->groundItems.data[item];
    ASSERT_NE(entry.gfx, nullptr) << Log();
    EXPECT_EQ(level->scene->GetInteractiveCount(), before + 1);
    EXPECT_EQ(level->scene->GetInteractive(before), entry.gfx);
    session->CreateGroundItemGfx(*level, item);
    EXPECT_EQ(level->scene->GetInteractiveCount(), before + 1) << "one picture per item";
    session->CreateGroundItemGfx(*level, int(level->groundItems.count)); // no such item: nothing

    // An item without a picture is reported and stays without one: the
    // demo draws no relic look ("_k6") of the jerkin.
    ItemOnGround jerkin = sword;
    ASSERT_TRUE(app->items->CreateItem(jerkin.item, app->items->FindType("jerkin_leather"), 0));
    jerkin.item.attributes[0].id = 160;
    jerkin.item.attributes[0].value = 1;
    ASSERT_TRUE(level->groundItems.Grow(1));
    const int bare = int(level->groundItems.count++);
    level->groundItems.data[bare] = jerkin;
    session->CreateGroundItemGfx(*level, bare);
    EXPECT_EQ(level->groundItems.data[bare].gfx, nullptr);
    EXPECT_NE(Log().find("Error creating ItemOnGround (Graphics\\Items\\"), std::string::npos) << Log();
}

} // namespace

namespace {

// The back buffer's pixels of the last frame (ARGB, row by row).
std::vector<uint32_t> ReadFrame(int& width)
{
    int height = 0;
    return apptest::ReadBackBuffer(width, height);
}

int Brightness(uint32_t c) { return int((c >> 16) & 255) + int((c >> 8) & 255) + int(c & 255); }

} // namespace

TEST_F(GameBeingGraphics, ThePlayersLightBrightensTheFinishedFrame)
{
    StartNewGame();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 10; ++i)
        Frame();
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(level->scene, nullptr);
    int baseX = 0, baseY = 0;
    player->gfx->GetBasePos(&baseX, &baseY);

    // The same frame, day tint and all, with the light and without it.
    app->Render();
    int width = 0;
    const std::vector<uint32_t> lit = ReadFrame(width);
    player->gfx->SetLight(nullptr, false);
    app->Render();
    const std::vector<uint32_t> unlit = ReadFrame(width);
    ASSERT_FALSE(lit.empty());
    ASSERT_EQ(lit.size(), unlit.size());

    const int cx = baseX - level->scene->viewRect.left, cy = baseY - level->scene->viewRect.top;
    const int height = int(lit.size()) / width;
    ASSERT_TRUE(cx >= 40 && cy >= 40 && cx + 40 < width && cy + 40 < height) << cx << "," << cy;
    int brighter = 0;
    for (int y = cy - 40; y <= cy + 40; y += 4)
        for (int x = cx - 40; x <= cx + 40; x += 4) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            EXPECT_GE(Brightness(lit[at]) + 3, Brightness(unlit[at])) << "darkened at " << x << "," << y;
            EXPECT_EQ(lit[at] >> 24, unlit[at] >> 24) << "the light changed the tint's weight at " << x << "," << y;
            brighter += Brightness(lit[at]) > Brightness(unlit[at]) + 30;
        }
    EXPECT_GT(brighter, 50) << "the light shows around the being's feet";
}

TEST_F(GameBeingGraphics, ACharacterSouthOfATreeIsDrawnOverItsTrunk)
{
    StartNewGame();
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    Being* player = level->GetBeing(game->GetLocalPlayerBeingIndex());
    ASSERT_NE(player, nullptr);
    CharacterGfx& figure = dynamic_cast<CharacterGfxLink&>(*player->gfx).Character();

    // The player's figure (base point, then a box of its body) drawn as the
    // game draws it, depth buffer and all.
    auto bodyAt = [&](int x, int y) {
        figure.SetPosition(x, y);
        // The camera's history forgotten before each frame: it settles on the
        // figure at once, and the last two frames (blended) are the same.
        for (int i = 0; i < 3; ++i) {
            level->scene->ResetCameraHistory();
            app->Render();
        }
        int baseX = 0, baseY = 0;
        player->gfx->GetBasePos(&baseX, &baseY);
        int width = 0;
        const std::vector<uint32_t> frame = ReadFrame(width);
        const int sx = baseX - level->scene->viewRect.left, sy = baseY - level->scene->viewRect.top;
        std::vector<uint32_t> body;
        for (int dy = -28; dy <= -8; dy += 2)
            for (int dx = -3; dx <= 3; ++dx) {
                const int px = sx + dx, py = sy + dy;
                const bool inside = width > 0 && px >= 0 && px < width && py >= 0 && size_t(py) * width + px < frame.size();
                body.push_back(inside ? frame[size_t(py) * size_t(width) + size_t(px)] & 0xFFFFFFu : 0u);
            }
        return std::make_pair(body, std::make_pair(baseX, baseY));
    };

    // On open grass, then with its feet just south of the foot of the lone
    // tree's trunk (the tree stands at (300, 620), its trunk 12 pixels wide
    // from 700 down to 740, its base line at 732).
    const auto grass = bodyAt(200, 600);
    auto tree = bodyAt(340, 736);
    const int baseX = tree.second.first, baseY = tree.second.second;
    ASSERT_TRUE(baseX >= 337 && baseX <= 343 && baseY > 732 && baseY < 740) << baseX << "," << baseY;
    int differing = 0;
    for (size_t i = 0; i < grass.first.size(); ++i)
        differing += grass.first[i] != tree.first[i];
    EXPECT_EQ(differing, 0) << "the trunk (0x5A3A1E) or its silhouette shows over the figure: "
                            << std::hex << tree.first[grass.first.size() / 2];
}
