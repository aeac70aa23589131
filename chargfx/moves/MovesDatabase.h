// The moves database of a character type: for each weapon, and each spell
// or seal, which attack or casting moves a character of the type plays,
// where their extra animations are, and which sounds and effect animations
// go with them; also the sounds of spells, seals and abilities.
//
// The rules ask for the action of the weapon in hand or of the spell being
// cast (FindWeaponAction, FindSpellAction) and then for its prepared moves
// (AcquireMoveSet). A move set's UniMoves are made once and shared by every
// being of the type; sets are counted and freed when nobody holds them
// (ReleaseMoveSet with the free flag, FreeUnusedMoveSets, or by age,
// FreeOldMoveSets).
//
// The moves file ("Animations\<main layer>.mve", UTF-16 tagged text; names
// of elements and attributes ignore case):
//     <moves>
//       <version>1</version>
//       <baseDir>hlavni_postavy</baseDir>     folder of the following "file"s
//       <weapon name="long sword">
//         <move> <file>knight_slash</file> <index>1</index> <sound>swish</sound>
//                <effectFront>..</effectFront> <effectBack>..</effectBack> </move>
//       </weapon>
//       <spell name="Spell7"> <move> <index>5</index> </move> </spell>
//       <spell name="Spell*"> ... </spell>     any spell not listed before it
//       <spellSound name="Spell*">cast</spellSound>
//       <abilSound name="Abil16">restore</abilSound>
//     </moves>
// Children of a "move" appear at most once each; any other element or
// attribute, a version other than 1 or a missing closing tag fails the load,
// and the default file "Animations\default.mve" is read instead.
//
// Move kinds (the move's index): 1 attack (input 14), 2 second attack (15),
// 3 and 4 the stance attacks (16, 17), 5 and 6 casting (input 14). A move
// with a file plays the animations of that character file ("Animations\" +
// base folder + file + ".chr"); a casting move of a layered character is cut
// from its builder's last build; any other plays the character's own move.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Containers/DynArray.h"

class CharTypeTable;
class CharacterGfx;
class CharacterGfxCreator2;
class UniMove;
struct ItemRecord;

struct MoveDef {
    std::string file; // base folder + file name; empty: the character's own animations
    int32_t index = 1; // the move kind
    std::string sound;
    std::string effectFront;
    std::string effectBack;
    uint8_t projectilesLoaded = 0; // the projectile definitions of the file were asked for
};

struct MoveSetEntry {
    UniMove* uniMove = nullptr; // owned by the set; null: the character's own move
    int32_t input = 14;         // the automaton input that plays the move
    int32_t property = 0;       // the move's property, 0 when it has none
    MoveDef* moveDef = nullptr; // in its action
    int32_t firstAnimation = 0; // the first move of the source's row the UniMove was cut from
};

class MoveSet {
public:
    MoveSet() = default;
    // Deletes the UniMoves.
    ~MoveSet();
    MoveSet(const MoveSet&) = delete;
    MoveSet& operator=(const MoveSet&) = delete;

    DynArray<MoveSetEntry> entries;
    int32_t refCount = 1;
    int64_t lastUse = 0; // rules clock (ms) of the last release
};

struct BMAction {
    enum Kind : uint8_t { kWeapon = 0, kSpell = 1 };

    BMAction() = default;
    // Deletes the move set.
    ~BMAction();
    BMAction(const BMAction&) = delete;
    BMAction& operator=(const BMAction&) = delete;

    uint8_t kind = kWeapon;
    std::string name;
    DynArray<MoveDef> moves;
    MoveSet* moveSet = nullptr; // shared by every user; null until first prepared
};

struct MoveSound {
    std::string pattern; // a name, or a name ending in "*" that stands for digits
    std::string file;
};

class MovesDatabase {
public:
    static constexpr const char* kDefaultFile = "Animations\\default.mve";
    // A set nobody held for this long (rules clock, ms) is old.
    static constexpr int64_t kOldSetAge = 120000;
    // Texts of the file are taken up to this many bytes.
    static constexpr int kMaxTextBytes = 2000;

    // Without a table no item names resolve and no projectile definitions
    // are loaded.
    explicit MovesDatabase(CharTypeTable* npTable = nullptr) : _table(npTable) {}
    ~MovesDatabase();
    MovesDatabase(const MovesDatabase&) = delete;
    MovesDatabase& operator=(const MovesDatabase&) = delete;

    // ---- the file ---------------------------------------------------------------------------------
    // Drops the actions (with their move sets) and the loaded flag, and binds
    // the database to the file; the sound entries stay.
    void SetFileName(const char* npFileName);
    const std::string& GetFileName() const { return _fileName; }
    // Loads the own file, else the default file, on first use; false when
    // that first load failed (the database then answers with the default
    // actions from then on).
    bool EnsureLoaded();
    // Reads a moves file, adding its actions and sounds. On failure the
    // actions are dropped (the sounds read so far stay) and the database
    // counts as not loaded.
    bool Load(const char* npPath);
    bool IsLoaded() const { return _loaded; }

    // ---- actions -----------------------------------------------------------------------------------
    // The weapon action named after the item type exactly; a new one with the
    // default attack moves when there is none (for graphics, only the
    // attacks the character can play). Null for an item type the item
    // database does not hold.
    BMAction* FindWeaponAction(int itemType, CharacterGfx* npGraphics);
    // The first spell action named "Spell<number>" or "Spell*" (254: the seal,
    // "Seal<n>" or "Seal*", n the seal number, else the item's seal number,
    // else 0), names compared without case; a new wildcard action with the
    // casting move when there is none. Null for a seal item that is no seal.
    BMAction* FindSpellAction(uint8_t number, const ItemRecord* npItem, int seal);
    int GetActionCount() const { return int(_actions.size()); }
    BMAction* GetAction(int index) const;

    // ---- move sets ---------------------------------------------------------------------------------
    // The action's set with one more reference, made on first use. Null for
    // no action or when a UniMove cannot be made (reported; nothing kept).
    MoveSet* AcquireMoveSet(BMAction* npAction, CharacterGfx* npGraphics, CharacterGfxCreator2* npCreator);
    // One reference less (not below 0), the last use stamped; with free and
    // no references left the set is deleted.
    void ReleaseMoveSet(MoveSet* npSet, bool free);
    // Deletes every set nobody holds.
    void FreeUnusedMoveSets();
    // Deletes the sets nobody held for kOldSetAge, but only when more than a
    // quarter of all sets are such.
    void FreeOldMoveSets();

    // ---- sounds ------------------------------------------------------------------------------------
    // "Spells\" + the sound of the spell's move (move number in its set), else
    // + the sound entry of the spell's name; false when there is neither.
    bool GetSpellSound(uint8_t number, const ItemRecord* npItem, CharacterGfx* npGraphics,
                       CharacterGfxCreator2* npCreator, int moveNumber, std::string& out);
    // The sound entry of "Abil" + (skill - 70).
    bool GetAbilitySound(int skill, std::string& out);
    // The file of the last entry whose pattern matches the name: exactly (the
    // search stops there), or with its "*" standing for the digit at that
    // place and what follows. False, out unchanged, when none matches.
    bool FindSound(const char* npName, std::string& out) const;
    const std::vector<MoveSound>& GetSounds() const { return _sounds; }

private:
    void ClearActions();
    void DeleteSet(MoveSet* npSet);
    BMAction* AppendAction(uint8_t kind, const std::string& name);
    // The name of a spell action ("Spell7", "Seal3"); false for an item that
    // is no seal.
    bool BuildSpellName(uint8_t number, const ItemRecord* npItem, int seal, std::string& out) const;
    bool ReadFile(const char* npPath);

    bool _loaded = false;
    std::string _fileName;
    // Actions stay where they are while others are added: callers keep them.
    std::vector<std::unique_ptr<BMAction>> _actions;
    std::vector<MoveSound> _sounds;
    CharTypeTable* _table;
};
