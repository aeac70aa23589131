// The interactive objects of a level's map change state only here: opening,
// closing and triggering with linked objects, sounds, the level plug-in's
// hook, barrel contents, pushed-out beings, scripts and traps; breaking
// them; and the area overlays around the local player.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "foundation/WorkCounts.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/world/Footprint.h"
#include "scene/Interactive.h"
#include "world/level/Level.h"

using namespace rulesworld;

namespace {

// Runs the state changes of map objects and what the local player sees around them.
// OperateMapObject is the centre: it flips an object, after its linked partner where there is one
// to move, then updates its graphics and sound and, on the simulating side, sets off the
// consequences. DamageMapObject ends in it when an object breaks. UpdateAreaOverlays sets overlay
// states directly instead, without sound, hook or script. RevealHiddenGroundItems runs on a timer
// and passes items to ShowFoundItem for display.
constexpr int kShowPart = 21;
constexpr int kHidePart = 22;
// Bits added to the hook code: the first says that the object was closed before the operation, the
// second marks the call made after the change.
constexpr uint32_t kHookClosed = 0x40000000;
constexpr uint32_t kHookAfter = 0x80000000;
constexpr int kSoundOpen = 0;
constexpr int kSoundClose = 1;
constexpr int kEnvironmentVolume = 4;
constexpr int64_t kHiddenItemPeriod = 300;
constexpr int kFinderRange = 400;
// While one of these panels is active, RevealHiddenGroundItems does nothing.
const char* const kBlockingPanels[] = {"framebtns_uic", "shoppingbg_uic", "chestbg_uic", "dialogbox_uic"};

// The objects operated in the current chain of linked objects: two objects
// that name each other are each operated once.
thread_local std::vector<std::pair<int, int>> s_operating;

} // namespace

// Returns false when the object does not exist or may not change, and true when it changed or is
// already changing. The caller for a linked partner relies on this to decide whether its own
// object may follow.
bool RulesEngine::OperateMapObject(int levelSlot, int object, int being)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || _session == nullptr || object < 0 ||
        uint32_t(object) >= level->map->objects.count)
        return false;
    CountWork(Work::kMapObjectOperated);
    Map& map = *level->map;
    const uint32_t kind = KindOf(map.objects.data[object]);
    {
        // Some open objects are refused: a linked one with state bit 0 set, a door with bit 0x8000
        // set, and a plate. A plate can therefore be opened here but not closed.
        const uint32_t state = map.objects.data[object].state;
        const bool open = (state & IAObj::kOpen) != 0;
        if ((kind == kKindLinked && open && (state & 1) != 0) || (kind == kKindDoor && open && (state & 0x8000) != 0) ||
            (kind == kKindPlate && open))
            return false;
    }
    // Ends the recursion for two objects that name each other: A operates B, B asks for A, and the
    // true returned here lets B finish and then A.
    for (const auto& entry : s_operating)
        if (entry.first == levelSlot && entry.second == object)
            return true; // already changing further up the chain
    s_operating.push_back({levelSlot, object});
    // The destructor removes the entry on each way out, including the early returns below. An
    // entry left behind would make later operations of this object return true without doing
    // anything.
    struct Pop {
        ~Pop() { s_operating.pop_back(); }
    } pop;

    // Bits 0 to 11 hold the object, bits 12 to 16 the level. Closed object 5 in level 2 gives
    // 0x40002005. The code is built before the flip, so both hook calls report the old state.
    const uint32_t code = (uint32_t(object) & 0xFFF) | ((uint32_t(levelSlot) & 0x1F) << 12) |
                          (map.objects.data[object].IsOpen() ? 0 : kHookClosed);
    bool toggled = false;
    // Where the simulation runs elsewhere, this block is skipped and just the flip, the parts and
    // the sound remain.
    if (IsLocalSimulation()) {
        _session->CallObjectHook(*level, code);
        const IAObj& o = map.objects.data[object];
        const int linked = o.linkName[0] != 0 ? map.FindIAObj(o.linkName) : -1;
        // A linked object in the same state as its partner moves together with it: the partner
        // goes first, and if it refuses, this object stays unchanged too.
        if (kind == kKindLinked && linked >= 0 && linked != object &&
            map.objects.data[linked].IsOpen() == map.objects.data[object].IsOpen()) {
            if (!OperateMapObject(levelSlot, linked, being))
                return false;
        }
        // Opening a door also opens its closed partner, but a refusal there does not stop this
        // door. Closing is not passed on.
        if (kind == kKindDoor && !map.objects.data[object].IsOpen() && linked >= 0 && linked != object &&
            !map.objects.data[linked].IsOpen())
            OperateMapObject(levelSlot, linked, being);
        // The plate is flipped here already; toggled keeps the common flip below from undoing it.
        if (kind == kKindPlate) {
            map.objects.data[object].state ^= IAObj::kOpen;
            toggled = true;
        }
        if (kind == kKindBarrel) {
            int cx = 0, cy = 0;
            map.GetIAObjCentre(object, &cx, &cy);
            // Walks from the end because removing and adding entries changes the list, and tests
            // the bound again on each round. Scattered items get container -1, so they are not
            // taken for contents again.
            for (int i = int(level->groundItems.count) - 1; i >= 0; --i) {
                if (uint32_t(i) >= level->groundItems.count || level->groundItems.data[i].container != object)
                    continue;
                ItemRecord item;
                if (!RemoveGroundItem(levelSlot, i, &item))
                    continue;
                for (int attempt = 0; attempt < 20; ++attempt) {
                    // For draws of 0..32767 the offsets run from -40 to 40 across and from -30 to
                    // 30 down; a draw of 16384 gives 0 for both.
                    const int x = cx + int(uint32_t(GameRand()) * 81 / 32768) - 40;
                    const int y = cy + int(uint32_t(GameRand()) * 61 / 32768) - 30;
                    // The first 19 attempts may fail for lack of room and then draw a new spot;
                    // the last one drops that condition, so that the item finds a place even on
                    // crowded ground.
                    const int flags = GroundItemPlacement::kScatter |
                                      (attempt < 19 ? GroundItemPlacement::kFailWhenFull : 0);
                    if (AddGroundItem(levelSlot, x, y, -1, item, -1, kNeverExpires, 0, flags))
                        break;
                }
            }
        }
    }

    IAObj& o = map.objects.data[object];
    if (!toggled)
        o.state ^= IAObj::kOpen;
    const bool open = o.IsOpen();
    for (Interactive* part : o.parts)
        if (part != nullptr)
            part->DoCommand(open ? kShowPart : kHidePart, 0, 0);

    int sound = -1;
    bool push = false;
    switch (kind) {
    case kKindDoor:
        sound = open ? kSoundOpen : kSoundClose;
        push = true;
        break;
    case kKindDamageFloor: push = true; break;
    case kKindChest:
    case kKindLinked:
    case kKindBarrel: sound = open ? kSoundOpen : kSoundClose; break;
    // A toggle ends here: it gets no sound, level marks, second hook call, script or trap.
    case kKindToggle: return true;
    case kKindPlate:
        sound = open ? kSoundOpen : -1;
        push = true;
        break;
    default: break;
    }
    if (sound >= 0) {
        if (o.sounds[sound][0] != 0) {
            int x = 0, y = 0;
            Being* b = FindBeing(levelSlot, being);
            // The sound comes from the object's centre, or else from the being that operated it,
            // or else from 0, 0.
            if (!map.GetIAObjCentre(object, &x, &y) && !(b != nullptr && GetBeingCentre(*b, &x, &y)))
                x = y = 0;
            const std::string name = std::string("Environment\\") + o.sounds[sound];
            PlaySoundForAllPlayers(name.c_str(), kEnvironmentVolume, x, y);
        } else {
            // Room for the longest level and object names.
            char line[640];
            snprintf(line, sizeof line,
                     "WARNING: Sound was not specified in LevelEd (level: %s; object: %s; sound index: %d)",
                     level->name, o.name, sound);
            Report(line);
        }
    }

    if (!IsLocalSimulation())
        return true;
    // Objects with an index beyond the mark array have no mark.
    if (object < PlayerSlot::kLevelMarks)
        for (int s = 0; s < kRulesPlayerSlots; ++s)
            if (PlayerSlot* player = _session->GetPlayer(s))
                player->levelMarks[object] = 1;
    // Has to come after the flip, since FindObstacle reads the new state. Beings that now stand in
    // something blocked are moved, and may push others in turn.
    if (push)
        for (int i = 0; i < Level::kBeingSlots; ++i) {
            Being* b = level->GetBeing(i);
            BeingFrame f;
            if (b != nullptr && GetFrame(_session, *b, &f) && FindObstacle(levelSlot, i, nullptr, f.x, f.y, 0, -1) != -1)
                ResolveBeingOverlaps(levelSlot, i, true);
        }
    _session->CallObjectHook(*level, code | kHookAfter);
    if (kind != kKindDoor) {
        Being* b = FindBeing(levelSlot, being);
        // A companion that the player does not control passes on its party leader as the script's
        // partner; in other cases it is the local player.
        const int partner = b != nullptr && !b->IsPlayerControlled() && b->partyLeader < kNoPartyLeader
                                ? b->partyLeader
                                : _session->GetLocalPlayerSlot();
        RunMapObjectScript(levelSlot, object, partner);
    }
    IAObj& after = map.objects.data[object];
    if (after.trapId != -1) {
        const int trap = map.FindTrap(after.trapId);
        if (trap >= 0)
            TriggerTrap(levelSlot, being, trap);
    }
    return true;
}

// Takes lives from an object and operates it when the last one is gone.
void RulesEngine::DamageMapObject(int levelSlot, int object, int attacker, int amount)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || _session == nullptr || object < 0 ||
        uint32_t(object) >= level->map->objects.count)
        return;
    IAObj& o = level->map->objects.data[object];
    // An object without lives takes no damage; this also keeps further hits from operating one
    // that is already broken.
    if (o.lives <= 0)
        return;
    // The number shown lies between 1 and the lives left: a hit of 25 on 10 lives shows 10.
    const int shown = std::max(1, std::min(o.lives, amount));
    _session->ShowFloatingNumber(*level, int32_t(objecthandle::kMapObject) + object, -shown);
    if (amount < o.lives) {
        o.lives -= amount;
        return;
    }
    o.lives = 0;
    const uint32_t kind = KindOf(o);
    // The state value of a chest or door is cleared before it is operated, so the hook and the
    // script run with it already gone.
    if (kind == kKindChest || kind == kKindDoor)
        o.state &= ~IAObj::kStateValueMask;
    // Operating toggles, so an object that is already open must be left out or breaking it would
    // close it.
    if (!o.IsOpen())
        OperateMapObject(levelSlot, object, attacker);
}

// The map cell under the local player names the overlay object the player is inside. That one
// shows its second part and counts as open; the other overlays show their first part and count as
// closed.
void RulesEngine::UpdateAreaOverlays()
{
    if (_session == nullptr)
        return;
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &levelSlot, &being))
        return;
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    int cx = 0, cy = 0;
    if (level == nullptr || level->map == nullptr || self == nullptr || !GetBeingCentre(*self, &cx, &cy))
        return;
    Map& map = *level->map;
    const uint32_t cell = map.GetCellAt(cx, cy);
    const uint32_t area = cell == Map::kOutsideGrid ? 0 : (cell & Map::kAreaMask) >> Map::kAreaShift;
    // Starts at 1 because area 0 stands for no area, which is also what a cell outside the grid
    // gives.
    for (uint32_t i = 1; i < map.objects.count; ++i) {
        IAObj& o = map.objects.data[i];
        if (KindOf(o) != kKindOverlay || o.parts[0] == nullptr || o.parts[1] == nullptr)
            continue;
        const bool inside = i == area;
        o.parts[0]->DoCommand(inside ? kHidePart : kShowPart, 0, 0);
        o.parts[1]->DoCommand(inside ? kShowPart : kHidePart, 0, 0);
        if (inside)
            o.state |= IAObj::kOpen;
        else
            o.state &= ~IAObj::kOpen;
    }
}

// A positive threshold marks a hidden item, 0 one that is found but not yet displayed, and -1 one
// that has been displayed. This pass takes items from the first state to the second, and
// ShowFoundItem from the second to the third.
void RulesEngine::RevealHiddenGroundItems()
{
    if (_session == nullptr)
        return;
    for (const char* panel : kBlockingPanels)
        if (_session->IsComponentActive(panel))
            return;
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &levelSlot, &being))
        return;
    // After a pass at clock 1000 the next one runs from 1301 on. A clock lower than the timer runs
    // at once instead of waiting until it catches up.
    if (clock - hiddenItemTimer <= kHiddenItemPeriod && clock >= hiddenItemTimer)
        return;
    hiddenItemTimer = clock;
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    int px = 0, py = 0;
    if (level == nullptr || self == nullptr || !GetBeingCentre(*self, &px, &py))
        return;
    int64_t r = kFinderRange;
    if (level->scene != nullptr) {
        // Display reaches half the shorter side of the view, at most 400: a view of 640 by 480
        // gives 240.
        const Rect& view = level->scene->viewRect;
        r = std::min<int64_t>(kFinderRange, std::min(view.right - view.left, view.bottom - view.top) / 2);
    }
    const bool local = IsLocalSimulation();
    for (int i = int(level->groundItems.count) - 1; i >= 0; --i) {
        if (uint32_t(i) >= level->groundItems.count)
            continue;
        ItemOnGround& item = level->groundItems.data[i];
        if (item.hiddenThreshold > 0) {
            // Finding is decided on the simulating side; elsewhere hidden items are passed over.
            if (!local)
                continue;
            bool found = false;
            // Only beings standing in the items' level can find them.
            for (int s = 0; s < kRulesPlayerSlots && !found; ++s) {
                int fl = -1, fb = -1, fx = 0, fy = 0;
                if (!_session->GetPlayerBeing(s, &fl, &fb) || fl != levelSlot)
                    continue;
                Being* finder = level->GetBeing(fb);
                if (finder == nullptr || !GetBeingCentre(*finder, &fx, &fy))
                    continue;
                // Positions read from files may be anything: far ones are
                // out before their squares could overflow.
                const int64_t dx = int64_t(item.x) - fx, dy = int64_t(item.y) - fy;
                found = std::abs(dx) <= 400 && std::abs(dy) <= 400 && dx * dx + dy * dy < 160001 &&
                        finder->GetPartyPerception() >= item.hiddenThreshold &&
                        IsLineClear(levelSlot, fx, fy, item.x, item.y, true, false);
            }
            if (!found)
                continue;
            // A copy, because item refers into the list that AddGroundItem is about to change.
            const ItemOnGround copy = item;
            AddGroundItem(levelSlot, copy.x, copy.y, copy.container, copy.item, 0, int64_t(copy.uniqueId), 0, 0);
            // The entry was replaced by the last one; the entries below this
            // index are unchanged, so the walk goes on from here.
            if (level->groundItems.count == 0)
                break;
            ShowFoundItem(*level, levelSlot, int(level->groundItems.count) - 1, px, py, r);
            continue;
        }
        ShowFoundItem(*level, levelSlot, i, px, py, r);
    }
}

// Displays an item that is found, in range of the local player and in clear sight. The threshold
// is set to -1 so that later passes skip it, and bit 0 of value suppresses the label.
void RulesEngine::ShowFoundItem(Level& level, int levelSlot, int i, int px, int py, int64_t r)
{
    {
        ItemOnGround& shown = level.groundItems.data[i];
        if (shown.hiddenThreshold != 0)
            return;
        const int64_t dx = int64_t(shown.x) - px, dy = int64_t(shown.y) - py;
        if (std::abs(dx) > r || std::abs(dy) > r || dx * dx + dy * dy > r * r ||
            !IsLineClear(levelSlot, px, py, shown.x, shown.y, true, false))
            return;
        shown.hiddenThreshold = -1;
        if (shown.gfx == nullptr) {
            _session->CreateGroundItemGfx(level, i);
            if ((shown.value & 1) == 0)
                _session->ShowGroundItemLabel(level, i);
        }
    }
}
