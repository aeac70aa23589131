// The device's back buffer read back, for tests that look at what a frame
// drew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"

namespace apptest {

// The last frame's pixels (ARGB, row by row) and its size; empty, with a
// size of 0, when the back buffer cannot be read.
inline std::vector<uint32_t> ReadBackBuffer(int& width, int& height)
{
    std::vector<uint32_t> pixels;
    width = height = 0;
    IDirect3DSurface8* back = nullptr;
    if (!g_pD3DDevice || FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return pixels;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(back->GetDesc(&desc)) && D3D8FormatBytes(desc.Format) == 4 &&
        SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        width = int(desc.Width), height = int(desc.Height);
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width) * 4);
        back->UnlockRect();
    }
    back->Release();
    return pixels;
}

// The last frame's pixels inside the rectangle (clipped to the frame), row
// by row.
inline std::vector<uint32_t> BackBufferPixels(const Rect& r)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> frame = ReadBackBuffer(width, height);
    std::vector<uint32_t> pixels;
    for (int y = std::max(0, r.top); y < std::min(height, r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(width, r.right); ++x)
            pixels.push_back(frame[size_t(y) * width + x]);
    return pixels;
}

} // namespace apptest
