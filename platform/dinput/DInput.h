// DirectInput 8: the system keyboard and mouse as buffered devices, over SDL2.
//
// Devices are made by an IDirectInput8A and read in one of two ways: the
// current state (GetDeviceState: 256 key bytes, or a DIMOUSESTATE2 with the
// relative motion since the last state read), or the buffered records of what
// happened since the last read (GetDeviceData), as many as the buffer size
// set with DIPROP_BUFFERSIZE holds. Records that arrive while the buffer is
// full are lost, and the next read answers DI_BUFFEROVERFLOW.
//
// A device reports only while acquired. A foreground device is lost when its
// window loses the focus: the next read answers DIERR_INPUTLOST once, later
// reads DIERR_NOTACQUIRED, and acquiring fails with DIERR_OTHERAPPHASPRIO
// until the window has the focus again. An exclusive mouse hides the system
// cursor and keeps the pointer in the window (SDL's relative mouse mode)
// while it is acquired.
//
// Keys are DirectInput scan codes (DIK_*), mapped from SDL's scan codes; key
// repeats are not reported. Mouse records are the relative X and Y motion,
// the wheel (DIMOFS_Z, 120 per notch, positive away from the user) and the
// buttons 0 to 7 (left, right, middle, then the extra buttons).
//
// The events come from SDL as the window layer pumps them (an SDL event
// watch). The Feed functions below are that entry: tests call them to
// simulate the hardware.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"
#include "platform/core/Unknown.h"

union SDL_Event;

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Results.
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

// GetDeviceData flags.
constexpr DWORD DIGDD_PEEK = 0x1;

// Properties (SetProperty's first argument).
using DIPROPID = uintptr_t;
constexpr DIPROPID DIPROP_BUFFERSIZE = 1;
constexpr DWORD DIPH_DEVICE = 0;

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

// One buffered record: the offset of the object in the device's state (a
// scan code, or a DIMOFS_* offset), its data (key or button: bit 7 down;
// axis: the relative motion), the millisecond time and a sequence number.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    uintptr_t uAppData;
};

struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};

constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;
constexpr DWORD DIMOFS_BUTTON1 = 13;
constexpr DWORD DIMOFS_BUTTON2 = 14;
constexpr DWORD DIMOFS_BUTTON3 = 15;
constexpr DWORD DIMOFS_BUTTON4 = 16;
constexpr DWORD DIMOFS_BUTTON5 = 17;
constexpr DWORD DIMOFS_BUTTON6 = 18;
constexpr DWORD DIMOFS_BUTTON7 = 19;

// The data formats of the two system devices.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize; // bytes of the state GetDeviceState fills
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;

extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID IID_IDirectInput8A;

struct IDirectInputDevice8A : IUnknown {
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // *inOut: room in data on entry, records written on return. A null data
    // with room INFINITE empties the buffer.
    virtual HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* data, DWORD* inOut, DWORD flags) = 0;
    // The event is set whenever a record arrives; null stops that.
    virtual HRESULT SetEventNotification(HANDLE event) = 0;
};

struct IDirectInput8A : IUnknown {
    virtual HRESULT CreateDevice(const GUID& device, IDirectInputDevice8A** out, IUnknown* outer) = 0;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID& iid, LPVOID* out, IUnknown* outer);

// ---- DirectInput scan codes --------------------------------------------------------------

constexpr BYTE DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06,
               DIK_6 = 0x07, DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C,
               DIK_EQUALS = 0x0D, DIK_BACK = 0x0E, DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12,
               DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15, DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19,
               DIK_LBRACKET = 0x1A, DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D, DIK_A = 0x1E,
               DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22, DIK_H = 0x23, DIK_J = 0x24, DIK_K = 0x25,
               DIK_L = 0x26, DIK_SEMICOLON = 0x27, DIK_APOSTROPHE = 0x28, DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A,
               DIK_BACKSLASH = 0x2B, DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30,
               DIK_N = 0x31, DIK_M = 0x32, DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36,
               DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A, DIK_F1 = 0x3B,
               DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F, DIK_F6 = 0x40, DIK_F7 = 0x41,
               DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44, DIK_NUMLOCK = 0x45, DIK_SCROLL = 0x46,
               DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48, DIK_NUMPAD9 = 0x49, DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B,
               DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D, DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50,
               DIK_NUMPAD3 = 0x51, DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56, DIK_F11 = 0x57,
               DIK_F12 = 0x58, DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7,
               DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9,
               DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
               DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD;

// The scan code of an SDL scan code (an SDL_Scancode value); 0 when the key
// has none.
BYTE DirectInputKeyFromSdl(int sdlScancode);

// ---- input sources -------------------------------------------------------------------------

// A key went down or up.
void DirectInputFeedKey(BYTE scanCode, bool down);
// Relative mouse motion (either part may be 0: no record for it).
void DirectInputFeedMouseMotion(int dx, int dy);
// Wheel motion (120 per notch, positive away from the user).
void DirectInputFeedMouseWheel(int dz);
// Mouse button 0 to 7 went down or up.
void DirectInputFeedMouseButton(int button, bool down);
// The window gained or lost the keyboard focus.
void DirectInputFeedFocus(HWND window, bool focused);
// One SDL event (keys, mouse, focus of a known window); others are ignored.
void DirectInputFeedSdlEvent(const SDL_Event& event);
