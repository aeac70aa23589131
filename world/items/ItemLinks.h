// What the item database reads of the rest of the game: the rules engine's
// skill and spell tables, and the session state the Game keeps (difficulty,
// the local player's class, the local player's being and character).
//
// The rules engine and the game implement these and hand them to
// ItemDatabase::SetLinks. Without a link the database answers as documented
// at each use: no skill names, every skill open to every class, no spells,
// difficulty 1, no local player.
#pragma once

struct ItemRecord;

// The skill table (skill ids 70..102: 70..76 the magic schools) and the
// skill class table.
class SkillTable
{
public:
    virtual ~SkillTable() = default;
    // The skill's name in the skill table ("Magic-Theologia" ...); null for
    // an id outside the table.
    virtual const char* GetSkillName(int skillId) = 0;
    // The class that may use the skill: 0 priest, 1 paladin, 2 thief, 3 every class.
    virtual int GetSkillClass(int skillId) = 0;
};

// The SpellDefinition table and RulesEngine::GetSpellInfo.
class SpellTable
{
public:
    virtual ~SpellTable() = default;
    // The spell's magic school (its skill id is school + 70) and circle 1..4
    // from its definition; false for a spell outside the table.
    virtual bool GetSpellDefinition(int spellId, int* school, int* circle) = 0;
    // True for a spell that exists, with its mana cost (at least 1).
    virtual bool GetSpellInfo(int spellId, int* manaCost) = 0;
};

// The game session as the items see it.
class ItemGameLink
{
public:
    virtual ~ItemGameLink() = default;
    // The game difficulty 0..2.
    virtual int GetDifficulty() = 0;
    // The local player's class: 0 priest, 1 paladin, 2 thief.
    virtual int GetLocalPlayerClass() = 0;

    // Whether the local player controls a being (Game::GetLocalPlayerBeing).
    virtual bool HasLocalPlayerBeing() = 0;
    // RulesEngine::CanUseItem for that being: false, with the id of the text
    // that says why (or null), when it may not use the item.
    virtual bool CanUseItem(const ItemRecord& item, const char** textId) = 0;

    // Whether the local player's own character exists (Game::GetLocalPlayerCharacter).
    virtual bool HasLocalPlayerCharacter() = 0;
    // Being::GetSkillRank of that character.
    virtual int GetSkillRank(int skillId) = 0;
    // Whether that character knows the spell (bit 0 of its flag for the spell).
    virtual bool KnowsSpell(int spellId) = 0;
};
