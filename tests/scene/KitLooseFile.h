// Test kit: a scratch file for the loose tool records - written from bytes
// or through a disk handle, read back through the archive file interface.
#pragma once

#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"
#include "tests/common/TempFolder.h"

namespace scenekit {

class LooseFile {
public:
    explicit LooseFile(const std::string& name = "record.bin") : path(folder / name) {}
    ~LooseFile()
    {
        CloseIn();
        CloseOut();
    }
    LooseFile(const LooseFile&) = delete;
    LooseFile& operator=(const LooseFile&) = delete;

    // A new, empty file opened for writing (closed by CloseOut or the destructor).
    HANDLE Create()
    {
        CloseIn();
        CloseOut();
        out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        return out;
    }
    void CloseOut()
    {
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        out = INVALID_HANDLE_VALUE;
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        CloseIn();
        testkit::WriteFileBytes(path, bytes);
    }
    std::vector<uint8_t> Bytes()
    {
        CloseOut();
        return testkit::ReadFileBytes(path);
    }
    // The file opened for reading through LHFS, at position 0.
    HANDLE Open()
    {
        CloseIn();
        CloseOut();
        in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
        return in;
    }
    void CloseIn()
    {
        if (in != INVALID_HANDLE_VALUE)
            LHFS::CloseHandle(in);
        in = INVALID_HANDLE_VALUE;
    }
    DWORD Position() const { return LHFS::SetFilePointer(in, 0, nullptr, FILE_CURRENT); }

    testkit::TempFolder folder{"loose_", true}; // made before the path that lies in it
    std::string path;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
};

} // namespace scenekit
