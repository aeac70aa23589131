/*
 * Turns item types into the tagged text of the item table and the description file, and supplies
 * the demo data set that goes into both. Each writer gathers elements in its own table in the
 * order of the Add calls, and the bytes are taken once the last item is in. The demo items come
 * from one list, built by helpers that fill in shared defaults; the table, the descriptions and
 * the plain list of types each build it anew, so names and order agree between them. The texts for
 * potions, seals and attributes are generated by loops over ids and go into a text writer that the
 * caller owns.
 */
#include "tools/kit/world/ItemTableWriter.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/StrUtil.h"
#include "world/items/ItemAttributes.h"

namespace
{

// Widens byte by byte without a code page, so it suits text that is plain ASCII; names from an
// ItemType go through Widen instead. The step through unsigned char keeps a byte such as 0xE9 at
// U+00E9, where a signed char would be sign-extended to U+FFE9.
std::u16string Ascii(std::string_view text)
{
    std::u16string out;
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

// The parameter is wide enough for the byte-sized and the int fields alike, so a quality of 12
// held in one byte comes out as the two digits 12 and not as a character.
std::u16string Number(long long value) { return Ascii(std::to_string(value)); }

// Gives six digits after the point, so 0.5 becomes 0.500000. The largest float has 39 digits
// before the point, which fits the buffer with plenty to spare. The point itself follows the C
// locale of the process.
std::u16string Decimal(float value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return Ascii(buffer);
}

// Converts a zero-terminated narrow string with the program's own NarrowToWide. The buffer has one
// place more than the text for the terminator, and the resize afterwards cuts that place off;
// otherwise the zero would count as part of the string and end up in the element's text.
std::u16string Widen(const char* text)
{
    std::u16string out(std::strlen(text) + 1, u'\0');
    NarrowToWide(out.data(), text, static_cast<int>(out.size()));
    out.resize(std::strlen(text));
    return out;
}

// Puts one element on a line of its own. The indent is a count of spaces and must not be negative,
// since the cast to size_t would turn it into a huge length.
void Field(TagTableWriter& table, int indent, std::u16string_view name, std::u16string_view text)
{
    table.Raw(std::u16string(static_cast<size_t>(indent), u' ')).Element(name, {}, text).Raw(u"\n");
}

} // namespace

// ---- main.itm -----------------------------------------------------------------------------

ItemTableWriter::ItemTableWriter(int version)
{
    // The version element has to come first, so it is written on construction, before a caller can
    // add an item.
    _table.Element(u"version", {}, Number(version)).Raw(u"\n");
}

// Writes the fields common to all classes first, then a typedata element whose children depend on
// the class. The calls append straight to the table, so their order here is the order in the file;
// a new field has to go in at its proper place, not simply at the end.
ItemTableWriter& ItemTableWriter::Add(const ItemType& type)
{
    _table.Raw(u"\n").Open(u"item", {{u"type", Number(type.itemClass)}}).Raw(u"\n");
    Field(_table, 2, u"name", Widen(type.name));
    Field(_table, 2, u"picture1", Widen(type.picture1));
    Field(_table, 2, u"picture2", Widen(type.picture2));
    Field(_table, 2, u"width", Number(type.width));
    Field(_table, 2, u"height", Number(type.height));
    Field(_table, 2, u"MaxDurability", Number(type.MaxDurability));
    Field(_table, 2, u"DifOfIdent", Number(type.DifOfIdent));
    Field(_table, 2, u"DifOfRepair", Number(type.DifOfRepair));
    Field(_table, 2, u"DifOfSteal", Decimal(type.DifOfSteal));
    Field(_table, 2, u"Percievability", Number(type.Percievability));
    Field(_table, 2, u"price", Number(type.price));
    Field(_table, 2, u"flags", Number(type.flags));
    Field(_table, 2, u"NumPics", Number(type.NumPics));
    // The script is optional and gets no element when it is not set. A script that is set but
    // empty still gets one.
    if (type.ScriptDestroy)
        Field(_table, 2, u"ScriptDestroy", *type.ScriptDestroy);
    Field(_table, 2, u"NumRelictAttribs", Number(type.NumRelictAttribs));
    // typedata is opened before the class is looked at, so a class that matches none of the
    // branches below still gets the element, with no children in it.
    _table.Raw(u"  ").Open(u"typedata").Raw(u"\n");
    // Only the member that belongs to the item's class is read. A class with data of its own needs
    // a branch here, or its values are silently left out of the file.
    if (IsArmourLikeClass(type.itemClass))
    {
        Field(_table, 4, u"quality", Number(type.armour.quality));
        Field(_table, 4, u"id", Number(type.armour.id));
        Field(_table, 4, u"ReqLevel", Number(type.armour.ReqLevel));
        Field(_table, 4, u"RZO", Decimal(type.armour.RZO));
    }
    else if (type.itemClass == kItemWeapon)
    {
        Field(_table, 4, u"id", Number(type.weapon.id));
        Field(_table, 4, u"accuracy", Number(type.weapon.accuracy));
        Field(_table, 4, u"RZA", Decimal(type.weapon.RZA));
        Field(_table, 4, u"HitMin", Number(type.weapon.HitMin));
        Field(_table, 4, u"HitMax", Number(type.weapon.HitMax));
        Field(_table, 4, u"ReqLevel", Number(type.weapon.ReqLevel));
        Field(_table, 4, u"TwoHandedness", Number(type.weapon.TwoHandedness));
    }
    else if (type.itemClass == kItemPotion)
    {
        Field(_table, 4, u"type", Number(type.potion.type));
    }
    else if (type.itemClass == kItemSeal)
    {
        Field(_table, 4, u"type", Number(type.seal.type));
        Field(_table, 4, u"RestTime", Number(type.seal.RestTime));
    }
    else if (type.itemClass == kItemKey)
    {
        Field(_table, 4, u"value", Number(type.key.value));
        Field(_table, 4, u"MaxUses", Number(type.key.MaxUses));
    }
    else if (type.itemClass == kItemBookMagic)
    {
        Field(_table, 4, u"MagicType", Number(type.book.MagicType));
    }
    // Close takes no name and ends the innermost open element: the first call ends typedata, the
    // second the item. Both must be reached whichever branch ran, so a branch must neither return
    // early nor leave an element of its own open.
    _table.Raw(u"  ").Close().Raw(u"\n").Close().Raw(u"\n");
    return *this;
}

// ---- itdesc.txt ---------------------------------------------------------------------------

ItemDescriptionWriter& ItemDescriptionWriter::Add(std::u16string_view itemName,
                                                  std::optional<std::u16string_view> visibleName,
                                                  std::u16string_view description, int attribNameGroup)
{
    // A line break is written as a backslash and an n, which the escaping
    // doubles into the two characters the file holds.
    std::u16string marked;
    // Only the description is treated this way; the names are passed on as they are. A description
    // of "a", line break, "b" is three characters long here and four in marked.
    for (char16_t c : description)
        marked += c == u'\n' ? std::u16string(u"\\n") : std::u16string(1, c);
    _table.Open(u"item").Raw(u"\n");
    Field(_table, 2, u"name", itemName);
    Field(_table, 2, u"desc", marked);
    // An absent name leaves the element out, while an empty one that is given still writes it.
    if (visibleName)
        Field(_table, 2, u"visName", *visibleName);
    if (attribNameGroup != 0)
        Field(_table, 2, u"AttribNameGroup", Number(attribNameGroup));
    _table.Close().Raw(u"\n");
    return *this;
}

// ---- the demo data set ------------------------------------------------------------------------

namespace
{

// Keeps a type together with its two texts, so that an item cannot be added to the table without
// its description. The pointers are not owned; they point to string literals, which live as long
// as the program, so copies of the struct are fine.
struct DemoItem
{
    ItemType type;
    const char16_t* visibleName;
    const char16_t* description;
};

// Sets what the demo items have in common. Width, height, picture count and flags are not touched
// and keep the defaults of ItemType unless the caller changes them. One picture stem gives both
// names: "coins" becomes "i_coins" and "g_coins".
ItemType Base(int itemClass, const char* name, const char* picture, int maxDurability, int price)
{
    ItemType type;
    type.itemClass = itemClass;
    // snprintf cuts a text that is too long for the array and still terminates it, so an overlong
    // name is shortened without notice. The pictures lose two more characters to their prefix.
    std::snprintf(type.name, sizeof(type.name), "%s", name);
    std::snprintf(type.picture1, sizeof(type.picture1), "i_%s", picture);
    std::snprintf(type.picture2, sizeof(type.picture2), "g_%s", picture);
    type.MaxDurability = maxDurability;
    type.price = price;
    type.DifOfIdent = 10;
    type.DifOfRepair = 10;
    type.DifOfSteal = 0.5f;
    type.Percievability = 20;
    return type;
}

// The name serves as picture stem too. A two-handed weapon is 4 high and a one-handed one 3, both
// 1 wide. The numbers are narrowed to one byte, so they must stay within 0 to 255.
ItemType Weapon(const char* name, int id, int accuracy, int hitMin, int hitMax, int twoHanded, int price)
{
    ItemType type = Base(kItemWeapon, name, name, 60, price);
    type.width = 1;
    type.height = static_cast<uint8_t>(twoHanded ? 4 : 3);
    // The values are matched to members by position, so a change in the member order of the struct
    // has to be followed here. The 1 before the last value is the required level, which a few
    // items below lower to 0.
    type.weapon = {static_cast<uint8_t>(id), static_cast<uint8_t>(accuracy), 1.0f, static_cast<uint8_t>(hitMin),
                   static_cast<uint8_t>(hitMax), 1, static_cast<uint8_t>(twoHanded)};
    return type;
}

// Serves body armour, shields, helmets, shoes and gloves alike, which differ only in class,
// quality, size and price. The required level starts at 1 and can be lowered on the returned copy.
ItemType Armour(int itemClass, const char* name, int quality, int width, int height, int price)
{
    ItemType type = Base(itemClass, name, name, 80, price);
    type.width = static_cast<uint8_t>(width);
    type.height = static_cast<uint8_t>(height);
    type.armour = {static_cast<uint8_t>(quality), 1, 1, 0.5f};
    return type;
}

// Every potion has a durability of 1 and a price of 25; only the name and the potion type vary.
ItemType Potion(const char* name, int potionType)
{
    ItemType type = Base(kItemPotion, name, name, 1, 25);
    type.potion.type = static_cast<uint8_t>(potionType);
    return type;
}

// Builds the whole list on each call and returns it by value, so a caller may change its copy
// freely. The order of the entries is the order of the items in both demo files.
std::vector<DemoItem> DemoItems()
{
    std::vector<DemoItem> items;
    items.push_back({Weapon("sword_short", 1, 60, 3, 8, 0, 120), u"short sword", u"A plain blade of forged iron."});
    items.push_back({Weapon("axe_broad", 2, 50, 5, 12, 1, 210), u"broad axe", u"Heavy, slow and hard to stop."});
    items.push_back({Weapon("bow_ash", 40, 70, 2, 9, 1, 180), u"ash bow", u"Needs arrows."});
    items.push_back({Weapon("knife_throwing", kThrowingWeaponId1, 65, 1, 4, 0, 6), u"throwing knife",
                     u"Light enough to throw, sold by the dozen."});
    // The leather jerkin and the dagger (and the bare hands) need no more
    // than the first rank of their skill: every class wears and wields them
    // from the start. The other weapons and armour need the second.
    ItemType jerkin = Armour(kItemArmour, "jerkin_leather", 12, 2, 3, 90);
    jerkin.armour.ReqLevel = 0;
    items.push_back({jerkin, u"leather jerkin", u"Boiled leather."});
    items.push_back({Armour(kItemShield, "shield_round", 8, 2, 2, 70), u"round shield", u"Wood with an iron rim."});
    items.push_back({Armour(kItemHelmet, "cap_iron", 6, 2, 2, 60), u"iron cap", u"Dented but sound."});
    items.push_back({Armour(kItemShoes, "boots_hide", 4, 2, 2, 40), u"hide boots", u"Warm and quiet."});
    items.push_back({Armour(kItemGloves, "gloves_hide", 3, 2, 2, 30), u"hide gloves", u"Rough palms."});
    ItemType amulet = Base(kItemNecklace, "amulet_bone", "amulet_bone", 1, 150);
    items.push_back({amulet, u"bone amulet", u"A carved charm on a cord."});
    ItemType ring = Base(kItemRing, "ring_copper", "ring_copper", 1, 110);
    items.push_back({ring, u"copper ring", u"Green at the edges."});
    ItemType belt = Base(kItemBelt, "belt_hide", "belt_hide", 1, 35);
    // Only the width is set here; the height stays at the default of ItemType.
    belt.width = 2;
    items.push_back({belt, u"hide belt", u"Holds a few flasks."});
    ItemType coins = Base(kItemMoney, "coins", "coins", 1000, 1);
    coins.NumPics = 3;
    items.push_back({coins, u"coins", u""});
    ItemType gem = Base(kItemValuable, "stone_amber", "stone_amber", 1, 300);
    gem.NumPics = 2;
    items.push_back({gem, u"amber stone", u"Something small is caught inside."});
    items.push_back({Potion("flask", 0), u"flask", u"Whatever was poured in."});
    items.push_back({Potion("flask_mana", 1), u"flask of mana", u""});
    items.push_back({Potion("flask_stamina", 2), u"flask of stamina", u""});
    items.push_back({Potion("flask_health", 3), u"flask of health", u""});
    ItemType arrows = Base(kItemArrows, "arrows", "arrows", 1, 2);
    items.push_back({arrows, u"arrows", u"Goose-feathered."});
    ItemType key = Base(kItemKey, "key_cellar", "key_cellar", 1, 0);
    key.key = {2, 1};
    items.push_back({key, u"cellar key", u"Opens the drillmaster's cellar in the hills."});
    ItemType book = Base(kItemBookMagic, "book_embers", "book_embers", 1, 400);
    book.width = book.height = 2;
    book.book.MagicType = 1;
    // A book goes by its school's name, as everywhere in the demo.
    items.push_back({book, u"book of Adversum", u"Teaches the school of Adversum to one who reads it."});
    ItemType scroll = Base(kItemScroll, "scroll", "scroll", 1, 80);
    items.push_back({scroll, u"scroll", u""});
    ItemType seal = Base(kItemSeal, "seal_ward", "seal_ward", 5, 260);
    seal.seal = {1, 30};
    items.push_back({seal, u"warding seal", u"Holds a spell for a few uses."});
    ItemType letter = Base(kItemValuable, "letter_sealed", "letter_sealed", 1, 0);
    // The two flags are combined, so the letter counts as a quest item and is also kept out of
    // random loot.
    letter.flags = kTypeQuest | kTypeNotRandom;
    // This is the one demo type that sets a script, and with it the one that exercises the
    // optional ScriptDestroy element. The backslashes are C++ escapes; the script itself holds
    // plain quotes.
    letter.ScriptDestroy = u"Quest(\"letter\") = 0";
    // The only demo description with a line break, so it is the one that goes through the marking
    // in ItemDescriptionWriter::Add.
    items.push_back({letter, u"sealed letter", u"The carter's word for the village smith:\nhis iron has come."});
    ItemType dagger = Weapon("dagger", 3, 65, 2, 6, 0, 45);
    dagger.weapon.ReqLevel = 0;
    items.push_back({dagger, u"dagger", u"A short blade for close work."});
    // What character types fight and are clad with when nothing is equipped.
    ItemType fists = Weapon("fists", 0, 50, 1, 3, 0, 0);
    fists.flags = kTypeNotRandom;
    fists.weapon.ReqLevel = 0;
    items.push_back({fists, u"bare hands", u""});
    // Unlike the bare hands, the fangs keep the required level of 1 that Weapon gives.
    ItemType fangs = Weapon("fangs", 0, 70, 3, 7, 0, 0);
    fangs.flags = kTypeNotRandom;
    items.push_back({fangs, u"fangs", u""});
    ItemType clothes = Armour(kItemArmour, "clothes_plain", 1, 2, 3, 0);
    clothes.flags = kTypeNotRandom;
    items.push_back({clothes, u"plain clothes", u""});
    ItemType hide = Armour(kItemArmour, "hide_wolf", 5, 2, 3, 0);
    hide.flags = kTypeNotRandom;
    items.push_back({hide, u"wolf's hide", u""});
    // A snare set in the hills' grass: a newcomer's eyes pass over it, a
    // hunter's find it (its hiding is the huntress's perception, above that
    // of each class's character type and of a new character's even share of
    // points).
    ItemType snare = Base(kItemValuable, "snare", "snare", 1, 12);
    snare.flags = kTypeNotRandom;
    // Replaces the value of 20 that Base gives to the other items.
    snare.Percievability = 18;
    items.push_back({snare, u"hunter's snare", u"Brass wire on a peg, set where the hares run."});
    // The crypt's: sold at the shrine or lying in the crypt's chest, never
    // made at random. Seal type 4: its lightning leaps on from the first foe
    // it strikes.
    ItemType chain = Base(kItemSeal, "seal_chain", "seal_chain", 5, 320);
    chain.seal = {4, 30};
    chain.flags = kTypeNotRandom;
    items.push_back({chain, u"seal of chained lightning",
                     u"Looses a bolt of lightning that leaps on to the foes around the one it strikes."});
    // The seventh school, which no new character's book teaches.
    ItemType luc = Base(kItemBookMagic, "book_luc", "book_luc", 1, 600);
    luc.width = luc.height = 2;
    // Schools are counted from 0, so the seventh has the number 6.
    luc.book.MagicType = 6;
    luc.flags = kTypeNotRandom;
    items.push_back({luc, u"book of Liber Luc", u"Teaches the school of Liber Luc to one who reads it."});
    // The other seven seal types, lying in the shrine's offering chest,
    // never made at random: each with its seal type and the
    // rest it leaves before the next seal (milliseconds).
    struct SealDesc {
        const char* name;
        int sealType;
        int restTime;
        int price;
        const char16_t* visibleName;
        const char16_t* description;
    };
    // Types 1 and 4 are missing here because the warding seal and the chained lightning above
    // already use them; together the demo covers types 0 to 8, each once.
    static const SealDesc kSeals[] = {
        {"seal_fire", 0, 1000, 90, u"seal of fire", u"Looses a ball of fire at one foe."},
        {"seal_fan", 2, 1500, 380, u"seal of the burning fan",
         u"Looses five flames in a fan. Each burns the foes beside the one it strikes, and none strikes the same foe "
         u"twice."},
        {"seal_spark", 3, 1000, 90, u"seal of the spark", u"Looses a ball of lightning at one foe."},
        {"seal_storm", 5, 1500, 360, u"seal of scattered lightning",
         u"Looses two to seven bolts of lightning, spread about the one aimed at."},
        {"seal_frost", 6, 1000, 90, u"seal of frost", u"Looses a ball of ice at one foe."},
        {"seal_ring", 7, 1500, 380, u"seal of the frost ring",
         u"Looses sixteen shards of ice in a ring around the one who breaks it. Each chills the foes beside the one "
         u"it strikes, and none strikes the same foe twice."},
        {"seal_ice", 8, 1500, 340, u"seal of great ice", u"Looses a great ball of ice that slows the foe it strikes."},
    };
    for (const SealDesc& desc : kSeals) {
        ItemType type = Base(kItemSeal, desc.name, desc.name, 5, desc.price);
        // The rest is narrowed to 16 bits, so a value in this table can be at most 65535.
        type.seal = {static_cast<uint8_t>(desc.sealType), static_cast<uint16_t>(desc.restTime)};
        type.flags = kTypeNotRandom;
        items.push_back({type, desc.visibleName, desc.description});
    }
    return items;
}

// A readable label made from an attribute's short name: the family letter
// and a leading "Of" dropped, words split at capitals and a few spelled out.
std::u16string AttributeLabel(const std::string& shortName)
{
    std::string name = shortName;
    // The first letter is dropped only when a capital follows it. "RResPois" loses its R, but
    // "Dex" keeps its D because a small letter comes next.
    if (name.size() > 1 && (name[0] == 'A' || name[0] == 'R' || name[0] == 'M' || name[0] == 'D') &&
        name[1] >= 'A' && name[1] <= 'Z')
        name.erase(0, 1);
    // This comes after the family letter is gone, so "AOfLight" is first cut to "OfLight" and then
    // to "Light". A name that is just "Of" is kept, as nothing would be left of it.
    if (name.rfind("Of", 0) == 0 && name.size() > 2)
        name.erase(0, 2);
    std::vector<std::string> words;
    // A capital starts a new word and any other character joins the current one, so digits stay
    // with the letters before them. An underscore starts an empty word and is itself dropped; with
    // "Res_Fire" this gives "Res", an empty word and "Fire", and the empty one is skipped below.
    for (char c : name)
    {
        if (c == '_')
        {
            words.emplace_back();
            continue;
        }
        if (words.empty() || (c >= 'A' && c <= 'Z'))
            words.emplace_back();
        words.back() += c;
    }
    // The keys are matched with their capitals, so the lookup has to come before the lowering
    // further down. "ResPois" splits into "Res" and "Pois" and becomes "resisting poison"; a word
    // without an entry is used as it stands.
    static const std::map<std::string, std::string> kSpelled = {
        {"Str", "strength"},   {"Dex", "dexterity"}, {"Con", "constitution"}, {"Int", "intelligence"},
        {"Spd", "speed"},      {"Res", "resisting"}, {"Imun", "proof against"}, {"Att", "raising"},
        {"Phys", "blows"},     {"Pois", "poison"},   {"Sl", "slayer"},        {"Disea", "disease"},
        {"Insan", "madness"},  {"Para", "paralysis"}, {"G", "great"},         {"Rec", "recovery"},
        {"Rem", "remedy"},     {"Light", "lightning"}};
    std::string label;
    for (const std::string& word : words)
    {
        if (word.empty())
            continue;
        auto spelled = kSpelled.find(word);
        std::string text = spelled != kSpelled.end() ? spelled->second : word;
        if (!label.empty())
            label += ' ';
        // Adding 32 turns an ASCII capital into its small letter, independent of the locale.
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        label += text;
    }
    return Ascii(label);
}

// The description format of an attribute, fitting the arguments the game
// passes for it.
std::u16string AttributeFormat(int id, const std::u16string& label)
{
    // The conversions in each format must agree in number, order and kind with the arguments for
    // that id. Formats starting with %s take the name from those arguments and ignore the label.
    // In the default case the label "strength" gives "strength %+d", which shows a value of 5 as
    // "strength +5". Since the label becomes part of a format, it must not contain a percent sign.
    switch (id)
    {
    case 26:
    case 100: return label + u": %+d, rest %d";
    case 56:
    case 58:
    case 206:
    case 208: return u"%s %+d";
    case 57:
    case 59: return u"%s %+d, %s %+d";
    case 133:
    case 135: return u"%s %+d, %s %+d, %s %+d";
    case 86: return u"%s %+d, the others %d";
    default: return label + u" %+d";
    }
}

// Indexed by ingredient id minus kIngredientFirst, so the words must stand in the order of the
// ids. A new ingredient needs its word at the matching place.
const char16_t* const kIngredientWords[] = {u"strength", u"dexterity", u"constitution", u"wit", u"speed",
                                            u"healing",  u"mana",      u"stamina",      u"clear mind"};

// Builds the key from the ingredient names run together in the order given, and the visible name
// from the words above. Callers pass ids in ascending order, so each set has exactly one key. The
// list must not be empty, and its ids must lie within the range of the word table.
void AddPotionName(LocalizedTextsWriter& texts, const std::vector<int>& ingredients)
{
    std::string id = "ItemPot_";
    std::u16string text = u"potion of ";
    for (size_t i = 0; i < ingredients.size(); ++i)
    {
        id += GetIngredientName(ingredients[i]);
        // The last ingredient is joined with "and", the ones between with a comma. Three of them
        // give "potion of strength, dexterity and wit": at i = 1 the test 2 == 3 fails, at i = 2
        // it holds.
        if (i > 0)
            text += i + 1 == ingredients.size() ? u" and " : u", ";
        text += kIngredientWords[ingredients[i] - kIngredientFirst];
    }
    texts.Add(Ascii(id), text);
}

} // namespace

std::vector<ItemType> DemoItemTypes()
{
    std::vector<ItemType> types;
    for (const DemoItem& item : DemoItems())
        types.push_back(item.type);
    return types;
}

std::vector<uint8_t> DemoItemTable()
{
    ItemTableWriter writer;
    for (const DemoItem& item : DemoItems())
        writer.Add(item.type);
    return writer.Bytes();
}

std::vector<uint8_t> DemoItemDescriptions()
{
    ItemDescriptionWriter writer;
    // The name goes through the same Widen as in the table, so both files spell it alike. The name
    // group is left at 0, so no AttribNameGroup element is written; an empty description still
    // gives a desc element.
    for (const DemoItem& item : DemoItems())
        writer.Add(Widen(item.type.name), std::u16string_view(item.visibleName), item.description);
    return writer.Bytes();
}

void AddDemoItemTexts(LocalizedTextsWriter& texts)
{
    static const char16_t* const kStrength[] = {u"weak", u"mild", u"good", u"strong", u"potent"};
    // These keys count from 1, up to ItemPotPre_5, while the seal qualities further down count
    // from 0.
    for (int i = 0; i < 5; ++i)
        texts.Add(u"ItemPotPre_" + Number(i + 1), kStrength[i]);
    // Every set of ingredients a potion can hold: one of any kind, and the
    // mixtures of different ones with at most one basic ingredient (only in pairs).
    for (int a = kIngredientFirst; a <= kIngredientLast; ++a)
        AddPotionName(texts, {a});
    // Starting b after a gives each pair once and never pairs an ingredient with itself. As a is
    // always the smaller id, the test comes down to a lying below kIngredientHea: two ingredients
    // from kIngredientHea upwards are not mixed. Ids beyond kIngredientSta get a name only on
    // their own.
    for (int a = kIngredientFirst; a <= kIngredientSta; ++a)
        for (int b = a + 1; b <= kIngredientSta; ++b)
            if (b < kIngredientHea || a < kIngredientHea)
                AddPotionName(texts, {a, b});
    // Mixtures of three and four use only ids below kIngredientHea. Each loop starts one past the
    // loop around it, which keeps the ids ascending as AddPotionName needs for its keys, and near
    // the end of the range the inner loops simply do not run.
    for (int a = kIngredientFirst; a < kIngredientHea; ++a)
        for (int b = a + 1; b < kIngredientHea; ++b)
        {
            for (int c = b + 1; c < kIngredientHea; ++c)
            {
                AddPotionName(texts, {a, b, c});
                for (int d = c + 1; d < kIngredientHea; ++d)
                    AddPotionName(texts, {a, b, c, d});
            }
        }

    static const char16_t* const kSealQuality[] = {u"faint", u"steady", u"bright", u"blazing"};
    for (int q = 0; q < 4; ++q)
        texts.Add(u"SealQuality" + Number(q), kSealQuality[q]);
    texts.Add(u"SealUnidentified", u"unknown seal");
    texts.Add(u"ItemAttSpec_Good_1", u"fine");
    texts.Add(u"ItemAttSpec_Best_1", u"masterwork");
    // The ids have gaps. Those without a short name return null and are skipped before the name is
    // used.
    for (int id = 0; id <= kRelicLast; ++id)
    {
        const char* shortName = FindItemAttributeName(id);
        if (shortName == nullptr)
            continue;
        const std::u16string label = AttributeLabel(shortName);
        // A prefix stands before the item's name and takes the bare label; any other attribute
        // follows it and reads as "of strength". The description below uses the label without "of"
        // in both cases.
        const std::u16string name = GetItemAttributeInfo(id).prefix ? label : u"of " + label;
        // The key keeps the short name unchanged, since the label is only for display and two
        // short names could share one. The ending _1 stands for name group 1.
        texts.Add(u"ItemAtt_" + Ascii(shortName) + u"_1", name);
        texts.Add(u"ItemAtt_" + Ascii(shortName) + u"_Desc", AttributeFormat(id, label));
    }
    static const char16_t* const kBase[] = {u"strength", u"dexterity", u"constitution", u"intelligence", u"speed"};
    // The keys run from BaseAttrib_1 to BaseAttrib_5, so the index is raised by one.
    for (int i = 0; i < 5; ++i)
        texts.Add(u"BaseAttrib_" + Number(i + 1), kBase[i]);
    texts.Add(u"Lang_pcs", u"pcs");
    texts.Add(u"Lang_sps", u"uses");
    texts.Add(u"UnknownSpell", u"unknown scroll");
    texts.Add(u"Unidentified", u"Not identified yet.");
    texts.Add(u"Book_Known", u"You know this school.");
    texts.Add(u"Book_Unknown", u"You do not know this school yet.");
    texts.Add(u"Scroll_MagReq", u"Needs");
    texts.Add(u"Scroll_MagKnown", u"known");
    texts.Add(u"Scroll_MagUnknown", u"not known");
    texts.Add(u"Scroll_Unknown", u"You have not learned this spell.");
}
