// The projectile table: the details of every projectile (speed, range,
// movement kind and hit sound), read at start-up from "Data\ProjDetails.txt",
// and the launch tables of the characters' ".prj" files, loaded by name when
// a character first needs them.
//
// A launch table says, for one character graphics (the entry, keyed by the
// .prj file's name under "Animations\" without extension), per weapon, spell
// or seal (the item), per projectile, at which move and which frame of that
// move the projectile leaves the character and where its launch point lies
// relative to the character's position.
//
// ProjDetails.txt (UTF-16 tagged text):
//     <version>1.0</version>
//     <projectile name="arrow">
//       <moveType>0</moveType> <speed>900</speed> <range>6000</range>
//       <soundHit>Projectiles\arrow_hit</soundHit>
//     </projectile> ...
// A projectile without speed or range gets the level's defaults (700 and
// 5000); any other child element makes the load fail.
//
// .prj files (UTF-16 tagged text):
//     <version>1.0</version>
//     <char approx="1" name="archer">
//       <item approx="2" name="bow_ash">
//         <proj approx="1" name="arrow">
//           <move approx="2" move="12" sprite="5" dx="10" dy="-40"></move>
//         </proj>
//       </item>
//     </char>
// Every "char" element of a file adds to the one entry keyed by the file's
// name (its own name attribute is ignored). A move attribute that is missing
// repeats the previous move's value of the same load; the first move of a
// load must give all four. "approx" on the first element of a level is the
// number of elements of that level, a hint for reserving room.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Containers/DynArray.h"

// Speed and range of a projectile the details table does not name.
constexpr int kDefaultProjectileSpeed = 700;
constexpr int kDefaultProjectileRange = 5000;

struct ProjectileDetails {
    char name[40] = {};        // at most 39 characters
    uint8_t moveType = 0;      // movement kind
    int32_t speed = kDefaultProjectileSpeed;
    int32_t range = kDefaultProjectileRange; // level pixels
    char soundHit[40] = {};    // wave played on a hit; at most 39 characters
};

// Where a projectile leaves the character: during move `move`, at its frame
// `sprite`, from (dx, dy) relative to the character's position.
struct PrjMove {
    int32_t move = 0;
    int32_t sprite = 0;
    int32_t dx = 0;
    int32_t dy = 0;
};

constexpr int kPrjNameSize = 52; // item and projectile names keep at most 51 characters

struct PrjProj {
    char name[kPrjNameSize] = {};
    DynArray<PrjMove> moves;
};

struct PrjItem {
    char name[kPrjNameSize] = {}; // a weapon, spell or seal name
    DynArray<PrjProj> projs;
};

struct PrjCharEntry {
    std::string key; // the .prj file's name under "Animations\" without extension
    DynArray<PrjItem> items;
};

class ProjectileTable {
public:
    ProjectileTable() = default;
    ~ProjectileTable() = default;
    ProjectileTable(const ProjectileTable&) = delete;
    ProjectileTable& operator=(const ProjectileTable&) = delete;

    // ---- details

    // Empties the details and reads a ProjDetails.txt file; true when it was
    // read to its end. A file that fails leaves the details empty.
    bool LoadDetails(const char* npFileName);
    // The index of the projectile of that name (case ignored); -1 when absent.
    int FindDetails(const char* npName) const;
    int GetDetailsCount() const { return static_cast<int>(_details.count); }
    // Null for an index outside the list. The list is sorted by name.
    const ProjectileDetails* GetDetails(int index) const;

    // ---- launch tables

    // Reads "Animations\<name>.prj" (without the folder when prefix is
    // false) into the entry keyed by the file's name; without keep every
    // entry is removed first. A load that fails keeps what it added.
    bool LoadPrj(const char* npName, bool keep, bool prefix);
    void ClearPrj();
    // The entry whose key equals the name, extensions cut from both, case
    // ignored. When there is none and load is set, "Animations\<name>.prj"
    // is loaded (once per call) and the search repeated. -1 for a null or
    // empty name, a failed load or an entry still absent.
    int FindCharEntry(const char* npName, bool load);
    // The item of that name in the entry (case ignored); -1 for an entry
    // index outside the table, a null name or no match.
    int FindItemEntry(int entry, const char* npItemName) const;
    // The projectile of that name in the entry's item; -1 as above.
    int FindProjEntry(int entry, int item, const char* npProjName) const;
    // Writes every entry as one .prj file (a disk file); false when the file
    // cannot be created or written.
    bool SavePrj(const char* npFileName) const;

    int GetCharEntryCount() const { return static_cast<int>(_entries.count); }
    // Null for an index outside the table.
    const PrjCharEntry* GetCharEntry(int index) const;

private:
    int FindKey(const char* npKey) const;

    DynArray<PrjCharEntry> _entries;
    DynArray<ProjectileDetails> _details;
};
