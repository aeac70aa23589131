// Display settings: the values of "d3dparams.ini".
//
// Every display and device choice of the renderer comes from one settings
// file, "d3dparams.ini", read by the settings-script interpreter into a
// ParamList. The file is looked for first in the "Tarrowmere_SaveGames" folder
// of the user's documents folder and then in the working folder; saving uses
// the same order. Each known key is stored into g_D3DSettings; keys that are
// absent keep their defaults, unknown keys are ignored. Key names are matched
// case-sensitively; any key that begins with "TextureStage0" or "RenderState"
// appends an override (low byte: the value; next byte: the state number).
//
// The framework reads g_D3DSettings directly as module-level values; nothing
// re-reads the file while the device exists except the options screen.
#pragma once

#include "foundation/Containers/SimpleArray.h"

#include <cstdint>
#include <string>

class ParamList;

// The settings with their defaults. Field names are the file's key names.
struct D3DSettings
{
    bool LockableBackBuffer = false;          // D3DPRESENTFLAG_LOCKABLE_BACKBUFFER (screenshots)
    uint32_t MaxPointPrimitiveCount = 65535;  // stored; nothing draws with a point limit
    uint32_t MaxLinePrimitiveCount = 32767;   // upper bound of a line batch
    uint32_t MaxTrianglePrimitiveCount = 21845; // upper bound of a triangle batch
    bool UseBackgroundBuffer = false;         // create the background buffer
    bool UseDepthBuffer = true;               // automatic depth-stencil buffer
    int32_t MinDepthBits = 16;                // depth-format choice
    int32_t MinStencilBits = 0;               // depth-format choice
    uint32_t NumBackBuffers = 1;              // BackBufferCount
    uint32_t SwapEffect = 1;                  // D3DSWAPEFFECT (1 = discard)
    uint32_t FullScreenPresentationInterval = 0; // 1, 2, 4, 8 or 0x80000000
    // Vertices locked per sprite or line batch. 0 (key absent): the free room
    // of the buffer, at least 32. A value read from the file is at least 32.
    uint32_t VertexBufferFlushNumVertices = 0;
    uint32_t BackBufferFormat = 21;           // D3DFORMAT required of the back buffer; 0 accepts any
    uint32_t InitialScreenWidth = 800;        // start mode width; client width of the window
    uint32_t InitialScreenHeight = 600;       // start mode height
    bool StartWindowed = true;                // start windowed
    uint32_t RefreshRate = 0xFFFFFFFFu;       // -1 highest listed, 0 adapter default, else Hz
    uint32_t MinRefreshRate = 0;              // lowest listed rate; -1 = only the highest per mode
    uint32_t MaxRefreshRate = 0xFFFFFFFFu;    // highest listed rate
    bool EnumDisplayModes = true;             // 0 = quick set-up on adapter 0
    uint32_t DesiredCreateDeviceBehaviorFlags = 0x50; // hardware vertex processing | pure device
    bool AllowNonPow2Textures = true;         // textures keep their sizes when the device allows it
    int32_t ColorKeyingMode = 0;              // colour keying of loaded bitmaps
    bool WantMotionBlur = true;               // frame blending in the render pass
    uint32_t MotionBlurRatio = 0x80FFFFFFu;   // ARGB factor of that blending

    // Overrides in the order read; each entry: bits 0-7 the value, bits 8-15
    // the state number. Never emptied by a reading of the file.
    SimpleArray<uint32_t> TextureStageOverrides; // D3DTEXTURESTAGESTATETYPE on stage 0
    SimpleArray<uint32_t> RenderStateOverrides;  // D3DRENDERSTATETYPE
};

// The one set of display settings of the process.
extern D3DSettings g_D3DSettings;

// Set by the start when "02_nvidia_workaround.dat" exists in the working
// folder: the graphics driver workaround (pre-scaled light pictures, a version
// suffix, other base colours of the light flashes).
extern bool nvidiaWorkaround;

// The state number and the value carried by an override entry.
inline uint32_t D3DOverrideState(uint32_t entry) { return (entry >> 8) & 0xFFu; }
inline uint32_t D3DOverrideValue(uint32_t entry) { return entry & 0xFFu; }

// Loads "d3dparams.ini" into the list from the first place that can be read;
// npFile, when given, receives that file's path as the system names it.
bool LoadD3DParams(ParamList& params, std::string* npFile = nullptr);
// Saves the list to the documents folder's copy, or to the working folder's
// when that fails.
bool SaveD3DParams(ParamList& params);
// Writes the text of a list (ParamList::Text) where SaveD3DParams saves it:
// what a settings writer's thread does with the list its owner handed over.
bool WriteD3DParams(const std::string& text);
// Loads the file and gives every pair to SetD3DParam in file order. False when
// no file could be loaded (the defaults then stay).
bool ApplyD3DParams();
// Stores one value; false for a null key or a key that is not known.
bool SetD3DParam(const char* key, int value);
// The file that gave a key its value at the last ApplyD3DParams, as a path
// of the system ("/home/x/Documents/Tarrowmere_SaveGames/d3dparams.ini");
// empty when the key has its default (no file was read, or it does not
// name the key). Messages about a refused setting name the file with it.
std::string D3DParamSource(const char* key);

// Restores every default and empties both override lists.
void ResetD3DSettings();

// The path of the documents folder's copy of the file
// ("<documents>\Tarrowmere_SaveGames\d3dparams.ini"); empty when there is no
// documents folder. The documents folder is XDG_DOCUMENTS_DIR when it is an
// absolute path, otherwise "Documents" in the home folder; it is created
// when missing (the "Tarrowmere_SaveGames" folder is not).
std::string GetD3DParamsDocumentsPath();
// The fallback path in the working folder.
inline constexpr const char kD3DParamsFileName[] = "d3dparams.ini";
