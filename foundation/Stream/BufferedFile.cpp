/*
 * Reads a file through one buffer, whatever door supplies the bytes. Open or Attach sets up the
 * handle and the buffer, then DetectEncoding looks at the first bytes; the reading methods take
 * bytes at _cursor and call Fill when too few are left. The buffer holds _valid bytes of the file
 * from _bufferStart on, so the read position is _bufferStart + _cursor. While a handle is held,
 * its own file pointer stands at _bufferStart + _valid, and whatever moves one must keep the other
 * in step. In whole-file mode the handle is gone after Open and everything is answered from the
 * buffer.
 */
#include "foundation/Stream/BufferedFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "platform/core/CodePage.h"

namespace {
constexpr DWORD kMinBufferSize = 16384;
// Win32 reports a failed size or position call with this same value, so one constant serves both
// tests.
constexpr DWORD kBadPosition = 0xFFFFFFFFu;
} // namespace

BufferedFile::BufferedFile()
    : _npData(nullptr), _cursor(0), _handle(INVALID_HANDLE_VALUE), _npArchive(nullptr), _direct(false),
      _open(false), _bufferStart(0), _valid(0), _bufferSize(kDefaultBufferSize), _fileSize(0), _owns(false),
      _restore(false), _flags(0), _wide(false), _swap(false), _textStart(0)
{
}

BufferedFile::BufferedFile(const char* npName, DWORD flags) : BufferedFile()
{
    // The flags must be set before Open, which reads kWholeFile to choose the buffer size. Open's
    // result is dropped here, so callers ask IsOpen.
    SetFlags(flags);
    Open(npName, nullptr, false);
}

BufferedFile::~BufferedFile()
{
    Close();
}

bool BufferedFile::SetFlags(DWORD flags)
{
    _flags = flags;
    return !((flags & kWholeFile) && _npData);
}

// ---- the doors -------------------------------------------------------------------------------

bool BufferedFile::DoorRead(void* npBuffer, DWORD count, DWORD* npRead)
{
    BYTE* out = static_cast<BYTE*>(npBuffer);
    DWORD total = 0;
    // A count of 0 succeeds without touching the door.
    bool ok = true;
    // A door may deliver less than asked before the end; keep asking.
    while (total < count)
    {
        DWORD got = 0;
        if (_npArchive)
            ok = _npArchive->ReadFile(_handle, out + total, count - total, &got);
        else if (_direct)
            ok = ::ReadFile(_handle, out + total, count - total, &got, nullptr) != FALSE;
        else
            ok = LHFS::ReadFile(_handle, out + total, count - total, &got, nullptr);
        total += got;
        // Getting no bytes means the end of the file and leaves ok true; only a failing door
        // answers false. Bytes that came before a failure are still counted.
        if (!ok || got == 0)
            break;
    }
    *npRead = total;
    return ok;
}

DWORD BufferedFile::DoorSeek(DWORD position)
{
    // The doors take a signed distance, and a larger position would turn negative, so 2147483647
    // is the last one that can be reached.
    if (position > 0x7FFFFFFFu)
        return kBadPosition;
    const LONG distance = static_cast<LONG>(position);
    if (_npArchive)
        return _npArchive->Seek(_handle, distance, FILE_BEGIN);
    if (_direct)
        return ::SetFilePointer(_handle, distance, nullptr, FILE_BEGIN);
    return LHFS::SetFilePointer(_handle, distance, nullptr, FILE_BEGIN);
}

void BufferedFile::DoorClose()
{
    if (_handle == INVALID_HANDLE_VALUE)
        return;
    if (_npArchive)
        _npArchive->CloseFile(_handle);
    else if (_direct)
        ::CloseHandle(_handle);
    else
        LHFS::CloseHandle(_handle);
    // Clearing the handle makes a second call harmless, which matters because Close may follow a
    // DoorClose done inside Open.
    _handle = INVALID_HANDLE_VALUE;
}

// ---- opening and closing ---------------------------------------------------------------------

bool BufferedFile::Open(const char* npName, HarnelArchive* npArchive, bool direct)
{
    // Must come before _npArchive and _direct change, because DoorClose uses them to return the
    // old handle through the door it came from.
    Close();
    _npArchive = npArchive;
    _direct = direct;
    _wide = _swap = false;
    _textStart = 0;
    _owns = true;
    _restore = false;
    _bufferSize = kDefaultBufferSize;
    _cursor = _bufferStart = _valid = 0;
    _fileSize = 0;
    _tooLarge = false;
    if (!npName || !*npName)
        return false;

    DWORD size;
    if (npArchive)
    {
        _handle = npArchive->OpenFile(npName, GENERIC_READ);
        if (_handle == INVALID_HANDLE_VALUE)
            return false;
        size = npArchive->GetFileSize(_handle);
    }
    else if (direct)
    {
        _handle = CreateFileA(npName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
        if (_handle == INVALID_HANDLE_VALUE)
            return false;
        DWORD high = 0;
        size = ::GetFileSize(_handle, &high);
        if (high != 0)
            size = kBadPosition;  // 4 GB and more cannot be addressed here
    }
    else
    {
        _handle = LHFS::CreateFile(npName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL);
        if (_handle == INVALID_HANDLE_VALUE)
            return false;
        size = LHFS::GetFileSize(_handle, nullptr);
    }
    if (size == kBadPosition)
    {
        DoorClose();
        return false;
    }
    // Tested before the allocation, so an oversized file costs no memory.
    if ((_flags & kWholeFile) && size > _sizeLimit)
    {
        _tooLarge = true;
        DoorClose();
        return false;
    }
    _fileSize = size;
    // A 10000-byte file gets a 10000-byte buffer. In whole-file mode the buffer must equal the
    // file size, or the Fill below would refuse the count.
    if ((_flags & kWholeFile) || _fileSize < kDefaultBufferSize)
        _bufferSize = _fileSize;

    // malloc(0) may answer null, which would make an empty file look like a lack of memory, so at
    // least one byte is asked for.
    _npData = static_cast<BYTE*>(std::malloc(_bufferSize ? _bufferSize : 1));
    if (!_npData)
    {
        DoorClose();
        return false;
    }
    if (_flags & kWholeFile)
    {
        // Fill needs only the buffer and the handle, not _open, so it can run here. With the data
        // in memory the handle is released at once, whether or not the read worked.
        bool filled = Fill(_fileSize);
        DoorClose();
        _owns = false;
        if (!filled)
        {
            std::free(_npData);
            _npData = nullptr;
            return false;
        }
    }
    DetectEncoding();
    // Set last, so that every failure above leaves the object closed.
    _open = true;
    return true;
}

bool BufferedFile::Attach(HANDLE handle, bool restore)
{
    Close();
    _npArchive = nullptr;
    _direct = false;
    // An attached handle is read piece by piece, so whole-file mode is switched off for this
    // object and stays off until SetFlags sets it again.
    _flags &= ~kWholeFile;
    _wide = _swap = false;
    _textStart = 0;
    _owns = false;
    _restore = restore;
    _bufferSize = kDefaultBufferSize;
    _cursor = _valid = 0;
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD position = LHFS::SetFilePointer(handle, 0, nullptr, FILE_CURRENT);
    if (position == kBadPosition)
        return false;
    DWORD size = LHFS::GetFileSize(handle, nullptr);
    if (size == kBadPosition)
        return false;
    _npData = static_cast<BYTE*>(std::malloc(_bufferSize));
    if (!_npData)
        return false;
    // Stored only after every check has passed, so a failed Attach leaves Close nothing to
    // reposition.
    _handle = handle;
    _bufferStart = position;
    _fileSize = size;
    DetectEncoding();
    _open = true;
    return true;
}

void BufferedFile::Close()
{
    std::free(_npData);
    _npData = nullptr;
    if (_handle != INVALID_HANDLE_VALUE)
    {
        // Buffering reads ahead, so a borrowed handle is put back at the logical position.
        // Attached at 1000 with 10 bytes consumed, the file pointer may stand at 66536 and returns
        // to 1010. This needs _cursor, which is therefore cleared only afterwards.
        if (_owns)
            DoorClose();
        else if (_restore && _bufferStart + _cursor <= 0x7FFFFFFFu)
            LHFS::SetFilePointer(_handle, static_cast<LONG>(_bufferStart + _cursor), nullptr, FILE_BEGIN);
        _handle = INVALID_HANDLE_VALUE;
    }
    _open = false;
    _cursor = _valid = 0;
}

// ---- reading ---------------------------------------------------------------------------------

DWORD BufferedFile::Remaining() const
{
    // Added in 64 bits, since the 32-bit sum could wrap. A position past the end gives 0 and not a
    // huge difference.
    const uint64_t position = uint64_t(_bufferStart) + _cursor;
    return position >= _fileSize ? 0 : static_cast<DWORD>(_fileSize - position);
}

// Moves the unread bytes to the front to make room behind them. With start 0, cursor 60000 and
// 65536 valid bytes, the result is start 60000, cursor 0 and 5536 valid. Neither the read position
// nor the end of the buffered range changes, so the handle needs no seek.
void BufferedFile::CompactBuffer()
{
    if (_cursor == 0)
        return;
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(_npData, _npData + _cursor, _valid - _cursor);
    _bufferStart += _cursor;
    _valid -= _cursor;
    _cursor = 0;
}

bool BufferedFile::Fill(DWORD count)
{
    if (!_npData)
        return false;
    if (_valid - _cursor >= count)
        return true;
    // The buffer never grows here: a count above _bufferSize fails even when the file holds that
    // many bytes.
    if (Remaining() < count || count > _bufferSize || _handle == INVALID_HANDLE_VALUE)
        return false;
    CompactBuffer();
    DWORD got = 0;
    // Asks for all the free room and not just count, so a Fill(1) from Read normally loads a full
    // buffer.
    bool ok = DoorRead(_npData + _valid, _bufferSize - _valid, &got);
    _valid += got;
    // The file may hold less than its size said; what counts is the buffer.
    return ok && _valid - _cursor >= count;
}

void BufferedFile::DetectEncoding()
{
    _wide = _swap = false;
    _textStart = 0;
    // Only the very start of a file can carry a mark, so a handle attached further in is taken as
    // 8-bit text. After Open in whole-file mode the two bytes are already buffered and no handle
    // is needed.
    if (_bufferStart + _cursor != 0 || !Fill(2))
        return;
    const BYTE b0 = _npData[_cursor], b1 = _npData[_cursor + 1];
    if (b0 == 0xFF && b1 == 0xFE)
    {
        _wide = true;
        _textStart = 2;
        // Stepping over the mark makes the first ReadChar deliver text; Seek(0) still reaches the
        // mark unless kNoSeekBeforeText is set.
        _cursor += 2;
    }
    else if (b0 == 0xFE && b1 == 0xFF)
    {
        _wide = _swap = true;
        _textStart = 2;
        _cursor += 2;
    }
    else if (b0 == 0)
        _wide = _swap = true;
    else if (b1 == 0)
        _wide = true;
}

bool BufferedFile::Read(void* npDestination, DWORD count, DWORD* npRead)
{
    BYTE* out = static_cast<BYTE*>(npDestination);
    DWORD copied = 0;
    if (_open && (out || count == 0))
    {
        while (copied < count)
        {
            DWORD available = _valid - _cursor;
            if (available == 0)
            {
                if (!Fill(1))
                    break;
                // Goes round again so that available is taken from the refilled buffer.
                continue;
            }
            DWORD n = std::min(available, count - copied);
            std::memcpy(out + copied, _npData + _cursor, n);
            _cursor += n;
            copied += n;
        }
    }
    if (npRead)
    {
        *npRead = copied;
        return true;
    }
    return copied == count;
}

bool BufferedFile::Read(void* npBuffer, DWORD size)
{
    DWORD got = 0;
    Read(npBuffer, size, &got);
    return got == size;
}

bool BufferedFile::Seek(DWORD position)
{
    if (!_open)
        return false;
    // A position inside the mark is moved up to the text: with a text start of 2, Seek(0) lands on
    // 2.
    if ((_flags & kNoSeekBeforeText) && position < _textStart)
        position = _textStart;
    // The first comparison keeps the unsigned subtraction from wrapping. With start 65536 and
    // 65536 valid bytes, position 70000 only sets the cursor to 4464.
    if (position >= _bufferStart && position - _bufferStart < _valid)
    {
        _cursor = position - _bufferStart;
        return true;
    }
    if (_handle == INVALID_HANDLE_VALUE)
        return false;
    if (DoorSeek(position) == kBadPosition)
        return false;
    // The buffer is emptied and restarted where the handle now stands; the next read fills it.
    _bufferStart = position;
    _cursor = _valid = 0;
    return true;
}

bool BufferedFile::ReadChar(char16_t* npOut)
{
    if (!_open || !npOut)
        return false;
    if (_wide)
    {
        if (!Fill(2))
            return false;
        // Assembled as little-endian first. The big-endian bytes 00 41 give 0x4100, and the swap
        // makes that 0x0041.
        char16_t unit = static_cast<char16_t>(_npData[_cursor] | (_npData[_cursor + 1] << 8));
        if (_swap)
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        _cursor += 2;
        *npOut = unit;
        return true;
    }
    BYTE byte;
    if (!Read(&byte, 1))
        return false;
    *npOut = CodePageToWideChar(byte);
    return true;
}

BYTE BufferedFile::ReadByte()
{
    if (!_open)
        return 0;
    if (_cursor >= _valid && !Fill(1))
        return 0;
    return _npData[_cursor++];
}

bool BufferedFile::ReadLine(char* npBuffer, int* npLength)
{
    if (!npLength || *npLength <= 0 || !npBuffer)
        return false;
    const int room = *npLength;
    if (!_open || Remaining() == 0)
    {
        *npLength = 0;
        return false;
    }
    int stored = 0;
    bool ended = false;
    while (stored < room - 1)
    {
        // ReadByte answers 0 both for a zero byte and at the end, so the end has to be recognised
        // beforehand.
        if (Remaining() == 0)
        {
            ended = true;
            break;
        }
        BYTE b = ReadByte();
        if (b == '\r')
        {
            // The LF of a CR LF pair goes with the line end.
            if (Remaining() > 0 && Fill(1) && _npData[_cursor] == '\n')
                ++_cursor;
            ended = true;
            break;
        }
        npBuffer[stored++] = static_cast<char>(b);
    }
    // Text that fills the buffer exactly still counts as complete at the end of the file. With
    // room for 4, "abc" answers true there, but false when more bytes follow.
    if (!ended && Remaining() == 0)
        ended = true;
    npBuffer[stored] = 0;
    *npLength = stored + 1;
    return ended;
}

bool BufferedFile::ReadWideLine(char16_t* npBuffer, int* npLength)
{
    if (!npLength || *npLength <= 0 || !npBuffer)
        return false;
    const int room = *npLength;
    if (!_open || Remaining() == 0)
    {
        *npLength = 0;
        return false;
    }
    int stored = 0;
    bool ended = false;
    while (stored < room - 1)
    {
        if (Remaining() == 0)
        {
            ended = true;
            break;
        }
        char16_t c;
        // Reached for instance when wide text ends in a single odd byte; what was read so far is
        // still terminated and handed over.
        if (!ReadChar(&c))
        {
            npBuffer[stored] = 0;
            *npLength = stored + 1;
            return false;
        }
        if (c == u'\r' || c == u'\n')
        {
            const char16_t partner = c == u'\r' ? u'\n' : u'\r';
            // The partner can only be recognised by reading it, so any other character is given
            // back. If that read refilled the buffer, compaction made this position its first
            // byte, so the Seek stays inside the buffer.
            const DWORD back = GetPosition();
            char16_t next;
            if (Remaining() > 0 && ReadChar(&next) && next != partner)
                Seek(back);
            ended = true;
            break;
        }
        npBuffer[stored++] = c;
    }
    if (!ended && Remaining() == 0)
        ended = true;
    npBuffer[stored] = 0;
    *npLength = stored + 1;
    return ended;
}

bool BufferedFile::SetBufferSize(DWORD size)
{
    if ((_flags & kWholeFile) || !_npData)
        return true;
    size = std::max(size, kMinBufferSize);
    if (size == _bufferSize)
        return true;
    CompactBuffer();
    BYTE* fresh = static_cast<BYTE*>(std::malloc(size));
    if (!fresh)
        return false;
    // Shrinking to 16384 with 65536 unread bytes keeps the first 16384 and moves the handle back
    // to just behind them. The seek comes before the old buffer is given up, so a failure can
    // still keep it.
    const DWORD keep = std::min(_valid, size);
    if (keep < _valid)
    {
        // The bytes that no longer fit are read again from the file later.
        if (_handle == INVALID_HANDLE_VALUE || DoorSeek(_bufferStart + keep) == kBadPosition)
        {
            std::free(fresh);
            return false;
        }
    }
    std::memcpy(fresh, _npData, keep);
    _valid = keep;
    std::free(_npData);
    _npData = fresh;
    _bufferSize = size;
    return true;
}

bool FileExists(const char* npName)
{
    // The sharing flags admit other holders that write or delete the file. A file that exists but
    // cannot be opened for reading answers false.
    HANDLE handle = LHFS::CreateFile(npName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    LHFS::CloseHandle(handle);
    return true;
}
