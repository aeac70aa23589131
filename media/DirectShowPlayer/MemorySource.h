// A data source over a block of memory that the caller owns and keeps alive.
#pragma once

#include "media/DirectShowPlayer/DataSource.h"

class MemorySource : public Orvel::DataSource
{
public:
    MemorySource(const BYTE* npData, uint64_t size);

    HRESULT Seek(int64_t position) override;
    // Always S_OK; a read past the end stops at the end.
    HRESULT Read(BYTE* npBuffer, DWORD count, bool aligned, DWORD* npRead) override;
    int64_t GetSize(int64_t* npAvailable) override;
    DWORD GetAlignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}

private:
    const BYTE* _data;
    uint64_t _size;
    uint64_t _position = 0;
};
