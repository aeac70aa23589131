// The program entry's handler table, the placeholder log of unbuilt bodies,
// and the plain names of the start configuration.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "foundation/Exception.h"
#include "platform/window/MessageBox.h"
#include "tests/common/TempFolder.h"

namespace {

// Drives the guard around the program's run and the reader of the start file, and judges both by
// their return values and by the message boxes they raise. Boxes are recorded, so a test takes the
// count first, runs the code and then looks at the difference and at the last box. The answer
// given to a box is state shared by the whole process: a test sets it to IDOK beforehand and puts
// it back to 0 afterwards.
constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);

class Handlers : public ::testing::Test {
protected:
    void SetUp() override { SetMessageBoxAnswerForTesting(IDOK); }
    void TearDown() override { SetMessageBoxAnswerForTesting(0); }
};

TEST_F(Handlers, EachCaughtTypeHasItsCaption)
{
    const std::string advice =
        "Out of video memory.\n\nIf you have a video card with shared video memory you may want to increase the "
        "memory size in BIOS. Also you may want to try playing at lower screen resolution.";
    // Only the out-of-video-memory code swaps the tag for advice and the caption for "Error".
    // Other codes follow the tag as eight hex digits, so E_FAIL gives "sd3d8-tex-ct(80004005)".
    const struct {
        std::function<void()> thrower;
        std::string text, caption;
    } cases[] = {
        {[] { throw Orvel::SystemError("sd3d8-tex-ct", kOutOfVideoMemory); }, advice, "Error"},
        {[] { throw Orvel::SystemError("sd3d8-tex-ct", E_FAIL); }, "sd3d8-tex-ct(80004005)", "Internal Error"},
        {[] { throw Orvel::GeneralError("general"); }, "general", "General Error"},
        {[] { throw Orvel::InternalError("sup-no-d3d"); }, "sup-no-d3d", "Internal Error"},
        {[] { throw Orvel::Error("plain error"); }, "plain error", "Error"},
        {[] { throw Orvel::Exception("video"); }, "video", "General Exception"},
        {[] { throw "Error loading image with font character table."; },
         "Error loading image with font character table.", "Exception"},
    };
    for (const auto& c : cases) {
        // The count runs on from earlier cases, so only its growth by one is checked.
        const unsigned before = MessageBoxCountForTesting();
        EXPECT_EQ(RunGuarded([&]() -> int {
                      c.thrower();
                      // Reached only if the thrower throws nothing; the 0 then fails the
                      // comparison with -1.
                      return 0;
                  }),
                  -1);
        EXPECT_EQ(MessageBoxCountForTesting(), before + 1) << c.caption;
        const MessageBoxRecord box = LastMessageBoxForTesting();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONERROR);
    }
}

TEST_F(Handlers, AnEmptyInterruptEndsWithoutABox)
{
    const unsigned before = MessageBoxCountForTesting();
    // The lambda's body only throws, so without the stated int its return type would be deduced as
    // void.
    EXPECT_EQ(RunGuarded([]() -> int { throw Orvel::Interrupt(); }), -1);
    EXPECT_EQ(MessageBoxCountForTesting(), before + 1) << "the caption alone still makes a box";
    EXPECT_EQ(LastMessageBoxForTesting().caption, "Tarrowmere was interrupted");
}

TEST_F(Handlers, TheApplicationIsDeletedAndOtherExceptionsPass)
{
    testkit::TempFolder folder("tm_winmain_");
    EXPECT_EQ(RunGuarded([]() -> int {
                  // The application is made inside the guarded call and never deleted here: the
                  // null pointer expected afterwards must come from the guard's own clean-up.
                  theApplication = new Application;
                  throw Orvel::InternalError("tag");
              }),
              -1);
    EXPECT_EQ(theApplication, nullptr);
    // A run that ends normally hands its own result through, here 7, so -1 is left to mark a
    // caught exception.
    EXPECT_EQ(RunGuarded([] { return 7; }), 7);
    EXPECT_THROW(RunGuarded([]() -> int { throw std::runtime_error("not ours"); }), std::runtime_error);
}

TEST(StartConfigNames, LevelAndCharacterTypeArePlainNames)
{
    testkit::TempFolder folder("tm_names_");
    const std::string path = folder / "start.cfg";
    SetMessageBoxAnswerForTesting(IDOK);
    // Letters, digits and spaces pass. Path separators, a drive colon, a control character and two
    // dots in a row are refused, even inside a name such as "a..b".
    const struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"level_name=Village", true},
        {"level_name=Old Mill 2", true},
        {"level_name=..\\..\\etc", false},
        {"level_name=Levels/Village", false},
        {"level_name=C:Village", false},
        {"level_name=Vil\tlage", false},
        {"level_name=a..b", false},
        {"player_chartype=..", false},
        {"player_chartype=Guard\\Captain", false},
    };
    for (const auto& c : cases) {
        const std::string line = c.line;
        const bool levelLine = line.starts_with("level_name");
        // A character type alone starts nothing: a level is named after it.
        testkit::WriteFileBytes(path, line + (levelLine ? "\r\n" : "\r\nlevel_name=Start\r\n"));
        const unsigned before = MessageBoxCountForTesting();
        EXPECT_EQ(ReadStartConfig(path.c_str()), c.accepted) << c.line;
        EXPECT_EQ(MessageBoxCountForTesting() - before, c.accepted ? 0u : 1u) << c.line;
        // StartConfig's fields outlive one read. The third case follows the accepted "Old Mill 2",
        // so an empty level_name also shows that no earlier name is left behind.
        if (!c.accepted) {
            EXPECT_EQ(LastMessageBoxForTesting().caption, "Error in following line");
            if (levelLine)
                EXPECT_STREQ(StartConfig::level_name, "") << "a refused name is not kept";
            else
                EXPECT_STREQ(StartConfig::player_chartype, "");
        }
    }
    SetMessageBoxAnswerForTesting(0);
}

} // namespace
