// The application object: see Application.h.
#include "app/Application.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/DebugLink.h"
#include "app/game/Game.h"
#include "app/game/links/GameBeingSession.h"
#include "app/game/links/GameMapLink.h"
#include "app/game/links/GameRulesSession.h"
#include "app/Input.h"
#include "app/MainWindow.h"
#include "app/ScriptedRun.h"
#include "app/script/InputScriptRun.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "media/Sound/SoundGameLink.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "platform/core/CodePage.h"
#include "platform/d3d8/D3DX8.h"
#include "platform/files/Files.h"
#include "platform/window/MessageBox.h"
#include "platform/core/Process.h"
#include "platform/core/Random.h"
#include "platform/threads/Time.h"
#include "platform/window/Window.h"
#include "render/RenderHooks.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/CD3DFont.h"
#include "render/fonts/D3D8FontW.h"
#include "render/textures/Bitmap.h"
#include "rules/RulesEngine.h"
#include "scene/GfxIni.h"
#include "scene/ResourceCaches.h"
#include "scene/level/LevelGfx.h"
#include "scene/sprites/TreeSwing.h"
#include "ui/UI.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/inventory/InventoryManager.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/projectiles/ProjectileTable.h"

Application* theApplication = nullptr;
bool g_ScreenshotRequested = false;
unsigned g_ScreenshotCounter = 0;
D3D8FontW* g_ConsoleFont = nullptr;

namespace {

constexpr DWORD kFixedFunctionFormat = 0x142; // XYZ | DIFFUSE | TEX1
constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);
constexpr unsigned kScreenshotNameTries = 999;

// What the sound manager reads of the running game.
class ApplicationSoundLink final : public SoundGameLink {
public:
    bool IsWindowActive() override { return g_DeviceReady && g_WindowActive; }

    bool GetListenerPosition(int* x, int* y) override
    {
        Game* game = theApplication ? theApplication->game : nullptr;
        if (!game)
            return false;
        const int32_t slot = game->GetLocalPlayerLevelIndex();
        if (slot < 0 || slot >= Game::kLevelSlots || !game->levels[slot] || !game->levels[slot]->scene)
            return false;
        const Rect& view = game->levels[slot]->scene->viewRect;
        if (x)
            *x = (view.left + view.right) / 2;
        if (y)
            *y = (view.top + view.bottom) / 2;
        return true;
    }

    HWND GetMainWindow() override { return g_hMainWindow; }

    bool GetStartVolume(int category, float* npVolume) override
    {
        if (category < 0 || category >= StartConfig::kVolumeCount ||
            StartConfig::volumes[category] == StartConfig::kVolumeNotGiven)
            return false;
        *npVolume = StartConfig::volumes[category];
        return true;
    }
};

ApplicationSoundLink g_soundLink;
// The character sounds play through the sound manager.
SoundManagerCharOutput g_charSoundOutput;

void ReportIfFailed(bool ok, const char* npMessage)
{
    if (!ok)
        Report(npMessage);
}

} // namespace

Application::Application()
{
    // videoPlayer is constructed first as the first member; the render
    // targets start empty and frameTargetIndex at -1.
    game = new Game;
    rules = new RulesEngine;
    rules->Init();
    network = new NetworkSession;
    items = new ItemDatabase;
    invman = new InventoryManager;
    charTypes = new CharTypeTable;
    projectiles = new ProjectileTable;
    texts = new LocalizedTexts;
    sound = new SoundManager;
    sound->SetGameLink(&g_soundLink);
    InstallGameMapLink();
    rulesLinks = new GameRulesLinks(*this);
    beingLinks = new GameBeingLinks(*this);
}

const char* Application::OpenLog()
{
    // File only, never message boxes. A networked game writes its own from
    // the start, so that it leaves a lone game's log.txt alone.
    const bool networked = StartConfig::gametype != StartConfig::kSingle;
    const bool server =
        StartConfig::gametype == StartConfig::kServerCoop || StartConfig::gametype == StartConfig::kServerDM;
    const char* const logName = !networked ? "log.txt" : server ? "server_log.txt" : "client_log.txt";
    InitLog(g_GfxSettings.CreateLogFile ? logName : nullptr);
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    ErrorLog::SaveFlags();
    // The terminal is told which log this game writes, by its full path (the
    // log says so itself when it takes another name, as a second game does).
    if (std::strcmp(ErrorLog::GetFileName(), logName) == 0) {
        std::error_code failed;
        const std::filesystem::path here = std::filesystem::current_path(failed);
        std::fprintf(stderr, "tarrowmere: this game's log is %s\n",
                     failed ? logName : (here / logName).string().c_str());
        std::fflush(stderr);
    }
    return logName;
}

void Application::Init(HINSTANCE npInstance)
{
    // 1. Display settings and gfx.ini.
    instance = npInstance;
    ApplyD3DParams();
    ReadGfxIni();
    FillTreeSwingSettings(g_GfxSettings);
    g_SuppressBitmaps = g_GfxSettings.IgnoreSpritePaths;
    InstallRenderHooks();

    // 2. The log.
    const bool networked = StartConfig::gametype != StartConfig::kSingle;
    const bool server =
        StartConfig::gametype == StartConfig::kServerCoop || StartConfig::gametype == StartConfig::kServerDM;
    const char* const logName = OpenLog();

    // 3, 4. Cache budgets (the character graphics load the caches' types and
    // layer parts), COM, the free camera.
    RegisterCharacterGfxServices();
    SetCacheBudgets();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FreeView = true;

    // 5. The TrueType font of the font table.
    AddFontFile("local\\nosferatu.ttf");
    AddD3DFont("Nosferatu", 12, 0, "local\\nosferatu.tga");

    // 6. Window and device.
    // Servers and clients always run in a window. The framework's windowed
    // flag means nothing before a device exists, so the setting is used.
    if (networked)
        g_D3DSettings.StartWindowed = true;
    if (networked && StartConfig::testmode) {
        // The developers' layout: a server and a client side by side on one
        // screen, in windows too small for the HUD.
        CreateWindowAndDevice(instance, 400, 500);
        SetWindowPos(g_hMainWindow, nullptr, server ? 50 : 550, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else {
        // The player's display mode, which the HUD is laid out for.
        CreateWindowAndDevice(instance, int(g_D3DSettings.InitialScreenWidth), int(g_D3DSettings.InitialScreenHeight));
        RECT window{0, 0, 0, 0};
        GetWindowRect(g_hMainWindow, &window);
        const LONG width = window.right - window.left;
        POINT at = WindowPlaceOnMonitor(g_hMainWindow, width, window.bottom - window.top);
        if (networked && !server) {
            // A client started on its server's screen opens beside the
            // server's window, which takes the corner: at the right edge.
            RECT monitor{0, 0, 0, 0};
            GetMonitorRect(monitor, true);
            at.x = std::max<LONG>(at.x, monitor.right - width);
        }
        SetWindowPos(g_hMainWindow, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // Whatever the log switch says.
    if (networked)
        ErrorLog::SetLogFile(logName);

    // A recorded input script is read for the window's size.
    StartInputScript(int(g_ScreenWidth), int(g_ScreenHeight));

    // 7. Bitmap fonts.
    LoadFontW("local\\fnt\\nosferatu.bfi", "local\\fnt\\nosferatu.bmp");
    LoadFontW("local\\fnt\\nosferatus.bfi", "local\\fnt\\nosferatus.bmp");
    LoadFontW("local\\fnt\\nosferatusblack.bfi", "local\\fnt\\nosferatus.bmp");

    // 8. Focus and the system cursor.
    if (g_Windowed) {
        SetActiveWindow(g_hMainWindow);
        SetForegroundWindow(g_hMainWindow);
    }
    SetCursor(nullptr);

    // 9, 10, 11. Clock, texts, game.
    if (!GameClock::Start())
        Report("FAILURE: can't init timer");
    GameClock::SetTime(0);
    ReportIfFailed(texts->Load("Local\\texts.txt"), "Error loading Local\\texts.txt");
    if (!game->Init()) {
        // The game reported what is missing; without it there is nothing to run.
        Report("ERROR: the game could not be set up");
        delete this;
        ExitProcess(FATAL_EXIT_CODE);
    }

    // 12, 13. Sound, the random generator.
    if (StartConfig::sound)
        sound->Init();
    GameSRand(InputScriptSeed(GetTickCount()));

    // 14. Data tables.
    ItemLinks itemLinks = items->GetLinks();
    itemLinks.texts = texts;
    items->SetLinks(itemLinks);
    ReportIfFailed(items->Load("Data\\main.itm"), "Error loading Data\\main.itm");
    ReportIfFailed(items->LoadDescriptions("Local\\itdesc.txt"),
                   "Error loading Local\\itdesc.txt (items descriptions will not be available)");
    invman->SetItemDatabase(items);
    g_charSoundOutput.Attach(sound);
    CharTypeLinks charTypeLinks;
    charTypeLinks.items = items;
    charTypeLinks.projectiles = projectiles;
    charTypeLinks.sound = &g_charSoundOutput;
    charTypes->SetLinks(charTypeLinks);
    ReportIfFailed(charTypes->Load("Data\\main.cht"), "Error loading Data\\main.cht");
    ReportIfFailed(charTypes->LoadNames("Local\\chtdesc.txt"),
                   "Error loading Local\\chtdesc.txt (CharType names will not be visible in the game)");
    ReportIfFailed(projectiles->LoadDetails("Data\\ProjDetails.txt"),
                   "Error loading Data\\ProjDetails.txt (default projectiles' speed and range will be used)");

    // 15, 16. Input, the main menu.
    Input::Create(input, g_hMainWindow, instance, int(g_ScreenWidth), int(g_ScreenHeight), true);
    game->SetState(0, true);

    // 17, 18. A level named by the start configuration, or the intro.
    const DWORD loadStart = GetTickCount();
    if (startConfigAccepted && StartConfig::level_name[0]) {
        if (!game->NewGame()) {
            // The player ended the game while it started (Ctrl-C during the
            // search for a server): the message loop ends it as after any
            // other end.
            MSG quit;
            if (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
                return;
            Report("ERROR: the game of the start configuration could not be started");
            delete this;
            // A game that could not start is a failed run.
            ExitProcess(FATAL_EXIT_CODE);
        }
        game->ui->loadingScreen->Stop();
    } else {
        game->PlayVideo("movie00.wmv");
        sound->PlayTrack(0, "Chram", SoundCategory::Music, 300000, 2000);
    }

    // The memory the start-up freed goes back to the system: held by the
    // heap it would count in the game's size until reused.
    malloc_trim(0);

    // 19, 20. Load time, the menu page, the saved log flags.
    char line[128];
    std::snprintf(line, sizeof line, "********************\nLOAD TIME: %d s\n********************\n",
                  int((GetTickCount() - loadStart) / 1000));
    OutputDebugStringA(line);
    ErrorLog::WriteLine(line);
    game->ShowStateUI();
    ErrorLog::RestoreFlags();
}

void Application::CreateWindowAndDevice(HINSTANCE npInstance, int clientWidth, int clientHeight)
{
    CreateMainWindow(npInstance, clientWidth, clientHeight);
    // A game started where no display can be found runs unseen: that is
    // said where it was started, with what the game does then.
    const std::string missing = WindowsMissingDisplay();
    if (!missing.empty()) {
        const int frames = ScriptedRunFramesLeft();
        std::string text = "WARNING: " + missing + ". The game runs without a window, unseen, ";
        text += frames > 0 ? "and ends after " + std::to_string(frames) + " frames (TM_EXIT_AFTER_FRAMES)"
                           : std::string("until it is interrupted (Ctrl-C)");
        text += "; SDL_VIDEODRIVER=dummy runs it so without this warning.";
        std::fprintf(stderr, "tarrowmere: %s\n", text.c_str());
        Report(text.c_str());
    }
    InitD3DFramework(g_hMainWindow);
}

void Application::Update()
{
    GameClock::Update();
    charTypes->ReleaseUnusedSounds();
    sound->Update(false);
    game->Update();
    DebugLink::SendBeings();
}

// ---- rendering -----------------------------------------------------------------------------

void Application::ReleaseFrameTargets()
{
    frameTargets[0] = nullptr;
    frameTargets[1] = nullptr;
    frameTargetIndex = -1;
}

void Application::ChooseRenderTarget(bool inGame)
{
    if (inGame) {
        menuTarget = nullptr;
        const bool blend = g_D3DSettings.WantMotionBlur && g_DeviceCaps.MaxSimultaneousTextures >= 2;
        if (!blend) {
            ReleaseFrameTargets();
            return;
        }
        if (frameTargetIndex == -1)
            frameTargetIndex = 0;
        try {
            Ptr<D3D8Wrapper::RenderTargetTexture>& target = frameTargets[frameTargetIndex];
            if (!target)
                target = new D3D8Wrapper::RenderTargetTexture(g_BackBufferDesc.Width, g_BackBufferDesc.Height,
                                                             D3DFMT_A8R8G8B8);
            BeginRenderToTexture(target);
        } catch (const Orvel::SystemError& e) {
            if (e.GetCode() != kOutOfVideoMemory)
                throw;
            ReleaseFrameTargets();
        }
        return;
    }
    ReleaseFrameTargets();
    if (g_BackBufferDesc.Width == kMenuWidth && g_BackBufferDesc.Height == kMenuHeight) {
        menuTarget = nullptr;
        return;
    }
    try {
        if (!menuTarget)
            menuTarget = new D3D8Wrapper::RenderTargetTexture(kMenuWidth, kMenuHeight, D3DFMT_A8R8G8B8);
        BeginRenderToTexture(menuTarget);
    } catch (const Orvel::SystemError& e) {
        if (e.GetCode() != kOutOfVideoMemory)
            throw;
        menuTarget = nullptr;
    }
}

void Application::Render()
{
    if (!game)
        return;
    ChooseRenderTarget(game->IsInGame());
    ClearBackBuffer(0);
    if (FAILED(BeginSceneD3D8())) {
        if (menuTarget) {
            try {
                menuTarget->EndRender();
            } catch (const Orvel::Exception&) {
            }
        }
        return;
    }
    SetVertexShader(kFixedFunctionFormat);
    game->Render();
    DrawConsoleLine();
    if (menuTarget)
        DrawRenderTargetToBackBuffer(menuTarget, true);
    DrawScriptedScene();
    EndSceneD3D8();
    if (g_ScreenshotRequested) {
        TakeScreenshot();
        g_ScreenshotRequested = false;
    }
    ScriptedRunFrameDone();
    PresentBackBuffer();
}

void Application::PresentFrameTarget()
{
    if (frameTargetIndex == -1)
        return;
    const int other = 1 - frameTargetIndex;
    if (!frameTargets[other]) {
        DrawRenderTargetToBackBuffer(frameTargets[frameTargetIndex], false);
    } else {
        // The previous frame is drawn into next, cleared first: once blended
        // in, its pixels are not needed.
        if (g_pD3DDevice && frameTargets[other]->GetTexture())
            D3D8DiscardAfterRead(g_pD3DDevice, frameTargets[other]->GetTexture());
        DrawMotionBlurToBackBuffer(frameTargets[frameTargetIndex], frameTargets[other],
                                   g_D3DSettings.MotionBlurRatio);
    }
    frameTargetIndex = other;
}

void Application::DrawConsoleLine()
{
    if (!game || game->textEntryMode != 1)
        return;
    char line[1004];
    std::snprintf(line, sizeof line, "> %s", game->chatLine);
    std::u16string text = CodePageToWide(std::string_view(line, std::min<size_t>(std::strlen(line), 1000)));
    if (!g_ConsoleFont) {
        LoadFontW("Local\\fnt\\NosferatuS.bfi", "Local\\fnt\\NosferatuS.bmp");
        g_ConsoleFont = FindFontW(u"NosferatuS");
        if (!g_ConsoleFont)
            return;
    }
    if (GameClock::gameTime % 1000000 < 500000)
        text += u'_';
    g_ConsoleFont->SetRenderStates();
    g_ConsoleFont->DrawTextLine(5.0f, 140.0f, 0xFFFFFFFFu, text.c_str(), int(text.size()));
    EndDrawSpritesD3D8();
}

bool Application::LoadFontW(const char* npBfiFile, const char* npBmpFile)
{
    auto* font = new D3D8FontW;
    void* data = nullptr;
    DWORD size = 0;
    try {
        if (LHFS::LoadFile(npBfiFile, &data, &size))
            font->LoadFromMemory(static_cast<const char16_t*>(data), size / 2, npBmpFile);
    } catch (...) {
        delete font;
        throw;
    }
    if (!font->texture) {
        delete font;
        return false;
    }
    if (FindFontW(font->name)) {
        delete font;
        return true;
    }
    AddFontW(font);
    return true;
}

void Application::TakeScreenshot()
{
    if (!g_pD3DDevice)
        return;
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(g_pD3DDevice->GetRenderTarget(&surface)) || !surface) {
        Report("Error while creating screenshot. Make sure \"LockableBackBuffer=1\" (without quotes) is present "
               "in your d3dparams.ini file.");
    } else {
        char name[64];
        bool found = false;
        for (unsigned i = 0; i < kScreenshotNameTries; ++i) {
            ++g_ScreenshotCounter;
            std::snprintf(name, sizeof name, "Tarrowmere_screenshot_%04u.bmp", g_ScreenshotCounter);
            WIN32_FIND_DATAA findData;
            HANDLE search = FindFirstFileA(name, &findData);
            if (search == INVALID_HANDLE_VALUE) {
                found = true;
                break;
            }
            FindClose(search);
        }
        if (!found)
            Report("Error generating filename for screenshot!");
        else if (FAILED(SaveFramePicture(name, surface)))
            Report("Error saving screenshot (.bmp).");
        surface->Release();
    }
    Report("Making screenshot");
}

// ---- shutdown ------------------------------------------------------------------------------

Application::~Application()
{
    RemoveGameMapLink();
    if (input)
        input->StopThread();
    if (network)
        network->Close();
    delete game;
    game = nullptr;
    delete network;
    network = nullptr;
    delete sound;
    sound = nullptr;
    delete charTypes;
    charTypes = nullptr;
    delete invman;
    invman = nullptr;
    delete items;
    items = nullptr;
    delete rules;
    rules = nullptr;
    delete beingLinks;
    beingLinks = nullptr;
    delete rulesLinks;
    rulesLinks = nullptr;
    delete projectiles;
    projectiles = nullptr;
    delete texts;
    texts = nullptr;
    // The cached animations nobody holds any more go while the bitmaps their
    // sprites point to still exist.
    DropUnreferencedCacheEntries();
    DeleteAllFontsW();
    g_ConsoleFont = nullptr;
    DeleteAllD3DFonts();
    RemoveAllFontFiles();
    ReleaseScriptedScene();
    CleanupD3DFramework();
    Input::Destroy(input);
    if (g_hMainWindow && IsWindow(g_hMainWindow))
        DestroyWindow(g_hMainWindow);
    g_hMainWindow = nullptr;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    LHFS::Close();
    CoUninitialize();
}
