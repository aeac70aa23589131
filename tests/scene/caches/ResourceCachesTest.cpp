// The caches of shared graphics resources: budgets from the memory size,
// sharing by name without regard to case, revival without reloading, the
// trim order and hints, purge releases, pools, preload handles and layer
// parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Memory.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/ResourceCaches.h"
#include "scene/caches/AnimationCache.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/LayerPartCache.h"
#include "scene/caches/ProjectileDefCache.h"
#include "scene/projectiles/ProjectileDef.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitCharacterGfx.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/ProWriter.h"

namespace {

constexpr uint32_t kMiB = 1u << 20;

// The caches are reached through static accessors, so their entries outlive any one test. Each
// test therefore starts and ends with this reset, which also puts back the budgets that a test has
// changed.
void ResetCaches()
{
    AnimationCache::Cache().ResetForTesting(AnimationCache::kDefaultBudget);
    ProjectileDefCache::Cache().ResetForTesting(ProjectileDefCache::kDefaultBudget);
    CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
    LayerPartCache::Cache().ResetForTesting(LayerPartCache::kBudget);
    // The largest 32-bit budget keeps the preload list from ever counting as over budget, so a
    // handle leaves it by being released and not by a trim.
    CharGfxTypePreload::List().ResetForTesting(0xFFFFFFFFu);
}

// Each test starts with empty caches at their default budgets, writes the files it needs to a
// temporary folder, and gets character types and layer parts from the fake. The fake's tables set
// the size of each type, and its ledger records by name what was deleted, so a test can tell an
// entry that was dropped from one that merely went unused.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCaches();
        ResetGfxSettingsForTesting();
        // These switches are globals as well. Leaving bitmap loading off after a test would change
        // how later tests in the same program load pictures, so TearDown turns it back on.
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        g_LoadBitmapsAtOnce = false; // picture names become unloaded bitmaps
    }
    void TearDown() override
    {
        ResetCaches();
        ResetBitmapRegistryForTesting();
        g_LoadBitmapsAtOnce = true;
    }

    // Writes a packed looping animation of the given number of frames and returns its full path.
    // The picture it names is never created, which works only because SetUp turned off immediate
    // bitmap loading.
    std::string WriteAni(const std::string& name, int frames = 2)
    {
        std::vector<std::string> pictures(size_t(frames), "fx\\spark.tga");
        EXPECT_TRUE(folder.Write(name, kit::PackedAni(kit::LoopAni(pictures, 100))));
        return folder / name;
    }

    testkit::TempFolder folder{"caches_", true}; // the game folder
    // Outlives TearDown, which deletes what the caches still hold.
    scenekit::FakeCharacterGfx chargfx;
};

// The budgets come from one tenth of the memory above 48 MiB, rounded down: projectiles get one
// such part, animations two and types four. For 64 MiB that is 16777216 / 10 = 1677721, then
// 3355442 and 6710884. Multiplying after the division matters: four tenths taken directly would
// give 6710886.
TEST_F(CacheTest, BudgetsFollowThePhysicalMemory)
{
    struct Case {
        uint32_t memory, types, projectiles, animations;
    };
    // Below 64 MiB all three budgets are 0, although the formula would already give a positive
    // value from 48 MiB up. The second and third rows sit on either side of that step.
    const Case cases[] = {
        {32 * kMiB, 0, 0, 0},
        {64 * kMiB - 1, 0, 0, 0},
        {64 * kMiB, 6710884, 1677721, 3355442},
        {512 * kMiB, 194615704, 48653926, 97307852},
        {0xFFFFFFFFu, 1697854256, 424463564, 848927128}, // a machine past 4 GiB reports 4 GiB - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        SetCacheBudgetsFor(c.memory);
        EXPECT_EQ(CharGfxTypeCache::Cache().GetBudget(), c.types);
        EXPECT_EQ(ProjectileDefCache::Cache().GetBudget(), c.projectiles);
        EXPECT_EQ(AnimationCache::Cache().GetBudget(), c.animations);
        // The layer part budget is a constant that does not depend on the memory size.
        EXPECT_EQ(LayerPartCache::Cache().GetBudget(), LayerPartCache::kBudget);
    }
    ClearCacheBudgets();
    EXPECT_EQ(CharGfxTypeCache::Cache().GetBudget(), 0u);
    EXPECT_EQ(ProjectileDefCache::Cache().GetBudget(), 0u);
    EXPECT_EQ(AnimationCache::Cache().GetBudget(), 0u);

    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    // With less than 64 MiB the budget would be 0 and the formula below would not apply; below 48
    // MiB its unsigned subtraction would also wrap.
    ASSERT_GE(status.dwTotalPhys, 64 * kMiB);
    SetCacheBudgets();
    EXPECT_EQ(ProjectileDefCache::Cache().GetBudget(), (status.dwTotalPhys - 48 * kMiB) / 10);
}

TEST_F(CacheTest, SettingBudgetsTrimsAndASmallMachineKeepsNoUnusedType)
{
    chargfx.typeSizes = {{"guard", 10}};
    SetCacheBudgetsFor(512 * kMiB);
    CharGfxTypeCacheElement* guard = CharGfxTypeCache::Get("guard", 0);
    ASSERT_NE(guard, nullptr);
    CharGfxTypeCache::ReleaseKeep(guard);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetCount(), 1) << "kept while within budget";

    // Lowering the budget to 0 trims at once, without waiting for the next addition or release, so
    // the unreferenced 10-byte type is gone when the call returns.
    SetCacheBudgetsFor(32 * kMiB);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetCount(), 0);
    EXPECT_EQ(chargfx.ledger.deleted.count("guard"), 1u);

    // With a zero budget a type is appended (the hint says not to trim) and
    // goes at the trim of its last release.
    guard = CharGfxTypeCache::Get("guard", 0);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetTotal(), 10u);
    CharGfxTypeCache::ReleaseKeep(guard);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetCount(), 0);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetTotal(), 0u);
    // The ledger counts repeated deletions of one name, so 2 means that the second load made a new
    // object and that this one was deleted too.
    EXPECT_EQ(chargfx.ledger.deleted.count("guard"), 2u);
}

TEST_F(CacheTest, AnimationsAreSharedWithoutRegardToCaseAndRevivedWithoutReloading)
{
    const std::string path = WriteAni("Spark.ani", 3);
    // No file is written under this spelling. The second Get finds the listed entry by name and
    // only adds a reference.
    const std::string other = folder / "SPARK.ANI";

    AnimationCacheEntry* first = AnimationCache::Get(path.c_str());
    ASSERT_NE(first, nullptr);
    AnimationCacheEntry* second = AnimationCache::Get(other.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(AnimationCache::Cache().GetCount(), 1);

    {
        // A user's animation is a copy of its own holding one reference.
        std::unique_ptr<CachedAnimation> user(CachedAnimation::Create(path.c_str()));
        ASSERT_NE(user, nullptr);
        // The three references are those of first, second and user. The copy gives its own back
        // when the unique_ptr destroys it at the end of the block, which brings the count to 2
        // again.
        EXPECT_EQ(first->refCount, 3);
        EXPECT_NE(&user->animation, first->animation);
        EXPECT_EQ(user->animation.GetSpriteCount(), 3);
        // Moving the copy must leave the shared animation at x 0, otherwise every user of the file
        // would move together.
        user->animation.SetPos(40, 40);
        EXPECT_EQ(first->animation->x, 0);
    }
    EXPECT_EQ(first->refCount, 2);

    AnimationCache::Release(first);
    AnimationCache::Release(second);
    EXPECT_EQ(first->refCount, 0);
    // Dropping to zero references sets the hint that something can be trimmed, even though nothing
    // is over budget yet.
    EXPECT_EQ(AnimationCache::Cache().GetTrimHint(), ResourceCache::kHintTrimOnAdd);
    ASSERT_EQ(AnimationCache::Cache().GetCount(), 1) << "an unreferenced animation stays listed";

    std::filesystem::remove(path); // a reload could not find it any more
    AnimationCacheEntry* revived = AnimationCache::Get(path.c_str());
    EXPECT_EQ(revived, first);
    EXPECT_EQ(revived->refCount, 1);
    AnimationCache::Release(revived);

    scenekit::LogCapture log;
    EXPECT_EQ(AnimationCache::Get(nullptr), nullptr);
    EXPECT_EQ(AnimationCache::Get((folder / "missing.ani").c_str()), nullptr);
    EXPECT_EQ(CachedAnimation::Create((folder / "missing.ani").c_str()), nullptr);
    // The one entry left is the revived animation, now unreferenced again.
    EXPECT_EQ(AnimationCache::Cache().GetCount(), 1) << "a failed load leaves no entry";
}

// Animations add nothing to the cache total. The total stays 0, which does not exceed even a
// budget of 0, so a trim finds no reason to delete any of the 200 unreferenced entries.
TEST_F(CacheTest, ManyAnimationsAreNeverDeletedWhateverTheBudget)
{
    ClearCacheBudgets();
    std::vector<AnimationCacheEntry*> loaded;
    for (int i = 0; i < 200; ++i) {
        AnimationCacheEntry* e = AnimationCache::Get(WriteAni('a' + std::to_string(i) + ".ani", 1).c_str());
        ASSERT_NE(e, nullptr);
        AnimationCache::Release(e);
        loaded.push_back(e);
    }
    AnimationCache::Trim();
    EXPECT_EQ(AnimationCache::Cache().GetCount(), 200);
    EXPECT_EQ(AnimationCache::Cache().GetTotal(), 0u);
    // Entries are appended, so index 0 still holds the first one loaded.
    EXPECT_EQ(AnimationCache::Cache().GetEntry(0), loaded.front());
}

TEST_F(CacheTest, TrimDeletesTheOldestUnreferencedEntriesAndKeepsTheHint)
{
    // The sizes are chosen around the budget of 100: A, B and C together make 110, and later steps
    // cross the limit again with D and E.
    chargfx.typeSizes = {{"A", 40}, {"B", 40}, {"C", 30}, {"D", 50}, {"E", 80}};
    ResourceCache& cache = CharGfxTypeCache::Cache();
    cache.SetBudget(100);
    // True only for exactly one deletion, so deleting the same type twice would fail the test as
    // well.
    auto deleted = [&](const char* n) { return chargfx.ledger.deleted.count(n) == 1; };

    CharGfxTypeCacheElement* a = CharGfxTypeCache::Get("A", 0);
    CharGfxTypeCacheElement* b = CharGfxTypeCache::Get("B", 0);
    CharGfxTypeCacheElement* c = CharGfxTypeCache::Get("C", 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(cache.GetTotal(), 110u) << "over budget, but every entry is referenced";
    EXPECT_EQ(cache.GetTrimHint(), ResourceCache::kHintNothingToTrim);

    // 110 - 40 = 70, which is within 100, so the walk stops there. The hint stays at -2 because
    // entries after B were not looked at and might be unreferenced.
    CharGfxTypeCache::ReleaseKeep(b); // the hint becomes -2 and the trim takes B
    EXPECT_TRUE(deleted("B"));
    EXPECT_EQ(cache.GetTotal(), 70u);
    EXPECT_EQ(cache.GetTrimHint(), ResourceCache::kHintTrimOnAdd) << "B was not the newest entry";

    CharGfxTypeCache::ReleaseKeep(a); // within budget: A stays
    EXPECT_FALSE(deleted("A"));
    const int loads = chargfx.typeLoads;
    EXPECT_EQ(CharGfxTypeCache::Get("a", 0), a) << "revived in another case, without loading";
    EXPECT_EQ(chargfx.typeLoads, loads);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(cache.GetEntry(0), a) << "a revived entry keeps its place";
    CharGfxTypeCache::ReleaseKeep(a);

    // An addition over budget with the hint -2 trims before appending.
    CharGfxTypeCacheElement* d = CharGfxTypeCache::Get("D", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(deleted("A"));
    ASSERT_EQ(cache.GetCount(), 2);
    EXPECT_EQ(cache.GetEntry(0), c);
    EXPECT_EQ(cache.GetEntry(1), d);
    EXPECT_EQ(cache.GetTotal(), 80u);

    // A walk that ends over budget sets -1 and keeps the referenced entries.
    CharGfxTypeCache::ReleaseKeep(d);
    // C (30) is still referenced and D (50) is not. Deleting D leaves 30, still over 10, and the
    // whole list has been walked, so another walk would find nothing until a further release.
    cache.SetBudget(10);
    cache.Trim();
    EXPECT_TRUE(deleted("D"));
    EXPECT_FALSE(deleted("C"));
    EXPECT_EQ(cache.GetTotal(), 30u);
    EXPECT_EQ(cache.GetTrimHint(), ResourceCache::kHintNothingToTrim);

    // Deleting the newest entry to get within budget sets -1 too.
    cache.SetBudget(100);
    // 30 + 80 = 110 is over budget, but the hint -1 lets E in without a trim. Its release then
    // deletes it, which brings the total back to 30.
    CharGfxTypeCacheElement* e = CharGfxTypeCache::Get("E", 0);
    ASSERT_NE(e, nullptr);
    CharGfxTypeCache::ReleaseKeep(e);
    EXPECT_TRUE(deleted("E"));
    EXPECT_EQ(cache.GetTrimHint(), ResourceCache::kHintNothingToTrim);
    CharGfxTypeCache::ReleaseKeep(c);
}

TEST_F(CacheTest, PurgeReleaseDeletesAtTheLastReference)
{
    chargfx.typeSizes = {{"ghost", 25}, {"wolf", 5}};
    ResourceCache& cache = CharGfxTypeCache::Cache();
    CharGfxTypeCacheElement* ghost = CharGfxTypeCache::Get("ghost", 0);
    CharGfxTypeCacheElement* wolf = CharGfxTypeCache::Get("wolf", 0);
    ASSERT_TRUE(ghost && wolf);
    // Mode 1 makes ReleaseByMode delete the type when its count reaches zero, even while the cache
    // is within budget. The next Get, in another case, adds the second reference that has to be
    // released first.
    ghost->releaseMode = 1;
    ASSERT_EQ(CharGfxTypeCache::Get("GHOST", 0), ghost);

    CharGfxTypeCache::ReleaseByMode(ghost);
    EXPECT_EQ(chargfx.ledger.deleted.count("ghost"), 0u) << "still referenced";
    CharGfxTypeCache::ReleaseByMode(ghost);
    EXPECT_EQ(chargfx.ledger.deleted.count("ghost"), 1u);
    EXPECT_EQ(cache.GetCount(), 1);
    EXPECT_EQ(cache.GetTotal(), 5u);

    // A type the cache never held is deleted without touching the total.
    auto* temporary = new scenekit::FakeCharGfxType("*temporary", 1000, &chargfx.ledger);
    temporary->releaseMode = 1;
    CharGfxTypeCache::ReleaseByMode(temporary);
    EXPECT_EQ(chargfx.ledger.deleted.count("*temporary"), 1u);
    EXPECT_EQ(cache.GetTotal(), 5u);

    // A '*' type the cache does hold leaves it too: nothing dangles in the list.
    chargfx.typeSizes["*summoned"] = 7;
    CharGfxTypeCacheElement* summoned = CharGfxTypeCache::Get("*summoned", 0);
    ASSERT_NE(summoned, nullptr);
    summoned->releaseMode = 1;
    CharGfxTypeCache::ReleaseByMode(summoned);
    EXPECT_EQ(chargfx.ledger.deleted.count("*summoned"), 1u);
    EXPECT_EQ(cache.GetCount(), 1);
    EXPECT_EQ(cache.GetTotal(), 5u);

    CharGfxTypeCache::ReleaseByMode(wolf); // keep mode
    EXPECT_EQ(chargfx.ledger.deleted.count("wolf"), 0u);
    EXPECT_EQ(CharGfxTypeCache::Get(nullptr, 0), nullptr);
    // A name that is missing from typeSizes cannot be loaded and leaves no entry behind. The
    // single entry counted next is the wolf, kept without references.
    EXPECT_EQ(CharGfxTypeCache::Get("unknown", 0), nullptr);
    EXPECT_EQ(cache.GetCount(), 1);
}

// The first comparison folds only the plain letters A to Z, the second also the accented letters
// of the code page. Both return exactly -1, 0 or 1.
TEST(CacheNameTest, ComparisonsFoldTheirLetters)
{
    struct Case {
        const char* a;
        const char* b;
        int ascii, codePage;
    };
    // The multiplication and division signs lie 0x20 apart, just as a capital and its small letter
    // do, so folding by adding 0x20 to the whole range would wrongly make them equal. "Z" sorts
    // after "_" because 'z' is 0x7A and '_' is 0x5F, while 'Z' is 0x5A. A null name equals an
    // empty one.
    const Case cases[] = {
        {"Fire.ANI", "fire.ani", 0, 0},
        {"\x8Aipka", "\x9Aipka", -1, 0}, // S with caron
        {"\xC9", "\xE9", -1, 0},         // E with acute
        {"\xD7", "\xF7", -1, -1},        // the multiplication and division signs stay apart
        {"Z", "_", 1, 1},                // letters compare as small letters
        {nullptr, "", 0, 0},
        {"ab", "abc", -1, -1},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so the null name is replaced in
        // the trace text.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
        EXPECT_EQ(CompareNamesAscii(c.a, c.b), c.ascii);
        EXPECT_EQ(CompareNamesCodePage(c.a, c.b), c.codePage);
    }
}

TEST_F(CacheTest, PoolsAreSearchedAfterTheListAndTrimmedAfterIt)
{
    chargfx.typeSizes = {{"listed", 10}};
    ResourceCache& cache = CharGfxTypeCache::Cache();
    auto pool = std::make_unique<ResourcePool>(true);
    // The literal is split because 'e' is a hex digit and would otherwise be read as part of the
    // escape.
    for (const char* n : {"orc", "Bat", "\x8A" "elma", "goblin"}) {
        auto* type = new scenekit::FakeCharGfxType(n, 20, &chargfx.ledger);
        type->refCount = 0; // whoever filled the pool let go
        pool->Insert(type);
    }
    ASSERT_EQ(pool->Count(), 4);
    EXPECT_STREQ(pool->At(0)->name, "Bat");
    EXPECT_STREQ(pool->At(3)->name, "\x8A" "elma") << "accented letters sort after the plain ones";
    // The position where "c" would be inserted: after "Bat" and before "goblin". Find, in
    // contrast, needs the whole name, so "gob" finds nothing.
    EXPECT_EQ(pool->LowerBound("c"), 1u);
    EXPECT_EQ(pool->Find("GOBLIN"), pool->At(1));
    EXPECT_EQ(pool->Find("gob"), nullptr);

    CharGfxTypeCacheElement* listed = CharGfxTypeCache::Get("listed", 0);
    cache.RegisterPool(pool.get());
    // 10 for the listed type and 4 * 20 for the pool.
    EXPECT_EQ(cache.GetTotal(), 90u) << "a registered pool's entries count";
    CharGfxTypeCacheElement* orc = CharGfxTypeCache::Get("orc", 0);
    EXPECT_EQ(orc, pool->At(2));
    EXPECT_EQ(orc->refCount, 1);
    EXPECT_EQ(chargfx.typeLoads, 1) << "found in the pool without loading";

    // Over budget the list goes first, then the pool's unreferenced entries,
    // until the total is within budget.
    cache.SetBudget(45);
    CharGfxTypeCache::ReleaseKeep(listed);
    EXPECT_EQ(chargfx.ledger.deleted.count("listed"), 1u);
    EXPECT_EQ(chargfx.ledger.deleted.count("Bat"), 1u);
    EXPECT_EQ(chargfx.ledger.deleted.count("goblin"), 1u);
    EXPECT_EQ(pool->Count(), 2);
    EXPECT_EQ(cache.GetTotal(), 40u);

    // A pool that unregisters when empty leaves the cache with its last entry.
    CharGfxTypeCache::Release(orc, pool.get());
    EXPECT_EQ(pool->Count(), 1);
    pool->Remove(pool->At(0));
    EXPECT_EQ(pool->GetCache(), nullptr);
    EXPECT_EQ(cache.GetTotal(), 0u);
}

TEST_F(CacheTest, PreloadHandlesLiveWhileReferenced)
{
    chargfx.typeSizes = {{"knight", 30}};
    CharGfxTypePreloadHandle* first = CharGfxTypePreload::Get("knight", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CharGfxTypePreload::Get("KNIGHT", 0), first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(chargfx.preloads, 1);
    ASSERT_NE(first->type, nullptr);
    EXPECT_TRUE(first->inCache);
    // Without the purge mode, the type would stay in the type cache after its last handle is gone.
    first->type->releaseMode = 1;

    CharGfxTypePreload::Release(first);
    EXPECT_EQ(CharGfxTypePreload::List().GetCount(), 1);
    // The handle is gone after this second release, so first must not be used again.
    CharGfxTypePreload::Release(first); // the type goes by its purge mode
    EXPECT_EQ(CharGfxTypePreload::List().GetCount(), 0);
    EXPECT_EQ(chargfx.ledger.deleted.count("knight"), 1u);
    EXPECT_EQ(CharGfxTypeCache::Cache().GetCount(), 0);

    // A type outside the cache has its pictures released and is deleted; a
    // handle made for a pool goes there in name order.
    chargfx.preloadFromCache = false;
    ResourcePool pool;
    CharGfxTypePreloadHandle* loose = CharGfxTypePreload::Get("wizard", 0, &pool);
    ASSERT_NE(loose, nullptr);
    // The archer is made second but sorts before the wizard. Handles made for a pool do not enter
    // the shared list, so its count stays 0.
    EXPECT_EQ(CharGfxTypePreload::Get("archer", 0, &pool)->refCount, 1);
    EXPECT_EQ(pool.At(0)->name, std::string("archer"));
    EXPECT_EQ(CharGfxTypePreload::List().GetCount(), 0);
    CharGfxTypePreload::Release(loose, &pool);
    EXPECT_EQ(chargfx.ledger.bitmapsReleased.count("wizard"), 1u);
    EXPECT_EQ(chargfx.ledger.deleted.count("wizard"), 1u);
    EXPECT_EQ(pool.Count(), 1);
    EXPECT_EQ(CharGfxTypePreload::Get(nullptr, 0), nullptr);
}

TEST_F(CacheTest, LayerPartsCountTheirBytesAndAreHeldByCountedHandles)
{
    chargfx.layerParts = {{"helm.lp2", std::vector<uint8_t>(100, 7)}};
    ResourceCache& cache = LayerPartCache::Cache();
    {
        LayerPartRef held(LayerPartCache::Get("helm.lp2"));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->data->Length(), 100u);
        // The 100 bytes of data plus 36 that the cache counts for the entry itself.
        EXPECT_EQ(cache.GetTotal(), 136u);
        LayerPartRef again(LayerPartCache::Get("HELM.LP2"));
        EXPECT_EQ(again.Get(), held.Get());
        EXPECT_EQ(held->refCount, 2);
    }
    ASSERT_EQ(cache.GetCount(), 1);
    LayerPartEntry* entry = LayerPartCache::Find("helm.lp2");
    // Both handles gave their references back at the end of the block, so the 1 is the reference
    // that Find itself takes and the caller has to release.
    EXPECT_EQ(entry->refCount, 1);
    LayerPartCache::Release(entry);
    LayerPartCache::Release(entry); // never below 0
    EXPECT_EQ(entry->refCount, 0);
    EXPECT_EQ(LayerPartCache::Get("missing.lp2"), nullptr);

    // The unreferenced entry counts 136 bytes, more than the new budget, so the trim deletes it
    // and entry no longer points to anything valid.
    cache.SetBudget(100);
    cache.Trim();
    EXPECT_EQ(cache.GetCount(), 0);
    EXPECT_EQ(cache.GetTotal(), 0u);
}

TEST_F(CacheTest, ProjectileDefinitionsAreSharedWithoutRegardToCase)
{
    ASSERT_TRUE(folder.Write("bolt.pro", kit::ProFile(kit::FlyAndHitPro({"p\\bolt.tga"}, {"p\\hit.tga"}, 100, 8))));
    const std::string path = folder / "bolt.pro";
    ProjectileDef* def = ProjectileDefCache::Get(path.c_str());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(ProjectileDefCache::Get((folder / "BOLT.PRO").c_str()), def);
    EXPECT_EQ(def->refCount, 2);
    ProjectileDefCache::Release(def);
    ProjectileDefCache::Release(def);
    // A total of 0 is not over a budget of 0, so the unreferenced definition stays listed.
    ClearCacheBudgets();
    EXPECT_EQ(ProjectileDefCache::Cache().GetCount(), 1) << "definitions count no bytes";
    EXPECT_EQ(ProjectileDefCache::Get((folder / "none.pro").c_str()), nullptr);
    EXPECT_EQ(ProjectileDefCache::Get(nullptr), nullptr);
    EXPECT_EQ(ProjectileDefCache::Cache().GetCount(), 1);
}

} // namespace
