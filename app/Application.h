// The application object: owns every manager for the whole run, brings the
// subsystems up in a fixed order, runs one update and one render per pass of
// the main loop and tears everything down in a fixed order.
//
// Menu pages are drawn into a 1024x768 render target and stretched to the
// screen when the back buffer has another size; game frames may be blended
// with the previous one (two screen-size targets used in turn).
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "media/DirectShowPlayer/DirectShowPlayer.h"
#include "platform/core/Types.h"
#include "render/device/D3D8Wrapper.h"

class CharTypeTable;
class D3D8FontW;
class Game;
struct GameBeingLinks;
struct GameRulesLinks;
class Input;
class InventoryManager;
class ItemDatabase;
class LocalizedTexts;
class NetworkSession;
class ProjectileTable;
class RulesEngine;
class SoundManager;

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void Init(HINSTANCE instance);
    // Opens the game's log (Init's second step, after gfx.ini is read):
    // log.txt, or server_log.txt or client_log.txt in a networked game, as
    // gfx.ini's CreateLogFile allows; the terminal is told its name. Returns
    // the name asked for.
    static const char* OpenLog();
    void Update();
    void Render();

    void CreateWindowAndDevice(HINSTANCE instance, int clientWidth, int clientHeight);
    // Loads a wide bitmap font into the global font list; a face that is
    // there already keeps the first font. False when the font has no glyph
    // sheet.
    static bool LoadFontW(const char* npBfiFile, const char* npBmpFile);
    void DrawConsoleLine();
    // After a level was drawn: puts the frame target on the back buffer.
    void PresentFrameTarget();
    // No frame of an old level is blended into a new one.
    void ReleaseFrameTargets();
    void TakeScreenshot();

    // The render target of this frame (the first steps of Render): the
    // frame target while a level is shown with blending, the 1024x768 menu
    // target on other screen sizes, else the back buffer.
    void ChooseRenderTarget(bool inGame);

    Game* game = nullptr;
    Input* input = nullptr;
    NetworkSession* network = nullptr;
    RulesEngine* rules = nullptr;
    // The rules engine's links into the game, the items and the beings.
    GameRulesLinks* rulesLinks = nullptr;
    // What every being the game creates is linked with.
    GameBeingLinks* beingLinks = nullptr;
    ItemDatabase* items = nullptr;
    InventoryManager* invman = nullptr;
    CharTypeTable* charTypes = nullptr;
    SoundManager* sound = nullptr;
    ProjectileTable* projectiles = nullptr;
    LocalizedTexts* texts = nullptr;
    Orvel::DirectShowPlayer videoPlayer;
    HINSTANCE instance = nullptr;
    Ptr<D3D8Wrapper::RenderTargetTexture> menuTarget;
    Ptr<D3D8Wrapper::RenderTargetTexture> frameTargets[2];
    int32_t frameTargetIndex = -1;
};

// The one application object (set by the program entry; never reset).
extern Application* theApplication;

// Set by the game keyboard; read and cleared by Application::Render.
extern bool g_ScreenshotRequested;
// The numbers of the screenshots of this run (starts at 0).
extern unsigned g_ScreenshotCounter;
// The console-line font, found on first use.
extern D3D8FontW* g_ConsoleFont;

// Menu pages are laid out for this size.
constexpr uint32_t kMenuWidth = 1024;
constexpr uint32_t kMenuHeight = 768;
