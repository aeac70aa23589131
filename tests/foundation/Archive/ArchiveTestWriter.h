// A small archive writer for tests, written independently of the engine's own
// writer so that a fault of the engine is not mirrored by its fixtures.
//
// It lays out entries exactly in the order given (no sorting), stores each
// entry's bytes as raw blocks of at most 32750 bytes unless the test hands in
// its own stored blocks, and gives the whole file as a byte string that tests
// may damage before writing it out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace archive_test {

// Must match the engine's scramble value.
constexpr uint8_t kScramble = 0xA7;

struct Entry
{
    std::string folder;  // empty: no folder
    std::string name;
    std::string data;
    // Stored blocks (tag byte + payload) to use instead of raw blocks of `data`.
    std::vector<std::string> blocks;
};

inline void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void Put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void Set32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t Get32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

inline void Scramble(std::string& s, size_t from)
{
    for (size_t i = from; i < s.size(); ++i)
        s[i] = static_cast<char>(uint8_t(s[i]) ^ kScramble);
}

// The unscrambled layout of an archive, before Finish() scrambles it.
struct Layout
{
    std::string bytes;          // header, data, directory, tables, trailer (plain)
    size_t directoryOffset = 0; // where the directory starts
    size_t trailerOffset = 0;
    std::vector<uint32_t> dataOffsets;
    std::vector<uint32_t> storedSizes;
};

inline std::string RawBlock(const std::string& bytes)
{
    return std::string(1, '\x80') + bytes;
}

inline Layout BuildLayout(const std::vector<Entry>& entries, uint32_t largestOverride = 0xFFFFFFFFu)
{
    Layout out;
    std::string& s = out.bytes;
    s = "HNPK";
    Put16(s, 0);
    std::string folders, names;
    std::vector<uint32_t> folderOffsets, nameOffsets, firstLengths, sizes;
    uint32_t largest = 0;
    for (const Entry& e : entries)
    {
        std::vector<std::string> blocks = e.blocks;
        if (blocks.empty())
            for (size_t at = 0; at < e.data.size(); at += 32750)
                blocks.push_back(RawBlock(e.data.substr(at, 32750)));
        out.dataOffsets.push_back(static_cast<uint32_t>(s.size()));
        size_t start = s.size();
        for (const std::string& b : blocks)
        {
            Put16(s, static_cast<uint16_t>(b.size()));
            s += b;
        }
        Put16(s, 0);
        out.storedSizes.push_back(static_cast<uint32_t>(s.size() - start));
        firstLengths.push_back(blocks.empty() ? 0 : static_cast<uint32_t>(blocks[0].size()));
        sizes.push_back(static_cast<uint32_t>(e.data.size()));
        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(e.data.size()));
        if (e.folder.empty())
            folderOffsets.push_back(0xFFFFFFFFu);
        else
        {
            folderOffsets.push_back(static_cast<uint32_t>(folders.size()));
            folders += e.folder;
            folders.push_back('\0');
        }
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += e.name;
        names.push_back('\0');
    }
    out.directoryOffset = s.size();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Put32(s, folderOffsets[i]);
        Put32(s, nameOffsets[i]);
        Put32(s, sizes[i]);
        Put32(s, out.storedSizes[i]);
        Put32(s, out.dataOffsets[i]);
        Put16(s, static_cast<uint16_t>(firstLengths[i]));
        Put16(s, 0);
    }
    s += folders;
    s += names;
    out.trailerOffset = s.size();
    Put32(s, static_cast<uint32_t>(entries.size()));
    Put32(s, static_cast<uint32_t>(folders.size()));
    Put32(s, static_cast<uint32_t>(names.size()));
    Put32(s, largestOverride != 0xFFFFFFFFu ? largestOverride : largest);
    return out;
}

// Scrambles everything after the header.
inline std::string Finish(Layout layout)
{
    Scramble(layout.bytes, 6);
    return layout.bytes;
}

inline std::string BuildArchive(const std::vector<Entry>& entries)
{
    return Finish(BuildLayout(entries));
}

inline bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace archive_test
