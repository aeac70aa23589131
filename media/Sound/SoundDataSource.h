// Byte sources for the sound readers: a file of the mounted archives (or a
// loose file beside them) and a block of memory. The WAVE reader and the Ogg
// Vorbis callbacks read only through this interface, and every read is
// bounded by the source's size.
#pragma once

#include <cstdint>

#include "foundation/Stream/BufferedFile.h"
#include "platform/core/Types.h"

class SoundDataSource {
public:
    virtual ~SoundDataSource() = default;
    // Reads up to count bytes at the current position and advances it; *read
    // receives the bytes read (fewer at the end). False on a read error.
    virtual bool Read(void* destination, DWORD count, DWORD* read) = 0;
    // Moves to an absolute position; false beyond the end.
    virtual bool Seek(DWORD position) = 0;
    virtual DWORD GetPosition() const = 0;
    virtual DWORD GetSize() const = 0;
};

// A data file opened by its archive path (backslashes, any letter case),
// read through a BufferedFile from the mounted archives or beside them.
class SoundFileSource final : public SoundDataSource {
public:
    SoundFileSource() = default;
    ~SoundFileSource() override;
    SoundFileSource(const SoundFileSource&) = delete;
    SoundFileSource& operator=(const SoundFileSource&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return _file.IsOpen(); }

    bool Read(void* destination, DWORD count, DWORD* read) override;
    bool Seek(DWORD position) override;
    DWORD GetPosition() const override { return _file.IsOpen() ? _file.GetPosition() : 0; }
    DWORD GetSize() const override { return _file.IsOpen() ? _file.GetSize() : 0; }

private:
    BufferedFile _file;
};

// Bytes held by the caller (not copied; they must outlive the source).
class SoundMemorySource final : public SoundDataSource {
public:
    SoundMemorySource(const void* data, DWORD size) : _data(static_cast<const uint8_t*>(data)), _size(size) {}

    bool Read(void* destination, DWORD count, DWORD* read) override;
    bool Seek(DWORD position) override;
    DWORD GetPosition() const override { return _position; }
    DWORD GetSize() const override { return _size; }

private:
    const uint8_t* _data;
    DWORD _size;
    DWORD _position = 0;
};
