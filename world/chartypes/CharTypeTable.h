// The table of character types, for the whole run.
//
// The Application loads "Data\main.cht" (after the item database, whose type
// names the file refers to) and then the visible names of
// "Local\chtdesc.txt". Beings find their type by name and copy its attribute
// block; the type's items, sounds, projectile definitions and moves database
// serve them while they live.
//
// main.cht (UTF-16 tagged text; tag names ignore case):
//     <version>1</version>
//     <CharType>
//       <CharAttribs> <name>..</name> <atts>10 12 9 8 11</atts> ... </CharAttribs>
//       <MinMoney>..</MinMoney> <items> <item cht_flags="1"> item body </item> </items>
//       <ShopItems>1 0 1</ShopItems> <DefaultWeapon> item body </DefaultWeapon>
//       <VisSpeed>1.0</VisSpeed> <MainLayer>..</MainLayer>
//       <layers> <layer name=".." flags="0"> <item>type name</item> </layer> </layers>
//       <sounds> <walk_grass>step1, step2</walk_grass> ... </sounds>
//     </CharType> ...
// An unknown element anywhere fails the whole load (the table is then empty);
// an item type name the item database does not know drops that item (with a
// warning in the log).
//
// chtdesc.txt: per type a "chtype" element whose first child is its "name",
// then "visname" and "AttribNameGroup".
//
// Source files: CharTypeTable.cpp (the table), CharTypeFiles.cpp (the two
// files and item bodies), CharTypeItems.cpp (items and layers of a type),
// CharSounds.cpp (sounds, projectile definitions and moves housekeeping).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Containers/DynArray.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeLinks.h"

class TagReader;

class CharTypeTable {
public:
    CharTypeTable() = default;
    ~CharTypeTable() = default;
    CharTypeTable(const CharTypeTable&) = delete;
    CharTypeTable& operator=(const CharTypeTable&) = delete;

    void SetLinks(const CharTypeLinks& links) { _links = links; }
    const CharTypeLinks& GetLinks() const { return _links; }

    // ---- the table and its files

    // Reads a main.cht file, replacing the table; on failure the table is empty.
    bool Load(const char* npFileName);
    // Writes every type as a main.cht file (a disk file); false when it
    // cannot be created or written.
    bool Save(const char* npFileName) const;
    // Reads a chtdesc file: every visible name is emptied first; on failure
    // the names read so far stay.
    bool LoadNames(const char* npFileName);

    // Appends a type with the default values; false when the table cannot grow.
    bool AddEntry();
    // Removes one type; false for an index outside the table.
    bool RemoveEntry(int index);
    void Clear();

    int GetCount() const { return static_cast<int>(_types.count); }
    // Null for an index outside the table.
    CharType* GetType(int index);
    const CharType* GetType(int index) const;
    // The first type with that name, letter case ignored; -1 when absent.
    int FindByName(const char* npName) const;

    // ---- item bodies

    // Reads the children of an item body up to the closing tag of the
    // enclosing element (left unread); false for an unknown child. A name the
    // item database does not know leaves the item empty; *npUnknownName
    // then gets it.
    bool ReadItem(TagReader& reader, ItemRecord& item, std::string* npUnknownName = nullptr);
    // Appends an item body, each line starting with the indent; nothing for
    // an empty item or one whose type the database does not hold.
    void SaveItem(std::u16string& out, const char16_t* npIndent, const ItemRecord& item) const;

    // ---- sounds, projectile definitions, moves (CharSounds.cpp)

    // Plays a sound of the kind (0..13) of a being of the type at (x, y) for
    // every player on that level. Loads the kind on first use; false when a
    // variant cannot be loaded. True without sound for a kind without names.
    bool PlaySound(int levelIndex, int beingIndex, CharType* npType, int kind, int x, int y);
    // Every 20 s of game time: releases the kinds of every type none of
    // whose variants was used in the last 60 s.
    void ReleaseUnusedSounds();
    // Takes the 14 sound names (not Music_Fight) of the type of the same index
    // of another main.cht file; false when it cannot be read or is shorter.
    bool ReloadSounds(int typeIndex, const char* npFileName);
    // Loads "Animations\<MainLayer>.prj" into the projectile table, tried once
    // per type; a failure is logged.
    bool LoadProjectileDefs(CharType& type);
    // The same for a graphics layer of a layered character, with its own tried
    // flag; an empty name is marked tried and true.
    bool LoadProjectileDefsByName(const char* npLayerName, uint8_t& tried);
    // Every frame: each type's moves database frees the move sets nobody held
    // for long (MovesDatabase::FreeOldMoveSets).
    void TrimMoves();
    // At a new game and at loading: the move sets nobody holds.
    void FreeUnusedMoves();

private:
    bool ReadCharType(TagReader& reader, CharType& type);
    bool ReadItems(TagReader& reader, CharType& type);
    bool ReadLayers(TagReader& reader, CharType& type);
    void ReleaseKind(CharType& type, int kind);
    bool LoadProjectileFile(const char* npLayerName, uint8_t& tried);

    DynArray<CharType> _types;
    int64_t _lastSoundHousekeeping = 0; // game time of the last sound housekeeping
    CharTypeLinks _links;
};
