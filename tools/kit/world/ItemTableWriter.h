// Writers of the item-type table "Data\main.itm" and of the item
// descriptions "Local\itdesc.txt", on top of TagTableWriter, and the item
// files of the demo data set.
//
// ItemTableWriter writes a version element and one "item" element per type
// with every field in the order the game itself saves them; Table() gives
// the underlying writer for elements the game would not write (unknown
// children, deliberate faults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/foundation/TagTableWriter.h"
#include "world/items/ItemTypes.h"

class ItemTableWriter
{
public:
    // Starts the table with "<version>N</version>".
    explicit ItemTableWriter(int version = 2);

    // One "item" element with all fields of the type.
    ItemTableWriter& Add(const ItemType& type);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};

class ItemDescriptionWriter
{
public:
    // One entry: the type's name, then "desc" (line breaks kept), "visName"
    // when given and "AttribNameGroup" when it is not 0.
    ItemDescriptionWriter& Add(std::u16string_view itemName, std::optional<std::u16string_view> visibleName,
                               std::u16string_view description = u"", int attribNameGroup = 0);

    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};

// The demo data set's item types: a small original table with a type of
// every class, the standard potions and a quest item.
std::vector<ItemType> DemoItemTypes();
// The demo data set's "Data\main.itm" and "Local\itdesc.txt".
std::vector<uint8_t> DemoItemTable();
std::vector<uint8_t> DemoItemDescriptions();
// Adds to the demo's "Local\texts.txt" the texts that item names and
// descriptions are built from: potion words and names, seal and quality
// words, attribute names (name group 1) and descriptions, base attribute
// names, unit words and description lines.
void AddDemoItemTexts(LocalizedTextsWriter& texts);
