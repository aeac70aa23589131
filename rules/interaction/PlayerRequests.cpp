// The player's requests: act on a being, use a map object, pick up a ground
// item, disarm a trap area, walk, put the held item down. Each changes the
// controlled being's behaviour state at once (single player and server) or,
// on a network client, goes to the server as an action request, where the
// same routine runs for that player. Also the free-cell search of the
// walking requests, the spending of attribute and skill points and the
// Smith's repair mode.
#include <algorithm>
#include <cstdint>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/map/MapLists.h"

namespace {

// Action request kinds.
constexpr int kRequestWalk = 0;
constexpr int kRequestBeing = 1;
constexpr int kRequestObject = 2;
constexpr int kRequestPickUp = 3;
constexpr int kRequestDisarm = 4;
constexpr int kRequestDrop = 5;

// Input flags.
constexpr uint32_t kNewWalkOrder = 0x20000000u;

// Behaviour states.
constexpr int kStateIdle = 0;
constexpr int kStateAttack = 1;
constexpr int kStateWalk = 2;
constexpr int kStateTalk = 4;
constexpr int kStateUse = 5;
// Serves two requests: RequestPickUp stores a ground item index in stateParam, RequestDropHeldItem
// stores 0xFFFFFFFF there.
constexpr int kStatePickUp = 6;
constexpr int kStateAttackObject = 7;
constexpr int kStateSteal = 8;

// Click meanings of GetBeingClickAction.
constexpr int kClickAttack = -1;
constexpr int kClickNothing = 0;
constexpr int kClickTalk = 1;
constexpr int kClickSteal = 2;

constexpr int kModeFight = 21;
constexpr int kModeSteal = 22;
constexpr int kModeThief = 23;
constexpr int kModeSmith = 19;

// The state parameter word of a map object and of a trap area.
constexpr uint32_t kObjectMarker = 0x00FF0000u;
// Bits 28 to 30 hold the use mode, the low bits the object number: object 5 in thief mode is
// 0x20FF0005.
constexpr uint32_t kUseModeBits = 0x70000000u;
constexpr int kUseModeShift = 28;
constexpr uint32_t kTrapAreaMarker = 0x22000000u;
constexpr int kUseOperate = 1;
constexpr int kUseThief = 2;
constexpr int kUseAttack = 3;

// Kind values of the map object flag word (& 0x3C).
constexpr uint32_t kKindDoor = 0;
constexpr uint32_t kKindTransfer = 24;
constexpr uint32_t kKindBarrel = 36;
constexpr uint32_t kUnpickableLock = 1;

constexpr uint32_t kBeingMayInterrupt = 8;
constexpr uint32_t kAttributesChanged = 0x10;
constexpr int kMaxRawSkillPoints = 50;
// FindFreeCell treats the limit as exclusive, so 4 searches rings 1 to 3 and 30 searches rings 1
// to 29.
constexpr int kFreeCellRingsWalk = 4;
constexpr int kFreeCellRingsObject = 30;

// The player's controlled being for a request, checked: it exists and, for
// a remote player's request, stands in the level the request names.
struct Requester {
    RulesSession* session = nullptr;
    PlayerSlot* player = nullptr;
    Level* level = nullptr;
    Being* self = nullptr;
    int being = -1;
    bool client = false;  // a network client: the request goes to the server
    bool local = false;   // the local player's own request
};

// Fills npOut step by step and returns true once session, player, level and being are present;
// after false some fields may be set and must not be used. The request methods start here, so
// client and local are known before they change anything.
bool GetRequester(RulesEngine& engine, int levelSlot, int playerSlot, Requester* npOut)
{
    Requester& r = *npOut;
    r.session = engine.GetSession();
    if (r.session == nullptr || (r.player = r.session->GetPlayer(playerSlot)) == nullptr)
        return false;
    int ownLevel = -1;
    if (!r.session->GetPlayerBeing(playerSlot, &ownLevel, &r.being))
        return false;
    r.local = playerSlot == r.session->GetLocalPlayerSlot();
    r.client = r.session->IsNetworkGame() && !r.session->IsServer();
    // A remote player acts only in its own level.
    if (!r.local && ownLevel != levelSlot)
        return false;
    r.level = engine.FindLevel(levelSlot);
    r.self = engine.FindBeing(levelSlot, r.being);
    return r.level != nullptr && r.self != nullptr;
}

uint32_t KindValue(const IAObj& object) { return object.GetFlags() & IAObj::kKindMask; }

bool IsTransferObjectWithoutPoints(const IAObj& object)
{
    return KindValue(object) == kKindTransfer && object.points.count == 0;
}

// Whether the cell (column, row) lies inside the map and is free.
bool IsFreeCell(const Map& map, int64_t column, int64_t row)
{
    // The coordinates are signed 64-bit, so ring cells left of or above the map stay negative and
    // are refused before the cast to uint32_t.
    return column >= 0 && row >= 0 && column < int64_t(map.cols) && row < int64_t(map.rows) &&
           !map.IsCellBlocked(uint32_t(column), uint32_t(row), 0);
}

} // namespace

// ---- moves that may be cut short

void RulesEngine::AllowMoveInterrupt(int levelSlot, int being)
{
    // Sets the flag if the being's current animation may be broken off and clears nothing
    // otherwise. The request methods call it before they change the behaviour state, so the motion
    // tested is the one from before the request.
    Being* self = FindBeing(levelSlot, being);
    BeingMotion motion;
    if (self == nullptr || _session == nullptr || !_session->GetBeingMotion(*self, &motion) || motion.animation < 0)
        return;
    // Rows are actions + 1: the walking and fighting steps (0..8) and the
    // idle animations (18, 19).
    const bool interruptible = (motion.row >= 1 && motion.row <= 9) || motion.row == 19 || motion.row == 20;
    if (interruptible)
        self->flags |= kBeingMayInterrupt;
}

// ---- the free-cell search

bool RulesEngine::FindFreeCell(int levelSlot, int* npX, int* npY, int ringLimit)
{
    // Moves the point to a free cell near it. If its own cell is free the point is kept exactly;
    // otherwise it becomes the middle of the first free cell found in growing square rings. On
    // false the point is unchanged.
    Level* level = FindLevel(levelSlot);
    const Map* map = level != nullptr ? level->map : nullptr;
    if (map == nullptr || map->cellWidth == 0 || map->cellHeight == 0 || npX == nullptr || npY == nullptr)
        return false;
    // A negative coordinate wraps to a huge unsigned one: -1 with a cell width of 32 gives column
    // 134217727, which the bounds test below refuses for a map narrower than that.
    const int64_t column = uint32_t(*npX) / map->cellWidth;
    const int64_t row = uint32_t(*npY) / map->cellHeight;
    if (column < int64_t(map->cols) && row < int64_t(map->rows) &&
        !map->IsCellBlocked(uint32_t(column), uint32_t(row), 0))
        return true;
    const int64_t columns = map->cols, rows = map->rows;
    auto take = [&](int64_t c, int64_t r) {
        *npX = int(c * map->cellWidth + map->cellWidth / 2);
        *npY = int(r * map->cellHeight + map->cellHeight / 2);
        return true;
    };
    // Ring i holds the cells whose larger distance in columns or rows is i, so the first hit is
    // near by rings, not by straight distance. The left column is tried first, then the right one,
    // then the rows above and below; another order would send beings to other cells.
    for (int64_t i = 1; i < ringLimit; ++i) {
        if (column - i >= 0) {
            if (row - i >= 0 && IsFreeCell(*map, column - i, row - i))
                return take(column - i, row - i);
            if (row + i < rows && IsFreeCell(*map, column - i, row + i))
                return take(column - i, row + i);
            if (row - i >= 0)
                for (int64_t k = -i + 1; k <= i - 1; ++k)
                    if (IsFreeCell(*map, column - i, row + k))
                        return take(column - i, row + k);
        }
        if (column + i < columns) {
            if (row - i >= 0 && IsFreeCell(*map, column + i, row - i))
                return take(column + i, row - i);
            if (row + i < rows && IsFreeCell(*map, column + i, row + i))
                return take(column + i, row + i);
            if (row + i < rows)
                for (int64_t k = -i + 1; k <= i - 1; ++k)
                    if (IsFreeCell(*map, column + i, row + k))
                        return take(column + i, row + k);
        }
        if (row - i >= 0)
            for (int64_t k = -i + 1; k <= i - 1; ++k)
                if (IsFreeCell(*map, column + k, row - i))
                    return take(column + k, row - i);
        if (row + i < rows)
            for (int64_t k = -i + 1; k <= i - 1; ++k)
                if (IsFreeCell(*map, column + k, row + i))
                    return take(column + k, row + i);
    }
    return false;
}

// ---- acting on a being

int RulesEngine::GetBeingClickAction(int levelSlot, int playerSlot, int mouseMode, int target, bool useCache)
{
    // Goes down a ladder whose first match wins: mouse mode, attack mode, talk, hostility. A
    // missing player, being or target means that nothing happens.
    if (_session == nullptr)
        return kClickNothing;
    int ownLevel = -1, being = -1;
    PlayerSlot* player = _session->GetPlayer(playerSlot);
    Being* other = FindBeing(levelSlot, target);
    if (player == nullptr || other == nullptr || !_session->GetPlayerBeing(playerSlot, &ownLevel, &being) ||
        FindBeing(levelSlot, being) == nullptr)
        return kClickNothing;
    if (mouseMode == kModeSteal)
        return kClickSteal;
    if (mouseMode == kModeFight)
        return kClickAttack;
    // Beings led by this player are left out of attack mode and go on to the talk and hostility
    // tests.
    if (int(other->partyLeader) != playerSlot && player->attackMode != 0)
        return kClickAttack;
    // A player's own character has the number of its player slot, so talking needs the player to
    // control that character and not another being.
    if (being == playerSlot && CanTalkTo(levelSlot, playerSlot, target, useCache))
        return kClickTalk;
    return IsHostile(levelSlot, being, target) ? kClickAttack : kClickNothing;
}

int RulesEngine::RequestBeingAction(int levelSlot, int playerSlot, int mouseMode, int target, uint32_t inputFlags)
{
    // The controlled being cannot be its own target. On a client the returned action is this
    // machine's own finding, and the request is sent even if that is kClickNothing, since the
    // server works the action out again.
    Requester r;
    if (!GetRequester(*this, levelSlot, playerSlot, &r) || r.level->GetBeing(target) == nullptr || target == r.being)
        return kClickNothing;
    const int action = GetBeingClickAction(levelSlot, playerSlot, mouseMode, target, false);
    if (r.client) {
        _session->SendActionRequest(kRequestBeing, inputFlags, mouseMode, target, 0, 0, nullptr);
        return action;
    }
    if (action == kClickNothing)
        return action;
    AllowMoveInterrupt(levelSlot, r.being);
    BeingBehaviour& bh = r.self->behaviour;
    switch (action) {
    case kClickAttack:
        bh.targetBeing = target;
        SetBeingState(levelSlot, r.being, kStateAttack);
        break;
    case kClickTalk:
        SetBeingState(levelSlot, r.being, kStateTalk);
        // The goal is the target's number plus 9 in one byte: being 3 becomes 12, and numbers up
        // to 246 fit. Stealing uses the same form, while an attack keeps the plain number in
        // targetBeing.
        bh.pathGoal = uint8_t(target + 9);
        break;
    case kClickSteal:
        SetBeingState(levelSlot, r.being, kStateSteal);
        bh.pathGoal = uint8_t(target + 9);
        break;
    default:
        break;
    }
    return action;
}

// ---- traps, map objects and ground items

void RulesEngine::RequestDisarmTrap(int levelSlot, int playerSlot, int mouseMode, int trapArea, uint32_t inputFlags)
{
    Requester r;
    if (!GetRequester(*this, levelSlot, playerSlot, &r) || r.level->map == nullptr || trapArea < 0 ||
        uint32_t(trapArea) >= r.level->map->polyAreas.count || r.level->map->polyAreas.data[trapArea] == nullptr)
        return;
    if (r.client) {
        _session->SendActionRequest(kRequestDisarm, inputFlags, mouseMode, trapArea, 0, 0, nullptr);
        return;
    }
    AllowMoveInterrupt(levelSlot, r.being);
    // The marker sets a trap area apart from a map object in the shared use state: area 3 becomes
    // 0x22000003.
    r.self->behaviour.stateParam = uint32_t(trapArea) | kTrapAreaMarker;
    SetBeingState(levelSlot, r.being, kStateUse);
}

bool RulesEngine::RequestUseObject(int levelSlot, int playerSlot, int mouseMode, int object, int x, int y,
                                   int useMode, uint32_t inputFlags)
{
    // For the local player the use mode is worked out here and the useMode argument is ignored.
    // For a remote player's request the mode bits that came with it are taken over, since its
    // client has already weighed attack mode and mouse mode.
    Requester r;
    if (!GetRequester(*this, levelSlot, playerSlot, &r) || r.level->map == nullptr || object <= 0 ||
        uint32_t(object) >= r.level->map->objects.count)
        return false;
    const IAObj& target = r.level->map->objects.data[object];
    uint32_t bits = uint32_t(useMode) & kUseModeBits;
    if (r.local) {
        int mode = kUseOperate;
        const uint32_t kind = KindValue(target);
        const bool open = (target.GetState() & IAObj::kOpen) != 0;
        // The order sets the priority: attack mode beats thief mode, which beats the locked door.
        // A closed door with the unpickable lock is attacked as long as its lives are not 0. An
        // open object gets mode 0, so a barrel is attacked by default just while it is closed.
        if (r.player->attackMode != 0)
            mode = kUseAttack;
        else if (mouseMode == kModeThief)
            mode = kUseThief;
        else if (kind == kKindDoor && !open && target.GetStateValue() == kUnpickableLock &&
                 uint32_t(target.lives) > 0)
            mode = kUseAttack;
        else if (open)
            mode = 0;
        else if (kind == kKindBarrel)
            mode = kUseAttack;
        bits = uint32_t(mode) << kUseModeShift;
    }
    if (r.client)
        return _session->SendActionRequest(kRequestObject, inputFlags, mouseMode, object, int32_t(bits), 0, nullptr);
    AllowMoveInterrupt(levelSlot, r.being);
    BeingBehaviour& bh = r.self->behaviour;
    bh.stateParam = uint32_t(object) | kObjectMarker | bits;
    // The state itself says that the object is attacked, so the mode bits are taken out and
    // stateParam keeps the marker and the number.
    if ((bits >> kUseModeShift) == uint32_t(kUseAttack)) {
        bh.stateParam &= ~kUseModeBits;
        SetBeingState(levelSlot, r.being, kStateAttackObject);
        return true;
    }
    if (!IsTransferObjectWithoutPoints(target)) {
        SetBeingState(levelSlot, r.being, kStateUse);
        return true;
    }
    if (!FindFreeCell(levelSlot, &x, &y, kFreeCellRingsObject))
        return false;
    // The state is set before the path is planned, so a failed plan has to put the being back to
    // idle; otherwise it would stay in the use state without a path.
    SetBeingState(levelSlot, r.being, kStateUse);
    if (!PlanPath(levelSlot, r.being, -1, x, y)) {
        SetBeingState(levelSlot, r.being, kStateIdle);
        return false;
    }
    return true;
}

void RulesEngine::RequestPickUp(int levelSlot, int playerSlot, int item, uint32_t inputFlags)
{
    Requester r;
    if (!GetRequester(*this, levelSlot, playerSlot, &r) || item < 0 || uint32_t(item) >= r.level->groundItems.count)
        return;
    if (r.client) {
        // The server knows the item by its unique id.
        const uint64_t id = r.level->groundItems.data[item].uniqueId;
        // The 64-bit id travels as two 32-bit numbers, upper half first: 0x0000000100000002 goes
        // as 1 and 2.
        _session->SendActionRequest(kRequestPickUp, inputFlags, _session->GetMouseMode(), int32_t(uint32_t(id >> 32)),
                                    int32_t(uint32_t(id)), 0, nullptr);
        return;
    }
    AllowMoveInterrupt(levelSlot, r.being);
    r.self->behaviour.stateParam = uint32_t(item);
    SetBeingState(levelSlot, r.being, kStatePickUp);
}

// ---- walking and putting the held item down

bool RulesEngine::RequestWalkTo(PointRequest request)
{
    // On a client the result is that of sending the request, otherwise it says whether a path was
    // found. A failed search or plan returns before SetBeingState, so this method leaves the
    // behaviour state alone.
    Requester r;
    if (!GetRequester(*this, request.levelSlot, request.playerSlot, &r))
        return false;
    if (r.client)
        return _session->SendActionRequest(kRequestWalk, request.inputFlags, _session->GetMouseMode(), request.x,
                                           request.y, 0, nullptr);
    int x = request.x, y = request.y;
    if (!FindFreeCell(request.levelSlot, &x, &y, kFreeCellRingsWalk))
        return false;
    if ((request.inputFlags & kNewWalkOrder) != 0)
        AllowMoveInterrupt(request.levelSlot, r.being);
    if (!PlanPath(request.levelSlot, r.being, -1, x, y))
        return false;
    SetBeingState(request.levelSlot, r.being, kStateWalk);
    return true;
}

void RulesEngine::RequestDropHeldItem(PointRequest request)
{
    Requester r;
    if (!GetRequester(*this, request.levelSlot, request.playerSlot, &r) || r.player->heldItem.IsEmpty())
        return;
    if (r.client) {
        _session->SendActionRequest(kRequestDrop, request.inputFlags, _session->GetMouseMode(), request.x, request.y,
                                    0, nullptr);
        return;
    }
    int x = request.x, y = request.y;
    // The free cell is searched for the local player; a remote player's point is used as it was
    // sent.
    if (r.local && !FindFreeCell(request.levelSlot, &x, &y, kFreeCellRingsWalk))
        return;
    AllowMoveInterrupt(request.levelSlot, r.being);
    BeingBehaviour& bh = r.self->behaviour;
    bh.stateParam = 0xFFFFFFFFu;
    // y goes into the upper 16 bits and x into the lower: x = 300, y = 200 gives 0x00C8012C. Both
    // must lie between 0 and 65535 to be read back unchanged.
    bh.behaviourWord2 = int32_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFFu));
    SetBeingState(request.levelSlot, r.being, kStatePickUp);
}

// ---- attribute and skill points

bool RulesEngine::SpendPoints(int playerSlot, int attribute, int skill, int amount)
{
    // Exactly one of attribute and skill names the target and the other must be -1. A positive
    // amount spends points from the being's pool, a negative one gives them back.
    if (playerSlot < 0 || _session == nullptr)
        return false;
    const bool isSkill = attribute == -1 && skill >= kFirstSkillId && skill < kFirstSkillId + kSkillCount;
    const bool isAttribute = skill == -1 && attribute >= 0 && attribute < kBaseAttributeCount;
    if (!isSkill && !isAttribute)
        return false;
    PlayerSlot* player = _session->GetPlayer(playerSlot);
    if (player == nullptr)
        return false;
    // Played before the client branch, so a client hears it without waiting for the server, even
    // if the change later comes out as 0.
    if (playerSlot == _session->GetLocalPlayerSlot())
        _session->PlayPlayerSound(playerSlot, "UI\\add_point", true);
    if (_session->IsNetworkGame() && !_session->IsServer())
        return _session->SendSpendPointsRequest(attribute, skill, amount);
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(playerSlot, &levelSlot, &being) || being < 0 || being >= kRulesPlayerSlots)
        return false;
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;

    // Widened to 64 bits so that the negated limits cannot overflow; the limited change fits
    // int32_t again.
    int64_t change = amount;
    if (isSkill) {
        const int s = skill - kFirstSkillId;
        int32_t& added = self->spentSkillPoints[s];
        uint8_t& raw = self->attribs.skills[s].points;
        // Giving back is limited by the points recorded as spent and by the raw value: -5 with 3
        // spent and raw 10 becomes -3. Spending is limited by the pool and the cap of 50: 5 points
        // at raw 48 become 2. The outer 0 stops a raw value above 50 from turning a purchase into
        // a loss.
        if (change < 0)
            change = std::min<int64_t>(0, std::max<int64_t>({change, -int64_t(std::max(added, 0)), -int64_t(raw)}));
        else
            change = std::max<int64_t>(
                0, std::min<int64_t>({change, std::max(self->abilityPoints, 0), kMaxRawSkillPoints - int64_t(raw)}));
        raw = uint8_t(raw + change);
        added += int32_t(change);
        self->abilityPoints -= int32_t(change);
    } else {
        int32_t& added = self->spentAttributePoints[attribute];
        int32_t& value = self->attribs.atts[attribute];
        // An attribute keeps at least 1 when points are taken back: value 3 with 5 spent and an
        // amount of -5 gives a change of -2. Upwards just the pool limits it.
        if (change < 0)
            change = std::min<int64_t>(0, std::max<int64_t>({change, -int64_t(std::max(added, 0)), 1 - int64_t(value)}));
        else
            change = std::min<int64_t>(change, std::max(self->attributePoints, 0));
        value += int32_t(change);
        added += int32_t(change);
        self->attributePoints -= int32_t(change);
    }
    // A change cut down to 0 counts as failure and marks nothing as changed.
    if (change == 0)
        return false;
    player->flags |= kAttributesChanged;
    // The stats page shows the local player's being only.
    if (playerSlot == _session->GetLocalPlayerSlot())
        statsPageDirty = 1;
    return true;
}

// ---- the Smith's repair mode

bool RulesEngine::EnterRepairMode()
{
    // Refused while a panel mode is set. SetMouseMode is called twice: the first call, with true,
    // must succeed before the inventory panel is touched, and the second, with false, gives the
    // result.
    if (_session == nullptr)
        return false;
    PlayerSlot* local = _session->GetPlayer(_session->GetLocalPlayerSlot());
    if (local == nullptr || local->panelMode != 0 || !_session->SetMouseMode(kModeSmith, true))
        return false;
    if (!_session->IsComponentActive("invbtns-left_uic"))
        ToggleInventoryPanel(false);
    return _session->SetMouseMode(kModeSmith, false);
}
