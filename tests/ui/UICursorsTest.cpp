// The mouse cursor: the default cursors loaded for a class, cursors and item
// pictures swapped in place, hiding, the missing mutex, and a cursor moved
// from another thread while the main thread draws and swaps it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/Report.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/scene/AniWriter.h"
#include "ui/UI.h"

namespace {

// Runs the cursor code on small animation files written to a temporary folder, one for each name
// in the cursor file table, so that the default set loads without game data. The tests load that
// set, swap its cursors and item pictures in and out, and follow one shared position that passes
// from the old picture to the new. They also check what happens with an unknown class or without
// the mutex, and finish with a second thread moving the cursor during swaps and draws.
class Cursors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        // Set after the reset above, which would otherwise be free to overwrite it.
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        RegisterBitmap(new scenekit::FakeBitmap("arrow.tga", 16, 16));
        std::filesystem::create_directories("graphics/UI/cursor");
        kit::AniDesc ani = kit::LoopAni({"arrow.tga", "arrow.tga"}, 100);
        for (kit::AniFrame& f : ani.frames)
            f.width = f.height = 16;
        for (const char* file : UICursors::kFiles) {
            std::string path = file;
            // The table's names use backslashes, which are ordinary file name characters outside
            // Windows; with slashes the file lands in the folder created above.
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            ASSERT_TRUE(folder.Write(path, kit::PackedAni(ani)));
        }
    }
    // The bitmap registry outlives the fixture, so the fake arrow is taken out before the next
    // test.
    void TearDown() override { ResetBitmapRegistryForTesting(); }

    testkit::TempFolder folder{"tm_cursors_", true};
};

TEST_F(Cursors, DefaultCursorsAndSwapsKeepThePosition)
{
    UICursors cursors;
    EXPECT_EQ(cursors.GetCurrent(), nullptr);
    cursors.MoveTo(300, 200);
    cursors.Draw(nullptr); // nothing to draw yet
    for (int playerClass = 0; playerClass < 3; ++playerClass) {
        // Called three times on one object: each class's set takes the place of the last, and the
        // default cursor becomes current again.
        cursors.LoadDefaultCursors(playerClass);
        for (Animation* cursor : cursors.animations) {
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(cursor->GetFrameCount(), 2);
        }
        EXPECT_EQ(cursors.GetCurrent(), cursors.animations[UICursors::kDefault]);
    }
    cursors.MoveTo(300, 200);
    // Only the default cursor has been moved so far; the fight cursor gets 300, 200 from the swap
    // itself.
    cursors.SetCursor(cursors.animations[UICursors::kFight]);
    EXPECT_EQ(cursors.GetCurrent()->x, 300);
    EXPECT_EQ(cursors.GetCurrent()->y, 200);
    EXPECT_FALSE(cursors.IsItemCursor());

    Animation empty;
    cursors.SetItemCursor(&empty);
    EXPECT_EQ(cursors.GetCurrent(), cursors.animations[UICursors::kFight]) << "a picture without frames";
    cursors.SetItemCursor(nullptr);
    EXPECT_EQ(cursors.GetCurrent(), cursors.animations[UICursors::kFight]);
    // A copy on the test's stack, with frames so that it is accepted. The cursors only borrow it:
    // if FreeCursors below deleted it, the program would break.
    Animation picture(*cursors.animations[UICursors::kDrop]);
    cursors.SetItemCursor(&picture);
    EXPECT_EQ(cursors.GetCurrent(), &picture);
    EXPECT_EQ(picture.x, 300);
    EXPECT_TRUE(cursors.IsItemCursor());

    // Hidden while blind, it still follows the mouse.
    cursors.shown = false;
    cursors.MoveTo(10, 20);
    cursors.Draw(nullptr);
    EXPECT_EQ(picture.x, 10);
    cursors.shown = true;
    cursors.FreeCursors();
    EXPECT_EQ(cursors.GetCurrent(), nullptr) << "the picture is dropped, not deleted";
    EXPECT_EQ(cursors.animations[UICursors::kDefault], nullptr);
}

TEST_F(Cursors, FailuresAreReported)
{
    scenekit::LogCapture log;
    UICursors cursors;
    // Valid classes are 0 to 2, so 3 is the first one past the end; nothing is loaded, not even
    // the first slot.
    cursors.LoadDefaultCursors(3);
    EXPECT_TRUE(log.Contains("Unknown UI flag in UI::InitDefCursors"));
    EXPECT_EQ(cursors.GetCurrent(), nullptr);
    EXPECT_EQ(cursors.animations[0], nullptr);

    // A valid class still loads after the failure, and gives the mutex check a cursor that could
    // move.
    cursors.LoadDefaultCursors(1);
    ASSERT_NE(cursors.GetCurrent(), nullptr);
    cursors.DropMutexForTesting();
    cursors.MoveTo(50, 60);
    EXPECT_TRUE(log.Contains("ERROR: hCursorMutex is NULL in UICursors"));
    EXPECT_NE(cursors.GetCurrent()->x, 50) << "nothing moves without the mutex";
}

// Run by hand under ThreadSanitizer as well: the mouse thread moves the
// cursor while the main thread swaps and draws it.
TEST_F(Cursors, AMoveFromAnotherThreadWhileDrawing)
{
    UI ui;
    ui.InitDefCursors(UI::kPriest);
    // Copied before the thread starts, because the copy reads the position that the mouse thread
    // would be writing.
    Animation picture(*ui.cursors.animations[UICursors::kPickUp]);
    std::atomic<bool> stop{false};
    std::thread mouse([&] {
        for (int i = 0; !stop.load(); ++i)
            ui.cursors.MoveTo(i % 1024, i % 768);
    });
    for (int frame = 0; frame < 2000; ++frame) {
        // Steps through the whole default set; on frames 0, 3, 6 and so on the item picture then
        // replaces the cursor just set, so both kinds of swap meet the moves.
        ui.cursors.SetCursor(ui.cursors.animations[frame % UICursors::kCursorCount]);
        if (frame % 3 == 0)
            ui.cursors.SetItemCursor(&picture);
        ui.cursors.Draw(&ui);
    }
    // The flag must be set before the join, or the mouse loop would never end. After the join this
    // is the only thread, so the checks below are exact.
    stop = true;
    mouse.join();
    ui.cursors.SetCursor(nullptr);
    ui.cursors.MoveTo(7, 8);
    ui.cursors.SetCursor(ui.cursors.animations[0]);
    // Repeated now that a cursor is set, so the expected 7 does not depend on whether the move
    // made without one was remembered.
    ui.cursors.MoveTo(7, 8);
    EXPECT_EQ(ui.cursors.GetCurrent()->x, 7);
}

} // namespace
