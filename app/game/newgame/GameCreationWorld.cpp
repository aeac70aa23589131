// The values of a being that the new-game pages show and change, read and
// written on the level's being itself.
#include "app/game/GameWorld.h"
#include "dialogue/script/ScriptVariables.h"
#include "platform/core/CodePage.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

// Reads and writes single values of a being found by level and index. The helpers here do the
// lookup and the range checks for the methods below: a missing being or a number out of range
// reads as 0, and a write to it is dropped. The rules of character creation, such as limits and
// the cost in points, are not applied here; Game checks them before it writes.
Being* BeingOf(Level& level, int index) { return level.GetBeing(index); }

bool IsBaseAttribute(int attribute) { return attribute >= 0 && attribute < kBaseAttributeCount; }

// Takes a skill id, not a skill number: id 70 is entry 0 and id 102 is entry 32.
CharSkillEntry* SkillOf(Level& level, int index, int skill)
{
    Being* being = BeingOf(level, index);
    if (!being || skill < kFirstSkillId || skill >= kFirstSkillId + kSkillCount)
        return nullptr;
    return &being->attribs.skills[skill - kFirstSkillId];
}

} // namespace

int GameWorld::GetBaseAttribute(Level& level, int index, int attribute)
{
    Being* being = BeingOf(level, index);
    return being && IsBaseAttribute(attribute) ? being->attribs.atts[attribute] : 0;
}

void GameWorld::SetBaseAttribute(Level& level, int index, int attribute, int value)
{
    if (Being* being = BeingOf(level, index); being && IsBaseAttribute(attribute))
        being->attribs.atts[attribute] = value;
}

int GameWorld::GetFreeAttributePoints(Level& level, int index)
{
    Being* being = BeingOf(level, index);
    return being ? being->attributePoints : 0;
}

void GameWorld::SetFreeAttributePoints(Level& level, int index, int points)
{
    if (Being* being = BeingOf(level, index))
        being->attributePoints = points;
}

int GameWorld::GetSkillTableLevel(Level& level, int index, int skill)
{
    CharSkillEntry* entry = SkillOf(level, index, skill);
    return entry ? entry->points : 0;
}

void GameWorld::SetSkillTableLevel(Level& level, int index, int skill, int value)
{
    // The level is stored in one byte, so it is clamped first; a bare cast would turn 300 into 44
    // instead of 255.
    if (CharSkillEntry* entry = SkillOf(level, index, skill))
        entry->points = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Stores the values as given, without comparing them with the maxima. Stamina comes before mana.
void GameWorld::SetVitals(Level& level, int index, int health, int stamina, int mana)
{
    if (Being* being = BeingOf(level, index)) {
        being->health = health;
        being->stamina = stamina;
        being->mana = mana;
    }
}

void GameWorld::NameAfterVisibleName(Level& level, int index)
{
    Being* being = BeingOf(level, index);
    // A name that is already set is kept.
    if (!being || being->name[0])
        return;
    // The extra zeroed element ends the text even when the visible name fills its whole field.
    char16_t visible[kVisibleNameSize + 1] = {};
    for (int i = 0; i < kVisibleNameSize && being->attribs.visname[i]; ++i)
        visible[i] = being->attribs.visname[i];
    WideToCodePage(being->name, visible, sizeof being->name);
}

// The global script variables belong to the script system.
void GameWorld::ClearScriptVariables() { ClearGlobalScriptVariables(); }
