// The being slots of a level: adding beings from character types, blobs and
// spawn records, making room by reusing a dead being's slot, and removing
// beings with what that cleans up in the game.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"

namespace {

// Update records for this level are kept apart from those of a player's current level, hence the
// separate branches in AddBeing and RemoveBeing.
constexpr int kCharacterCreationLevel = 17;
// Create flags of Being::Create.
constexpr int kCreateNotPlayer = 1;
// Combined as bits with the flag above: a non-player being made from a blob gets 3, a player
// without a blob 0.
constexpr int kCreateFromBlob = 2;
// Update records: a being added, a being removed.
constexpr int32_t kRecordAdded = -1;
constexpr int32_t kRecordRemoved = -2;
// Strategy kinds.
constexpr int kStrategyGuard = 1;
constexpr int kStrategyPatrol = 4;

void Log(const char* npText) { Report(npText, false); }

} // namespace

// Picks the slot of a dead being to give up, or -1 when no being qualifies. The first one with no
// player near wins at once; failing that, the one with the fewest players near, the lowest slot on
// a tie. With 2 players near slot 20 and 1 near each of slots 31 and 40, the answer is 31. The
// being stays in place; the caller removes it.
int Level::FindReusableSlot()
{
    int best = -1;
    int bestCount = INT_MAX;
    for (int i = kPlayerSlots; i < kBeingSlots; ++i) {
        Being* being = beings[i];
        if (!being || !being->gfx || !being->gfx->IsInDeathState())
            continue;
        // Dead beings with a dialog keep their slot, apart from the one name tested here.
        if (being->dialog && std::strcmp(being->attribs.name, "PobitaMonstra") != 0)
            continue;
        int near = 0;
        for (int p = 0; p < kPlayerSlots; ++p)
            if (s_link->IsPlayerInUse(p) && s_link->GetPlayerLevel(p) == slot && s_link->IsBeingNearPlayer(p, i))
                ++near;
        if (near == 0)
            return i;
        if (near < bestCount) {
            best = i;
            bestCount = near;
        }
    }
    return best;
}

// Returns the slot used, or -1. A failure after the slot is chosen leaves it empty, and a being
// that was removed to make room is not brought back. With a blob, the type name passed in is
// ignored.
int Level::AddBeing(const char* npCharTypeName, bool isPlayer, int beingSlot, const uint8_t* npBlob, size_t blobSize)
{
    if (!s_link || beingSlot < -1 || beingSlot >= kBeingSlots)
        return -1;

    // 1. A blob names its own character type.
    const char* typeName = npCharTypeName ? npCharTypeName : "";
    if (npBlob) {
        size_t position = 0;
        int version = 0;
        if (!ReadBeingBlobVersion(npBlob, blobSize, position, &version)) {
            Log("ERROR: AddBeing - BBIR");
            return -1;
        }
        const int64_t found = FindBeingBlobTag(npBlob, blobSize, position, kBlobCharType, version);
        if (found < 0) {
            Log("ERROR: AddBeing - BBGAP");
            return -1;
        }
        // The walker checked that the name ends inside the blob.
        typeName = reinterpret_cast<const char*>(npBlob + found);
    }

    // 2. The slot.
    if (beingSlot != -1) {
        // Whatever holds the requested slot goes first, with its full cleanup; an empty slot makes
        // this a no-op.
        RemoveBeing(beingSlot);
    } else {
        const int first = isPlayer ? 0 : kPlayerSlots;
        const int end = isPlayer ? kPlayerSlots : kBeingSlots;
        for (int i = first; i < end && beingSlot == -1; ++i)
            if (!beings[i])
                beingSlot = i;
        if (beingSlot == -1) {
            // Only other beings may take over a dead being's slot; when the players' range is full
            // the call fails.
            if (isPlayer) {
                Log("Error adding being: Error creating player being");
                return -1;
            }
            beingSlot = FindReusableSlot();
            if (beingSlot == -1) {
                Log("ERROR adding being: MAXIMUM NUMBER of being reached");
                return -1;
            }
            RemoveBeing(beingSlot);
        }
    }

    // 3.
    const BeingLinks* links = s_link->GetBeingLinks();
    Being* being = links ? new (std::nothrow) Being(*links) : nullptr;
    if (!being) {
        Log("Error adding being: Allocation error");
        return -1;
    }
    // From here until the blob is read, each failure has to clear this slot again, which the
    // shared exit below does.
    beings[beingSlot] = being;

    // 4, 5. Creation, then the blob's state.
    being->rebuildDeferred = true;
    // The flag set above stays up through Create and the reading of the blob, and comes down just
    // before the single RebuildGfx of step 6, when the being's state is complete.
    const int createFlags = (isPlayer ? 0 : kCreateNotPlayer) | (npBlob ? kCreateFromBlob : 0);
    bool ok = being->Create(slot, beingSlot, typeName, isPlayer, createFlags);
    if (!ok) {
        char line[128];
        std::snprintf(line, sizeof line, "ERROR initializing being \"%.60s\"", typeName);
        Log(line);
    } else if (npBlob) {
        ok = ReadBeingBlob(*being, npBlob, blobSize);
        if (!ok)
            Log("ERROR: AddBeing - BBL");
        else if (being->behaviour.path.count > 0)
            s_link->SendBeingPath(beingSlot, *being);
    }
    // Deletes directly instead of calling RemoveBeing: no player has been sent an added record for
    // this being yet, so no removal needs announcing.
    if (!ok) {
        delete being;
        beings[beingSlot] = nullptr;
        return -1;
    }

    // 6. Graphics and moves.
    being->rebuildDeferred = false;
    being->RebuildGfx(false);
    being->PrepareMoves(being->builder.get());

    // 7. The players' update records of the slot start over.
    if (s_link->IsNetworkServer()) {
        for (int p = 1; p < kPlayerSlots; ++p) {
            if (!s_link->IsPlayerInUse(p))
                continue;
            // Being on the creation level is announced to each player in use from slot 1 up,
            // wherever that player is; on other levels only players on the same level get the
            // record.
            if (being->levelSlot == kCharacterCreationLevel)
                s_link->SetUpdateRecord(p, true, beingSlot, kRecordAdded, INT_MAX);
            else if (s_link->GetPlayerLevel(p) == being->levelSlot)
                s_link->SetUpdateRecord(p, false, beingSlot, kRecordAdded, INT_MAX);
        }
    }

    // 8.
    being->UpdateSpeedRatio();
    if (beingSlot < kPlayerSlots)
        s_link->CheckQuestConditions();
    const bool front = FileExists("test_front.ani");
    const bool back = FileExists("test_back.ani");
    if (front || back) {
        const int effect =
            being->AddEffect(0, 0, kNotFromItem, 255, 5, -1, 0.0f, kNever, 0, 0, 0, 0);
        if (effect >= 0) {
            // Bit 0 marks a missing front file and bit 1 a missing back file: with only the front
            // present the mask is 2, with both it is 0. An effect that cannot be given its
            // animations is taken off again.
            const uint32_t missing = (front ? 0u : 1u) | (back ? 0u : 2u);
            if (!being->AttachEffectAnimations(effect, missing, "test_front.ani", "test_back.ani", 0))
                being->RemoveEffect(effect);
        }
    }

    // 9. A test player knows every spell, masters every skill and every quest.
    if (isPlayer && s_link->IsTestMode()) {
        for (uint8_t& spell : being->attribs.SpellsFlags)
            spell |= 1;
        for (CharSkillEntry& skill : being->attribs.skills)
            skill.points = 50;
        s_link->WriteAllQuests();
    }

    // 10.
    being->UpdateLight();
    being->UpdatePortraits();
    if (slot == 0 && being->gfx) {
        s_link->SendBeingRect(beingSlot, *being);
        s_link->RefreshBeingList();
    }
    return beingSlot;
}

// Empties a slot and undoes what refers to it; an empty slot is left alone. Player control and
// projectile targets are settled before the delete because they need the being or its slot number.
// Without a game link the being is still deleted, but no player is told.
void Level::RemoveBeing(int beingSlot)
{
    Being* being = GetBeing(beingSlot);
    if (!being)
        return;

    // 2. Player control.
    const int player = being->playerSlot;
    // A player controlling another being gets its own one back. If player 3 controls being 40 and
    // 40 is removed, being 3 takes playerSlot 3 again and the link hands control to being 3.
    // Removing being 3 itself while it has a player leaves that player with none (-1).
    if (beingSlot >= kPlayerSlots && player >= 0 && player < kPlayerSlots) {
        if (Being* own = beings[player])
            own->playerSlot = player;
    }
    if (s_link && player != -1) {
        if (beingSlot < kPlayerSlots)
            s_link->SetPlayerBeing(beingSlot, -1);
        else if (player >= 0 && player < kPlayerSlots)
            s_link->SetPlayerBeing(player, player);
    }

    // 3. Projectiles aimed at the being lose their target.
    for (Projectile& projectile : projectiles) {
        // The slot number can soon belong to a new being, which a projectile still holding it
        // would then be aimed at.
        if ((projectile.flags & Projectile::kTargetModeMask) == Projectile::kTargetBeing &&
            projectile.target == beingSlot) {
            projectile.target = -1;
            projectile.flags &= ~Projectile::kTargetModeMask;
        }
    }

    // 4.
    delete being;
    beings[beingSlot] = nullptr;
    if (!s_link)
        return;

    // 5, 6.
    for (int p = 0; p < kPlayerSlots; ++p) {
        if (!s_link->IsPlayerInUse(p))
            continue;
        if (slot == kCharacterCreationLevel)
            s_link->SetUpdateRecord(p, true, beingSlot, kRecordRemoved, INT_MAX);
        else if (s_link->GetPlayerLevel(p) == slot)
            s_link->SetUpdateRecord(p, false, beingSlot, kRecordRemoved, INT_MAX);
    }
    s_link->RemoveTextBoxes(beingSlot);
}

// Makes the being of one map spawn at x, y and returns its slot, or -1. AddBeing does the
// creation; a failure after that calls RemoveBeing, so no half-configured being stays in the
// level.
int Level::SpawnBeing(int spawnIndex, int x, int y)
{
    if (!map || spawnIndex < 0 || uint32_t(spawnIndex) >= map->spawns.count)
        return -1;
    const BeingSpawn& spawn = map->spawns.data[spawnIndex];

    // 1, 2.
    const int beingSlot = AddBeing(spawn.charType, false, -1, nullptr, 0);
    if (beingSlot < 0)
        return -1;
    Being& being = *beings[beingSlot];
    SafeStrCopy(being.name, int(sizeof being.name), spawn.beingName);
    being.behaviour.spawnIndex = spawnIndex;
    being.behaviour.strategyKind = 0;
    being.behaviour.state = 0;
    s_link->SetBeingStrategy(slot, beingSlot, spawn.strategy);
    // Keeps the low three bits of the party, giving 0xF0 to 0xF7: party 3 becomes 0xF3, party 9
    // becomes 0xF1.
    being.SetPartyLeader(uint8_t(0xF0 + (spawn.party & 7)));

    // 3. The patrol points.
    DynArray<BeingPoint>& points = being.behaviour.patrol;
    points.Free();
    if (!points.Grow(spawn.points.count)) {
        RemoveBeing(beingSlot);
        return -1;
    }
    // Grow only makes room; the count has to be set here before the points are filled in.
    points.count = spawn.points.count;
    for (uint32_t i = 0; i < spawn.points.count; ++i)
        points.data[i] = BeingPoint{spawn.points.data[i].x, spawn.points.data[i].y};

    // 4.
    if (spawn.strategy == kStrategyPatrol)
        while (points.count > 0 && points.data[points.count - 1].x <= 0 && points.data[points.count - 1].y <= 0)
            points.RemoveRange(points.count - 1, 1);

    // 5. Facing.
    int direction;
    // A guard's two points have their own meaning: the x of point 0 is its facing and point 1 the
    // place it was spawned at. Shorter lists are padded with zeros so that both entries exist
    // before they are used.
    if (spawn.strategy == kStrategyGuard) {
        if (points.count < 2) {
            if (!points.Grow(2 - points.count)) {
                RemoveBeing(beingSlot);
                return -1;
            }
            for (; points.count < 2; ++points.count)
                points.data[points.count] = BeingPoint{0, 0};
        }
        direction = points.data[0].x;
        // A facing outside 0 to 15 becomes 0, in the stored point as well. The modulo below folds
        // the rest to 0 to 7, so 9 turns into 1.
        if (direction < 0 || direction > 15)
            direction = points.data[0].x = 0;
        points.data[1] = BeingPoint{x, y};
    } else {
        // Scales the random number to a direction: 20000 * 8 / 32768 gives 4.
        direction = GameRand() * 8 / 32768;
    }
    if (being.gfx)
        being.gfx->RespawnCharacter(direction % 8, -1);

    // 6.
    s_link->SetBeingPosition(slot, beingSlot, x, y, false, false);
    return beingSlot;
}

// Adds a non-player being from a blob and returns its slot, or -1. A negative x or y puts it at
// the centre of the local player's being, or at 0, 0 when there is no such being or it has no
// graphics.
int Level::AddBeingFromBlob(const uint8_t* npBlob, size_t blobSize, int x, int y)
{
    if (!npBlob)
        return -1;
    const int beingSlot = AddBeing(nullptr, false, -1, npBlob, blobSize);
    if (beingSlot < 0)
        return -1;
    if (x < 0 || y < 0) {
        x = y = 0;
        if (Being* local = s_link->GetLocalPlayerBeing(); local && local->gfx)
            local->gfx->GetCentre(&x, &y);
    }
    // The patrol point gets the same coordinates as the position, and overlaps are resolved last,
    // once the being has its place.
    s_link->SetBeingPosition(slot, beingSlot, x, y, false, false);
    s_link->SetSinglePatrolPoint(slot, beingSlot, x, y);
    s_link->ResolveBeingOverlaps(slot, beingSlot, false);
    return beingSlot;
}
