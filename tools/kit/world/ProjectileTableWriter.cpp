#include "tools/kit/world/ProjectileTableWriter.h"

namespace {

std::u16string Number(long long value)
{
    std::u16string out;
    for (char c : std::to_string(value))
        out += static_cast<char16_t>(c);
    return out;
}

void Field(TagTableWriter& table, std::u16string_view name, std::u16string_view text)
{
    table.Raw(u"  ").Element(name, {}, text).Raw(u"\n");
}

TagTableWriter::Attributes Named(std::u16string_view name, bool first, size_t count)
{
    TagTableWriter::Attributes attributes;
    if (first)
        attributes.emplace_back(u"approx", Number(static_cast<long long>(count)));
    attributes.emplace_back(u"name", std::u16string(name));
    return attributes;
}

} // namespace

ProjectileDetailsWriter::ProjectileDetailsWriter(std::u16string_view version)
{
    _table.Element(u"version", {}, version).Raw(u"\n");
}

ProjectileDetailsWriter& ProjectileDetailsWriter::Add(const KitProjectile& projectile)
{
    _table.Open(u"projectile", {{u"name", projectile.name}}).Raw(u"\n");
    if (projectile.moveType)
        Field(_table, u"moveType", Number(*projectile.moveType));
    if (projectile.speed)
        Field(_table, u"speed", Number(*projectile.speed));
    if (projectile.range)
        Field(_table, u"range", Number(*projectile.range));
    if (projectile.soundHit)
        Field(_table, u"soundHit", *projectile.soundHit);
    _table.Close().Raw(u"\n");
    return *this;
}

PrjFileWriter::PrjFileWriter(std::u16string_view version)
{
    _table.Element(u"version", {}, version).Raw(u"\n");
}

PrjFileWriter& PrjFileWriter::Add(const KitPrjChar& character)
{
    // The file's own number of char elements is not known ahead; 1 is a fair hint.
    _table.Open(u"char", Named(character.name, _firstChar, 1)).Raw(u"\n");
    _firstChar = false;
    for (size_t i = 0; i < character.items.size(); ++i) {
        const KitPrjItem& item = character.items[i];
        _table.Raw(u"  ").Open(u"item", Named(item.name, i == 0, character.items.size())).Raw(u"\n");
        for (size_t p = 0; p < item.projs.size(); ++p) {
            const KitPrjProj& proj = item.projs[p];
            _table.Raw(u"    ").Open(u"proj", Named(proj.name, p == 0, item.projs.size())).Raw(u"\n");
            for (size_t m = 0; m < proj.moves.size(); ++m) {
                const KitPrjMove& move = proj.moves[m];
                TagTableWriter::Attributes attributes;
                if (m == 0)
                    attributes.emplace_back(u"approx", Number(static_cast<long long>(proj.moves.size())));
                const std::pair<const std::optional<int>*, const char16_t*> fields[] = {
                    {&move.move, u"move"}, {&move.sprite, u"sprite"}, {&move.dx, u"dx"}, {&move.dy, u"dy"}};
                for (const auto& [value, name] : fields)
                    if (*value)
                        attributes.emplace_back(name, Number(**value));
                _table.Raw(u"      ").Element(u"move", attributes, u"").Raw(u"\n");
            }
            _table.Raw(u"    ").Close().Raw(u"\n");
        }
        _table.Raw(u"  ").Close().Raw(u"\n");
    }
    _table.Close().Raw(u"\n");
    return *this;
}

// ---- the demo's projectiles -----------------------------------------------------------

std::vector<KitProjectile> DemoProjectiles()
{
    return {
        {u"arrow", 0, 900, 6000, u"Projectiles\\arrow_hit"},
        {u"ember", 1, 600, 4500, u"Projectiles\\ember_hit"},
        {u"knife_thrown", 0, 800, 3000, u"Projectiles\\arrow_hit"},
        {u"stone", 2, std::nullopt, std::nullopt, std::nullopt}, // the level's default speed and range
        // The crypt's traps: the frost shard's range ends at the point it is
        // aimed at; the grave dust bursts where it rises.
        {u"crypt_frost", 1, 500, 360, std::nullopt},
        {u"crypt_spark", 1, 700, 400, std::nullopt},
        {u"crypt_dust", 1, 100, 10, std::nullopt},
        {u"crypt_stones", 2, 400, 300, u"Projectiles\\arrow_hit"},
        // The seals, by their types 0 to 8: a ball of fire, a great one, the
        // five flames of a fan, a ball of lightning, the leaping lightning,
        // the scattered bolts (three looks), a ball of ice, the shards of a
        // ring and a great ball of ice. The fan, the bolts and the ring fly
        // slower and not as far: a spread that reaches the foes around the
        // one aimed at.
        {u"fireball", 1, 700, 900, u"Projectiles\\seal_fire"},
        {u"morath-megafireball", 1, 700, 900, u"Projectiles\\seal_fire"},
        {u"goraphiel", 1, 500, 600, u"Projectiles\\seal_fire"},
        {u"marchiel-lightball", 1, 800, 900, u"Projectiles\\seal_lightning"},
        {u"azriah-lightning", 1, 900, 700, u"Projectiles\\seal_lightning"},
        {u"mirael-01", 1, 500, 600, u"Projectiles\\seal_lightning"},
        {u"mirael-02", 1, 500, 600, u"Projectiles\\seal_lightning"},
        {u"mirael-03", 1, 500, 600, u"Projectiles\\seal_lightning"},
        {u"ziraliah-iceball", 1, 700, 900, u"Projectiles\\seal_ice"},
        {u"vidergo", 1, 400, 300, u"Projectiles\\seal_ice"},
        {u"elgaroth-megaiceball", 1, 600, 900, u"Projectiles\\seal_ice"},
    };
}

std::vector<uint8_t> DemoProjectileDetails()
{
    ProjectileDetailsWriter writer;
    for (const KitProjectile& projectile : DemoProjectiles())
        writer.Add(projectile);
    return writer.Bytes();
}

std::vector<uint8_t> DemoArcherPrj()
{
    // The bow's arrow leaves at frame 6 of the shooting moves 40..47 (one per
    // direction, left first, clockwise), from the bow hand.
    static const int kHand[8][2] = {{-30, -52}, {-22, -60}, {4, -64}, {24, -58},
                                    {30, -52},  {22, -44},  {-4, -40}, {-24, -46}};
    KitPrjProj arrow{u"arrow", {}};
    for (int direction = 0; direction < 8; ++direction)
        arrow.moves.push_back({40 + direction, 6, kHand[direction][0], kHand[direction][1]});
    KitPrjProj knife{u"knife_thrown", {}};
    for (int direction = 0; direction < 8; ++direction)
        knife.moves.push_back({48 + direction, 4, kHand[direction][0] / 2, kHand[direction][1]});
    PrjFileWriter writer;
    writer.Add({u"guard_archer", {{u"bow_ash", {arrow}}, {u"knife_throwing", {knife}}}});
    return writer.Bytes();
}

std::vector<KitPrjItem> DemoSealLaunches(int firstMove)
{
    // A seal leaves the casting hand, above the caster's feet, at whichever
    // frame of its move the cast is released; the first move of the eight
    // stands for each direction's. Each seal type has its own entry, named
    // by the projectile it looses ("Seal0" is also the entry of a seal type
    // without one).
    static const char16_t* const kProjectiles[] = {u"fireball",         u"morath-megafireball", u"goraphiel",
                                                   u"marchiel-lightball", u"azriah-lightning",  u"mirael",
                                                   u"ziraliah-iceball", u"vidergo",             u"elgaroth-megaiceball"};
    std::vector<KitPrjItem> entries;
    for (int type = 0; type < 9; ++type) {
        KitPrjProj seal{kProjectiles[type], {}};
        for (int frame = 0; frame < 4; ++frame)
            seal.moves.push_back({firstMove, frame, 0, -40});
        entries.push_back({u"Seal" + Number(type), {seal}});
    }
    return entries;
}
