// Writers of the character-type file "Data\main.cht" and of the visible
// names "Local\chtdesc.txt", on top of TagTableWriter, and the character-type
// files of the demo data set.
//
// A KitCharType lists what one "CharType" element holds; the writer puts the
// children in the order the game itself saves them and leaves out what is
// not given. Table() gives the underlying writer for elements the game would
// not write (unknown children, deliberate faults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/kit/foundation/TagTableWriter.h"

// An item body: inside "items" (with its cht_flags), "DefaultWeapon" or "DefaultArmour".
struct KitCharItem {
    std::u16string name; // the item type's name; empty: no "name" element
    int chtFlags = 0;
    std::optional<int> itemFlags;
    std::vector<std::pair<int, int>> attribs; // "attrib" children (id, value)
};

struct KitCharLayer {
    std::u16string name;
    int flags = 0;
    std::vector<std::u16string> items; // item type names
};

using KitChildren = std::vector<std::pair<std::u16string, std::u16string>>;

struct KitCharType {
    std::u16string name;
    std::u16string dialogue;
    // Further "CharAttribs" children in order, e.g. {u"atts", u"10 12 9 8 11"}.
    KitChildren attribs;
    // "CharType" children after the attributes, e.g. {u"MinMoney", u"10"},
    // {u"ShopItems", u"0 0 0 1"}, {u"MainLayer", u"archer"}.
    KitChildren fields;
    std::vector<KitCharItem> items; // an "items" element when not empty
    std::optional<KitCharItem> defaultWeapon;
    std::optional<KitCharItem> defaultArmour;
    std::optional<std::vector<KitCharLayer>> layers;
    KitChildren sounds; // a "sounds" element when not empty: {u"walk_grass", u"step1, step2"}
};

class CharTypeTableWriter {
public:
    // Starts the table with "<version>...</version>".
    explicit CharTypeTableWriter(std::u16string_view version = u"1");

    CharTypeTableWriter& Add(const KitCharType& type);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    void Item(const KitCharItem& item, int indent);

    TagTableWriter _table;
};

class CharTypeNamesWriter {
public:
    // One "chtype" entry: the type's name, then "visname" and, when not 0,
    // "AttribNameGroup".
    CharTypeNamesWriter& Add(std::u16string_view typeName, std::u16string_view visibleName, int attribNameGroup = 0);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};

// The Cognizance of the village folk who hear of the wolf (the elder, the
// herb trader, the archer of the watch): the fame the wolf's quest brings
// a new party (the game's fame starts at 1, a quest of middle size adds 2).
// Before it, their liking does not follow the player's alignment.
constexpr int kDemoVillageCognizance = 3;

// The demo data set's character types (their items are types of the demo
// item table) and their visible names.
std::vector<KitCharType> DemoCharTypes();
std::vector<uint8_t> DemoCharTypeTable();
std::vector<uint8_t> DemoCharTypeNames();
// The sound names the demo character types use, without folder
// ("Characters\" + name is the wave).
std::vector<std::string> DemoCharacterSoundNames();
