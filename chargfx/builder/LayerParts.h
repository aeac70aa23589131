// The vocabulary of layered player characters: the seven character parts,
// the weapon folders, the weapon category of a layer name, and where the file
// of a layer for a part lies (weapon variants falling back to lower ones).
//
// A layer's file for a part is looked for from the start variant of the
// (weapon category, part) table down to variant 0 ("noweap"); the first that
// exists is used. Categories 6 (bows) and 8 (throwing weapons) use part 4
// ("lattack") instead of parts 2 and 3.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr int kCharacterPartCount = 7;
constexpr int kWeaponCategoryCount = 9;

enum CharacterPart : int {
    kPartWalk = 0,
    kPartFight = 1,
    kPartSAttack1 = 2,
    kPartSAttack2 = 3,
    kPartLAttack = 4,
    kPartSpell1 = 5,
    kPartSpell2 = 6,
};

// "walk", "fight", ...; null outside 0..6.
const char* CharacterPartName(int part);
// "noweap", "weapon1" ... "weapon8"; null outside 0..8.
const char* WeaponFolderName(int variant);
// The highest variant to try for the category and part; -1 for none (and
// for a category or part out of range).
int StartLayerVariant(int category, int part);
// Categories 6 and 8 attack from afar: part 4 instead of parts 2 and 3.
inline bool IsRangedWeaponCategory(int category) { return category == 6 || category == 8; }
// Whether a build with the category uses the part.
bool IsPartUsed(int category, int part);

// 1..8 for a name starting (case-insensitively) with a prefix of the weapon
// table; -1 for any other name and for null.
int32_t WeaponCategoryOfName(const char* npName);

// Whether a file of the game data exists (the probe of the variant search).
using FileExistsProbe = std::function<bool(const std::string& path)>;

// The first variant from the start variant down to 0 for which the probe
// finds the path made by `makePath`; -1 when none, when the table has no
// entry or when the layer name or char type is null.
int FindVariant(const char* npLayer, const char* npCharType, int category, int part,
                const std::function<std::string(int variant)>& makePath, const FileExistsProbe& exists);

// "animations\hlavni_postavy\<char type>\<layer>-<weapon folder>-<part>"
// (no extension); empty for variant -1, a missing layer or char type, or a
// variant or part out of range.
std::string MakeLayerPartPath(const char* npLayer, const char* npCharType, int variant, int part);
// "animations\hlavni_postavy\<char type>\<part>\<weapon folder>\<layer>.chr";
// empty for variant -1, a missing layer, a missing or empty char type, or a
// variant or part out of range.
std::string MakePartChrPath(const char* npLayer, const char* npCharType, int variant, int part);

// The variant of a layer-part file (the path above plus the extension),
// probed through the data files; `exists` replaces the probe when given.
int FindLayerVariant(const char* npLayer, const char* npCharType, int category, int part, const char* npExtension,
                     const FileExistsProbe& exists = nullptr);
// The variant of the layer's ".chr" file of the part, probed through the
// archive file interface; `exists` replaces the probe when given.
int FindPartChrVariant(const char* npLayer, const char* npCharType, int category, int part,
                       const FileExistsProbe& exists = nullptr);

// Whether the data files hold the path (opened for reading and closed).
bool DataFileExists(const std::string& path);
