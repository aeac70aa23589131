// Pieces shared by the scene-tree file readers and writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "render/device/D3DFramework.h"
#include "scene/LooseIO.h"

namespace treeio {

// Names of the loose records are at most 511 characters.
constexpr DWORD kMaxLooseName = 511;

// Reads the zero-terminated name at an absolute offset of a loose file (up
// to 512 bytes, the text before the first zero; 511 characters when no zero
// comes within them) and puts the read position back. False when the offset
// lies outside the file or the file ends before the name does.
inline bool ReadLooseName(HANDLE file, uint32_t offset, std::string& out)
{
    const DWORD back = loose::Tell(file);
    const DWORD size = LHFS::GetFileSize(file);
    bool ok = false;
    if (size != 0xFFFFFFFFu && back != 0xFFFFFFFFu && offset < size && loose::SeekTo(file, offset)) {
        char buffer[kMaxLooseName + 1];
        DWORD got = 0;
        if (LHFS::ReadFile(file, buffer, sizeof buffer, &got)) {
            const void* end = std::memchr(buffer, 0, got);
            if (end) {
                out.assign(buffer, size_t(static_cast<const char*>(end) - buffer));
                ok = true;
            } else if (got == sizeof buffer) {
                out.assign(buffer, kMaxLooseName);
                ok = true;
            }
        }
    }
    loose::SeekTo(file, back);
    return ok;
}

// Writes the name and its terminator at the end of a disk file and patches
// its position into the slot.
inline bool AppendLooseName(HANDLE file, DWORD slot, const char* name)
{
    const DWORD at = loose::WriteTell(file);
    return loose::WriteBytes(file, name, DWORD(std::strlen(name) + 1)) && loose::PatchU32(file, slot, at);
}

// Makes the next scene frame redraw the whole cached background.
inline void ForgetCachedBackground()
{
    std::fill(std::begin(g_BackgroundValidRect), std::end(g_BackgroundValidRect), 0);
}

} // namespace treeio
