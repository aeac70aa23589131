// Buffered reader of data files, and the existence test of a data file.
//
// A BufferedFile reads a file through one of three doors: a given
// HarnelArchive, the archive file interface LHFS (archives, then loose files
// beside them), or a loose file opened directly. It keeps a 64 KB read buffer
// (the file's size when smaller) and recognises UTF-16 text by its first two
// bytes:
//   FF FE      little-endian UTF-16, the mark skipped
//   FE FF      big-endian UTF-16, the mark skipped
//   00 xx      big-endian UTF-16
//   xx 00      little-endian UTF-16 (xx not 00)
//   otherwise  8-bit text (also files shorter than two bytes)
// Every failure answers false (ReadByte answers 0); nothing is logged.
#pragma once

#include "foundation/Stream/SerialReader.h"
#include "platform/files/Files.h"
#include "platform/core/Types.h"

class HarnelArchive;

class BufferedFile : public SerialReader
{
public:
    // Flag bits.
    static constexpr DWORD kWholeFile = 1;          // read the whole file at open and release the handle
    static constexpr DWORD kNoSeekBeforeText = 2;   // never seek before the text start (the byte-order mark)
    static constexpr DWORD kDefaultBufferSize = 65536;

    BufferedFile();
    // Sets the flags and opens the name through LHFS.
    BufferedFile(const char* npName, DWORD flags);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Stores the flags; false (the flags are stored all the same) when
    // whole-file mode is asked while a buffer exists.
    bool SetFlags(DWORD flags);
    DWORD GetFlags() const { return _flags; }
    // The largest file whole-file mode reads: a larger one is not opened
    // (before a byte of it is read) and IsTooLarge tells so until the next
    // Open. Whole-file readers of data files read everything into memory,
    // so each states what it can use; kMaxWholeFileSize until one does.
    static constexpr DWORD kMaxWholeFileSize = 256u << 20;
    void SetSizeLimit(DWORD limit) { _sizeLimit = limit; }
    DWORD GetSizeLimit() const { return _sizeLimit; }
    bool IsTooLarge() const { return _tooLarge; }

    // With an archive: an entry of it; else with direct: a loose file; else
    // through LHFS. A failed open leaves the object closed.
    bool Open(const char* npName, HarnelArchive* npArchive = nullptr, bool direct = false);
    // Reads from an LHFS handle opened elsewhere, from its current position.
    // Close puts the handle back at the read position when `restore` is set;
    // the handle is never closed here.
    bool Attach(HANDLE handle, bool restore);
    void Close();

    // Copies `count` bytes. With npRead it stores the number copied and answers
    // true; without, true only when all bytes came.
    bool Read(void* npDestination, DWORD count, DWORD* npRead);
    bool Read(void* npBuffer, DWORD size) override;
    // Absolute position; false when the file cannot be positioned there.
    bool Seek(DWORD position);
    // Makes sure `count` more bytes are buffered from the current position;
    // false (nothing changed) when the file holds fewer.
    bool Fill(DWORD count);

    // One character: a UTF-16 code unit of wide text, or an 8-bit character
    // converted through the code page.
    bool ReadChar(char16_t* npOut);
    // The next byte; 0 at the end of the file.
    BYTE ReadByte();
    // One line of 8-bit text into a buffer of *npLength bytes. A CR ends the
    // line (an LF right after it is skipped); a lone LF is kept as text. The
    // text is terminated and *npLength becomes its length + 1. False at the end
    // of the file (*npLength 0) and when the line did not fit.
    bool ReadLine(char* npBuffer, int* npLength);
    // The same for characters: a CR or an LF ends the line, and its partner
    // right after it (LF after CR, CR after LF) is consumed.
    bool ReadWideLine(char16_t* npBuffer, int* npLength);

    // Changes the buffer size (at least 16384); nothing in whole-file mode or
    // without a buffer. False when memory runs out (the old buffer stays).
    bool SetBufferSize(DWORD size);

    DWORD GetSize() const { return _fileSize; }
    bool IsOpen() const { return _open; }
    bool IsWide() const { return _wide; }
    bool IsSwapped() const { return _swap; }
    DWORD GetTextStart() const { return _textStart; }
    // File position of the next byte.
    DWORD GetPosition() const { return _bufferStart + _cursor; }

private:
    void DetectEncoding();
    bool DoorRead(void* npBuffer, DWORD count, DWORD* npRead);
    DWORD DoorSeek(DWORD position);
    void DoorClose();
    void CompactBuffer();
    DWORD Remaining() const;

    BYTE* _npData;
    DWORD _cursor;
    HANDLE _handle;
    HarnelArchive* _npArchive;
    bool _direct;
    bool _open;
    DWORD _bufferStart;
    DWORD _valid;
    DWORD _bufferSize;
    DWORD _fileSize;
    bool _owns;
    bool _restore;
    DWORD _flags;
    bool _wide;
    bool _swap;
    DWORD _textStart;
    DWORD _sizeLimit = kMaxWholeFileSize;
    bool _tooLarge = false;
};

// True when the name can be opened for reading through LHFS.
bool FileExists(const char* npName);
