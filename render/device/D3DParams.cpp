#include "render/device/D3DParams.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "foundation/ParamList.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "platform/files/ShellFolder.h"

D3DSettings g_D3DSettings;
bool nvidiaWorkaround = false;

namespace
{

// The keys stored as plain values, in the order they are compared after
// LockableBackBuffer and the two override prefixes.
enum class Kind
{
    Bool,
    U32,
    I32,
};

struct KeyEntry
{
    const char* name;
    Kind kind;
    void* (*field)(D3DSettings&);
};

#define TM_D3DKEY(Name, K) {#Name, Kind::K, [](D3DSettings& s) -> void* { return &s.Name; }}

const KeyEntry kKeys[] = {
    TM_D3DKEY(MaxPointPrimitiveCount, U32),
    TM_D3DKEY(MaxLinePrimitiveCount, U32),
    TM_D3DKEY(MaxTrianglePrimitiveCount, U32),
    TM_D3DKEY(UseBackgroundBuffer, Bool),
    TM_D3DKEY(UseDepthBuffer, Bool),
    TM_D3DKEY(MinDepthBits, I32),
    TM_D3DKEY(MinStencilBits, I32),
    TM_D3DKEY(NumBackBuffers, U32),
    TM_D3DKEY(SwapEffect, U32),
    TM_D3DKEY(FullScreenPresentationInterval, U32),
    TM_D3DKEY(VertexBufferFlushNumVertices, U32),
    TM_D3DKEY(BackBufferFormat, U32),
    TM_D3DKEY(InitialScreenWidth, U32),
    TM_D3DKEY(InitialScreenHeight, U32),
    TM_D3DKEY(StartWindowed, Bool),
    TM_D3DKEY(RefreshRate, U32),
    TM_D3DKEY(MinRefreshRate, U32),
    TM_D3DKEY(MaxRefreshRate, U32),
    TM_D3DKEY(EnumDisplayModes, Bool),
    TM_D3DKEY(DesiredCreateDeviceBehaviorFlags, U32),
    TM_D3DKEY(AllowNonPow2Textures, Bool),
    TM_D3DKEY(ColorKeyingMode, I32),
    TM_D3DKEY(WantMotionBlur, Bool),
    TM_D3DKEY(MotionBlurRatio, U32),
};

#undef TM_D3DKEY

constexpr char kTextureStagePrefix[] = "TextureStage0";
constexpr char kRenderStatePrefix[] = "RenderState";

bool HasPrefix(const char* key, const char* prefix)
{
    return std::strncmp(key, prefix, std::strlen(prefix)) == 0;
}

// Only the low 16 bits of an override value are meaningful: the value byte
// and the state byte.
uint32_t OverrideEntry(int value)
{
    return static_cast<uint32_t>(value) & 0xFFFFu;
}

// The keys the last applied file gave a value, and that file.
std::map<std::string, std::string>& ParamSources()
{
    static std::map<std::string, std::string> sources;
    return sources;
}

// A path as the system names it: backslashes as slashes, a relative one
// from the working folder.
std::string SystemPath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    std::error_code failed;
    if (!out.empty() && out[0] != '/')
    {
        const std::string folder = std::filesystem::current_path(failed).string();
        if (!failed)
            out = folder + "/" + out;
    }
    return out;
}

} // namespace

bool SetD3DParam(const char* key, int value)
{
    if (key == nullptr)
        return false;
    D3DSettings& s = g_D3DSettings;
    if (std::strcmp(key, "LockableBackBuffer") == 0)
    {
        s.LockableBackBuffer = value != 0;
        return true;
    }
    if (HasPrefix(key, kTextureStagePrefix))
    {
        s.TextureStageOverrides.Append(OverrideEntry(value));
        return true;
    }
    if (HasPrefix(key, kRenderStatePrefix))
    {
        s.RenderStateOverrides.Append(OverrideEntry(value));
        return true;
    }
    for (const KeyEntry& k : kKeys)
    {
        if (std::strcmp(key, k.name) != 0)
            continue;
        void* field = k.field(s);
        switch (k.kind)
        {
        case Kind::Bool:
            *static_cast<bool*>(field) = value != 0;
            break;
        case Kind::U32:
            *static_cast<uint32_t*>(field) = static_cast<uint32_t>(value);
            break;
        case Kind::I32:
            *static_cast<int32_t*>(field) = value;
            break;
        }
        // A flush size read from the file is never below 32 vertices; only an
        // absent key leaves the automatic 0.
        if (field == &s.VertexBufferFlushNumVertices && s.VertexBufferFlushNumVertices <= 32)
            s.VertexBufferFlushNumVertices = 32;
        return true;
    }
    return false;
}

void ResetD3DSettings()
{
    g_D3DSettings = D3DSettings();
    ParamSources().clear();
}

std::string GetD3DParamsDocumentsPath()
{
    char folder[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PERSONAL, TRUE, MAX_PATH))
        return std::string();
    std::string path = folder;
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += "Tarrowmere_SaveGames\\d3dparams.ini";
    return path;
}

namespace
{

// The documents folder's copy is optional: where it (or, for a save, its
// folder) does not exist, the working folder's copy is used without trying
// the documents one, so that the fall-through prints no error.
bool DocumentsCopyExists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DocumentsFolderExists(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return false;
    const DWORD attributes = GetFileAttributesA(path.substr(0, slash).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool LoadD3DParams(ParamList& params, std::string* npFile)
{
    const std::string documents = GetD3DParamsDocumentsPath();
    std::string file;
    if (DocumentsCopyExists(documents) && params.Load(documents.c_str()))
        file = documents;
    else if (params.Load(kD3DParamsFileName))
        file = kD3DParamsFileName;
    else
        return false;
    if (npFile)
        *npFile = SystemPath(file);
    return true;
}

namespace
{

// Says in the log that the settings could not be written to that file, and why.
void LogFailedSave(const std::string& file, DWORD error)
{
    std::string reason;
    switch (error)
    {
    case ERROR_DISK_FULL:
        reason = "the disk is full";
        break;
    case ERROR_ACCESS_DENIED:
        reason = "access is denied";
        break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        reason = "a folder on its way is missing";
        break;
    default:
        reason = "system error " + std::to_string(error);
        break;
    }
    const std::string line = "ERROR: The display settings could not be written to " + SystemPath(file) + " (" +
                             reason + "); the file there is as it was";
    ErrorLog::WriteLine(line.c_str());
}

} // namespace

bool SaveD3DParams(ParamList& params)
{
    return WriteD3DParams(params.Text());
}

bool WriteD3DParams(const std::string& text)
{
    const std::string documents = GetD3DParamsDocumentsPath();
    if (DocumentsFolderExists(documents))
    {
        if (ParamList::SaveText(documents.c_str(), text))
            return true;
        LogFailedSave(documents, GetLastError());
    }
    if (ParamList::SaveText(kD3DParamsFileName, text))
        return true;
    LogFailedSave(kD3DParamsFileName, GetLastError());
    return false;
}

bool ApplyD3DParams()
{
    ParamList params;
    std::string file;
    ParamSources().clear();
    // What a save of the file that never finished (the program was killed)
    // left beside it.
    if (const std::string documents = GetD3DParamsDocumentsPath(); !documents.empty())
        RemoveStaleFileCopies(documents.c_str());
    RemoveStaleFileCopies(kD3DParamsFileName);
    if (!LoadD3DParams(params, &file))
        return false;
    for (int i = 0; i < params.GetCount(); ++i)
    {
        int32_t value = 0;
        if (params.GetValue(i, &value) && SetD3DParam(params.GetName(i), value))
            ParamSources()[params.GetName(i)] = file;
    }
    return true;
}

std::string D3DParamSource(const char* key)
{
    const auto found = key ? ParamSources().find(key) : ParamSources().end();
    return found == ParamSources().end() ? std::string() : found->second;
}
