// The demo's character graphics: a few creatures drawn as simple shapes
// turned toward every direction, as packed character files and a cached
// character container, with the pictures of their folders, the reach of
// their attacks, a death animation and the light that death graphics carry;
// the shadow every character gets, and the default moves file.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chargfx/types/AnimationTypes.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/chargfx/LayerPartWriter.h"
#include "tools/kit/chargfx/MovesFileWriter.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/DemoGameNames.h"
#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/ItemTableWriter.h"

namespace demo {

namespace {

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void PackPictures(DemoSet& set, const std::string& folder, int frames, int size, uint32_t argb)
{
    for (const kit::CharPicture& p : kit::SyntheticCharPictures(folder, frames, size, argb))
        set.Pack(p.path, AsString(p.bytes));
}

// A disc of the colour whose alpha falls from the centre to the rim.
std::vector<uint8_t> SoftDisc(int size, uint32_t rgb, double reach, double peak = 255.0)
{
    std::vector<uint32_t> pixels(size_t(size) * size, 0);
    const double c = (size - 1) / 2.0, r = size * reach;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / r;
            if (d < 1.0)
                pixels[size_t(y) * size + x] = (uint32_t((1.0 - d) * peak) << 24) | (rgb & 0xFFFFFFu);
        }
    return kit::TgaImage(size, size, pixels);
}

// A flat dark ellipse, twice as wide as high, fading toward its rim.
std::vector<uint8_t> ShadowEllipse(int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / (width / 2.0), dy = (y - cy) / (height / 2.0);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 1.0)
                pixels[size_t(y) * width + x] = uint32_t((1.0 - d) * 110.0) << 24;
        }
    return kit::TgaImage(width, height, pixels);
}

// A layered priest: the body with every part (it carries the characters),
// the three garments a new priest wears and the leather jerkin it starts in,
// and a dagger drawn for its first attack and the spells of the first hand.
void PackLayeredPriest(DemoSet& set)
{
    constexpr int kPartFight = 1;
    constexpr int kPartSpellFirst = 5;
    const std::string folder = "animations\\hlavni_postavy\\knez\\";
    static const char* const kParts[] = {"walk", "fight", "sattack1", "sattack2", "lattack", "spell1", "spell2"};
    auto pack = [&](const std::string& layer, const char* weaponFolder, int part, int kind, uint16_t colour,
                    bool withCharacter) {
        // The spell parts draw the casting gestures in the rows of the two
        // attacks, where the moves of a cast are cut from them.
        const int rows = part == kPartSpellFirst ? 2 : part == kPartSpellFirst + 1 ? 3 : part;
        std::vector<int32_t> moves = kit::SyntheticPartMoves(rows);
        // With the spell parts taken by the casts, the fight part also draws
        // the flinch of a hit and the fall of death: a move without pictures
        // would hold the priest in it for good.
        if (part == kPartFight)
            for (int extra : {kPartSpellFirst, kPartSpellFirst + 1})
                for (int32_t move : kit::SyntheticPartMoves(extra))
                    moves.push_back(move);
        kit::LayerPartDesc desc = kit::SyntheticLayerPart(0, part, moves, 2, kind, colour, withCharacter);
        // The dagger's thrust (the first attack) reaches 35 px, the lunge
        // (the second) 55 px.
        if (desc.character && (part == 2 || part == 3))
            for (int32_t move : kit::SyntheticPartMoves(part))
                desc.character->properties.emplace_back(move, part == 2 ? 35 : 55);
        set.Pack(folder + layer + "-" + weaponFolder + "-" + kParts[part] + ".lp2", AsString(kit::LayerPart(desc)));
    };
    for (int part = 0; part < 7; ++part) {
        pack("base_char", "noweap", part, 0, 0xC618, true);
        pack("sukneNormal", "noweap", part, 1, 0x4A69, false);
        pack("rukavyNormalni", "noweap", part, 3, 0x8A22, false);
        pack("kapucenandana", "noweap", part, 4, 0x2945, false);
        pack("jerkin_leather_v1_k1", "noweap", part, 1, 0x8AC5, false);
        if (part != 4)
            pack("dyka_demo", part == 2 || part == 5 ? "weapon1" : "noweap", part, 2, 0xFEA0, false);
    }
}

// The reach in pixels of the creature's two attacks (the property of each
// direction's move of the first and the second attack); a creature type
// without an attack gets none.
void SetAttackReach(kit::CharDesc& chr, int32_t firstReach, int32_t secondReach)
{
    constexpr int kFirstAttackAction = 10; // the attacks are actions 10 and 11
    const int32_t reaches[] = {firstReach, secondReach};
    for (int attack = 0; attack < 2; ++attack) {
        const int32_t first = GetFirstMove(chr.creatureType, kFirstAttackAction + attack);
        if (first < 0)
            continue;
        for (int32_t d = 0; d < kDirectionCount; ++d)
            chr.properties.emplace_back(first + d, reaches[attack]);
    }
}

void AddCastingMoves(kit::MovesFileWriter& moves)
{
    moves.Spell("Spell*", {kit::MveMove{{}, 5, {}, {}, {}}});
    moves.Spell("Seal*", {kit::MveMove{{}, 6, {}, {}, {}}});
}

} // namespace

std::map<std::string, std::set<std::string>> DemoWeaponsByLayer()
{
    std::map<std::string, std::set<std::string>> weapons;
    auto narrow = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
    for (const KitCharType& type : DemoCharTypes()) {
        std::string layer;
        for (const auto& [name, value] : type.fields)
            if (name == u"MainLayer")
                layer = narrow(value);
        if (layer.empty())
            continue;
        std::set<std::string>& list = weapons[layer];
        if (type.defaultWeapon)
            list.insert(narrow(type.defaultWeapon->name));
        for (const KitCharItem& item : type.items)
            for (const ItemType& itemType : DemoItemTypes())
                if (itemType.itemClass == kItemWeapon && narrow(item.name) == itemType.name)
                    list.insert(itemType.name);
    }
    return weapons;
}

bool AddDemoCharacters(DemoSet& set, std::string*)
{
    const std::string base = "Graphics\\Characters\\";

    // A slime: one step per move (creature type 5), and a death animation
    // that leaves a fading puddle.
    kit::CharDesc slime = kit::SyntheticChar(5, base + "slime", 2, 120, 0);
    set.Pack(base + "slime.chr", AsString(kit::PackedChr(slime, 1)));
    PackPictures(set, base + "slime", 2, 32, 0xFF30C050u);
    set.Pack(base + "slime\\death\\puddle0.tga", AsString(SoftDisc(32, 0x30C050u, 0.45)));
    set.Pack(base + "slime\\death\\puddle1.tga", AsString(SoftDisc(32, 0x30C050u, 0.3)));
    kit::AniDesc puddle = kit::LoopAni({base + "slime\\death\\puddle0.tga", base + "slime\\death\\puddle1.tga"}, 400);
    for (kit::AniFrame& f : puddle.frames)
        f.x = -16, f.y = -16, f.width = 32, f.height = 32;
    puddle.state = 5;
    set.Pack(base + "slime\\death\\death.ani", AsString(kit::PackedAni(puddle, 1)));

    // A walker: start, two steps and two stops per direction (creature type 3).
    kit::CharDesc walker = kit::SyntheticChar(3, base + "walker", 3, 90, 0);
    set.Pack(base + "walker.chr", AsString(kit::PackedChr(walker, 1)));
    PackPictures(set, base + "walker", 3, 40, 0xFF3060D0u);

    // A fighter: the walk, the stance and two attacks (creature type 4). Its
    // first attack reaches 40 px, the second, a lunge, 70 px.
    kit::CharDesc fighter = kit::SyntheticChar(4, base + "fighter", 3, 90, 0);
    SetAttackReach(fighter, 40, 70);
    PackPictures(set, base + "fighter", 3, 40, 0xFFC04030u);

    // A beast that walks and bites (creature type 2); the bite reaches 30 px.
    kit::CharDesc beast = kit::SyntheticChar(2, base + "beast", 3, 80, 0);
    SetAttackReach(beast, 30, 30);
    PackPictures(set, base + "beast", 3, 32, 0xFF807060u);

    // The village folk: they walk, stand and fight (creature type 4); a
    // punch reaches 30 px, a kick 45 px.
    kit::CharDesc folk = kit::SyntheticChar(4, base + "folk", 3, 90, 0);
    SetAttackReach(folk, 30, 45);
    PackPictures(set, base + "folk", 3, 40, 0xFF3060D0u);

    // A being is drawn from "Animations\<main layer>.chr": the people of the
    // demo wear the folk's graphics, the archer the fighter's, the wolf the
    // beast's. The players' walkers cast a seal with their first attack,
    // whose second frame (or its third, when a short step passes the second)
    // looses it.
    kit::CharDesc players = folk;
    for (int32_t d = 0; d < kDirectionCount; ++d)
        for (int32_t frame : {1, 2})
            players.eventFrames.emplace_back(GetFirstMove(players.creatureType, 10) + d, frame);
    set.Pack("Animations\\walker.chr", AsString(kit::PackedChr(players, 1)));
    for (const char* layer : {"villager", "trader_herbs"})
        set.Pack(std::string("Animations\\") + layer + ".chr", AsString(kit::PackedChr(folk, 1)));
    // The character the game itself falls back to, where a being's own
    // graphics are not loaded (a layered priest on the new-game pages).
    for (const char* file : GameCharacterFiles())
        set.Pack(file, AsString(kit::PackedChr(folk, 1)));
    set.Pack("Animations\\guard_archer.chr", AsString(kit::PackedChr(fighter, 1)));
    set.Pack("Animations\\wolf_grey.chr", AsString(kit::PackedChr(beast, 1)));

    // A wisp in a cached character container (creature type 1), its event
    // frames and properties in chunks of their own: its attack (moves 8 to
    // 15) creates an object at its second frame.
    kit::CharDesc wisp = kit::SyntheticChar(1, base + "wisp", 2, 150, 0);
    kit::IntPairs attackFrames, attackProperties;
    for (int32_t m = 8; m < 16; ++m) {
        attackFrames.emplace_back(m, 1);
        attackProperties.emplace_back(m, 2);
    }
    const std::vector<kit::ContainerChunk> chunks{
        {207, kit::PackedChr(wisp, 1)},
        {11, kit::PairList(attackFrames)},
        {93, kit::PairList(attackProperties)},
    };
    set.Pack(base + "wisp.lp2", AsString(kit::Container({0}, chunks)));
    PackPictures(set, base + "wisp", 2, 24, 0xFFB070E0u);

    // The lights of beings, in three sizes.
    for (const auto& [name, size] : {std::pair<const char*, int>{"svetlo", 64}, {"svetlo_vetsi", 96},
                                     {"svetlo_nejvetsi", 128}}) {
        const std::string picture = std::string("graphics\\tmp\\") + name + ".tga";
        set.Pack(picture, AsString(SoftDisc(size, 0xFFFFE0u, 0.5, 80.0)));
        kit::AniDesc light = kit::LoopAni({picture}, 100);
        light.width = size, light.height = size;
        light.frames[0].width = size, light.frames[0].height = size;
        light.state = 3;
        light.blend = 0x25; // added to the scene by its alpha
        set.Pack(std::string("graphics\\tmp\\") + name + ".ani", AsString(kit::PackedAni(light, 1)));
    }

    // The shadow under every character (centred on its base point when loaded).
    set.Pack("graphics\\tmp\\stin.tga", AsString(ShadowEllipse(40, 20)));
    kit::AniDesc shadow = kit::LoopAni({"graphics\\tmp\\stin.tga"}, 100);
    shadow.width = 40, shadow.height = 20;
    shadow.frames[0].width = 40, shadow.frames[0].height = 20;
    shadow.blend = 0x65;
    shadow.state = 3;
    set.Pack("graphics\\tmp\\stin.ani", AsString(kit::PackedAni(shadow, 1)));

    // The moves of character types without a moves file of their own: a
    // casting move for every spell and for the seal.
    kit::MovesFileWriter moves;
    AddCastingMoves(moves);
    set.Pack("Animations\\default.mve", AsString(moves.Bytes()));

    // The moves files of the main layers: each weapon the layer's types hold
    // strikes with the attacks of the being's own graphics (the wolf only
    // bites).
    for (const auto& [layer, weapons] : DemoWeaponsByLayer()) {
        std::vector<kit::MveMove> attacks{kit::MveMove{{}, 1, {}, {}, {}}};
        if (layer != "wolf_grey")
            attacks.push_back(kit::MveMove{{}, 2, {}, {}, {}});
        kit::MovesFileWriter layerMoves;
        for (const std::string& weapon : weapons)
            layerMoves.Weapon(weapon, attacks);
        AddCastingMoves(layerMoves);
        set.Pack("Animations\\" + layer + ".mve", AsString(layerMoves.Bytes()));
    }

    PackLayeredPriest(set);
    return true;
}

} // namespace demo
