// DirectInput over SDL: device set-up, buffered records and their overflow,
// state reads, acquiring and losing a foreground device, the scan-code table;
// and the window calls the game's start-up and shutdown use.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/d3d8/D3DX8.h"
#include "platform/graphics/Image.h"
#include "platform/window/Window.h"
#include "platform/dinput/DInput.h"
#include "tests/common/TempFolder.h"

namespace {

// Drives window, DirectInput and D3DX calls in-process and checks their result codes and data.
// Most tests use a fixture that makes a window and a DirectInput object, then afterwards releases
// the devices, the object and the window in that order. Input comes from feed calls or SDL events
// instead of hardware; a device gets a format, a cooperative level and a buffer size before it is
// acquired, and its records are then drained through one helper. Keys and focus are state outside
// any single device, so tests and teardown put them back.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// The class is registered on each call and that result is ignored. Only the returned handle tells
// whether it worked, so callers check it for null.
HWND MakeTestWindow()
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DInputTest";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "DInputTest", "DInputTest", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
}

// Removes messages without dispatching them, so the window procedure does not run for them. Called
// after a window is destroyed, it keeps leftovers out of the next test, which may count what it
// finds in the queue.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        ;
}

class DInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTestWindow();
        ASSERT_NE(window, nullptr);
        // The creation call hands back an untyped pointer. The cast below is valid because the
        // interface asked for is IID_IDirectInput8A.
        void* created = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr), DI_OK);
        di = static_cast<IDirectInput8A*>(created);
    }
    void TearDown() override
    {
        // Each entry stands for one reference owned by the fixture, so a test must not release a
        // device it has put in the list.
        for (IDirectInputDevice8A* d : devices)
            d->Release();
        di->Release();
        // Forget what the test left pressed.
        DirectInputFeedFocus(window, false);
        // Losing the focus is what lifts the held keys; it is given back so that the window does
        // not go away with the input still unfocused.
        DirectInputFeedFocus(window, true);
        DestroyWindow(window);
        Pump();
    }

    // Returns the device configured but not acquired, because the buffer size cannot be changed
    // once it is. Tests call Acquire themselves, and the fixture keeps ownership.
    IDirectInputDevice8A* Make(bool mouse, DWORD buffer = 4, DWORD level = DISCL_FOREGROUND | DISCL_NONEXCLUSIVE)
    {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(di->CreateDevice(mouse ? GUID_SysMouse : GUID_SysKeyboard, &d, nullptr), DI_OK);
        EXPECT_EQ(d->SetDataFormat(mouse ? &c_dfDIMouse2 : &c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
        // With DIPH_DEVICE the object field is 0 and the property applies to the whole device. The
        // value is a number of records, not of bytes.
        DIPROPDWORD p{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, buffer};
        EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
        devices.push_back(d);
        return d;
    }

    // Takes records out of the device's buffer, at most room of them; what does not fit stays for
    // the next call. With 3 buffered and a room of 2, the first call returns 2 and the second 1.
    static std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDevice8A* d, HRESULT* result = nullptr, DWORD room = 64)
    {
        std::vector<DIDEVICEOBJECTDATA> out(room);
        DWORD n = room;
        const HRESULT hr = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out.data(), &n, 0);
        if (result)
            *result = hr;
        // DI_BUFFEROVERFLOW is a success code, so a read that reports lost records still returns
        // the ones it got. Any failure gives an empty vector.
        out.resize(SUCCEEDED(hr) ? n : 0);
        return out;
    }

    HWND window = nullptr;
    IDirectInput8A* di = nullptr;
    std::vector<IDirectInputDevice8A*> devices;
};

TEST_F(DInput, CreationChecksItsArguments)
{
    void* out = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_NOTINITIALIZED);
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_SysMouse, &out, nullptr), DIERR_INVALIDPARAM);
    // It began as null, so neither refused call stored an object.
    EXPECT_EQ(out, nullptr);
    IDirectInputDevice8A* d = nullptr;
    EXPECT_EQ(di->CreateDevice(IID_IDirectInput8A, &d, nullptr), DIERR_DEVICENOTREG);
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &d, nullptr), DI_OK);
    // Added by hand, since Make would already have set the format and level that the next checks
    // need unset.
    devices.push_back(d);
    EXPECT_EQ(d->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM) << "a keyboard has the keyboard format";
    // The refused format above must not have been stored, or this would fail for another reason or
    // succeed.
    EXPECT_EQ(d->Acquire(), DIERR_INVALIDPARAM) << "no format yet";
    EXPECT_EQ(d->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(d->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    // An absurd record count has to be refused.
    DIPROPDWORD huge{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0x7FFFFFFF};
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &huge.diph), DIERR_INVALIDPARAM);
    // The structure really ends after its header, so the size must be checked before the value is
    // read; reading it would go past the end of this object.
    DIPROPHEADER shortHeader{sizeof(DIPROPHEADER), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &shortHeader), DIERR_INVALIDPARAM);
}

TEST_F(DInput, KeyboardRecordsStateAndOverflow)
{
    IDirectInputDevice8A* kb = Make(false, 3);
    HRESULT hr = DI_OK;
    Read(kb, &hr);
    EXPECT_EQ(hr, DIERR_NOTACQUIRED);
    DirectInputFeedKey(DIK_A, true); // not acquired: no record
    ASSERT_EQ(kb->Acquire(), DI_OK);
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    DIPROPDWORD p{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 8};
    EXPECT_EQ(kb->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DIERR_ACQUIRED);

    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_A], 0x80) << "the state is the keyboard's, pressed before acquiring or not";
    // The size must match the data format, which is 256 bytes for the keyboard.
    EXPECT_EQ(kb->GetDeviceState(100, keys), DIERR_INVALIDPARAM);

    DirectInputFeedKey(DIK_A, false);
    DirectInputFeedKey(DIK_ESCAPE, true);
    auto records = Read(kb, &hr);
    EXPECT_EQ(hr, DI_OK);
    // Only the two changes made since acquiring are here; the earlier press of A left no record,
    // although the state showed it.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dwOfs, DWORD(DIK_A));
    EXPECT_EQ(records[0].dwData, 0u);
    EXPECT_EQ(records[1].dwOfs, DWORD(DIK_ESCAPE));
    EXPECT_EQ(records[1].dwData, 0x80u);
    EXPECT_LT(records[0].dwSequence, records[1].dwSequence);

    // Four records into a buffer of three: the fourth is lost and the read says so once.
    for (int i = 0; i < 4; ++i)
        DirectInputFeedKey(DIK_Q, i % 2 == 0);
    // Down, up and down were kept and the last up was lost. A room of 2 leaves one kept record for
    // the next read, which no longer reports the overflow.
    records = Read(kb, &hr, 2);
    EXPECT_EQ(hr, DI_BUFFEROVERFLOW);
    EXPECT_EQ(records.size(), 2u);
    records = Read(kb, &hr);
    EXPECT_EQ(hr, DI_OK);
    EXPECT_EQ(records.size(), 1u) << "records beyond the buffer's size are gone";

    // Goes in as the number of records to remove and comes back as the number removed, here the
    // single press of W.
    DWORD all = 0xFFFFFFFFu;
    DirectInputFeedKey(DIK_W, true);
    EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &all, 0), DI_OK);
    EXPECT_EQ(all, 1u) << "a null buffer with room INFINITE empties the buffer";
}

TEST_F(DInput, MouseRecordsAndAccumulatesMotion)
{
    IDirectInputDevice8A* mouse = Make(true, 16, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    DirectInputFeedMouseMotion(3, -2);
    DirectInputFeedMouseMotion(4, 0);
    DirectInputFeedMouseWheel(-120);
    DirectInputFeedMouseButton(1, true);
    DirectInputFeedMouseButton(8, true); // no such button
    auto records = Read(mouse);
    // The first motion gives an X and a Y record, the second only an X because its Y is 0, then
    // come the wheel and button 1. Button 8 gives none: the format has buttons 0 to 7.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].dwOfs, DIMOFS_X);
    EXPECT_EQ(int32_t(records[0].dwData), 3);
    EXPECT_EQ(records[1].dwOfs, DIMOFS_Y);
    EXPECT_EQ(int32_t(records[1].dwData), -2);
    EXPECT_EQ(records[3].dwOfs, DIMOFS_Z);
    EXPECT_EQ(int32_t(records[3].dwData), -120);
    EXPECT_EQ(records[4].dwOfs, DIMOFS_BUTTON1);
    EXPECT_EQ(records[4].dwData, 0x80u);

    DIMOUSESTATE2 state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    // 3 + 4 from the two motions. Draining the records did not reset this sum; only a state read
    // does.
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -2);
    EXPECT_EQ(state.lZ, -120);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0) << "motion counts from the last state read";
    DirectInputFeedMouseButton(1, false);
}

TEST_F(DInput, ForegroundDeviceIsLostWithTheFocus)
{
    IDirectInputDevice8A* kb = Make(false);
    IDirectInputDevice8A* background = Make(false, 4, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    ASSERT_EQ(background->Acquire(), DI_OK);
    DirectInputFeedKey(DIK_S, true);
    DirectInputFeedFocus(window, false);
    HRESULT hr = DI_OK;
    // The first read after the loss reports it and the device then counts as not acquired, so a
    // caller has to acquire it again.
    Read(kb, &hr);
    EXPECT_EQ(hr, DIERR_INPUTLOST) << "once";
    Read(kb, &hr);
    EXPECT_EQ(hr, DIERR_NOTACQUIRED);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO) << "not while another window has the focus";
    // Only the press of S is there; losing the focus adds no release record.
    EXPECT_EQ(Read(background, &hr).size(), 1u) << "a background device keeps reading";
    EXPECT_EQ(hr, DI_OK);

    DirectInputFeedFocus(window, true);
    // DI_OK and not DI_NOEFFECT: getting the focus back does not acquire the device by itself.
    ASSERT_EQ(kb->Acquire(), DI_OK);
    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_S], 0) << "keys down when the focus went are up";
    EXPECT_EQ(kb->Unacquire(), DI_OK);
    EXPECT_EQ(kb->Unacquire(), DI_NOEFFECT);
}

// The display server's focus changes reach the window and its devices; a
// held focus (a run played from recorded input) keeps them out.
TEST_F(DInput, TheDisplaysFocusChangesUnlessTheFocusIsHeld)
{
    SDL_Window* sdl = GetSDLWindow(window);
    if (!sdl)
        GTEST_SKIP() << "no display server, no focus of its own: tested on Xvfb";
    IDirectInputDevice8A* kb = Make(false);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    // The server's focus goes; the number of deactivations the window is told of.
    auto focusLost = [&] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdl);
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        EXPECT_EQ(SDL_PushEvent(&e), 1);
        // Pushing only queues the SDL event. The loop below turns it into window messages and also
        // counts them.
        int deactivations = 0;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.hwnd == window && m.message == WM_ACTIVATE && LOWORD(m.wParam) == WA_INACTIVE)
                ++deactivations;
        return deactivations;
    };
    HoldWindowFocus(true);
    EXPECT_EQ(focusLost(), 0);
    // Starts as a failure so that the DI_OK below must come from the read.
    HRESULT hr = E_FAIL;
    DirectInputFeedKey(DIK_S, true);
    EXPECT_EQ(Read(kb, &hr).size(), 1u) << "the device keeps the focus and its records";
    EXPECT_EQ(hr, DI_OK);
    HoldWindowFocus(false);
    // One and not two: the loss ignored during the hold is not delivered later.
    EXPECT_EQ(focusLost(), 1);
    Read(kb, &hr);
    EXPECT_EQ(hr, DIERR_INPUTLOST);
}

TEST_F(DInput, SdlEventsBecomeRecords)
{
    IDirectInputDevice8A* kb = Make(false, 8);
    IDirectInputDevice8A* mouse = Make(true, 8);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    DirectInputFeedSdlEvent(e);
    e.key.repeat = 1; // repeats are not keys going down
    DirectInputFeedSdlEvent(e);
    // SDL_Event is a union, so it is cleared between kinds to keep key fields from showing up as
    // button or wheel fields.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    DirectInputFeedSdlEvent(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    DirectInputFeedSdlEvent(e);

    auto keys = Read(kb);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].dwOfs, DWORD(DIK_LEFT));
    auto mice = Read(mouse);
    ASSERT_EQ(mice.size(), 2u);
    // SDL numbers the right button 3 and the middle one 2, while DirectInput has right as 1 and
    // middle as 2, so subtracting one would be wrong.
    EXPECT_EQ(mice[0].dwOfs, DIMOFS_BUTTON1);
    // One wheel step is 120, so 2 steps give 240.
    EXPECT_EQ(int32_t(mice[1].dwData), 240);
    DirectInputFeedKey(DIK_LEFT, false);
    DirectInputFeedMouseButton(1, false);
}

TEST(DInputKeys, ScanCodesOfSdlKeys)
{
    // The two numberings follow different orders, letters by alphabet in SDL and by keyboard row
    // in DirectInput, so no fixed offset maps them. Keys without a counterpart give 0.
    const struct {
        int sdl;
        BYTE dik;
    } cases[] = {
        {SDL_SCANCODE_A, DIK_A},         {SDL_SCANCODE_Z, DIK_Z},           {SDL_SCANCODE_1, DIK_1},
        {SDL_SCANCODE_0, DIK_0},         {SDL_SCANCODE_F1, DIK_F1},         {SDL_SCANCODE_F10, DIK_F10},
        {SDL_SCANCODE_F12, DIK_F12},     {SDL_SCANCODE_GRAVE, DIK_GRAVE},   {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_LALT, DIK_LMENU},  {SDL_SCANCODE_PAUSE, DIK_PAUSE},   {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
        {SDL_SCANCODE_UP, DIK_UP},       {SDL_SCANCODE_BACKSPACE, DIK_BACK}, {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_MUTE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectInputKeyFromSdl(c.sdl), c.dik) << SDL_GetScancodeName(SDL_Scancode(c.sdl));
}

// ---- window calls ------------------------------------------------------------------------------

TEST(WindowCalls, ActiveWindowSwappedButtonsAndEndRequests)
{
    HWND a = MakeTestWindow(), b = MakeTestWindow();
    ASSERT_TRUE(a && b);
    SetActiveWindow(a);
    // The return value is the window that was active before, which is why the first call only sets
    // the scene.
    EXPECT_EQ(SetActiveWindow(b), a);
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_FALSE(SetForegroundWindow(nullptr));

    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
    SetMouseButtonsSwappedForTesting(true);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 1);
    // The setting outlives this test, so it is put back.
    SetMouseButtonsSwappedForTesting(false);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);

    // A request to end the process is the thread's quit message, once; no
    // window is asked to close (a window may take its close its own way).
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    int closes = 0, quits = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        closes += m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE;
        // A quit message belongs to the thread and has no window, hence the null handle check.
        quits += m.message == WM_QUIT && !m.hwnd;
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(quits, 1);
    DestroyWindow(a);
    DestroyWindow(b);
    Pump();
}

TEST(D3DX, SavesASurfaceAsBmp)
{
    testkit::TempFolder folder("tm_d3dx_");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 4;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &device), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    const std::string path = folder / "shot.bmp";
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, bb, nullptr, nullptr), S_OK);
    // Right and bottom are exclusive: 6 - 2 by 3 - 1 gives the 4 by 2 image expected below.
    const RECT part{2, 1, 6, 3};
    const std::string partPath = folder / "part.bmp";
    EXPECT_EQ(D3DXSaveSurfaceToFileA(partPath.c_str(), D3DXIFF_BMP, bb, nullptr, &part), S_OK);
    // This and the outside rectangle below reuse the path of the good file. It is decoded at the
    // end, so a refused save must leave it intact.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, bb, nullptr, nullptr), D3DERR_INVALIDCALL);
    const RECT outside{10, 10, 20, 20};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, bb, nullptr, &outside), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA((folder / "no/such/folder.bmp").c_str(), D3DXIFF_BMP, bb, nullptr, nullptr),
              E_FAIL);
    bb->Release();
    device->Release();

    for (const auto& [file, w, h] : {std::tuple{path, 8u, 4u}, std::tuple{partPath, 4u, 2u}}) {
        const std::vector<uint8_t> bytes = testkit::ReadFileBytes(file);
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), ImageDecodeOptions{}, image)) << file;
        EXPECT_EQ(image.imageWidth, w);
        EXPECT_EQ(image.imageHeight, h);
        // Checks the first pixel only, with the mask dropping alpha so that just the cleared red,
        // green and blue are compared.
        EXPECT_EQ(D3D8ReadTexel(image.format, image.pixels.data()) & 0xFFFFFF, 0x336699u);
    }
}

} // namespace
