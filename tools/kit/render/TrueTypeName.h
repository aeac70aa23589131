// Renaming a TrueType font: the font's glyphs are kept and its "name" table
// is replaced, so that the face is found under another family name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Writes a copy of the font (a TrueType or OpenType file with a single face)
// whose family, full and PostScript names are `family` (printable ASCII, 1 to
// 63 characters) and whose style is "Regular"; the table checksums and the
// file checksum are recomputed. False with a message in *error for a file
// that is not such a font or whose table directory does not fit the file.
bool RenameTrueTypeFamily(const std::vector<uint8_t>& font, const std::string& family, std::vector<uint8_t>& out,
                          std::string* error = nullptr);

// The family name (name id 1) of a font, from its Windows Unicode English
// record; empty when there is none or the file is not a font.
std::string ReadTrueTypeFamily(const std::vector<uint8_t>& font);

} // namespace kit
