/*
 * Turns a weapon category, a part and a layer name into the path of a file that exists.
 * StartLayerVariant gives the highest weapon variant to try, one of the two path makers spells the
 * path for a variant, and FindVariant walks downwards until the probe accepts a path.
 * FindLayerVariant and FindPartChrVariant are that same walk with different path makers, and both
 * open the data files when the caller gives no probe. The tables are constant, so no call depends
 * on an earlier one.
 */
#include "chargfx/builder/LayerParts.h"

#include <cctype>

#include "foundation/Archive/LHFS.h"

namespace {

// Indexed by the CharacterPart values, so the order must follow that enum; the names also go
// straight into file paths.
const char* const kPartNames[kCharacterPartCount] = {"walk", "fight", "sattack1", "sattack2",
                                                     "lattack", "spell1", "spell2"};
// Indexed by variant, which shares its numbering with the weapon category: variant 3 is the folder
// "weapon3".
const char* const kWeaponFolders[kWeaponCategoryCount] = {"noweap",  "weapon1", "weapon2", "weapon3", "weapon4",
                                                          "weapon5", "weapon6", "weapon7", "weapon8"};

// Rows: weapon category; columns: part.
const int8_t kStartVariants[kWeaponCategoryCount][kCharacterPartCount] = {
    {0, 0, 0, 0, -1, 0, 0},  {0, 0, 1, 0, -1, 1, 0},   {0, 0, 1, 2, -1, 1, 0},
    {0, 0, 3, 2, -1, 1, 0},  {0, 4, 4, 4, -1, 4, 4},   {0, 0, 3, 2, -1, 1, 0},
    {0, 4, -1, -1, 6, 4, 4}, {0, 7, 7, 7, -1, 7, 7},   {0, 0, -1, -1, 8, 1, 0},
};

// A prefix has to be written in lower case, because StartsWithNoCase lowers only the name before
// comparing.
struct WeaponPrefix {
    const char* prefix;
    int32_t category;
};

// In table order: the first prefix a name starts with decides.
const WeaponPrefix kWeaponPrefixes[] = {
    {"tesak_", 1},           {"bodnadyka_", 1},       {"dyka_", 1},           {"nuz_", 1},
    {"dvojiteostri_", 1},    {"dlouhymec_", 2},       {"kratkasavle_", 2},    {"kratkymec_", 2},
    {"mecbastard_", 2},      {"savle_", 2},           {"sirokymec_", 2},      {"palcat_", 3},
    {"remdih_", 3},          {"valecnekladivo_", 3},  {"velkykyj_", 3},       {"bojovahul_", 4},
    {"dlouhekopi_", 4},      {"halapartna_", 4},      {"kopi_", 4},           {"pika_", 4},
    {"sudlice_", 4},         {"trojzubec_", 4},       {"bitevnisekera_", 5},  {"bojovasekera_", 5},
    {"dvoubritasekera_", 5}, {"sekera_", 5},          {"velkasekera_", 5},    {"dlouhyluk_", 6},
    {"kratkyluk_", 6},       {"reflexniluk_", 6},     {"valecnyluk_", 6},     {"obourucnimec_", 7},
    {"obourucniremdih_", 7}, {"obourucnisekera_", 7}, {"vrhacidyka_", 8},     {"vrhacisekera_", 8},
};

bool StartsWithNoCase(const char* name, const char* prefix)
{
    // A name shorter than the prefix fails at its terminating zero, so nothing is read past its
    // end. An empty prefix would match every name.
    for (; *prefix; ++prefix, ++name)
        if (!*name || std::tolower(static_cast<unsigned char>(*name)) != *prefix)
            return false;
    return true;
}

} // namespace

const char* CharacterPartName(int part) { return part >= 0 && part < kCharacterPartCount ? kPartNames[part] : nullptr; }

const char* WeaponFolderName(int variant)
{
    return variant >= 0 && variant < kWeaponCategoryCount ? kWeaponFolders[variant] : nullptr;
}

int StartLayerVariant(int category, int part)
{
    if (category < 0 || category >= kWeaponCategoryCount || part < 0 || part >= kCharacterPartCount)
        return -1;
    // Category 2 with part 3 gives 2, while category 6 with part 2 gives -1, which makes the
    // search end before its first probe.
    return kStartVariants[category][part];
}

bool IsPartUsed(int category, int part)
{
    // Only the part is range-checked here. A category outside the table counts as not ranged,
    // unlike in StartLayerVariant, which answers -1 for it.
    if (part == kPartLAttack)
        return IsRangedWeaponCategory(category);
    if (part == kPartSAttack1 || part == kPartSAttack2)
        return !IsRangedWeaponCategory(category);
    return part >= 0 && part < kCharacterPartCount;
}

int32_t WeaponCategoryOfName(const char* npName)
{
    if (!npName)
        return -1;
    // "Kopi_old" is lowered while comparing and gives 4; "kopi" without the underscore matches
    // nothing and gives -1.
    for (const WeaponPrefix& entry : kWeaponPrefixes)
        if (StartsWithNoCase(npName, entry.prefix))
            return entry.category;
    return -1;
}

int FindVariant(const char* npLayer, const char* npCharType, int category, int part,
                const std::function<std::string(int variant)>& makePath, const FileExistsProbe& exists)
{
    if (!npLayer || !npCharType)
        return -1;
    // For category 5 and part 2 the table gives 3, so variants 3, 2, 1 and 0 are probed in that
    // order. If only the files of 1 and 0 exist, the result is 1.
    for (int variant = StartLayerVariant(category, part); variant >= 0; --variant) {
        const std::string path = makePath(variant);
        // An empty path means the maker refused the variant; the probe is not called for it and
        // the walk goes on.
        if (!path.empty() && exists(path))
            return variant;
    }
    return -1;
}

std::string MakeLayerPartPath(const char* npLayer, const char* npCharType, int variant, int part)
{
    const char* folder = WeaponFolderName(variant);
    const char* partName = CharacterPartName(part);
    if (!npLayer || !npCharType || !folder || !partName)
        return {};
    return std::string("animations\\hlavni_postavy\\") + npCharType + "\\" + npLayer + "-" + folder + "-" + partName;
}

std::string MakePartChrPath(const char* npLayer, const char* npCharType, int variant, int part)
{
    const char* folder = WeaponFolderName(variant);
    const char* partName = CharacterPartName(part);
    if (!npLayer || !npCharType || !*npCharType || !folder || !partName)
        return {};
    return std::string("animations\\hlavni_postavy\\") + npCharType + "\\" + partName + "\\" + folder + "\\" +
           npLayer + ".chr";
}

bool DataFileExists(const std::string& path)
{
    HANDLE file = LHFS::CreateFile(path.c_str(), GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE || file == nullptr)
        return false;
    LHFS::CloseHandle(file);
    return true;
}

int FindLayerVariant(const char* npLayer, const char* npCharType, int category, int part, const char* npExtension,
                     const FileExistsProbe& exists)
{
    const std::string extension = npExtension ? npExtension : "";
    return FindVariant(
        npLayer, npCharType, category, part,
        [&](int variant) {
            // An empty base must stay empty: with the extension added it would look like a real
            // path and FindVariant would probe it.
            const std::string base = MakeLayerPartPath(npLayer, npCharType, variant, part);
            return base.empty() ? base : base + extension;
        },
        exists ? exists : FileExistsProbe(DataFileExists));
}

int FindPartChrVariant(const char* npLayer, const char* npCharType, int category, int part,
                       const FileExistsProbe& exists)
{
    return FindVariant(
        npLayer, npCharType, category, part,
        [&](int variant) { return MakePartChrPath(npLayer, npCharType, variant, part); },
        exists ? exists : FileExistsProbe(DataFileExists));
}
