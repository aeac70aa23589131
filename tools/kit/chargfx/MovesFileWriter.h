// Writer of moves files (".mve": the weapons and spells of a character type
// with their moves, and the sounds of spells and abilities), on top of
// TagTableWriter. Elements are written in the order they are added; Table()
// gives the underlying writer for elements the game would not write
// (unknown children, deliberate faults). Texts are 8-bit, widened byte by
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/foundation/TagTableWriter.h"

namespace kit {

// One "move"; children that are not given are left out.
struct MveMove {
    std::optional<std::string> file;
    std::optional<int32_t> index;
    std::optional<std::string> sound;
    std::optional<std::string> effectFront;
    std::optional<std::string> effectBack;
};

class MovesFileWriter {
public:
    // Opens "moves" and writes "<version>...</version>".
    explicit MovesFileWriter(std::string_view version = "1");

    MovesFileWriter& BaseDir(const std::string& folder);
    // A "weapon" (or "spell") element; without a name it has no attribute.
    MovesFileWriter& Weapon(const std::optional<std::string>& name, const std::vector<MveMove>& moves);
    MovesFileWriter& Spell(const std::optional<std::string>& name, const std::vector<MveMove>& moves);
    MovesFileWriter& SpellSound(const std::string& pattern, const std::string& file);
    MovesFileWriter& AbilitySound(const std::string& pattern, const std::string& file);

    TagTableWriter& Table() { return _table; }
    // The file's bytes with "moves" closed (or left open, for a damaged file).
    std::vector<uint8_t> Bytes(bool closeRoot = true) const;

private:
    MovesFileWriter& Action(std::u16string_view element, const std::optional<std::string>& name,
                            const std::vector<MveMove>& moves);
    TagTableWriter _table;
};

} // namespace kit
