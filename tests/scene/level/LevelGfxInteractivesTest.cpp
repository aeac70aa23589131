// The scene's dynamic interactives (adding, inserting, taking out, deleting,
// the followed object, updates that take an object out, the visits) and the
// camera's one-second average.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "tests/scene/KitCharacterGfx.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/level/LevelKit.h"

using levelkit::SceneState;
using levelkit::Strings;
using levelkit::Walker;

namespace {

// What the updating walker of a case takes out.
Walker* removedByUpdate = nullptr;

std::string Names(LevelGfx& scene)
{
    std::string out;
    for (int i = 0; i < scene.GetInteractiveCount(); ++i)
        out += scene.GetInteractive(i)->name;
    return out;
}

class LevelGfxInteractivesTest : public ::testing::Test {
protected:
    Walker* Make(const char* name, int y = 0) { return new Walker(name, 0, y, Rect{0, 0, 1, 1}, &log, &destroyed); }

    Strings log;
    int destroyed = 0;
};

TEST_F(LevelGfxInteractivesTest, AddingInsertingRemovingAndDeleting)
{
    Walker* a = Make("a");
    Walker* b = Make("b");
    Walker* c = Make("c");
    Walker* d = Make("d");
    {
        LevelGfx scene;
        scene.AddInteractive(a);
        scene.AddInteractive(nullptr);
        scene.AddInteractive(c);
        scene.InsertInteractiveAt(b, 1);
        scene.InsertInteractiveAt(d, 3); // past the last entry: refused
        scene.InsertInteractiveAt(d, -1);
        scene.InsertInteractiveAt(nullptr, 0);
        EXPECT_EQ(Names(scene), "abc");
        scene.InsertInteractiveAt(d, 0);
        EXPECT_EQ(Names(scene), "dabc");

        // Taking out keeps the object; only clearFollowed stops the camera.
        scene.SetFollowedInteractive(a);
        scene.RemoveInteractive(a, false);
        EXPECT_EQ(scene.GetFollowedInteractive(), a);
        scene.AddInteractive(a);
        scene.RemoveInteractiveAt(3, true);
        EXPECT_EQ(scene.GetFollowedInteractive(), nullptr);
        scene.RemoveInteractiveAt(7, true);
        EXPECT_EQ(Names(scene), "dbc");
        EXPECT_EQ(destroyed, 0);

        // Deleting takes the entry out and deletes the object.
        scene.SetFollowedInteractive(b);
        scene.DeleteInteractive(b);
        EXPECT_EQ(scene.GetFollowedInteractive(), nullptr);
        scene.DeleteInteractive(a); // not listed: nothing
        scene.DeleteInteractiveAt(5);
        EXPECT_EQ(Names(scene), "dc");
        EXPECT_EQ(destroyed, 1);

        // What is not placed in a level cannot be followed.
        TileGfx node;
        scene.SetFollowedInteractive(&node);
        EXPECT_EQ(scene.GetFollowedInteractive(), nullptr);
    }
    // The scene deletes what it still holds.
    EXPECT_EQ(destroyed, 3);
    delete a;
}

TEST_F(LevelGfxInteractivesTest, UpdateAndStartTimesReachEveryObjectAndTheTree)
{
    LevelGfx scene;
    scene.root = levelkit::Ground(10, 10, &log);
    scene.root->sprites[0]->state = Animation::PLAY_LOOP;
    Walker* quitter = Make("q");
    quitter->scene = &scene;
    quitter->onUpdate = [](Walker* self) { self->scene->DeleteInteractive(self); };
    Walker* skipped = Make("s");
    Walker* last = Make("l");
    scene.AddInteractive(quitter);
    scene.AddInteractive(skipped);
    scene.AddInteractive(last);
    scene.Update();
    // The one that took itself out moved the next down: it waits a pass.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(skipped->updates, 0);
    EXPECT_EQ(last->updates, 1);
    scene.Update();
    EXPECT_EQ(skipped->updates, 1);

    scene.SetStartTime(1234, true);
    EXPECT_EQ(skipped->startTime, 1234);
    EXPECT_EQ(last->startTime, 1234);
    EXPECT_EQ(scene.root->sprites[0]->startTime, 1234);
}

// Entries taken out of a long list, from anywhere and in any way, leave the
// rest in their order; what an update takes out skips the next entry only
// when it lay at or before the one updated, as in a list that moves down.
TEST_F(LevelGfxInteractivesTest, TakingEntriesOutKeepsTheOrderOfTheRest)
{
    LevelGfx scene;
    std::vector<Walker*> w;
    for (char c = 'a'; c <= 'z'; ++c) {
        w.push_back(Make(std::string(1, c).c_str()));
        scene.AddInteractive(w.back());
    }
    for (int i = 1; i < 26; i += 3)
        scene.RemoveInteractive(w[size_t(i)], false); // b e h k n q t w z
    scene.DeleteInteractive(w[2]);                     // c
    scene.DeleteInteractiveAt(0);                      // a
    scene.RemoveInteractiveAt(scene.GetInteractiveCount() - 1, false); // y
    EXPECT_EQ(Names(scene), "dfgijlmoprsuvx");
    EXPECT_FALSE(scene.RemoveInteractive(w[1], false)) << "not listed any more";
    scene.AddInteractive(w[1]);
    scene.InsertInteractiveAt(w[4], 1);
    EXPECT_EQ(Names(scene), "defgijlmoprsuvxb");
    EXPECT_EQ(destroyed, 2);
    for (int i = 7; i < 26; i += 3)
        delete w[size_t(i)]; // taken out, not deleted
    delete w[24];

    struct Case {
        const char* what;
        int updater, removed; // indices into the list "dfgijl"
        const char* updated;  // in the first pass
    };
    const Case cases[] = {
        {"itself", 2, 2, "dfgjl"},        // the one after it waits
        {"one before it", 2, 0, "dfgjl"}, // so does the one after it
        {"one after it", 2, 4, "dfgil"},  // nothing is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelGfx pass;
        std::vector<Walker*> listed;
        for (const char* n : {"x", "d", "f", "g", "i", "j", "l"}) {
            listed.push_back(Make(n));
            pass.AddInteractive(listed.back());
        }
        pass.DeleteInteractive(listed[0]); // a gap before them all
        listed.erase(listed.begin());
        Walker* removed = listed[size_t(c.removed)];
        removedByUpdate = removed;
        listed[size_t(c.updater)]->scene = &pass;
        listed[size_t(c.updater)]->onUpdate = [](Walker* self) {
            self->scene->RemoveInteractive(removedByUpdate, false);
            self->onUpdate = nullptr;
        };
        pass.Update();
        std::string updated;
        for (Walker* m : listed)
            if (m->updates)
                updated += m->name;
        EXPECT_EQ(updated, c.updated);
        delete removed;
    }
}

TEST_F(LevelGfxInteractivesTest, AnEffectThatEndsIsDeletedByItsScene)
{
    scenekit::TestClock clock(5000000);
    LevelGfx scene;
    auto* flash = new MovableGfx;
    flash->owner = &scene;
    flash->endMode = MovableGfx::kEndAtTime;
    flash->endAction = MovableGfx::kEndActionDelete;
    flash->startTime = clock.Now();
    flash->duration = 1000;
    scene.AddInteractive(flash);
    scene.Update();
    EXPECT_EQ(scene.GetInteractiveCount(), 1);
    clock.Advance(2000);
    scene.Update();
    EXPECT_EQ(scene.GetInteractiveCount(), 0);
}

TEST_F(LevelGfxInteractivesTest, VisitsGoThroughTheObjectsThenTheTree)
{
    struct Collect : InteractivesVisitor {
        bool Visit(Interactive* object, void*) override
        {
            names += object->name ? object->name : "-";
            return names.size() < limit;
        }
        std::string names;
        size_t limit = 100;
    };
    LevelGfx scene;
    Collect none;
    EXPECT_FALSE(scene.EnumerateInteractives(none)); // no root
    scene.root = treekit::Node("R", 0, 0, 10, 10);
    TileGfx* hidden = treekit::Node("H", 0, 0, 5, 5);
    hidden->Hide();
    scene.root->AddChild(hidden);
    auto* lever = new IGfxMan(nullptr, nullptr, nullptr, 0);
    lever->SetName("L");
    hidden->groups.Append(lever);
    scene.AddInteractive(Make("a"));
    scene.AddInteractive(Make("b"));

    Collect all;
    EXPECT_TRUE(scene.EnumerateInteractives(all));
    EXPECT_EQ(all.names, "abRHL");
    Collect shown;
    EXPECT_TRUE(scene.EnumerateShownInteractives(shown));
    EXPECT_EQ(shown.names, "abR");
    Collect stop;
    stop.limit = 1;
    EXPECT_FALSE(scene.EnumerateInteractives(stop));
    EXPECT_EQ(stop.names, "a");

    // Sprite order questions; bad arguments are reported.
    scenekit::LogCapture reports;
    Animation* first = treekit::Picture("one", 0, 0, 1, 1);
    Animation* second = treekit::Picture("two", 0, 0, 1, 1);
    scene.root->AddSprite(first);
    hidden->AddSprite(second);
    EXPECT_EQ(scene.IsBefore(first, second), 1);
    EXPECT_EQ(scene.IsBefore(second, first), -1);
    EXPECT_EQ(scene.IsBefore(first, nullptr), 0);
    EXPECT_TRUE(reports.Contains("Invalid params in LevelGfx::IsBefore"));
}

// ---- the camera ----------------------------------------------------------------------------------------

class LevelGfxCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeView = true;
        scene.root = treekit::Node("root", 0, 0, 4000, 4000);
        scene.viewRect = Rect{0, 0, 100, 60};
        hero = new Walker("hero", 0, 0, Rect{0, 0, 1, 1}, &log);
        scene.AddInteractive(hero);
        scene.SetFollowedInteractive(hero);
    }
    // One frame with the hero at (x, y); answers the view's centre.
    std::pair<int, int> Frame(int x, int y)
    {
        hero->x = x, hero->y = y;
        scene.Display(true, true);
        return {(scene.viewRect.left + scene.viewRect.right) / 2, (scene.viewRect.top + scene.viewRect.bottom) / 2};
    }

    SceneState state;
    scenekit::TestClock clock{10000000};
    Strings log;
    LevelGfx scene;
    Walker* hero = nullptr;
};

TEST_F(LevelGfxCameraTest, TheViewCentresOnTheAverageOfTheLastSecond)
{
    EXPECT_EQ(Frame(1000, 500), (std::pair{1000, 500}));
    clock.Advance(100000);
    EXPECT_EQ(Frame(1100, 800), (std::pair{1050, 650}));
    clock.Advance(100000);
    EXPECT_EQ(Frame(1300, 800), (std::pair{1133, 700})); // 3400 / 3 truncated

    // Without a followed object the view stays where it was put.
    scene.SetFollowedInteractive(nullptr);
    scene.SetViewPos(7, 9);
    Frame(2000, 2000);
    EXPECT_EQ(scene.viewRect.left, 7);
}

TEST_F(LevelGfxCameraTest, SamplesOlderThanASecondLeaveTheAverage)
{
    Frame(0, 0);
    clock.Advance(1000000); // exactly one second old: still counts
    EXPECT_EQ(Frame(1000, 0).first, 500);
    clock.Advance(1);       // the first sample is now too old, and ends the walk
    EXPECT_EQ(Frame(2000, 0).first, 1500);
}

TEST_F(LevelGfxCameraTest, ResettingKeepsOnlyTheNewestSample)
{
    Frame(0, 0);
    clock.Advance(1000);
    Frame(600, 0);
    scene.ResetCameraHistory();
    clock.Advance(1000);
    // The newest old sample (600) still counts once.
    EXPECT_EQ(Frame(1000, 0).first, 800);

    // Following another object keeps the history: the view eases over.
    Walker* other = new Walker("other", 0, 0, Rect{0, 0, 1, 1}, &log);
    scene.AddInteractive(other);
    scene.SetFollowedInteractive(other);
    other->x = 3000;
    clock.Advance(1000);
    scene.Display(true, true);
    EXPECT_EQ((scene.viewRect.left + scene.viewRect.right) / 2, (600 + 1000 + 3000) / 3);
}

TEST_F(LevelGfxCameraTest, AClockAtZeroCentresOnThePosition)
{
    clock.Set(0);
    EXPECT_EQ(Frame(300, 200), (std::pair{300, 200}));
    EXPECT_EQ(Frame(500, 200), (std::pair{500, 200}));
}

TEST_F(LevelGfxCameraTest, ACharacterIsFollowedByItsFeet)
{
    scenekit::FakeCharacterGfx characters;
    auto* guard = new scenekit::FakeCharacter;
    guard->x = 400, guard->y = 300;
    guard->baseDx = -20, guard->baseDy = 15;
    scene.AddInteractive(guard);
    scene.SetFollowedInteractive(guard);
    scene.Display(true, true);
    EXPECT_EQ(scene.viewRect, (Rect{330, 285, 430, 345})); // centred on (380, 315)
    // Other objects by their position.
    scene.SetFollowedInteractive(hero);
    EXPECT_EQ(Frame(0, 0), (std::pair{(380 + 0) / 2, (315 + 0) / 2}));
}

} // namespace
