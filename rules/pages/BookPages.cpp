// The spell book's pages: the left page lists the known spells of a school
// or the character's skills, the right page shows one spell or skill.
#include <cstdio>
#include <string>
#include <vector>

#include "rules/RulesEngine.h"
#include "rules/pages/PageTexts.h"
#include "rules/pages/PagesLink.h"
#include "scene/animation/Animation.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"

namespace {

// Fills the two text windows of the open spell book through the session's pages. The list methods
// empty both windows and bookEntries, then add a row and a matching entry together, so an entry's
// position follows the order of the accepted rows. The info methods empty just the right window,
// so the list on the left and bookEntries stay valid while the reader looks at one spell or skill.
// Without a session or pages the methods return and draw nothing.
constexpr const char* kLeftPage = "ssbookleft_sb";
constexpr const char* kRightPage = "ssbookright_sb";

// The skills in the order the book lists them: 70..79, Identification
// (102), then 80..101.
constexpr char kSkillOrder[] = "FGHIJKLMNOfPQRSTUVWXYZ[\\]^_`abcde";
// The character codes are the skill ids: 'F' is 70, 'f' is 102, 'P' is 80 and 'e' is 101; the
// escaped backslash is one character, 92. The terminating zero is taken off, so 10 + 1 + 22 = 33
// must equal kSkillCount. The check covers the length, not a repeated id.
static_assert(sizeof kSkillOrder - 1 == kSkillCount);

// The icon file of a spell, or of a skill (its active or passive letter).
std::string SpellIconPath(const SpellDefinition& spell)
{
    return std::string("Graphics\\icons\\") + spell.icon + "_a.tga";
}

std::string SkillIconPath(int skill)
{
    const SkillDefinition* definition = GetSkillDefinition(skill);
    // An id without a definition gives an empty path, which the callers hand to LoadIcon; they
    // test the icon it returns.
    if (definition == nullptr)
        return {};
    return std::string("Graphics\\icons\\") + definition->icon + (definition->activated ? "_a" : "_n") + ".tga";
}

// Adds a formatted line with one argument when the text exists.
void AddFormattedLine(RulesSession* npSession, RulesPages& pages, const char* npId, FormatArg arg)
{
    std::u16string line;
    if (pages::FormatText(npSession, line, npId, {arg}))
        pages::AddLine(pages, kRightPage, line.c_str());
}

// Empties both pages and the book's lines for a new list; the character
// whose list it is, or null when there is no page or no character.
Being* StartBookList(RulesPages* npPages, std::vector<BookEntry>& entries)
{
    if (npPages == nullptr)
        return nullptr;
    // The right window is emptied first and its result is not looked at; the left window decides.
    // If that one cannot be emptied, the old entries stay in place.
    npPages->EmptyTextWindow(kRightPage);
    if (!npPages->EmptyTextWindow(kLeftPage))
        return nullptr;
    // Cleared before the character is looked up, so a missing character leaves an empty list and
    // not the rows of an earlier one.
    entries.clear();
    return npPages->GetLocalCharacter();
}

} // namespace

void RulesEngine::ShowSpellBookPage(int school)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    Being* character = StartBookList(pages, bookEntries);
    if (character == nullptr)
        return;
    for (int spell = 0; spell < kSpellCount; ++spell) {
        const SpellDefinition* definition = GetSpellDefinition(spell);
        // Bit 0 of the flags marks a known spell; the other bits do not matter here.
        if (definition == nullptr || definition->school != school ||
            (character->attribs.SpellsFlags[spell] & 1) == 0)
            continue;
        const char16_t* name = pages::FindTextOf(_session, "SpellName_%d", spell);
        Animation* icon = pages->LoadIcon(SpellIconPath(*definition).c_str());
        // A row needs both its icon and its name. When the name is the missing part, the loaded
        // icon has no owner yet and is freed here; deleting null does nothing.
        if (icon == nullptr || name == nullptr) {
            delete icon;
            continue;
        }
        if (pages->AddSpellBookEntry(icon, name) < 0)
            continue;
        // Listed after the window has taken the row; listing a refused spell would shift the later
        // entries against their rows.
        bookEntries.push_back({spell, icon});
    }
}

void RulesEngine::ShowSkillBookPage()
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    Being* character = StartBookList(pages, bookEntries);
    if (character == nullptr)
        return;
    for (int i = 0; i < kSkillCount; ++i) {
        const int skill = kSkillOrder[i];
        // A skill without points counts as not learned and gets no row.
        if (character->attribs.skills[skill - kFirstSkillId].points == 0)
            continue;
        const char16_t* name = pages::FindTextOf(_session, "SkillName_%d", skill - kFirstSkillId);
        Animation* icon = pages->LoadIcon(SkillIconPath(skill).c_str());
        if (icon == nullptr || name == nullptr) {
            delete icon;
            continue;
        }
        if (pages->AddSkillBookEntry(icon, name) < 0)
            continue;
        bookEntries.push_back({skill, icon});
    }
}

void RulesEngine::ShowSpellInfoPage(int spell, int playerSlot)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    if (pages == nullptr || !pages->EmptyTextWindow(kRightPage))
        return;
    const SpellDefinition* definition = GetSpellDefinition(spell);
    if (definition == nullptr)
        return;
    // The page takes over the icon when AddIcon succeeds; on failure it still belongs to this
    // method and must be deleted.
    if (Animation* icon = pages->LoadIcon(SpellIconPath(*definition).c_str()))
        if (!pages->AddIcon(kRightPage, icon))
            delete icon;
    pages::AddLine(*pages, kRightPage, pages::FindTextOf(_session, "SpellName_%d", spell));

    int levelSlot = -1, being = -1;
    SpellInfo info;
    const int local = _session->GetLocalPlayerSlot();
    // The order matters: the first call supplies the slot and index the next two use, and
    // GetSpellInfo fills info last. When one of them fails, the page keeps the icon and name and
    // ends with the refusal text.
    if (!_session->GetPlayerBeing(local, &levelSlot, &being) || FindBeing(levelSlot, being) == nullptr ||
        !GetSpellInfo(levelSlot, being, spell, nullptr, &info)) {
        pages::AddLine(*pages, kRightPage, pages::FindText(_session, "Spell_CantCast"));
        return;
    }
    Being& caster = *FindBeing(levelSlot, being);
    const int schoolSkill = SchoolSkill(definition->school);

    // The SkillName texts count from zero, so the school number 0..6 names the school's skill
    // without adding 70.
    pages::AddLine(*pages, kRightPage, pages::FindTextOf(_session, "SkillName_%d", definition->school));
    if (const char16_t* rank = pages::FindTextOf(_session, "MagicSkillLevel_%d", caster.GetSkillRank(schoolSkill)))
        AddFormattedLine(_session, *pages, "SpellInfo_Skill", rank);
    AddFormattedLine(_session, *pages, "SpellInfo_Mana", int(info.manaCost));
    AddFormattedLine(_session, *pages, "SpellInfo_CastTime", int(info.castTime));
    // Whole seconds, rounded down: a rest time of 2500 ms is shown as 2.
    AddFormattedLine(_session, *pages, "SpellInfo_RestTime", int(info.restTime / 1000));
    AddFormattedLine(_session, *pages, "SpellInfo_Prob", int(info.chance));

    const char16_t* description = pages::FindTextOf(_session, "SpellDesc_%d", spell);
    if (description == nullptr)
        return;
    // The level in the description comes from the being of playerSlot, while the values above
    // belong to the local player. It stays 0 when that slot has no being.
    int level = 0;
    int slotLevel = -1, slotBeing = -1;
    if (_session->GetPlayerBeing(playerSlot, &slotLevel, &slotBeing))
        if (Being* owner = FindBeing(slotLevel, slotBeing))
            level = owner->GetAttribute(schoolSkill);
    pages::AddLine(*pages, kRightPage, pages::ReplaceLevelMarker(description, level).c_str());
}

void RulesEngine::ShowSkillInfoPage(int skill)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    // The window is emptied before the id is tested, so an invalid skill id leaves a blank right
    // page.
    if (pages == nullptr || !pages->EmptyTextWindow(kRightPage) || !IsSkillId(skill))
        return;
    if (Animation* icon = pages->LoadIcon(SkillIconPath(skill).c_str()))
        if (!pages->AddIcon(kRightPage, icon))
            delete icon;
    pages::AddLine(*pages, kRightPage, pages::FindTextOf(_session, "SkillName_%d", skill - kFirstSkillId));

    int levelSlot = -1, index = -1;
    Being* being = _session->GetPlayerBeing(_session->GetLocalPlayerSlot(), &levelSlot, &index)
                       ? FindBeing(levelSlot, index)
                       : nullptr;
    if (being == nullptr)
        return;
    const int rank = being->GetSkillRank(skill);
    const char16_t* levelName = u"-";
    if (rank != 0) {
        // Ids 70..76 are the seven magic schools and have rank names of their own; from 77 on the
        // general ones apply. Rank 0 keeps the dash, and a rank without a text shows a question
        // mark.
        levelName = pages::FindTextOf(_session, skill < 77 ? "MagicSkillLevel_%d" : "SkillLevel_%d", rank);
        if (levelName == nullptr)
            levelName = u"?";
    }
    AddFormattedLine(_session, *pages, "SkillInfo_Level", levelName);
    AddFormattedLine(_session, *pages, "SkillInfo_Rank", being->GetAttribute(skill));
    pages::AddLine(*pages, kRightPage, pages::FindTextOf(_session, "SkillDesc_%d", skill - kFirstSkillId));
}
