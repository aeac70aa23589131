#include "tools/kit/world/CharTypeTableWriter.h"

#include <set>

namespace {

std::u16string Ascii(std::string_view text)
{
    std::u16string out;
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::u16string Number(long long value) { return Ascii(std::to_string(value)); }

std::string Narrow(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text)
        out += static_cast<char>(c);
    return out;
}

void Indent(TagTableWriter& table, int indent) { table.Raw(std::u16string(static_cast<size_t>(indent), u' ')); }

void Field(TagTableWriter& table, int indent, std::u16string_view name, std::u16string_view text)
{
    Indent(table, indent);
    table.Element(name, {}, text).Raw(u"\n");
}

} // namespace

// ---- main.cht -----------------------------------------------------------------------------

CharTypeTableWriter::CharTypeTableWriter(std::u16string_view version)
{
    _table.Element(u"version", {}, version).Raw(u"\n");
}

void CharTypeTableWriter::Item(const KitCharItem& item, int indent)
{
    if (!item.name.empty())
        Field(_table, indent, u"name", item.name);
    if (item.itemFlags)
        Field(_table, indent, u"item_flags", Number(*item.itemFlags));
    if (!item.attribs.empty()) {
        Indent(_table, indent);
        _table.Open(u"attribs").Raw(u"\n");
        for (const auto& [id, value] : item.attribs)
            Field(_table, indent + 2, u"attrib", Number(id) + u" " + Number(value));
        Indent(_table, indent);
        _table.Close().Raw(u"\n");
    }
}

CharTypeTableWriter& CharTypeTableWriter::Add(const KitCharType& type)
{
    _table.Raw(u"\n").Open(u"CharType").Raw(u"\n  ").Open(u"CharAttribs").Raw(u"\n");
    Field(_table, 4, u"name", type.name);
    if (!type.dialogue.empty())
        Field(_table, 4, u"dialogue", type.dialogue);
    for (const auto& [name, text] : type.attribs)
        Field(_table, 4, name, text);
    _table.Raw(u"  ").Close().Raw(u"\n");

    for (const auto& [name, text] : type.fields)
        Field(_table, 2, name, text);
    if (!type.items.empty()) {
        _table.Raw(u"  ").Open(u"items").Raw(u"\n");
        for (const KitCharItem& item : type.items) {
            _table.Raw(u"    ").Open(u"item", {{u"cht_flags", Number(item.chtFlags)}}).Raw(u"\n");
            Item(item, 6);
            _table.Raw(u"    ").Close().Raw(u"\n");
        }
        _table.Raw(u"  ").Close().Raw(u"\n");
    }
    const std::pair<const std::optional<KitCharItem>*, const char16_t*> defaults[] = {
        {&type.defaultWeapon, u"DefaultWeapon"}, {&type.defaultArmour, u"DefaultArmour"}};
    for (const auto& [item, element] : defaults) {
        if (!*item)
            continue;
        _table.Raw(u"  ").Open(element).Raw(u"\n");
        Item(**item, 4);
        _table.Raw(u"  ").Close().Raw(u"\n");
    }
    if (type.layers) {
        _table.Raw(u"  ").Open(u"layers").Raw(u"\n");
        for (const KitCharLayer& layer : *type.layers) {
            _table.Raw(u"    ").Open(u"layer", {{u"name", layer.name}, {u"flags", Number(layer.flags)}}).Raw(u"\n");
            for (const std::u16string& item : layer.items)
                Field(_table, 6, u"item", item);
            _table.Raw(u"    ").Close().Raw(u"\n");
        }
        _table.Raw(u"  ").Close().Raw(u"\n");
    }
    if (!type.sounds.empty()) {
        _table.Raw(u"  ").Open(u"sounds").Raw(u"\n");
        for (const auto& [kind, names] : type.sounds)
            Field(_table, 4, kind, names);
        _table.Raw(u"  ").Close().Raw(u"\n");
    }
    _table.Close().Raw(u"\n");
    return *this;
}

// ---- chtdesc.txt ------------------------------------------------------------------------

CharTypeNamesWriter& CharTypeNamesWriter::Add(std::u16string_view typeName, std::u16string_view visibleName,
                                              int attribNameGroup)
{
    _table.Open(u"chtype").Raw(u"\n");
    Field(_table, 2, u"name", typeName);
    Field(_table, 2, u"visname", visibleName);
    if (attribNameGroup != 0)
        Field(_table, 2, u"AttribNameGroup", Number(attribNameGroup));
    _table.Close().Raw(u"\n");
    return *this;
}

// ---- the demo's character types -----------------------------------------------------------

namespace {

struct DemoType {
    KitCharType type;
    std::u16string visibleName;
    int nameGroup = 0; // "AttribNameGroup" of chtdesc.txt; 0: none written (the game's default)
};

KitCharItem Item(std::u16string name, int chtFlags)
{
    KitCharItem item;
    item.name = std::move(name);
    item.chtFlags = chtFlags;
    return item;
}

// The old crypt in the hills and the wayside shrine before it: the dead
// that guard the crypt (skeletons, undead: ability flag bit 3; a grave fiend,
// a demon: bit 31), the shrine's keeper, who sells seals, books and scrolls,
// and the beings two spells call up by their type's name: the hell dogs of
// "Simonie" and the lamb that "Transsubstance" makes of its target.
void AddCryptTypes(std::vector<DemoType>& types)
{
    constexpr long long kUndead = 1LL << 3;
    constexpr long long kDemon = 1LL << 31;
    constexpr long long kNoBlood = (1LL << 26) | (1LL << 27); // bits 26 and 27 both: no blood at all
    constexpr long long kBlackBlood = 1LL << 26;
    auto flags = [](long long bits) { return Number(static_cast<int32_t>(static_cast<uint32_t>(bits))); };

    KitCharType skeleton;
    skeleton.name = u"skeleton";
    // The dead keep still by their graves until something comes close or
    // strikes them.
    skeleton.attribs = {{u"atts", u"12 10 12 1 8"}, {u"abils", flags(kUndead | kNoBlood)},
                        {u"VisAngle", u"160"},     {u"VisRange", u"200"},
                        {u"HearRange", u"160"},    {u"level", u"6"},
                        {u"Alignment", u"-40"}};
    skeleton.fields = {{u"VisSpeed", u"0.9"}, {u"MainLayer", u"skeleton"}};
    skeleton.defaultWeapon = Item(u"sword_short", 0);
    skeleton.defaultArmour = Item(u"clothes_plain", 0);
    skeleton.sounds = {{u"walk_stone", u"bones_step"}, {u"death", u"bones_fall"}, {u"hit", u"bones_hit"}};
    types.push_back({skeleton, u"skeleton"});

    KitCharType fiend;
    fiend.name = u"grave_fiend";
    fiend.attribs = {{u"atts", u"18 12 20 8 10"}, {u"abils", flags(kDemon | kBlackBlood)},
                     {u"VisAngle", u"200"},      {u"VisRange", u"200"},
                     {u"HearRange", u"200"},     {u"level", u"14"},
                     {u"imunities", u"10 40 0 0 20 10"}, {u"Alignment", u"-50"}};
    // Its hoard, which falls with it: 900 gold (900 to 990 at the middle
    // difficulty, to 1,320 at the hardest).
    fiend.fields = {
        {u"MinMoney", u"900"}, {u"MaxMoney", u"660"}, {u"VisSpeed", u"1.0"}, {u"MainLayer", u"grave_fiend"}};
    fiend.defaultWeapon = Item(u"fangs", 0);
    fiend.defaultArmour = Item(u"hide_wolf", 0);
    fiend.sounds = {{u"walk_stone", u"fiend_step"}, {u"death", u"fiend_death"}, {u"attack", u"fiend_snarl"}};
    types.push_back({fiend, u"grave fiend"});

    // The keeper trades in seals (class 4), books of magic (15) and scrolls (16).
    KitCharType keeper = types[0].type; // a villager's body
    keeper.name = u"shrine_keeper";
    keeper.dialogue = u"shrine_keeper";
    keeper.attribs = {{u"atts", u"7 8 9 14 8"}, {u"VisAngle", u"120"}, {u"VisRange", u"500"},
                      {u"HearRange", u"400"},   {u"level", u"5"},      {u"Alignment", u"30"}};
    keeper.fields = {{u"MinMoney", u"150"},
                     {u"MaxMoney", u"300"},
                     {u"ShopItems", u"0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 1 1"},
                     {u"VisSpeed", u"0.9"},
                     {u"MainLayer", u"shrine_keeper"}};
    keeper.items = {Item(u"seal_ward", 0), Item(u"seal_ward", 0), Item(u"seal_chain", 0), Item(u"seal_chain", 0),
                    Item(u"book_luc", 0),  Item(u"scroll", 0),    Item(u"scroll", 0),     Item(u"scroll", 0)};
    keeper.sounds = {{u"walk_stone", u"step_soft1, step_soft2"}, {u"death", u"villager_death"}};
    types.push_back({keeper, u"keeper of the shrine"});

    // The veterans' squire, who follows them into the crypt.
    KitCharType squire = types[0].type; // a villager's body
    squire.name = u"squire";
    squire.dialogue = u"squire";
    squire.attribs = {{u"atts", u"12 12 12 8 10"}, {u"VisAngle", u"160"}, {u"VisRange", u"600"},
                      {u"HearRange", u"500"},     {u"level", u"5"},     {u"Cowardice", u"30"},
                      {u"Alignment", u"20"}};
    squire.fields = {{u"VisSpeed", u"1.0"}, {u"MainLayer", u"squire"}};
    squire.items = {Item(u"jerkin_leather", 1)};
    squire.defaultWeapon = Item(u"sword_short", 0);
    types.push_back({squire, u"squire"});

    // Called by the spells: a hound of hell that fights for its caller, and
    // the lamb a creature becomes.
    KitCharType hound;
    hound.name = u"PekelnyPes";
    hound.attribs = {{u"atts", u"14 14 12 3 16"}, {u"abils", flags(kBlackBlood)},
                     {u"VisAngle", u"200"},      {u"VisRange", u"600"},
                     {u"HearRange", u"700"},     {u"level", u"8"}};
    hound.fields = {{u"VisSpeed", u"1.3"}, {u"BloodShift", u"1"}, {u"MainLayer", u"PekelnyPes"}};
    hound.defaultWeapon = Item(u"fangs", 0);
    hound.defaultArmour = Item(u"hide_wolf", 0);
    hound.sounds = {{u"walk_earth", u"paw1, paw2"}, {u"death", u"hound_death"}, {u"attack", u"hound_snarl"}};
    types.push_back({hound, u"hound of hell"});

    KitCharType lamb;
    lamb.name = u"beranek";
    lamb.attribs = {{u"atts", u"3 5 4 2 6"}, {u"VisAngle", u"200"}, {u"VisRange", u"300"},
                    {u"HearRange", u"300"}, {u"level", u"1"},      {u"Cowardice", u"100"}};
    lamb.fields = {{u"VisSpeed", u"0.8"}, {u"MainLayer", u"beranek"}};
    lamb.defaultWeapon = Item(u"fists", 0);
    lamb.defaultArmour = Item(u"clothes_plain", 0);
    lamb.sounds = {{u"walk_grass", u"hoof1, hoof2"}, {u"death", u"lamb_bleat"}, {u"hit", u"lamb_bleat"}};
    types.push_back({lamb, u"lamb"});
}

std::vector<DemoType> DemoTypes()
{
    std::vector<DemoType> types;

    KitCharType villager;
    villager.name = u"villager";
    villager.attribs = {{u"atts", u"8 8 9 7 8"}, {u"VisAngle", u"120"}, {u"VisRange", u"600"},
                        {u"HearRange", u"400"}, {u"level", u"1"},      {u"Cowardice", u"80"},
                        {u"Alignment", u"10"}};
    villager.fields = {{u"MinMoney", u"3"}, {u"MaxMoney", u"20"}, {u"VisSpeed", u"1.0"}, {u"MainLayer", u"villager"}};
    villager.items = {Item(u"jerkin_leather", 1)};
    villager.defaultWeapon = Item(u"fists", 0);
    villager.defaultArmour = Item(u"clothes_plain", 0);
    villager.sounds = {{u"walk_grass", u"step_soft1, step_soft2"},
                       {u"walk_earth", u"step_soft1; step_soft2"},
                       {u"death", u"villager_death"},
                       {u"hit", u"villager_hit"}};
    types.push_back({villager, u"villager"});

    KitCharType herbalist;
    herbalist.name = u"trader_herbs";
    herbalist.dialogue = u"trader_herbs";
    herbalist.attribs = {{u"atts", u"7 9 8 12 8"}, {u"VisAngle", u"120"}, {u"VisRange", u"500"},
                         {u"HearRange", u"400"}, {u"level", u"3"},       {u"Abilities", u"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5"},
                         {u"Cognizance", Number(kDemoVillageCognizance)}};
    // Potions (class 3) and valuables (class 14).
    herbalist.fields = {{u"MinMoney", u"200"},
                        {u"MaxMoney", u"400"},
                        {u"ShopItems", u"0 0 0 1 0 0 0 0 0 0 0 0 0 0 1 0 0"},
                        {u"VisSpeed", u"0.9"},
                        {u"MainLayer", u"trader_herbs"}};
    // Her plain flasks are random potions, made anew each time she is (a
    // character type's flask keeps no ingredients of its own); the draughts
    // that mix she sells over the counter, by her dialogue.
    herbalist.items = {Item(u"flask_health", 0), Item(u"flask_mana", 0), Item(u"flask", 0), Item(u"stone_amber", 0),
                       Item(u"flask_stamina", 1 | 16), Item(u"flask", 0), Item(u"flask", 0)};
    herbalist.defaultWeapon = Item(u"fists", 0);
    herbalist.defaultArmour = Item(u"clothes_plain", 0);
    herbalist.sounds = {{u"walk_stone", u"step_soft1, step_soft2"}, {u"death", u"villager_death"}};
    types.push_back({herbalist, u"herb trader"});

    KitCharType archer;
    archer.name = u"guard_archer";
    archer.dialogue = u"guard_archer";
    archer.attribs = {{u"atts", u"12 15 12 8 11"}, {u"VisAngle", u"150"}, {u"VisRange", u"900"},
                      {u"HearRange", u"600"},      {u"level", u"6"},      {u"AIFlags", u"1"},
                      {u"imunities", u"10 0 5 0 0 5"}, {u"Abilities", u"0 0 0 0 0 0 0 4 8 3"},
                      {u"Cognizance", Number(kDemoVillageCognizance)}};
    archer.fields = {{u"MinMoney", u"10"},    {u"MaxMoney", u"40"},     {u"VisSpeed", u"1.1"},
                     {u"MainLayer", u"guard_archer"}};
    archer.items = {Item(u"bow_ash", 1), Item(u"arrows", 1), Item(u"jerkin_leather", 1), Item(u"cap_iron", 1),
                    Item(u"arrows", 2), Item(u"ring_copper", 2 | 8)};
    archer.defaultWeapon = Item(u"knife_throwing", 0);
    archer.defaultArmour = Item(u"clothes_plain", 0);
    archer.sounds = {{u"walk_grass", u"step_hard1, step_hard2, step_soft1"},
                     {u"walk_stone", u"step_hard1, step_hard2"},
                     {u"death", u"guard_death"},
                     {u"hit", u"guard_hit"},
                     {u"EnemySeen", u"guard_alarm"},
                     {u"attack", u"bow_twang"}};
    types.push_back({archer, u"archer of the watch"});

    KitCharType wolf;
    wolf.name = u"wolf_grey";
    wolf.dialogue = u"wolf_grey";
    wolf.attribs = {{u"atts", u"10 14 10 3 16"}, {u"VisAngle", u"200"}, {u"VisRange", u"700"},
                    {u"HearRange", u"900"},     {u"level", u"4"},      {u"ArchType", u"2"}};
    wolf.fields = {{u"VisSpeed", u"1.3"}, {u"BloodShift", u"1"}, {u"MainLayer", u"wolf_grey"}};
    // A charm torn from a hunter: in its bag, so that it drops when it dies.
    wolf.items = {Item(u"amulet_bone", 0)};
    wolf.defaultWeapon = Item(u"fangs", 0);
    wolf.defaultArmour = Item(u"hide_wolf", 0);
    wolf.sounds = {{u"walk_earth", u"paw1, paw2"},
                   {u"death", u"wolf_death"},
                   {u"attack", u"wolf_snarl"},
                   {u"Music_Fight", u"fight_wolf"}};
    types.push_back({wolf, u"grey wolf"});

    // The three player classes: the class's base attributes, the basic
    // skills (7 to 10 and 32) and the seven skills of the class at level 1.
    // The priest is drawn by the character builder from the layered priest's
    // parts; the paladin and the thief wear the walker's graphics.
    struct PlayerClass {
        const char16_t* name;
        const char16_t* atts;
        int firstClassSkill;
        int layersCharId; // -1: not layered
        const char16_t* visibleName;
        const char16_t* weapon; // the default weapon
    };
    const PlayerClass classes[] = {
        {u"player_knez", u"2 5 3 10 5", 11, 0, u"priest", u"dagger"},
        {u"player_paladin", u"10 5 5 3 2", 18, -1, u"paladin", u"fists"},
        {u"player_zlodej", u"2 10 5 3 5", 25, -1, u"thief", u"fists"},
    };
    for (const PlayerClass& c : classes) {
        std::u16string abilities;
        for (int skill = 0; skill < 33; ++skill) {
            const bool basic = (skill >= 7 && skill <= 10) || skill == 32;
            const bool ofClass = skill >= c.firstClassSkill && skill < c.firstClassSkill + 7;
            if (skill)
                abilities += u' ';
            abilities += basic || ofClass ? u'1' : u'0';
        }
        KitCharType player;
        player.name = c.name;
        player.attribs = {{u"atts", c.atts},     {u"VisAngle", u"360"}, {u"VisRange", u"800"},
                          {u"HearRange", u"600"}, {u"level", u"1"},      {u"Abilities", abilities}};
        player.fields = {{u"VisSpeed", u"1.0"}, {u"MainLayer", u"walker"}};
        if (c.layersCharId >= 0) {
            player.fields.push_back({u"LayersType", u"1"});
            player.fields.push_back({u"LayersCharId", Number(c.layersCharId)});
        }
        // Equipped clothes, and a flask of health in the bag.
        player.items = {Item(u"jerkin_leather", 1), Item(u"flask_health", 0)};
        player.defaultWeapon = Item(c.weapon, 0);
        player.defaultArmour = Item(u"clothes_plain", 0);
        player.sounds = {{u"walk_grass", u"step_soft1, step_soft2"}, {u"death", u"villager_death"},
                         {u"hit", u"villager_hit"}};
        types.push_back({player, c.visibleName});
    }

    // The village elder: a villager with a dialogue, of a giving temper
    // (ArchType 2): once the party's fame reaches his Cognizance, he likes
    // a player who shares his good side by 25 less the size of the player's
    // alignment (by 15 less it, one of the other side).
    KitCharType elder = villager;
    elder.name = u"elder";
    elder.dialogue = u"elder";
    elder.attribs.push_back({u"ArchType", u"2"});
    elder.attribs.push_back({u"Cognizance", Number(kDemoVillageCognizance)});
    types.push_back({elder, u"village elder"});

    // A huntress of the hills who joins a player she trusts (her
    // dialogue): sharp-eyed (her perception, 12 x (5 + 10) / 10 = 18, finds
    // the snare in the hills that a newcomer misses), light on her feet,
    // bare-handed and easily hurt; she carries no potion of her own, so
    // that she drinks her leader's when allowed. Her amber lies in the first
    // row of her bag and her coins in her purse: what a fallen companion
    // leaves behind. Her type is shown by her name, as the player knows
    // her: the message of her joining names it.
    KitCharType hunter;
    hunter.name = u"hunter";
    hunter.dialogue = u"hunter";
    hunter.attribs = {{u"atts", u"3 12 1 12 12"}, {u"VisAngle", u"150"}, {u"VisRange", u"800"},
                      {u"HearRange", u"700"},     {u"level", u"3"},      {u"ArchType", u"1"},
                      {u"Alignment", u"0"},       {u"Abilities", u"0 0 0 0 0 0 0 3 0 0 5"}};
    hunter.fields = {{u"MinMoney", u"5"}, {u"MaxMoney", u"15"}, {u"VisSpeed", u"1.1"}, {u"MainLayer", u"villager"}};
    hunter.items = {Item(u"stone_amber", 0)};
    hunter.defaultWeapon = Item(u"fists", 0);
    hunter.defaultArmour = Item(u"clothes_plain", 0);
    hunter.sounds = villager.sounds;
    types.push_back({hunter, u"Edda", 2});

    // The old drillmaster of the hills, who trains newcomers: his dialogue
    // grants experience and skill points, once each, and a rest by his
    // fire.
    KitCharType trainer;
    trainer.name = u"trainer";
    trainer.dialogue = u"trainer";
    trainer.attribs = {{u"atts", u"14 10 12 9 8"}, {u"VisAngle", u"120"}, {u"VisRange", u"600"},
                       {u"HearRange", u"400"},     {u"level", u"12"},     {u"Cowardice", u"20"},
                       {u"Alignment", u"10"}};
    trainer.fields = {{u"VisSpeed", u"1.0"}, {u"MainLayer", u"villager"}};
    trainer.defaultWeapon = Item(u"fists", 0);
    trainer.defaultArmour = Item(u"clothes_plain", 0);
    trainer.sounds = villager.sounds;
    types.push_back({trainer, u"old drillmaster"});
    AddCryptTypes(types);
    return types;
}

} // namespace

std::vector<KitCharType> DemoCharTypes()
{
    std::vector<KitCharType> out;
    for (const DemoType& demo : DemoTypes())
        out.push_back(demo.type);
    return out;
}

std::vector<uint8_t> DemoCharTypeTable()
{
    CharTypeTableWriter writer;
    for (const DemoType& demo : DemoTypes())
        writer.Add(demo.type);
    return writer.Bytes();
}

std::vector<uint8_t> DemoCharTypeNames()
{
    CharTypeNamesWriter writer;
    for (const DemoType& demo : DemoTypes())
        writer.Add(demo.type.name, demo.visibleName, demo.nameGroup);
    return writer.Bytes();
}

std::vector<std::string> DemoCharacterSoundNames()
{
    std::set<std::string> names;
    for (const DemoType& demo : DemoTypes()) {
        for (const auto& [kind, list] : demo.type.sounds) {
            if (kind == u"Music_Fight") // music, not a character's wave
                continue;
            std::string current;
            for (char c : Narrow(list) + ",") {
                if (c == ',' || c == ';' || c == ' ') {
                    if (!current.empty())
                        names.insert(current);
                    current.clear();
                } else {
                    current += c;
                }
            }
        }
    }
    return std::vector<std::string>(names.begin(), names.end());
}
