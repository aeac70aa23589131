// The character graphics object: creation, layers and their depths, clones
// and copies, attachments, visibility and the death rectangle.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chargfx/character/CharacterGfxServiceSet.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/chargfx/character/CharacterKit.h"
#include "tests/scene/KitBitmaps.h"

using namespace charkit;

namespace {

// Runs characters on synthetic types from the kit and checks the result by reading their public
// fields. The first fixture builds characters directly and puts them through layering, cloning,
// copying, merging and the death rectangle; the second writes packed character files to a working
// folder and creates characters from those, directly or through the scene's services. Both reset
// the shared type cache afterwards. Ownership matters throughout: a layer accepted by a head is
// left to the chain, while attached animations stay with the test, which also frees the copies
// that cloning makes.
class CharacterObject : public CharacterTest {
protected:
    // The cache is reached through a static accessor and would carry its types from one test into
    // the next.
    void TearDown() override { CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget); }

    // A character of its own type whose eight depths are the digits given.
    static CharacterGfx* Layer(const char* depths, const char* name = nullptr)
    {
        // A fresh type for each call, since the depths are stored in the type and would otherwise
        // change for other characters too.
        CharacterGfx* c = MakeCharacter(MakeType(5));
        // The digit's position is the direction: "12345678" gives depth 1 in direction 0 and depth
        // 8 in direction 7. Eight digits are read without looking for the end of the string, so a
        // shorter one must not be passed.
        for (int d = 0; d < 8; ++d)
            c->type->layerZ[d] = depths[d] - '0';
        c->SetName(name);
        return c;
    }
};

} // namespace

TEST_F(CharacterObject, AnEmptyCharacter)
{
    CharacterGfx c;
    EXPECT_EQ(c.GetName(), nullptr);
    EXPECT_TRUE(c.IsVisible());
    EXPECT_EQ(c.alphaMark, kNoAlphaMark);
    EXPECT_EQ(c.currentMove, -1);
    EXPECT_EQ(c.lastInput, -1);
    EXPECT_EQ(c.speedRatio, 1.0f);
    EXPECT_EQ(c.frameStep, 1);
    EXPECT_EQ(c.snapshot.input, -1);
    EXPECT_EQ(c.GetBaseRect(), nullptr);
    EXPECT_FALSE(c.SetEventCallback(&EventRecorder::Callback, nullptr));
    c.Update(); // nothing to play
    EXPECT_TRUE(c.DoCommand(3, 1, 1));
}

TEST_F(CharacterObject, VisibilityAndAlphaLiveInTheTint)
{
    CharacterGfx c;
    c.SetTintColor(0xFF123456u);
    c.SetVisible(false);
    // Hiding clears only the top byte, the alpha; the colour 123456 stays.
    EXPECT_EQ(c.tintColor, 0x00123456u);
    EXPECT_FALSE(c.IsVisible());
    c.SetAlpha(0x80);
    EXPECT_EQ(c.GetAlpha(), 0x80);
    // Visible means an alpha other than zero, so setting 0x80 shows the character again without
    // SetVisible.
    EXPECT_TRUE(c.IsVisible());
    c.SetVisible(true);
    // Showing sets full alpha, and the 0x80 from before is lost.
    EXPECT_EQ(c.tintColor, 0xFF123456u);
}

TEST_F(CharacterObject, LayersNeedDistinctDepthsInEveryDirection)
{
    std::unique_ptr<CharacterGfx> head(Layer("12345678"));
    struct Case {
        const char* depths;
        bool accepted;
    } cases[] = {
        {"23456781", true},
        {"00000008", false}, // direction 7 shared with the head
        {"10000000", false}, // direction 0
        {"21111111", false}, // direction 0 shared with the layer taken
        {"99999999", true},
    };
    // The cases build on one another, because an accepted layer stays in the chain. "21111111" is
    // clear of the head but meets the first layer, "23456781", at depth 2 in direction 0 and also
    // at depth 1 in direction 7.
    for (const Case& k : cases) {
        CharacterGfx* layer = Layer(k.depths);
        EXPECT_EQ(head->AddLayer(layer), k.accepted) << k.depths;
        // A refused layer still belongs to the caller. Deleting an accepted one would leave the
        // chain pointing at a dead object.
        if (!k.accepted)
            delete layer;
    }
    // The count leaves out the head itself.
    EXPECT_EQ(head->GetLayerCount(), 2);
    EXPECT_FALSE(head->AddLayer(nullptr));
    EXPECT_FALSE(head->AddLayer(head->nextLayer)); // already chained
    EXPECT_FALSE(head->AddLayer(head.get()));
}

TEST_F(CharacterObject, RemovingLayersByName)
{
    // A plain pointer, because the removal below takes this head out as well; from then on the
    // chain is reached only through the pointer returned.
    CharacterGfx* head = Layer("11111111", "body");
    ASSERT_TRUE(head->AddLayer(Layer("22222222", "armour")));
    ASSERT_TRUE(head->AddLayer(Layer("33333333", "body")));
    ASSERT_TRUE(head->AddLayer(Layer("44444444", "weapon")));
    CharacterGfx* rest = head->RemoveLayersNamed("body"); // the head goes too
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest->GetName(), "armour");
    // "armour" has become the head, which leaves "weapon" as its one layer.
    ASSERT_EQ(rest->GetLayerCount(), 1);
    EXPECT_STREQ(rest->nextLayer->GetName(), "weapon");
    EXPECT_EQ(rest->RemoveLayersNamed("Weapon"), rest); // case counts
    rest->nextLayer->SetName("armour");
    // Both remaining characters bear the name now, so there is no head left to return.
    EXPECT_EQ(rest->RemoveLayersNamed("armour"), nullptr);
}

TEST_F(CharacterObject, ClonesWithAndWithoutRespawn)
{
    CharGfxType* type = MakeType(0);
    type->defaultX = 40;
    type->defaultY = 60;
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->SetName("walker");
    c->SetPosition(300, 200);
    c->DoCommand(0, 0, 0);
    // The two steps bring the character into the middle of move 0, so that a clone carrying on
    // differs from one that starts afresh at 24.
    Step(*c, 10);
    Step(*c, 120);
    Animation ground, back;
    auto* effect = new Animation;
    effect->AddSprite(new Sprite(10));
    // Attaching leaves the ownership here, so the animation needs an owner of its own.
    std::unique_ptr<Animation> effectOwner(effect);
    c->AttachAnimation(effect, 1000000, 24);
    c->ground = &ground;
    c->back = &back;
    c->SetOverlay(new Animation, true);
    ASSERT_TRUE(c->AddLayer(Layer("11111111")));

    // With both flags off the clone carries on in the middle of the move and comes without the
    // layers.
    std::unique_ptr<CharacterGfx> same(c->Clone(false, false));
    EXPECT_EQ(same->type, type);
    // The clone shares the type and holds a reference of its own, one for each character.
    EXPECT_EQ(type->refCount, 2);
    EXPECT_STREQ(same->GetName(), "walker");
    EXPECT_EQ(same->GetAutomatState(0), c->GetAutomatState(0));
    EXPECT_EQ(same->GetMoveState(), c->GetMoveState());
    EXPECT_EQ(same->currentMove, c->currentMove);
    EXPECT_EQ(same->currentFrame, c->currentFrame);
    EXPECT_EQ(same->nextTransition, c->nextTransition);
    EXPECT_EQ(same->x, c->x);
    EXPECT_EQ(same->nextLayer, nullptr);
    ASSERT_EQ(same->attached.count, 1);
    EXPECT_NE(same->attached.data[0].animation, effect); // a copy, shown with every move
    EXPECT_EQ(same->attached.data[0].depth, 1000000);
    EXPECT_EQ(same->attached.data[0].move, -1);
    // Clone made this copy, but the test has to free it, as it does for the second clone below.
    delete same->attached.data[0].animation;
    // The ground animation is left behind, while the back animation is shared by pointer.
    EXPECT_EQ(same->ground, nullptr);
    EXPECT_EQ(same->back, &back);
    EXPECT_NE(same->overlay, c->overlay);

    std::unique_ptr<CharacterGfx> fresh(c->Clone(true, true));
    EXPECT_EQ(fresh->GetAutomatState(0), 24);
    EXPECT_EQ(fresh->GetMoveState(), Animation::HELD_FRAME);
    int bx = 0, by = 0;
    fresh->GetBasePos(&bx, &by);
    // Respawning puts the clone at the type's default place, 40 and 60, and not at the 300 and 200
    // of the original.
    EXPECT_EQ(bx, 40);
    EXPECT_EQ(by, 60);
    ASSERT_NE(fresh->nextLayer, nullptr);
    EXPECT_EQ(fresh->nextLayer->type, c->nextLayer->type);
    delete fresh->attached.data[0].animation;
    // The character was declared before these two animations and so outlives them; it must not
    // point at them while it is destroyed.
    c->ground = c->back = nullptr;
}

TEST_F(CharacterObject, CloneAsLayerGetsAPrivateTypeOfItsOwn)
{
    CharGfxType* type = MakeType(0);
    type->SetName("orc");
    std::unique_ptr<CharacterGfx> head(MakeCharacter(type));
    head->DoCommand(3, 0, 0);
    Step(*head, 10);
    // Input 3 turns the standing character: the standing moves begin at 24, so direction 3 is move
    // 27.
    ASSERT_EQ(head->currentMove, 27);

    CharacterGfx* first = head->CloneAsLayer(true, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(head->nextLayer, first);
    EXPECT_STREQ(first->type->GetName(), "cloned : orc");
    EXPECT_EQ(first->type->releaseMode, 1);
    EXPECT_EQ(first->type->layerZ[3], 5);
    // The animations are copies, so changing the layer's type leaves the head's type alone.
    EXPECT_NE(first->type->animations.data[27], type->animations.data[27]);
    EXPECT_EQ(type->refCount, 1);
    EXPECT_EQ(first->currentMove, 27);
    // Both transitions are the ones the clone's own type gives for the head's snapshot: the start
    // from its state facing direction 3, and the next from its input in move 27.
    EXPECT_EQ(first->activeTransition, first->type->automat->GetStartState(head->snapshot.state, 3));
    EXPECT_EQ(first->nextTransition, first->type->automat->ProcessInput(head->snapshot.input, 27));

    // With false the clone stays out of the chain and belongs to the caller, so the layer count
    // remains 1.
    std::unique_ptr<CharacterGfx> second(head->CloneAsLayer(false, 6));
    EXPECT_STREQ(second->type->GetName(), "cloned 2 : orc");
    EXPECT_EQ(head->GetLayerCount(), 1);
    // The chain refuses a depth it has already.
    EXPECT_EQ(head->CloneAsLayer(true, 5), nullptr);
}

TEST_F(CharacterObject, CopyStateTakesTheOthersTypeAndPlace)
{
    std::unique_ptr<CharacterGfx> walker(MakeCharacter(MakeType(0)));
    walker->SetPosition(70, 80);
    walker->DoCommand(0, 3, 4);
    Step(*walker, 10);
    std::unique_ptr<CharacterGfx> scratch(MakeCharacter(MakeType(5)));
    CharGfxType* own = scratch->type;
    // CopyState drops the scratch character's reference to its old type. The extra one takes the
    // count from 1 to 2 and back to 1, which keeps the type readable until it is released below.
    own->refCount++; // keep it to look at
    scratch->CopyState(*walker);
    EXPECT_EQ(scratch->type, walker->type);
    EXPECT_EQ(walker->type->refCount, 2);
    EXPECT_EQ(own->refCount, 1);
    ReleaseCharGfxType(own);
    EXPECT_EQ(scratch->automatState, walker->automatState);
    EXPECT_EQ(scratch->activeTransition, walker->activeTransition);
    EXPECT_EQ(scratch->currentFrame, walker->currentFrame);
    EXPECT_EQ(scratch->targetX, walker->targetX);
    EXPECT_EQ(scratch->x, walker->x);
    // The scratch copy answers an input as the original would.
    scratch->DoCommand(1, 0, 0);
    walker->DoCommand(1, 0, 0);
    EXPECT_EQ(scratch->nextTransition, walker->nextTransition);
}

TEST_F(CharacterObject, TakeOverAttachmentsMovesThemAll)
{
    std::unique_ptr<CharacterGfx> old(MakeCharacter(MakeType(5)));
    std::unique_ptr<CharacterGfx> rebuilt(MakeCharacter(MakeType(5)));
    Animation effect, ground, front;
    old->AttachAnimation(&effect, -1000100, -1);
    old->ground = &ground;
    old->front = &front;
    old->shadow = new Animation;
    Animation* shadow = old->shadow;
    old->SetOverlay(new Animation, true);
    rebuilt->TakeOverAttachments(*old);
    ASSERT_EQ(rebuilt->attached.count, 1);
    // The same address shows that the entry was moved and not copied.
    EXPECT_EQ(rebuilt->attached.data[0].animation, &effect);
    EXPECT_EQ(old->attached.count, 0);
    EXPECT_EQ(rebuilt->shadow, shadow);
    EXPECT_EQ(rebuilt->ground, &ground);
    EXPECT_EQ(rebuilt->front, &front);
    EXPECT_EQ(rebuilt->overlayTemporary, 1);
    // The old character has to let go, or two characters would hold the same shadow and overlay.
    EXPECT_EQ(old->shadow, nullptr);
    EXPECT_EQ(old->overlay, nullptr);
    EXPECT_EQ(old->front, nullptr);
}

TEST_F(CharacterObject, MergeLayersSkipsMovesWithoutOneAnimationPerLayer)
{
    std::unique_ptr<CharacterGfx> head(Layer("11111111"));
    EXPECT_FALSE(head->MergeLayers(true, 1)); // no layers
    CharacterGfx* a = Layer("22222222");
    CharacterGfx* b = Layer("33333333");
    ASSERT_TRUE(head->AddLayer(a));
    ASSERT_TRUE(head->AddLayer(b));
    // Changed only after the layer was added, since AddLayer would refuse the shared depth. With
    // one of the two equal layers passed over, move 0 comes out one animation short and is
    // skipped.
    b->type->layerZ[0] = 2; // equal in direction 0 now: only the first is taken
    // Starts at 1 so that move 0 keeps its animation and the equal depth is what rules it out.
    for (int32_t m = 1; m < b->type->GetMoveCount(); ++m) {
        delete b->type->animations.data[m]; // b has nothing in the other moves
        b->type->animations.data[m] = nullptr;
    }
    b->type->AddEventFrame(3, 1);
    Animation* before = head->type->animations.data[0];
    const int frames = before->GetSpriteCount();
    // Merging succeeds and uses up the layers even though no move qualifies; the event frame set
    // on the last layer's type still reaches the head's type.
    EXPECT_TRUE(head->MergeLayers(true, 1));
    EXPECT_EQ(head->nextLayer, nullptr);
    EXPECT_EQ(head->type->animations.data[0], before);
    EXPECT_EQ(before->GetSpriteCount(), frames);
    EXPECT_TRUE(head->type->HasEventFrame(3, 1));
}

TEST_F(CharacterObject, MergeTypeFromTakesTheMissingAnimationsShifted)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5)));
    std::unique_ptr<CharacterGfx> other(MakeCharacter(MakeType(5)));
    delete c->type->animations.data[4];
    // Only empty slots are filled, so the pointer must be null and not merely deleted.
    c->type->animations.data[4] = nullptr;
    other->x = 30;
    other->y = -5;
    EXPECT_TRUE(c->MergeTypeFrom(*other));
    ASSERT_NE(c->type->animations.data[4], nullptr);
    EXPECT_EQ(c->type->animations.data[4]->x, 30);
    EXPECT_EQ(c->type->animations.data[4]->y, -5);
    EXPECT_FALSE(c->MergeTypeFrom(*c));
}

TEST_F(CharacterObject, DeathRectangleIsTheLastFrameOfTheDeathMove)
{
    CharGfxType* type = MakeType(5, 3);
    scenekit::FakeBitmap* picture = new scenekit::FakeBitmap("corpse", 20, 10);
    // The death moves begin at 16 here, one for each direction, so direction 2 is move 18. The
    // type has three frames, which makes sprite 2 the last.
    Animation* death = type->animations.data[16 + 2]; // action 13, direction 2
    death->SetPos(-4, 3);
    death->sprites[2]->SetBitmap(picture);
    death->sprites[2]->SetPos(-10, -8);
    // Gives up the test's own reference and leaves the picture to the sprite.
    picture->Release();
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    Rect r{};
    ASSERT_TRUE(c->GetDeathRect(2, r));
    // Asking for the rectangle has a side effect: the animation is left on its last frame.
    EXPECT_EQ(death->current, 2);
    // The animation's place and the sprite's offset add up: -4 - 10 = -14 across and 3 - 8 = -5
    // down.
    EXPECT_EQ(r.left, -14);
    EXPECT_EQ(r.top, -5);
    // Right and bottom are inclusive: a picture 20 wide and 10 high ends at 5 and 4.
    EXPECT_EQ(r.right, -14 + 19);
    EXPECT_EQ(r.bottom, -5 + 9);
    EXPECT_FALSE(c->GetDeathRect(3, r)); // a frame without picture
    // Directions run from 0 to 7.
    EXPECT_FALSE(c->GetDeathRect(8, r));
    EXPECT_FALSE(c->PlaceDeathAnimation(nullptr));
}

namespace {

class CharacterFiles : public CharTypeTest {
protected:
    void SetUp() override
    {
        CharTypeTest::SetUp();
        RegisterCharacterGfxServices();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base class last.
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        CharTypeTest::TearDown();
    }
    WorkingFolder work;
    scenekit::LogCapture log;
    scenekit::TestClock clock;
};

} // namespace

TEST_F(CharacterFiles, CreatedFromAChrFileInTheStartState)
{
    kit::CharDesc desc = kit::SyntheticChar(0, "chars\\orc", 2);
    desc.defaultX = 120;
    desc.defaultY = 80;
    work.Write("chars\\orc.chr", kit::PackedChr(desc));
    std::unique_ptr<CharacterGfx> c(CreateCharacterGfx("chars\\orc.chr", 1));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->GetName(), "chars\\orc.chr");
    EXPECT_EQ(c->GetAutomatState(0), 24);
    EXPECT_EQ(c->currentMove, 24);
    EXPECT_EQ(c->x, 120);
    EXPECT_EQ(c->targetY, 80);
    ASSERT_NE(c->shadow, nullptr); // no shadow file: a shadow without frames
    EXPECT_EQ(c->shadow->GetSpriteCount(), 0);
    EXPECT_FALSE(log.Contains("stin.ani"));

    // A second character shares the cached type.
    std::unique_ptr<CharacterGfx> twin(CreateCharacterGfx("CHARS\\ORC.CHR", 1));
    // The path differs only in case and still finds the cached type.
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->type, c->type);
    EXPECT_EQ(c->type->refCount, 2);

    EXPECT_EQ(CreateCharacterGfx("chars\\missing.chr", 1), nullptr);
    EXPECT_EQ(CreateCharacterGfx(nullptr, 1), nullptr);

    // In bare mode the graphics get their type only.
    g_CharGfxBareMode = true;
    std::unique_ptr<CharacterGfx> bare(CreateCharacterGfx("chars\\orc.chr", 1));
    // Switched off before the first assertion, because a failing ASSERT leaves the test at once
    // and would keep the mode on for later tests.
    g_CharGfxBareMode = false;
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->type, c->type);
    EXPECT_EQ(bare->GetName(), nullptr);
    EXPECT_EQ(bare->currentMove, -1);
    EXPECT_EQ(bare->shadow, nullptr);
}

TEST_F(CharacterFiles, TheScenesRequestsReachTheCharacters)
{
    work.Write("chars\\orc.chr", kit::PackedChr(kit::SyntheticChar(0, "chars\\orc", 2)));
    CharacterGfxServices* services = GetCharacterGfxServices();
    ASSERT_NE(services, nullptr);
    std::unique_ptr<Movable> m(services->CreateCharacterGfx("chars\\orc.chr", 1));
    ASSERT_NE(m, nullptr);
    services->RespawnCharacter(m.get(), 5, -1);
    // The standing states begin at 24, so direction 5 gives 29; the -1 asks for no particular
    // state.
    EXPECT_EQ(m->GetAutomatState(0), 29);
    // A scene's camera follows a character's feet.
    m->SetPosition(300, 200);
    // The two pairs start with different values, so outputs left unwritten cannot pass as equal.
    int x = 0, y = 0, feetX = -1, feetY = -1;
    ASSERT_TRUE(services->GetBasePos(m.get(), &x, &y));
    static_cast<CharacterGfx*>(m.get())->GetBasePos(&feetX, &feetY);
    EXPECT_EQ(x, feetX);
    EXPECT_EQ(y, feetY);
    // A plain movable is not a character and has no feet to report.
    MovableGfx effect;
    EXPECT_FALSE(services->GetBasePos(&effect, &x, &y));
    EXPECT_EQ(services->CreateCharacterGfx("chars\\none.chr", 1), nullptr);
}
