/*
 * Keeps the character types in one growing array, addressed by index or found by a linear name
 * search. New entries start from default values and get their own moves database; index lookups
 * are range-checked and answer null outside the array.
 */
#include "world/chartypes/CharTypeTable.h"

#include <memory>

#include "foundation/StrUtil.h"
#include "world/beings/SkillDefinitions.h"

bool CharTypeTable::AddEntry()
{
    const uint32_t index = _types.count;
    if (!_types.Grow(1))
        return false;
    // Raised only after Grow succeeds, so a failed append leaves the count as it was.
    ++_types.count;
    CharType& type = _types.data[index];
    type = CharType();
    // Passive skills are on; the activated ones wait for their use.
    for (int s = 0; s < kSkillCount; ++s)
        type.attribs.skills[s].state = IsActivatedSkill(kFirstSkillId + s) ? 0 : kSkillStateActive;
    // The moves database receives this table's address, so the table must stay in place while its
    // types exist.
    type.moves = std::make_unique<MovesDatabase>(this);
    return true;
}

bool CharTypeTable::RemoveEntry(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= _types.count)
        return false;
    return _types.RemoveRange(static_cast<uint32_t>(index), 1);
}

void CharTypeTable::Clear()
{
    _types.Free();
}

CharType* CharTypeTable::GetType(int index)
{
    if (index < 0 || static_cast<uint32_t>(index) >= _types.count)
        return nullptr;
    return &_types.data[index];
}

const CharType* CharTypeTable::GetType(int index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= _types.count)
        return nullptr;
    return &_types.data[index];
}

int CharTypeTable::FindByName(const char* npName) const
{
    if (npName == nullptr)
        return -1;
    for (uint32_t i = 0; i < _types.count; ++i)
        if (StrCmpI(_types.data[i].attribs.name, npName) == 0)
            return static_cast<int>(i);
    return -1;
}
