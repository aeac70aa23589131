// Reading a character file (".chr", packed or loose) through the game's own
// readers, and writing it again in either form: the conversion of chrtool.
#pragma once

#include <string>

class CharGfxType;

namespace kit {

// Reads the character file of that name (packed, else loose) into the type;
// *npForm (when given) becomes "packed" or "loose". False with the reason in
// *npError when neither reader takes it.
bool ReadCharacterFile(const std::string& name, CharGfxType& type, const char** npForm, std::string* npError);

// Reads the character file and writes it to outPath, packed (version 1) or
// loose ("C003"). Every byte the format stores is kept: the readers' time
// bias, which would play the animations on as they are read (their state,
// frames and colour keys), is off while the file is read.
bool ConvertCharacterFile(const std::string& name, const std::string& outPath, bool packed, std::string* npError);

} // namespace kit
