// The game's side of the HUD and its panels while a level is played: frame
// buttons, the Run toggle, inventory and quick-weapon tabs, shop and chest
// tabs and shop modes, the item-info box, the spell book, the journal, the
// statistics and the level map.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "net/NetworkSession.h"
#include "world/level/Level.h"

namespace {

// Turns clicks and state changes of named HUD objects into game actions while a level is played.
// The handler compares the object's name with the tables and literals here: first those that react
// just to a lock request, then those that take other states too, and the first match ends the
// search. Panels, books and items are handed to the game services, beings are looked up through
// the world, and mouse modes and panel requests go through Game's own methods. The out flag tells
// the caller whether a name was claimed; the return value answers the request itself.
constexpr const char* kMultipanelSound = "UI\\MultipanelChange";
constexpr const char* kDiarySound = "UI\\diary_pagechange";
constexpr int kHealthAttribute = 5;
constexpr int kStealSkill = 99;
constexpr int kStealRank = 2;
constexpr int kFirstSkill = 70;
// The range spans 33 skills, so a skill row may carry the numbers 0 to 32; row 29 is skill 99, the
// steal skill.
constexpr int kLastSkill = 102;

// The tabs whose own clicks sound like a turned page.
constexpr const char* kPageTabs[] = {
    "lmapchar_btn", "lbag1_btn",  "lbag2_btn",  "lbag3_btn",  "lbag4_btn",  "rmapchar_btn", "rbag1_btn",
    "rbag2_btn",    "rbag3_btn",  "rbag4_btn",  "shop1_btn",  "shop2_btn",  "shop3_btn",    "shop4_btn",
    "shop5_btn",    "chest1_btn", "chest2_btn", "chest3_btn", "chest4_btn", "chest5_btn",
};

// The journal's three books, in the order their tabs are tested.
constexpr const char* kJournalTabs[] = {"questbook_btn", "notebook_btn", "provebook_btn"};

// The spell book's school tabs and the schools they show.
constexpr struct {
    const char* name;
    int school;
} kSchools[] = {{"fire_btn", 4}, {"earth_btn", 5}, {"air_btn", 2}, {"water_btn", 1},
                {"body_btn", 3}, {"magic_btn", 6}, {"human_btn", 0}};

// The statistics page's attribute rows.
constexpr struct {
    const char* up;
    const char* down;
    // The numbers do not follow the row order: int is 3 and const is 2, the same numbering the
    // character-creation buttons use.
    int attribute;
} kStatRows[] = {{"stats-up-strength_btr", "stats-down-strength_btr", 0},
                 {"stats-up-dex_btr", "stats-down-dex_btr", 1},
                 {"stats-up-int_btr", "stats-down-int_btr", 3},
                 {"stats-up-const_btr", "stats-down-const_btr", 2},
                 {"stats-up-speed_btr", "stats-down-speed_btr", 4}};

// The shop modes of the mode buttons (the steal button is told apart).
constexpr struct {
    // These names must match the shop button list that ResetShopButtons walks, because it spares
    // the pressed button by comparing names.
    const char* name;
    uint8_t mode;
} kShopModes[] = {{"shopbuy_bt2", Game::kMouseShopBuy},
                  {"shopsell_bt2", Game::kMouseShopSell},
                  {"shopidentify_bt2", Game::kMouseShopIdentify},
                  {"shoprepair_bt2", Game::kMouseShopRepair},
                  {"shopsteal_bt2", Game::kMouseShopSteal}};

// True just for a running session that is not the server; with no application or no session the
// game counts as its own authority.
bool IsNetworkedClient()
{
    const NetworkSession* session = theApplication ? theApplication->network : nullptr;
    return session && session->running && !session->server;
}

// Compares the text, not the pointer, and takes a null state as not locked.
bool IsLock(const char* npState) { return npState && std::strcmp(npState, kUIStateLock) == 0; }

// The skill of a skill row's button named "<row><ending>": 70 plus the
// number from the row name's sixth character; -1 when the row name is too
// short or the skill is none of 70..102.
int SkillOfRow(const char* npName, const char* npEnding)
{
    // The caller has already matched the ending, so the subtraction cannot wrap below zero.
    const size_t stem = std::strlen(npName) - std::strlen(npEnding);
    if (stem <= 5)
        return -1;
    // A row name of five characters followed by "07" gives the number 7 and so skill 77; the
    // leading zero does no harm because the base is fixed at ten.
    const std::string number(npName + 5, stem - 5);
    char* end = nullptr;
    const long value = std::strtol(number.c_str(), &end, 10);
    // An end pointer that has not moved means no digits were read. The range is tested on the long
    // value, so a huge number is refused before it is narrowed to int.
    if (end == number.c_str() || value < 0 || value > kLastSkill - kFirstSkill)
        return -1;
    return kFirstSkill + int(value);
}

} // namespace

// The match flag is set first and cleared again only when the code falls through every test, so a
// branch that returns early counts as a match even when it returns false. The flag pointer is
// written without a test and must not be null.
bool Game::OnGameUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                         bool* npMatched)
{
    *npMatched = true;
    GameServices& s = Services();
    const bool act = (flags & kUIEventDo) != 0;
    const int local = localPlayerSlot;
    const bool lock = requested == kUIStateLock;

    // Names tested in this block are claimed for a lock request alone. With another state they
    // fall through to the end and are reported as unmatched.
    if (lock) {
        // 1. The tabs' sounds, for the local player's own clicks only.
        for (const char* tab : kPageTabs)
            if (object == tab) {
                PlayPlayerSound(local, "UI\\pagechange", false);
                return true;
            }
        // 2. Quick weapons.
        static const char* const kWeaponSets[][2] = {
            {"lqweapon1_btn", "rqweapon1_btn"}, {"lqweapon2_btn", "rqweapon2_btn"}, {"lqweapon3_btn", "rqweapon3_btn"}};
        // The left and the right button of a pair choose the same set, numbered 0 to 2.
        for (int set = 0; set < 3; ++set)
            if (object == kWeaponSets[set][0] || object == kWeaponSets[set][1]) {
                PlayPlayerSound(local, "UI\\qweapchange", false);
                s.SelectQuickWeapons(local, set);
                return true;
            }

        // 3. Commands.
        if (object == "inv_btn") {
            RebuildInventoryPanel(local);
            PlayPlayerSound(local, kMultipanelSound, true);
            return true;
        }
        if (object == "journal_btn") {
            // A tab that is already locked has its page shown directly. Otherwise the tab is
            // switched instead, and a lock request for it is answered by the journal loop further
            // down, which shows book 0.
            if (IsLock(s.GetButtonState("questbook_btn")))
                s.ShowJournalPage(0, -1, 0);
            else
                s.SetButtonState("questbook_btn", kUIStateLock, kUIEventClick, true);
            PlayPlayerSound(local, kMultipanelSound, true);
            return true;
        }
        // The answer is false whether or not the map opens; only the sound depends on it.
        if (object == "automap_btr") {
            if (OpenLevelMap())
                PlayPlayerSound(local, kMultipanelSound, true);
            return false;
        }
        if (object == "ssbook_btn") {
            // The same choice as for the journal, with the fire tab and its school 4 as the page
            // to open.
            if (IsLock(s.GetButtonState("fire_btn")))
                s.ShowSpellBookPage(4);
            else
                s.SetButtonState("fire_btn", kUIStateLock, kUIEventClick, true);
            PlayPlayerSound(local, kMultipanelSound, true);
            return true;
        }
        if (object == "stats_btn") {
            s.ConfirmPointSpending(local);
            PlayPlayerSound(local, kMultipanelSound, true);
            return true;
        }
        for (const auto& school : kSchools)
            if (object == school.name) {
                PlayPlayerSound(local, "UI\\SpellBook_pagechange", true);
                s.ShowSpellBookPage(school.school);
                return true;
            }
        if (object == "skillbook_bt2") {
            PlayPlayerSound(local, kDiarySound, true);
            s.ShowSkillBookPage();
            return true;
        }
        for (int book = 0; book < 3; ++book)
            if (object == kJournalTabs[book]) {
                PlayPlayerSound(local, kDiarySound, true);
                s.ShowJournalPage(book, -1, 0);
                return true;
            }
        for (const auto& row : kStatRows)
            if (object == row.up || object == row.down) {
                // Attribute and skill share one call: the one not meant is passed as -1, and the
                // last argument is one point up or down.
                s.SpendPoints(local, row.attribute, -1, object == row.up ? 1 : -1);
                return true;
            }
        for (const char* ending : {"statsfb-up_btr", "statsfb-down_btr"})
            if (object.Get() && StrEndsWith(object.Get(), ending)) {
                // The ninth character of the ending tells the direction: 'u' in "statsfb-up_btr",
                // 'd' in "statsfb-down_btr". A row with no valid skill is still claimed but spends
                // nothing.
                const int skill = SkillOfRow(object.Get(), ending);
                if (skill >= 0)
                    s.SpendPoints(local, -1, skill, ending[8] == 'u' ? 1 : -1);
                return true;
            }
    }

    // 4. Any requested state.
    if (object == kRunModeButton) {
        // The R key's switch, once the toggle's animation has run.
        if (act)
            SetPlayerRunMode(local, lock);
        return true;
    }
    if (object == "automap-back_btr") {
        if (act)
            SetState(kRunning, true);
        return true;
    }
    if (object == "rdropitem_bt2" || object == "ldropitem_bt2") {
        // Locking the button starts drop mode; any other state returns the mouse to normal.
        SetMouseMode(lock ? kMouseDrop : kMouseNormal, false);
        return true;
    }
    if (object == "maintop_bt2") {
        // The inventory frame button.
        Level* level = GetLevel(GetLocalPlayerLevelIndex());
        const int character = GetLocalPlayerCharacterIndex();
        // The level is tested before the being, since the world calls dereference it. A missing
        // character or one with no health left gets no panel.
        if (!level || character < 0 || !World().HasBeing(*level, character) ||
            World().GetAttribute(*level, character, kHealthAttribute) == 0)
            return false;
        // Guards the index into the players array in both branches below.
        const bool hasPlayer = local >= 0 && local < kPlayerSlots;
        if (lock) {
            // Opens the inventory only from a bare screen: no frame buttons up and no other panel
            // mode in force.
            if (!s.IsComponentActive("framebtns_uic") && hasPlayer && players[local].panelMode == kPanelNone)
                s.ToggleInventoryPanel(false);
            return false;
        }
        // Releasing the button closes one thing at a time: the item box first, then a chest panel,
        // and last the inventory. Each step returns, so the later ones wait for another request.
        if (s.IsComponentActive("iteminfoboxdt_uic")) {
            s.ShowCurrentBasePanel();
            return false;
        }
        if (hasPlayer && players[local].panelMode == kPanelChest) {
            RequestPanel(kPanelNone, 0);
            // A client's panel closes with the server's answer.
            return !IsNetworkedClient();
        }
        if (s.IsComponentActive("framebtns_uic"))
            s.ToggleInventoryPanel(false);
        return false;
    }
    if (object == "mainmiddle_bt2")
        return OpenGameMenu();
    if (object == "mainbottom_bt2")
        return true;
    if (object == "shopexit_bt2") {
        RequestPanel(kPanelNone, 0);
        return false;
    }
    for (const auto& shop : kShopModes) {
        if (!(object == shop.name))
            continue;
        uint8_t mode = shop.mode;
        if (mode == kMouseShopSteal) {
            // Only a party with a thief of some practice may steal.
            bool thief = false;
            Level* level = GetLevel(GetLocalPlayerLevelIndex());
            // Looks through the level's beings for one led by the local player with a steal rank
            // of 2 or more, and stops at the first. Without a level the loop does not run, so the
            // request ends in the message.
            for (int being = 0; level && being < Level::kBeingSlots && !thief; ++being)
                thief = World().HasBeing(*level, being) && World().GetPartyLeader(*level, being) == local &&
                        World().GetSkillRank(*level, being, kStealSkill) >= kStealRank;
            if (!thief) {
                s.MessageToPlayer(local, 1, "Scroll_LowAbil");
                return false;
            }
        }
        // A refused mode leaves the buttons untouched, because they are reset only after the mode
        // has been accepted.
        if (!SetMouseMode(mode, false))
            return false;
        ResetShopButtons(shop.name);
        // Switching a button off takes the same path: its mode is set, the other buttons are
        // reset, and then the mouse goes back to normal.
        if (requested == kUIStateNormal)
            SetMouseMode(kMouseNormal, false);
        return true;
    }
    if (object == "itemdestroy_btr") {
        int kind = 0, place = 0, index = 0;
        if (s.IsComponentActive("iteminfoboxdt_uic")) {
            // The item the box shows, and no other: none when it has left its place.
            if (s.GetItemInfoItem(&kind, &place, &index))
                s.DestroyItem(local, kind, place, index, false);
            // The box gives way to the base panel even when there was no item to destroy.
            s.ShowCurrentBasePanel();
        }
        return true;
    }
    if (object == "prevpage_btr" || object == "nextpage_btr") {
        if (!act)
            return true;
        PlayPlayerSound(local, kDiarySound, true);
        const bool back = object == "prevpage_btr";
        // Turns the page in the first book whose tab is locked and stops there, so one click moves
        // one book. The entry shown at that side is the starting point, and the last argument is 1
        // for going back.
        for (int book = 0; book < 3; ++book) {
            if (!IsLock(s.GetButtonState(kJournalTabs[book])))
                continue;
            s.ShowJournalPage(book, s.GetShownBookEntry(back), back ? 1 : 0);
            break;
        }
        return true;
    }

    *npMatched = false;
    (void)current;
    // Nothing claimed the object; the flag, not this value, tells the caller so.
    return true;
}
