// A being with real character graphics: a character type written as a .chr
// file, loaded through the game's factory, its events reaching the being.
#include <gtest/gtest.h>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "foundation/Stream/ByteBuffer.h"
#include "scene/CharacterGfxServices.h"
#include "scene/GfxIni.h"
#include "scene/caches/AnimationCache.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/beings/gfx/CharacterGfxLink.h"

using namespace beingkit;

namespace {

// Runs a being on graphics made by the game's own factory from files written into a working
// folder. SetUp registers the services and puts the factory in place before a being is created.
// The test then moves the clock by hand and updates first the character, which raises the events,
// and then the being, which acts on them. TearDown puts the shared caches and settings back for
// the tests that follow.
class BeingWithCharacterGfx : public BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        // The animations written below name .tga pictures that this setup does not write, so
        // loading at once is turned off before anything is loaded.
        g_LoadBitmapsAtOnce = false;
        RegisterCharacterGfxServices();
        links.gfx = &factory;
        AddType("orc", "orc");
        work.Write("Animations\\orc.chr", kit::PackedChr(kit::SyntheticChar(0, "chars\\orc", 2, 100)));
        work.Write("graphics\\tmp\\svetlo.ani", kit::PackedAni(kit::LoopAni({"tmp\\light.tga"}, 100)));
        work.Write("graphics\\fx\\spark.ani", kit::PackedAni(kit::LoopAni({"fx\\a.tga", "fx\\b.tga"}, 100)));
    }
    void TearDown() override
    {
        // The beings are local to the test body and already gone here, so nothing still uses the
        // cached types and animations. The fixture's own part is taken down last, the reverse of
        // SetUp.
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        AnimationCache::Cache().ResetForTesting(AnimationCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        g_LoadBitmapsAtOnce = true;
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
        BeingFixture::TearDown();
    }

    charkit::WorkingFolder work;
    scenekit::LogCapture log;
    scenekit::TestClock clock;
    GameCharacterGfxFactory factory;
};

} // namespace

TEST_F(BeingWithCharacterGfx, EventsOfTheCharacterReachTheBeing)
{
    auto being = Create("orc", 20);
    ASSERT_TRUE(created);
    auto* link = dynamic_cast<CharacterGfxLink*>(being->gfx.get());
    ASSERT_NE(link, nullptr);
    CharacterGfx& character = link->Character();
    EXPECT_EQ(character.GetAutomatState(0), 24) << "standing in the start state";
    EXPECT_FALSE(being->gfx->IsInDeathState());
    EXPECT_EQ(being->gfx->GetCreatureType(), 0);
    ASSERT_NE(character.overlay, nullptr) << "the being's light";
    EXPECT_EQ(character.overlay->write, 0x07);
    int x = 0, y = 0;
    being->gfx->GetCentre(&x, &y);
    const Rect* base = character.GetBaseRect();
    ASSERT_NE(base, nullptr);
    // The base rectangle is relative to the character, so its middle is added to the character's
    // position. Edges of 10 and 31 would give 20.
    EXPECT_EQ(x, character.x + (base->left + base->right) / 2);
    EXPECT_EQ(y, character.y + (base->top + base->bottom) / 2);

    // The next move plays at the being's speed (event 7).
    being->attribs.atts[kAttrSpeed] = 50;
    clock.Advance(400000);
    character.Update();
    EXPECT_FLOAT_EQ(character.speedRatio, Being::GetSpeedRatio(character.currentMove, being.get()));
    // Rules out a match of two ratios that the speed attribute never touched.
    EXPECT_GT(character.speedRatio, 1.5f);

    // An effect animation that ends (event 8) ends its visual effect.
    const int spark = being->AddVisualEffect("graphics\\fx\\spark.ani", nullptr, 0, kEffectGeneral);
    ASSERT_GE(spark, 0);
    EXPECT_EQ(character.attached.count, 1);
    clock.Advance(1000000);
    character.Update();
    // The character's update only sets the flag. The effect is still in the list, so its index is
    // good until UpdateEffects removes it and detaches the animation.
    EXPECT_TRUE(being->GetEffect(spark).animations->flags & kAnimFrontFinished);
    being->UpdateEffects();
    EXPECT_EQ(being->FindEffectKind(kEffectGeneral), -1);
    EXPECT_EQ(character.attached.count, 0);

    // A blob brings an animated effect back onto real graphics.
    being->AddVisualEffect("graphics\\fx\\spark.ani", nullptr, 0, kEffectGeneral);
    ByteBuffer blob;
    ASSERT_TRUE(WriteBeingBlob(*being, 0, blob));
    auto copy = Create("orc", 21);
    ASSERT_TRUE(ReadBeingBlob(*copy, blob.GetData(), blob.GetSize()));
    auto& copied = static_cast<CharacterGfxLink&>(*copy->gfx).Character();
    EXPECT_EQ(copied.attached.count, 1);
    // The copy must play an animation of its own and not share the one attached to the source.
    EXPECT_NE(copied.attached.data[0].animation, character.attached.data[0].animation);
}
