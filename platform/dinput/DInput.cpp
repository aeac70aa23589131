// DirectInput 8 over SDL2: see DInput.h.
#include "platform/dinput/DInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "platform/threads/Sync.h"
#include "platform/threads/Time.h"
#include "platform/window/Window.h"

// Turns SDL events into DirectInput state and buffered records for keyboard and mouse devices. An
// SDL event watch passes events to the feed functions, which update the key and button tables of
// one shared hub and hand a record to each registered device of the matching kind. A device keeps
// records and motion only between Acquire and the loss or release of that acquisition; callers
// then fetch them with GetDeviceState or GetDeviceData. A data format must be set before Acquire,
// and format, cooperation, buffer size and event can change only while the device is not acquired.
// The hub's mutex guards both the tables and the devices' own fields.
const DIDATAFORMAT c_dfDIKeyboard{sizeof(DIDATAFORMAT), 256};
const DIDATAFORMAT c_dfDIMouse2{sizeof(DIDATAFORMAT), sizeof(DIMOUSESTATE2)};

const GUID GUID_SysKeyboard{0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A{0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

namespace {

constexpr DWORD kMaxBufferSize = 1u << 16;
constexpr DWORD kInfinite = 0xFFFFFFFFu;

class InputDevice;

// What the hardware does, shared by every device.
struct Hub {
    // Recursive because feed functions nest: the SDL focus branch holds it while calling
    // DirectInputFeedFocus, which locks it again on the same thread.
    std::recursive_mutex mutex;
    // Plain pointers that own nothing. Each device adds itself when constructed and removes itself
    // when destroyed, both under the mutex.
    std::vector<InputDevice*> devices;
    // Kept up to date whether or not a device is acquired, so a key already held when a device is
    // acquired still reads as down.
    bool keyDown[256] = {};
    bool buttonDown[8] = {};
    // Windows whose last reported focus change was a loss. A window never reported is absent and
    // so counts as focused.
    std::set<HWND> unfocused;
    // Shared by keyboard and mouse, so records from different devices can be put in order of
    // arrival. It advances only when a record is stored.
    DWORD sequence = 0;
};

Hub& TheHub()
{
    // Never destroyed: SDL may still call the watch while the process ends.
    static Hub* hub = new Hub;
    return *hub;
}

int SDLCALL WatchSdlEvents(void*, SDL_Event* event)
{
    if (event)
        DirectInputFeedSdlEvent(*event);
    // SDL ignores the result of an event watch, so this neither drops nor keeps the event.
    return 1;
}

// Removing the watch before adding it leaves exactly one registration however often this runs.
// With two, each key press or motion would be recorded twice.
void EnsureWatch()
{
    SDL_DelEventWatch(WatchSdlEvents, nullptr);
    SDL_AddEventWatch(WatchSdlEvents, nullptr);
}

// Devices keep the SDL id of their window, found when the cooperation is set:
// under the hub's lock nothing reaches into the window table, whose lock is
// held while SDL delivers events to the hub.
Uint32 SdlWindowId(HWND window)
{
    SDL_Window* w = GetSDLWindow(window);
    return w ? SDL_GetWindowID(w) : 0;
}

// SDL's relative mode is one setting for the whole process, not one per window. The id is looked
// up again because the window may have been destroyed since the cooperation was set; with id 0 or
// a vanished window the mode is left as it is.
void SetRelativeMouse(Uint32 windowId, bool on)
{
    if (windowId && SDL_GetWindowFromID(windowId))
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// One keyboard or mouse. It is either acquired or not: Record adds to the buffer and motion totals
// only while it is acquired, and Drop empties the buffer on the way out, so an unacquired device
// never holds records. The public interface methods take the hub's lock themselves; the methods
// further down, from IsMouse on, expect the caller to hold it.
class InputDevice final : public RefCounted<IDirectInputDevice8A> {
public:
    explicit InputDevice(bool mouse) : _mouse(mouse)
    {
        Hub& hub = TheHub();
        std::lock_guard<std::recursive_mutex> lock(hub.mutex);
        hub.devices.push_back(this);
    }

    ~InputDevice() override
    {
        Hub& hub = TheHub();
        std::lock_guard<std::recursive_mutex> lock(hub.mutex);
        // A device may be destroyed while still acquired; without this the pointer would stay
        // captured with no device left to release it.
        if (_acquired && Exclusive())
            SetRelativeMouse(_windowId, false);
        std::erase(hub.devices, this);
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        if (_acquired)
            return DIERR_ACQUIRED;
        // Only the state size is compared: 256 bytes for the keyboard, or 20 for the mouse (three
        // 4-byte axes and 8 buttons).
        if (!format || format->dwDataSize != (_mouse ? c_dfDIMouse2 : c_dfDIKeyboard).dwDataSize)
            return DIERR_INVALIDPARAM;
        // The pointer is kept, not a copy, so the format must outlive the device's use of it.
        _format = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        // Both window lookups happen before the hub's lock is taken, to keep the lock order
        // described at SdlWindowId.
        const bool windowExists = IsWindow(window);
        const Uint32 windowId = SdlWindowId(window);
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        if (_acquired)
            return DIERR_ACQUIRED;
        // Exactly one flag of each pair is required, and no bit above the lowest four. For example
        // 0x5 (exclusive, foreground) passes, 0x3 fails because both sharing flags are set and no
        // foreground or background flag is, and 0x15 fails on its extra bit.
        const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (sharing == 0 || sharing == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || when == 0 ||
            when == (DISCL_FOREGROUND | DISCL_BACKGROUND) || (flags & ~DWORD(0xF)))
            return DIERR_INVALIDPARAM;
        // Foreground use depends on focus events for a window, so one must exist. A background
        // device may do without, and then has window id 0.
        if ((when & DISCL_FOREGROUND) && !windowExists)
            return DIERR_INVALIDPARAM;
        _window = window;
        _windowId = windowId;
        _flags = flags;
        return DI_OK;
    }

    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override
    {
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        // The size checks come before the cast below: they establish that the header is the first
        // member of a whole DIPROPDWORD.
        if (property != DIPROP_BUFFERSIZE || !header || header->dwSize != sizeof(DIPROPDWORD) ||
            header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwHow != DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        if (_acquired)
            return DIERR_ACQUIRED;
        const DWORD size = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (size > kMaxBufferSize)
            return DIERR_INVALIDPARAM;
        // A size of 0 turns buffering off, and GetDeviceData then answers DIERR_NOTBUFFERED. The
        // buffer is empty here because the device is not acquired, so a smaller size never has to
        // discard records.
        _bufferSize = size;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        // Done before taking the hub's lock: SDL runs watches under a lock of its own and the
        // watch then takes the hub's, so the opposite order here could deadlock.
        EnsureWatch();
        Hub& hub = TheHub();
        std::lock_guard<std::recursive_mutex> lock(hub.mutex);
        if (!_format)
            return DIERR_INVALIDPARAM;
        if (_acquired)
            return DI_NOEFFECT;
        // A foreground device cannot be taken while its window is known to be out of focus.
        // Regaining the focus does not acquire it again; the caller has to.
        if ((_flags & DISCL_FOREGROUND) && hub.unfocused.count(_window))
            return DIERR_OTHERAPPHASPRIO;
        // Each acquisition starts clean: old motion is forgotten, and a loss not yet reported by a
        // read is cancelled.
        _acquired = true;
        _lost = false;
        _buffer.clear();
        _overflow = false;
        _x = _y = _z = 0;
        if (Exclusive())
            SetRelativeMouse(_windowId, true);
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        if (!_acquired)
            return DI_NOEFFECT;
        Drop(false);
        return DI_OK;
    }

    // Copies the present state, not history. Keys and buttons come from the hub's tables, while
    // motion comes from this device's own totals, so two mouse devices each see the full motion.
    // The buffer is untouched: the same motion can also be read through GetDeviceData.
    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        Hub& hub = TheHub();
        std::lock_guard<std::recursive_mutex> lock(hub.mutex);
        if (!data || !_format || size != _format->dwDataSize)
            return DIERR_INVALIDPARAM;
        // Checked after the parameters, so a malformed call does not use up the single
        // DIERR_INPUTLOST answer.
        if (HRESULT hr = ReadableResult(); FAILED(hr))
            return hr;
        if (_mouse) {
            DIMOUSESTATE2 state{};
            state.lX = _x;
            state.lY = _y;
            state.lZ = _z;
            for (int b = 0; b < 8; ++b)
                state.rgbButtons[b] = hub.buttonDown[b] ? 0x80 : 0;
            // Motion is relative to the previous state read. Moves of 3 and then -1 give 2 at the
            // next read, and 0 at the one after if nothing moves.
            _x = _y = _z = 0;
            std::memcpy(data, &state, sizeof state);
        } else {
            auto* keys = static_cast<BYTE*>(data);
            for (int k = 0; k < 256; ++k)
                keys[k] = hub.keyDown[k] ? 0x80 : 0;
        }
        return DI_OK;
    }

    // Hands out the oldest records first and reports the count in *inOut. With 10 records waiting
    // and room for 4, it copies 4, sets *inOut to 4 and leaves 6 for the next call. With
    // DIGDD_PEEK the records and the overflow mark both stay.
    HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* data, DWORD* inOut, DWORD flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        if (!inOut || recordSize != sizeof(DIDEVICEOBJECTDATA))
            return DIERR_INVALIDPARAM;
        if (HRESULT hr = ReadableResult(); FAILED(hr))
            return hr;
        if (_bufferSize == 0)
            return DIERR_NOTBUFFERED;
        const bool peek = (flags & DIGDD_PEEK) != 0;
        size_t n = std::min<size_t>(*inOut, _buffer.size());
        if (!data) {
            if (*inOut != kInfinite)
                return DIERR_INVALIDPARAM;
            // Null data copies nothing but counts the whole buffer, which is then emptied below
            // unless the call is a peek.
            n = _buffer.size();
        } else {
            std::copy_n(_buffer.begin(), n, data);
        }
        *inOut = DWORD(n);
        const HRESULT result = _overflow ? DI_BUFFEROVERFLOW : DI_OK;
        if (!peek) {
            _buffer.erase(_buffer.begin(), _buffer.begin() + std::ptrdiff_t(n));
            _overflow = false;
        }
        return result;
    }

    HRESULT SetEventNotification(HANDLE event) override
    {
        std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
        if (_acquired)
            return DIERR_ACQUIRED;
        _event = event;
        return DI_OK;
    }

    // ---- from the hub, under its lock

    bool IsMouse() const { return _mouse; }
    HWND Window() const { return _window; }
    Uint32 WindowId() const { return _windowId; }

    // Adds relative motion to the totals and appends a record if buffering is on. Motion arrives
    // as a DWORD and is cast back to signed: -3 travels as 0xFFFFFFFD and is added as -3.
    void Record(DWORD offset, DWORD value)
    {
        if (!_acquired)
            return;
        if (offset == DIMOFS_X)
            _x += LONG(value);
        else if (offset == DIMOFS_Y)
            _y += LONG(value);
        else if (offset == DIMOFS_Z && _mouse)
            _z += LONG(value);
        if (_bufferSize > 0) {
            if (_buffer.size() >= _bufferSize) {
                // The new record is dropped and the older ones stay. The motion totals above have
                // already counted it, so GetDeviceState loses nothing.
                _overflow = true;
            } else {
                DIDEVICEOBJECTDATA d{};
                d.dwOfs = offset;
                d.dwData = value;
                d.dwTimeStamp = GetTickCount();
                d.dwSequence = ++TheHub().sequence;
                _buffer.push_back(d);
            }
        }
        // Signalled even when the record was not stored, so an unbuffered device can still wake a
        // thread that then reads the state.
        if (_event)
            SetEvent(_event);
    }

    void FocusLost(HWND window)
    {
        if (_acquired && window == _window && (_flags & DISCL_FOREGROUND))
            Drop(true);
    }

private:
    // Exclusive use has an effect only for the mouse; on a keyboard the flag is accepted but
    // changes nothing here.
    bool Exclusive() const { return _mouse && (_flags & DISCL_EXCLUSIVE); }

    // Clearing the mark makes DIERR_INPUTLOST a one-time answer, given to whichever kind of read
    // comes first; later reads fall through to DIERR_NOTACQUIRED.
    HRESULT ReadableResult()
    {
        if (_lost) {
            _lost = false;
            return DIERR_INPUTLOST;
        }
        return _acquired ? DI_OK : DIERR_NOTACQUIRED;
    }

    // Common end of an acquisition, by the caller (false) or by loss of focus (true). Relative
    // mode is released here, so each way out frees the pointer.
    void Drop(bool lost)
    {
        if (Exclusive())
            SetRelativeMouse(_windowId, false);
        _acquired = false;
        _lost = lost;
        _buffer.clear();
        _overflow = false;
    }

    const bool _mouse;
    const DIDATAFORMAT* _format = nullptr;
    HWND _window = nullptr;
    Uint32 _windowId = 0; // the SDL id of _window, 0 without one
    // The default lets a device be acquired without SetCooperativeLevel, whatever the focus.
    DWORD _flags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    DWORD _bufferSize = 0;
    std::deque<DIDEVICEOBJECTDATA> _buffer;
    bool _overflow = false;
    bool _acquired = false;
    bool _lost = false;
    HANDLE _event = nullptr;
    LONG _x = 0, _y = 0, _z = 0;
};

class DirectInput final : public RefCounted<IDirectInput8A> {
public:
    HRESULT CreateDevice(const GUID& device, IDirectInputDevice8A** out, IUnknown* outer) override
    {
        if (!out)
            return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer)
            return DIERR_INVALIDPARAM;
        if (device == GUID_SysKeyboard)
            *out = new InputDevice(false);
        else if (device == GUID_SysMouse)
            *out = new InputDevice(true);
        else
            return DIERR_DEVICENOTREG;
        return DI_OK;
    }
};

// The caller must hold the hub's lock, since this walks the device list.
void RecordTo(bool mouse, DWORD offset, DWORD value)
{
    Hub& hub = TheHub();
    for (InputDevice* device : hub.devices)
        if (device->IsMouse() == mouse)
            device->Record(offset, value);
}

} // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& iid, LPVOID* out, IUnknown* outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer || !(iid == IID_IDirectInput8A))
        return DIERR_INVALIDPARAM;
    // Newer version numbers are accepted; only older ones are refused.
    if (version < DIRECTINPUT_VERSION)
        return DIERR_NOTINITIALIZED;
    EnsureWatch();
    *out = static_cast<IDirectInput8A*>(new DirectInput);
    return DI_OK;
}

void DirectInputFeedKey(BYTE scanCode, bool down)
{
    // 0 is what DirectInputKeyFromSdl returns for a key with no scan code, so unmapped keys end
    // here.
    if (scanCode == 0)
        return;
    Hub& hub = TheHub();
    std::lock_guard<std::recursive_mutex> lock(hub.mutex);
    hub.keyDown[scanCode] = down;
    RecordTo(false, scanCode, down ? 0x80 : 0);
}

void DirectInputFeedMouseMotion(int dx, int dy)
{
    std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
    if (dx)
        RecordTo(true, DIMOFS_X, DWORD(dx));
    if (dy)
        RecordTo(true, DIMOFS_Y, DWORD(dy));
}

void DirectInputFeedMouseWheel(int dz)
{
    std::lock_guard<std::recursive_mutex> lock(TheHub().mutex);
    if (dz)
        RecordTo(true, DIMOFS_Z, DWORD(dz));
}

void DirectInputFeedMouseButton(int button, bool down)
{
    if (button < 0 || button > 7)
        return;
    Hub& hub = TheHub();
    std::lock_guard<std::recursive_mutex> lock(hub.mutex);
    hub.buttonDown[button] = down;
    RecordTo(true, DIMOFS_BUTTON0 + DWORD(button), down ? 0x80 : 0);
}

void DirectInputFeedFocus(HWND window, bool focused)
{
    Hub& hub = TheHub();
    std::lock_guard<std::recursive_mutex> lock(hub.mutex);
    if (focused) {
        hub.unfocused.erase(window);
        return;
    }
    // The window is marked before devices are dropped, and both happen under one lock, so no
    // Acquire can slip in between. The held keys are then cleared without writing release records.
    hub.unfocused.insert(window);
    for (InputDevice* device : hub.devices)
        device->FocusLost(window);
    // Keys and buttons held while the focus goes are not seen going up.
    std::fill(std::begin(hub.keyDown), std::end(hub.keyDown), false);
    std::fill(std::begin(hub.buttonDown), std::end(hub.buttonDown), false);
}

void DirectInputFeedSdlEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!event.key.repeat)
            DirectInputFeedKey(DirectInputKeyFromSdl(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID)
            DirectInputFeedMouseMotion(event.motion.xrel, event.motion.yrel);
        break;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        // A flipped wheel reports the opposite sign, so it is negated to keep one direction: a
        // flipped y of -2 becomes 2 notches, or 240.
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        DirectInputFeedMouseWheel(notches * 120);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID)
            break;
        // SDL numbers the middle button before the right one, while the order here is left, right,
        // middle. Other buttons stay at -1, which DirectInputFeedMouseButton ignores.
        int button = -1;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        case SDL_BUTTON_X1: button = 3; break;
        case SDL_BUTTON_X2: button = 4; break;
        default: break;
        }
        DirectInputFeedMouseButton(button, event.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_WINDOWEVENT: {
        if (event.window.event != SDL_WINDOWEVENT_FOCUS_GAINED && event.window.event != SDL_WINDOWEVENT_FOCUS_LOST)
            break;
        // While this holds, focus changes are ignored altogether: no device is lost and no window
        // is marked or unmarked.
        if (WindowFocusHeld())
            break;
        Hub& hub = TheHub();
        std::lock_guard<std::recursive_mutex> lock(hub.mutex);
        // The window of the event, among the windows the devices cooperate with.
        HWND match = nullptr;
        // Finding one device is enough, because DirectInputFeedFocus goes through the whole list
        // and drops each foreground device of that window.
        for (InputDevice* device : hub.devices)
            if (device->WindowId() && device->WindowId() == event.window.windowID)
                match = device->Window();
        if (match)
            DirectInputFeedFocus(match, event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    }
    default:
        break;
    }
}

BYTE DirectInputKeyFromSdl(int sdlScancode)
{
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z) {
        // A table is needed because SDL numbers letters alphabetically, while these codes follow
        // the keyboard rows: Q is 0x10, W is 0x11, but A is 0x1E.
        static const BYTE letters[26] = {DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I,
                                         DIK_J, DIK_K, DIK_L, DIK_M, DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R,
                                         DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
        return letters[sdlScancode - SDL_SCANCODE_A];
    }
    // Both sides run 1 to 9 and then 0, so an offset is enough: the 0 key is 9 places after 1,
    // giving 0x02 + 9 = 0x0B, DIK_0.
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_0)
        return BYTE(DIK_1 + (sdlScancode - SDL_SCANCODE_1)); // 1 to 9, then 0
    // F1 to F10 are consecutive (0x3B to 0x44). F11 and F12 continue at 0x57, so they are in the
    // switch instead.
    if (sdlScancode >= SDL_SCANCODE_F1 && sdlScancode <= SDL_SCANCODE_F10)
        return BYTE(DIK_F1 + (sdlScancode - SDL_SCANCODE_F1));
    switch (sdlScancode) {
    case SDL_SCANCODE_RETURN: return DIK_RETURN;
    case SDL_SCANCODE_ESCAPE: return DIK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return DIK_BACK;
    case SDL_SCANCODE_TAB: return DIK_TAB;
    case SDL_SCANCODE_SPACE: return DIK_SPACE;
    case SDL_SCANCODE_MINUS: return DIK_MINUS;
    case SDL_SCANCODE_EQUALS: return DIK_EQUALS;
    case SDL_SCANCODE_LEFTBRACKET: return DIK_LBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET: return DIK_RBRACKET;
    case SDL_SCANCODE_BACKSLASH: return DIK_BACKSLASH;
    // Shares its code with the backslash key, so the two cannot be told apart by a reader.
    case SDL_SCANCODE_NONUSHASH: return DIK_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON: return DIK_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE: return DIK_APOSTROPHE;
    case SDL_SCANCODE_GRAVE: return DIK_GRAVE;
    case SDL_SCANCODE_COMMA: return DIK_COMMA;
    case SDL_SCANCODE_PERIOD: return DIK_PERIOD;
    case SDL_SCANCODE_SLASH: return DIK_SLASH;
    case SDL_SCANCODE_CAPSLOCK: return DIK_CAPITAL;
    case SDL_SCANCODE_F11: return DIK_F11;
    case SDL_SCANCODE_F12: return DIK_F12;
    case SDL_SCANCODE_PRINTSCREEN: return DIK_SYSRQ;
    case SDL_SCANCODE_SCROLLLOCK: return DIK_SCROLL;
    case SDL_SCANCODE_PAUSE: return DIK_PAUSE;
    case SDL_SCANCODE_INSERT: return DIK_INSERT;
    case SDL_SCANCODE_HOME: return DIK_HOME;
    case SDL_SCANCODE_PAGEUP: return DIK_PRIOR;
    case SDL_SCANCODE_DELETE: return DIK_DELETE;
    case SDL_SCANCODE_END: return DIK_END;
    case SDL_SCANCODE_PAGEDOWN: return DIK_NEXT;
    case SDL_SCANCODE_RIGHT: return DIK_RIGHT;
    case SDL_SCANCODE_LEFT: return DIK_LEFT;
    case SDL_SCANCODE_DOWN: return DIK_DOWN;
    case SDL_SCANCODE_UP: return DIK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return DIK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return DIK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return DIK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return DIK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return DIK_ADD;
    case SDL_SCANCODE_KP_ENTER: return DIK_NUMPADENTER;
    case SDL_SCANCODE_KP_1: return DIK_NUMPAD1;
    case SDL_SCANCODE_KP_2: return DIK_NUMPAD2;
    case SDL_SCANCODE_KP_3: return DIK_NUMPAD3;
    case SDL_SCANCODE_KP_4: return DIK_NUMPAD4;
    case SDL_SCANCODE_KP_5: return DIK_NUMPAD5;
    case SDL_SCANCODE_KP_6: return DIK_NUMPAD6;
    case SDL_SCANCODE_KP_7: return DIK_NUMPAD7;
    case SDL_SCANCODE_KP_8: return DIK_NUMPAD8;
    case SDL_SCANCODE_KP_9: return DIK_NUMPAD9;
    case SDL_SCANCODE_KP_0: return DIK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return DIK_DECIMAL;
    case SDL_SCANCODE_NONUSBACKSLASH: return DIK_OEM_102;
    case SDL_SCANCODE_APPLICATION: return DIK_APPS;
    case SDL_SCANCODE_LCTRL: return DIK_LCONTROL;
    case SDL_SCANCODE_LSHIFT: return DIK_LSHIFT;
    case SDL_SCANCODE_LALT: return DIK_LMENU;
    case SDL_SCANCODE_LGUI: return DIK_LWIN;
    case SDL_SCANCODE_RCTRL: return DIK_RCONTROL;
    case SDL_SCANCODE_RSHIFT: return DIK_RSHIFT;
    case SDL_SCANCODE_RALT: return DIK_RMENU;
    case SDL_SCANCODE_RGUI: return DIK_RWIN;
    default: return 0;
    }
}
