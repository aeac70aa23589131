// The interface built from a scene file of any bytes, as a mod's menu or HUD
// page reaches it: the file is the HUD page of a class (UI::Init: its text
// windows and scroll bars, the HUD's named windows, progress bars, item-area
// looks, money counters and the good-evil indicator, laid out for the page's
// size and then for the smallest and the largest screen), float boxes of the
// same file in its first windows (below their content and in their client
// area), every object of the page found by its name (text windows, sliders,
// button states set), the mouse moved, pressed and released over the page,
// every scroll bar paged and stepped, and the file as the modal page.
//
// The pictures the scene names are not read (bitmaps load on first use, and
// nothing is drawn); a headless software device stands behind the textures.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/GameClock.h"
#include "fuzz/FuzzDevice.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "render/textures/Bitmap.h"
#include "scene/Interactive.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/windows/UIDlgWndManager.h"

namespace {

constexpr const char* kHudPage = "graphics\\UI\\priest.gfx";
constexpr const char* kBoxFile = "graphics\\UI\\menu\\fuzz_box.gfx";
constexpr int kMaxNames = 300;
constexpr int kMaxBoxWindows = 3;

uint64_t g_nowMs = 1000;

bool StartDevice()
{
    if (!fuzz::StartSoftwareDevice(1024, 768))
        return false;
    std::filesystem::create_directories("graphics/UI/menu");
    g_LoadBitmapsAtOnce = false;
    SetMillisecondSourceForTesting([] { return g_nowMs; });
    GameClock::Start();
    return true;
}

// The names of the tree's interactives, in the order of a walk.
class NameCollector : public InteractivesVisitor {
public:
    bool Visit(Interactive* object, void*) override
    {
        if (object && object->GetName() && names.size() < size_t(kMaxNames))
            names.emplace_back(object->GetName());
        return true;
    }
    std::vector<std::string> names;
};

void Tick(int ms)
{
    g_nowMs += uint64_t(ms);
    GameClock::Update();
}

void LayOut(UI& ui, UINT width, UINT height)
{
    g_BackBufferDesc.Width = width;
    g_BackBufferDesc.Height = height;
    ui.UpdateScreenSize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartDevice();
    if (!ready || !fuzz::WriteInputFile("graphics/UI/priest.gfx", data, size) ||
        !fuzz::WriteInputFile("graphics/UI/menu/fuzz_box.gfx", data, size))
        return 0;
    UI ui;
    if (!ui.Init(UI::kPriest))
        return 0;
    LayOut(ui, 800, 600);
    LayOut(ui, 1280, 1024);
    LayOut(ui, 1024, 768);

    // Float boxes of the file in the page's first windows.
    std::vector<std::string> windows;
    for (UIScrollBar* bar : ui.dialogWindows.scrollBars)
        if (windows.size() < size_t(kMaxBoxWindows))
            windows.push_back(bar->GetName());
    for (UIDlgWndWithoutScrollBar* window : ui.dialogWindows.windows)
        if (windows.size() < size_t(kMaxBoxWindows) * 2 && window->object && window->object->GetName())
            windows.emplace_back(window->object->GetName());
    // (The game always names its float boxes with a prefix.)
    for (size_t i = 0; i < windows.size(); ++i) {
        const std::string below = "fb" + std::to_string(i) + "_", inside = "fc" + std::to_string(i) + "_";
        ui.OpenFloatBox(windows[i].c_str(), kBoxFile, below.c_str(), 1, 3, 1, 1, true);
        ui.OpenFloatBox(windows[i].c_str(), kBoxFile, inside.c_str(), 2, 2, 2, 2, false);
    }

    // Every object by its name.
    NameCollector collector;
    if (TileGfx* root = ui.GetMainPageRoot())
        root->EnumerateInteractives(collector, true, 0);
    for (const std::string& name : collector.names) {
        ui.FindDlgWnd(name.c_str());
        ui.FindSlider(name.c_str());
        ui.SetButtonStateByName(name.c_str(), "lock", 0, false);
        ui.SetButtonStateByName(name.c_str(), "normal", 0, true);
    }

    // The mouse over the page, and the scroll bars' frames.
    int lastX = 0, lastY = 0;
    for (int y = 0; y < 768; y += 96)
        for (int x = 0; x < 1024; x += 128) {
            ui.MouseMoved(lastX, lastY, x + 5, y + 7, nullptr, false);
            ui.MouseLeftClicked(x + 5, y + 7, nullptr, false);
            ui.MouseLeftButtonReleased(x + 5, y + 7, nullptr, false);
            lastX = x + 5;
            lastY = y + 7;
        }
    for (UIScrollBar* bar : ui.dialogWindows.scrollBars) {
        bar->SetRiderPos(1.0f);
        bar->Update();
        bar->ScrollBy(-40);
        Tick(500);
        bar->Update();
        if (bar->downButton) {
            bar->MouseLeftButtonPressed(bar->downButton, 0, 0);
            Tick(300);
            bar->Update();
            bar->MouseLeftButtonReleased(0, 0);
        }
        bar->SetRiderPos(0.5f);
        bar->SyncRider();
    }
    for (const std::string& window : windows)
        ui.ClearFloatBoxes(window.c_str());

    // The file as the modal page.
    ui.OpenModalPage(kBoxFile);
    ui.MouseMoved(lastX, lastY, 512, 384, nullptr, false);
    ui.MouseLeftClicked(512, 384, nullptr, false);
    ui.MouseLeftButtonReleased(512, 384, nullptr, false);
    return 0;
}
