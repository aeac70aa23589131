// The stats page of the HUD: the local player's being with its name, rank
// title, alignment, experience and level, health, stamina and mana, the five
// base attributes with their raise and lower buttons, the resistances, the
// unspent points, the combat ratings and the table of skills.
#include "rules/pages/StatsPage.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "ui/UI.h"
#include "world/beings/Being.h"

namespace statspage {

namespace {

// Rows are player classes 0 to 2, columns are attributes 0 to 4. GetAttributeLimit checks both
// ranges before it reads the table.
constexpr int kAttributeLimits[3][5] = {
    {50, 60, 50, 100, 50}, // priest
    {90, 60, 60, 50, 50},  // paladin
    {60, 90, 50, 50, 60},  // thief
};

// The three quests of each class and the four rank titles.
struct RankTable {
    const char* quests[3];
    // titles[i] is shown while quests[i] is the first one not completed; titles[3] needs all
    // three.
    const char* titles[4];
};
constexpr RankTable kRanks[3] = {
    {{"KdoUkradlMonstranci", "OdhalVojakaHarpha", "VypatrejVrahaKrale"},
     {"rank1_pri", "rank2_pri", "rank3_pri", "rank4_pri"}},
    {{"KdoUkradlMonstranci_pal", "OdhalVojakaHarpha_pal", "VypatrejVrahaKrale_pal"},
     {"rank1_pal", "rank2_pal", "rank3_pal", "rank4_pal"}},
    {{"KdoUkradlMonstranci_thi", "OdhalVojakaHarpha_thi", "VypatrejVrahaKrale_thi"},
     {"rank1_thi", "rank2_thi", "rank3_thi", "rank4_thi"}},
};

} // namespace

// Out-of-range input gives 0. For the stats page that means no raise button, since a base of 0 or
// more is not below the limit.
int GetAttributeLimit(int playerClass, int attribute)
{
    if (playerClass < 0 || playerClass > 2 || attribute < 0 || attribute > 4)
        return 0;
    return kAttributeLimits[playerClass][attribute];
}

// Answers the state to set, or null when the button can stay as it is. Any state other than
// "unuse" counts as usable, so an enabled button keeps its present state and is not forced back to
// "normal". A null current state also means no change.
const char* GetButtonChange(const char* npCurrent, bool enabled)
{
    if (npCurrent == nullptr)
        return nullptr;
    const bool unused = std::strcmp(npCurrent, "unuse") == 0;
    if (unused && enabled)
        return "normal";
    if (!unused && !enabled)
        return "unuse";
    return nullptr;
}

// The quests count in order: with the first and third completed but not the second, the answer is
// the second title. A null callback counts as nothing completed and gives the first title.
const char* GetRankTitle(int playerClass, bool (*npCompleted)(void* npContext, const char* npQuest),
                         void* npContext)
{
    if (playerClass < 0 || playerClass > 2)
        return nullptr;
    const RankTable& table = kRanks[playerClass];
    for (int rank = 0; rank < 3; ++rank)
        if (npCompleted == nullptr || !npCompleted(npContext, table.quests[rank]))
            return table.titles[rank];
    return table.titles[3];
}

// Turns the scale around: alignment -50 gives 1, 0 gives 0.5, 25 gives 0.25 and 50 gives 0. Values
// beyond either end are clamped.
float GetAlignmentFraction(int alignment)
{
    const float fraction = 1.0f - float(alignment + 50) / 100.0f;
    return fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
}

} // namespace statspage

using namespace statspage;

namespace {

// Subtracted from a skill's attribute number to get its index in the text ids, the window prefixes
// and the being's skill arrays: 70 becomes 0 and 102 becomes 32.
constexpr int kSkillFirst = 70;
// The skills in the order the books and the stats page show them.
constexpr int kSkillDisplayOrder[] = {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 102, 80, 81, 82, 83, 84, 85,
                                      86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101};
constexpr const char* kSkillTable = "skillstable_sb";
constexpr const char* kSkillFloatBox = "graphics\\UI\\stats-float-box.gfx";

// Empties the window: colours reset, scrolled to the top, no text parts.
void Empty(DialogWindow& window)
{
    window.ResetTextColours();
    window.SetScrollPos(0);
    window.RemoveTextParts();
}

// Writes one field: the text as the window's one text part at the
// placement, coloured when given (0: none); a missing window is skipped.
void WriteField(UI& ui, const char* npWindow, const std::u16string& text, uint32_t colour, int h = 3, int v = 2,
                bool empty = true)
{
    DialogWindow* window = ui.FindDlgWnd(npWindow);
    if (window == nullptr)
        return;
    if (empty)
        Empty(*window);
    window->AddTextPart(text.c_str(), h, v, h, v, nullptr, 1.0f, 1.0f, nullptr);
    // Part 0 is the text just added only if it is the sole part. When the window was not emptied
    // and already held one, the colour is left out.
    if (colour != 0 && window->GetTextPartCount() == 1)
        window->HighlightTextPart(0, colour);
}

std::u16string Number(int value)
{
    // Room for the longest int, "-2147483648", with its terminator. The characters are plain
    // ASCII, so widening them one by one is enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return std::u16string(text, text + std::strlen(text));
}

} // namespace

// Finds the local player's being, then writes the page from top to bottom. Fields whose window is
// missing are skipped one by one, but a missing skills table ends the whole refresh, so the fields
// after it keep their old texts.
void RulesEngine::RefreshStatsPage(bool onlyWhenDirty)
{
    if (onlyWhenDirty && statsPageDirty == 0)
        return;
    // Cleared before the lookups below, so a call that returns early uses up the mark too.
    statsPageDirty = 0;
    if (_session == nullptr)
        return;
    int levelSlot = -1, index = -1;
    // The level slot and index found here identify the being in every engine query further down,
    // from experience to the ratings.
    if (!_session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &levelSlot, &index))
        return;
    Being* being = FindBeing(levelSlot, index);
    UI* ui = _session->GetUI();
    if (being == nullptr || ui == nullptr)
        return;

    // SetButtonState is called only when GetButtonChange asks for a new state, so repeated
    // refreshes leave unchanged buttons alone.
    auto setButton = [&](const char* npButton, bool enabled) {
        if (const char* state = GetButtonChange(ui->GetButtonState(npButton), enabled))
            SetButtonState(npButton, state, 0, true);
    };
    // GetAttribute gives the current value and, through the pointer, the base. The value is shown,
    // and the base only decides its colour.
    auto writeAttribute = [&](const char* npWindow, int attribute) {
        int base = 0;
        const int value = being->GetAttribute(attribute, &base);
        WriteField(*ui, npWindow, Number(value), ValueColour(value, base));
    };

    // 2. The name, 3. the rank title, 4. the alignment.
    char16_t name[sizeof being->name + 1] = {};
    // The limit is counted in characters, not bytes. The buffer has one element more than the
    // being's name field.
    NarrowToWide(name, being->name, int(sizeof name / sizeof name[0]));
    WriteField(*ui, "stats-name_dw", name[0] != 0 ? std::u16string(name) : u"ERROR", 0, 2, 2);
    const int playerClass = _session->GetPlayerClass();
    // The lambda captures nothing because GetRankTitle takes a plain function pointer; the session
    // travels through the context argument instead.
    const char* rank = GetRankTitle(
        playerClass,
        [](void* npContext, const char* npQuest) {
            return static_cast<RulesSession*>(npContext)->IsQuestCompleted(npQuest);
        },
        _session);
    if (const char16_t* title = rank != nullptr ? _session->GetLocalizedText(rank, false) : nullptr)
        WriteField(*ui, "stats-rank_dw", title, 0, 2, 2);
    ui->SetGoodEvilIndicator(GetAlignmentFraction(being->attribs.Alignment));

    // 5. The skills table: the float boxes of an earlier refresh are kept
    // while every shown skill has one; a new skill rebuilds the table.
    bool rebuilt = false;
    // One pass normally updates the existing boxes in place. It starts over at most once, when a
    // shown skill has no box yet.
    for (size_t s = 0; s < std::size(kSkillDisplayOrder); ++s) {
        const int skill = kSkillDisplayOrder[s];
        int base = 0;
        const int value = being->GetAttribute(skill, &base);
        char nameId[32];
        std::snprintf(nameId, sizeof nameId, "SkillName_%d", skill - kSkillFirst);
        const char16_t* skillName = _session->GetLocalizedText(nameId, false);
        // A skill is listed when either number is positive, so one with base 3 that is currently
        // pushed down to 0 stays visible.
        if ((value <= 0 && base <= 0) || skillName == nullptr)
            continue;
        char prefix[24];
        // The width of 2 pads with a blank, which becomes part of the window names: skill 75 gives
        // "Skill 5", skill 85 gives "Skill15". Every lookup of a box's objects has to use the same
        // prefix.
        std::snprintf(prefix, sizeof prefix, "Skill%2d", skill - kSkillFirst);
        const std::string nameWindow = std::string(prefix) + "statsfb-name_dw";
        if (ui->FindDlgWnd(nameWindow.c_str()) == nullptr) {
            // Opening only the new skill's box would put it after the existing ones. Removing all
            // boxes and starting again keeps them in display order.
            if (!rebuilt) {
                DialogWindow* table = ui->FindDlgWnd(kSkillTable);
                if (table == nullptr)
                    return;
                Empty(*table);
                ui->dialogWindows.RemoveTileGfxParts(ui->dialogWindows.FindUIDlgWnd(kSkillTable), ui);
                rebuilt = true;
                // The loop's ++s wraps this to 0. Since rebuilt is already set, the next missing
                // box is opened instead of causing another restart.
                s = size_t(-1); // the pass again from the first skill
                continue;
            }
            ui->OpenFloatBox(kSkillTable, kSkillFloatBox, prefix, 2, 3, 2, 1, true);
        }
        WriteField(*ui, nameWindow.c_str(), skillName, 0, 1, 2);
        // During a rebuild the value goes into a newly opened box without emptying its window
        // first; otherwise the old value has to be removed.
        WriteField(*ui, (std::string(prefix) + "statsfb-value_dw").c_str(), Number(value), ValueColour(value, base),
                   3, 2, !rebuilt);
        // The buttons go by the stored points, not by the value shown. Raising needs an unspent
        // point, at least one point already in the skill and room below its maximum, so a skill
        // shown with 0 stored points cannot be raised here.
        const int raw = being->attribs.skills[skill - kSkillFirst].points;
        setButton((std::string(prefix) + "statsfb-up_btr").c_str(),
                  being->abilityPoints > 0 && raw != 0 && raw < being->GetMaxSkillPoints(skill));
        // Lowering is offered only while points counted as spent remain for this skill.
        setButton((std::string(prefix) + "statsfb-down_btr").c_str(),
                  being->spentSkillPoints[skill - kSkillFirst] != 0);
    }

    // 6 - 8. Experience and level.
    WriteField(*ui, "stats-exp_dw", Number(int(being->attribs.experience)), kNeutral);
    // An answer of -1 is not shown; the query is repeated with -2 and that answer is written as it
    // comes.
    int next = GetExperienceForLevel(levelSlot, index, -1);
    if (next == -1)
        next = GetExperienceForLevel(levelSlot, index, -2);
    WriteField(*ui, "stats-exp-next_dw", Number(next), kNeutral);
    WriteField(*ui, "stats-level_dw", Number(being->attribs.level), kNeutral);

    // 9. Health, stamina and mana with their maxima.
    writeAttribute("stats-health_dw", kAttrHealth);
    writeAttribute("stats-health-max_dw", kAttrMaxHealth);
    writeAttribute("stats-stamina_dw", kAttrStamina);
    writeAttribute("stats-stamina-max_dw", kAttrMaxStamina);
    writeAttribute("stats-mana_dw", kAttrMana);
    writeAttribute("stats-mana-max_dw", kAttrMaxMana);

    // 10. The base attributes and their buttons.
    const struct {
        int attribute;
        const char* window;
        const char* up;
        const char* down;
    } attributes[] = {
        {kAttrStrength, "stats-strength_dw", "stats-up-strength_btr", "stats-down-strength_btr"},
        {kAttrDexterity, "stats-dex_dw", "stats-up-dex_btr", "stats-down-dex_btr"},
        {kAttrIntelligence, "stats-int_dw", "stats-up-int_btr", "stats-down-int_btr"},
        {kAttrConstitution, "stats-const_dw", "stats-up-const_btr", "stats-down-const_btr"},
        {kAttrSpeed, "stats-speed_dw", "stats-up-speed_btr", "stats-down-speed_btr"},
    };
    for (const auto& a : attributes) {
        int base = 0;
        const int value = being->GetAttribute(a.attribute, &base);
        WriteField(*ui, a.window, Number(value), ValueColour(value, base));
        // The limit is compared with the base, not with the value shown. With a limit of 50, a
        // base of 49 displayed as 55 can still be raised, while a base of 50 cannot.
        setButton(a.up, being->attributePoints > 0 && base < GetAttributeLimit(playerClass, a.attribute));
        setButton(a.down, being->spentAttributePoints[a.attribute] != 0);
    }

    // 11. The resistances.
    writeAttribute("stats-resfire_dw", 9);
    writeAttribute("stats-resfreeze_dw", 10);
    writeAttribute("stats-reslightning_dw", 11);
    writeAttribute("stats-respoison_dw", 12);
    writeAttribute("stats-resmagic_dw", 8);

    // 12. The unspent points, 13 - 15. the ratings.
    WriteField(*ui, "stats-attrpoints_dw", Number(being->attributePoints), kNeutral);
    WriteField(*ui, "stats-skillpoints_dw", Number(being->abilityPoints), kNeutral);
    // Looked up once, so that the attack rating and both damage figures refer to the same weapon.
    const ItemRecord* weapon = GetWeapon(levelSlot, index, nullptr);
    WriteField(*ui, "stats-attack_dw", Number(GetAttackRating(levelSlot, index, -1, true, weapon)), kNeutral);
    // The sum of attributes 27 to 30 is added to both ends of the range: damage 4 to 9 with a sum
    // of 3 reads "7 - 12".
    int bonus = 0;
    for (int attribute = 27; attribute <= 30; ++attribute)
        bonus += being->GetAttribute(attribute);
    char damage[48];
    std::snprintf(damage, sizeof damage, "%d - %d", GetMinDamage(levelSlot, index, weapon) + bonus,
                  GetMaxDamage(levelSlot, index, weapon) + bonus);
    WriteField(*ui, "stats-demage_dw", std::u16string(damage, damage + std::strlen(damage)), kNeutral);
    WriteField(*ui, "stats-defense_dw", Number(GetDefenceRating(levelSlot, index, -1, 0, true)), kNeutral);
}
