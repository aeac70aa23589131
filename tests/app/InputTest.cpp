// Input: the default bindings, mouse acceleration and disturbance, the
// cursor area, device buffers and the event queue, walk and edge keys, the
// release filters, swapped buttons and characters.
#include <gtest/gtest.h>

#include <vector>

#include "app/Input.h"
#include "platform/core/Random.h"
#include "platform/window/Window.h"

namespace {

// Leaves every message to the default handling: the tests feed the devices directly, not through
// window messages.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// The tests share one pattern: feed device changes, call Update to turn them into events, then
// read the queue. In the codes, 0x80000000 marks a press, 0x40000000 a release, and neither a held
// button or key.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "InputTest";
        // The result is not checked, because the class stays registered after the first test and
        // registering it again fails. The check on the window below covers a real failure.
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "InputTest", "InputTest", WS_OVERLAPPEDWINDOW, 0, 0, 660, 500, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The input goes first, while its window still exists. The focus loss after it clears the
        // fed device state, which belongs to no Input and would carry over into the next test.
        Input::Destroy(input);
        DirectInputFeedFocus(window, false); // lets go of every key and button
        DirectInputFeedFocus(window, true);
        // The swap is a global setting too, so it is put back here even for tests that never
        // changed it.
        SetMouseButtonsSwappedForTesting(false);
        DestroyWindow(window);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            ;
    }

    // The size sets the cursor's area and its starting point, so 640 by 480 starts at 320, 240.
    // Tests that measure movement ask for 10000 to stay clear of the edges.
    void Create(int width = 640, int height = 480)
    {
        ASSERT_TRUE(Input::Create(input, window, nullptr, width, height, true));
    }

    // Reading empties the queue, so a second call returns only what was posted since. Tests use
    // this to separate their steps.
    std::vector<InputEvent> Events()
    {
        std::vector<InputEvent> out;
        InputEvent e{};
        while (input->GetEvent(&e))
            out.push_back(e);
        return out;
    }

    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> out;
        for (const InputEvent& e : Events())
            out.push_back(e.code);
        return out;
    }

    // Starts from -1, which the cursor area never yields, so a position that was not filled in
    // cannot pass for a real one.
    int CursorX()
    {
        int p[2] = {-1, -1};
        input->GetCursorPos(p);
        return p[0];
    }

    HWND window = nullptr;
    // Null until Create. A test must call that before it feeds or reads anything.
    Input* input = nullptr;
};

TEST_F(InputTest, CreateMakesTheDefaultBindingsAndCentresTheCursor)
{
    Create(640, 480);
    int p[2];
    input->GetCursorPos(p);
    EXPECT_EQ(p[0], 320);
    EXPECT_EQ(p[1], 240);
    EXPECT_TRUE(input->IsMouseAcquired());
    EXPECT_TRUE(input->IsKeyboardAcquired());
    // The high bits of a word say when it fires: the arrow words have none and repeat while held,
    // 0x80000000 is for a press alone, and button 0 carries the release bit.
    const struct {
        int slot;
        uint32_t word;
    } cases[] = {
        {DIK_LEFT, 0x00},           {DIK_NUMPAD7, 0x01},        {DIK_DOWN, 0x06},
        {DIK_R, 0x80000010},        {DIK_1, 0x80000020},        {DIK_0, 0x80000029},
        {DIK_ESCAPE, 0x80000101},   {DIK_F7, 0x80001007},       {DIK_X, 0x80001104},
        {kSlotWheelUp, 0x30},       {kSlotWheelDown, 0x31},     {kSlotMouseButton0, 0x40000012},
        {kSlotMouseButton0 + 1, 0x40000013}, {kSlotMouseButton0 + 2, kUnbound}, {DIK_E, kUnbound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input->GetBinding(c.slot), c.word) << "slot " << c.slot;
    // Slot 266 takes no binding: BindKey has no effect on it and GetBinding still answers
    // kUnbound.
    input->BindKey(266, 5);
    EXPECT_EQ(input->GetBinding(266), kUnbound);
}

TEST_F(InputTest, SwappedButtonsExchangePrimaryAndSecondary)
{
    SetMouseButtonsSwappedForTesting(true);
    Create();
    // Press and release both happen before the one Update and must still come out as two events,
    // in order. Button 0 normally gives 0x12; swapped, it gives 0x13.
    DirectInputFeedMouseButton(0, true);
    DirectInputFeedMouseButton(0, false);
    input->Update();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x80000013, 0x40000013}));
}

TEST_F(InputTest, MouseAcceleration)
{
    Create(10000, 10000);
    // The cases sit on both sides of the two thresholds. Up to 5 the move is unchanged, from 6 to
    // 35 it is doubled (35 gives 70), and from 36 it is multiplied by four (36 gives 144). The
    // sign does not matter.
    const struct {
        int delta, moved;
    } cases[] = {{5, 5}, {6, 12}, {35, 70}, {36, 144}, {-6, -12}, {-36, -144}, {1, 1}};
    for (const auto& c : cases) {
        // Back to the middle each time, so that the moves do not add up and none is cut off at an
        // edge.
        input->SetCursorPos(5000, 5000);
        DirectInputFeedMouseMotion(c.delta, 0);
        input->Update();
        EXPECT_EQ(CursorX() - 5000, c.moved) << "a move of " << c.delta;
    }
    input->SetAcceleration(0);
    input->SetCursorPos(5000, 5000);
    DirectInputFeedMouseMotion(36, 0);
    input->Update();
    EXPECT_EQ(CursorX(), 5036) << "0 switches acceleration off";
}

TEST_F(InputTest, InversionComesBeforeTheJitter)
{
    Create(10000, 10000);
    input->mouseInverted = true;
    input->mouseJitter = true;
    for (uint32_t seed : {1u, 77u, 12345u}) {
        GameSRand(seed);
        // Scales a random number to -15 up to 15: 0 gives -15, and 32767 * 31 / 32768 is 30 in
        // whole numbers, which gives 15.
        const int jitter = GameRand() * 31 / 32768 - 15;
        // The same seed again, so that Update draws the number just predicted. This holds only
        // while the jitter in x is the first draw Update makes.
        GameSRand(seed);
        input->SetCursorPos(5000, 5000);
        DirectInputFeedMouseMotion(10, 0); // accelerated to 20, inverted to -20, then jittered
        input->Update();
        // With the two steps the other way round the jitter's sign would be turned as well, and
        // the result would be 5000 - 20 - jitter.
        EXPECT_EQ(CursorX(), 5000 - 20 + jitter) << "seed " << seed;
        EXPECT_GE(jitter, -15);
        EXPECT_LE(jitter, 15);
    }
}

TEST_F(InputTest, CursorStaysInsideItsArea)
{
    Create();
    // Swapping each axis turns this into 0 to 100 by 0 to 50. The far edges are outside the area,
    // so 500, 500 ends at 99, 49.
    input->SetCursorArea(100, 50, 0, 0); // given backwards: swapped per axis
    int p[2];
    input->SetCursorPos(500, 500);
    input->GetCursorPos(p);
    EXPECT_EQ(p[0], 99) << "never the right edge itself";
    EXPECT_EQ(p[1], 49);
    input->SetCursorPos(-5, -5);
    input->GetCursorPos(p);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    // Movement from the mouse is held to the same area as SetCursorPos: a push to the left at 0
    // stays at 0.
    DirectInputFeedMouseMotion(-100, 0);
    input->Update();
    EXPECT_EQ(CursorX(), 0);
    input->SetCursorPos(90, 40);
    // The new area applies at once, with no Update between: 90, 40 becomes 19, 19.
    input->SetCursorArea(0, 0, 20, 20);
    input->GetCursorPos(p);
    EXPECT_EQ(p[0], 19) << "a smaller area pulls the cursor in";
    EXPECT_EQ(p[1], 19);
}

TEST_F(InputTest, WalkKeysRepeatWhileHeldAndEdgeKeysOnlyPress)
{
    Create();
    DirectInputFeedKey(DIK_LEFT, true);
    DirectInputFeedKey(DIK_R, true);
    for (int read = 0; read < 3; ++read)
        input->Update();
    // Keys are looked at in scan-code order: R (0x13) before the left arrow (0xCB).
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x80000010, 0x80000000, 0x00000000, 0x00000000}));
    // The queue was emptied just above, so anything found after this Update could come only from
    // the releases.
    DirectInputFeedKey(DIK_LEFT, false);
    DirectInputFeedKey(DIK_R, false);
    input->Update();
    EXPECT_TRUE(Codes().empty()) << "key releases are not reported";
}

TEST_F(InputTest, EventsCarryTheCursorAndMouseButtonsReportPressHeldAndRelease)
{
    Create();
    input->SetCursorPos(12, 34);
    DirectInputFeedMouseButton(0, true);
    // The first Update reports the press. The second gets no new record and reports the button as
    // held.
    input->Update();
    input->Update();
    DirectInputFeedMouseButton(0, false);
    // One notch upwards. It is fed after the release and read by the same Update, so it must come
    // after it in the queue.
    DirectInputFeedMouseWheel(120);
    input->Update();
    const std::vector<InputEvent> events = Events();
    // An ASSERT, because the checks below index the vector up to 3.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, 0x80000012u);
    EXPECT_EQ(events[0].x, 12);
    EXPECT_EQ(events[0].y, 34);
    EXPECT_EQ(events[1].code, 0x12u) << "held";
    EXPECT_EQ(events[2].code, 0x40000012u);
    EXPECT_EQ(events[3].code, 0x80000030u) << "the wheel";
}

TEST_F(InputTest, BlockAndIgnoreUntilRelease)
{
    Create();
    // Block: the held events go, the release arrives and ends the block.
    DirectInputFeedMouseButton(0, true);
    input->Update();
    // The press is already queued at this point and must vanish as well: the list below begins
    // with the release, followed by the second press.
    input->BlockUntilRelease(0x12);
    input->Update();
    DirectInputFeedMouseButton(0, false);
    input->Update();
    DirectInputFeedMouseButton(0, true);
    input->Update();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x40000012, 0x80000012}));
    // Lets the button go and throws the events away, so that the second half starts with no button
    // down and an empty queue.
    DirectInputFeedMouseButton(0, false);
    input->Update();
    Events();

    // Ignore: the rest of the click goes, its release too; the next press passes.
    DirectInputFeedMouseButton(0, true);
    input->Update();
    // Unlike the block, this also drops the release, so of two presses, one release and the held
    // event between them a single press is left.
    input->IgnoreUntilRelease(0x12);
    input->Update();
    DirectInputFeedMouseButton(0, false);
    input->Update();
    DirectInputFeedMouseButton(0, true);
    input->Update();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x80000012}));
}

TEST_F(InputTest, DeviceBufferOverflowFallsBackToTheState)
{
    Create(10000, 10000);
    input->SetCursorPos(5000, 5000);
    // Forty moves of 1 fill the buffer. Had they been applied, the cursor would be at 5040.
    for (int i = 0; i < 40; ++i)
        DirectInputFeedMouseMotion(1, 0);
    DirectInputFeedMouseButton(0, true); // the 41st record is lost
    input->Update();
    EXPECT_EQ(CursorX(), 5000) << "the records of an overflowed read are dropped";
    // The button is seen from the state (held, not pressed), and as a button
    // still down that no record mentioned.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x12, 0x12}));

    // Even steps press and odd ones release, so the last, i = 40, leaves the key down.
    for (int i = 0; i < 41; ++i)
        DirectInputFeedKey(DIK_W, i % 2 == 0); // ends down
    input->Update();
    const std::vector<uint32_t> codes = Codes();
    ASSERT_FALSE(codes.empty());
    // Only the last code is checked, since mouse button 0 is still down from above and adds its
    // own events before the keyboard's.
    EXPECT_EQ(codes.back(), 0x80000017u) << "the key is seen from the state as pressed";
}

TEST_F(InputTest, QueueKeepsTheFirstFortyEvents)
{
    Create();
    // PostChar puts events straight into the queue, so no Update is needed. The characters run
    // from 'A' to 'h'; the 41st, 'i', finds the queue full and is dropped.
    input->SetCharMode(true);
    EXPECT_FALSE(input->IsKeyboardAcquired());
    for (uint32_t c = 0; c < 41; ++c)
        input->PostChar('A' + c, kInputPress);
    const std::vector<uint32_t> codes = Codes();
    ASSERT_EQ(codes.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(codes[i], ((('A' + i) & 0xFF) | kInputCharacter | kInputPress));
}

TEST_F(InputTest, CharactersAndTheSwallowedEscape)
{
    Create();
    input->PostChar('a', kInputPress);
    EXPECT_TRUE(Codes().empty()) << "characters need the character mode";
    input->SetCharMode(true);
    // The press, the repeat and the release of the escape that follow are all dropped. The release
    // ends the swallowing, so the fourth call is the first to get through.
    input->SwallowEscape();
    input->PostChar(27, kInputPress);
    input->PostChar(27, 0);
    input->PostChar(27, kInputRelease); // ends the swallowing
    input->PostChar(27, kInputPress);
    // 0x141 is cut to 0x41, an 'A'. With 0 as its second argument the event carries no press flag.
    input->PostChar(0x141, 0); // the low byte only
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{27 | kInputCharacter | kInputPress, 0x41 | kInputCharacter}));

    // Key actions stop in character mode (the read acquires the keyboard
    // again, but posts nothing) and come back after it.
    DirectInputFeedKey(DIK_I, true);
    input->Update();
    EXPECT_TRUE(Codes().empty());
    input->SetCharMode(false);
    EXPECT_TRUE(input->IsKeyboardAcquired());
    // The key is still down from the character mode, so it is released and pressed again to make a
    // new press.
    DirectInputFeedKey(DIK_I, false);
    DirectInputFeedKey(DIK_I, true);
    input->Update();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x80000015}));
}

TEST_F(InputTest, ReacquiringSeesWhatIsHeld)
{
    Create();
    input->UnacquireAll();
    // Fed while nothing is acquired, so these changes can be learnt only from the device state
    // when the input acquires again.
    DirectInputFeedMouseButton(1, true);
    DirectInputFeedKey(DIK_LMENU, true);
    input->AcquireAll();
    input->Update();
    // A button held (once from the acquiring poll, once as still down), a key pressed.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x13, 0x13, 0x80000016}));
    EXPECT_TRUE(input->IsActionDown(0x80000016));
    DirectInputFeedKey(DIK_UP, true);
    input->Update();
    // Word 0x02 belongs to both the keypad's 8 and the up arrow. IsActionDown looks only at the
    // first slot with the word, so the arrow held down does not count.
    EXPECT_FALSE(input->IsActionDown(0x02)) << "the first slot of the word is the keypad's 8, which is up";
}

TEST_F(InputTest, LostDevicesAreAcquiredAgainByTheNextRead)
{
    Create();
    // The focus is back before the read, yet the devices stay lost until Update acquires them. The
    // key must come out as exactly one press.
    DirectInputFeedFocus(window, false);
    DirectInputFeedFocus(window, true);
    DirectInputFeedKey(DIK_T, true);
    input->Update(); // lost: acquired again, the state shows the key
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{0x80000011}));
}

} // namespace
