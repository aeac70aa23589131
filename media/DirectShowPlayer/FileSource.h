// A data source that streams a file of the data archives (or a loose file
// beside them) through LHFS.
#pragma once

#include "foundation/Str/StringBase.h"
#include "media/DirectShowPlayer/DataSource.h"

class FileSource : public Orvel::DataSource
{
public:
    // Opens the file; throws Orvel::InternalError "fs-ctor-cf(<error>)" when it
    // cannot be opened and "fs-ctor-gfs(<error>)" when its size cannot be read
    // (the Windows error code in decimal). Nothing stays open after a throw.
    explicit FileSource(const StringBase& fileName);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    HRESULT Seek(int64_t position) override;
    // S_OK when the archive read succeeds, E_FAIL otherwise.
    HRESULT Read(BYTE* npBuffer, DWORD count, bool aligned, DWORD* npRead) override;
    int64_t GetSize(int64_t* npAvailable) override;
    DWORD GetAlignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}

private:
    HANDLE _handle;
    uint64_t _size = 0;
};
