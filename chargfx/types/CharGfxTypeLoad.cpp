// Loading a character type by path, with the pictures of the character's
// folder read in one archive folder read, and the preload handles.
//
// A character's pictures lie in a folder next to its file, named like the
// file without ".chr" (x\orc.chr: x\orc\ and its sub-folders). The folder is
// read at once or in the background; every delivered picture becomes a named
// bitmap of the type's bitmap group, in which the sprites of the character
// file then find their pictures. Pictures read before their sprites exist
// are created empty and filled in as their data arrives.
//
// Switches (restored on every way out of Load): the gfx.ini setting
// BatchLoadCharacterGfx (no folder reads at all when 0), the bitmap
// registry's immediate loading (g_LoadBitmapsAtOnce) and current group
// (g_pCurrentBitmapGroup), and g_DeferredFolderLoading.
#include <cstring>
#include <string>

#include "chargfx/types/CharGfxType.h"
#include "chargfx/types/CharGfxTypePreload.h"
#include "chargfx/types/DataPaths.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "render/images/ZBuffer.h"
#include "render/textures/Bitmap.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/GfxIni.h"
#include "scene/LoadingFile.h"

namespace {

// Saves the loading switches and puts them back when it goes.
class SavedSwitches {
public:
    SavedSwitches()
        : deferred(g_DeferredFolderLoading), immediate(g_LoadBitmapsAtOnce), group(g_pCurrentBitmapGroup)
    {
    }
    ~SavedSwitches()
    {
        g_DeferredFolderLoading = deferred;
        g_LoadBitmapsAtOnce = immediate;
        g_pCurrentBitmapGroup = group;
    }
    SavedSwitches(const SavedSwitches&) = delete;
    SavedSwitches& operator=(const SavedSwitches&) = delete;

private:
    bool deferred;
    bool immediate;
    BitmapGroup* group;
};

bool EndsWithNoCase(const char* text, size_t n, const char* suffix)
{
    const size_t m = std::strlen(suffix);
    if (n < m)
        return false;
    for (size_t i = 0; i < m; ++i) {
        char a = text[n - m + i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (a != suffix[i])
            return false;
    }
    return true;
}

bool SameName(const char* a, const char* b)
{
    return a && b && StrCmpI(a, b) == 0;
}

enum class FileKind { Ignored, ZData, ImageData };

// The bitmap a delivered file belongs to, what the file holds for it, and
// whether a bitmap made for it holds z-combine planes.
FileKind MapDeliveredFile(const char* file, std::string& name, bool& planes)
{
    const size_t n = std::strlen(file);
    planes = false;
    if (n <= 4)
        return FileKind::Ignored;
    if (n >= 6 && EndsWithNoCase(file, n, "zb.zb")) {
        name.assign(file, n - 5).append(".tga");
        planes = true;
        return FileKind::ZData;
    }
    if (n >= 5 && EndsWithNoCase(file, n, ".frm")) {
        name.assign(file, n - 3).append("tga");
        planes = true;
        return FileKind::ImageData;
    }
    if (n >= 7 && EndsWithNoCase(file, n, "zb.tga")) {
        name.assign(file, n - 6).append(".tga");
        return FileKind::ZData;
    }
    for (const char* extension : {".tga", ".bmp", ".jpg", ".png", ".dds", ".dib"}) {
        if (EndsWithNoCase(file, n, extension)) {
            name.assign(file, n);
            return FileKind::ImageData;
        }
    }
    return FileKind::Ignored;
}

} // namespace

bool CharGfxType::Load(const char* npPath, const int32_t* npLoadFlags, bool skipBatch)
{
    if (!npPath)
        return false;
    const LoadingFile loading(npPath);
    const int32_t mode = npLoadFlags ? *npLoadFlags : 1;
    SavedSwitches saved;
    if (g_DeferredFolderLoading && g_LoadBitmapsAtOnce)
        g_DeferredFolderLoading = mode == 1;

    // Only names inside the mounted data are loaded.
    const bool safe = IsRelativeDataPath(npPath);
    if (safe && g_GfxSettings.BatchLoadCharacterGfx && !skipBatch && g_LoadBitmapsAtOnce && mode == 1) {
        if (!bitmapGroup)
            bitmapGroup = new BitmapGroup;
        g_pCurrentBitmapGroup = bitmapGroup;
        RequestFolderFiles(false, nullptr);
        loaded = 1;
    }
    if (!g_DeferredFolderLoading || mode == 0)
        g_LoadBitmapsAtOnce = false;

    if (safe) {
        BufferedFile packed;
        packed.SetFlags(BufferedFile::kWholeFile);
        if (packed.Open(npPath) && ReadPacked(packed, nullptr)) {
            LoadDeathGraphic(npPath);
            if (!loaded && g_LoadBitmapsAtOnce)
                loaded = 1;
            ReleaseFileBitmaps();
            return true;
        }
    }
    HANDLE file = safe ? LHFS::CreateFile(npPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN)
                       : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        ErrorLog::RestoreFlags();
        const bool ok = ReadLoose(file);
        if (ok) {
            LoadDeathGraphic(npPath);
            if (!loaded && g_LoadBitmapsAtOnce)
                loaded = 1;
        } else {
            ReleaseFileBitmaps();
            loaded = 0;
        }
        LHFS::CloseHandle(file);
        return ok;
    }
    Report((std::string("ERROR: Can't open file: ") + npPath).c_str());
    ReleaseFileBitmaps();
    loaded = 0;
    return false;
}

void CharGfxType::RequestFolderFiles(bool asynchronous, const char* npName)
{
    if (!g_GfxSettings.BatchLoadCharacterGfx || loaded)
        return;
    if (pendingRead != -1) {
        if (!asynchronous)
            LHFS::CompleteBatchRead(pendingRead, nullptr);
        return;
    }
    const std::string folder = GetCharacterFolder(npName ? npName : GetName());
    if (folder.empty() || !IsRelativeDataPath(folder.c_str()))
        return;
    LHFS::QueueBatchRead(folder.c_str(), this, asynchronous ? 5 : 1, asynchronous ? &pendingRead : nullptr);
}

int CharGfxType::OnFile(const char* npFolder, const char* npFileName, const BYTE* npData, DWORD size, int index,
                        int reserved)
{
    if (!npFileName)
        return 0;
    std::string file;
    bool planes = false;
    const FileKind kind = MapDeliveredFile(npFileName, file, planes);
    if (kind == FileKind::Ignored)
        return 0;
    const std::string name = std::string(npFolder ? npFolder : "") + "\\" + file;

    Bitmap* bitmap = nullptr;
    if (kind == FileKind::ZData) {
        // The z data of a picture delivered before it.
        if (_lastAddedBitmap && SameName(_lastAddedBitmap->GetName(), name.c_str()))
            bitmap = _lastAddedBitmap;
        else if (Bitmap* last = GetGlobalBitmap(GetGlobalBitmapCount() - 1);
                 last && SameName(last->GetName(), name.c_str()))
            bitmap = last;
        else
            bitmap = FindBitmap(name.c_str(), bitmapGroup);
    } else if (bitmapGroup) {
        if (planes)
            bitmap = new ZCBitmap(name.c_str());
        else
            bitmap = new SimpleTexD3D8(name.c_str(), nullptr, -1, -1);
        bitmapGroup->Add(bitmap);
        _lastAddedBitmap = bitmap;
        _deliveredBitmaps.push_back(bitmap);
    } else {
        bitmap = FindBitmap(name.c_str(), nullptr);
    }
    if (bitmap)
        bitmap->LoadFromMemory(npData, size, kind == FileKind::ImageData);
    return 0;
}

void CharGfxType::OnFinished(int status)
{
    pendingRead = -1;
    loaded = 1;
}

void CharGfxType::CompleteRead(const char* npFileName)
{
    if (!npFileName)
        return;
    if (pendingRead == -1)
        RequestFolderFiles(true, nullptr);
    if (pendingRead != -1)
        LHFS::CompleteBatchRead(pendingRead, npFileName);
}

bool CharGfxType::EnsureFilesLoaded()
{
    if (pendingRead == -1 && loaded)
        return true;
    if (!g_GfxSettings.BatchLoadCharacterGfx)
        return false;
    if (pendingRead != -1 && !LHFS::CompleteBatchRead(pendingRead, nullptr))
        Report("ERROR: AsyncLoadReadSync failed.");
    return pendingRead == -1 && loaded;
}

int32_t CharGfxType::GetLoadState() const
{
    if (pendingRead != -1)
        return 1;
    return loaded ? 2 : 0;
}

void CharGfxType::ReleaseFileBitmaps()
{
    _lastAddedBitmap = nullptr;
    std::vector<Bitmap*> delivered;
    delivered.swap(_deliveredBitmaps);
    if (!bitmapGroup)
        return;
    // Each delivered picture gives back the reference it got when it was
    // created; those no sprite uses leave the group.
    for (Bitmap* bitmap : delivered) {
        for (size_t i = 0; i < bitmapGroup->GetCount(); ++i) {
            if (bitmapGroup->GetAt(i) == bitmap) {
                ReleaseBitmap(bitmap, bitmapGroup);
                break;
            }
        }
    }
}

CharGfxType* CreateCharGfxType(const char* npPath, const int32_t* npLoadFlags)
{
    auto* type = new CharGfxType(npPath, npLoadFlags);
    if (!g_CharGfxBareMode) {
        type->BuildFrameDrift();
        type->BuildFrameOffsets();
        type->CreateMoveInfos();
    }
    return type;
}

CharGfxType* CreateCharGfxTypeFromContainer(const char* npName, SerialReader& reader, FrameSource* npFrames)
{
    if (npName)
        if (CharGfxTypeCacheElement* cached = CharGfxTypeCache::Find(npName)) // one more reference
            return static_cast<CharGfxType*>(cached);
    auto* type = new CharGfxType(npName, reader, npFrames);
    type->releaseMode = 1; // in no cache: it goes with its last reference
    if (!g_CharGfxBareMode) {
        type->BuildFrameDrift();
        type->BuildFrameOffsets();
        type->CreateMoveInfos();
    }
    return type;
}

void ReleaseCharGfxType(CharGfxType* npType)
{
    if (npType)
        CharGfxTypeCache::ReleaseByMode(npType);
}

// ---- preload handles ---------------------------------------------------------------------------------

CharGfxType* StartCharGfxTypePreload(const char* npName, bool* npInCache)
{
    *npInCache = false;
    if (!npName || !g_GfxSettings.BatchLoadCharacterGfx)
        return nullptr;
    if (CharGfxTypeCacheElement* cached = CharGfxTypeCache::Find(npName)) { // one more reference
        *npInCache = true;
        return static_cast<CharGfxType*>(cached);
    }
    auto* type = new CharGfxType(static_cast<const char*>(nullptr), nullptr);
    type->SetName(npName);
    type->bitmapGroup = new BitmapGroup;
    const std::string folder = GetCharacterFolder(npName);
    if (!folder.empty() && IsRelativeDataPath(folder.c_str()))
        LHFS::QueueBatchRead(folder.c_str(), type, 5, &type->pendingRead);
    return type;
}

CharGfxType* TakePreloadedCharGfxType(CharGfxTypePreloadHandle* npHandle)
{
    if (!npHandle || !npHandle->type)
        return nullptr;
    auto* type = static_cast<CharGfxType*>(npHandle->type);
    if (type->pendingRead != -1)
        LHFS::CompleteBatchRead(type->pendingRead, nullptr);
    if (!npHandle->inCache) {
        type->Load(type->GetName(), nullptr, false);
        if (!g_CharGfxBareMode) {
            type->BuildFrameDrift();
            type->BuildFrameOffsets();
            type->CreateMoveInfos();
        }
        CharGfxTypeCache::Add(type);
        npHandle->inCache = 1;
    }
    ++type->refCount;
    return type;
}
