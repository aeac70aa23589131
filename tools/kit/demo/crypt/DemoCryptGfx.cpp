// What the crypt shows and sounds like: its props' pictures, the graphics of
// its beings (the skeletons, the grave fiend, the shrine's keeper) and of the
// hell dogs and the lamb that two spells call up by their types' names, the
// projectiles of its traps and of the demo's seals of every type (in the
// eight directions the game names them by), and the traps' sounds.
#include <cmath>
#include <string>
#include <vector>

#include "chargfx/types/AnimationTypes.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/ProWriter.h"

namespace demo {

namespace {

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A character drawn by the synthetic writer in one colour, with the reach of
// its attacks, as "Animations\<layer>.chr" with its pictures.
void PackCharacter(DemoSet& set, const std::string& layer, uint16_t creatureType, int size, uint32_t argb,
                   int32_t reach)
{
    const std::string folder = "Graphics\\Characters\\" + layer;
    kit::CharDesc chr = kit::SyntheticChar(creatureType, folder, 3, 90, 0);
    constexpr int kFirstAttackAction = 10; // the attacks are actions 10 and 11
    for (int attack = 0; attack < 2; ++attack) {
        const int32_t first = GetFirstMove(chr.creatureType, kFirstAttackAction + attack);
        if (first < 0)
            continue;
        for (int32_t d = 0; d < kDirectionCount; ++d)
            chr.properties.emplace_back(first + d, reach + 10 * attack);
    }
    set.Pack("Animations\\" + layer + ".chr", AsString(kit::PackedChr(chr, 1)));
    for (const kit::CharPicture& p : kit::SyntheticCharPictures(folder, 3, size, argb))
        set.Pack(p.path, AsString(p.bytes));
}

// Flight directions 0 to 7 (left, left-up, up, right-up, right, right-down,
// down, left-down) and the suffixes of their files.
const char* const kSuffixes[8] = {"_l", "_lu", "_u", "_ru", "_r", "_rd", "_d", "_ld"};
const int kDirection[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

kit::AniFrame Frame(const std::string& picture, int size, int delay)
{
    kit::AniFrame f;
    f.bitmap = picture;
    f.x = f.y = -size / 2;
    f.width = f.height = size;
    f.delay = delay;
    return f;
}

kit::AniDesc Played(std::vector<kit::AniFrame> frames, int state, int size)
{
    kit::AniDesc a;
    a.frames = std::move(frames);
    a.width = a.height = size;
    a.last = int32_t(a.frames.size()) - 1;
    a.state = state;
    return a;
}

// A projectile "Animations\Proj\<name>\<name>_<dir>.pro" for each direction:
// a glowing ball of the colour, stretched along its flight with a tail, and
// a burst of the same colour when it hits. A round one has no tail: the
// game looses it in every direction under the one name "<name>_l.pro".
void PackProjectile(DemoSet& set, const std::string& name, uint32_t rgb, int size, bool jagged, bool round = false)
{
    const std::string folder = "Animations\\Proj\\" + name + "\\";
    std::vector<kit::AniFrame> burst;
    for (int step = 1; step <= 3; ++step) {
        const std::string picture = folder + name + "_hit" + std::to_string(step) + ".tga";
        set.Pack(picture, Picture(size, size, [&](int x, int y) {
                     const double px = x + 0.5 - size / 2.0, py = y + 0.5 - size / 2.0;
                     const double d = std::sqrt(px * px + py * py) / (size / 2.0);
                     const double ring = std::exp(-std::pow((d - 0.3 * step) / 0.12, 2.0));
                     const uint32_t alpha = uint32_t(std::lround(ring * (255 - 60 * step)));
                     return alpha << 24 | (rgb & 0xFFFFFFu);
                 }));
        burst.push_back(Frame(picture, size, 70));
    }
    const kit::AniDesc hit = Played(burst, 5, size);
    for (int direction = 0; direction < 8; ++direction) {
        const std::string file = name + kSuffixes[direction];
        const double dx = kDirection[direction][0], dy = kDirection[direction][1];
        const double length = std::sqrt(dx * dx + dy * dy);
        std::vector<kit::AniFrame> flight;
        for (int frame = 0; frame < 2; ++frame) {
            const std::string picture = folder + file + std::to_string(frame) + ".tga";
            set.Pack(picture, Picture(size, size, [&](int x, int y) {
                         const double px = x + 0.5 - size / 2.0, py = y + 0.5 - size / 2.0;
                         const double along = (px * dx + py * dy) / length;
                         double across = std::fabs(px * dy - py * dx) / length;
                         if (jagged)
                             across += 2.0 * std::sin(along * 0.9 + frame * 1.7);
                         const double head = std::sqrt(px * px + py * py) / (size / 5.0);
                         const double tail = along < 0 && !round
                                                 ? std::exp(along / (size / 3.0)) * (across < 2.5 ? 1.0 : 0.0)
                                                 : 0.0;
                         const double glow = std::max(head < 1.0 ? 1.0 - head * head : 0.0, tail * 0.8);
                         return uint32_t(std::lround(glow * 255.0)) << 24 | (rgb & 0xFFFFFFu);
                     }));
            flight.push_back(Frame(picture, size, 60));
        }
        kit::ProDesc pro;
        pro.footprint = {-size / 4, -size / 4, size / 4, size / 4};
        pro.layerSets.push_back(kit::ProLayerSet{{Played(flight, 6, size)}, 0, 0});
        pro.layerSets.push_back(kit::ProLayerSet{{hit}, 0, 0});
        set.Pack(folder + file + ".pro", AsString(kit::ProFile(pro)));
    }
}

// The projectiles of seal types 0, 2, 3 and 5 to 8, which the shrine
// offers: fire orange, lightning pale blue, ice white-blue. The fan,
// the scattered bolts and the ring are loosed under one name in every
// direction, so they are round.
void PackSealProjectiles(DemoSet& set)
{
    PackProjectile(set, "fireball", 0xFF9A30u, 28, false);
    PackProjectile(set, "goraphiel", 0xFFB040u, 24, false, true);
    PackProjectile(set, "marchiel-lightball", 0xC0D8FFu, 28, true);
    for (const char* bolt : {"mirael-01", "mirael-02", "mirael-03"})
        PackProjectile(set, bolt, 0xB0C8FFu, 24, true, true);
    PackProjectile(set, "ziraliah-iceball", 0xC8F0FFu, 28, false);
    PackProjectile(set, "vidergo", 0xA8E8FFu, 20, false, true);
    PackProjectile(set, "elgaroth-megaiceball", 0xE0F8FFu, 44, false);
}

// A party member's portrait: a face of the skin colour with eyes of the
// other colour, 60 x 80.
void PackPortrait(DemoSet& set, const std::string& type, uint32_t skin, uint32_t eyes)
{
    const std::string picture = "graphics\\UI\\portraits\\" + type + ".tga";
    set.Pack(picture, Picture(60, 80, [&](int x, int y) {
                 const double px = (x - 29.5) / 26.0, py = (y - 40.0) / 34.0;
                 if (px * px + py * py > 1.0)
                     return 0u;
                 const bool eye = std::fabs(py + 0.1) < 0.08 && std::fabs(std::fabs(px) - 0.35) < 0.1;
                 return eye ? eyes : skin;
             }));
    kit::AniDesc face = kit::LoopAni({picture}, 100);
    face.width = 60, face.height = 80;
    face.frames[0].width = 60, face.frames[0].height = 80;
    face.state = 3;
    set.Pack("graphics\\UI\\portraits\\" + type + ".ani", AsString(kit::PackedAni(face, 1)));
}

} // namespace

bool AddDemoCrypt(DemoSet& set, std::string* error)
{
    PackCryptPictures(set);

    // The crypt's dead and the shrine's keeper walk, stand and strike as the
    // village folk do (creature type 4); the hell dogs and the lamb as the
    // wolf does (type 2).
    PackCharacter(set, "skeleton", 4, 40, 0xFFE6E0C8u, 35);
    PackCharacter(set, "grave_fiend", 4, 48, 0xFF8A1C1Cu, 40);
    PackCharacter(set, "shrine_keeper", 4, 40, 0xFFE8D8A0u, 30);
    PackCharacter(set, "squire", 4, 40, 0xFF5A8AC8u, 35);
    PackCharacter(set, "PekelnyPes", 2, 32, 0xFF3A1010u, 30);
    PackCharacter(set, "beranek", 2, 24, 0xFFF4F0E4u, 20);

    // The portraits of those who join a player's party: the squire and the
    // hell dogs ("graphics\UI\portraits\<type>.ani").
    PackPortrait(set, "squire", 0xFFE0B890u, 0xFF5A3A20u);
    PackPortrait(set, "PekelnyPes", 0xFF3A1010u, 0xFFE03010u);

    // The traps' projectiles, and the seals': seal type 1 looses
    // "morath-megafireball", type 4 "azriah-lightning"; the others' follow.
    PackProjectile(set, "crypt_frost", 0x9AD8FFu, 24, false);
    PackProjectile(set, "crypt_spark", 0xC8D0FFu, 24, true);
    PackProjectile(set, "crypt_dust", 0x9AB05Au, 48, false);
    PackProjectile(set, "crypt_stones", 0x8A847Au, 32, false);
    PackProjectile(set, "morath-megafireball", 0xFF8A20u, 40, false);
    PackProjectile(set, "azriah-lightning", 0xD0E0FFu, 40, true);
    PackSealProjectiles(set);

    for (const char* sound : {"crypt_frost", "crypt_spark", "crypt_dust", "crypt_bell", "crypt_stones", kCryptChestSound})
        set.Pack(std::string("Audio\\Environment\\") + sound + ".wav", MakeDemoWave(sound));
    for (const char* sound : {"seal_fire", "seal_lightning", "seal_ice"})
        set.Pack(std::string("Audio\\Projectiles\\") + sound + ".wav", MakeDemoWave(sound));

    return AddDemoCryptDialogues(set, error);
}

} // namespace demo
