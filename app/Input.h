// Keyboard and mouse input of the game.
//
// Input reads the DirectInput keyboard and mouse (polled on the main thread,
// twice per pass of the main loop), keeps the software mouse cursor (the game
// draws its own; the system cursor is hidden), applies mouse acceleration and
// the disturbed-mouse effects of the local character, and turns key presses,
// mouse buttons and the characters of the main window into a queue of
// InputEvent records through a fixed table of 266 binding slots.
//
// Slots 0 to 255 are DirectInput scan codes, 256 and 257 the wheel up and
// down, 258 to 265 the mouse buttons 0 to 7. A binding word holds the action
// code (bits 0-27) and flags: an edge key reports only its presses (a walk key
// reports a press and then a held event on every later read while it stays
// down); a button binding with the release flag also reports its release; the
// ignore and block flags drop a button's events until it is released.
#pragma once

#include <cstdint>

#include "foundation/LockedRingBuffer.h"
#include "platform/core/Types.h"
#include "platform/dinput/DInput.h"

// An event of the queue. code: an action code (bits 0-27) or, with the
// character flag, a character (bits 0-7); with the press flag (the first
// event of a key or button going down), the release flag, or neither (still
// held). x and y: the cursor when the event was made.
struct InputEvent {
    uint32_t code;
    int32_t x;
    int32_t y;
};

constexpr uint32_t kInputPress = 0x80000000u;
constexpr uint32_t kInputRelease = 0x40000000u;
constexpr uint32_t kInputCharacter = 0x20000000u;
constexpr uint32_t kInputActionMask = 0x0FFFFFFFu;

// Binding flags.
constexpr uint32_t kBindEdge = 0x80000000u;
constexpr uint32_t kBindReportRelease = 0x40000000u;
constexpr uint32_t kBindIgnoreUntilRelease = 0x20000000u;
constexpr uint32_t kBindBlockUntilRelease = 0x10000000u;
constexpr uint32_t kUnbound = 0xFFFFFFFFu;

constexpr int kInputSlotCount = 266;
constexpr int kSlotWheelUp = 256;
constexpr int kSlotWheelDown = 257;
constexpr int kSlotMouseButton0 = 258;
constexpr uint32_t kInputBufferRecords = 40;

class Input {
public:
    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Makes the object and its devices with the default bindings, the
    // cursor area (0, 0, width, height) and the cursor in its middle, and
    // acquires them. With a null window only the object and DirectInput are
    // made. False when something could not be made (out keeps the object).
    static bool Create(Input*& out, HWND hwnd, HINSTANCE instance, int width, int height, bool withKeyboard);
    static void Destroy(Input*& input);

    // flags bit 0 (a mouse thread woken by the device) is not offered: the
    // devices are always read by Update.
    bool Init(uint32_t flags, HINSTANCE instance, HWND hwnd);
    // flags bit 0: exclusive (the mouse is made exclusive, the keyboard not).
    bool CreateMouse(uint32_t flags);
    bool CreateKeyboard(uint32_t flags);

    void AcquireAll();
    void UnacquireAll();
    bool AcquireMouse();
    bool AcquireKeyboard();
    void UnacquireMouse();
    void UnacquireKeyboard();

    // Reads the mouse and, when that worked, the keyboard, queueing events.
    bool Update();
    // The next event that the binding flags let through; false when none.
    bool GetEvent(InputEvent* event);

    void GetCursorPos(int out[2]);
    void SetCursorPos(int x, int y);
    // Sorted per axis; the cursor stays in [x0, x1 - 1] x [y0, y1 - 1].
    void SetCursorArea(int x0, int y0, int x1, int y1);
    void SetAcceleration(int percent);

    // Slots of 266 and above are ignored.
    void BindKey(int slot, uint32_t word);
    void IgnoreUntilRelease(uint32_t action);
    void BlockUntilRelease(uint32_t action);
    // True when the key of the first slot bound to exactly this word (the
    // ignore flag not counted) is down.
    bool IsActionDown(uint32_t word);
    // True while the key of the scan code is down.
    bool IsKeyDown(int scanCode) const
    {
        return scanCode >= 0 && scanCode < 256 && (_keyState[scanCode] & 0x80) != 0;
    }

    // Text entry: characters come from the window instead of key actions.
    void SetCharMode(bool on);
    // A character of the main window (WM_CHAR with the press flag or none,
    // WM_KEYUP with the release flag).
    void PostChar(uint32_t character, uint32_t flags);
    // Drops Escape characters until the Escape key is released.
    void SwallowEscape();
    // Nothing to stop: no thread is run.
    bool StopThread();

    bool ReadMouse();
    bool ReadKeyboard();
    void PollMouseState(bool mutexHeld);
    void PollKeyboardState();

    // Set by the game while the local character is confused (Fuzzy) or
    // disoriented (M_Disorient).
    bool mouseJitter = false;
    bool mouseInverted = false;

    // Read-only views for the game and the tests.
    uint32_t GetBinding(int slot) const { return slot >= 0 && slot < kInputSlotCount ? _bindings[slot] : kUnbound; }
    bool IsMouseAcquired() const { return _mouseAcquired; }
    bool IsKeyboardAcquired() const { return _keyboardAcquired; }
    bool IsCharMode() const { return _charMode; }

private:
    void PostMouseEvent(int slot, uint8_t state);
    void PostKeyEvents();
    void Push(uint32_t code, int x, int y);
    void ClampCursor();
    int Accelerate(int delta) const;
    void SetDefaultBindings();
    void ReleaseMouse();
    void ReleaseKeyboard();

    uint32_t _flags = 0;
    HWND _hwnd = nullptr;
    IDirectInput8A* _directInput = nullptr;
    LockedRingBuffer<kInputBufferRecords, InputEvent> _queue;
    uint32_t _bindings[kInputSlotCount];

    IDirectInputDevice8A* _mouse = nullptr;
    DIDEVICEOBJECTDATA* _mouseData = nullptr;
    HANDLE _cursorMutex = nullptr;
    int32_t _minX = 0, _maxX = 0, _minY = 0, _maxY = 0;
    int32_t _cursorX = 0, _cursorY = 0;
    uint8_t _mouseButtons[8] = {};
    uint32_t _mouseFlags = 0;
    bool _mouseAcquired = false;
    int32_t _accelThreshold1 = 5;
    int32_t _accelThreshold2 = 35;
    int32_t _accelPercent = 200;

    IDirectInputDevice8A* _keyboard = nullptr;
    DIDEVICEOBJECTDATA* _keyboardData = nullptr;
    uint32_t _keyboardFlags = 0;
    uint8_t _keyState[256] = {};
    uint8_t _keyPressed[256] = {};
    uint8_t _keyReleased[256] = {};
    bool _keyboardAcquired = false;
    bool _charMode = false;
    bool _swallowEscape = false;
};
