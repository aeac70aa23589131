// The synchronous layered character builder: the entries its part list keeps
// per layer, part and weapon variant as layers and weapons change, and the
// layer chains it prepares.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/builder/CharacterGfxCreator.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/chargfx/CharWriter.h"

namespace {

using Entries = std::vector<std::string>; // "layer part variant"

// Fixture with a small wardrobe of synthetic character files, all for the type "knez". Which part
// and variant files exist decides which entries the builder can keep, so the counts in the tests
// follow from the writes in SetUp. The depths matter as well: layers of equal depth cannot be
// chained.
class SyncCreator : public charkit::CharTypeTest {
protected:
    void SetUp() override
    {
        // The builder member already exists at this point but has no character type yet. The tests
        // set one only after the services are registered and the files written.
        CharTypeTest::SetUp();
        RegisterCharacterGfxServices();
        for (int part = 0; part < kCharacterPartCount; ++part) {
            // The body and both skirts get all seven parts at variant 0, so the fallback finds
            // them for any category that uses the part.
            Write("base_char", part, 0, 0);
            Write("sukne", part, 0, 5);
            Write("sukne2", part, 0, 5); // the same depths as the skirt
        }
        // A sword (category 2) drawn for its own attacks; a bow (6) with its own lattack.
        for (int part : {0, 1, 5, 6})
            Write("savle_kriva", part, 0, 7);
        // The two short attacks lie at different variants, 1 and 2. For category 2 this shows that
        // an entry keeps the variant that was found and not the category's number.
        Write("savle_kriva", kPartSAttack1, 1, 7);
        Write("savle_kriva", kPartSAttack2, 2, 7);
        for (int part : {0, 1, 5, 6})
            Write("kratkyluk_a", part, 0, 9);
        Write("kratkyluk_a", kPartLAttack, 6, 9);
    }
    void TearDown() override
    {
        // The builder goes before the type cache is reset and the services are withdrawn, so none
        // of its entries is left when they go.
        builder.reset();
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        CharTypeTest::TearDown();
    }

    void Write(const char* layer, int part, int variant, int32_t depth)
    {
        // The file goes where the variant search will look for it, since both take the path from
        // MakePartChrPath. The layer's name also goes into the picture path, which keeps the
        // layers' pictures apart.
        work.Write(MakePartChrPath(layer, "knez", variant, part),
                   kit::PackedChr(kit::SyntheticChar(0, std::string("pics\\") + layer, 1, 100, depth), 1));
    }

    // The entries as text, sorted so that a comparison does not depend on the order in which they
    // were added. The last number is the variant found: under category 6 the body's long attack
    // reads "base_char 4 0".
    Entries EntriesNow() const
    {
        Entries list;
        for (const auto& e : builder->parts.entries)
            list.push_back(e->layer + " " + std::to_string(e->part) + " " + std::to_string(e->variant));
        std::sort(list.begin(), list.end());
        return list;
    }
    size_t CountOf(const char* layer) const
    {
        // Compares names exactly, unlike parts.Find, which also accepts another case.
        return size_t(std::count_if(builder->parts.entries.begin(), builder->parts.entries.end(),
                                    [&](const auto& e) { return e->layer == layer; }));
    }

    charkit::WorkingFolder work;
    scenekit::LogCapture log;
    std::unique_ptr<CharacterGfxCreator> builder = std::make_unique<CharacterGfxCreator>();
};

} // namespace

TEST_F(SyncCreator, PartsOfEachCategory)
{
    builder->SetCharType("knez");
    EXPECT_EQ(EntriesNow(), Entries{"base_char 0 0"}); // no category yet: the walk only
    builder->SetWeaponCategory(6);
    EXPECT_EQ(CountOf("base_char"), 5u); // 0, 1, 4, 5, 6
    builder->AddLayer("kratkyluk_a", true);
    EXPECT_EQ(CountOf("kratkyluk_a"), 5u);
    // The bow's prefix stands for category 6, the one already set, so adding it as the weapon
    // changes nothing here.
    EXPECT_EQ(builder->weaponCategory, 6);

    CharacterGfxCreator melee;
    melee.SetCharType("knez");
    melee.AddLayer("savle_kriva", true);
    // The category was never set by hand; adding the sword with true took it from the prefix
    // savle_.
    EXPECT_EQ(melee.weaponCategory, 2);
    EXPECT_EQ(melee.parts.entries.size(), 12u); // six parts of two layers
    EXPECT_NE(melee.parts.Find("savle_kriva", "knez", 2, kPartSAttack2), nullptr);
    // Category 2 finds the sword's sattack1 only at variant 1, and the entry is filed under that
    // 1.
    EXPECT_NE(melee.parts.Find("SAVLE_KRIVA", "knez", 1, kPartSAttack1), nullptr);
}

TEST_F(SyncCreator, SwitchingToARangedCategoryAndBack)
{
    builder->SetCharType("knez");
    builder->AddLayer("savle_kriva", true);
    builder->AddLayer("sukne", false);
    ASSERT_EQ(builder->weaponCategory, 2);
    builder->SetWeaponCategory(6);
    // Body and skirt trade parts 2 and 3 for part 4 and keep five entries. The sword has no file
    // for part 4 and is left with four, which makes 14 in all.
    EXPECT_EQ(EntriesNow(), (Entries{"base_char 0 0", "base_char 1 0", "base_char 4 0", "base_char 5 0",
                                     "base_char 6 0", "savle_kriva 0 0", "savle_kriva 1 0", "savle_kriva 5 0",
                                     "savle_kriva 6 0", "sukne 0 0", "sukne 1 0", "sukne 4 0", "sukne 5 0",
                                     "sukne 6 0"}));
    // The sword has no long attack: its sattack1 entry found no file and went.
    builder->SetWeaponCategory(2);
    EXPECT_EQ(CountOf("base_char"), 6u);
    EXPECT_EQ(CountOf("sukne"), 6u);
    // Entries for the short attacks were dropped on the way to category 6, so coming back has to
    // build them again from the files.
    EXPECT_NE(builder->parts.Find("base_char", "knez", 0, kPartSAttack1), nullptr);
    EXPECT_NE(builder->parts.Find("sukne", "knez", 0, kPartSAttack2), nullptr);
}

TEST_F(SyncCreator, RemovingOrRenamingTheWeapon)
{
    builder->SetCharType("knez");
    builder->AddLayer("savle_kriva", true);
    ASSERT_NE(builder->parts.Find("base_char", "knez", 0, kPartSAttack2), nullptr);
    // False does not mean that nothing was removed: the checks below find the layer gone and the
    // category back at 0.
    EXPECT_FALSE(builder->RemoveLayer("savle_kriva", true));
    EXPECT_EQ(builder->weaponCategory, 0);
    EXPECT_EQ(CountOf("savle_kriva"), 0u);
    // Only layers that were added are named here; base_char has entries but no place in the list.
    EXPECT_TRUE(builder->layerNames.empty());
    EXPECT_EQ(CountOf("base_char"), 6u);

    builder->AddLayer("savle_kriva", true);
    // Renaming the weapon also moves the category, from 2 to 6, so the parts of the body change
    // along with the layer's own.
    EXPECT_TRUE(builder->RenameLayer("savle_kriva", "kratkyluk_a", true));
    EXPECT_EQ(builder->weaponCategory, 6);
    EXPECT_EQ(builder->layerNames, std::vector<std::string>{"kratkyluk_a"});
    EXPECT_EQ(CountOf("savle_kriva"), 0u);
    EXPECT_EQ(CountOf("kratkyluk_a"), 5u);
    EXPECT_NE(builder->parts.Find("kratkyluk_a", "knez", 6, kPartLAttack), nullptr);
    // A name that is not among the layers cannot be renamed.
    EXPECT_FALSE(builder->RenameLayer("nic", "sukne", true));
}

TEST_F(SyncCreator, ALayerWithoutFilesLeavesNoEntry)
{
    builder->SetCharType("knez");
    builder->SetWeaponCategory(0);
    const size_t before = builder->parts.entries.size();
    // Get makes an entry on demand; when no file is found, it returns null and the list keeps its
    // size.
    EXPECT_EQ(builder->parts.Get("neni", "knez", 0, kPartWalk, nullptr), nullptr);
    EXPECT_EQ(builder->parts.entries.size(), before);
    // A reused entry that cannot take the new layer is dropped too.
    EXPECT_EQ(builder->parts.Get("neni", "knez", 0, kPartWalk, "base_char"), nullptr);
    EXPECT_EQ(builder->parts.entries.size(), before);
    EXPECT_FALSE(builder->parts.AddLayerParts("kratkyluk_a", "knez", 2, nullptr)); // no sattack1 of a bow
}

TEST_F(SyncCreator, PreparedLayersAndTheirFailures)
{
    EXPECT_EQ(builder->PrepareLayers(kPartWalk), nullptr); // no char type
    builder->SetCharType("knez");
    builder->SetWeaponCategory(0);
    builder->AddLayer("sukne", false);
    // The caller owns the prepared chain.
    std::unique_ptr<CharacterGfx> chain(builder->PrepareLayers(kPartWalk));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetLayerCount(), 1);
    ASSERT_NE(chain->type, nullptr);
    // rfind with position 0 can match only at the very start, so this checks that the name begins
    // with "cloned".
    EXPECT_EQ(std::string(chain->type->GetName()).rfind("cloned", 0), 0u);

    // A layer sharing the skirt's depths cannot join the chain.
    builder->AddLayer("sukne2", false);
    // Both skirts were written with depth 5. One layer that does not fit fails the whole call; no
    // shorter chain is returned.
    EXPECT_EQ(builder->PrepareLayers(kPartWalk), nullptr);
    EXPECT_TRUE(log.Contains("ERROR preparing layer:"));
    EXPECT_TRUE(log.Contains("sukne2"));
    // The whole character needs pictures that load at once.
    EXPECT_EQ(builder->Build(), nullptr);
    EXPECT_EQ(builder->ZCombinePreparedLayers(nullptr), nullptr);
}
