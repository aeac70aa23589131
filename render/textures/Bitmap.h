// Bitmap: the named, reference-counted picture every sprite, tile, animation
// frame and font sheet refers to, and the bitmap registry that shares one
// object per file name.
//
// The registry has two places: the global bitmap array (searched newest
// first, names compared ignoring the case of A to Z) and bitmap groups (sets
// kept apart, sorted by StrCmpI, created by the character graphics). A name
// is found in the given group first, then in the global array, then in every
// other group. GetBitmap finds or loads and hands out one reference; Release
// gives it back and the last Release unregisters and deletes the bitmap.
// Bitmaps whose names begin with '*' stay out of the registry.
//
// Inside binary graphics files a bitmap is referred to by name (see
// ReadBitmapRef / WriteBitmapRef).
//
// The registry takes no locks: it is used from the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Types.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/SpriteDraw.h"

class TexPieceD3D8;
struct ZCFrame;
struct ZCBuffer;

// The key comparison of registry elements: StrCmpI of the names.
struct HAStrCmpIObject {
    static int Compare(const char* a, const char* b);
};

// A registry element: an owned name (the key) and a reference count.
template <class ElemT, class CompareT>
class RElem {
public:
    explicit RElem(const char* npName);
    RElem(const RElem&) = delete;
    RElem& operator=(const RElem&) = delete;
    ~RElem();

    const char* GetName() const { return _npName; }
    int32_t GetRefCount() const { return _refCount; }
    int32_t AddRef() { return ++_refCount; }
    int CompareName(const char* npOther) const { return CompareT::Compare(_npName, npOther); }

    char* _npName = nullptr;
    int32_t _refCount = 1;
};

template <class ElemT, class CompareT>
RElem<ElemT, CompareT>::RElem(const char* npName)
{
    if (npName) {
        size_t length = 0;
        while (npName[length])
            ++length;
        _npName = new char[length + 1];
        for (size_t i = 0; i <= length; ++i)
            _npName[i] = npName[i];
    }
}

template <class ElemT, class CompareT>
RElem<ElemT, CompareT>::~RElem()
{
    delete[] _npName;
    _npName = nullptr;
}

class Bitmap : public RElem<Bitmap, HAStrCmpIObject> {
public:
    explicit Bitmap(const char* npName);
    virtual ~Bitmap();

    virtual void SetFromTexture(const char* npName, IDirect3DTexture8* texture, int width, int height);
    virtual bool LoadFromMemory(const void* data, unsigned size, bool asMainTexture);
    virtual void Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal);
    virtual void SetClipRect(const Rect& rect);
    virtual void SpareHook();
    virtual void Clear();
    virtual TexPieceD3D8* GetTexPiece();
    // The z-combine planes (ZCBitmap): 2 with both outputs set, else 0.
    virtual int GetZCPlanes(ZCFrame** frame, ZCBuffer** buffer);
    virtual int GetBitsPerPixel();
    virtual D3DFORMAT GetFormat();
    virtual void SaveToFile(const char* fileName);
    virtual bool HitTest(int x, int y, bool boundsOnly);
    virtual bool GetPixel(int x, int y, DWORD* argb);
    virtual void SetColorKey(DWORD key, bool keepOtherPixels, bool ignoreAlpha);
    virtual bool CropTransparent(Rect* margins, bool save);
    virtual bool IsLoaded();
    virtual void Unload();
    virtual void EnsureLoaded();
    virtual int GetMemoryUsage();
    virtual void Release();

    // Pixel-by-pixel relation to another bitmap: 0 none (or other sizes),
    // 1 equal, 2 mirrored left to right, 3 mirrored top to bottom, 4 turned
    // half a turn; -1 on an error (logged).
    int Compare(Bitmap* other);

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }

    int32_t width = -1;  // pixels; -1 = not known yet
    int32_t height = -1;
};

// A set of bitmaps kept apart from the global array, sorted by StrCmpI of
// the names (equal names in insertion order). Created groups are listed in
// the group list until they are unregistered or destroyed. The bitmaps still
// in a group when it is destroyed are left to their holders.
class BitmapGroup {
public:
    explicit BitmapGroup(bool dropWhenEmpty = false);
    ~BitmapGroup();
    BitmapGroup(const BitmapGroup&) = delete;
    BitmapGroup& operator=(const BitmapGroup&) = delete;

    Bitmap* Add(Bitmap* bitmap);
    Bitmap* Find(const char* name) const;
    bool Remove(Bitmap* bitmap);
    size_t GetCount() const { return _entries.size(); }
    Bitmap* GetAt(size_t index) const { return _entries[index].bitmap; }

    struct Entry {
        const char* name; // the bitmap's own name
        Bitmap* bitmap;
    };
    std::vector<Entry> _entries;
    bool _dropWhenEmpty;
};

// ---- registry state -------------------------------------------------------------------

extern BitmapGroup* g_pCurrentBitmapGroup; // groups that graphics-file readers fill
extern bool g_SuppressBitmaps;              // names from graphics files resolve to nothing
extern bool g_LoadBitmapsAtOnce;            // false: bitmaps load on first use

// The global array (newest last) and the group list (oldest first).
int GetGlobalBitmapCount();
Bitmap* GetGlobalBitmap(int index);
int GetBitmapGroupCount();
BitmapGroup* GetBitmapGroupAt(int index);

// ---- registry operations ----------------------------------------------------------------

Bitmap* FindBitmap(const char* name, BitmapGroup* group);
Bitmap* GetBitmap(const char* name, int flags, BitmapGroup* group);
// Appends the bitmap to the global array (a private name, beginning with
// '*', is never registered: the bitmap is handed back unlisted).
Bitmap* RegisterBitmap(Bitmap* bitmap);
bool IsPrivateName(const char* name);
void RegisterBitmapGroup(BitmapGroup* group);
void UnregisterBitmapGroup(BitmapGroup* group);
void ReleaseBitmap(Bitmap* bitmap, BitmapGroup* group);
// A new bitmap (count 1, not registered): a texture bitmap of the image, or
// a ZCBitmap of the name's .frm and zb.zb files, or null.
Bitmap* LoadBitmapFile(const char* fileName);
Bitmap* ResolveBitmapName(const char* name);

// The bitmap reference of binary graphics files: marker (0x7C1F a bitmap,
// 0xFFFF none), the 4-byte absolute position of the name (0: none), then the
// name and its terminator right after. Reading takes an LHFS handle and gives
// the resolved bitmap (with a reference) or null; writing takes a disk file
// handle positioned at its end. Names longer than 511 characters are refused.
Bitmap* ReadBitmapRef(HANDLE file);
bool WriteBitmapRef(const Bitmap* bitmap, HANDLE file);
constexpr uint16_t kBitmapRefMarker = 0x7C1F;
constexpr uint16_t kNoBitmapRefMarker = 0xFFFF;
constexpr int kMaxBitmapRefName = 511;

// Gives an image read elsewhere (a folder read) to the registered bitmap of
// folder + "\\" + file name; ".zb" and "zb.tga" files become the second
// texture of the bitmap of the matching ".tga" name. Always 0.
int BitmapLoadFromMemoryCallback(const char* folder, const char* fileName, const void* data, unsigned size);

// Replaces the folder part of the path by the current folder; null for a
// null path or a size of 0 (or when the result does not fit).
char* PrependCurrentDirectory(int bufferSize, char* path);

// The framework's device notifications: SpareHook / Clear of every bitmap of
// the global array and of every listed group.
void SpareHookAllBitmaps();
void ClearAllBitmaps();
// Installs the two above as the framework's bitmap hooks.
void InstallBitmapRegistryHooks();

// Forgets the global array and the group list (the bitmaps are deleted);
// for tests.
void ResetBitmapRegistryForTesting();
