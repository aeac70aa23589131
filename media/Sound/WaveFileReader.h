// Reader of RIFF WAVE files: finds the "fmt " and "data" chunks inside the
// RIFF "WAVE" form and reads the sample data.
//
// Every chunk header, size and offset is checked against the file: a chunk
// that runs past the end of its form, a format chunk shorter than its
// contents or a data chunk that promises more bytes than the file holds is
// refused, so no read goes past the data.
#pragma once

#include <memory>
#include <vector>

#include "media/Sound/SoundDataSource.h"
#include "platform/core/Types.h"
#include "platform/dsound/DSound.h"

class WaveFileReader {
public:
    WaveFileReader() = default;
    ~WaveFileReader();
    WaveFileReader(const WaveFileReader&) = delete;
    WaveFileReader& operator=(const WaveFileReader&) = delete;

    // Opens a file of the mounted archives (or beside them) and reads its
    // format and finds its data. E_INVALIDARG for a null path, E_FAIL for a
    // file that cannot be opened or is not a usable RIFF WAVE file.
    HRESULT Open(const char* path);
    // The same over a caller's source, which must outlive the reader.
    HRESULT Open(SoundDataSource* source);

    // Reads up to count bytes of sample data; *read receives what was read.
    // E_INVALIDARG without destination or out pointer, CO_E_NOTINITIALIZED
    // when nothing is open, E_FAIL on a read error.
    HRESULT Read(void* destination, DWORD count, DWORD* read);
    void Close();

    // The file's format; cbSize counts the extra format bytes of formats other
    // than PCM (PCM always has cbSize 0). Null until a format was read.
    const WAVEFORMATEX* GetFormat() const { return _haveFormat ? &_format : nullptr; }
    // The cbSize extra bytes that follow the format (non-PCM formats), or null.
    const uint8_t* GetFormatExtra() const { return _formatExtra.empty() ? nullptr : _formatExtra.data(); }
    DWORD GetDataSize() const { return _dataSize; }
    // Why the last Open failed, for the log.
    const char* GetError() const { return _error; }

private:
    HRESULT ReadFormat();
    HRESULT FindData();
    // Finds a chunk inside the RIFF form; its data offset and size.
    bool FindChunk(DWORD id, DWORD* offset, DWORD* size);
    bool ReadAt(DWORD offset, void* destination, DWORD count);
    HRESULT Fail(const char* why)
    {
        _error = why;
        Close();
        return E_FAIL;
    }

    std::unique_ptr<SoundFileSource> _file;
    SoundDataSource* _source = nullptr;
    WAVEFORMATEX _format{};
    bool _haveFormat = false;
    std::vector<uint8_t> _formatExtra;
    DWORD _formEnd = 0;           // end of the RIFF form's data in the file
    DWORD _dataOffset = 0;        // first byte of the data chunk
    DWORD _dataSize = 0;          // bytes of sample data
    DWORD _dataLeft = 0;          // bytes not read yet
    const char* _error = "";
};

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
