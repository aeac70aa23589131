// What lies under the local player's mouse, and the target highlights of
// the player slots.
#include <algorithm>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/magic/Spells.h"
#include "scene/Interactive.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/path/PolygonGeometry.h"

namespace {

namespace oh = objecthandle;

// What can be hovered.
constexpr unsigned kBeings = 1;
// Modifies kBeings rather than standing alone: KindsOfMode pairs the two wherever it appears, and
// the beings search is entered on kBeings.
constexpr unsigned kAnyBeing = 2; // no hostility or click test
constexpr unsigned kObjects = 4;
constexpr unsigned kItems = 8;
constexpr unsigned kTraps = 16;
constexpr unsigned kParty = 32;

// Ground items wear this same tint and mark for hover and for target highlight. Whoever removes
// one look must therefore check that the other does not still need it.
constexpr uint32_t kItemHoverTint = 0xFFFFAAAAu;
constexpr uint32_t kItemHoverMark = 0x1FFFFFFu;
constexpr int kAttrHealthId = 5;
constexpr int kDialoguePanel = 3;
constexpr int kBoxLift = 70;
// Starting value for the nearest-being search; a near miss has to be closer than this to count.
constexpr int kNoBest = 10000;

// Map-object kind values (kind bits 2..5 of the flags).
constexpr uint32_t kKindDoor = 0x00;
// These values keep their place in the flags and are not shifted down, so they compare directly
// with KindValue. For example 0x18 is 6 shifted left by 2.
constexpr uint32_t kKindStairs = 0x18;
constexpr uint32_t kKindFighting = 0x24;
constexpr uint32_t kKindTalking = 0x28;

// While one of these is active the mask of hoverable kinds stays 0, which leaves text boxes of
// kind 4 as the sole possible new target.
const char* const kBlockingPanels[] = {"framebtns_uic", "chestbg_uic", "shoppingbg_uic", "invbtns-left_uic"};

// Turns the mouse mode into a mask of the kinds searched. A mode not listed gives 0, so beings,
// objects, items and traps are all skipped.
unsigned KindsOfMode(int mode)
{
    switch (mode) {
    case 0: return kObjects | kBeings | kItems;
    case 1: return kBeings | kObjects;
    case 2: return kItems;
    case 4:
    case 6: return kBeings | kAnyBeing;
    case 7: return kObjects;
    case 9: return kItems | kObjects;
    case 10: return kBeings | kObjects;
    case 11: return kBeings | kParty;
    case 12: return kItems | kObjects | kBeings | kAnyBeing;
    case 13: return kBeings | kObjects;
    case 20: return kBeings | kAnyBeing;
    case 21:
    case 22: return kBeings;
    case 23: return kObjects | kTraps;
    default: return 0;
    }
}

uint32_t KindValue(const IAObj& object) { return object.GetFlags() & IAObj::kKindMask; }

// A door that can be broken: closed, lock value 1 and lives left.
bool IsBreakableDoor(const IAObj& object)
{
    return KindValue(object) == kKindDoor && (object.GetState() & IAObj::kOpen) == 0 &&
           object.GetStateValue() == 1 && object.lives != 0;
}

// Filters map objects before their parts are hit-tested. Stairs found through the map cell in
// UpdateHoverTarget do not pass through here.
bool IsHoverableObject(const IAObj& object)
{
    const uint32_t kind = KindValue(object);
    const uint32_t state = object.GetState();
    if (kind == 0x0C || kind == 0x14 || kind == 0x08 || kind == 0x1C)
        return false;
    if (kind == kKindFighting && (state & IAObj::kOpen))
        return false;
    // With lock value 1 a door stays hoverable just as long as it can be broken: one with lives 0,
    // or one already open, drops out. Doors with another lock value are not affected by this test.
    if (kind == kKindDoor && object.GetStateValue() == 1 && (object.lives == 0 || (state & IAObj::kOpen)))
        return false;
    // An open object that cannot be operated again offers nothing more to click.
    if ((state & IAObj::kOpen) && (state & IAObj::kNoReoperate))
        return false;
    // Without a part there is nothing for HitTest to work on.
    return object.parts[0] != nullptr || object.parts[1] != nullptr;
}

} // namespace

// Moves a player slot's target highlight to another object, or to none. The value in kind is
// handed on as the look, except that -1 together with an object means "take the highlight off this
// object". The result is true on every path, including those where nothing was done.
bool RulesEngine::SetHighlightedObject(int levelSlot, int playerSlot, int32_t object, int kind)
{
    if (_session == nullptr)
        return true; // no game linked
    PlayerSlot* player = _session->GetPlayer(playerSlot);
    if (player == nullptr)
        return true;
    Level* level = FindLevel(levelSlot);
    const int32_t old = player->highlightedObject;
    // A removal request takes effect only if the named object is still the highlighted one, so a
    // late request cannot wipe a newer target. With -1 and no object the code goes on below and
    // clears whatever was highlighted.
    if (kind == -1 && object != oh::kNone) {
        if (old == object) {
            if (level != nullptr)
                ClearHighlightLook(*level, object);
            player->highlightedObject = oh::kNone;
        }
        return true;
    }
    if (old != oh::kNone && level != nullptr) {
        // The look goes first, so that a ground item no longer counts as the highlighted one.
        player->highlightedObject = oh::kNone;
        ClearHighlightLook(*level, old);
    }
    // The handle is stored even when the level is not found; in that case no look is drawn.
    player->highlightedObject = object;
    if (object != oh::kNone && level != nullptr)
        GiveHighlightLook(*level, object, kind);
    return true;
}

// Splits the handle into kind bits and index, then resets the look on whatever it names. Indexes
// are checked against the current tables, so a handle whose object is gone is ignored. Kind 0 is a
// being, and its index is the being's slot on the level.
void RulesEngine::ClearHighlightLook(Level& level, int32_t handle)
{
    const uint32_t kind = uint32_t(handle) & oh::kKindMask;
    const uint32_t index = uint32_t(handle) & oh::kIndexMask;
    if (kind == oh::kMapObject) {
        if (level.map != nullptr && index < level.map->objects.count)
            level.map->objects.data[index].SetTargetHighlight(IAObj::kNoColour);
    } else if (kind == oh::kGroundItem) {
        if (index < level.groundItems.count && level.groundItems.data[index].gfx != nullptr) {
            Interactive* gfx = level.groundItems.data[index].gfx;
            // An item still under the mouse goes back to the hover look instead of losing its
            // colours, because both looks use the same tint and mark.
            if (hoverHandle == handle) {
                gfx->SetTintColor(kItemHoverTint);
                gfx->SetAlphaMark(kItemHoverMark);
            } else {
                gfx->ClearHighlight();
            }
        }
    } else if (kind == 0) {
        if (Being* being = level.GetBeing(static_cast<int>(index)))
            being->SetTargetHighlight(-1);
    }
}

// Counterpart of ClearHighlightLook, with the same handle split and bounds checks. Map objects and
// beings receive the look value; ground items ignore it and take the fixed hover tint.
void RulesEngine::GiveHighlightLook(Level& level, int32_t handle, int look)
{
    const uint32_t kind = uint32_t(handle) & oh::kKindMask;
    const uint32_t index = uint32_t(handle) & oh::kIndexMask;
    if (kind == oh::kMapObject) {
        if (level.map != nullptr && index < level.map->objects.count)
            level.map->objects.data[index].SetTargetHighlight(static_cast<uint32_t>(look));
    } else if (kind == oh::kGroundItem) {
        if (index < level.groundItems.count && level.groundItems.data[index].gfx != nullptr) {
            level.groundItems.data[index].gfx->SetTintColor(kItemHoverTint);
            level.groundItems.data[index].gfx->SetAlphaMark(kItemHoverMark);
        }
    } else if (kind == 0) {
        if (Being* being = level.GetBeing(static_cast<int>(index)))
            being->SetTargetHighlight(look);
    }
}

// Works in three stages: choose the kinds that may be hovered, search for a target, then update
// looks and cursor if the target changed. The search order sets the priority: text boxes, beings,
// map objects, stairs, ground items, trap areas. An x of -1 asks the session for the mouse
// position, and force repeats the look and cursor work even for an unchanged target. Only the
// lowest bit of useCache is passed on.
void RulesEngine::UpdateHoverTarget(int x, int y, int useCache, bool force, bool covered)
{
    if (_session == nullptr)
        return; // no game linked
    const int localSlot = _session->GetLocalPlayerSlot();
    PlayerSlot* player = _session->GetPlayer(localSlot);
    Level* level = player != nullptr ? FindLevel(player->levelSlot) : nullptr;
    if (level == nullptr) {
        // Without a level the old handle cannot be resolved, so it is dropped without touching any
        // look.
        hoverHandle = oh::kNone;
        return;
    }
    const int levelSlot = player->levelSlot;
    const int32_t old = hoverHandle;
    nextHoverUpdate = clock;
    const int mouseMode = _session->GetMouseMode();
    unsigned kinds = 0;
    bool panelUp = false;
    for (const char* panel : kBlockingPanels)
        panelUp = panelUp || _session->IsComponentActive(panel);
    // Attack mode overrides the mouse mode: objects and beings can be hovered, whatever the mode
    // says.
    if (!panelUp)
        kinds = player->attackMode ? (kObjects | kBeings) : KindsOfMode(mouseMode);
    bool ownAllowed = (kinds & kAnyBeing) != 0;
    // In modes 4 and 6 the selected spell decides whether the player's own being is a target. It
    // is one if the spell has no definition or its unopposed field is non-zero. The other
    // any-being modes, 12 and 20, keep it allowed.
    if (!panelUp && !player->attackMode && (mouseMode == 4 || mouseMode == 6)) {
        const SpellDefinition* spell = GetSpellDefinition(player->selectedSpellOrSkill);
        ownAllowed = spell == nullptr || spell->unopposed != 0;
    }

    int32_t found = oh::kNone;
    int controlledLevel = -1;
    int controlled = -1;
    // The controlled being must exist on the same level as the player slot, since hostility and
    // click actions are judged from it by slot number on that level.
    const bool hasControlled = _session->GetPlayerBeing(localSlot, &controlledLevel, &controlled) &&
                               controlledLevel == levelSlot && level->GetBeing(controlled) != nullptr;
    bool ctrl = false;
    // In the dialogue panel or without a controlled being, both the search and the keeping of the
    // old target are skipped. The target then becomes none, and the old look is removed further
    // down.
    if (player->panelMode != kDialoguePanel && hasControlled) {
        ctrl = _session->IsCtrlDown();
        if (x == -1)
            _session->GetMouseInLevel(&x, &y, &covered);
        // A modal page counts as covering the level, which suppresses the search but not the later
        // step that keeps the previous target.
        if (_session->IsModalPageShown())
            covered = true;
        bool done = false;
        if (!covered) {
            // Text boxes.
            int mx = x;
            int my = y;
            // Text boxes are laid out in menu coordinates. The conversion works on copies because
            // the later hit tests need x and y in level coordinates.
            _session->LevelToMenu(&mx, &my);
            RulesTextBox box;
            for (int b = 0; !done && _session->GetTextBox(b, &box); ++b) {
                // Right and bottom edges are exclusive: a box from 10 to 50 is hit at 10 and at
                // 49, but not at 50. The being boxes below include both edges.
                if (box.target == oh::kNone || mx < box.left || mx >= box.right || my < box.top || my >= box.bottom)
                    continue;
                if (box.kind == 4) {
                    // A box of kind 4 is itself the target, identified by its number, and does not
                    // depend on the mask of kinds.
                    found = static_cast<int32_t>(oh::kTextBox | uint32_t(b));
                    done = true;
                } else if ((box.kind == 3 || box.kind == 7) && (kinds & kItems) &&
                           (uint32_t(box.target) & oh::kKindMask) == oh::kGroundItem) {
                    const uint32_t item = uint32_t(box.target) & oh::kIndexMask;
                    if (item < level->groundItems.count && level->groundItems.data[item].gfx != nullptr) {
                        // Here the target is the ground item the box belongs to, not the box, so
                        // looks and cursor treat it like a direct hit on the item.
                        found = box.target;
                        done = true;
                    }
                }
            }
            // Beings.
            if (!done && (kinds & kBeings)) {
                const bool any = (kinds & kAnyBeing) != 0;
                const bool party = (kinds & kParty) != 0;
                // Slots below kPlayerCharacters are passed over unless the mode accepts any being
                // or the world mode is 2.
                const int first = !any && _session->GetWorldMode() != 2 ? kPlayerCharacters : 0;
                int best = kNoBest;
                bool firstHit = true;
                for (int i = first; i < Level::kBeingSlots; ++i) {
                    Being* being = level->GetBeing(i);
                    if (being == nullptr)
                        continue;
                    const bool own = i == localSlot || i == controlled;
                    if (own && !ownAllowed)
                        continue;
                    const bool dying = _session->IsPlayingDeath(*being);
                    const bool out = being->GetAttribute(kAttrHealthId) == 0 || dying ||
                                     being->behaviour.conversationPartner != -1 || being->playerSlot == kChangingLevel;
                    // The party mode lets a being through while its death is playing, even at
                    // health 0. Once that has ended, a being at health 0 is skipped there too.
                    if (out && !(party && dying))
                        continue;
                    if (party && being->partyLeader != localSlot)
                        continue;
                    // Beings controlled by players count only when hostile to the controlled
                    // being. Others pass here regardless of hostility and are left to the click
                    // test.
                    if (!any && (own || (being->IsPlayerControlled() && !IsHostile(levelSlot, controlled, i))))
                        continue;
                    BeingFrame frame;
                    if (_session->GetBeingAlpha(*being) == 0 || !_session->GetBeingFrame(*being, &frame))
                        continue;
                    const int left = frame.x + frame.left;
                    const int right = frame.x + frame.right;
                    const int bottom = frame.y + frame.bottom;
                    // The box starts 70 above the vertical middle of the frame. With frame.y 300,
                    // top -80 and bottom 0 the middle is 260, so the box runs from 190 to 300.
                    const int top = frame.y + (frame.top + frame.bottom) / 2 - kBoxLift;
                    const bool clickTest = !any && !party;
                    // Evaluated last in each condition, so the click action is worked out just for
                    // beings that would otherwise win. Any-being and party modes skip it.
                    auto clickable = [&] {
                        return !clickTest || GetBeingClickAction(levelSlot, localSlot, mouseMode, i, useCache & 1) != 0;
                    };
                    if (x >= left && x <= right && y >= top && y <= bottom) {
                        // The first clickable being whose box holds the point wins and sets best
                        // to 0. It replaces an earlier near miss, while later boxes that overlap
                        // it are refused, so the lowest slot has priority.
                        if ((firstHit || best > 0) && clickable()) {
                            best = 0;
                            firstHit = false;
                            found = i;
                        }
                        continue;
                    }
                    const int width = right - left;
                    const int height = bottom - top;
                    // Near misses count within half the width at each side, at least 20, and a
                    // quarter of the height above and below. A box 60 wide and 100 high reaches
                    // out 30 sideways and 25 vertically; one 30 wide still gets 20.
                    const int margin = std::max(width / 2, 20);
                    if (x > left - margin && x < right + margin && y > top - height / 4 && y < bottom + height / 4) {
                        // Vertical distance counts double and is used only when x lies within the
                        // box: 10 to the left gives 10, 10 above gives 20. A point off a corner is
                        // measured sideways alone. These distances are above 0, so they cannot
                        // displace a direct hit.
                        const int distance = x < left ? left - x : x > right ? x - right
                                                                              : 2 * (y < top ? top - y : y - bottom);
                        if (distance < best && clickable()) {
                            best = distance;
                            found = i;
                        }
                    }
                }
                done = found != oh::kNone;
            }
            // Holding Ctrl limits the search to text boxes and beings, so a target is not lost to
            // objects or items around it.
            if (!done && !ctrl) {
                Map* map = level->map;
                // Map objects.
                if ((kinds & kObjects) && map != nullptr) {
                    for (uint32_t o = 0; !done && o < map->objects.count; ++o) {
                        IAObj& object = map->objects.data[o];
                        if (!IsHoverableObject(object))
                            continue;
                        for (int p = 0; p < 2 && !done; ++p) {
                            Interactive* part = object.parts[p];
                            if (part == nullptr || !part->HitTest(x, y, false))
                                continue;
                            // A part without a node of its own is judged by whether the
                            // interactive with the object's name is shown; otherwise its node must
                            // be active.
                            const bool counted = object.partNodes[p] == nullptr
                                                     ? _session->IsInteractiveShown(*level, object.name)
                                                     : _session->IsNodeActive(*level, object.partNodes[p]);
                            if (!counted)
                                continue;
                            const int32_t handle = static_cast<int32_t>(oh::kMapObject | o);
                            const bool talking = KindValue(object) == kKindTalking;
                            // An object of the talking kind becomes a target only if the player
                            // can talk to it now; otherwise the search moves on to what else is at
                            // the point.
                            if (talking && !CanTalkTo(levelSlot, localSlot, handle, useCache & 1))
                                continue;
                            found = static_cast<int32_t>(oh::kMapObject | o);
                            done = true;
                        }
                    }
                    // Negative coordinates must be ruled out before the unsigned casts, and zero
                    // cell sizes before the divisions. With cells 64 wide, x 130 falls in column
                    // 2, so the map needs at least 3 columns.
                    if (!done && x >= 0 && y >= 0 && map->cellWidth != 0 && map->cellHeight != 0 &&
                        uint32_t(x) / map->cellWidth < map->cols && uint32_t(y) / map->cellHeight < map->rows) {
                        const uint32_t o = (map->GetCellAt(x, y) & Map::kObjectMask) >> Map::kObjectShift;
                        // An object number of 0 in the cell means no object. The stairs found here
                        // do not set done, so a ground item lying on them can still take over.
                        if (o != 0 && o < map->objects.count && KindValue(map->objects.data[o]) == kKindStairs)
                            found = static_cast<int32_t>(oh::kMapObject | o);
                    }
                }
                // Ground items: the first whose rectangle holds the point gives way to a later exact hit.
                if (!done && (kinds & kItems)) {
                    // With stairs already found the rough test is off from the start, and only an
                    // exact hit on an item replaces them.
                    bool roughly = found == oh::kNone;
                    for (uint32_t g = 0; !done && g < level->groundItems.count; ++g) {
                        Interactive* gfx = level->groundItems.data[g].gfx;
                        if (gfx == nullptr || !gfx->HitTest(x, y, roughly))
                            continue;
                        found = static_cast<int32_t>(oh::kGroundItem | g);
                        if (!roughly)
                            done = true;
                        // From here on only exact hits count. If item 3 holds the point in its
                        // rectangle and item 7 is hit exactly, 3 is taken first and 7 then
                        // replaces it and ends the search. Without such a hit, 3 stays.
                        roughly = false;
                    }
                }
                // Detected trap areas not yet fired.
                if (!done && found == oh::kNone && (kinds & kTraps) && map != nullptr) {
                    // Trap areas come last and are tried only when nothing else was found. An area
                    // whose trap id has no entry is skipped.
                    for (uint32_t a = 0; a < map->polyAreas.count && found == oh::kNone; ++a) {
                        const PolyArea* area = map->polyAreas.data[a];
                        const int trap = area != nullptr ? map->FindTrap(area->trapId) : -1;
                        if (trap < 0)
                            continue;
                        const uint32_t flags = map->traps.data[trap].flags;
                        if ((flags & MapTrap::kDetected) && !(flags & MapTrap::kFired) && IsPointInPolyArea(x, y, area))
                            found = static_cast<int32_t>(oh::kTrapArea | a);
                    }
                }
            }
        }
        // Keeping the previous target while the point stays in its rectangle.
        if (found == oh::kNone && !force && old != oh::kNone) {
            // This keeps the target from flickering when the point slips through a gap in its
            // shape. The current kinds are tested again, so a change of mode drops a target it no
            // longer allows. Text boxes and trap areas are not kept.
            const uint32_t kind = uint32_t(old) & oh::kKindMask;
            const uint32_t index = uint32_t(old) & oh::kIndexMask;
            if (kind == oh::kMapObject && (kinds & kObjects) && !ctrl && level->map != nullptr &&
                index < level->map->objects.count) {
                IAObj& object = level->map->objects.data[index];
                for (Interactive* part : object.parts)
                    if (part != nullptr && part->HitTest(x, y, true))
                        found = old;
            } else if (kind == oh::kGroundItem && (kinds & kItems) && !ctrl && index < level->groundItems.count) {
                Interactive* gfx = level->groundItems.data[index].gfx;
                if (gfx != nullptr && gfx->HitTest(x, y, true))
                    found = old;
            } else if (kind == 0 && (kinds & kBeings)) {
                Being* being = level->GetBeing(static_cast<int>(index));
                // A being that has lost its health or become incapacitated is let go even if the
                // mouse has not moved.
                if (being != nullptr && being->GetAttribute(kAttrHealthId) != 0 && !IsIncapacitated(*being) &&
                    _session->IsInBeingBounds(*being, x, y))
                    found = old;
            }
        }
    }

    if (found != old || force) {
        // A ground item that is also the player's highlighted target keeps its colours when the
        // hover leaves it or reaches it, as both looks are the same.
        const int32_t highlighted = player->highlightedObject;
        // The old look.
        if (old != oh::kNone) {
            const uint32_t kind = uint32_t(old) & oh::kKindMask;
            const uint32_t index = uint32_t(old) & oh::kIndexMask;
            if (kind == oh::kMapObject && level->map != nullptr && index < level->map->objects.count)
                level->map->objects.data[index].SetHoverHighlight(false);
            else if (kind == oh::kGroundItem && old != highlighted && index < level->groundItems.count &&
                     level->groundItems.data[index].gfx != nullptr)
                level->groundItems.data[index].gfx->ClearHighlight();
            else if (kind == 0)
                if (Being* being = level->GetBeing(static_cast<int>(index)))
                    being->SetHoverHighlight(false);
        }
        // The cursor.
        int clickAction = 1;
        const uint32_t kind = uint32_t(found) & oh::kKindMask;
        const uint32_t index = uint32_t(found) & oh::kIndexMask;
        // A being's handle has kind 0 and equals its slot number, so it can be passed as it is.
        // The result serves both the cursor and the decision whether the being lights up.
        if (found != oh::kNone && kind == 0)
            clickAction = GetBeingClickAction(levelSlot, localSlot, mouseMode, found, useCache & 1);
        // Attack mode fixes the cursor without asking UpdateModeCursor. Otherwise the target
        // chooses it only if that call returns false, the mode is not 2, 3, 24 or 25, and the
        // frame buttons are not active.
        if (player->attackMode) {
            _session->SetCursor(RulesCursor::Fight);
        } else if (!_session->UpdateModeCursor() && mouseMode != 2 && mouseMode != 3 && mouseMode != 24 &&
                   mouseMode != 25 && !_session->IsComponentActive("framebtns_uic")) {
            RulesCursor cursor = RulesCursor::Default;
            if (found == oh::kNone || kind == oh::kTextBox) {
                cursor = RulesCursor::Default;
            } else if (kind == oh::kMapObject) {
                const IAObj* object = level->map != nullptr && index < level->map->objects.count
                                          ? &level->map->objects.data[index]
                                          : nullptr;
                // 0xFF stands for an object that could not be resolved. It matches no kind value,
                // since those use bits 2 to 5 only, so the cursor falls through to Push.
                const uint32_t value = object != nullptr ? KindValue(*object) : 0xFF;
                cursor = value == kKindStairs    ? RulesCursor::Stairs
                         : value == kKindTalking ? RulesCursor::Dialogue
                         : value == kKindFighting || (object != nullptr && IsBreakableDoor(*object))
                             ? RulesCursor::Fight
                             : RulesCursor::Push;
            } else if (kind == oh::kGroundItem) {
                cursor = RulesCursor::PickUp;
            } else if (kind == oh::kTrapArea) {
                cursor = RulesCursor::Push;
            } else if (kind == 0) {
                // Action -1 shows the fight cursor, 0 the default and 2 the pick-up cursor; other
                // values show dialogue.
                cursor = clickAction == -1  ? RulesCursor::Fight
                         : clickAction == 0 ? RulesCursor::Default
                         : clickAction == 2 ? RulesCursor::PickUp
                                            : RulesCursor::Dialogue;
            }
            _session->SetCursor(cursor);
        }
        // The new look.
        if (found != oh::kNone) {
            if (kind == oh::kMapObject && level->map != nullptr && index < level->map->objects.count) {
                level->map->objects.data[index].SetHoverHighlight(true);
            } else if (kind == oh::kGroundItem && found != highlighted && index < level->groundItems.count &&
                       level->groundItems.data[index].gfx != nullptr) {
                level->groundItems.data[index].gfx->SetTintColor(kItemHoverTint);
                // A being with click action 0 can still be the hover target in modes without a
                // click test, but it gets no hover look.
                level->groundItems.data[index].gfx->SetAlphaMark(kItemHoverMark);
            } else if (kind == 0 && clickAction != 0) {
                if (Being* being = level->GetBeing(static_cast<int>(index)))
                    being->SetHoverHighlight(true);
            }
        }
    }
    // Stored last, after the old look has been removed using the previous handle.
    // ClearHighlightLook reads it later to decide whether an item keeps its hover colours.
    hoverHandle = found;
}
