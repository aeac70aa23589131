// Character creation: the class, the 25 attribute points, the magic books,
// the portrait and the name of a new single-player character. The being is
// made at once in the level of slot 17, where the new-game pages read its
// values; starting the game turns it into the blob the new game takes over.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/items/ItemTypes.h"
#include "world/level/Level.h"

namespace {

// Builds the new character as a real being at index kBeing of the creation level, so the pages
// show values read back from it and spent points and books are counted there, not in a second
// record. CreateNewGameCharacter has to succeed first; the sheet, the changes to points and books
// and the confirmation look the being up and do nothing without it. Each accepted change writes to
// the being and then redraws the whole sheet. ConfirmNewCharacter either checks that everything is
// spent or stores the being in creationBlob, fills StartConfig and leaves for the intro.
constexpr int kFirstSkill = kFirstSkillId; // skill number 0 is skill id 70
constexpr int kSkillNumbers = kSkillCount; // 0..32
constexpr int kStartingPoints = 25;
constexpr int kAttributeRange = 10; // an attribute may rise this far above its base
// Seven in a row from firstClassSkill: 11 to 17, 18 to 24 and 25 to 31, which together fill the
// range that the skill windows are picked from.
constexpr int kClassSkills = 7;
constexpr int kBooks = 6; // skills 0..2 white magic, 3..5 black magic
// Skill numbers that every class starts with at level 1. Their names are fixed entries of kLabels,
// so a change here needs one there too.
constexpr int kBasicSkills[] = {7, 8, 9, 10, 32};
constexpr int kMaxExtraSkillWindows = 7;
// AddBeing is asked for this index, and creation fails if the being gets another one, because all
// later calls use it.
constexpr int kBeing = 0;
// Five bits, so portraits 0 to 31 can be stored.
constexpr int kPortraitMask = 0x1F;
constexpr const char* kAddPointSound = "UI\\add_point";

// One row per class. firstClassSkill is a skill number, so kFirstSkill has to be added before it
// reaches the world's skill calls.
struct PlayerClass {
    const char* charType;
    const char* textKey;
    int firstClassSkill;
    int base[kBaseAttributeCount]; // strength, dexterity, constitution, intelligence, speed
    int whiteBooks;
    int blackBooks;
};

// Indexed by playerMainType, so the order of the rows matters. The base values of each row add up
// to 25.
constexpr PlayerClass kClasses[] = {
    {"player_knez", "PlayerType_Priest", 11, {2, 5, 3, 10, 5}, 2, 1},
    {"player_paladin", "PlayerType_Paladin", 18, {10, 5, 5, 3, 2}, 2, 0},
    {"player_zlodej", "PlayerType_Rogue", 25, {2, 10, 5, 3, 5}, 1, 1},
};

// The buttons of the six books, in book order.
constexpr const char* kBookButtons[kBooks] = {
    "newgame-attribs-whitemagic1_bt2", "newgame-attribs-whitemagic2_bt2", "newgame-attribs-whitemagic3_bt2",
    "newgame-attribs-blackmagic1_bt2", "newgame-attribs-blackmagic2_bt2", "newgame-attribs-blackmagic3_bt2",
};

// The spell of the starting scroll by the book it comes from.
constexpr int kBookSpells[kBooks] = {40, 32, 61, 21, 2, 50};

// In the attribute order of PlayerClass::base; the same index picks the value and its window.
constexpr const char* kAttributeWindows[kBaseAttributeCount] = {
    "newgame-attribs-strength_dw", "newgame-attribs-dex_dw", "newgame-attribs-const_dw",
    "newgame-attribs-int_dw",      "newgame-attribs-speed_dw",
};

// The fixed labels of the attributes page: a text key, its window, and
// whether the text gets a ":".
struct Label {
    const char* key;
    const char* window;
    bool colon;
};

constexpr Label kLabels[] = {
    {"Attributes", "newgame-attribs-attribtitle_dw", true},
    {"BaseAttrib_1", "newgame-attribs-strength-title_dw", false},
    {"BaseAttrib_2", "newgame-attribs-dex-title_dw", false},
    {"BaseAttrib_3", "newgame-attribs-const-title_dw", false},
    {"BaseAttrib_4", "newgame-attribs-int-title_dw", false},
    {"BaseAttrib_5", "newgame-attribs-speed-title_dw", false},
    {"NewGame_DistPoints", "newgame-attribs-attribpnts-title_dw", false},
    {"MagicalBooks", "newgame-attribs-magic-title_dw", true},
    {"SkillName_0", "newgame-attribs-whitemagic1_dw", false},
    {"SkillName_1", "newgame-attribs-whitemagic2_dw", false},
    {"SkillName_2", "newgame-attribs-whitemagic3_dw", false},
    {"SkillName_3", "newgame-attribs-blackmagic1_dw", false},
    {"SkillName_4", "newgame-attribs-blackmagic2_dw", false},
    {"SkillName_5", "newgame-attribs-blackmagic3_dw", false},
    {"Health", "newgame-attribs-health-title_dw", false},
    {"Mana", "newgame-attribs-mana-title_dw", false},
    {"Stamina", "newgame-attribs-stamina-title_dw", false},
    {"Abilities", "newgame-attribs-skills-title_dw", true},
    {"SkillName_7", "newgame-attribs-basicskills1_dw", false},
    {"SkillName_8", "newgame-attribs-basicskills2_dw", false},
    {"SkillName_9", "newgame-attribs-basicskills3_dw", false},
    {"SkillName_10", "newgame-attribs-basicskills4_dw", false},
    {"SkillName_32", "newgame-attribs-basicskills5_dw", false},
    {"Portrait", "newgame-attribs-portrait-title_dw", false},
};

// A type above 2 falls back to row 0, so the index never leaves the table.
const PlayerClass& ClassOf(uint8_t playerMainType) { return kClasses[playerMainType <= 2 ? playerMainType : 0]; }

std::u16string Number(int value)
{
    // Room for the longest int, "-2147483648", which takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return std::u16string(text, text + std::strlen(text));
}

// The book of a button: 0..5; -1 for any other name.
int BookOfButton(const char* npButton)
{
    // A null name fails the loop condition at once and ends at -1.
    for (int book = 0; npButton && book < kBooks; ++book)
        if (std::strcmp(npButton, kBookButtons[book]) == 0)
            return book;
    return -1;
}

} // namespace

// ---- the values of the class ------------------------------------------------------------------

uint32_t Game::GetBaseAttribute(int attribute)
{
    if (attribute < 0 || attribute >= kBaseAttributeCount)
        return 0;
    // The class's starting value, which is also the lower limit when points are taken back. The
    // being's current value comes from the world's method of the same name.
    return uint32_t(ClassOf(playerMainType).base[attribute]);
}

// The full allowance of the class, not reduced by books already chosen; callers subtract or
// compare the result of CountChosenMagicBooks. Both pointers are written without a check.
void Game::GetMagicBookAllowance(int* npWhite, int* npBlack)
{
    const PlayerClass& cls = ClassOf(playerMainType);
    *npWhite = cls.whiteBooks;
    *npBlack = cls.blackBooks;
}

// A book counts as chosen when its skill level is above 0. Without a creation being both counts
// are 0.
void Game::CountChosenMagicBooks(int* npWhite, int* npBlack)
{
    *npWhite = *npBlack = 0;
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing))
        return;
    // Books 0 and 4 chosen, for example, give one white and one black.
    for (int book = 0; book < kBooks; ++book)
        if (world->GetSkillTableLevel(*level, kBeing, kFirstSkill + book) > 0)
            ++*(book < 3 ? npWhite : npBlack);
}

// ---- the pages ---------------------------------------------------------------------------------

void Game::OpenNewGameScreen()
{
    ResetStartConfigTestOptions();
    SetDifficulty(newGameDifficulty);
    services->SetScreen(2);
    if (const char16_t* title = LocalText("ChooseYourCharacter", false))
        services->SetWindowText("newgame-selplayer-title_dw", title, 2, 2, 2, 2);
}

// The screen changes before anything can fail, so a false result still leaves screen 3 set. A true
// result means that the being is complete and the sheet has been drawn from it.
bool Game::CreateNewGameCharacter()
{
    // 1-3. Another class replaces the being of the one chosen before.
    services->SetScreen(3);
    Level* level = levels[kCreationLevelSlot];
    if (!level)
        return false;
    // Frees the index that AddBeing asks for below, and drops the points and books spent on the
    // earlier being.
    if (world->HasBeing(*level, kBeing))
        world->RemoveBeing(*level, kBeing);
    const PlayerClass& cls = ClassOf(playerMainType);
    // No blob is passed, so the being is made from its type name alone.
    if (world->AddBeing(*level, cls.charType, true, kBeing, nullptr, 0) != kBeing)
        return false;

    // 4.
    for (int skill = 0; skill < kSkillNumbers; ++skill)
        world->SetSkillTableLevel(*level, kBeing, kFirstSkill + skill, 0);
    world->SetFreeAttributePoints(*level, kBeing, kStartingPoints);
    // Basic and class skills must follow the clearing loop above, which would otherwise wipe them.
    // The books stay at 0 and so start as not chosen.
    for (int skill : kBasicSkills)
        world->SetSkillTableLevel(*level, kBeing, kFirstSkill + skill, 1);
    // The being starts exactly on the class's base values, from which ChangeNewCharacterAttribute
    // measures both of its limits.
    for (int attribute = 0; attribute < kBaseAttributeCount; ++attribute)
        world->SetBaseAttribute(*level, kBeing, attribute, cls.base[attribute]);
    // For the paladin this sets skill numbers 18 to 24, which are ids 88 to 94.
    for (int k = 0; k < kClassSkills; ++k)
        world->SetSkillTableLevel(*level, kBeing, kFirstSkill + cls.firstClassSkill + k, 1);

    // 5. The class and its skills (at most seven windows).
    if (const char16_t* text = LocalText(cls.textKey, false))
        services->SetWindowText("newgame-attribs-prof_dw", text, 2, 2, 2, 2);
    int shown = 0;
    // Looks at the being's table instead of the class row, so a window is filled for whatever
    // skill in this range is above 0, in ascending order.
    for (int skill = 11; skill <= 31 && shown < kMaxExtraSkillWindows; ++skill) {
        if (world->GetSkillTableLevel(*level, kBeing, kFirstSkill + skill) <= 0)
            continue;
        char window[64];
        // Counted up before use, so the windows are numbered from 1. The number is used up even if
        // the skill has no text, and that window then keeps its old content.
        std::snprintf(window, sizeof window, "newgame-attribs-exskills%d_dw", ++shown);
        char key[32];
        std::snprintf(key, sizeof key, "SkillName_%d", skill);
        if (const char16_t* text = LocalText(key, false))
            services->SetWindowText(window, text, 1, 2, 1, 2);
    }

    // 6. The fixed labels; a key without a text leaves its window as it is.
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    for (const Label& label : kLabels) {
        const char16_t* text = LocalText(label.key, false);
        if (!text)
            continue;
        std::u16string shownText = text;
        if (label.colon) {
            // Works on the copy in shownText, leaving the text from LocalText alone. The colon is
            // added afterwards and so does not pass through UnmapString.
            if (texts && !shownText.empty())
                texts->UnmapString(shownText.data());
            shownText += u':';
        }
        services->SetWindowText(label.window, shownText.c_str(), 1, 2, 1, 2);
    }

    // 7.
    UpdateNewCharacterSheet();
    return true;
}

// Rewrites every changing window from the being, so callers need not know which numbers their
// change has touched. Does nothing before the being exists.
void Game::UpdateNewCharacterSheet()
{
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing))
        return;
    GameWorld& w = *world;

    // The name with the text cursor.
    std::u16string name;
    // The size limit covers a name that fills its field and has no terminating zero.
    if (const char16_t* visible = w.GetVisibleName(*level, kBeing))
        for (int i = 0; i < kVisibleNameSize && visible[i]; ++i)
            name += visible[i];
    services->SetWindowText("newgame-attribs-name_dw", (name + u"_").c_str(), 1, 2, 1, 2);

    for (int attribute = 0; attribute < kBaseAttributeCount; ++attribute)
        services->SetWindowText(kAttributeWindows[attribute],
                                Number(w.GetBaseAttribute(*level, kBeing, attribute)).c_str(), 1, 2, 1, 2);
    services->SetWindowText("newgame-attribs-attribpnts_dw",
                            Number(w.GetFreeAttributePoints(*level, kBeing)).c_str(), 1, 2, 1, 2);
    // The maxima are shown, not the current values, which are only filled up to them in
    // ConfirmNewCharacter.
    services->SetWindowText("newgame-attribs-health_dw",
                            Number(w.GetAttribute(*level, kBeing, kAttrMaxHealth)).c_str(), 1, 2, 1, 2);
    services->SetWindowText("newgame-attribs-mana_dw", Number(w.GetAttribute(*level, kBeing, kAttrMaxMana)).c_str(),
                            1, 2, 1, 2);
    services->SetWindowText("newgame-attribs-stamina_dw",
                            Number(w.GetAttribute(*level, kBeing, kAttrMaxStamina)).c_str(), 1, 2, 1, 2);

    int allowedWhite = 0, allowedBlack = 0, chosenWhite = 0, chosenBlack = 0;
    GetMagicBookAllowance(&allowedWhite, &allowedBlack);
    CountChosenMagicBooks(&chosenWhite, &chosenBlack);
    // Books still to choose: a priest with one white book chosen sees 2 - 1 = 1.
    services->SetWindowText("newgame-attribs-whitemagicpnts_dw", Number(allowedWhite - chosenWhite).c_str(), 1, 2,
                            1, 2);
    services->SetWindowText("newgame-attribs-blackmagicpnts_dw", Number(allowedBlack - chosenBlack).c_str(), 1, 2,
                            1, 2);
}

// ---- points and books --------------------------------------------------------------------------

void Game::ChangeNewCharacterAttribute(int attribute, int delta, bool quiet)
{
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing) || attribute < 0 || attribute >= kBaseAttributeCount)
        return;
    // The class's base, while the next line reads the being's current value; the two similar calls
    // must not be swapped.
    const int base = int(GetBaseAttribute(attribute));
    const int value = world->GetBaseAttribute(*level, kBeing, attribute);
    const int freePoints = world->GetFreeAttributePoints(*level, kBeing);
    // 1, 2. Widened so that no delta can overflow the sums.
    const int64_t wanted = int64_t(value) + delta;
    // Points can be taken back only down to the base: a rogue's dexterity of 10 refuses -1, since
    // 9 is below 10.
    if (delta < 1 && wanted < base)
        return;
    // A paladin's strength can go from 10 to 20 but not to 21. A raise larger than the free points
    // is refused as a whole, not carried out in part.
    if (delta > 0 && (wanted > base + kAttributeRange || freePoints < delta))
        return;
    // 3.
    if (!quiet)
        PlayPlayerSound(localPlayerSlot, kAddPointSound, true);
    world->SetBaseAttribute(*level, kBeing, attribute, int(wanted));
    // A negative delta gives points back: with 3 free, -1 leaves 4. Attributes and free points
    // together therefore keep their starting sum of 25 + 25 = 50.
    world->SetFreeAttributePoints(*level, kBeing, freePoints - delta);
    UpdateNewCharacterSheet();
}

// Returns false on every path, even after a flip, so a caller that needs the outcome must read the
// skill level, as ChooseRemainingMagicBooks does.
bool Game::ToggleMagicBook(const char* npButton, uint32_t flags, bool quiet)
{
    Level* level = levels[kCreationLevelSlot];
    const int book = BookOfButton(npButton);
    if (!level || !world->HasBeing(*level, kBeing) || book < 0)
        return false;

    // 1, 2. A book not chosen yet must fit its colour's allowance.
    const bool black = book >= 3;
    const char* state = services->GetNewGameButtonState(npButton);
    // "lock" marks a chosen book. It skips the allowance check, or a book could not be given back
    // once its colour is full. A button without a state counts as not chosen.
    if (!state || std::strcmp(state, "lock") != 0) {
        int allowedWhite = 0, allowedBlack = 0, chosenWhite = 0, chosenBlack = 0;
        GetMagicBookAllowance(&allowedWhite, &allowedBlack);
        CountChosenMagicBooks(&chosenWhite, &chosenBlack);
        // The paladin has no black allowance, so 0 >= 0 already refuses the first black book.
        if (black ? chosenBlack >= allowedBlack : chosenWhite >= allowedWhite)
            return false;
    }

    // 3. The press flips the book.
    if (flags & 1) {
        // The skill table decides the direction, and the button is then set to match: level 1 goes
        // with "lock", level 0 with "normal". Later calls rely on the two agreeing.
        const bool chosen = world->GetSkillTableLevel(*level, kBeing, kFirstSkill + book) == 0;
        world->SetSkillTableLevel(*level, kBeing, kFirstSkill + book, chosen ? 1 : 0);
        services->SetNewGameButtonState(npButton, chosen ? "lock" : "normal");
        if (!quiet)
            PlayPlayerSound(localPlayerSlot, kAddPointSound, true);
    }

    // 4.
    UpdateNewCharacterSheet();
    return false;
}

// Deals points out in rounds, one to each attribute in order, so the spread stays even. From an
// untouched character the 25 points make five rounds and raise each attribute by 5; with 7 left
// and room everywhere, the first two get 2 and the rest 1.
void Game::DistributeRemainingPoints()
{
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing))
        return;
    for (;;) {
        // If a whole round spends nothing, this count is unchanged and the loop ends; without the
        // comparison it would run forever.
        const int before = world->GetFreeAttributePoints(*level, kBeing);
        for (int attribute = 0; attribute < kBaseAttributeCount; ++attribute) {
            // Checked before each point, because the last one may go in the middle of a round.
            if (world->GetFreeAttributePoints(*level, kBeing) <= 0)
                return;
            ChangeNewCharacterAttribute(attribute, 1, true);
        }
        // Points that no attribute can take any more stay.
        if (world->GetFreeAttributePoints(*level, kBeing) >= before)
            return;
    }
}

// Adds random books to those already chosen until both colours are full, white before black. It
// uses the same toggle as the buttons, so their states follow.
void Game::ChooseRemainingMagicBooks()
{
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing))
        return;
    int allowedWhite = 0, allowedBlack = 0;
    GetMagicBookAllowance(&allowedWhite, &allowedBlack);
    for (;;) {
        int chosenWhite = 0, chosenBlack = 0;
        CountChosenMagicBooks(&chosenWhite, &chosenBlack);
        if (chosenWhite >= allowedWhite && chosenBlack >= allowedBlack)
            return;
        const int first = chosenWhite < allowedWhite ? 0 : 3;
        // Scales a draw of 0 to 32767 to 0, 1 or 2 within the colour: with first = 3, a draw of
        // 20000 gives 60000 / 32768 = 1, so book 4.
        const int book = first + GameRand() * 3 / 32768;
        // A chosen book must be skipped, since toggling it would give it back. Another draw can
        // succeed because no class allows all three books of a colour.
        if (world->GetSkillTableLevel(*level, kBeing, kFirstSkill + book) > 0)
            continue;
        ToggleMagicBook(kBookButtons[book], 1, true);
        // A book that cannot be chosen ends the choice instead of trying forever.
        if (world->GetSkillTableLevel(*level, kBeing, kFirstSkill + book) == 0)
            return;
    }
}

// ---- starting the game -------------------------------------------------------------------------

bool Game::ConfirmNewCharacter(uint32_t flags)
{
    Level* level = levels[kCreationLevelSlot];
    if (!level || !world->HasBeing(*level, kBeing))
        return false;

    // The check of the press: every point and book must be spent.
    if (flags & 1) {
        if (world->GetFreeAttributePoints(*level, kBeing) > 0) {
            ShowQuestionBox(4, "NewGame_Err_PointsLeft");
            return false;
        }
        int allowedWhite = 0, allowedBlack = 0, chosenWhite = 0, chosenBlack = 0;
        GetMagicBookAllowance(&allowedWhite, &allowedBlack);
        CountChosenMagicBooks(&chosenWhite, &chosenBlack);
        if (chosenWhite >= allowedWhite && chosenBlack >= allowedBlack)
            return true;
        ShowQuestionBox(5, "NewGame_Err_BooksLeft");
        return false;
    }

    // 1.
    world->SetVitals(*level, kBeing, world->GetAttribute(*level, kBeing, kAttrMaxHealth),
                     world->GetAttribute(*level, kBeing, kAttrMaxStamina),
                     world->GetAttribute(*level, kBeing, kAttrMaxMana));

    // 2. The start level of every new character.
    const char* typeName = world->GetTypeName(*level, kBeing);
    // NewGame reads the game type, level, character type and position from StartConfig, so they
    // must be set before the state changes below.
    StartConfig::gametype = StartConfig::kSingle;
    std::snprintf(StartConfig::level_name, sizeof StartConfig::level_name, "%s", "hillbrandt");
    // The being's own type name is preferred; the class row fills in when there is none.
    std::snprintf(StartConfig::player_chartype, sizeof StartConfig::player_chartype, "%s",
                  typeName ? typeName : ClassOf(playerMainType).charType);
    StartConfig::player_x = 7610;
    StartConfig::player_y = 6160;

    // 3. The portrait goes into bits 12 to 16 of the flags.
    const uint32_t portraitBits = uint32_t(kPortraitMask) << kPortraitNumberShift;
    // Only the portrait bits are replaced and the other flags are kept. Portrait 5 becomes 5 << 12
    // = 0x5000.
    const uint32_t beingFlags = world->GetFlags(*level, kBeing);
    world->SetFlags(*level, kBeing,
                    (beingFlags & ~portraitBits) | (uint32_t(newCharacterPortrait & kPortraitMask)
                                                    << kPortraitNumberShift));

    // 4. A scroll of one of the chosen books, drawn at random.
    int chosen[kBooks];
    int count = 0;
    for (int book = 0; book < kBooks; ++book)
        if (world->GetSkillTableLevel(*level, kBeing, kFirstSkill + book) > 0)
            chosen[count++] = book;
    if (count > 0) {
        // Gives 1 to count, hence the r - 1 below. With three books, a draw of 20000 gives 60000 /
        // 32768 + 1 = 2, the second chosen book.
        const int r = GameRand() * count / 32768 + 1;
        ItemRecord scroll;
        // If no scroll can be made, the start simply goes on without one.
        if (services->CreateScroll(scroll)) {
            scroll.attributes[0] = {kAttributeScrollSpell, kBookSpells[chosen[r - 1]]};
            scroll.flags |= kItemIdentified;
            // Has to come before SerializeBeing, since this being is removed afterwards and only
            // the blob goes on to the new game.
            services->GiveItem(kCreationLevelSlot, kBeing, scroll, 0);
        }
    }

    // 5. A character that cannot be stored stays on the page rather than
    // starting the game as a character of its type alone.
    std::vector<uint8_t> blob;
    // An empty blob counts as a failure too, because NewGame takes it to mean that there is no
    // created character.
    if (!world->SerializeBeing(*level, kBeing, 1, blob) || blob.empty()) {
        Report("Error creating player character", true);
        return false;
    }
    creationBlob = std::move(blob);
    // Only after the blob is stored. From here on the creation methods find no being, so a
    // repeated confirmation does nothing.
    world->RemoveBeing(*level, kBeing);
    SetState(kIntro, true);
    // The start also returns false, so the result has a meaning only for the check with bit 0.
    return false;
}
