// Bitmap and the bitmap registry; see Bitmap.h.
#include "render/textures/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/files/Files.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/textures/SharedResourceLock.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/textures/TextureRect.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"
#include "render/images/ZBuffer.h"

// Keeps named, counted bitmaps in one global array and a list of sorted groups, and finds, loads,
// shares and deletes them. GetBitmap calls FindBitmap, loads through LoadBitmapFile when nothing
// is found, and lists the result in the given group or globally; ReleaseBitmap undoes that when
// the count runs out. The reference functions for graphics files and the callback for images
// already in memory build on the same lookup. Lookup, listing and release run under
// SharedResourceLock and call one another while holding it, so that lock must allow re-entry by
// its own thread.
BitmapGroup* g_pCurrentBitmapGroup = nullptr;
bool g_SuppressBitmaps = false;
bool g_LoadBitmapsAtOnce = true;

namespace {

// The array is a local static so that it exists on first use, even when that use comes from
// another file's static initialisation.
std::vector<Bitmap*>& GlobalBitmaps()
{
    static std::vector<Bitmap*> bitmaps;
    return bitmaps;
}

// BitmapGroup's constructor comes here, so a group with static lifetime can register itself before
// this file's globals are set up. The vector is then complete before that group is, and so is
// destroyed after it, which lets the group's destructor still use it.
std::vector<BitmapGroup*>& Groups()
{
    static std::vector<BitmapGroup*> groups;
    return groups;
}

// Equal ignoring the case of the letters A to Z only.
bool EqualAsciiNoCase(const char* a, const char* b)
{
    // The shorter string's terminator differs from the other's character, so the loop stops there
    // and reads past neither end.
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    size_t m = strlen(suffix);
    if (text.size() < m)
        return false;
    return EqualAsciiNoCase(text.c_str() + text.size() - m, suffix);
}

void ReportWithName(const char* message, const char* name)
{
    Report(message);
    Report("The bitmap's filename:");
    Report(name ? name : "");
}

// Bytes of the top level only. The driver's own size is preferred; without it the size comes from
// the format, so 64 x 32 at 16 bits gives 64 * 32 * 16 / 8 = 4096. Without a positive bit count
// the result is 0 with ok still true; ok turns false only for a null texture or a failed
// description.
int64_t LevelBytes(IDirect3DTexture8* texture, bool* ok)
{
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) {
        *ok = false;
        return 0;
    }
    *ok = true;
    if (desc.Size > 0)
        return desc.Size;
    int bpp = GetFormatBPP(desc.Format);
    return bpp > 0 ? int64_t(desc.Width) * desc.Height * bpp / 8 : 0;
}

// Byte counts summed in 64 bits, given as an int that stops at its largest
// value: sizes read from files can describe pictures of any size.
int SaturateToInt(int64_t bytes) { return int(std::min<int64_t>(bytes, INT32_MAX)); }

} // namespace

int HAStrCmpIObject::Compare(const char* a, const char* b) { return StrCmpI(a, b); }

// ---- Bitmap ------------------------------------------------------------------------------

Bitmap::Bitmap(const char* npName) : RElem<Bitmap, HAStrCmpIObject>(npName) {}

// Virtual, while RElem's destructor is not: a bitmap must be deleted through a Bitmap pointer or a
// derived one, never through an RElem pointer. The name is freed by RElem afterwards.
Bitmap::~Bitmap() = default;

// From here on come the neutral defaults for a bitmap without pixels: actions do nothing and
// queries answer false, null, 0, -1 or unknown. A derived class overrides what it supports, so
// callers must expect these answers.
void Bitmap::SetFromTexture(const char*, IDirect3DTexture8*, int, int) {}
bool Bitmap::LoadFromMemory(const void*, unsigned, bool) { return false; }
void Bitmap::Draw(const SpriteQuad*, const CornerColors*, bool) {}
void Bitmap::SetClipRect(const Rect&) {}
void Bitmap::SpareHook() {}
void Bitmap::Clear() {}
TexPieceD3D8* Bitmap::GetTexPiece() { return nullptr; }
int Bitmap::GetZCPlanes(ZCFrame**, ZCBuffer**) { return 0; }
int Bitmap::GetBitsPerPixel() { return -1; }
D3DFORMAT Bitmap::GetFormat() { return D3DFMT_UNKNOWN; }
void Bitmap::SaveToFile(const char*) {}
bool Bitmap::HitTest(int, int, bool) { return false; }
bool Bitmap::GetPixel(int, int, DWORD*) { return false; }
void Bitmap::SetColorKey(DWORD, bool, bool) {}
bool Bitmap::CropTransparent(Rect*, bool) { return false; }
bool Bitmap::IsLoaded() { return false; }
void Bitmap::Unload() {}
void Bitmap::EnsureLoaded() {}
// Passes no group, so the last release looks in the global array first and then in each listed
// group.
void Bitmap::Release() { ReleaseBitmap(this, nullptr); }

// An estimate made of the name with its terminator, a fixed overhead and the pixels. An unloaded
// bitmap named "a.tga" of 64 x 32 gives 6 + 60 + 64 * 32 * 2 = 4162. Nothing is loaded for the
// sake of the answer, and a size still at -1 adds no pixels.
int Bitmap::GetMemoryUsage()
{
    int64_t total = _npName ? int64_t(strlen(_npName)) + 1 : 0;
    TexPieceD3D8* piece = IsLoaded() ? GetTexPiece() : nullptr;
    if (piece) {
        if (!piece->texture)
            return SaturateToInt(total + 100);
        total += 104;
        bool ok = false;
        const int64_t bytes = LevelBytes(piece->texture, &ok);
        if (!ok)
            return SaturateToInt(total);
        total += bytes;
        // The second texture is optional; if its description cannot be read it adds 0 and the rest
        // of the sum stands.
        if (piece->secondTexture)
            total += LevelBytes(piece->secondTexture, &ok);
        return SaturateToInt(total);
    }
    total += 60;
    if (!IsLoaded() && width >= 0 && height >= 0)
        total += int64_t(width) * height * 2;
    return SaturateToInt(total);
}

int Bitmap::Compare(Bitmap* other)
{
    if (!other) {
        ReportWithName("Invalid parameters in Bitmap::Compare", _npName);
        return -1;
    }
    // Both must be loaded before the sizes are read, because a bitmap created for loading on first
    // use carries -1 until then.
    EnsureLoaded();
    other->EnsureLoaded();
    const int w = width, h = height;
    if (w != other->width || h != other->height)
        return 0;
    static const char* const kMessages[4] = {
        "Can't get pixel in Bitmap::Compare(1)", "Can't get pixel in Bitmap::Compare(2)",
        "Can't get pixel in Bitmap::Compare(3)", "Can't get pixel in Bitmap::Compare(4)"};
    // The four relations are tried in the order of their return values and the first match wins,
    // so a picture that is its own mirror image reports 1, not 2. Two pictures of the same size
    // without pixels also give 1, since no pixel can differ.
    for (int test = 0; test < 4; ++test) {
        bool same = true;
        for (int y = 0; y < h && same; ++y) {
            for (int x = 0; x < w; ++x) {
                // Test 1 mirrors x, test 2 mirrors y and test 3 both. With w = 4, x = 0 is
                // compared with 3 and x = 1 with 2.
                int ox = (test == 1 || test == 3) ? w - 1 - x : x;
                int oy = (test == 2 || test == 3) ? h - 1 - y : y;
                DWORD a = 0, b = 0;
                if (!GetPixel(x, y, &a) || !other->GetPixel(ox, oy, &b)) {
                    ReportWithName(kMessages[test], _npName);
                    return -1;
                }
                if (a != b) {
                    same = false;
                    break;
                }
            }
        }
        if (same)
            return test + 1;
    }
    return 0;
}

// ---- BitmapGroup -------------------------------------------------------------------------

BitmapGroup::BitmapGroup(bool dropWhenEmpty) : _dropWhenEmpty(dropWhenEmpty) { RegisterBitmapGroup(this); }

BitmapGroup::~BitmapGroup() { UnregisterBitmapGroup(this); }

// A name beginning with '*' belongs to its one user: such a bitmap is never
// registered (globally or in a group), so it is never found by name, and its
// last release deletes it at once.
bool IsPrivateName(const char* name)
{
    return name && name[0] == '*';
}

// Takes over the caller's reference without raising the count. The entry's name points into the
// bitmap's own storage, so an entry must not outlive its bitmap and the name must not change while
// it is listed.
Bitmap* BitmapGroup::Add(Bitmap* bitmap)
{
    if (!bitmap || !bitmap->GetName())
        return nullptr;
    const char* name = bitmap->GetName();
    if (IsPrivateName(name))
        return bitmap;
    // upper_bound places the bitmap behind entries of equal name. The order must come from
    // StrCmpI, because Find and Remove search by halving with that same comparison.
    auto at = std::upper_bound(_entries.begin(), _entries.end(), name,
                               [](const char* n, const Entry& e) { return StrCmpI(n, e.name) < 0; });
    _entries.insert(at, Entry{name, bitmap});
    return bitmap;
}

// Gives the first entry of an equal name, which is the one added earliest, whereas the global
// search prefers the newest. The count is not raised.
Bitmap* BitmapGroup::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto at = std::lower_bound(_entries.begin(), _entries.end(), name,
                               [](const Entry& e, const char* n) { return StrCmpI(e.name, n) < 0; });
    if (at != _entries.end() && StrCmpI(at->name, name) == 0)
        return at->bitmap;
    return nullptr;
}

// Deletes the bitmap as well as unlisting it, whatever its count, so true means the pointer is
// dead. ReleaseBitmap relies on this and does not delete again.
bool BitmapGroup::Remove(Bitmap* bitmap)
{
    if (!bitmap || !bitmap->GetName())
        return false;
    const char* name = bitmap->GetName();
    auto at = std::lower_bound(_entries.begin(), _entries.end(), name,
                               [](const Entry& e, const char* n) { return StrCmpI(e.name, n) < 0; });
    // Among the entries of that name, the one holding this very bitmap: an
    // entry of another bitmap with the same name is not touched.
    for (; at != _entries.end() && StrCmpI(at->name, name) == 0; ++at) {
        if (at->bitmap == bitmap) {
            // The entry goes first, since its name belongs to the bitmap deleted on the next line.
            _entries.erase(at);
            delete bitmap;
            // Only the listing ends here; the group object itself is not deleted, and its
            // destructor may unregister it a second time.
            if (_entries.empty() && _dropWhenEmpty)
                UnregisterBitmapGroup(this);
            return true;
        }
    }
    return false;
}

// ---- registry ----------------------------------------------------------------------------

int GetGlobalBitmapCount()
{
    CriticalSectionLock shared(SharedResourceLock());
    return int(GlobalBitmaps().size());
}

// An index outside the array gives null. The pointer comes without a reference of its own.
Bitmap* GetGlobalBitmap(int index)
{
    CriticalSectionLock shared(SharedResourceLock());
    auto& bitmaps = GlobalBitmaps();
    return index >= 0 && size_t(index) < bitmaps.size() ? bitmaps[size_t(index)] : nullptr;
}

int GetBitmapGroupCount() { return int(Groups().size()); }

BitmapGroup* GetBitmapGroupAt(int index)
{
    auto& groups = Groups();
    return index >= 0 && size_t(index) < groups.size() ? groups[size_t(index)] : nullptr;
}

void RegisterBitmapGroup(BitmapGroup* group)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (group)
        Groups().push_back(group);
}

void UnregisterBitmapGroup(BitmapGroup* group)
{
    CriticalSectionLock shared(SharedResourceLock());
    auto& groups = Groups();
    // A group that is not listed is left alone, so repeated calls do no harm.
    auto at = std::find(groups.begin(), groups.end(), group);
    if (at != groups.end())
        groups.erase(at);
}

// Searches without adding a reference; a caller that keeps the result must call AddRef, as
// GetBitmap does.
Bitmap* FindBitmap(const char* name, BitmapGroup* group)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!name)
        return nullptr;
    if (group) {
        if (Bitmap* found = group->Find(name))
            return found;
    }
    auto& bitmaps = GlobalBitmaps();
    // Counts down on an unsigned index: the test happens before the decrement, so the body sees
    // size - 1 down to 0 and an empty array is skipped.
    for (size_t i = bitmaps.size(); i-- > 0;) {
        const char* candidate = bitmaps[i]->GetName();
        // A bitmap without a name can be in the global array, because only a '*' name is kept out,
        // so the null test is needed before comparing.
        if (candidate && EqualAsciiNoCase(candidate, name))
            return bitmaps[i];
    }
    for (BitmapGroup* other : Groups()) {
        if (other == group)
            continue;
        if (Bitmap* found = other->Find(name))
            return found;
    }
    return nullptr;
}

Bitmap* RegisterBitmap(Bitmap* bitmap)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (bitmap && !IsPrivateName(bitmap->GetName()))
        GlobalBitmaps().push_back(bitmap);
    return bitmap;
}

// The lock is held from the search to the listing, so two threads asking for the same new name
// cannot both load it. A name beginning with '*' is not listed, so each call for it loads a
// separate bitmap.
Bitmap* GetBitmap(const char* name, int, BitmapGroup* group)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!name)
        return nullptr;
    if (Bitmap* found = FindBitmap(name, group)) {
        found->AddRef();
        return found;
    }
    Bitmap* loaded = LoadBitmapFile(name);
    if (!loaded)
        return nullptr;
    // The count of 1 a new bitmap starts with is the caller's reference, hence no AddRef on this
    // path.
    return group ? group->Add(loaded) : RegisterBitmap(loaded);
}

// The group is only a hint about where to look first; a wrong or null one still ends in the right
// place, as the global array and the other groups follow. The delete happens exactly once: inside
// Remove, after the global erase, or at the end for an unlisted bitmap.
void ReleaseBitmap(Bitmap* bitmap, BitmapGroup* group)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!bitmap)
        return;
    if (--bitmap->_refCount > 0)
        return;
    // A '*' name is never registered (see IsPrivateName); the release looks
    // the bitmap up all the same, so that whatever is listed is unlisted
    // before it goes.
    if (group && group->Remove(bitmap))
        return;
    auto& bitmaps = GlobalBitmaps();
    auto at = std::find(bitmaps.begin(), bitmaps.end(), bitmap);
    if (at != bitmaps.end()) {
        bitmaps.erase(at);
        delete bitmap;
        return;
    }
    // Remove may unlist a group that becomes empty: walk a copy.
    std::vector<BitmapGroup*> groups = Groups();
    for (BitmapGroup* other : groups) {
        if (other != group && other->Remove(bitmap))
            return;
    }
    delete bitmap;
}

Bitmap* LoadBitmapFile(const char* fileName)
{
    if (!fileName)
        return nullptr;
    // Nothing is read here: the size of -1 marks it as unknown, and a missing file does not show
    // at this point.
    if (!g_LoadBitmapsAtOnce)
        return new SimpleTexD3D8(fileName, nullptr, -1, -1);

    int w = 0, h = 0;
    IDirect3DTexture8* texture = LoadImageFromFileIntoTexture(fileName, &w, &h, true, true);
    if (texture) {
        SimpleTexD3D8* bitmap = new SimpleTexD3D8(fileName, texture, w, h);
        D3DFORMAT format = GetTextureFormat(bitmap->piece.texture);
        // Colour keying is applied only to formats that have alpha bits; other textures stay as
        // loaded.
        if (format != D3DFMT_UNKNOWN && GetNumAlphaBits(format) > 0) {
            DWORD topLeft = 0;
            switch (g_D3DSettings.ColorKeyingMode) {
            case 0:
                break;
            case 1:
                bitmap->SetColorKey(0x00FF00FFu, false, true);
                break;
            case 3:
                // Must run before the shared code of mode 2, so that the key is the pixel at 0, 0
                // as FillTexture leaves it.
                FillTexture(bitmap->piece.texture);
                [[fallthrough]];
            case 2:
                if (bitmap->GetPixel(0, 0, &topLeft))
                    bitmap->SetColorKey(topLeft, false, false);
                break;
            default:
                Report("WARNING: Invalid color keying mode specified.");
                bitmap->SetColorKey(0x00FF00FFu, false, false);
                break;
            }
        }
        return bitmap;
    }

    // No image at all: the name's z-combine planes, a.tga -> a.frm + azb.zb.
    const char* dot = strrchr(fileName, '.');
    if (!dot)
        return nullptr;
    std::string stem(fileName, size_t(dot - fileName));
    std::string framePath = stem + ".frm";
    std::string depthPath = stem + "zb.zb";
    // The planes keep the requested file name, not the .frm name, so a later search for "a.tga"
    // finds them once they are listed.
    ZCBitmap* planes = new ZCBitmap(fileName);
    if (planes->LoadFiles(framePath.c_str(), depthPath.c_str()))
        return planes;
    delete planes;
    return nullptr;
}

Bitmap* ResolveBitmapName(const char* name)
{
    // Tested before the lookup, so while names are suppressed nothing is loaded and no reference
    // is taken.
    if (g_SuppressBitmaps)
        return nullptr;
    return GetBitmap(name, 0, g_pCurrentBitmapGroup);
}

// ---- bitmap references in graphics files -----------------------------------------------

Bitmap* ReadBitmapRef(HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE || !file)
        return nullptr;
    uint8_t field[6];
    DWORD read = 0;
    if (!LHFS::ReadFile(file, field, 6, &read) || read != 6)
        return nullptr;
    // The position is stored low byte first and put together byte by byte, since it starts at
    // offset 2 of the field. The two marker bytes are not examined; a position of 0 alone means no
    // bitmap.
    uint32_t position = uint32_t(field[2]) | (uint32_t(field[3]) << 8) | (uint32_t(field[4]) << 16) |
                        (uint32_t(field[5]) << 24);
    if (position == 0)
        return nullptr;
    // Remembers the place after the six bytes. The failure paths below return there, so the caller
    // can go on reading behind the field.
    DWORD after = LHFS::SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (after == INVALID_SET_FILE_POINTER)
        return nullptr;
    if (LHFS::SetFilePointer(file, LONG(position), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        LHFS::SetFilePointer(file, LONG(after), nullptr, FILE_BEGIN);
        return nullptr;
    }
    char name[kMaxBitmapRefName + 1];
    read = 0;
    if (!LHFS::ReadFile(file, name, sizeof(name), &read))
        read = 0;
    size_t length = strnlen(name, read);
    // strnlen gives read itself when there is no terminator among the bytes read, and a failed
    // read leaves 0 >= 0, so both cases end here.
    if (length >= read) {
        // No terminator within 512 bytes (or past the end): not a reference.
        ErrorLog::WriteLine("ERROR: bitmap reference without a terminated name.");
        LHFS::SetFilePointer(file, LONG(after), nullptr, FILE_BEGIN);
        return nullptr;
    }
    // Goes on behind the name, which is taken to follow the field directly. With the field at 100,
    // after is 106, and "a.tga" with its terminator leads to 106 + 5 + 1 = 112. This happens
    // before the name is resolved, so a bitmap that cannot be loaded does not disturb the reading
    // position.
    LHFS::SetFilePointer(file, LONG(after + DWORD(length) + 1), nullptr, FILE_BEGIN);
    return ResolveBitmapName(name);
}

bool WriteBitmapRef(const Bitmap* bitmap, HANDLE file)
{
    DWORD written = 0;
    auto put = [&](const void* data, DWORD size) {
        return WriteFile(file, data, size, &written, nullptr) && written == size;
    };
    uint8_t marker[2];
    uint8_t zero[4] = {0, 0, 0, 0};
    const char* name = bitmap ? bitmap->GetName() : nullptr;
    // A name the format cannot hold is refused before anything is written,
    // so the rest of the file stays in step.
    const size_t length = name ? strlen(name) : 0;
    if (length > size_t(kMaxBitmapRefName))
        return false;
    uint16_t value = bitmap ? kBitmapRefMarker : kNoBitmapRefMarker;
    marker[0] = uint8_t(value);
    marker[1] = uint8_t(value >> 8);
    if (!put(marker, 2))
        return false;
    // No bitmap and a bitmap without a name both end with a zero position, which ReadBitmapRef
    // turns into null.
    if (!name)
        return put(zero, 4);
    DWORD fieldPosition = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (fieldPosition == INVALID_SET_FILE_POINTER)
        return false;
    // The zeros hold the place of the position, which is filled in once the name has been written.
    if (!put(zero, 4) || !put(name, DWORD(length + 1)))
        return false;
    // The name starts right behind the 4-byte position: a position field at 102 gives 106, stored
    // as the bytes 6A 00 00 00.
    uint32_t namePosition = fieldPosition + 4;
    uint8_t field[4] = {uint8_t(namePosition), uint8_t(namePosition >> 8), uint8_t(namePosition >> 16),
                        uint8_t(namePosition >> 24)};
    if (SetFilePointer(file, LONG(fieldPosition), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    bool ok = put(field, 4);
    // Writing the position left the pointer in front of the name; without this move the next write
    // would overwrite it.
    SetFilePointer(file, 0, nullptr, FILE_END);
    return ok;
}

// ---- other operations -------------------------------------------------------------------

int BitmapLoadFromMemoryCallback(const char* folder, const char* fileName, const void* data, unsigned size)
{
    if (!fileName || !data || size == 0)
        return 0;
    std::string file = fileName;
    std::string name = std::string(folder ? folder : "") + "\\" + file;
    bool second = false;
    // "art" and "hero.zb" give "art\hero.tga": the last 2 characters go and "tga" is added.
    // "herozb.tga" loses 6 characters and gives the same name. The length tests keep a bare ".zb"
    // or "zb.tga" from counting as a second texture.
    if (file.size() > 3 && EndsWithNoCase(file, ".zb")) {
        name = name.substr(0, name.size() - 2) + "tga";
        second = true;
    } else if (file.size() > 6 && EndsWithNoCase(file, "zb.tga")) {
        name = name.substr(0, name.size() - 6) + ".tga";
        second = true;
    }
    Bitmap* bitmap = FindBitmap(name.c_str(), g_pCurrentBitmapGroup);
    if (!bitmap)
        return 0;
    int w = 0, h = 0;
    // The image loader gets the name as delivered, not the ".tga" name used for the search.
    const std::string delivered = std::string(folder ? folder : "") + "\\" + file;
    IDirect3DTexture8* texture = LoadImageFromFileInMemoryIntoTexture(data, size, &w, &h, false, delivered.c_str());
    if (!texture)
        return 0;
    if (second) {
        // The piece itself, without loading the main image from its file.
        TexPieceD3D8* piece = nullptr;
        if (SimpleTexD3D8* simple = dynamic_cast<SimpleTexD3D8*>(bitmap))
            piece = &simple->piece;
        else
            piece = bitmap->GetTexPiece();
        if (!piece) {
            Report("ERROR: Cannot get TexPiece in BitmapLoadFromMemoryCallback");
            // The texture has not been handed to a bitmap here, so it must be released or it would
            // leak.
            texture->Release();
            return 0;
        }
        piece->SetSecondTexture(texture);
        return 0;
    }
    bitmap->SetFromTexture(nullptr, texture, w, h);
    return 0;
}

// Rewrites the path in its own buffer. In "C:\game", "art\hero.tga" becomes "C:\game\hero.tga", 16
// characters, so bufferSize must be at least 17. On failure the path is left unchanged.
char* PrependCurrentDirectory(int bufferSize, char* path)
{
    if (!path || bufferSize <= 0)
        return nullptr;
    const char* slash = strrchr(path, '\\');
    std::string file = slash ? slash + 1 : path;
    std::string directory(size_t(bufferSize) + 1, '\0');
    DWORD length = GetCurrentDirectoryA(DWORD(bufferSize), directory.data());
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, so one comparison catches that case.
    if (length == 0 || length >= DWORD(bufferSize))
        return nullptr;
    directory.resize(length);
    // The root of a drive already ends in a backslash, which must not be doubled.
    if (directory.empty() || directory.back() != '\\')
        directory += '\\';
    std::string result = directory + file;
    if (result.size() + 1 > size_t(bufferSize))
        return nullptr;
    memcpy(path, result.c_str(), result.size() + 1);
    return path;
}

// The hooks run while the lists are being walked, so they must not add or release listed bitmaps.
// The same holds for ClearAllBitmaps.
void SpareHookAllBitmaps()
{
    CriticalSectionLock shared(SharedResourceLock());
    for (Bitmap* bitmap : GlobalBitmaps())
        bitmap->SpareHook();
    for (BitmapGroup* group : Groups())
        for (const BitmapGroup::Entry& entry : group->_entries)
            entry.bitmap->SpareHook();
}

void ClearAllBitmaps()
{
    CriticalSectionLock shared(SharedResourceLock());
    for (Bitmap* bitmap : GlobalBitmaps())
        bitmap->Clear();
    for (BitmapGroup* group : Groups())
        for (const BitmapGroup::Entry& entry : group->_entries)
            entry.bitmap->Clear();
}

void InstallBitmapRegistryHooks()
{
    g_D3DFrameworkHooks.bitmapsSpareHook = &SpareHookAllBitmaps;
    g_D3DFrameworkHooks.bitmapsClear = &ClearAllBitmaps;
}

void ResetBitmapRegistryForTesting()
{
    CriticalSectionLock shared(SharedResourceLock());
    std::vector<Bitmap*> bitmaps;
    // The array is emptied before the deletes, so it never holds a deleted bitmap. Counts are
    // ignored, so pointers still held to these bitmaps become invalid.
    bitmaps.swap(GlobalBitmaps());
    for (Bitmap* bitmap : bitmaps)
        delete bitmap;
    // The groups are only unlisted; they and the bitmaps in them are not deleted.
    Groups().clear();
    g_pCurrentBitmapGroup = nullptr;
    g_SuppressBitmaps = false;
    g_LoadBitmapsAtOnce = true;
}
