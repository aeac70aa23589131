// The local player's click on the level or on a panel: what it means
// (answer a dialogue, close a box, pick a spell or skill from the book,
// drink a potion on a portrait, move an item, cast, walk, attack, talk, use
// an object, pick up, put down, disarm, steal) by the target under the
// cursor and the mouse mode, turned into one of the player's requests.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/RulesLinks.h"
#include "rules/interaction/ClickLinks.h"
#include "rules/interaction/ConversationLinks.h"
#include "rules/items/ItemAreaAdapters.h"
#include "rules/magic/Spells.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/inventory/Inventory.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

namespace oh = objecthandle;

constexpr uint32_t kActionMask = 0x3FFFFFFFu;
constexpr uint32_t kPressBit = 0x80000000u;
constexpr uint32_t kReleaseBit = 0x40000000u;
constexpr uint32_t kActionPrimary = 18;
constexpr uint32_t kActionSecondary = 19;

// The input flags word of a click.
constexpr int kModeShift = 4;
constexpr uint32_t kSecondaryFlag = 0x1000u;
constexpr uint32_t kAttackModeFlag = 0x10000000u;
constexpr uint32_t kNewWalkFlag = 0x20000000u;
constexpr uint32_t kRunSettingFlag = 0x40000000u;
constexpr uint32_t kRunOrderFlag = 0x80000000u;

constexpr int kPanelDialogue = 3;
constexpr int kEstimateTextBox = 4;
constexpr uint8_t kNoSelection = 255;
constexpr int kReadiedSeal = 254;

// Mouse modes.
constexpr int kModeNormal = 0;
constexpr int kModePartyFight = 1;
constexpr int kModeHeld = 2;
constexpr int kModeFirstTargeting = 4;
constexpr int kModeTargetBeing = 6;
constexpr int kModeTargetLock = 7;
constexpr int kModeTargetFallen = 11; // a fallen member of the party
constexpr int kModeLastTargeting = 13;
constexpr int kModeEstimate = 20;
constexpr int kModeAttack = 21;
constexpr int kModeSteal = 22;
constexpr int kModeThief = 23;
constexpr int kModeSpell = 24;
constexpr int kModeSkill = 25;

constexpr int kPartyAttack = 3;
constexpr int kOwnBeingRadius2 = 400;
constexpr int kBagCellNudge = 10;
constexpr uint32_t kKindDoor = 0;
constexpr uint32_t kKindChest = 4;

constexpr uint32_t kHighlightAct = 0xFFFFAAAAu;
constexpr uint32_t kHighlightTake = 0xFFEE9999u;

constexpr const char* kItemInfoBox = "iteminfoboxdt_uic";
constexpr const char* kSpellBook = "ssbook_uic";
constexpr const char* kSkillPageButton = "skillbook_bt2";
// A second click on the book within this time and distance of the first is
// a double click.
constexpr uint32_t kBookDoubleClickMs = 200;
constexpr int kBookDoubleClickReach = 5;
constexpr const char* kInventoryPanel = "framebtns_uic";

bool IsItemAreaMode(int mode)
{
    return mode == 0 || mode == 2 || mode == 3 || mode == 8 || (mode >= 14 && mode <= 19) || mode == 24 ||
           mode == 25;
}

uint32_t HandleKind(int32_t handle) { return handle == oh::kNone ? 0xFFFFFFFFu : uint32_t(handle) & oh::kKindMask; }
int HandleIndex(int32_t handle) { return int(uint32_t(handle) & oh::kIndexMask); }

// A click on the open spell book. On the page the skill button shows
// ("lock"), the skills, else the spells: a single click on a line of the
// left page shows its skill (and chooses an active one) or its spell (and,
// with the primary button, chooses it); a double click with one chosen puts
// it into the first free belt slot. True when the click was the book's.
bool SpellBookClick(RulesEngine& engine, RulesSession& session, RulesClickLinks& links, int playerSlot,
                    const PlayerSlot& player, Being& self, int mode, bool secondary, int mx, int my)
{
    int firstX = 0, firstY = 0;
    uint32_t age = 0;
    const bool doubleClick = links.GetBookClick(&firstX, &firstY, &age) && age <= kBookDoubleClickMs &&
                             std::abs(mx - firstX) <= kBookDoubleClickReach &&
                             std::abs(my - firstY) <= kBookDoubleClickReach;
    links.SetBookClick(!doubleClick, mx, my);
    const bool skills = session.IsButtonLocked(kSkillPageButton);

    if (doubleClick && mode == (skills ? kModeSkill : kModeSpell)) {
        const int chosen = player.selectedSpellOrSkill;
        const int belt = self.inventory.FindFreeBeltSlot();
        if (belt != kNoFreeBeltSlot &&
            (skills ? engine.AssignSkillToBelt(playerSlot, belt, chosen, false)
                    : engine.AssignSpellToBelt(playerSlot, belt, chosen, false))) {
            if (skills)
                session.SelectSkill(playerSlot, kNoSelection);
            else
                session.SelectSpell(playerSlot, kNoSelection);
            session.PlayPlayerSound(playerSlot, "UI\\put_icon", false);
        }
        return true;
    }

    const Animation* icon = nullptr;
    int line = links.GetBookLineAt(mx, my, &icon);
    for (size_t i = 0; line < 0 && icon != nullptr && i < engine.bookEntries.size(); ++i)
        if (engine.bookEntries[i].icon == icon)
            line = int(i);
    if (line < 0 || size_t(line) >= engine.bookEntries.size())
        return false;
    const int id = engine.bookEntries[size_t(line)].id;
    if (skills) {
        const SkillDefinition* skill = IsSkillId(id) ? GetSkillDefinition(id) : nullptr;
        if (skill == nullptr)
            return false;
        engine.ShowSkillInfoPage(id);
        if (skill->activated)
            session.SelectSkill(playerSlot, id);
    } else {
        if (id < 0 || id >= kSpellCount)
            return false;
        engine.ShowSpellInfoPage(id, playerSlot);
        if (!secondary)
            session.SelectSpell(playerSlot, id);
    }
    return true;
}

} // namespace

void RulesEngine::HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code)
{
    auto* links = dynamic_cast<RulesClickLinks*>(_session);
    if (links == nullptr)
        return;
    RulesSession& session = *_session;
    // 1. The player, its being and the click's flags.
    Level* level = FindLevel(levelSlot);
    PlayerSlot* player = session.GetPlayer(playerSlot);
    int ownLevel = -1, being = -1, localLevel = -1, localBeing = -1;
    if (level == nullptr || player == nullptr || !session.GetPlayerBeing(playerSlot, &ownLevel, &being) ||
        !session.GetPlayerBeing(session.GetLocalPlayerSlot(), &localLevel, &localBeing))
        return;
    Being* self = FindBeing(ownLevel, being);
    const uint32_t action = code & kActionMask;
    if (self == nullptr || ownLevel != levelSlot || (code & kReleaseBit) != 0 ||
        (action != kActionPrimary && action != kActionSecondary))
        return;
    const bool press = (code & kPressBit) != 0;
    const bool secondary = action == kActionSecondary;
    const int mode = session.GetMouseMode();
    const bool shift = links->IsShiftDown();
    const bool ctrl = session.IsCtrlDown();
    const bool runSetting = player->runMode != 0;
    uint32_t flags = (uint32_t(mode) & 0xFF) << kModeShift;
    if (secondary)
        flags |= kSecondaryFlag;
    if (player->attackMode != 0)
        flags |= kAttackModeFlag;
    if (runSetting)
        flags |= kRunSettingFlag;
    if (runSetting != ctrl)
        flags |= kRunOrderFlag;
    int mx = 0, my = 0;
    links->GetCursorMenuPos(&mx, &my);

    // 2. The dialogue box: a click chooses the answer under the cursor, or
    // continues while only the partner's lines are shown.
    if (player->panelMode == kPanelDialogue) {
        links->BlockUntilRelease(action);
        if (!press)
            return;
        auto* box = dynamic_cast<RulesConversationLinks*>(_session);
        const bool hasBox = box != nullptr && box->HasDialogueBox();
        int answer = 0;
        if (hasBox && box->GetDialogueBoxPartCount() > firstSelectableAnswer) {
            const int line = box->GetDialogueBoxPartUnderCursor();
            if (line < 0 || line < firstSelectableAnswer)
                return;
            answer = line - firstSelectableAnswer;
        }
        ChooseDialogueAnswer(levelSlot, playerSlot, answer, flags);
        return;
    }

    // 3. A click on the creature estimate closes it.
    const int32_t hover = hoverHandle;
    if (HandleKind(hover) == oh::kTextBox) {
        RulesTextBox box;
        if (session.GetTextBox(HandleIndex(hover), &box) && box.kind == kEstimateTextBox) {
            session.RemoveTextBox(HandleIndex(hover));
            return;
        }
    }

    // 4. Panel clicks, for a press only.
    if (press) {
        const bool infoBox = session.IsComponentActive(kItemInfoBox);
        if (secondary) {
            if (infoBox)
                ShowCurrentBasePanel();
            if (mode == kModeSpell || mode == kModeSkill) {
                if (mode == kModeSpell)
                    session.SelectSpell(playerSlot, kNoSelection);
                else
                    session.SelectSkill(playerSlot, kNoSelection);
                session.SetMouseMode(kModeNormal, false);
            }
        }
        if (infoBox)
            return;

        if (session.IsComponentActive(kSpellBook) &&
            SpellBookClick(*this, session, *links, playerSlot, *player, *self, session.GetMouseMode(), secondary,
                           mx, my))
            return;

        // A potion held over a portrait: that being drinks it.
        if (mode == kModeHeld && !player->heldItem.IsEmpty()) {
            const int drinker = links->GetPortraitBeing(levelSlot, mx, my);
            if (drinker >= 0) {
                ItemDatabase* items = session.GetItemDatabase();
                const ItemType* type = items != nullptr ? items->GetType(player->heldItem.type) : nullptr;
                const ItemRecord potion = player->heldItem;
                if (type != nullptr && type->itemClass == kItemPotion && DrinkPotion(levelSlot, drinker, potion)) {
                    session.SetHeldItem(playerSlot, nullptr);
                    session.SetMouseMode(kModeNormal, false);
                }
                return;
            }
        }

        // Item areas.
        if (IsItemAreaMode(mode)) {
            std::string area;
            int column = 0, row = 0;
            bool cell = links->GetItemAreaTarget(mx, my, &area, &column, &row);
            bool itemClick = cell;
            if (!cell) {
                const bool panelShown = session.IsComponentActive(kInventoryPanel) ||
                                        session.IsComponentActive("shoppingbg_uic") ||
                                        session.IsComponentActive("chestbg_uic");
                if (mode == kModeHeld && panelShown && !links->IsInsideFrame(mx, my)) {
                    itemClick = true; // drops the held item at the being's feet
                    area.clear();
                } else if (mode == kModeSpell) {
                    session.SelectSpell(playerSlot, kNoSelection);
                } else if (mode == kModeSkill) {
                    session.SelectSkill(playerSlot, kNoSelection);
                }
            } else if (area.find("#2_bag_ia") != std::string::npos && !player->heldItem.IsEmpty()) {
                // The held picture is placed by its middle.
                ItemDatabase* items = session.GetItemDatabase();
                const ItemType* type = items != nullptr ? items->GetType(player->heldItem.type) : nullptr;
                const int w = type != nullptr ? type->width : 1, h = type != nullptr ? type->height : 1;
                const int px = mx - w * links->GetBagCellWidth() / 2 + kBagCellNudge;
                const int py = my - h * links->GetBagCellHeight() / 2 + kBagCellNudge;
                itemClick = cell = links->GetItemAreaTarget(px, py, &area, &column, &row);
            }
            if (itemClick) {
                if (cell)
                    links->BlockUntilRelease(action);
                if (cell && secondary && mode != kModeHeld) {
                    if (player->heldItem.IsEmpty()) {
                        ItemAreaNameToken token(area);
                        SessionItemAreaUI ui(session);
                        int place = column, index = row;
                        // The translation names a shop's or a chest's cell
                        // the other party's container: its item is theirs.
                        const bool named = area == itemclick::kPartnerArea;
                        if (named || GetItemAreaLocation(token, &place, &index, true, &self->inventory, ui)) {
                            const bool partner = named || token.name == itemclick::kPartnerArea;
                            const int source = partner ? 2 : session.IsComponentActive(kInventoryPanel) ? 1 : 3;
                            if (ShowItemInfo(source, place, index))
                                return;
                        }
                    }
                } else {
                    ItemMoveRequest request;
                    request.levelSlot = levelSlot;
                    request.playerSlot = playerSlot;
                    request.mouseMode = uint8_t(mode);
                    request.area = area;
                    request.cellX = column;
                    request.cellY = row;
                    request.inputFlags = flags;
                    if (HandleItemMove(request))
                        return;
                }
            }
        }

        // The secondary button leaves the attack mode or the current mode.
        if (secondary) {
            if (player->attackMode != 0) {
                links->SetPlayerAttackMode(playerSlot, false);
                return;
            }
            if (mode != kModeNormal && mode != kModeHeld) {
                session.SetMouseMode(kModeNormal, false);
                return;
            }
        }
    }

    // 5. World clicks: not on the interface, and inside the map.
    const Map* map = level->map;
    if (links->HitTestMainPage(mx, my) || links->GetPortraitBeing(levelSlot, mx, my) >= 0 || map == nullptr ||
        x < 0 || y < 0 || int64_t(x) >= int64_t(map->cols) * map->cellWidth ||
        int64_t(y) >= int64_t(map->rows) * map->cellHeight)
        return;
    const uint32_t hoverKind = HandleKind(hover);
    const int hoverIndex = HandleIndex(hover);
    const bool onBeing = hover != oh::kNone && hoverKind == 0;

    if (secondary) {
        links->BlockUntilRelease(action);
        if (!press)
            return;
        if (!shift && hover == oh::kNone) {
            BeingFrame frame;
            if (session.GetBeingFrame(*self, &frame)) {
                const int64_t dx = int64_t(frame.x) + (frame.left + frame.right) / 2 - x;
                const int64_t dy = int64_t(frame.y) + (frame.top + frame.bottom) / 2 - y;
                if (dx * dx + dy * dy < kOwnBeingRadius2)
                    return;
            }
        }
        int32_t aim = hover;
        const int belt = session.GetActiveBeltSlot();
        const BeltEntry* entry = belt >= 0 && belt < kBeltSlots ? &self->inventory.belt[belt] : nullptr;
        if (entry != nullptr && entry->kind == kBeltSpell) {
            if (PrepareSpellCast(entry->value, false)) {
                // The normal mode never offers the fallen: a spell aimed at
                // one looks again under the cursor among those its own mode
                // offers, and with none there it is not cast.
                if (session.GetMouseMode() == kModeTargetFallen) {
                    UpdateHoverTarget(x, y, 0, true, false);
                    aim = hoverHandle;
                }
                CastSelectedSpell(aim, x, y);
            }
            session.SetMouseMode(kModeNormal, false);
        } else if (entry != nullptr && entry->kind == kBeltSkill) {
            if (entry->value == kSkillSmith)
                EnterRepairMode();
            else
                self->ActivateSkill(entry->value);
        } else if (entry != nullptr && entry->kind == kBeltItem && !entry->item.IsEmpty() &&
                   CanCastSpell(levelSlot, being, kSpellSeal, &entry->item, nullptr, true, nullptr)) {
            UseBeltSlot(playerSlot, belt, false);
            CastSeal(*self, aim, x, y);
            session.SetMouseMode(kModeNormal, false);
        } else if (shift && hoverKind == oh::kGroundItem && uint32_t(hoverIndex) < level->groundItems.count) {
            const uint64_t id = level->groundItems.data[hoverIndex].uniqueId;
            ShowItemInfo(0, int32_t(uint32_t(id >> 32)), int32_t(uint32_t(id)));
        }
        return;
    }

    // The primary button: not while an inventory, shop or chest panel is shown.
    if (session.IsComponentActive(kInventoryPanel) || session.IsComponentActive("shoppingbg_uic") ||
        session.IsComponentActive("chestbg_uic"))
        return;
    // A press on a target is not repeated; a press on the ground walks on
    // while the button is held.
    if (press && hover != oh::kNone)
        links->IgnoreUntilRelease(action);
    else if (press)
        links->BlockUntilRelease(action);
    const int32_t actHighlight = int32_t(kHighlightAct), takeHighlight = int32_t(kHighlightTake);
    switch (mode) {
    case kModePartyFight:
        if (onBeing || hoverKind == oh::kMapObject) {
            IssuePartyCommand(kPartyAttack, hover, playerSlot);
            session.SetMouseMode(kModeNormal, false);
        }
        return;
    case kModeHeld:
        if (press)
            RequestDropHeldItem(PointRequest{levelSlot, playerSlot, x, y, flags});
        return;
    case kModeEstimate:
        if (onBeing) {
            links->ShowCreatureEstimate(levelSlot, hoverIndex);
            session.SetMouseMode(kModeNormal, false);
        }
        return;
    case kModeAttack:
        if (onBeing && RequestBeingAction(levelSlot, playerSlot, mode, hoverIndex, flags) == -1)
            SetHighlightedObject(levelSlot, playerSlot, hover, actHighlight);
        return;
    case kModeSteal:
        if (onBeing && RequestBeingAction(levelSlot, playerSlot, mode, hoverIndex, flags) != 0)
            SetHighlightedObject(levelSlot, playerSlot, hover, actHighlight);
        return;
    case kModeThief:
        if (hoverKind == oh::kMapObject)
            RequestUseObject(levelSlot, playerSlot, mode, hoverIndex, x, y, 0, flags);
        else if (hoverKind == oh::kTrapArea)
            RequestDisarmTrap(levelSlot, playerSlot, mode, hoverIndex, flags);
        else
            return;
        SetHighlightedObject(levelSlot, playerSlot, hover, actHighlight);
        session.PlayPlayerSound(playerSlot, "UI\\skill_zlodejstvi", false);
        session.SetMouseMode(kModeNormal, false);
        return;
    default:
        break;
    }
    if (mode >= kModeFirstTargeting && mode <= kModeLastTargeting) {
        if (mode == kModeTargetBeing && !onBeing)
            return;
        if (mode == kModeTargetLock) {
            if (hoverKind != oh::kMapObject || map == nullptr || uint32_t(hoverIndex) >= map->objects.count)
                return;
            const uint32_t kind = map->objects.data[hoverIndex].GetFlags() & IAObj::kKindMask;
            if (kind != kKindDoor && kind != kKindChest)
                return;
        }
        if (player->selectedSpellOrSkill == kReadiedSeal)
            CastSeal(*self, hover, x, y);
        else
            CastSelectedSpell(hover, x, y);
        return;
    }

    // Any other mode: walk, shoot, or act on what lies under the cursor.
    self->SetRunning((flags & kRunOrderFlag) != 0);
    if (shift) {
        SetBeingState(levelSlot, being, 0);
        bool needsArrows = false;
        if (CheckArrows(levelSlot, being, false, &needsArrows))
            RequestShoot(ShootRequest{levelSlot, being, hover, x, y});
        return;
    }
    if (!press || hover == oh::kNone) {
        RequestWalkTo(PointRequest{levelSlot, playerSlot, x, y, flags | (press ? kNewWalkFlag : 0u)});
        return;
    }
    // Ctrl with the run setting off only runs: nothing is taken or used.
    const bool takeAllowed = !(ctrl && !runSetting);
    switch (hoverKind) {
    case oh::kMapObject:
        if (takeAllowed) {
            RequestUseObject(levelSlot, playerSlot, mode, hoverIndex, x, y, 0, flags);
            SetHighlightedObject(levelSlot, playerSlot, hover, takeHighlight);
        }
        break;
    case oh::kGroundItem:
        if (takeAllowed) {
            RequestPickUp(levelSlot, playerSlot, hoverIndex, flags);
            SetHighlightedObject(levelSlot, playerSlot, hover, takeHighlight);
        }
        break;
    case oh::kTrapArea:
        if (takeAllowed)
            RequestDisarmTrap(levelSlot, playerSlot, mode, hoverIndex, flags);
        break;
    case 0:
        if (RequestBeingAction(levelSlot, playerSlot, mode, hoverIndex, flags) == -1)
            SetHighlightedObject(levelSlot, playerSlot, hover, actHighlight);
        break;
    default:
        break;
    }
}
