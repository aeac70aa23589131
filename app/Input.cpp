// Keyboard and mouse input: see Input.h.
#include "app/Input.h"

#include <algorithm>
#include <new>

#include "app/Application.h"
#include "app/game/Game.h"
#include "platform/threads/Handle.h"
#include "platform/core/Random.h"
#include "platform/threads/Sync.h"
#include "platform/window/Window.h"
#include "ui/UI.h"

namespace {

// The mutex wait of every cursor access; false when it failed.
bool Lock(HANDLE mutex)
{
    // The handle is null before CreateMouse has made the mutex and after ReleaseMouse has closed
    // it; callers then leave the cursor alone.
    if (!mutex)
        return false;
    const DWORD r = WaitForSingleObject(mutex, INFINITE);
    // An abandoned mutex still belongs to the thread that waited for it, so it counts as locked
    // and must be released as usual.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// The word comes first here but second in BindKey. Several slots may carry one action, as the left
// arrow and numpad 4 do with 0x00.
struct DefaultBinding {
    uint32_t word;
    int slot;
};

// The bindings made by Input::Create (the mouse buttons follow separately).
const DefaultBinding kDefaultBindings[] = {
    {0x00, DIK_LEFT}, {0x00, DIK_NUMPAD4}, {0x01, DIK_NUMPAD7}, {0x02, DIK_UP}, {0x02, DIK_NUMPAD8},
    {0x03, DIK_NUMPAD9}, {0x04, DIK_RIGHT}, {0x04, DIK_NUMPAD6}, {0x05, DIK_NUMPAD3}, {0x06, DIK_DOWN},
    {0x06, DIK_NUMPAD2}, {0x07, DIK_NUMPAD1},
    {kBindEdge | 0x10, DIK_R}, {kBindEdge | 0x11, DIK_T}, {kBindEdge | 0x14, DIK_GRAVE},
    {kBindEdge | 0x15, DIK_I}, {kBindEdge | 0x16, DIK_LMENU}, {kBindEdge | 0x17, DIK_W},
    {kBindEdge | 0x18, DIK_Q}, {kBindEdge | 0x19, DIK_N}, {kBindEdge | 0x1A, DIK_P},
    {kBindEdge | 0x1B, DIK_K}, {kBindEdge | 0x1C, DIK_S}, {kBindEdge | 0x1D, DIK_C},
    {kBindEdge | 0x1E, DIK_M}, {kBindEdge | 0x1F, DIK_D},
    {0x30, kSlotWheelUp}, {0x31, kSlotWheelDown},
    {kBindEdge | 0x35, DIK_F4}, {kBindEdge | 0x100, DIK_PAUSE}, {kBindEdge | 0x101, DIK_ESCAPE},
    {kBindEdge | 0x110, DIK_F6}, {kBindEdge | 0x111, DIK_F9}, {kBindEdge | 0x1006, DIK_BACK},
    {kBindEdge | 0x1007, DIK_F7}, {kBindEdge | 0x1008, DIK_F3}, {kBindEdge | 0x1009, DIK_LBRACKET},
    {kBindEdge | 0x100A, DIK_RBRACKET}, {kBindEdge | 0x1100, DIK_A}, {kBindEdge | 0x1101, DIK_F},
    {kBindEdge | 0x1102, DIK_G}, {kBindEdge | 0x1103, DIK_Z}, {kBindEdge | 0x1104, DIK_X},
};

} // namespace

// Zero is a valid word for a key (action 0x00), so free slots are marked with kUnbound instead.
Input::Input() { std::fill(std::begin(_bindings), std::end(_bindings), kUnbound); }

Input::~Input()
{
    ReleaseKeyboard();
    ReleaseMouse();
    StopThread();
    if (_directInput) {
        _directInput->Release();
        _directInput = nullptr;
    }
}

bool Input::Create(Input*& out, HWND hwnd, HINSTANCE instance, int width, int height, bool withKeyboard)
{
    out = new (std::nothrow) Input;
    if (!out)
        return false;
    Input& input = *out;
    if (!input.Init(0, instance, hwnd))
        return false;
    if (!hwnd)
        return true;
    // CreateMouse comes before the cursor calls because it makes the mutex they lock; without it
    // both would return without effect.
    if (!input.CreateMouse(1))
        return false;
    // The area is set before the position: the initial area is empty, and clamping to it would put
    // the cursor at 0, 0. A size of 800 x 600 puts the cursor at 400, 300.
    input.SetCursorArea(0, 0, width, height);
    input.SetCursorPos(width / 2, height / 2);
    if (withKeyboard && !input.CreateKeyboard(0))
        return false;
    input.SetDefaultBindings();
    input.AcquireAll();
    return true;
}

void Input::Destroy(Input*& input)
{
    delete input;
    input = nullptr;
}

void Input::SetDefaultBindings()
{
    for (const DefaultBinding& b : kDefaultBindings)
        BindKey(b.slot, b.word);
    for (int i = 0; i < 10; ++i)
        BindKey(DIK_1 + i, kBindEdge | uint32_t(0x20 + i)); // belt slots 0-9 on the keys 1 ... 9, 0
    // DirectInput does not apply the system's swapped-button setting, so it is applied here:
    // action 0x12 goes to button 0 normally and to button 1 when swapped, and 0x13 to the other
    // one.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    BindKey(kSlotMouseButton0 + (swapped ? 1 : 0), kBindReportRelease | 0x12);
    BindKey(kSlotMouseButton0 + (swapped ? 0 : 1), kBindReportRelease | 0x13);
}

bool Input::Init(uint32_t flags, HINSTANCE instance, HWND hwnd)
{
    if (flags & 1)
        return false;
    _flags = flags;
    _hwnd = hwnd;
    void* created = nullptr;
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr)))
        return false;
    _directInput = static_cast<IDirectInput8A*>(created);
    return true;
}

namespace {

// Creates a device with its format, cooperative level and a buffer of 40
// records; null (nothing kept) on any failure.
IDirectInputDevice8A* MakeDevice(IDirectInput8A* directInput, const GUID& guid, const DIDATAFORMAT& format,
                                 HWND hwnd, uint32_t flags)
{
    if (!directInput)
        return nullptr;
    IDirectInputDevice8A* device = nullptr;
    if (FAILED(directInput->CreateDevice(guid, &device, nullptr)) || !device)
        return nullptr;
    DIPROPDWORD buffer{};
    buffer.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    buffer.dwData = kInputBufferRecords;
    // A foreground device is lost when the window goes to the background, which is why the read
    // functions acquire again on DIERR_INPUTLOST and DIERR_NOTACQUIRED.
    const DWORD level = DISCL_FOREGROUND | ((flags & 1) ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE);
    // The format and the buffer size have to be set while the device is not acquired.
    // DirectInput's default buffer size is zero, with which GetDeviceData would fail.
    if (FAILED(device->SetDataFormat(&format)) || FAILED(device->SetCooperativeLevel(hwnd, level)) ||
        FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
        device->Release();
        return nullptr;
    }
    return device;
}

} // namespace

bool Input::CreateMouse(uint32_t flags)
{
    // The mutex is made once and kept if a later step fails; ReleaseMouse closes it.
    if (!_cursorMutex)
        _cursorMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!_cursorMutex || _mouse)
        return false;
    _mouse = MakeDevice(_directInput, GUID_SysMouse, c_dfDIMouse2, _hwnd, flags);
    if (!_mouse)
        return false;
    _mouseData = new (std::nothrow) DIDEVICEOBJECTDATA[kInputBufferRecords];
    if (!_mouseData) {
        _mouse->Release();
        _mouse = nullptr;
        return false;
    }
    _mouseFlags = flags;
    AcquireMouse();
    return true;
}

bool Input::CreateKeyboard(uint32_t flags)
{
    if (_keyboard)
        return false;
    _keyboard = MakeDevice(_directInput, GUID_SysKeyboard, c_dfDIKeyboard, _hwnd, flags);
    if (!_keyboard)
        return false;
    _keyboardData = new (std::nothrow) DIDEVICEOBJECTDATA[kInputBufferRecords];
    if (!_keyboardData) {
        _keyboard->Release();
        _keyboard = nullptr;
        return false;
    }
    _keyboardFlags = flags;
    return true;
}

void Input::ReleaseMouse()
{
    delete[] _mouseData;
    _mouseData = nullptr;
    if (_mouse) {
        _mouse->Unacquire();
        _mouse->Release();
        _mouse = nullptr;
    }
    _mouseAcquired = false;
    if (_cursorMutex) {
        CloseHandle(_cursorMutex);
        _cursorMutex = nullptr;
    }
}

void Input::ReleaseKeyboard()
{
    delete[] _keyboardData;
    _keyboardData = nullptr;
    if (_keyboard) {
        _keyboard->Unacquire();
        _keyboard->Release();
        _keyboard = nullptr;
    }
    _keyboardAcquired = false;
}

// ---- acquiring -----------------------------------------------------------------------------

void Input::AcquireAll()
{
    AcquireMouse();
    AcquireKeyboard();
}

void Input::UnacquireAll()
{
    UnacquireMouse();
    UnacquireKeyboard();
}

bool Input::AcquireMouse()
{
    if (!_mouse || FAILED(_mouse->Acquire()))
        return false;
    _mouseAcquired = true;
    // Buttons may have changed while the device was not acquired, so their stored states are
    // brought up to date at once. In ReadMouse this thread already holds the mutex; a Windows
    // mutex can be taken again by its owner, and each take is paired with its own release.
    PollMouseState(false);
    return true;
}

bool Input::AcquireKeyboard()
{
    if (!_keyboard || FAILED(_keyboard->Acquire()))
        return false;
    _keyboardAcquired = true;
    PollKeyboardState();
    return true;
}

void Input::UnacquireMouse()
{
    if (_mouse)
        _mouse->Unacquire();
    _mouseAcquired = false;
}

void Input::UnacquireKeyboard()
{
    if (_keyboard)
        _keyboard->Unacquire();
    _keyboardAcquired = false;
}

// ---- reading -------------------------------------------------------------------------------

bool Input::Update()
{
    if (_flags & 1)
        return true;
    // A failed mouse read also skips the keyboard, so without a mouse no key events are queued.
    if (!ReadMouse())
        return false;
    return ReadKeyboard();
}

// With the initial values (thresholds 5 and 35, 200 percent) a delta of 5 stays 5, 10 becomes 10 *
// 200 / 100 = 20, and -40 becomes -40 * 200 / 50 = -160. A percentage of 0 turns acceleration off.
int Input::Accelerate(int delta) const
{
    const int magnitude = delta < 0 ? -delta : delta;
    if (_accelPercent == 0 || magnitude <= _accelThreshold1)
        return delta;
    if (magnitude > _accelThreshold2)
        return delta * _accelPercent / 50;
    return delta * _accelPercent / 100;
}

// Empties the device buffer in batches of up to 40 records until none is left. The mutex is held
// throughout, and the records are handled in order, so a button or wheel event carries the cursor
// as moved by the records before it.
bool Input::ReadMouse()
{
    if (!_mouse || !_mouseData || !Lock(_cursorMutex))
        return false;
    bool seen[8] = {};
    bool reacquired = false;
    for (;;) {
        DWORD count = kInputBufferRecords;
        const HRESULT hr = _mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), _mouseData, &count, 0);
        // Acquiring is tried once per read; a second loss falls through to the failure check, so
        // the loop ends when the device cannot be had.
        if ((hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) && !reacquired) {
            reacquired = true;
            AcquireMouse();
            continue;
        }
        // DI_BUFFEROVERFLOW is a success code, so it needs its own test. Records were lost, so
        // this batch is dropped and the button states are taken from the device; true tells
        // PollMouseState that the mutex is held.
        if (hr == DI_BUFFEROVERFLOW) {
            PollMouseState(true);
            break;
        }
        if (FAILED(hr) || count == 0)
            break;
        for (DWORD i = 0; i < count; ++i) {
            const DIDEVICEOBJECTDATA& d = _mouseData[i];
            if (d.dwOfs == DIMOFS_X || d.dwOfs == DIMOFS_Y) {
                int delta = Accelerate(int(int32_t(d.dwData)));
                if (mouseInverted)
                    delta = -delta;
                // For a GameRand value from 0 to 32767 this adds -15 to 15: 0 gives 0 - 15 and
                // 32767 gives 30 - 15. It is added to movement records only, so a resting mouse
                // does not jitter.
                if (mouseJitter)
                    delta += GameRand() * 31 / 32768 - 15;
                if (d.dwOfs == DIMOFS_X)
                    _cursorX += delta;
                else
                    _cursorY += delta;
                ClampCursor();
            } else if (d.dwOfs == DIMOFS_Z) {
                // A wheel record posts one press whatever its size, and the wheel has no held
                // state.
                const int32_t z = int32_t(d.dwData);
                if (z > 0)
                    PostMouseEvent(kSlotWheelUp, 0xC0);
                else if (z < 0)
                    PostMouseEvent(kSlotWheelDown, 0xC0);
            } else if (d.dwOfs >= DIMOFS_BUTTON0 && d.dwOfs <= DIMOFS_BUTTON7) {
                const int b = int(d.dwOfs - DIMOFS_BUTTON0);
                seen[b] = true;
                // Bit 0x80 means down and 0x40 means just changed, so 0xC0 is a press, 0x80 a hold
                // and 0x40 a release; PostMouseEvent turns them into event flags.
                _mouseButtons[b] = uint8_t((d.dwData & 0x80) | 0x40);
                PostMouseEvent(kSlotMouseButton0 + b, _mouseButtons[b]);
            }
        }
    }
    // A button that is down and had no record in this read posts a held event, so holding it
    // repeats the action once per read.
    for (int b = 0; b < 8; ++b)
        if (!seen[b] && (_mouseButtons[b] & 0x80))
            PostMouseEvent(kSlotMouseButton0 + b, 0x80);
    // The position is copied so that the user interface is called without the mutex held.
    const int x = _cursorX, y = _cursorY;
    ReleaseMutex(_cursorMutex);
    if (theApplication && theApplication->game && theApplication->game->ui)
        theApplication->game->ui->cursors.MoveTo(x, y);
    return true;
}

void Input::PollMouseState(bool mutexHeld)
{
    if (!_mouse)
        return;
    if (!mutexHeld && !Lock(_cursorMutex))
        return;
    DIMOUSESTATE2 state{};
    if (SUCCEEDED(_mouse->GetDeviceState(sizeof state, &state))) {
        if (state.lZ > 0)
            PostMouseEvent(kSlotWheelUp, 0xC0);
        else if (state.lZ < 0)
            PostMouseEvent(kSlotWheelDown, 0xC0);
        for (int b = 0; b < 8; ++b) {
            if ((state.rgbButtons[b] & 0x80) == (_mouseButtons[b] & 0x80))
                continue;
            _mouseButtons[b] = state.rgbButtons[b];
            // Without bit 0x40 a button found down here goes out as held, not as a press; one
            // found up goes out as a release.
            PostMouseEvent(kSlotMouseButton0 + b, uint8_t(state.rgbButtons[b] & 0x80));
        }
    }
    if (!mutexHeld)
        ReleaseMutex(_cursorMutex);
}

void Input::PostMouseEvent(int slot, uint8_t state)
{
    if (slot < 0 || slot >= kInputSlotCount)
        return;
    const uint32_t binding = _bindings[slot];
    // For these slots a word of 0 counts as no binding, unlike in PostKeyEvents, where it is
    // action 0x00.
    if (binding == 0 || binding == kUnbound)
        return;
    if (!(state & 0x80) && !(binding & kBindReportRelease))
        return;
    // With binding 0x40000012, state 0xC0 gives code 0x80000012, 0x80 gives 0x12 and 0x40 gives
    // 0x40000012.
    uint32_t code = binding & kInputActionMask;
    if (!(state & 0x80))
        code |= kInputRelease;
    else if (state & 0x40)
        code |= kInputPress;
    Push(code, _cursorX, _cursorY);
}

bool Input::ReadKeyboard()
{
    if (!_keyboard || !_keyboardData)
        return false;
    bool reacquired = false;
    for (;;) {
        DWORD count = kInputBufferRecords;
        const HRESULT hr = _keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), _keyboardData, &count, 0);
        if ((hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) && !reacquired) {
            reacquired = true;
            AcquireKeyboard();
            continue;
        }
        if (hr == DI_BUFFEROVERFLOW) {
            PollKeyboardState();
            break;
        }
        if (FAILED(hr) || count == 0)
            break;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD key = _keyboardData[i].dwOfs & 0xFF;
            const uint8_t down = uint8_t(_keyboardData[i].dwData & 0x80);
            _keyState[key] = down;
            // A key that goes down and up within one read leaves its pressed mark, so the press is
            // still posted although _keyState says up; several presses in one read become one.
            if (down)
                _keyPressed[key] = 0x80;
            else
                _keyReleased[key] = 0x80;
        }
    }
    PostKeyEvents();
    return true;
}

void Input::PollKeyboardState()
{
    if (!_keyboard)
        return;
    uint8_t state[256];
    if (FAILED(_keyboard->GetDeviceState(sizeof state, state)))
        return;
    for (int key = 0; key < 256; ++key) {
        if ((state[key] & 0x80) == (_keyState[key] & 0x80))
            continue;
        _keyState[key] = uint8_t(state[key] & 0x80);
        if (state[key] & 0x80)
            _keyPressed[key] = 0x80;
        else
            _keyReleased[key] = 0x80;
    }
}

void Input::PostKeyEvents()
{
    // The events go out in scan code order, not in the order of the keystrokes, and share one
    // cursor position, or 0, 0 when the mutex cannot be taken.
    int x = 0, y = 0;
    if (Lock(_cursorMutex)) {
        x = _cursorX;
        y = _cursorY;
        ReleaseMutex(_cursorMutex);
    }
    for (int key = 0; key < 256; ++key) {
        const uint32_t binding = _bindings[key];
        // This test is what keeps key actions out of text entry, because ReadKeyboard may acquire
        // the keyboard again while the mode is on. The marks are cleared below in either mode, so
        // a key typed into a text does not turn into a press when the mode ends.
        if (binding != kUnbound && !_charMode) {
            const uint32_t action = binding & kInputActionMask;
            const bool blocked = (binding & kBindBlockUntilRelease) != 0;
            if (_keyPressed[key]) {
                if (!blocked)
                    Push(action | kInputPress, x, y);
            } else if (!(binding & kBindEdge) && (_keyState[key] & 0x80)) {
                Push(action, x, y);
            }
        }
        _keyPressed[key] = 0;
        _keyReleased[key] = 0;
    }
}

void Input::Push(uint32_t code, int x, int y) { _queue.Push(InputEvent{code, x, y}); }

// The binding flags are tested when an event is taken, not when it is queued, so
// IgnoreUntilRelease and BlockUntilRelease also catch events already waiting. Characters pass
// unfiltered, as does an action that no slot carries any more.
bool Input::GetEvent(InputEvent* event)
{
    if (!event)
        return false;
    InputEvent e{};
    while (_queue.Pop(e)) {
        if (e.code & kInputCharacter) {
            *event = e;
            return true;
        }
        const uint32_t action = e.code & kInputActionMask;
        int slot = -1;
        for (int s = 0; s < kInputSlotCount; ++s)
            if (_bindings[s] != kUnbound && (_bindings[s] & kInputActionMask) == action) {
                slot = s;
                break;
            }
        if (slot >= 0) {
            uint32_t& binding = _bindings[slot];
            const bool release = (e.code & kInputRelease) != 0;
            // Ignoring swallows the release too and ends with it, while blocking lets the release
            // through. With action 0x12 ignored, 0x80000012, 0x12 and 0x40000012 are all dropped
            // and the next press passes.
            if (binding & kBindIgnoreUntilRelease) {
                if (release)
                    binding &= ~(kBindIgnoreUntilRelease | kBindBlockUntilRelease);
                continue;
            }
            if ((binding & kBindBlockUntilRelease) && !release)
                continue;
            if (release)
                binding &= ~(kBindIgnoreUntilRelease | kBindBlockUntilRelease);
        }
        *event = e;
        return true;
    }
    return false;
}

// ---- the cursor ----------------------------------------------------------------------------

void Input::ClampCursor()
{
    // The lower bound is applied last, so an area of zero width holds the cursor at _minX. An area
    // from 0 to 800 allows 0 to 799.
    _cursorX = std::max(_minX, std::min(_cursorX, _maxX - 1));
    _cursorY = std::max(_minY, std::min(_cursorY, _maxY - 1));
}

void Input::GetCursorPos(int out[2])
{
    if (!out || !Lock(_cursorMutex))
        return;
    out[0] = _cursorX;
    out[1] = _cursorY;
    ReleaseMutex(_cursorMutex);
}

void Input::SetCursorPos(int x, int y)
{
    if (!Lock(_cursorMutex))
        return;
    _cursorX = x;
    _cursorY = y;
    ClampCursor();
    ReleaseMutex(_cursorMutex);
}

void Input::SetCursorArea(int x0, int y0, int x1, int y1)
{
    if (!Lock(_cursorMutex))
        return;
    _minX = std::min(x0, x1);
    _maxX = std::max(x0, x1);
    _minY = std::min(y0, y1);
    _maxY = std::max(y0, y1);
    ClampCursor();
    ReleaseMutex(_cursorMutex);
}

void Input::SetAcceleration(int percent)
{
    if (!Lock(_cursorMutex))
        return;
    _accelPercent = percent;
    ReleaseMutex(_cursorMutex);
}

// ---- bindings and characters -----------------------------------------------------------------

void Input::BindKey(int slot, uint32_t word)
{
    if (slot >= 0 && slot < kInputSlotCount)
        _bindings[slot] = word;
}

void Input::IgnoreUntilRelease(uint32_t action)
{
    for (uint32_t& binding : _bindings)
        if (binding != kUnbound && (binding & kInputActionMask) == (action & kInputActionMask))
            binding |= kBindIgnoreUntilRelease;
}

void Input::BlockUntilRelease(uint32_t action)
{
    for (uint32_t& binding : _bindings)
        if (binding != kUnbound && (binding & kInputActionMask) == (action & kInputActionMask))
            binding |= kBindBlockUntilRelease;
}

bool Input::IsActionDown(uint32_t word)
{
    for (int slot = 0; slot < kInputSlotCount; ++slot) {
        if (_bindings[slot] == kUnbound || (_bindings[slot] & ~kBindIgnoreUntilRelease) != word)
            continue;
        // The lowest matching slot decides alone. Mouse and wheel slots give false, since
        // _keyState covers just the 256 scan codes.
        return slot < 256 && (_keyState[slot] & 0x80) != 0;
    }
    return false;
}

void Input::SetCharMode(bool on)
{
    _charMode = on;
    if (on)
        UnacquireKeyboard();
    else
        AcquireKeyboard();
}

void Input::PostChar(uint32_t character, uint32_t flags)
{
    // This comes before the mode test, so Escape is swallowed outside text entry too. The release
    // ends the swallowing and is itself dropped.
    if (character == 27 && _swallowEscape) {
        if (flags & kInputRelease)
            _swallowEscape = false;
        return;
    }
    if (!_charMode)
        return;
    int x = 0, y = 0;
    if (Lock(_cursorMutex)) {
        x = _cursorX;
        y = _cursorY;
        ReleaseMutex(_cursorMutex);
    }
    // Only the low byte is kept, so the character cannot run into the flag bits.
    Push((character & 0xFF) | kInputCharacter | flags, x, y);
}

void Input::SwallowEscape() { _swallowEscape = true; }

bool Input::StopThread() { return true; }
