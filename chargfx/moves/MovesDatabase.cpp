// The moves database: actions of weapons and spells, their prepared move
// sets, and the sounds of spells, seals and abilities.
#include "chargfx/moves/MovesDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/UniMove.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/DataPaths.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

// What a move kind becomes: the action its UniMove is cut from and the
// automaton input that plays it.
struct MoveKind {
    int sourceAction;
    int32_t input;
};

// The inputs are those GetUniMoveInput gives for actions 10, 11, 14 and 15, except for index 6: it
// is cut from action 11 but played with input 14, the input of action 10.
MoveKind KindOf(int32_t index)
{
    switch (index) {
    case 2: return {11, 15};
    case 3: return {14, 16};
    case 4: return {15, 17};
    case 6: return {11, 14};
    default: return {10, 14}; // 1, 5 and any other
    }
}

// The action whose first move gives a character's own move its property,
// by the input that plays it.
int PropertyActionOf(int32_t input)
{
    // Runs the pairs of KindOf backwards. Input 14 falls to the default, so index 6 takes its
    // property from action 10 here.
    switch (input) {
    case 15: return 11;
    case 16: return 14;
    case 17: return 15;
    default: return 10;
    }
}

// Every UniMove the moves database makes stands in for action 10.
constexpr int kUniMoveActionNumber = 10;

// Both the lastUse stamp and the age test read this clock, so they share one unit with kOldSetAge.
int64_t RulesClock() { return GameClock::gameTime / 1000; }

} // namespace

// ---- sets and actions --------------------------------------------------------------------------------

MoveSet::~MoveSet()
{
    // Deleting a UniMove only drops its references; an entry that some character's manager still
    // holds lives on.
    for (MoveSetEntry& entry : entries) {
        delete entry.uniMove;
        entry.uniMove = nullptr;
    }
}

BMAction::~BMAction()
{
    // The entries of the set point at this action's moves, so the set must go no later than the
    // action. The destructor body runs before the members are destroyed, which keeps that order.
    delete moveSet;
    moveSet = nullptr;
}

MovesDatabase::~MovesDatabase() { ClearActions(); }

void MovesDatabase::ClearActions() { _actions.clear(); }

BMAction* MovesDatabase::GetAction(int index) const
{
    return index >= 0 && size_t(index) < _actions.size() ? _actions[size_t(index)].get() : nullptr;
}

// The list holds owning pointers, so a returned action stays valid when the list grows, until
// ClearActions.
BMAction* MovesDatabase::AppendAction(uint8_t kind, const std::string& name)
{
    auto action = std::make_unique<BMAction>();
    action->kind = kind;
    action->name = name;
    _actions.push_back(std::move(action));
    return _actions.back().get();
}

namespace {

bool AppendMove(BMAction& action, int32_t index)
{
    const uint32_t at = action.moves.count;
    // Grow only makes room; the count is raised by hand, and the new slot is then set to a default
    // MoveDef.
    if (!action.moves.Grow(1))
        return false;
    ++action.moves.count;
    action.moves.data[at] = MoveDef();
    action.moves.data[at].index = index;
    return true;
}

} // namespace

// ---- the file ------------------------------------------------------------------------------------------

void MovesDatabase::SetFileName(const char* npFileName)
{
    // Clearing the actions also deletes their move sets, so no set pointer may be kept across this
    // call. The new file is read at the next EnsureLoaded.
    ClearActions();
    _loaded = false;
    _fileName = npFileName ? npFileName : "";
}

bool MovesDatabase::EnsureLoaded()
{
    if (_loaded)
        return true;
    bool ok = Load(_fileName.c_str());
    if (!ok)
        ok = Load(kDefaultFile);
    // Set even after both files failed, overriding the false that Load left. The files are thus
    // tried once per file name, and later lookups go on with default actions.
    _loaded = true;
    return ok;
}

bool MovesDatabase::Load(const char* npPath)
{
    if (npPath && *npPath && ReadFile(npPath))
        return true;
    // Drops whatever a failed read may have added, so the next file starts from an empty list.
    ClearActions();
    _loaded = false;
    return false;
}

// ---- actions ---------------------------------------------------------------------------------------------

BMAction* MovesDatabase::FindWeaponAction(int itemType, CharacterGfx* npGraphics)
{
    EnsureLoaded();
    const ItemDatabase* items = _table ? _table->GetLinks().items : nullptr;
    const ItemType* type = items ? items->GetType(itemType) : nullptr;
    if (!type)
        return nullptr;
    const std::string name = type->name;
    // Weapon names are compared with case, unlike the spell names in FindSpellAction.
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->kind == BMAction::kWeapon && action->name == name)
            return action.get();

    // The default action joins the list, so later lookups of the same name return it with the
    // moves chosen now.
    BMAction* action = AppendAction(BMAction::kWeapon, name);
    const int creature = npGraphics ? npGraphics->GetCreatureType() : 0;
    // Without graphics both moves are added. With graphics, index 1 needs the creature type to
    // have action 10, and index 2 needs action 11 with an animation in the direction the character
    // currently faces.
    if (!npGraphics || GetFirstMove(creature, 10) >= 0)
        AppendMove(*action, 1);
    if (npGraphics) {
        const int32_t first = GetFirstMove(creature, 11);
        if (first < 0)
            return action;
        const int direction = npGraphics->currentMove >= 0 ? GetMoveDirection(npGraphics->currentMove) : 0;
        if (!npGraphics->GetMoveAnimation(first + direction))
            return action;
    }
    AppendMove(*action, 2);
    return action;
}

bool MovesDatabase::BuildSpellName(uint8_t number, const ItemRecord* npItem, int seal, std::string& out) const
{
    // Number 254 selects the seals; any other number names itself, so 12 gives "Spell12". For
    // seals an explicit number wins, then the item's type data, and with neither the name is
    // "Seal0".
    if (number != 254) {
        out = "Spell" + std::to_string(number);
        return true;
    }
    if (seal != -1) {
        out = "Seal" + std::to_string(seal);
        return true;
    }
    if (npItem && !npItem->IsEmpty()) {
        const ItemDatabase* items = _table ? _table->GetLinks().items : nullptr;
        const ItemType* type = items ? items->GetType(npItem->type) : nullptr;
        // An item that is no seal gives no name at all, rather than falling back to "Seal0".
        if (!type || type->itemClass != kItemSeal)
            return false;
        out = "Seal" + std::to_string(type->FirstTypeDataByte());
        return true;
    }
    out = "Seal0";
    return true;
}

BMAction* MovesDatabase::FindSpellAction(uint8_t number, const ItemRecord* npItem, int seal)
{
    // A database whose files could not be read answers with the default
    // actions, from the first lookup on.
    EnsureLoaded();
    std::string name;
    if (!BuildSpellName(number, npItem, seal, name))
        return nullptr;
    const char* wildcard = number == 254 ? "Seal*" : "Spell*";
    // The first match in list order wins, so an action for one number must stand before the
    // wildcard action to be found.
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->kind == BMAction::kSpell &&
            (StrCmpI(action->name.c_str(), name.c_str()) == 0 || StrCmpI(action->name.c_str(), wildcard) == 0))
            return action.get();
    // Stored under the wildcard name, so one default action serves all later numbers without an
    // action of their own. It goes to the end of the list, behind the specific actions already
    // there.
    BMAction* action = AppendAction(BMAction::kSpell, wildcard);
    AppendMove(*action, number == 254 ? 6 : 5);
    return action;
}

// ---- move sets -------------------------------------------------------------------------------------------

MoveSet* MovesDatabase::AcquireMoveSet(BMAction* npAction, CharacterGfx* npGraphics, CharacterGfxCreator2* npCreator)
{
    if (!npAction)
        return nullptr;
    EnsureLoaded();
    // An action has at most one set, made by the first call; later calls share it whatever
    // graphics or creator they pass.
    if (npAction->moveSet) {
        ++npAction->moveSet->refCount;
        return npAction->moveSet;
    }
    // Until release() below, an early return destroys the set together with the UniMoves already
    // stored in it.
    auto set = std::make_unique<MoveSet>();
    const uint32_t count = npAction->moves.count;
    if (count && !set->entries.Grow(count))
        return nullptr;
    set->entries.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        MoveDef& move = npAction->moves.data[i];
        MoveSetEntry& entry = set->entries.data[i];
        const MoveKind kind = KindOf(move.index);
        // Points into the action's own array, so no move may be appended to the action while its
        // set exists.
        entry.moveDef = &move;
        entry.input = kind.input;
        const bool casting = move.index == 5 || move.index == 6;
        // A UniMove is made for a move with a file, and for indexes 5 and 6 when there is a
        // creator. When a creator is given, it is used even if the move names a file.
        if (!move.file.empty() || (npCreator && casting)) {
            UniMove* uniMove = nullptr;
            if (npCreator) {
                // Index 5 takes part 5 and action 10; any other index that gets here takes part 6
                // and action 11.
                const bool first = move.index == 5;
                uniMove = CreateUniMove(npCreator, first ? 5 : 6, first ? 10 : 11, kUniMoveActionNumber,
                                        &entry.firstAnimation);
                if (!uniMove) {
                    Report("Error creating move for spellcasting using CharacterGfxCreator");
                    return nullptr;
                }
            } else {
                const std::string path = "Animations\\" + move.file + ".chr";
                uniMove = new UniMove;
                // Only files inside the mounted data are opened.
                if (!IsRelativeDataPath(move.file.c_str()) ||
                    !uniMove->LoadFromChr(path.c_str(), kind.sourceAction, kUniMoveActionNumber,
                                          &entry.firstAnimation)) {
                    char message[2200];
                    std::snprintf(message, sizeof message, "Error loading unimove %s", path.c_str());
                    Report(message);
                    // Not yet stored in the entry, so the set's destructor would not reach it.
                    delete uniMove;
                    return nullptr;
                }
            }
            entry.uniMove = uniMove;
            // The property of direction 0 speaks for all eight directions.
            if (const UniMoveEntry* first = uniMove->GetEntry(0); first && first->hasProperty)
                entry.property = first->property;
        } else if (npGraphics && npGraphics->type) {
            // A move without a UniMove is the character's own, so its property comes from the
            // character's type, at the first move of the matching action.
            const int32_t firstMove = GetFirstMove(npGraphics->GetCreatureType(), PropertyActionOf(entry.input));
            if (firstMove >= 0)
                if (const int32_t* property = npGraphics->type->FindProperty(firstMove))
                    entry.property = *property;
        }
    }
    // The action takes ownership only once every entry is complete, so a failed attempt leaves it
    // without a set and the next call tries again.
    npAction->moveSet = set.release();
    if (_table)
        for (uint32_t i = 0; i < count; ++i) {
            MoveDef& move = npAction->moves.data[i];
            _table->LoadProjectileDefsByName(move.file.c_str(), move.projectilesLoaded);
        }
    return npAction->moveSet;
}

void MovesDatabase::DeleteSet(MoveSet* npSet)
{
    // Detaches the set from its action before deleting it, so that no action is left with a
    // dangling pointer.
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->moveSet == npSet)
            action->moveSet = nullptr;
    delete npSet;
}

void MovesDatabase::ReleaseMoveSet(MoveSet* npSet, bool free)
{
    if (!npSet)
        return;
    // The count stops at 0, so a surplus release cannot make it negative.
    if (npSet->refCount > 0)
        --npSet->refCount;
    // Stamped at each release, not just the last, so the age counts from the latest one.
    npSet->lastUse = RulesClock();
    if (free && npSet->refCount <= 0)
        DeleteSet(npSet);
}

void MovesDatabase::FreeUnusedMoveSets()
{
    // Ignores the age: every set without users goes, even one released a moment ago.
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->moveSet && action->moveSet->refCount <= 0) {
            delete action->moveSet;
            action->moveSet = nullptr;
        }
}

void MovesDatabase::FreeOldMoveSets()
{
    const int64_t now = RulesClock();
    auto isOld = [now](const MoveSet* set) { return set->refCount <= 0 && now - set->lastUse >= kOldSetAge; };
    int count = 0, old = 0;
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->moveSet) {
            ++count;
            old += isOld(action->moveSet) ? 1 : 0;
        }
    // Sweeps only when more than a quarter of the sets are old: with 8 sets, 2 old ones are left
    // alone (8 <= 8), while 3 start the sweep (12 > 8).
    if (count == 0 || old * 4 <= count)
        return;
    for (const std::unique_ptr<BMAction>& action : _actions)
        if (action->moveSet && isOld(action->moveSet)) {
            delete action->moveSet;
            action->moveSet = nullptr;
        }
}

// ---- sounds ------------------------------------------------------------------------------------------------

bool MovesDatabase::GetSpellSound(uint8_t number, const ItemRecord* npItem, CharacterGfx* npGraphics,
                                  CharacterGfxCreator2* npCreator, int moveNumber, std::string& out)
{
    // The prefix is written first, so out is changed even when the call returns false.
    out = "Spells\\";
    if (BMAction* action = FindSpellAction(number, npItem, -1)) {
        MoveSet* set = AcquireMoveSet(action, npGraphics, npCreator);
        if (set && moveNumber >= 0 && uint32_t(moveNumber) < set->entries.count) {
            const MoveDef* move = set->entries.data[moveNumber].moveDef;
            if (move && !move->sound.empty()) {
                out += move->sound;
                // The sound is already copied into out, and the set stays cached for the next call
                // because it is not freed.
                ReleaseMoveSet(set, false);
                return true;
            }
        }
        // Also reached with a null set, which ReleaseMoveSet ignores.
        ReleaseMoveSet(set, false);
    }
    // Reached when there is no action or set, the move number is out of range or the move has no
    // sound; the sound list is then searched by name.
    std::string name;
    if (!BuildSpellName(number, npItem, -1, name))
        return false;
    std::string file;
    if (!FindSound(name.c_str(), file))
        return false;
    out += file;
    return true;
}

bool MovesDatabase::GetAbilitySound(int skill, std::string& out)
{
    // Skill 75 looks up "Abil5".
    return FindSound(("Abil" + std::to_string(skill - 70)).c_str(), out);
}

bool MovesDatabase::FindSound(const char* npName, std::string& out) const
{
    if (!npName)
        return false;
    bool found = false;
    // An exact match ends the search at once. Otherwise the last matching wildcard in the list
    // stands, since each one overwrites out.
    for (const MoveSound& entry : _sounds) {
        const char* pattern = entry.pattern.c_str();
        size_t i = 0;
        bool exact = true, matches = true;
        for (; npName[i]; ++i)
            if (npName[i] != pattern[i]) {
                // Decided at the first character that differs: a '*' there accepts a digit, and
                // nothing after it is compared. "Spell*" thus matches "Spell12" but not "Spellx".
                // A pattern that is too short differs at its terminating zero, so the loop never
                // reads past it.
                matches = pattern[i] == '*' && npName[i] >= '0' && npName[i] <= '9';
                exact = false;
                break;
            }
        // Rejects a name that is only the beginning of the pattern, such as "Spell1" against
        // "Spell12" or "Spell" against "Spell*".
        if (exact && pattern[i] != 0)
            matches = false; // the name ended before the pattern
        if (!matches)
            continue;
        out = entry.file;
        found = true;
        if (exact)
            return true;
    }
    return found;
}
