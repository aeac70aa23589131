// On-disk constants of the packed-file archive ("HNPK") and the byte scrambler.
//
// Layout of an archive file (all integers little-endian):
//   0   "HNPK"               magic
//   4   uint16 0             version
//   6   entry data           per entry: { uint16 stored length, stored block }...
//                            then a uint16 0 end marker
//   D   directory            count x 24-byte entries
//       folder-name table    NUL-terminated names laid end to end
//       file-name table      the same for file names
//   -16 trailer              { count, folder table size, file table size,
//                              largest uncompressed entry size }
// Everything after the 6-byte header is scrambled with kArchiveScrambleValue.
#pragma once

#include <cstddef>
#include <cstdint>

// The one byte every stored byte after the header is combined with. Archives
// can only be read by a build using the value they were written with.
constexpr uint8_t kArchiveScrambleValue = 0xA7;

constexpr uint32_t kArchiveHeaderSize = 6;
constexpr uint32_t kArchiveTrailerSize = 16;
constexpr uint32_t kArchiveDirEntrySize = 24;
constexpr uint16_t kArchiveVersion = 0;
constexpr uint32_t kArchiveNoFolder = 0xFFFFFFFFu;

// Bytes of an entry held by one block, and the size of every buffer that holds
// an expanded or stored block (a little larger, for the compressor's overrun).
constexpr uint32_t kArchiveBlockCapacity = 32750;
constexpr uint32_t kArchiveBlockBufferSize = 32780;

// Tag byte of a stored block: raw bytes follow, or (any other value) a token
// stream; the compressor writes kBlockTagCompressed.
constexpr uint8_t kBlockTagRaw = 0x80;
constexpr uint8_t kBlockTagCompressed = 0x40;

// DecompressBlock's answer for a block that is corrupt.
constexpr uint16_t kBlockCorrupt = 0xFFFF;

// Combines every byte with the scramble value (in place). Applying it twice
// restores the bytes.
void ScrambleBytes(void* bytes, size_t count);
// The same while copying `count` bytes from `in` to `out`. The two may
// overlap when `out` starts at or before `in` (moving bytes towards the front
// of a buffer).
void UnscrambleCopy(void* out, const void* in, size_t count);
