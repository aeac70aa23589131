#include "app/script/InputScriptRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/Input.h"
#include "app/LoadingScreen.h"
#include "app/ScriptedRun.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "app/script/InputScript.h"
#include "dialogue/journal/Journal.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/world/Footprint.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "platform/dinput/DInput.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

struct Player {
    bool active = false;
    InputScript script;
    size_t next = 0;           // the next step to play
    int64_t waitLeft = 0;      // passes left of the current wait
    int64_t untilPasses = 0;   // passes spent on the current waituntil
    int pressButton = -1;      // a click's button, pressed on the next pass
    int releaseButton = -1;    // a click's button, released on the next pass
    int releaseKey = 0;        // a key's scan code, released on the next pass
    bool seeded = false;       // the leading seed lines were used at start-up
    std::string checkpoint;    // a checkpoint waiting for its frame
    bool finished = false;     // the last line was played
    bool failed = false;
    std::map<std::string, std::string> expected;
    std::string pictureFolder;
    // TM_INPUT_PACE: the wall-clock milliseconds a pass takes at least on
    // average (0: as fast as the game runs), counted from paceStart.
    int64_t paceMs = 0;
    int64_t pacedPasses = 0;
    std::chrono::steady_clock::time_point paceStart;
    // TM_INPUT_PROGRESS: the passes played and the line being played.
    std::FILE* progress = nullptr;
    int64_t passes = 0;
    int line = 0;
    int reportedLine = -1;
};

Player g_player;

Game* TheGame() { return theApplication ? theApplication->game : nullptr; }

// Where each player slot's being stood at the last checkpoint that saw it.
std::map<int, std::pair<int, int>> g_checkpointPlaces;

// The player slots whose beings stand elsewhere than at the last checkpoint
// that saw them ("-" when none); with npRecord, their places now are kept
// as the next checkpoint's reference.
std::string MovedPlayers(Game& game, std::map<int, std::pair<int, int>>* npRecord)
{
    std::string moved;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Level* level = nullptr;
        int index = -1, x = 0, y = 0;
        if (!game.players[slot].active || !game.GetPlayerBeing(slot, &level, &index) || !level ||
            !level->GetBeing(index) || !game.World().GetPosition(*level, index, &x, &y))
            continue;
        if (npRecord)
            (*npRecord)[slot] = {x, y};
        const auto before = g_checkpointPlaces.find(slot);
        if (before != g_checkpointPlaces.end() && before->second != std::pair{x, y}) {
            if (!moved.empty())
                moved += ',';
            moved += std::to_string(slot);
        }
    }
    return moved.empty() ? "-" : moved;
}

// A being's state: "dead", "hurt" (below its greatest health) or "whole".
const char* HealthState(Being& being)
{
    return !being.IsAlive()                                      ? "dead"
           : being.health < being.GetAttribute(kAttrMaxHealth) ? "hurt"
                                                                 : "whole";
}

// The states of the level's beings of a character type, in the level's
// order (see HealthState); "-" when the level has none.
std::string HealthOf(Level* npLevel, const std::string& type)
{
    std::string states;
    for (int i = 0; npLevel && i < kBeingSlots; ++i) {
        Being* being = npLevel->GetBeing(i);
        if (!being || type != being->attribs.name)
            continue;
        if (!states.empty())
            states += ',';
        states += HealthState(*being);
    }
    return states.empty() ? "-" : states;
}

// The spells whose effects the beings of the level of a character type
// carry, by number in rising order; "-" when none.
std::string EffectsOf(Level* npLevel, const std::string& type)
{
    std::set<int> spells;
    for (int i = 0; npLevel && i < kBeingSlots; ++i) {
        Being* being = npLevel->GetBeing(i);
        if (!being || type != being->attribs.name)
            continue;
        for (uint32_t e = 0; e < being->effects.count; ++e)
            if (being->effects.data[e].sourceSpell < kSpellFlagCount)
                spells.insert(being->effects.data[e].sourceSpell);
    }
    std::string list;
    for (int spell : spells) {
        if (!list.empty())
            list += ',';
        list += std::to_string(spell);
    }
    return list.empty() ? "-" : list;
}

// The character types' fields an expected line names.
std::vector<std::string> TypeFields(const std::string& expected)
{
    std::vector<std::string> fields;
    std::istringstream words(expected);
    std::string word;
    while (words >> word)
        if (const size_t equals = word.find('='); equals != std::string::npos && InputScriptTypeField(word.substr(0, equals)))
            fields.push_back(word.substr(0, equals));
    return fields;
}

// The items lying in sight on the level's ground (not in a container, not
// hidden), as type:count, in ascending order.
std::string GroundOf(Level* npLevel)
{
    if (!npLevel)
        return "-";
    std::vector<std::pair<int, int>> items;
    for (uint32_t i = 0; i < npLevel->groundItems.count; ++i) {
        const ItemOnGround& entry = npLevel->groundItems.data[i];
        if (entry.container == -1 && entry.hiddenThreshold <= 0)
            items.emplace_back(entry.item.type, entry.item.count);
    }
    std::sort(items.begin(), items.end());
    std::string list;
    for (const auto& [type, count] : items) {
        if (!list.empty())
            list += ',';
        list += std::to_string(type) + ':' + std::to_string(count);
    }
    return list.empty() ? "-" : list;
}

// The beings the players' beings attack, as slot:character type in slot
// order ("-" when none attacks).
std::string PlayerTargets(Game& game)
{
    std::string targets;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        Level* level = nullptr;
        int index = -1;
        Being* being = game.players[slot].active && game.GetPlayerBeing(slot, &level, &index) && level
                           ? level->GetBeing(index)
                           : nullptr;
        Being* target = being && being->behaviour.targetBeing >= 0 ? level->GetBeing(being->behaviour.targetBeing)
                                                                   : nullptr;
        if (target && target->IsAlive() && target->attribs.name[0])
            targets += (targets.empty() ? "" : ",") + std::to_string(slot) + ':' + target->attribs.name;
    }
    return targets.empty() ? "-" : targets;
}

// The character type of the being under the cursor, the one a click there
// acts on ("-" when the cursor is over no being).
std::string HoveredBeing(Level* npLevel)
{
    const RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
    if (!rules || !npLevel || rules->hoverHandle == objecthandle::kNone ||
        (uint32_t(rules->hoverHandle) & objecthandle::kKindMask) != 0)
        return "-";
    const Being* being = npLevel->GetBeing(int(uint32_t(rules->hoverHandle) & objecthandle::kIndexMask));
    return being && being->attribs.name[0] ? being->attribs.name : "-";
}

// Puts the cursor onto the living being of the character type nearest the
// local character that shows on the screen: the centre of its picture, from
// level pixels to the window's. False when none shows.
bool AimAt(const std::string& type)
{
    Game* game = TheGame();
    Input* input = theApplication ? theApplication->input : nullptr;
    Level* level = nullptr;
    int index = -1;
    if (!game || !input || !game->GetLocalPlayerBeing(&level, &index) || !level || !level->scene)
        return false;
    const Rect view = level->scene->viewRect;
    const int64_t viewWidth = int64_t(view.right) - view.left, viewHeight = int64_t(view.bottom) - view.top;
    if (viewWidth <= 0 || viewHeight <= 0 || g_ScreenWidth == 0 || g_ScreenHeight == 0)
        return false;
    int ownX = 0, ownY = 0;
    if (Being* own = level->GetBeing(index); own && own->gfx)
        own->gfx->GetCentre(&ownX, &ownY);
    int64_t nearest = -1;
    int aimX = 0, aimY = 0;
    for (int i = 0; i < kBeingSlots; ++i) {
        Being* being = level->GetBeing(i);
        if (!being || !being->gfx || !being->IsAlive() || type != being->attribs.name)
            continue;
        int x = 0, y = 0;
        being->gfx->GetCentre(&x, &y);
        const int64_t sx = (int64_t(x) - view.left) * g_ScreenWidth / viewWidth;
        const int64_t sy = (int64_t(y) - view.top) * g_ScreenHeight / viewHeight;
        if (sx < 0 || sy < 0 || sx >= int64_t(g_ScreenWidth) || sy >= int64_t(g_ScreenHeight))
            continue;
        const int64_t dx = int64_t(x) - ownX, dy = int64_t(y) - ownY, distance = dx * dx + dy * dy;
        if (nearest >= 0 && distance >= nearest)
            continue;
        nearest = distance;
        aimX = int(sx);
        aimY = int(sy);
    }
    if (nearest < 0)
        return false;
    input->SetCursorPos(aimX, aimY);
    return true;
}

// The last chat line the local console shows, a player's name and words
// with each space as '_' ("-" when none has come). Chat lines are the
// console's lines in the chat colour (message kind 5).
std::string LastChatLine(Game& game)
{
    DialogWindow* console = game.ui ? game.ui->FindDlgWnd("consoleinfobox_sb") : nullptr;
    const uint32_t chatColour = GetMessageColour(5);
    for (int i = console ? console->GetTextPartCount() - 1 : -1; i >= 0; --i) {
        const TextPart* part = console->GetTextPart(i);
        if (!part || part->colour != chatColour)
            continue;
        std::string line;
        for (char16_t c : part->text)
            line += c == u' ' ? '_' : c < 0x80 ? char(c) : '?';
        return line.empty() ? "-" : line;
    }
    return "-";
}

// The saved games of the save and load pages in their order, the chosen
// one, and the question the question box asks while it is up ("quit" while
// the quit page asks).
std::string SaveList(Game& game)
{
    std::string list;
    for (uint32_t i = 0; i < game.saveList.count; ++i)
        list += (list.empty() ? "" : ",") + std::string(game.saveList.data[i].folderName);
    return list.empty() ? "-" : list;
}

std::string ChosenSave(Game& game)
{
    const int32_t chosen = game.selectedSave;
    return chosen >= 0 && uint32_t(chosen) < game.saveList.count ? game.saveList.data[chosen].folderName : "-";
}

std::string Question(Game& game)
{
    if (!game.ui || !game.ui->IsModalPageShown() || !game.ui->modalPage.path)
        return "-";
    if (*game.ui->modalPage.path == "graphics\\ui\\quitgame.gfx")
        return "quit";
    const bool asking = *game.ui->modalPage.path == "graphics\\ui\\menu\\question_box.gfx";
    return asking ? std::to_string(game.pendingQuestion) : "-";
}

// Appends a word to a comma-separated list.
void AddWord(std::string& list, const std::string& word)
{
    if (!list.empty())
        list += ',';
    list += word;
}

// The pause reasons the game holds, by number ("-" when the world runs).
std::string PauseReasons(const Game& game)
{
    std::string reasons;
    for (int reason = 0; reason < Game::kPauseReasons; ++reason)
        if (game.pauseReasons[reason])
            AddWord(reasons, std::to_string(reason));
    return reasons.empty() ? "-" : reasons;
}

// The HUD's side panels shown and the item-info box, by name without
// "_uic" ("-" when none).
std::string ShownPanels(Game& game)
{
    static const char* const kPanels[] = {"invbtns-left_uic", "journal_uic",    "ssbook_uic",       "stats_uic",
                                          "chestbg_uic",      "shoppingbg_uic", "iteminfoboxdt_uic"};
    std::string shown;
    for (const char* panel : kPanels)
        if (game.ui && game.ui->IsComponentActive(panel))
            AddWord(shown, std::string(panel, std::strlen(panel) - 4));
    return shown.empty() ? "-" : shown;
}

// The HUD's panel buttons that are lit ("lock"), by name ("-" when none).
std::string LitButtons(Game& game)
{
    static const char* const kButtons[] = {"inv_btn",   "journal_btn", "ssbook_btn",
                                           "stats_btn", "maintop_bt2", "mainbottom_bt2"};
    std::string lit;
    for (const char* button : kButtons) {
        const char* state = game.ui ? game.ui->GetButtonState(button) : nullptr;
        if (state && std::strcmp(state, "lock") == 0)
            AddWord(lit, button);
    }
    return lit.empty() ? "-" : lit;
}

// What the open journal shows: its chosen book and the ids of the quests or
// notes on its pages, as book:id,id ("-" while the journal is closed).
std::string JournalShown(Game& game)
{
    const RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
    if (!game.ui || !rules || !game.ui->IsComponentActive("journal_uic"))
        return "-";
    static const char* const kTabs[] = {"questbook_btn", "notebook_btn", "provebook_btn"};
    int book = -1;
    for (int i = 0; i < 3 && book < 0; ++i)
        if (const char* state = game.ui->GetButtonState(kTabs[i]); state && std::strcmp(state, "lock") == 0)
            book = i;
    if (book < 0)
        return "none:-";
    std::string ids;
    for (const BookEntry& entry : rules->bookEntries) {
        const char* id = nullptr;
        if (book == 0 && game.questBook && entry.id >= 0 && uint32_t(entry.id) < game.questBook->quests.count)
            id = game.questBook->quests.data[entry.id].id;
        else if (book > 0 && game.noteBook && entry.id >= 0 && uint32_t(entry.id) < game.noteBook->notes.count)
            id = game.noteBook->notes.data[entry.id].id;
        AddWord(ids, id ? id : "?");
    }
    return std::string(kTabs[book], std::strlen(kTabs[book]) - 4) + ":" + (ids.empty() ? "-" : ids);
}

// The name the statistics page shows, each space as '_' ("-" when none).
std::string SheetName(Game& game)
{
    DialogWindow* window = game.ui ? game.ui->FindDlgWnd("stats-name_dw") : nullptr;
    const TextPart* part = window && window->GetTextPartCount() > 0 ? window->GetTextPart(0) : nullptr;
    std::string name;
    for (char16_t c : part ? part->text : std::u16string())
        name += c == u' ' ? '_' : c < 0x80 ? char(c) : '?';
    return name.empty() ? "-" : name;
}

// The name without its kind's suffix ("invbtns-left_uic" is "invbtns-left").
std::string Plain(const char* name)
{
    const std::string text = name;
    const size_t end = text.rfind('_');
    return end == std::string::npos ? text : text.substr(0, end);
}

// The selected tab of each half of the inventory and of the spell book
// ("-" for a group without one).
std::string SelectedTabs(Game& game)
{
    static const std::vector<std::vector<const char*>> kGroups = {
        {"lmapchar_btn", "lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn"},
        {"rmapchar_btn", "rbag1_btn", "rbag2_btn", "rbag3_btn", "rbag4_btn"},
        {"fire_btn", "earth_btn", "air_btn", "water_btn", "body_btn", "magic_btn", "human_btn", "skillbook_bt2"}};
    TileGfx* root = game.ui ? game.ui->GetMainPageRoot() : nullptr;
    std::string tabs;
    for (const auto& group : kGroups) {
        std::string selected = "-";
        for (const char* tab : group) {
            Interactive* object = root ? root->FindAnyInteractive(tab) : nullptr;
            const char* state = object ? object->GetState() : nullptr;
            if (state && std::strcmp(state, "lock") == 0) {
                selected = Plain(tab);
                break;
            }
        }
        tabs += (tabs.empty() ? "" : ",") + selected;
    }
    return tabs;
}

// "ok" when every shown object of the interface page lies on the screen,
// else the name of the first one that does not ("-" while another page is
// up).
class OffScreenFinder : public InteractivesVisitor {
public:
    explicit OffScreenFinder(const Rect& screen) : _screen(screen) {}
    bool Visit(Interactive* object, void* owner) override
    {
        Rect box = Rect::Empty();
        const char* name = object ? object->GetName() : nullptr;
        if (!owner || !name || !object->GetBoundingRect(box) || !box.IsValid())
            return true;
        if (!box.IsInside(_screen)) {
            first = name;
            return false;
        }
        return true;
    }
    std::string first;

private:
    Rect _screen;
};

std::string HudOnScreen(Game& game)
{
    UI* ui = game.ui;
    if (!ui || ui->GetCurrentPage() != ui->mainPage || !ui->GetMainPageRoot())
        return "-";
    OffScreenFinder finder(Rect{0, 0, int(g_BackBufferDesc.Width), int(g_BackBufferDesc.Height)});
    ui->GetMainPageRoot()->EnumerateShownInteractives(finder, true, 0);
    return finder.first.empty() ? "ok" : finder.first;
}

// The local player's party: each being of the level (16 and up) whose
// party leader is the local slot, in the level's order, as
// TYPE/STRATEGY/ORDER/STATE/PLACE: its strategy (5 follows, 4 stays), its
// party order (bits 4..7 of its flags: 1 charge, 2 hold weapons, 3 stay
// here, 4 attack this), "whole", "hurt" or "dead", and "near" within 400
// pixels of the leader's being, else "far"; "-" when none.
std::string PartyOf(Game& game, Level* npLevel, Being* npLeader)
{
    const int slot = game.localPlayerSlot;
    int leaderX = 0, leaderY = 0;
    const bool placed = npLeader && npLevel && game.World().GetPosition(*npLevel, npLeader->index, &leaderX, &leaderY);
    std::string party;
    for (int i = Game::kPlayerSlots; npLevel && slot >= 0 && i < kBeingSlots; ++i) {
        Being* being = npLevel->GetBeing(i);
        if (!being || being->partyLeader != slot)
            continue;
        int x = 0, y = 0;
        const bool near = placed && game.World().GetPosition(*npLevel, i, &x, &y) &&
                          int64_t(x - leaderX) * (x - leaderX) + int64_t(y - leaderY) * (y - leaderY) <= 400 * 400;
        AddWord(party, std::string(being->attribs.name[0] ? being->attribs.name : "?") + '/' +
                           std::to_string(being->behaviour.strategyKind) + '/' +
                           std::to_string((being->flags >> 4) & 0xF) + '/' + HealthState(*being) + '/' + (near ? "near" : "far"));
    }
    return party.empty() ? "-" : party;
}

// The beings of the level whose party portraits the HUD shows, by their
// character types in the level's order ("-" when none).
std::string PartyPortraits(Level* npLevel)
{
    std::string portraits;
    for (int i = 0; npLevel && i < kBeingSlots; ++i)
        if (const Being* being = npLevel->GetBeing(i); being && being->portrait)
            AddWord(portraits, being->attribs.name[0] ? being->attribs.name : "?");
    return portraits.empty() ? "-" : portraits;
}

// The last lines the local console shows that are not chat, at most
// `count`, oldest first and each space as '_', joined by '/' ("-" when none
// has come): the messages the game told the player.
std::string LastMessages(Game& game, int count)
{
    DialogWindow* console = game.ui ? game.ui->FindDlgWnd("consoleinfobox_sb") : nullptr;
    const uint32_t chatColour = GetMessageColour(5);
    std::vector<std::string> lines;
    for (int i = console ? console->GetTextPartCount() - 1 : -1; i >= 0 && int(lines.size()) < count; --i) {
        const TextPart* part = console->GetTextPart(i);
        if (!part || part->colour == chatColour || part->text.empty())
            continue;
        std::string line;
        for (char16_t c : part->text)
            line += c == u' ' ? '_' : c < 0x80 ? char(c) : '?';
        lines.push_back(line);
    }
    std::string joined;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        joined += (joined.empty() ? "" : "/") + *line;
    return joined.empty() ? "-" : joined;
}

// The tooltip up now: its lines, each space as '_' and each '/' as '|',
// joined by '/' and empty ones left out ("-" while none is up).
std::string TooltipShown(const Game& game)
{
    std::string shown, line;
    auto endLine = [&] {
        if (!line.empty())
            shown += (shown.empty() ? "" : "/") + line;
        line.clear();
    };
    const DialogWindow* tip = game.tooltipWindow;
    for (int i = 0; tip && i < tip->GetTextPartCount(); ++i) {
        const TextPart* part = tip->GetTextPart(i);
        for (char16_t c : part ? part->text : std::u16string()) {
            if (c == u'\n')
                endLine();
            else if (c != u'\r')
                line += c == u' ' ? '_' : c == u'/' ? '|' : c < 0x80 ? char(c) : '?';
        }
        endLine();
    }
    return shown.empty() ? "-" : shown;
}

// The last of them (said=).
std::string LastMessage(Game& game) { return LastMessages(game, 1); }

// What the partner of the open talk said last: its lines the dialogue box
// shows above the player's answers, each space as '_' and each '/' as '|',
// joined by '/' ("-" while no talk is open or when it said nothing).
std::string HeardLines(Game& game, bool talking)
{
    const RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
    DialogWindow* box = talking && game.ui && rules ? game.ui->FindDlgWnd("dialogbox_sb") : nullptr;
    std::string heard;
    const int end = box ? std::min(rules->firstSelectableAnswer, box->GetTextPartCount()) : 0;
    for (int i = std::max(0, end - (rules ? rules->shownLineCount - rules->answerCount : 0)); i < end; ++i) {
        const TextPart* part = box->GetTextPart(i);
        std::string line;
        for (char16_t c : part ? part->text : std::u16string())
            line += c == u' ' ? '_' : c == u'/' ? '|' : c < 0x80 ? char(c) : '?';
        if (!line.empty())
            heard += (heard.empty() ? "" : "/") + line;
    }
    return heard.empty() ? "-" : heard;
}

// The ingredients of the potions in the being's bag, in the bag's order:
// each potion's ingredient ids joined by '+', the potions by ','.
std::string BagPotions(const Being* npBeing)
{
    const ItemDatabase* items = theApplication ? theApplication->items : nullptr;
    std::string potions;
    for (uint32_t i = 0; npBeing && items && i < npBeing->inventory.bag.count; ++i) {
        const ItemRecord& item = npBeing->inventory.bag.data[i].item;
        const ItemType* type = items->GetType(item.type);
        if (!type || type->itemClass != kItemPotion)
            continue;
        std::string ingredients;
        for (const ItemAttribute& attribute : item.attributes) {
            if (attribute.id == kAttributeEnd)
                break;
            ingredients += (ingredients.empty() ? "" : "+") + std::to_string(attribute.id);
        }
        AddWord(potions, ingredients.empty() ? "none" : ingredients);
    }
    return potions.empty() ? "-" : potions;
}

// The being's learnt skills (raw points above 0) as id:level:rank.
std::string SkillsOf(Being* npBeing)
{
    std::string skills;
    for (int s = 0; npBeing && s < kSkillCount; ++s)
        if (npBeing->attribs.skills[s].points > 0)
            AddWord(skills, std::to_string(kFirstSkillId + s) + ':' +
                                std::to_string(npBeing->GetAttribute(kFirstSkillId + s)) + ':' +
                                std::to_string(npBeing->GetSkillRank(kFirstSkillId + s)));
    return skills.empty() ? "-" : skills;
}

// The resistances to physical, fire, cold, lightning and poison harm of the
// level's beings of a character type, in the level's order, each
// "P,F,C,L,T", separated by ';' ("-" when the level has none).
std::string ResistancesOf(Level* npLevel, const std::string& type)
{
    std::string list;
    for (int i = 0; npLevel && i < kBeingSlots; ++i) {
        Being* being = npLevel->GetBeing(i);
        if (!being || type != being->attribs.name)
            continue;
        std::string one;
        for (int id = kAttrResistance; id < kAttrResistance + 5; ++id) {
            if (!one.empty())
                one += ',';
            one += std::to_string(being->GetAttribute(id));
        }
        if (!list.empty())
            list += ';';
        list += one;
    }
    return list.empty() ? "-" : list;
}

// The marks seals left on the beings of the level of a character type, one
// entry a being: "sealN" while the projectiles of seal type N pass it by,
// "slow" while its pace is slowed, joined by '+'; "-" for a being without.
std::string MarksOf(Level* npLevel, const std::string& type)
{
    constexpr int kSealMark = 32;
    std::string list;
    for (int i = 0; npLevel && i < kBeingSlots; ++i) {
        Being* being = npLevel->GetBeing(i);
        if (!being || type != being->attribs.name)
            continue;
        std::string marks;
        for (uint32_t e = 0; e < being->effects.count; ++e) {
            const BeingEffect& effect = being->effects.data[e];
            std::string mark;
            if (effect.kind == kSealMark)
                mark = "seal" + std::to_string(int(effect.value));
            else if (effect.kind == kEffectSpeedChange && effect.value < 1.0f)
                mark = "slow";
            if (!mark.empty() && ("+" + marks + "+").find("+" + mark + "+") == std::string::npos)
                marks += (marks.empty() ? "" : "+") + mark;
        }
        list += (list.empty() ? "" : ",") + (marks.empty() ? std::string("-") : marks);
    }
    return list.empty() ? "-" : list;
}

// The projectiles in flight in the level, by the name of their graphics,
// each with its number: "name:count" in the names' order; "-" when none.
std::string FlyingIn(Level* npLevel)
{
    constexpr uint32_t kStateBits = 7; // 0: flying
    std::map<std::string, int> flying;
    for (uint32_t i = 0; npLevel && i < npLevel->projectiles.count; ++i) {
        const Projectile& p = npLevel->projectiles.data[i];
        if ((p.flags & kStateBits) == 0)
            ++flying[p.baseName];
    }
    std::string list;
    for (const auto& [name, count] : flying)
        list += (list.empty() ? "" : ",") + name + ':' + std::to_string(count);
    return list.empty() ? "-" : list;
}

// The harm the being carries from poison and from a slowed pace:
// "poison:S" while poisoned (S its strength), "slow:P" while its pace is cut
// to P percent (the strongest cut), joined by '+'; "-" when neither.
std::string AfflictionsOf(const Being* npBeing)
{
    int poison = -1;
    float pace = 1.0f;
    for (uint32_t e = 0; npBeing && e < npBeing->effects.count; ++e) {
        const BeingEffect& effect = npBeing->effects.data[e];
        if (effect.kind == kEffectPoison)
            poison = std::max(poison, int(effect.parameter));
        else if (effect.kind == kEffectSpeedChange)
            pace = std::min(pace, effect.value);
    }
    std::string list;
    if (poison >= 0)
        list = "poison:" + std::to_string(poison);
    if (pace < 1.0f)
        list += (list.empty() ? "" : "+") + std::string("slow:") + std::to_string(int(std::lround(pace * 100.0f)));
    return list.empty() ? "-" : list;
}

// The traps of the level by id, each "armed", "found" (detected, armed) or
// "spent" (fired or disarmed).
std::string Traps(Level* npLevel)
{
    std::string list;
    for (uint32_t i = 0; npLevel && npLevel->map && i < npLevel->map->traps.count; ++i) {
        const MapTrap& trap = npLevel->map->traps.data[i];
        const char* state = (trap.flags & MapTrap::kFired) ? "spent" : (trap.flags & MapTrap::kDetected) ? "found"
                                                                                                        : "armed";
        if (!list.empty())
            list += ',';
        list += std::to_string(trap.id);
        list += ':';
        list += state;
    }
    return list.empty() ? "-" : list;
}

// The local character's activated skills in use (state 1 or 2), each
// "id:seconds left" (rounded up; "-" for one without an end), in rising
// order; "-" when none is.
std::string ActiveSkills(const Being* npBeing, int64_t now)
{
    std::string active;
    for (int s = 0; npBeing && s < kSkillCount; ++s) {
        const CharSkillEntry& entry = npBeing->attribs.skills[s];
        if (!IsActivatedSkill(kFirstSkillId + s) || entry.state == 0)
            continue;
        const std::string left =
            entry.endTime == kNever ? "-" : std::to_string(std::max<int64_t>(0, (entry.endTime - now + 999) / 1000));
        AddWord(active, std::to_string(kFirstSkillId + s) + ':' + left);
    }
    return active.empty() ? "-" : active;
}

// The text of the creature estimate window while it is up: its lines joined
// by '|', each space as '_' ("-" when none is up).
std::string EstimateShown(Game& game)
{
    for (uint32_t i = 0; i < game.textBoxes.count; ++i) {
        const GameTextBox& box = game.textBoxes.data[i];
        if (box.kind != GameTextBox::kEstimate || !box.window)
            continue;
        std::string text;
        for (int part = 0; part < box.window->GetTextPartCount(); ++part) {
            const TextPart* line = box.window->GetTextPart(part);
            for (char16_t c : line ? line->text : std::u16string())
                text += c == u'\n' ? '|' : c == u' ' ? '_' : c < 0x80 ? char(c) : '?';
        }
        return text.empty() ? "-" : text;
    }
    return "-";
}

// The being's items not yet identified, by place and index as items= names
// them ("-" when it has none).
std::string UnknownItems(const Being* npBeing)
{
    const ItemDatabase* database = theApplication ? theApplication->items : nullptr;
    if (!npBeing || !database)
        return "-";
    std::string list;
    auto add = [&](const std::string& place, const ItemRecord& item) {
        if (!item.IsEmpty() && database->IsUnidentified(item))
            list += '(' + place + ')';
    };
    for (uint32_t i = 0; i < npBeing->inventory.bag.count; ++i) {
        const BagEntry& entry = npBeing->inventory.bag.data[i];
        add("0," + std::to_string(entry.x) + ':' + std::to_string(entry.y), entry.item);
    }
    for (int i = 0; i < kEquipmentSlots; ++i)
        add("-1," + std::to_string(i), npBeing->inventory.equipment[i]);
    for (int i = 0; i < kStoredWeaponRecords; ++i)
        add("-2," + std::to_string(i), npBeing->inventory.stored[i]);
    for (int i = 0; i < kBeltSlots; ++i)
        if (npBeing->inventory.belt[i].kind == kBeltItem)
            add("-3," + std::to_string(i), npBeing->inventory.belt[i].item);
    return list.empty() ? "-" : list;
}

// The scene objects the level's traps show when they fire (their animation
// names, each space as '_'), those shown now, in the traps' order ("-" when
// none is).
std::string TrapPictures(Level* npLevel)
{
    std::string list;
    TileGfx* root = npLevel && npLevel->scene ? npLevel->scene->root : nullptr;
    for (uint32_t i = 0; root && npLevel->map && i < npLevel->map->traps.count; ++i) {
        const MapTrap& trap = npLevel->map->traps.data[i];
        TileGfx* node = trap.animation[0] ? root->FindByName(trap.animation, false) : nullptr;
        if (!node || !node->IsShown())
            continue;
        std::string name = trap.animation;
        std::replace(name.begin(), name.end(), ' ', '_');
        AddWord(list, name);
    }
    return list.empty() ? "-" : list;
}

void Fail(const std::string& text)
{
    std::fprintf(stderr, "input script: %s\n", text.c_str());
    std::fflush(stderr);
    g_player.failed = true;
}

std::string PicturePath(const std::string& name) { return g_player.pictureFolder + name + ".bmp"; }

// True when every field of the expected line has its value in the actual one.
bool Matches(const std::string& expected, const std::string& actual)
{
    std::istringstream words(expected);
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        const std::string field = word.substr(0, equals);
        if (actual.find(field + "=") == std::string::npos || InputScriptFieldValue(actual, field) != word.substr(equals + 1))
            return false;
    }
    return true;
}

void TakeCheckpoint(IDirect3DSurface8* npFrame)
{
    const std::string name = g_player.checkpoint;
    g_player.checkpoint.clear();
    const auto found = g_player.expected.find(name);
    const std::string line =
        GameStateLine(found != g_player.expected.end() ? TypeFields(found->second) : std::vector<std::string>());
    if (Game* game = TheGame()) {
        std::map<int, std::pair<int, int>> places;
        MovedPlayers(*game, &places);
        g_checkpointPlaces = std::move(places);
    }
    std::printf("checkpoint %s: %s\n", name.c_str(), line.c_str());
    const std::string picture = PicturePath(name);
    const bool saved = npFrame && SUCCEEDED(SaveFramePicture(picture.c_str(), npFrame));
    if (g_player.expected.empty())
        return;
    if (found == g_player.expected.end()) {
        Fail("checkpoint " + name + " has no expected line\n  actual:   " + line);
        return;
    }
    if (!Matches(found->second, line)) {
        Fail("checkpoint " + name + " failed\n  expected: " + found->second + "\n  actual:   " + line +
             (saved ? "\n  picture:  " + picture : std::string()));
        return;
    }
    if (saved)
        std::remove(picture.c_str());
}

void Finish()
{
    if (g_player.finished)
        return;
    g_player.finished = true;
    PostQuitMessage(g_player.failed ? 1 : 0);
}

// One more pass spent waiting on a step; past the step's limit the play
// fails with what it waited for and the state it ended in.
void SpendWaitingPass(const ScriptStep& step, const std::string& what, const std::string& state)
{
    if (++g_player.untilPasses <= step.b)
        return;
    Fail("line " + std::to_string(step.line) + ": " + what + " within " + std::to_string(step.b) +
         " passes\n  state: " + state);
    g_player.next = g_player.script.steps.size();
    Finish();
}

bool ReadExpected(const char* npPath)
{
    std::ifstream file(npPath, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        g_player.expected[line.substr(0, colon)] = value;
    }
    return true;
}

// Plays one step; false when the pass ends here.
bool Play(const ScriptStep& step)
{
    Input* input = theApplication ? theApplication->input : nullptr;
    if ((step.op == ScriptOp::Move || step.op == ScriptOp::Click) &&
        (step.a >= int64_t(g_BackBufferDesc.Width) || step.b >= int64_t(g_BackBufferDesc.Height)))
        Fail("line " + std::to_string(step.line) + ": the position " + std::to_string(step.a) + " " +
             std::to_string(step.b) + " is outside the " + std::to_string(g_BackBufferDesc.Width) + " x " +
             std::to_string(g_BackBufferDesc.Height) + " screen");
    switch (step.op) {
    case ScriptOp::Seed:
        GameSRand(uint32_t(step.a));
        return true;
    case ScriptOp::Move:
        if (input)
            input->SetCursorPos(int(step.a), int(step.b));
        return true;
    case ScriptOp::Press:
    case ScriptOp::Release:
        DirectInputFeedMouseButton(step.button, step.op == ScriptOp::Press);
        return true;
    case ScriptOp::Click:
        if (input)
            input->SetCursorPos(int(step.a), int(step.b));
        g_player.pressButton = step.button;
        return false;
    case ScriptOp::KeyDown:
    case ScriptOp::KeyUp:
        DirectInputFeedKey(BYTE(step.a), step.op == ScriptOp::KeyDown);
        return true;
    case ScriptOp::Key:
        DirectInputFeedKey(BYTE(step.a), true);
        g_player.releaseKey = int(step.a);
        return false;
    case ScriptOp::Text:
        for (char c : step.text)
            PostMessageA(g_hMainWindow, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
        return true;
    case ScriptOp::Focus:
        DirectInputFeedFocus(g_hMainWindow, step.a != 0);
        return true;
    case ScriptOp::Wait:
        g_player.waitLeft = step.a - 1;
        return false;
    case ScriptOp::WaitUntil:
    case ScriptOp::Aim:
        return true; // handled by the pass
    case ScriptOp::Checkpoint:
        g_player.checkpoint = step.text;
        return false;
    }
    return true;
}

} // namespace

namespace {
bool g_clockInstalled = false;
}

void InstallInputScriptClock()
{
    const char* path = std::getenv("TM_INPUT_SCRIPT");
    if (!path || !*path || g_clockInstalled)
        return;
    ScriptClock::Install(true);
    HoldWindowFocus(true);
    g_clockInstalled = true;
}

void StartInputScript(int width, int height)
{
    const char* path = std::getenv("TM_INPUT_SCRIPT");
    if (!path || !*path)
        return;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    // A script may choose another display mode: its positions are read for
    // the largest screen the device offers and checked against the screen
    // of the moment they are played.
    if (g_NumAdapters > 0 && g_CurrentAdapter < g_NumAdapters) {
        const AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
        const DeviceEntry* device =
            adapter.currentDevice < adapter.deviceCount ? &adapter.devices[adapter.currentDevice] : nullptr;
        for (uint32_t i = 0; device && i < device->modeCount; ++i) {
            width = std::max(width, int(device->modes[i].width));
            height = std::max(height, int(device->modes[i].height));
        }
    }
    std::string error;
    if (!file) {
        error = "can't be read";
    } else if (ParseInputScript(text.str(), width, height, g_player.script, &error)) {
        const char* expected = std::getenv("TM_INPUT_EXPECTED");
        if (expected && *expected && !ReadExpected(expected))
            error = std::string("the expected lines ") + expected + " can't be read";
    }
    if (!error.empty()) {
        std::fprintf(stderr, "input script %s: %s\n", path, error.c_str());
        std::fflush(stderr);
        Report(("ERROR: input script " + std::string(path) + ": " + error).c_str());
        std::_Exit(2);
    }
    if (const char* folder = std::getenv("TM_CHECKPOINT_DIR"); folder && *folder) {
        g_player.pictureFolder = folder;
        if (g_player.pictureFolder.back() != '/')
            g_player.pictureFolder += '/';
    }
    if (const char* progress = std::getenv("TM_INPUT_PROGRESS"); progress && *progress) {
        g_player.progress = std::fopen(progress, "w");
        if (!g_player.progress) {
            std::fprintf(stderr, "TM_INPUT_PROGRESS %s: can't be written\n", progress);
            std::fflush(stderr);
            Report(("ERROR: TM_INPUT_PROGRESS " + std::string(progress) + ": can't be written").c_str());
            std::_Exit(2);
        }
    }
    if (const char* pace = std::getenv("TM_INPUT_PACE"); pace && *pace) {
        char* end = nullptr;
        const long ms = std::strtol(pace, &end, 10);
        if (*end || ms < 0 || ms > 10000) {
            std::fprintf(stderr, "TM_INPUT_PACE %s: a pace is whole milliseconds from 0 to 10000\n", pace);
            std::fflush(stderr);
            Report(("ERROR: TM_INPUT_PACE " + std::string(pace) + ": not a pace").c_str());
            std::_Exit(2);
        }
        g_player.paceMs = ms;
    }
    g_player.active = true;
    InstallInputScriptClock();
    // Loading is done within its pass: no thread draws beside it.
    LoadingScreen::SetDrawnByCaller(true);
}

bool InputScriptActive() { return g_player.active; }

uint32_t InputScriptSeed(uint32_t fallback)
{
    if (!g_player.active)
        return fallback;
    uint32_t seed = fallback;
    size_t i = 0;
    for (; i < g_player.script.steps.size() && g_player.script.steps[i].op == ScriptOp::Seed; ++i)
        seed = uint32_t(g_player.script.steps[i].a);
    g_player.next = i;
    return seed;
}

namespace {

// Holds the pass back to its place in the pace. A pass that falls more
// than a second behind starts the count afresh, so that a long load is
// not followed by a burst of passes.
void KeepPace()
{
    if (g_player.paceMs <= 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = g_player.paceStart + std::chrono::milliseconds(g_player.pacedPasses * g_player.paceMs);
    if (g_player.pacedPasses == 0 || now - due > std::chrono::seconds(1)) {
        g_player.paceStart = now;
        g_player.pacedPasses = 1;
        return;
    }
    ++g_player.pacedPasses;
    if (due > now)
        std::this_thread::sleep_until(due);
}

// Tells a watcher the run goes on: a line when the script has moved to
// another line, and every 100 passes.
void ReportProgress()
{
    ++g_player.passes;
    if (!g_player.progress || (g_player.line == g_player.reportedLine && g_player.passes % 100 != 0))
        return;
    g_player.reportedLine = g_player.line;
    std::fprintf(g_player.progress, "pass %lld line %d\n", static_cast<long long>(g_player.passes), g_player.line);
    std::fflush(g_player.progress);
}

} // namespace

void InputScriptPass()
{
    if (!g_player.active || g_player.finished)
        return;
    KeepPace();
    ScriptClock::NextPass();
    // The disk keeps the script's pace as the clock does: a save's commit is
    // settled by the next pass, so when the player hears of it (and what the
    // state lines show) does not depend on the disk's or the machine's speed.
    if (Game* game = TheGame())
        game->FinishSaves();
    ReportProgress();
    // A checkpoint whose pass drew no frame is taken without a picture.
    if (!g_player.checkpoint.empty())
        TakeCheckpoint(nullptr);
    if (g_player.releaseButton >= 0) {
        DirectInputFeedMouseButton(g_player.releaseButton, false);
        g_player.releaseButton = -1;
    }
    // A click: the cursor rests a pass on its target (the game sees what
    // lies under it), then the button goes down for a pass.
    if (g_player.pressButton >= 0) {
        DirectInputFeedMouseButton(g_player.pressButton, true);
        g_player.releaseButton = g_player.pressButton;
        g_player.pressButton = -1;
        return;
    }
    if (g_player.releaseKey) {
        DirectInputFeedKey(BYTE(g_player.releaseKey), false);
        g_player.releaseKey = 0;
    }
    if (g_player.waitLeft > 0) {
        --g_player.waitLeft;
        return;
    }
    while (g_player.next < g_player.script.steps.size()) {
        const ScriptStep& step = g_player.script.steps[g_player.next];
        g_player.line = step.line;
        if (step.op == ScriptOp::WaitUntil) {
            const std::vector<std::string> asked =
                InputScriptTypeField(step.text) ? std::vector<std::string>{step.text} : std::vector<std::string>();
            const std::string value = InputScriptFieldValue(GameStateLine(asked), step.text);
            if (value != step.value) {
                SpendWaitingPass(step, step.text + " did not become " + step.value, GameStateLine(asked));
                return;
            }
            g_player.untilPasses = 0;
            ++g_player.next;
            continue;
        }
        if (step.op == ScriptOp::Aim) {
            // The being is taken once the game saw it under the cursor the
            // pass before; until then the cursor follows it.
            if (InputScriptFieldValue(GameStateLine(), "hover") != step.text) {
                AimAt(step.text);
                SpendWaitingPass(step, "no " + step.text + " came under the cursor", GameStateLine());
                return;
            }
            g_player.untilPasses = 0;
            ++g_player.next;
            continue;
        }
        ++g_player.next;
        if (!Play(step))
            return;
    }
    if (g_player.checkpoint.empty() && g_player.pressButton < 0 && g_player.releaseButton < 0 && g_player.releaseKey == 0)
        Finish();
}

void InputScriptFrame(IDirect3DSurface8* npBackBuffer)
{
    if (g_player.active && !g_player.checkpoint.empty())
        TakeCheckpoint(npBackBuffer);
}

int InputScriptExitCode(int gameCode)
{
    if (!g_player.active)
        return gameCode;
    for (size_t i = g_player.next; i < g_player.script.steps.size(); ++i) {
        const ScriptOp op = g_player.script.steps[i].op;
        if (op != ScriptOp::Wait && op != ScriptOp::WaitUntil) {
            Fail("the game ended before line " + std::to_string(g_player.script.steps[i].line));
            break;
        }
    }
    if (g_player.failed)
        return 1;
    return gameCode;
}

std::string GameStateLine() { return GameStateLine({}); }

std::string GameStateLine(const std::vector<std::string>& typeFields)
{
    Game* game = TheGame();
    if (!game)
        return "state=-";
    std::ostringstream line;
    line << "state=" << game->state;
    Level* level = nullptr;
    int index = -1;
    Being* being = nullptr;
    if (game->GetLocalPlayerBeing(&level, &index) && level)
        being = level->GetBeing(index);
    line << " level=" << (level && level->name[0] ? level->name : "-");
    int x = 0, y = 0;
    if (being && level && game->World().GetPosition(*level, index, &x, &y)) {
        line << " x=" << x << " y=" << y << " health=" << being->health << " money=" << being->money;
        std::ostringstream items;
        auto add = [&](const char* place, int i, const ItemRecord& item) {
            if (!item.IsEmpty())
                items << '(' << place << ',' << i << ',' << item.type << ',' << item.count << ')';
        };
        for (uint32_t i = 0; i < being->inventory.bag.count; ++i) {
            const BagEntry& entry = being->inventory.bag.data[i];
            items << "(0," << entry.x << ':' << entry.y << ',' << entry.item.type << ',' << entry.item.count << ')';
        }
        const std::string bag = items.str();
        for (int i = 0; i < kEquipmentSlots; ++i)
            add("-1", i, being->inventory.equipment[i]);
        for (int i = 0; i < kStoredWeaponRecords; ++i)
            add("-2", i, being->inventory.stored[i]);
        for (int i = 0; i < kBeltSlots; ++i)
            if (being->inventory.belt[i].kind == kBeltItem)
                add("-3", i, being->inventory.belt[i].item);
        const std::string list = items.str();
        line << " items=" << (list.empty() ? "-" : list) << " bag=" << (bag.empty() ? "-" : bag);
    } else {
        line << " x=- y=- health=- money=- items=- bag=-";
    }
    const int localSlot = game->localPlayerSlot;
    const ItemRecord* held =
        localSlot >= 0 && localSlot < Game::kPlayerSlots ? &game->players[localSlot].heldItem : nullptr;
    if (held != nullptr && !held->IsEmpty())
        line << " held=" << held->type << ',' << held->count;
    else
        line << " held=-";
    std::string quests, done;
    if (game->questBook) {
        for (uint32_t i = 0; i < game->questBook->quests.count; ++i) {
            const Quest& quest = game->questBook->quests.data[i];
            if (!quest.timeCompleted && (!quest.timeWritten || quest.timeFailed))
                continue;
            std::string& list = quest.timeCompleted ? done : quests;
            list += (list.empty() ? "" : ",") + std::string(quest.id);
        }
    }
    line << " quests=" << (quests.empty() ? "-" : quests) << " done=" << (done.empty() ? "-" : done);
    // The journal's written notes, in the book's order.
    std::string notes;
    if (game->noteBook)
        for (uint32_t i = 0; i < game->noteBook->notes.count; ++i)
            if (const Note& note = game->noteBook->notes.data[i]; note.timeWritten)
                notes += (notes.empty() ? "" : ",") + std::string(note.id);
    line << " notes=" << (notes.empty() ? "-" : notes);
    // The wares of an open shop (panel kind 4): its trader's bag entries.
    std::string shop = "-";
    if (game->localPlayerSlot >= 0 && game->localPlayerSlot < Game::kPlayerSlots && level) {
        const PlayerSlot& me = game->players[game->localPlayerSlot];
        Being* trader = me.panelMode == 4 ? level->GetBeing(int(uint32_t(me.panelTarget) & objecthandle::kIndexMask)) : nullptr;
        if (trader)
            shop = std::to_string(trader->inventory.bag.count);
    }
    line << " shop=" << shop;
    // The doors of the player's level by name, each open or closed.
    std::string doors;
    if (level && level->map) {
        for (uint32_t o = 0; o < level->map->objects.count; ++o) {
            const IAObj& object = level->map->objects.data[o];
            if ((object.GetFlags() & IAObj::kKindMask) != rulesworld::kKindDoor || object.name[0] == '\0')
                continue;
            doors += (doors.empty() ? "" : ",") + std::string(object.name) + (object.IsOpen() ? ":open" : ":closed");
        }
    }
    line << " doors=" << (doors.empty() ? "-" : doors);
    // The character type of the being whose talk shows in the local
    // player's dialogue panel (panel kind 3).
    const bool talking = game->localPlayerSlot >= 0 && game->localPlayerSlot < Game::kPlayerSlots &&
                         game->players[game->localPlayerSlot].panelMode == 3;
    Being* partner = talking && being && level && being->behaviour.conversationPartner >= 0
                         ? level->GetBeing(being->behaviour.conversationPartner)
                         : nullptr;
    line << " talk=" << (partner && partner->attribs.name[0] ? partner->attribs.name : "-");
    int players = 0;
    std::ostringstream others;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot) {
        if (!game->players[slot].active)
            continue;
        ++players;
        if (slot == game->localPlayerSlot)
            continue;
        Level* other = nullptr;
        int otherIndex = -1;
        Being* otherBeing = game->GetPlayerBeing(slot, &other, &otherIndex) && other ? other->GetBeing(otherIndex)
                                                                                     : nullptr;
        int otherX = 0, otherY = 0;
        if (!otherBeing || !game->World().GetPosition(*other, otherIndex, &otherX, &otherY))
            continue;
        others << (others.tellp() > 0 ? ";" : "") << slot << ':' << otherX << ',' << otherY << ','
               << otherBeing->health;
    }
    const std::string otherList = others.str();
    line << " players=" << players << " others=" << (otherList.empty() ? "-" : otherList);
    line << " moved=" << MovedPlayers(*game, nullptr) << " ground=" << GroundOf(level);
    line << " targets=" << PlayerTargets(*game) << " hover=" << HoveredBeing(level);
    line << " chat=" << LastChatLine(*game);
    line << " saves=" << SaveList(*game) << " chosen=" << ChosenSave(*game) << " question=" << Question(*game);
    line << " paused=" << PauseReasons(*game) << " panel=" << ShownPanels(*game) << " lit=" << LitButtons(*game);
    line << " journal=" << JournalShown(*game) << " name=" << SheetName(*game);
    RECT client{0, 0, 0, 0};
    GetClientRect(g_hMainWindow, &client);
    line << " screen=" << g_BackBufferDesc.Width << 'x' << g_BackBufferDesc.Height
         << " window=" << client.right - client.left << 'x' << client.bottom - client.top
         << " tabs=" << SelectedTabs(*game) << " hud=" << HudOnScreen(*game);
    // The local character's mana and the spells it knows, by number.
    std::string spells;
    for (int spell = 0; being && spell < kSpellFlagCount; ++spell)
        if (being->attribs.SpellsFlags[spell] & 1)
            spells += (spells.empty() ? "" : ",") + std::to_string(spell);
    line << " mana=" << (being ? std::to_string(being->mana) : "-") << " spells=" << (spells.empty() ? "-" : spells);
    // Its stamina, the activated skills it has in use, the creature
    // estimate shown and the items it has not identified.
    const int64_t now = theApplication && theApplication->rules ? theApplication->rules->GetTime() : 0;
    line << " stamina=" << (being ? std::to_string(being->stamina) : "-") << " active=" << ActiveSkills(being, now)
         << " estimate=" << EstimateShown(*game) << " unknown=" << UnknownItems(being);
    // The character's growth and the party: the character level and its
    // unspent attribute and skill points, the five base attributes, the
    // learnt skills, the bag's potions, whether companions may drink the
    // player's potions (the D key), the companions, the last message the
    // player was told and the talk partner's popularity.
    constexpr uint32_t kNoGroupDrinking = 1u << 17;
    if (being) {
        line << " char=" << being->attribs.level << ':' << being->attributePoints << ':' << being->abilityPoints
             << " exp=" << being->attribs.experience;
        line << " attribs=" << being->attribs.atts[0] << ',' << being->attribs.atts[1] << ','
             << being->attribs.atts[2] << ',' << being->attribs.atts[3] << ',' << being->attribs.atts[4];
        line << " skills=" << SkillsOf(being) << " potions=" << BagPotions(being)
             << " drink=" << ((being->flags & kNoGroupDrinking) ? "no" : "yes");
    } else {
        line << " char=- exp=- attribs=- skills=- potions=- drink=-";
    }
    line << " party=" << PartyOf(*game, level, being) << " portraits=" << PartyPortraits(level)
         << " said=" << LastMessage(*game);
    RulesEngine* rules = theApplication ? theApplication->rules : nullptr;
    line << " popularity="
         << (partner && rules && level ? std::to_string(rules->GetPopularity(level->slot, int(partner->index))) : "-");
    line << " heard=" << HeardLines(*game, partner != nullptr);
    line << " traps=" << Traps(level) << " shown=" << TrapPictures(level) << " flying=" << FlyingIn(level);
    line << " afflicted=" << AfflictionsOf(being) << " tip=" << TooltipShown(*game);
    // The last three messages the player was told, oldest first.
    line << " told=" << LastMessages(*game, 3);
    for (const std::string& field : typeFields) {
        const std::string type = field.substr(field.find('.') + 1);
        line << ' ' << field << '='
             << (field.starts_with(kInputScriptHealthPrefix)   ? HealthOf(level, type)
                 : field.starts_with(kInputScriptResistPrefix) ? ResistancesOf(level, type)
                 : field.starts_with(kInputScriptMarksPrefix)  ? MarksOf(level, type)
                                                               : EffectsOf(level, type));
    }
    return line.str();
}
