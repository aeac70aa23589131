// Reading a moves file (the format is described in MovesDatabase.h).
#include <string>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/projectiles/TaggedFields.h"

using tagfields::Is;
using tagfields::ParseWholeInt;
using tagfields::ReadAttributes;

namespace {

// A text of the file in the game's 8-bit code page, at most kMaxTextBytes
// bytes with its end.
std::string Narrow(const char16_t* npText)
{
    // The buffer starts as zeros and its last byte is set to zero again after the conversion, so
    // the string made from it ends inside the buffer whatever WideToNarrow wrote. At most 1999
    // bytes of a text come back, and a null text gives an empty string.
    char buffer[MovesDatabase::kMaxTextBytes] = {};
    WideToNarrow(buffer, npText ? npText : u"", MovesDatabase::kMaxTextBytes);
    buffer[MovesDatabase::kMaxTextBytes - 1] = 0;
    return buffer;
}

// The text of the open element and its closing tag.
bool ReadText(TagReader& reader, const std::u16string& name, bool collapse, std::string& out)
{
    if (!reader.ReadText(collapse))
        return false;
    // The text is stored before the closing tag is checked, so on false the target may already
    // have changed and the caller must go by the result.
    out = Narrow(reader.value);
    return reader.ReadClosingTag(name.c_str());
}

// The text has to be one whole number, or the load fails. As in ReadText, the target may already
// be written when the closing tag turns out to be wrong.
bool ReadInt(TagReader& reader, const std::u16string& name, int32_t& out)
{
    if (!reader.ReadText(true))
        return false;
    const std::u16string text = reader.value;
    return ParseWholeInt(text.c_str(), &out) && reader.ReadClosingTag(name.c_str());
}

// The children of a "move" element, each at most once.
bool ReadMove(TagReader& reader, const std::string& baseDir, MoveDef& move)
{
    if (!reader.SkipTagEnd())
        return false;
    // Each child has a bit of its own so that one integer can remember which were read. After a
    // file and a sound, seen is 1 + 4 = 5; a second sound gives 5 & 4 = 4, which is not zero, and
    // the move is refused.
    enum { kFile = 1, kIndex = 2, kSound = 4, kFront = 8, kBack = 16 };
    int seen = 0;
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"move");
        // The name is copied because the closing tag is compared with it after the reader has gone
        // on to the text; n points into this copy.
        const std::u16string name = reader.name;
        const char16_t* n = name.c_str();
        const int field = Is(n, u"file")          ? kFile
                          : Is(n, u"index")       ? kIndex
                          : Is(n, u"sound")       ? kSound
                          : Is(n, u"effectFront") ? kFront
                          : Is(n, u"effectBack")  ? kBack
                                                  : 0;
        if (field == 0 || (seen & field))
            return false;
        seen |= field;
        bool ok = false;
        switch (field) {
        case kFile: {
            std::string file;
            ok = ReadText(reader, name, false, file);
            // With the folder "hlavni_postavy\" the file "knight_slash" becomes
            // "hlavni_postavy\knight_slash". An empty element must stay empty and not turn into
            // the bare folder, since an empty file means the character's own animations.
            move.file = file.empty() ? std::string() : baseDir + file;
            break;
        }
        case kIndex: ok = ReadInt(reader, name, move.index); break;
        case kSound: ok = ReadText(reader, name, false, move.sound); break;
        case kFront: ok = ReadText(reader, name, false, move.effectFront); break;
        case kBack: ok = ReadText(reader, name, false, move.effectBack); break;
        }
        if (!ok)
            return false;
    }
}

} // namespace

// Reads the file in one pass and adds to _actions and _sounds as it goes, so a false result leaves
// behind what was read up to the error; dropping the actions is left to the caller.
bool MovesDatabase::ReadFile(const char* npPath)
{
    TagReader reader;
    if (!reader.Open(npPath, nullptr, false))
        return false;
    bool end = false;
    if (!reader.NextTag(&end) || end || !Is(reader.name, u"moves") || !reader.SkipTagEnd())
        return false;
    int32_t version = 0;
    // The version has to be the first child of "moves"; any other element in its place, or the
    // closing tag, fails the load.
    if (!reader.NextTag(&end) || end || !Is(reader.name, u"version") || !ReadInt(reader, u"version", version) ||
        version != 1)
        return false;

    std::string baseDir;
    for (;;) {
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return reader.ReadClosingTag(u"moves");
        const std::u16string name = reader.name;
        const char16_t* n = name.c_str();
        if (Is(n, u"baseDir")) {
            // A later baseDir replaces the one before it and holds for the moves after it; moves
            // read earlier keep the folder they were joined with.
            if (!ReadText(reader, name, false, baseDir))
                return false;
            // An empty folder stays empty: the files are then named from "Animations\".
            if (!baseDir.empty() && baseDir.back() != '\\')
                baseDir += '\\';
        } else if (Is(n, u"weapon") || Is(n, u"spell")) {
            // The action joins the list before its name is known, and the attribute callback fills
            // the name in. Without a name attribute it stays an action with an empty name.
            BMAction* action = AppendAction(Is(n, u"spell") ? BMAction::kSpell : BMAction::kWeapon, "");
            if (!ReadAttributes(reader, [&](const char16_t* attribute, const char16_t* value) {
                    if (!Is(attribute, u"name"))
                        return false;
                    action->name = Narrow(value);
                    return true;
                }))
                return false;
            for (;;) {
                if (!reader.NextTag(&end))
                    return false;
                if (end)
                    break;
                const uint32_t at = action->moves.count;
                if (!Is(reader.name, u"move") || !action->moves.Grow(1))
                    return false;
                ++action->moves.count;
                // The slot is set to the defaults first, so a move without an index element is
                // kind 1 and its missing texts are empty. The element is addressed only after
                // Grow, which may have moved the list.
                action->moves.data[at] = MoveDef();
                if (!ReadMove(reader, baseDir, action->moves.data[at]))
                    return false;
            }
            if (!reader.ReadClosingTag(n))
                return false;
        } else if (Is(n, u"spellSound") || Is(n, u"abilSound")) {
            // The entry is kept aside and joins the list only once it is complete. Spell and
            // ability sounds share one list and differ only in their patterns; file order is kept
            // because FindSound's choice among several matches depends on it.
            MoveSound sound;
            if (!ReadAttributes(reader, [&](const char16_t* attribute, const char16_t* value) {
                    if (!Is(attribute, u"name"))
                        return false;
                    sound.pattern = Narrow(value);
                    return true;
                }))
                return false;
            if (!ReadText(reader, name, false, sound.file))
                return false;
            _sounds.push_back(std::move(sound));
        } else {
            return false;
        }
    }
}
