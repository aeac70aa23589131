// Z-combining: several sprite pieces, each a picture with an 8-bit depth per
// pixel, merged into one new texture. At every pixel the piece with the
// greatest depth wins; on equal depth the piece combined later wins. The
// result is a SimpleTexD3D8 registered under ":::zc<n>".
//
// Pieces whose bitmaps are ZCBitmaps are combined from their planes straight
// into the locked target (ZCombine2); other pieces must be texture bitmaps
// whose piece carries a depth texture (ZCombineTextures / ZCombine). Every
// piece of a planes combine must have the first piece's pixel size and a
// depth plane of its frame's size; a piece that does not is refused and the
// combine gives null.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/images/ZBuffer.h"

struct ZCombinePiece {
    Bitmap* bitmap;
    int32_t x, y; // top-left corner in a common space
};

// Null for no pieces or when the combine fails; x and y receive the result's
// top-left corner.
SimpleTexD3D8* ZCombineBitmaps(const ZCombinePiece* pieces, int count, int* x, int* y);

IDirect3DTexture8* ZCombine2(const ZCombinePiece* pieces, int count, int left, int top, int right, int bottom);
bool ZCombinePlanes(ZCBuffer* depthPlane, int rowOffset, int columnOffset, const D3DLOCKED_RECT& target,
                    D3DFORMAT targetFormat, int targetWidth, int targetHeight, ZCBuffer* depthTarget,
                    ZCFrame* frame);
// The z-tested copy of one piece: depth and colour cursors over width x
// height pixels into the target rows (colour pitch in bytes, depth pitch in
// bytes).
void ZTestCopyRle16(RleReader8& depth, RleReader16& color, uint8_t* target, int pitch, uint8_t* depthTarget,
                    int depthPitch, int width, int height);
void ZTestCopyRle32(RleReader8& depth, RleReader32& color, uint8_t* target, int pitch, uint8_t* depthTarget,
                    int depthPitch, int width, int height);

IDirect3DTexture8* ZCombineTextures(const ZCombinePiece* pieces, int count, int left, int top, int right,
                                    int bottom);
bool ZCombine(IDirect3DTexture8* target, IDirect3DTexture8* targetDepth, IDirect3DTexture8* source,
              IDirect3DTexture8* sourceDepth, int x, int y);
void ConvertPixel(const void* source, D3DFORMAT targetFormat, void* target, D3DFORMAT sourceFormat);
// The green channel as 0..1; -1 for formats without one defined.
float PixelZValue(D3DFORMAT format, const void* pixel);

// The counter behind the generated names (for tests).
int GetZCombineCounter();
