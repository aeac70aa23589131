/*
 * Parses a RIFF WAVE form from a file or a caller's source and serves its sample bytes in order.
 * Both Open overloads drop the previous state, then run ReadFormat and FindData, which each walk
 * the chunk list through FindChunk. FindData comes last because it leaves the source positioned on
 * the first sample, where Read carries on without seeking. A parsing failure goes through Fail,
 * which keeps the reason and closes the reader.
 */
#include "media/Sound/WaveFileReader.h"

#include <cstring>

namespace {

DWORD Le32(const uint8_t* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const uint8_t* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

constexpr DWORD kRiff = MAKEFOURCC('R', 'I', 'F', 'F');
constexpr DWORD kWave = MAKEFOURCC('W', 'A', 'V', 'E');
constexpr DWORD kFmt = MAKEFOURCC('f', 'm', 't', ' ');
constexpr DWORD kData = MAKEFOURCC('d', 'a', 't', 'a');

} // namespace

WaveFileReader::~WaveFileReader()
{
    Close();
}

HRESULT WaveFileReader::Open(const char* path)
{
    if (!path)
        return E_INVALIDARG;
    Close();
    _haveFormat = false;
    _formatExtra.clear();
    auto file = std::make_unique<SoundFileSource>();
    if (!file->Open(path)) {
        _error = "the file cannot be opened";
        return E_FAIL;
    }
    _file = std::move(file);
    _source = _file.get();
    HRESULT hr = ReadFormat();
    if (FAILED(hr))
        return hr;
    return FindData();
}

HRESULT WaveFileReader::Open(SoundDataSource* source)
{
    if (!source)
        return E_INVALIDARG;
    Close();
    _haveFormat = false;
    _formatExtra.clear();
    _source = source;
    HRESULT hr = ReadFormat();
    if (FAILED(hr))
        return hr;
    return FindData();
}

// The format and its extra bytes survive closing, so GetFormat still answers afterwards; both Open
// overloads clear them separately.
void WaveFileReader::Close()
{
    _source = nullptr;
    _file.reset();
    _dataLeft = 0;
}

bool WaveFileReader::ReadAt(DWORD offset, void* destination, DWORD count)
{
    if (!_source->Seek(offset))
        return false;
    DWORD got = 0;
    // A short read counts as failure, so callers never parse a partly filled header.
    return _source->Read(destination, count, &got) && got == count;
}

bool WaveFileReader::FindChunk(DWORD id, DWORD* offset, DWORD* size)
{
    // The first chunk follows the 12 bytes of the RIFF id, form size and WAVE id. The position is
    // 64-bit so that a huge chunk size cannot wrap it back to an earlier chunk and loop forever.
    uint64_t at = 12;
    while (at + 8 <= _formEnd) {
        uint8_t header[8];
        if (!ReadAt(static_cast<DWORD>(at), header, 8))
            return false;
        const DWORD chunkId = Le32(header);
        const DWORD chunkSize = Le32(header + 4);
        const uint64_t data = at + 8;
        if (chunkId == id) {
            *offset = static_cast<DWORD>(data);
            *size = chunkSize;
            return true;
        }
        // Chunks are padded to an even size.
        at = data + chunkSize + (chunkSize & 1u);
    }
    return false;
}

HRESULT WaveFileReader::ReadFormat()
{
    uint8_t riff[12];
    if (!ReadAt(0, riff, 12))
        return Fail("the file is too short for a RIFF header");
    if (Le32(riff) != kRiff || Le32(riff + 8) != kWave)
        return Fail("not a RIFF WAVE file");
    // The form ends where its size says, or at the end of the file when the
    // size claims more than there is.
    const uint64_t declaredEnd = 8ull + Le32(riff + 4);
    const DWORD fileSize = _source->GetSize();
    // The size field leaves out the first 8 bytes: a field of 36 gives an end of 44, or 40 when
    // the file has only 40 bytes.
    _formEnd = declaredEnd < fileSize ? static_cast<DWORD>(declaredEnd) : fileSize;

    DWORD offset = 0, size = 0;
    if (!FindChunk(kFmt, &offset, &size))
        return Fail("no \"fmt \" chunk");
    if (size < 16)
        return Fail("the \"fmt \" chunk is shorter than 16 bytes");
    if (static_cast<uint64_t>(offset) + size > _formEnd)
        return Fail("the \"fmt \" chunk runs past the end of the file");
    uint8_t base[18] = {};
    if (!ReadAt(offset, base, 16))
        return Fail("the \"fmt \" chunk cannot be read");
    WORD extra = 0;
    const WORD tag = Le16(base);
    // A PCM format, or one with fewer than 18 bytes, has no extra count read and keeps cbSize 0.
    if (tag != WAVE_FORMAT_PCM && size >= 18) {
        if (!ReadAt(offset + 16, base + 16, 2))
            return Fail("the \"fmt \" chunk cannot be read");
        extra = Le16(base + 16);
        // With a chunk of 40 bytes, 22 extra bytes just fit (18 + 22), while 24 would need 42 and
        // are refused.
        if (18u + extra > size)
            return Fail("the \"fmt \" chunk is shorter than its extra format bytes");
    }
    WAVEFORMATEX& f = _format;
    f = WAVEFORMATEX{};
    f.wFormatTag = tag;
    f.nChannels = Le16(base + 2);
    f.nSamplesPerSec = Le32(base + 4);
    f.nAvgBytesPerSec = Le32(base + 8);
    f.nBlockAlign = Le16(base + 12);
    f.wBitsPerSample = Le16(base + 14);
    f.cbSize = extra;
    _formatExtra.assign(extra, 0);
    if (extra && !ReadAt(offset + 18, _formatExtra.data(), extra))
        return Fail("the extra format bytes cannot be read");
    // Set before the data chunk is looked for, so the format stays available when only that later
    // step fails.
    _haveFormat = true;
    return S_OK;
}

HRESULT WaveFileReader::FindData()
{
    if (!_source)
        return CO_E_NOTINITIALIZED;
    DWORD offset = 0, size = 0;
    if (!FindChunk(kData, &offset, &size))
        return Fail("no \"data\" chunk");
    if (static_cast<uint64_t>(offset) + size > _source->GetSize())
        return Fail("the \"data\" chunk is truncated");
    if (!_source->Seek(offset))
        return Fail("the \"data\" chunk cannot be reached");
    _dataOffset = offset;
    _dataSize = size;
    _dataLeft = size;
    _error = "";
    return S_OK;
}

HRESULT WaveFileReader::Read(void* destination, DWORD count, DWORD* read)
{
    if (!destination || !read)
        return E_INVALIDARG;
    *read = 0;
    if (!_source)
        return CO_E_NOTINITIALIZED;
    // Clamping keeps reads out of any chunk after the samples. Once nothing is left the call
    // succeeds with *read at 0, which is how a caller sees the end.
    if (count > _dataLeft)
        count = _dataLeft;
    if (count == 0)
        return S_OK;
    DWORD got = 0;
    if (!_source->Read(destination, count, &got))
        return E_FAIL;
    // Only the bytes delivered are counted, so after a short read the next call continues from
    // there.
    _dataLeft -= got;
    *read = got;
    return S_OK;
}
