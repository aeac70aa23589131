// The layered character builder: editing the layer list, builds on the worker
// thread with the weapon category and the parts it decides, reuse of loaded
// files, restarts after edits made during a build, stopping, destroying a
// creator while it builds, and the hand-over of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/builder/CombinedFramePicture.h"
#include "chargfx/builder/LayerParts.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "chargfx/types/CharGfxType.h"
#include "scene/CharacterGfxServices.h"
#include "scene/animation/Animation.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/LayerPartCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/chargfx/builder/BuilderKit.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/chargfx/LayerPartWriter.h"
#include "world/beings/gfx/CharacterGfxLink.h"

namespace {

constexpr int kFramesPerMove = 2;

// A one-shot signal between the test and the worker.
class Signal {
public:
    void Raise()
    {
        std::lock_guard<std::mutex> hold(mutex);
        raised = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return raised; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

class LayeredCreator : public charkit::CharTypeTest {
protected:
    void SetUp() override
    {
        CharTypeTest::SetUp();
        RegisterCharacterGfxServices();
        // The body has every part without weapon and carries the characters.
        for (int part = 0; part < kCharacterPartCount; ++part)
            WriteLayer("base_char", 0, part, 0, 0x8410, true);
        // A skirt drawn without weapon, and for daggers in the first attack.
        for (int part = 0; part < kCharacterPartCount; ++part)
            WriteLayer("sukneNormal", 0, part, 1, 0x07E0, false);
        WriteLayer("sukneNormal", 1, kPartSAttack1, 1, 0x07E1, false);
        // A dagger (category 1) and a bow (category 6).
        for (int part : {0, 1, 2, 3, 5, 6})
            WriteLayer("dyka_mala", 0, part, 2, 0xF800, false);
        for (int part : {0, 1, 4, 5, 6})
            WriteLayer("kratkyluk_jednoduchy", 0, part, 2, 0x001F, false);
        WriteLayer("kapuce", 0, kPartWalk, 3, 0xFFE0, false);
    }
    void TearDown() override
    {
        creator = nullptr;
        LayerPartCache::Cache().ResetForTesting(LayerPartCache::kBudget);
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        CharTypeTest::TearDown();
    }

    void WriteLayer(const char* layer, int variant, int part, int kind, uint16_t colour, bool withCharacter)
    {
        const kit::LayerPartDesc desc = kit::SyntheticLayerPart(0, part, kit::SyntheticPartMoves(part),
                                                                kFramesPerMove, kind, colour, withCharacter);
        work.Write(MakeLayerPartPath(layer, "knez", variant, part) + ".lp2", kit::LayerPart(desc));
    }

    // A creator of a priest with the layers.
    void Make(const std::vector<const char*>& layers)
    {
        creator = CharacterGfxCreator2::Create();
        creator->SetCharType("knez");
        for (const char* layer : layers)
            creator->AddLayer(layer);
    }

    std::unique_ptr<CharacterGfx> BuildNow(CharacterGfx* npPrevious = nullptr)
    {
        EXPECT_TRUE(creator->StartBuild());
        return std::unique_ptr<CharacterGfx>(creator->WaitForGfx(npPrevious));
    }

    std::vector<std::string> LayersOfPart(int part) const
    {
        std::vector<std::string> names;
        for (const LayerPartBuilderEntry& entry : creator->GetPartBuilder(part).entries)
            names.emplace_back(entry.file->layerName.GetBegin());
        return names;
    }

    charkit::WorkingFolder work;
    scenekit::LogCapture log;
    Ptr<CharacterGfxCreator2> creator;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(LayeredCreator, EditsOfTheLayerListAndTheCharType)
{
    creator = CharacterGfxCreator2::Create();
    EXPECT_EQ(creator->refCount, 1);
    EXPECT_EQ(creator->GetLayers(), Names{"base_char"});
    EXPECT_EQ(creator->GetWeaponCategory(), -1);
    EXPECT_TRUE(creator->IsChanged());

    // The char type is copied: the caller's text may go.
    char name[16];
    std::strcpy(name, "knez");
    creator->SetCharType(name);
    std::strcpy(name, "zzzz");
    creator->AddLayer("sukneNormal");
    creator->AddLayer("");
    creator->AddLayer(nullptr);
    EXPECT_EQ(creator->GetLayers(), (Names{"base_char", "sukneNormal"}));
    auto built = BuildNow();
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(creator->IsChanged());

    // Nothing that changes nothing raises changed.
    creator->AddLayer("sukneNormal");
    creator->SetCharType("knez");
    creator->SetCharType("");
    creator->SetCharType(nullptr);
    EXPECT_FALSE(creator->RemoveLayer("kapuce"));
    EXPECT_FALSE(creator->RemoveLayer(nullptr));
    EXPECT_FALSE(creator->IsChanged());
    // Layer names are compared with case.
    creator->AddLayer("SukneNormal");
    EXPECT_TRUE(creator->IsChanged());
    EXPECT_TRUE(creator->RemoveLayer("SukneNormal"));
    creator->ResetLayers();
    EXPECT_EQ(creator->GetLayers(), Names{"base_char"});
    creator->SetCharType("paladin");
    EXPECT_TRUE(creator->IsChanged());
}

TEST_F(LayeredCreator, BuildCombinesTheUsedPartsOfTheWeapon)
{
    Make({"sukneNormal", "dyka_mala"});
    EXPECT_TRUE(creator->StartBuild());
    EXPECT_FALSE(creator->StartBuild()); // the first build was not awaited
    std::unique_ptr<CharacterGfx> built(creator->WaitForGfx(nullptr));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(creator->GetLastExitCode(), 1u);
    EXPECT_EQ(creator->GetWeaponCategory(), 1);
    const Names all{"base_char", "sukneNormal", "dyka_mala"};
    for (int part : {0, 1, 2, 3, 5, 6})
        EXPECT_EQ(LayersOfPart(part), all) << part;
    EXPECT_TRUE(LayersOfPart(kPartLAttack).empty());
    // The dagger's first attack takes the skirt drawn for daggers.
    EXPECT_EQ(creator->GetPartBuilder(kPartSAttack1).entries[1].file->variant, 1);

    // Every part's moves are in the character, their sprites on the combined frames.
    ASSERT_NE(built->type, nullptr);
    for (int part : {0, 1, 2, 3, 5, 6}) {
        const int32_t move = kit::SyntheticPartMoves(part).back();
        Animation* animation = built->type->GetMoveAnimation(move);
        ASSERT_NE(animation, nullptr) << part;
        ASSERT_EQ(animation->GetSpriteCount(), kFramesPerMove);
        const int index = int(kit::SyntheticPartMoves(part).size() - 1) * kFramesPerMove + 1;
        Rect placement{};
        Bitmap* frame = creator->GetPartFrame(MakePartFrameHandle(part, index), &placement);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(animation->GetSprite(1)->bitmap, frame) << part;
        EXPECT_EQ(animation->GetSprite(1)->x1, placement.left);
        frame->Release();
    }
    EXPECT_EQ(creator->GetPartFrame(MakePartFrameHandle(7, 0), nullptr), nullptr);

    // The priest's body, skirt and dagger in one picture: the skirt over the
    // body, the dagger in front when facing the viewer (direction 0).
    Bitmap* first = creator->GetPartFrame(MakePartFrameHandle(kPartWalk, 0), nullptr);
    const std::vector<uint16_t> pixels = builderkit::PixelsOf(first);
    first->Release();
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 0x8410), pixels.end());
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 0x07E0), pixels.end());
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), 0xF800), pixels.end());

    EXPECT_EQ(creator->GetPartChrPath("sukneNormal", kPartSAttack1),
              "animations\\hlavni_postavy\\knez\\sattack1\\weapon1\\sukneNormal.chr");
    EXPECT_EQ(creator->GetPartChrPath("kapuce", kPartFight), "");
    EXPECT_EQ(creator->WaitForGfx(nullptr), nullptr); // nothing left to hand over
}

TEST_F(LayeredCreator, RangedWeaponsUseTheLongAttackAndTheFirstWeaponDecides)
{
    Make({"kratkyluk_jednoduchy", "dyka_mala"});
    auto built = BuildNow();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(creator->GetWeaponCategory(), 6);
    EXPECT_EQ(LayersOfPart(kPartLAttack), (Names{"base_char", "kratkyluk_jednoduchy"}));
    EXPECT_TRUE(LayersOfPart(kPartSAttack1).empty());
    EXPECT_TRUE(LayersOfPart(kPartSAttack2).empty());
    EXPECT_TRUE(log.Contains("Layer part 2 cannot be loaded, the filename:")); // no dagger lattack
    EXPECT_NE(built->type->GetMoveAnimation(kit::SyntheticPartMoves(kPartLAttack).front()), nullptr);
}

TEST_F(LayeredCreator, LoadedFilesAreReusedWhenTheCategoryFallsBackToThem)
{
    Make({"sukneNormal", "dyka_mala"});
    ASSERT_NE(BuildNow(), nullptr);
    const LayerPartFile* bodyWalk = creator->GetPartBuilder(kPartWalk).entries[0].file.get();
    const LayerPartFile* skirtAttack = creator->GetPartBuilder(kPartSAttack1).entries[1].file.get();
    // Without the dagger (category 0) the body files stay; the skirt's first
    // attack goes back to its file without weapon.
    EXPECT_TRUE(creator->RemoveLayer("dyka_mala"));
    ASSERT_NE(BuildNow(), nullptr);
    EXPECT_EQ(creator->GetWeaponCategory(), 0);
    EXPECT_EQ(creator->GetPartBuilder(kPartWalk).entries[0].file.get(), bodyWalk);
    EXPECT_EQ(creator->GetPartBuilder(kPartSAttack1).entries.size(), 2u);
    EXPECT_NE(creator->GetPartBuilder(kPartSAttack1).entries[1].file.get(), skirtAttack);
    EXPECT_EQ(creator->GetPartBuilder(kPartSAttack1).entries[1].file->variant, 0);
    EXPECT_EQ(creator->GetPartBuilder(kPartWalk).entries[0].file->weaponCategory, 0);
    // Nothing changed: the parts keep their frames.
    Bitmap* before = creator->GetPartFrame(MakePartFrameHandle(kPartFight, 0), nullptr);
    creator->AddLayer("sukneNormal"); // already there
    creator->SetCharType("zlodej");
    creator->SetCharType("knez");
    ASSERT_NE(BuildNow(), nullptr);
    Bitmap* after = creator->GetPartFrame(MakePartFrameHandle(kPartFight, 0), nullptr);
    EXPECT_EQ(before, after);
    before->Release();
    after->Release();
}

TEST_F(LayeredCreator, ReorderedLayersAreCombinedAgain)
{
    // Two cloaks of the same shape and depth: the later one shows.
    WriteLayer("plastA", 0, kPartWalk, 1, 0x1111, false);
    WriteLayer("plastB", 0, kPartWalk, 1, 0x2222, false);
    Make({"plastA", "plastB"});
    auto shown = [&] {
        Bitmap* frame = creator->GetPartFrame(MakePartFrameHandle(kPartWalk, 0), nullptr);
        const std::vector<uint16_t> pixels = builderkit::PixelsOf(frame);
        frame->Release();
        return std::count(pixels.begin(), pixels.end(), 0x1111) > 0 ? 0x1111 : 0x2222;
    };
    ASSERT_NE(BuildNow(), nullptr);
    EXPECT_EQ(shown(), 0x2222);
    creator->RemoveLayer("plastA");
    creator->AddLayer("plastA"); // now after plastB, with the same files
    ASSERT_NE(BuildNow(), nullptr);
    EXPECT_EQ(LayersOfPart(kPartWalk), (Names{"base_char", "plastB", "plastA"}));
    EXPECT_EQ(shown(), 0x1111);
}

TEST_F(LayeredCreator, WithoutCharTypeOrWithAMissingLayerFile)
{
    creator = CharacterGfxCreator2::Create();
    EXPECT_EQ(BuildNow(), nullptr);
    EXPECT_EQ(creator->GetLastExitCode(), 1u);

    creator->SetCharType("knez");
    creator->AddLayer("neexistuje");
    auto built = BuildNow();
    ASSERT_NE(built, nullptr); // the other layers make the character
    EXPECT_TRUE(log.Contains("Layer part 2 cannot be loaded, the filename:"));
    EXPECT_EQ(LayersOfPart(kPartWalk), Names{"base_char"});

    // A char type without files: no graphics.
    creator->SetCharType("paladin");
    EXPECT_EQ(BuildNow(), nullptr);
}

TEST_F(LayeredCreator, TheResultTakesOverThePreviousAttachments)
{
    Make({});
    auto first = BuildNow();
    ASSERT_NE(first, nullptr);
    auto* overlay = new Animation;
    first->SetOverlay(overlay, true);
    Animation ground;
    first->ground = &ground;
    creator->AddLayer("kapuce");
    auto second = BuildNow(first.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->overlay, overlay);
    EXPECT_EQ(second->ground, &ground);
    EXPECT_EQ(first->overlay, nullptr);
    EXPECT_EQ(first->ground, nullptr);
}

TEST_F(LayeredCreator, AnEditDuringTheBuildRestartsItWithTheEdit)
{
    Make({"sukneNormal"});
    Signal reached, edited;
    std::atomic<int> checks{0};
    creator->interruptionHook = [&] {
        if (checks++ == 0) {
            reached.Raise();
            edited.Wait();
        }
    };
    ASSERT_TRUE(creator->StartBuild());
    reached.Wait();
    creator->AddLayer("kapuce"); // while the worker waits at its first check
    edited.Raise();
    std::unique_ptr<CharacterGfx> built(creator->WaitForGfx(nullptr));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(creator->GetLastExitCode(), 1u);
    EXPECT_FALSE(creator->IsChanged());
    EXPECT_EQ(LayersOfPart(kPartWalk), (Names{"base_char", "sukneNormal", "kapuce"}));
    EXPECT_EQ(LayersOfPart(kPartFight), (Names{"base_char", "sukneNormal"}));
    EXPECT_GT(checks.load(), 1);
}

TEST_F(LayeredCreator, StopEndsTheBuildWithoutAResult)
{
    Make({"sukneNormal"});
    EXPECT_FALSE(creator->Stop(true)); // no thread
    for (bool waitAtOnce : {false, true}) {
        Signal reached, stopped;
        std::atomic<int> checks{0};
        creator->interruptionHook = [&] {
            if (checks++ == 0) {
                reached.Raise();
                stopped.Wait();
            }
        };
        ASSERT_TRUE(creator->StartBuild());
        reached.Wait();
        if (waitAtOnce) {
            // The worker's next check after the stop request throws.
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                stopped.Raise();
            });
            EXPECT_TRUE(creator->Stop(true));
            release.join();
        } else {
            EXPECT_TRUE(creator->Stop(false));
            stopped.Raise();
            EXPECT_TRUE(creator->Stop(true));
        }
        EXPECT_EQ(creator->GetLastExitCode(), 2u);
        EXPECT_EQ(creator->WaitForGfx(nullptr), nullptr);
        EXPECT_FALSE(creator->Stop(true));
        creator->interruptionHook = nullptr;
    }
    // A build after a stop runs as usual (the stop request is gone).
    EXPECT_NE(BuildNow(), nullptr);
    EXPECT_EQ(creator->GetLastExitCode(), 1u);
}

TEST_F(LayeredCreator, AStopAfterTheBuildFinishedDropsItsResult)
{
    Make({});
    ASSERT_TRUE(creator->StartBuild());
    EXPECT_TRUE(creator->Stop(true));
    EXPECT_EQ(creator->WaitForGfx(nullptr), nullptr);
}

TEST_F(LayeredCreator, DestroyingACreatorDuringABuildWaitsForIt)
{
    for (int stopAt : {0, 3, 40}) {
        Make({"sukneNormal", "dyka_mala"});
        Signal reached;
        std::atomic<int> checks{0};
        creator->interruptionHook = [&, stopAt] {
            if (checks++ == stopAt)
                reached.Raise();
        };
        ASSERT_TRUE(creator->StartBuild());
        reached.Wait();
        creator = nullptr; // the last reference: stops and waits
    }
    // Dropping a creator whose finished build was never awaited.
    Make({});
    ASSERT_TRUE(creator->StartBuild());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    creator = nullptr;
}

// Two creators may build at once: their workers share the layer-part and
// character-type caches and the bitmap registry (run under ThreadSanitizer
// too, where an unguarded use shows as a race).
TEST_F(LayeredCreator, TwoCreatorsBuildAtOnce)
{
    Make({"sukneNormal", "dyka_mala"});
    Ptr<CharacterGfxCreator2> other = CharacterGfxCreator2::Create();
    other->SetCharType("knez");
    for (const char* layer : {"sukneNormal", "kratkyluk_jednoduchy"})
        other->AddLayer(layer);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(creator->StartBuild());
        ASSERT_TRUE(other->StartBuild());
        std::unique_ptr<CharacterGfx> first(creator->WaitForGfx(nullptr));
        std::unique_ptr<CharacterGfx> second(other->WaitForGfx(nullptr));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(creator->GetWeaponCategory(), 1);
        EXPECT_EQ(other->GetWeaponCategory(), 6);
        EXPECT_EQ(LayersOfPart(kPartWalk), (round % 2 ? Names{"base_char", "sukneNormal", "dyka_mala", "kapuce"}
                                                       : Names{"base_char", "sukneNormal", "dyka_mala"}));
        // The next round loads files again and drops the ones no longer used.
        if (round % 2)
            creator->RemoveLayer("kapuce");
        else
            creator->AddLayer("kapuce");
        LayerPartCache::Trim();
        CharGfxTypeCache::Trim();
    }
    other = nullptr;
}

TEST_F(LayeredCreator, TheGamesFactoryBuildsABeingsLayeredGraphics)
{
    GameCharacterGfxFactory factory;
    std::unique_ptr<CharacterGfxBuilder> builder = factory.CreateCharacterGfxCreator2();
    ASSERT_NE(builder, nullptr);
    builder->SetCharType("knez");
    builder->AddLayer("sukneNormal");
    EXPECT_TRUE(builder->IsChanged());
    std::unique_ptr<BeingCharacterGfx> first = builder->Build(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(builder->IsChanged());

    // A new layer: the rebuilt graphics replace the old ones.
    builder->AddLayer("kapuce");
    EXPECT_TRUE(builder->IsChanged());
    std::unique_ptr<BeingCharacterGfx> second = builder->Build(first.get());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second.get(), first.get());
}
