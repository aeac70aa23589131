// Texel layouts of the software device: the bit positions Direct3D uses for
// each colour format (A8R8G8B8 is stored B, G, R, A in memory; A1R5G5B5 keeps
// alpha in bit 15), read into and written from 32-bit ARGB.
#include <cstring>

#include "platform/d3d8/D3D8.h"

namespace {
// The top bits are repeated in the low bits, so 0 stays 0 and the channel's maximum becomes 255:
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. The argument must already be cut to the
// channel's width, or its extra bits spill into the neighbouring channel.
inline DWORD Expand5(DWORD v) { return (v << 3) | (v >> 2); }
inline DWORD Expand6(DWORD v) { return (v << 2) | (v >> 4); }
inline DWORD Expand4(DWORD v) { return v * 17; }
inline DWORD Expand3(DWORD v) { return (v << 5) | (v << 2) | (v >> 1); }
inline DWORD Expand2(DWORD v) { return v * 85; }
// Nearest value of an n-bit channel for an 8-bit value.
inline DWORD Reduce(DWORD v8, unsigned bits) { return (v8 * ((1u << bits) - 1) + 127) / 255; }
} // namespace

// Zero marks a format with no texel layout here; DrawTriangle rejects such a target and ShowPlane
// tests for it too.
unsigned D3D8FormatBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_INDEX32:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_INDEX16:
        return 2;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
        return 1;
    default:
        return 0;
    }
}

// Texels are assembled byte by byte, so the pointer needs no alignment. An unlisted format reads
// as 0, transparent black.
DWORD D3D8ReadTexel(D3DFORMAT format, const void* texel)
{
    const BYTE* p = static_cast<const BYTE*>(texel);
    DWORD v = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    case D3DFMT_X8R8G8B8:
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | 0xFF000000u;
    case D3DFMT_R8G8B8:
        return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | 0xFF000000u;
    case D3DFMT_R5G6B5:
        v = DWORD(p[0]) | DWORD(p[1]) << 8;
        // Red needs no mask, since v holds only 16 bits.
        return 0xFF000000u | Expand5(v >> 11) << 16 | Expand6((v >> 5) & 63) << 8 | Expand5(v & 31);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        v = DWORD(p[0]) | DWORD(p[1]) << 8;
        return ((format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 0xFF000000u : 0u) | Expand5((v >> 10) & 31) << 16 |
               Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        v = DWORD(p[0]) | DWORD(p[1]) << 8;
        return (format == D3DFMT_X4R4G4B4 ? 0xFF000000u : Expand4(v >> 12) << 24) | Expand4((v >> 8) & 15) << 16 |
               Expand4((v >> 4) & 15) << 8 | Expand4(v & 15);
    case D3DFMT_A8R3G3B2:
        v = DWORD(p[0]) | DWORD(p[1]) << 8;
        // For example 0x80E0 has alpha 0x80 and red 7, giving 0x80FF0000.
        return DWORD(v >> 8) << 24 | Expand3((v >> 5) & 7) << 16 | Expand3((v >> 2) & 7) << 8 | Expand2(v & 3);
    case D3DFMT_R3G3B2:
        v = p[0];
        return 0xFF000000u | Expand3((v >> 5) & 7) << 16 | Expand3((v >> 2) & 7) << 8 | Expand2(v & 3);
    case D3DFMT_A8:
        return DWORD(p[0]) << 24;
    default:
        return 0;
    }
}

// An unlisted format writes nothing. Two-byte layouts break to the shared store at the end; the
// others must return, or that store would overwrite their first bytes with v, still 0.
void D3D8WriteTexel(D3DFORMAT format, void* texel, DWORD argb)
{
    BYTE* p = static_cast<BYTE*>(texel);
    const DWORD a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    DWORD v = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        p[0] = BYTE(b);
        p[1] = BYTE(g);
        p[2] = BYTE(r);
        p[3] = BYTE(format == D3DFMT_X8R8G8B8 ? 0xFF : a);
        return;
    case D3DFMT_R8G8B8:
        p[0] = BYTE(b);
        p[1] = BYTE(g);
        p[2] = BYTE(r);
        return;
    case D3DFMT_R5G6B5:
        v = Reduce(r, 5) << 11 | Reduce(g, 6) << 5 | Reduce(b, 5);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // One bit of alpha is split at the middle: 127 clears bit 15, 128 sets it.
        v = (format == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | Reduce(r, 5) << 10 | Reduce(g, 5) << 5 |
            Reduce(b, 5);
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        // For example 0x80FF0000 packs to 0x8F00 in A4R4G4B4 and reads back as 0x88FF0000.
        v = (format == D3DFMT_X4R4G4B4 ? 0xF000u : Reduce(a, 4) << 12) | Reduce(r, 4) << 8 | Reduce(g, 4) << 4 |
            Reduce(b, 4);
        break;
    case D3DFMT_A8R3G3B2:
        v = a << 8 | Reduce(r, 3) << 5 | Reduce(g, 3) << 2 | Reduce(b, 2);
        break;
    case D3DFMT_R3G3B2:
        p[0] = BYTE(Reduce(r, 3) << 5 | Reduce(g, 3) << 2 | Reduce(b, 2));
        return;
    case D3DFMT_A8:
        p[0] = BYTE(a);
        return;
    default:
        return;
    }
    // Low byte first, the order D3D8ReadTexel assembles.
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
