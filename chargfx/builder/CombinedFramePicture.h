// The picture of one combined frame of a layered character: a standalone
// texture bitmap (its own reference count, no name, in no registry) whose
// pixels are first put together in memory by the builder's worker thread and
// become a texture only on the thread that owns the device (the thread that
// made the picture's builder): at the hand-over of a finished build, or when
// the picture is first used there.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/threads/Thread.h"
#include "render/textures/SimpleTexD3D8.h"

class CombinedFramePicture : public SimpleTexD3D8Standalone {
public:
    // Only 16-bit colour formats are accepted.
    static bool IsAcceptedFormat(D3DFORMAT format);

    // width x height pixels of 0 in the format; the texture may be made on
    // the thread `deviceThread` only. One reference, the caller's.
    CombinedFramePicture(int width, int height, D3DFORMAT format, DWORD deviceThread);
    ~CombinedFramePicture() override;

    // Rows top to bottom, `width` pixels each; null once the texture is made.
    uint16_t* Pixels() { return pixels.empty() ? nullptr : pixels.data(); }
    const uint16_t* Pixels() const { return pixels.empty() ? nullptr : pixels.data(); }
    int PixelPitch() const { return width * 2; }
    D3DFORMAT PixelFormat() const { return format; }
    bool HasPendingPixels() const { return !pixels.empty(); }

    // Makes the texture of exactly the picture's size from the pixels (managed
    // pool) and frees them. True when the texture exists afterwards; false,
    // with a report, when it cannot be made or filled (the pixels stay), and
    // false on any other thread than the device's.
    bool Upload();

    // Using the picture makes its texture (on the device's thread); there is
    // no file to load it from.
    void EnsureLoaded() override;
    bool IsLoaded() override;
    // False while the picture has no texture.
    bool GetPixel(int x, int y, DWORD* argb) override;
    // The pixels are the picture's only source: a picture whose texture is
    // made keeps it.
    void Unload() override {}
    int GetMemoryUsage() override;

private:
    std::vector<uint16_t> pixels;
    D3DFORMAT format;
    DWORD deviceThread;
};
