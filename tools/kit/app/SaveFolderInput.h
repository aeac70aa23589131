// Saves made from a short description of their entries, for fuzzing and
// measuring the loading of saves: each entry given plainly or as an entry of
// a save the game wrote (a "base" save) with bytes written or inserted into
// it (each record changes the entry as the records before left it), padded
// with zeros, repeated under numbered or equal names, and optionally sharing
// one stored copy of its data among the repeats (as an archive can: several
// directory entries pointing at the same stored bytes). The entries are then
// packed with the game's own archive writer.
//
// Encoded form, records one after another (little-endian):
//   u8 flags, u8 name length, name, u16 data length, data,
//   kBase: u32 at; kPad: u32 pad; kCopies: u16 copies
// A record cut short ends the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

struct SaveInputRecord {
    enum : uint8_t {
        kText = 1,     // the data is 8-bit text, stored as UTF-16 with a byte-order mark (as the main record is)
        kBase = 2,     // the data is written at `at` into the entry of this name as the records before made
                       // it (the base save's entry before any made one)
        kFromEnd = 4,  // with kBase: `at` counts back from the entry's end
        kPad = 8,      // `pad` zero bytes follow the data
        kCopies = 16,  // `copies` more entries of the same data; '#' in the name becomes 0, 1, 2...
        kShared = 32,  // the copies share the first one's stored data
        kReplace = 64, // replaces the entries made before under this name instead of adding one
        kInsert = 128, // with kBase: the data is inserted at `at` instead of written over the bytes there
    };
    uint8_t flags = 0;
    std::string name; // "*" with kBase: every entry of the base save
    std::string data;
    uint32_t at = 0;
    uint32_t pad = 0;
    uint16_t copies = 0;
};

std::string EncodeSaveInput(const std::vector<SaveInputRecord>& records);
std::vector<SaveInputRecord> DecodeSaveInput(const uint8_t* npData, size_t size);

// One entry to pack; `shares` is the index of an earlier entry whose stored
// data it points at, or -1.
struct SaveEntry {
    std::string name;
    std::string data;
    int shares = -1;
};

struct SaveInputLimits {
    size_t maxEntries = 4096;
    size_t maxBytes = size_t(64) << 20; // bytes of data made in all (shared copies count once)
};

// The entries the records describe, over the base save's entries (name,
// bytes); what passes the limits is left out.
std::vector<SaveEntry> ExpandSaveInput(const std::vector<SaveInputRecord>& records,
                                       const std::vector<std::pair<std::string, std::string>>& base,
                                       const SaveInputLimits& limits = SaveInputLimits());

// Packs the entries into a new archive at the path with the game's archive
// writer (the directory sorted, equal names kept), then points the entries
// that share at their first copy's stored data.
bool PackSaveEntries(const std::string& path, const std::vector<SaveEntry>& entries, std::string* npError = nullptr);

} // namespace kit
