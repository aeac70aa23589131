/*
 * Builds a moves table as tagged text through a TagTableWriter. The constructor opens the root
 * element and writes the version, each later call appends one entry inside it in call order, and
 * Bytes ends the table. The entry methods return the writer so that calls can be chained.
 */
#include "tools/kit/chargfx/MovesFileWriter.h"

namespace kit {

namespace {

std::u16string Wide(std::string_view text)
{
    std::u16string out;
    // Each byte becomes one character of the same value; multi-byte sequences are not decoded. The
    // cast matters where char is signed: without it 0xE9 would widen to 0xFFE9.
    for (char c : text)
        out += char16_t(static_cast<unsigned char>(c));
    return out;
}

} // namespace

MovesFileWriter::MovesFileWriter(std::string_view version)
{
    _table.Open(u"moves").NewLine();
    _table.Element(u"version", {}, Wide(version)).NewLine();
}

MovesFileWriter& MovesFileWriter::BaseDir(const std::string& folder)
{
    _table.Element(u"baseDir", {}, Wide(folder)).NewLine();
    return *this;
}

MovesFileWriter& MovesFileWriter::Action(std::u16string_view element, const std::optional<std::string>& name,
                                         const std::vector<MveMove>& moves)
{
    TagTableWriter::Attributes attributes;
    // A missing name writes no attribute, while an empty one writes an empty attribute. The
    // optional fields of a move follow the same rule.
    if (name)
        attributes.emplace_back(u"name", Wide(*name));
    _table.Open(element, attributes).NewLine();
    for (const MveMove& move : moves) {
        _table.Open(u"move");
        if (move.file)
            _table.Element(u"file", {}, Wide(*move.file));
        if (move.index)
            _table.Element(u"index", {}, Wide(std::to_string(*move.index)));
        if (move.sound)
            _table.Element(u"sound", {}, Wide(*move.sound));
        if (move.effectFront)
            _table.Element(u"effectFront", {}, Wide(*move.effectFront));
        if (move.effectBack)
            _table.Element(u"effectBack", {}, Wide(*move.effectBack));
        _table.Close().NewLine();
    }
    _table.Close().NewLine();
    return *this;
}

MovesFileWriter& MovesFileWriter::Weapon(const std::optional<std::string>& name, const std::vector<MveMove>& moves)
{
    return Action(u"weapon", name, moves);
}

MovesFileWriter& MovesFileWriter::Spell(const std::optional<std::string>& name, const std::vector<MveMove>& moves)
{
    return Action(u"spell", name, moves);
}

MovesFileWriter& MovesFileWriter::SpellSound(const std::string& pattern, const std::string& file)
{
    _table.Element(u"spellSound", {{u"name", Wide(pattern)}}, Wide(file)).NewLine();
    return *this;
}

MovesFileWriter& MovesFileWriter::AbilitySound(const std::string& pattern, const std::string& file)
{
    _table.Element(u"abilSound", {{u"name", Wide(pattern)}}, Wide(file)).NewLine();
    return *this;
}

std::vector<uint8_t> MovesFileWriter::Bytes(bool closeRoot) const
{
    if (!closeRoot)
        return _table.Bytes(true);
    // The root is closed on a copy, so the writer itself stays open: more entries can follow and
    // Bytes can be called again. Passing false gives a table without its closing root tag.
    TagTableWriter closed = _table;
    closed.Close().NewLine();
    return closed.Bytes(true);
}

} // namespace kit
