// The application's side of a playback graph: building it (IGraphBuilder,
// with intelligent connection through the platform's own decoders and
// renderers), running it (IMediaControl), its events (IMediaEventEx) and the
// window the video is shown in (IVideoWindow). The filter graph manager that
// answers all four is made with CoCreateInstance (CLSID_FilterGraph).
#pragma once

#include "platform/dshow/DShow.h"

// Automation-style values of IVideoWindow.
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
constexpr long OATRUE = -1;
constexpr long OAFALSE = 0;

// Results of graph building and state changes.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

constexpr GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IGraphBuilder : IFilterGraph {
    // Connects the output pin to the input pin, directly or through
    // decoders the graph adds.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    // Completes the graph downstream of the output pin: decoders and a
    // renderer are added as needed.
    virtual HRESULT Render(IPin* out) = 0;
    // Adds a source for the file on disk and renders each of its streams.
    // S_OK when all were rendered, VFW_S_PARTIAL_RENDER when only some were.
    virtual HRESULT RenderFile(const char16_t* file, const char16_t* playList) = 0;
};

struct IMediaControl : IUnknown {
    // S_OK, or S_FALSE while a renderer still waits for its first data.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(long milliseconds, long* state) = 0;
};

// The graph's events: a renderer's end (EC_COMPLETE once every renderer has
// finished), the user closing the video window (EC_USERABORT) and failures
// while streaming (EC_ERRORABORT).
struct IMediaEventEx : IUnknown {
    // Takes the oldest event, waiting up to the time given; E_ABORT when none came.
    virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) = 0;
    virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
    // Each new event posts the message (wParam 0, lParam the instance data)
    // to the window; a null window stops that.
    virtual HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) = 0;
};

// The window of the graph's video renderer. Without WS_CHILD in its style it
// is a window of its own on the screen (covering the owner's monitor in
// full-screen mode); with WS_CHILD it is drawn inside the owner's client
// area. Keyboard and mouse messages it receives go to the message drain.
// E_NOINTERFACE when the graph has no video renderer.
struct IVideoWindow : IUnknown {
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT get_WindowStyle(long* style) = 0;
    virtual HRESULT put_WindowStyleEx(long style) = 0;
    virtual HRESULT get_WindowStyleEx(long* style) = 0;
    virtual HRESULT put_Left(long left) = 0;
    virtual HRESULT put_Top(long top) = 0;
    virtual HRESULT put_Width(long width) = 0;
    virtual HRESULT put_Height(long height) = 0;
    virtual HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) = 0;
    virtual HRESULT put_FullScreenMode(long mode) = 0;
    virtual HRESULT get_FullScreenMode(long* mode) = 0;
    // Raises the window (and with focus OATRUE gives it the keyboard focus).
    virtual HRESULT SetWindowForeground(long focus) = 0;
};

// Makes the filter graph manager (CLSID_FilterGraph) with one reference to
// the interface asked for. No other class is known.
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** object);
