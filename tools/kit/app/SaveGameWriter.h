// Writing saved games for tests and fuzz seeds: the main record from 8-bit
// text and a save folder with its archive.
#pragma once

#include <string>
#include <vector>

#include "tools/kit/foundation/ArchiveKit.h"

namespace kit {

// The main record's bytes: UTF-16 little-endian with the byte-order mark,
// each 8-bit character widened.
std::string MainRecordBytes(const std::string& text);

// A complete main record: the values, no events, notes, quests or
// variables, and `characters` characters standing in `level` (fileids 0..).
std::string SimpleMainRecord(const std::string& level = "village", int characters = 1);

// Writes folder/save.npk holding the main record (text, widened) and the
// other entries, and folder/info.dat when info is not empty. The folder is
// made when missing.
bool WriteSaveFolder(const std::string& folder, const std::string& recordText, const std::vector<ArchiveFile>& entries,
                     const std::string& info = std::string(), std::string* npError = nullptr);

} // namespace kit
