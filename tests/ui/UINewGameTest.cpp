// The new-game screens: the class animations, the hand-over of the chosen
// class after its intro (also against a refusing handler), the portraits
// centred on their position and stepped through, and the screens' pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/ui/UIKit.h"
#include "tools/kit/scene/AniWriter.h"

namespace {

// An automaton whose input 21 plays its move once and whose input 32 is the
// clipping-free "back to the first frame" of the object itself.
Automat* IntroAutomat(int32_t move)
{
    kit::AutDesc desc;
    kit::AutState only;
    only.transitions.push_back(kit::AutTransition{21, 0, {kit::AutStep{move, kit::AutSetup{0, -1, 1, 5}}}});
    desc.states = {only};
    const std::vector<uint8_t> bytes = kit::PackedAutomat(desc);
    scenekit::SpanReader reader(bytes);
    auto* automat = new Automat;
    EXPECT_TRUE(automat->Deserialize(reader));
    return automat;
}

// An animation of `frames` frames of w x h at (x, y).
Animation* Picture(const char* name, int x, int y, int w, int h, int frames = 1)
{
    auto* animation = new Animation;
    for (int i = 0; i < frames; ++i) {
        auto* bitmap = new scenekit::FakeBitmap(name, w, h);
        auto* sprite = new Sprite(100);
        sprite->SetBitmap(bitmap);
        bitmap->Release();
        animation->AddSprite(sprite);
    }
    animation->SetPos(x, y);
    animation->ShowFrame(0);
    return animation;
}

class NewGameScreens : public uikit::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        ui.eventCallback = &uikit::EventRecorder::Callback;
        newGame = new UINewGame;
        ui.newGame = newGame;
    }

    // A class page with the intro and loiter objects of the three classes.
    LevelGfx* ClassPage()
    {
        uikit::PageBuilder page(1024, 768, "select");
        TileGfx* root = page.Root();
        for (const char* name : {"paladin", "priest", "thief"}) {
            root->AddSprite(Picture(name, 0, 0, 100, 200, 4));
            auto* intro = new IGfxMan(root, IntroAutomat(root->sprites.count - 1), root->sprites.data,
                                      root->sprites.count);
            intro->SetName((std::string(name) + "-intro").c_str());
            root->groups.Append(intro);
            for (IGfxMan* g : root->groups)
                g->SetAnimations(root->sprites.data, root->sprites.count);
            page.Button((std::string(name) + "-loiter").c_str(), 0, 300, 100, 100);
        }
        return page.Release();
    }
    // An attribute page with the portrait position at (600, 100) - (700, 240).
    LevelGfx* AttributePage()
    {
        uikit::PageBuilder page(1024, 768, "attributes");
        page.Button("newgame-attribs-portraitpos", 600, 100, 100, 140);
        LevelGfx* built = page.Release();
        built->root->callbacks = newGame;
        return built;
    }

    uikit::EventRecorder events;
    UI ui;
    UINewGame* newGame = nullptr;
};

TEST_F(NewGameScreens, TheHandOverWaitsForTheIntroAndTheHandler)
{
    newGame->classPage = ClassPage();
    Interactive* intro = newGame->FindClassObject(0, true);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(newGame->FindClassObject(3, true), nullptr);
    EXPECT_EQ(newGame->FindClassObject(2, false)->GetName(), std::string("thief-loiter"));

    newGame->SelectClass(&ui, 0);
    newGame->Update(); // the intro starts on this update
    EXPECT_TRUE(newGame->IsIntroPlaying());
    newGame->Update();
    EXPECT_TRUE(events.events.empty()) << "not while the intro plays";

    // The handler refuses: the class stays chosen and is offered again on
    // every frame once the intro has played.
    events.cancel = true;
    Advance(1000);
    newGame->Update();
    newGame->Update();
    EXPECT_FALSE(newGame->IsIntroPlaying());
    const uikit::UIEvent offered{"newgame-selectplayer-paladin_vbe", "normal", "lock", 3};
    ASSERT_FALSE(events.events.empty());
    const size_t offers = events.events.size();
    newGame->Update();
    EXPECT_EQ(events.events.size(), offers + 1);
    for (const uikit::UIEvent& e : events.events)
        EXPECT_EQ(e, offered);
    EXPECT_EQ(newGame->GetPortraitCount(), 0);

    // Let through: the game switches to the attribute page; no portrait
    // files here, so none is added, and the class is no longer pending.
    events.cancel = false;
    events.events.clear();
    newGame->Update();
    newGame->Update();
    EXPECT_EQ(events.events.size(), 1u);
}

TEST_F(NewGameScreens, PortraitsAreCentredAndStepped)
{
    std::unique_ptr<Animation> refused(Picture("p", 0, 0, 60, 80));
    EXPECT_FALSE(newGame->AddPortrait(refused.get())) << "no attribute page";
    newGame->attributePage = AttributePage();
    Animation* boxless = new Animation;
    EXPECT_FALSE(newGame->AddPortrait(boxless));
    delete boxless;
    for (int i = 0; i < 4; ++i) {
        Animation* portrait = Picture("p", 5, 7, 60, 80);
        ASSERT_TRUE(newGame->AddPortrait(portrait));
        Rect box = Rect::Empty();
        ASSERT_TRUE(portrait->GetBoundingRect(box));
        EXPECT_EQ(box, (Rect{620, 130, 680, 210})) << "centred on the position";
    }
    EXPECT_EQ(newGame->GetPortraitIndex(), 0);
    newGame->PreviousPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 3);
    newGame->NextPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 0);
    for (int i = 0; i < 3; ++i)
        newGame->NextPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 3);
    newGame->NextPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 0);

    // Without a page file the class screen has no content; the portraits
    // stay with the screens.
    ui.SetScreen(UI::kScreenClassSelection);
    EXPECT_EQ(newGame->attributePage, nullptr);
    ASSERT_NE(newGame->classPage, nullptr);
    EXPECT_EQ(newGame->GetCurrentPageRoot(), nullptr);
    EXPECT_EQ(newGame->GetPortraitCount(), 4);
}

TEST_F(NewGameScreens, WithoutPortraitsSteppingStaysAtZero)
{
    newGame->PreviousPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 0);
    newGame->NextPortrait();
    EXPECT_EQ(newGame->GetPortraitIndex(), 0);
    newGame->Draw(nullptr, nullptr, nullptr, 0, 0, 0, 0); // nothing to draw
}

} // namespace
