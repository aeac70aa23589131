// Presenting the software device's back buffer: a 1024 x 768 X8R8G8B8 plane
// into a window surface of 32-bit red-green-blue words (SDL's x11 window
// surface), pixel by pixel through the reference and by the rows, with the
// identity gamma ramp, with another ramp (the rows: sixteen pixels at a
// time where the processor has AVX-512 byte permutes, "scalar" without),
// and an 800 x 600 plane scaled up to the surface. Only the copy into the
// surface: no window, no display.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/d3d8/SoftPresent.h"

namespace {

struct PresentScene {
    PresentScene(int planeW, int planeH)
    {
        std::mt19937 rng(3);
        bytes.resize(size_t(planeW) * planeH * 4);
        for (auto& b : bytes)
            b = BYTE(rng());
        plane = {bytes.data(), planeW * 4, planeW, planeH, D3DFMT_X8R8G8B8};
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1024, 768, 32, SDL_PIXELFORMAT_RGB888);
        for (int i = 0; i < 256; ++i) {
            identity.red[i] = identity.green[i] = identity.blue[i] = WORD(i * 257);
            const WORD bright = WORD(std::min(65535, i * 300));
            brighter.red[i] = brighter.green[i] = brighter.blue[i] = bright;
        }
    }
    ~PresentScene() { SDL_FreeSurface(surface); }

    std::vector<BYTE> bytes;
    d3d8sw::PixelPlane plane;
    SDL_Surface* surface = nullptr;
    D3DGAMMARAMP identity{}, brighter{};
};

void Run(benchmark::State& state, int planeW, int planeH, bool rows, bool ramp, bool widest = true)
{
    PresentScene scene(planeW, planeH);
    UseD3D8WidestVectors(widest);
    const D3DGAMMARAMP& gamma = ramp ? scene.brighter : scene.identity;
    for (auto _ : state) {
        if (rows)
            d3d8sw::ShowPlane(scene.plane, gamma, scene.surface);
        else
            d3d8sw::ShowPlaneReference(scene.plane, gamma, scene.surface);
        benchmark::ClobberMemory();
    }
    UseD3D8WidestVectors(true);
}

void BM_PresentIdentityReference(benchmark::State& state) { Run(state, 1024, 768, false, false); }
void BM_PresentIdentityRows(benchmark::State& state) { Run(state, 1024, 768, true, false); }
void BM_PresentRampReference(benchmark::State& state) { Run(state, 1024, 768, false, true); }
void BM_PresentRampRows(benchmark::State& state) { Run(state, 1024, 768, true, true); }
void BM_PresentRampRowsScalar(benchmark::State& state) { Run(state, 1024, 768, true, true, false); }
void BM_PresentScaledReference(benchmark::State& state) { Run(state, 800, 600, false, false); }
void BM_PresentScaledRows(benchmark::State& state) { Run(state, 800, 600, true, false); }

BENCHMARK(BM_PresentIdentityReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentIdentityRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentRampReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentRampRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentRampRowsScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScaledReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScaledRows)->Unit(benchmark::kMillisecond);

} // namespace
