#include "app/ScriptedRun.h"

#include <cerrno>
#include <cstdlib>

#include "foundation/Report.h"
#include "platform/D3DX8.h"
#include "platform/Window.h"
#include "render/device/D3DFramework.h"

namespace {

ScriptedRun g_run;

} // namespace

ScriptedRun ReadScriptedRunFromEnvironment()
{
    ScriptedRun run;
    if (const char* frames = std::getenv("TM_EXIT_AFTER_FRAMES")) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(frames, &end, 10);
        if (end && end != frames && *end == '\0' && errno == 0 && n > 0 && n <= 1000000000L)
            run.framesLeft = int(n);
    }
    if (const char* shot = std::getenv("TM_SCREENSHOT"))
        run.screenshot = shot;
    return run;
}

void SetScriptedRun(const ScriptedRun& run) { g_run = run; }

bool ScriptedRunFrameDone()
{
    if (g_run.framesLeft <= 0 || --g_run.framesLeft > 0)
        return false;
    if (!g_run.screenshot.empty() && g_pD3DDevice) {
        IDirect3DSurface8* target = nullptr;
        HRESULT hr = g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (SUCCEEDED(hr) && target) {
            hr = D3DXSaveSurfaceToFileA(g_run.screenshot.c_str(), D3DXIFF_BMP, target, nullptr, nullptr);
            target->Release();
        }
        if (FAILED(hr))
            Report(("ERROR: can't save the last frame to " + g_run.screenshot).c_str());
    }
    PostQuitMessage(0);
    return true;
}
