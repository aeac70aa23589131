// Layer names, weapon categories and the weapon-variant search with its
// fallback to lower variants, probed through a file-existence double.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chargfx/builder/LayerParts.h"

namespace {

// The files the probe answers for, and every path it was asked about.
struct FakeFiles {
    // Matched character for character, so the case and the backslashes of a path must be exactly
    // what the path functions produce.
    std::set<std::string> present;
    std::vector<std::string> asked;

    // The returned probe keeps a pointer to this object, so the object must outlive it and must
    // not be moved meanwhile. Each path is recorded before it is looked up, which puts misses in
    // the list too, in the order they were tried.
    FileExistsProbe Probe()
    {
        return [this](const std::string& path) {
            asked.push_back(path);
            return present.count(path) > 0;
        };
    }
};

std::string LayerFile(const char* layer, int variant, int part)
{
    // MakeLayerPartPath gives no extension, while the search gets ".lp2" as an argument, so it is
    // added here. LayerFile("mec", 1, 3) ends in mec-weapon1-sattack2.lp2.
    return MakeLayerPartPath(layer, "knez", variant, part) + ".lp2";
}

} // namespace

TEST(LayerVariants, WeaponCategoryFromTheNamePrefix)
{
    // The prefix counts with its underscore and from the first character on, in either case:
    // "dyka" and "xdyka_a" give -1, and "vrhacidyka_mala" is 8, not the 1 of the dagger it
    // contains.
    const struct {
        const char* name;
        int32_t category;
    } cases[] = {
        {"dyka_obycejna", 1},     {"DYKA_Velka", 1},         {"vrhacidyka_mala", 8}, {"vrhacisekera_x", 8},
        {"tesak_", 1},            {"savle_kriva", 2},        {"palcat_tezky", 3},    {"halapartna_a", 4},
        {"kopi_", 4},             {"sekera_b", 5},           {"velkasekera_c", 5},   {"kratkyluk_d", 6},
        {"obourucnimec_e", 7},    {"obourucnisekera_f", 7},  {"xdyka_a", -1},        {"dyka", -1},
        {"sukneNormal", -1},      {"", -1},                  {nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeaponCategoryOfName(c.name), c.category) << (c.name ? c.name : "null");
}

TEST(LayerVariants, PathsOfLayerFilesAndCharacterFiles)
{
    EXPECT_EQ(MakeLayerPartPath("base_char", "knez", 2, 3), "animations\\hlavni_postavy\\knez\\base_char-weapon2-sattack2");
    // Layer files carry variant and part in the file name, character files in the folders. Variant
    // 0 is spelled noweap instead of weapon0.
    EXPECT_EQ(MakePartChrPath("base_char", "zlodej", 0, 6),
              "animations\\hlavni_postavy\\zlodej\\spell2\\noweap\\base_char.chr");
    // An index out of range or a missing name gives an empty path. Parts run from 0 to 6, so 7 is
    // the first one refused.
    EXPECT_EQ(MakeLayerPartPath("a", "knez", -1, 0), "");
    EXPECT_EQ(MakeLayerPartPath("a", "knez", 9, 0), "");
    EXPECT_EQ(MakeLayerPartPath("a", "knez", 0, 7), "");
    EXPECT_EQ(MakeLayerPartPath(nullptr, "knez", 0, 0), "");
    EXPECT_EQ(MakePartChrPath("a", "", 0, 0), "");
    EXPECT_EQ(MakePartChrPath("a", nullptr, 0, 0), "");
}

TEST(LayerVariants, VariantsFallBackFromTheTableDownToNoWeapon)
{
    FakeFiles files;
    files.present = {LayerFile("mec", 1, 3), LayerFile("mec", 0, 3)};
    // Category 2, sattack2: weapon2, then weapon1 (found).
    EXPECT_EQ(FindLayerVariant("mec", "knez", 2, 3, ".lp2", files.Probe()), 1);
    // The search stops at its first hit: variant 0 exists as well but is never asked for.
    EXPECT_EQ(files.asked, (std::vector<std::string>{LayerFile("mec", 2, 3), LayerFile("mec", 1, 3)}));

    // Nothing at all: every variant down to noweap is tried.
    files.asked.clear();
    EXPECT_EQ(FindLayerVariant("sukne", "knez", 2, 3, ".lp2", files.Probe()), -1);
    EXPECT_EQ(files.asked.size(), 3u);

    // Category 6 has no sattack1 (nothing probed); its lattack starts at weapon6.
    files.asked.clear();
    EXPECT_EQ(FindLayerVariant("luk", "knez", 6, 2, ".lp2", files.Probe()), -1);
    EXPECT_TRUE(files.asked.empty());
    files.present.insert(LayerFile("luk", 0, 4));
    EXPECT_EQ(FindLayerVariant("luk", "knez", 6, 4, ".lp2", files.Probe()), 0);
    EXPECT_EQ(files.asked.front(), LayerFile("luk", 6, 4));
    // Variants 6, 5, 4, 3, 2, 1 and 0 make seven probes, and the last one finds the file.
    EXPECT_EQ(files.asked.size(), 7u);

    // A layer only drawn without weapon serves every category whose entry is 0 or more.
    files.present = {};
    // With a noweap file for every part, the result depends on the start table alone: an entry of
    // 0 or more ends at variant 0, and a negative one finds nothing although the file is there.
    for (int part = 0; part < kCharacterPartCount; ++part)
        files.present.insert(LayerFile("base_char", 0, part));
    for (int category = 0; category < kWeaponCategoryCount; ++category)
        for (int part = 0; part < kCharacterPartCount; ++part)
            EXPECT_EQ(FindLayerVariant("base_char", "knez", category, part, ".lp2", files.Probe()),
                      StartLayerVariant(category, part) >= 0 ? 0 : -1)
                << category << " " << part;

    // Missing arguments or category -1 find nothing.
    EXPECT_EQ(FindLayerVariant("base_char", "knez", -1, 0, ".lp2", files.Probe()), -1);
    EXPECT_EQ(FindLayerVariant(nullptr, "knez", 0, 0, ".lp2", files.Probe()), -1);
    EXPECT_EQ(FindLayerVariant("base_char", nullptr, 0, 0, ".lp2", files.Probe()), -1);
}

TEST(LayerVariants, CharacterFileVariantsUseTheChrPaths)
{
    FakeFiles files;
    files.present = {MakePartChrPath("mec", "paladin", 3, 2)};
    EXPECT_EQ(FindPartChrVariant("mec", "paladin", 3, 2, files.Probe()), 3);
    // The search only goes down, so the weapon3 file is out of reach for category 1.
    EXPECT_EQ(FindPartChrVariant("mec", "paladin", 1, 2, files.Probe()), -1);
}

TEST(LayerVariants, UsedPartsAndTheStartTable)
{
    EXPECT_EQ(StartLayerVariant(4, 1), 4);
    // The start variant need not be the number of the category: category 8 begins at variant 1 for
    // part 5. Categories out of range give -1, the same answer as for a part the category does not
    // use.
    EXPECT_EQ(StartLayerVariant(8, 5), 1);
    EXPECT_EQ(StartLayerVariant(0, 4), -1);
    EXPECT_EQ(StartLayerVariant(9, 0), -1);
    EXPECT_EQ(StartLayerVariant(-1, 0), -1);
    for (int category = 0; category < kWeaponCategoryCount; ++category) {
        // Categories 6 and 8 replace the two short attacks, parts 2 and 3, with the long attack,
        // part 4. That leaves them five parts, 0, 1, 4, 5 and 6, where the other categories have
        // six.
        const bool ranged = category == 6 || category == 8;
        EXPECT_EQ(IsPartUsed(category, 4), ranged);
        EXPECT_EQ(IsPartUsed(category, 2), !ranged);
        EXPECT_EQ(IsPartUsed(category, 3), !ranged);
        EXPECT_TRUE(IsPartUsed(category, 0) && IsPartUsed(category, 1) && IsPartUsed(category, 5) &&
                    IsPartUsed(category, 6));
    }
}
