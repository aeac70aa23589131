// The demo's object pictures: the arrow's projectile graphics in its eight
// directions with its hit, and the pictures of items lying on the ground
// (the short sword and others as images, the copper ring as an animation),
// and the blood of hits.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "render/images/Tga.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/items/ItemTypes.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/ProWriter.h"
#include "tools/kit/demo/DemoData.h"

namespace demo {
namespace {

using Painter = std::function<uint32_t(int x, int y)>; // ARGB of a pixel

bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Packs a 32-bit TGA image of w x h pixels painted by the painter.
bool PackImage(DemoSet& set, const std::string& gamePath, int w, int h, const Painter& paint, std::string* error)
{
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = paint(x, y);
    const std::string temporary = set.Folder() + "/.demo-picture.tga";
    const RECT r{0, 0, w, h};
    if (!SaveTGARect(temporary.c_str(), &r, 32, pixels.data(), uint32_t(w) * 4))
        return Fail(error, "can't write the picture " + gamePath);
    std::ifstream in(temporary, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(temporary.c_str());
    set.Pack(gamePath, std::move(bytes));
    return true;
}

void PackBytes(DemoSet& set, const std::string& gamePath, const std::vector<uint8_t>& bytes)
{
    set.Pack(gamePath, std::string(bytes.begin(), bytes.end()));
}

// ---- the arrow ------------------------------------------------------------------------------------

constexpr int kArrowSize = 24;
constexpr const char* kArrowFolder = "Animations\\Proj\\arrow\\";
// Flight directions 0 to 7: left, left-up, up, right-up, right, right-down,
// down, left-down; the suffixes of their files.
const char* const kSuffixes[8] = {"l", "lu", "u", "ru", "r", "rd", "d", "ld"};
const int kDirection[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

// A shaft through the centre along the direction: the head in front, grey;
// the shaft brown; the feathers at the back, white.
uint32_t ArrowPixel(int direction, int x, int y)
{
    const double dx = kDirection[direction][0], dy = kDirection[direction][1];
    const double length = std::sqrt(dx * dx + dy * dy);
    const double px = x + 0.5 - kArrowSize / 2.0, py = y + 0.5 - kArrowSize / 2.0;
    const double along = (px * dx + py * dy) / length;
    const double across = std::fabs(px * dy - py * dx) / length;
    if (along > 6 && along < 10 && across < (10 - along) * 0.6 + 0.5)
        return 0xFFC8C8D0u;
    if (along > -10 && along <= 6 && across < 0.8)
        return 0xFF8B5A2Bu;
    if (along > -11 && along < -6 && across < 2.2)
        return 0xFFF2F2EAu;
    return 0x00000000u;
}

// Splinters flying apart: a ring growing with the step, fading out.
uint32_t HitPixel(int step, int x, int y)
{
    const double px = x + 0.5 - kArrowSize / 2.0, py = y + 0.5 - kArrowSize / 2.0;
    const double radius = 3.0 * step;
    const double d = std::sqrt(px * px + py * py);
    if (std::fabs(d - radius) > 1.0 || ((x + y + step) % 3) == 0)
        return 0x00000000u;
    const uint32_t alpha = uint32_t(255 - 60 * (step - 1));
    return alpha << 24 | 0x00A07850u;
}

kit::AniFrame Frame(const std::string& picture, int x, int y, int w, int h, int delay)
{
    kit::AniFrame f;
    f.bitmap = picture;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.delay = delay;
    return f;
}

kit::AniDesc Played(std::vector<kit::AniFrame> frames, int state, int w, int h)
{
    kit::AniDesc a;
    a.frames = std::move(frames);
    a.width = w;
    a.height = h;
    a.last = int32_t(a.frames.size()) - 1;
    a.state = state;
    return a;
}

bool AddArrow(DemoSet& set, std::string* error)
{
    const int half = kArrowSize / 2;
    std::vector<kit::AniFrame> hitFrames;
    for (int step = 1; step <= 3; ++step) {
        const std::string picture = std::string(kArrowFolder) + "arrow_hit" + std::to_string(step) + ".tga";
        if (!PackImage(set, picture, kArrowSize, kArrowSize, [step](int x, int y) { return HitPixel(step, x, y); },
                       error))
            return false;
        hitFrames.push_back(Frame(picture, -half, -half, kArrowSize, kArrowSize, 70));
    }
    const kit::AniDesc hit = Played(hitFrames, 5, kArrowSize, kArrowSize);
    for (int direction = 0; direction < 8; ++direction) {
        const std::string name = std::string(kArrowFolder) + "arrow_" + kSuffixes[direction];
        if (!PackImage(set, name + ".tga", kArrowSize, kArrowSize,
                       [direction](int x, int y) { return ArrowPixel(direction, x, y); }, error))
            return false;
        // The shaft wobbles by a pixel across its flight.
        const int wobbleX = kDirection[direction][1] != 0 ? 1 : 0;
        const int wobbleY = kDirection[direction][1] == 0 ? 1 : 0;
        const kit::AniDesc flight =
            Played({Frame(name + ".tga", -half, -half, kArrowSize, kArrowSize, 80),
                    Frame(name + ".tga", -half + wobbleX, -half + wobbleY, kArrowSize, kArrowSize, 80)},
                   6, kArrowSize, kArrowSize);
        kit::ProDesc pro;
        pro.footprint = {-6, -6, 6, 6};
        pro.layerSets.push_back(kit::ProLayerSet{{flight}, 0, 0});
        pro.layerSets.push_back(kit::ProLayerSet{{hit}, 0, 0});
        PackBytes(set, name + ".pro", kit::ProFile(pro));
    }
    return true;
}

// ---- items on the ground ---------------------------------------------------------------------------

// A short sword lying flat: blade, cross-guard and grip.
uint32_t SwordPixel(int x, int y)
{
    if (x >= 12 && x < 38 && y >= 6 && y <= 8)
        return x == 37 && y != 7 ? 0x00000000u : 0xFFD8DCE0u;
    if (x >= 10 && x < 12 && y >= 2 && y < 13)
        return 0xFFB08D3Cu;
    if (x >= 2 && x < 10 && y >= 6 && y <= 8)
        return 0xFF5A3A22u;
    return 0x00000000u;
}

// A copper ring; the second picture carries a glint.
uint32_t RingPixel(bool glint, int x, int y)
{
    const double px = x + 0.5 - 6, py = y + 0.5 - 6;
    const double d = std::sqrt(px * px + py * py);
    if (d < 3.2 || d > 5.2)
        return 0x00000000u;
    if (glint && x >= 7 && y <= 4)
        return 0xFFFFF0D0u;
    return 0xFFB87333u;
}

// A dagger lying flat: a short blade and a grip.
uint32_t DaggerPixel(int x, int y)
{
    if (x >= 10 && x < 24 && y >= 4 && y <= 6)
        return x == 23 && y != 5 ? 0x00000000u : 0xFFC8CCD0u;
    if (x >= 8 && x < 10 && y >= 1 && y < 10)
        return 0xFF8A6A30u;
    if (x >= 2 && x < 8 && y >= 4 && y <= 6)
        return 0xFF4A2A18u;
    return 0x00000000u;
}

// A stoppered flask of the colour.
uint32_t FlaskPixel(uint32_t rgb, int x, int y)
{
    if (x >= 5 && x < 9 && y < 3)
        return 0xFF6A4A2Au; // the stopper
    if (x >= 5 && x < 9 && y < 6)
        return 0xC0D0E0E8u; // the neck
    const double px = x + 0.5 - 7, py = y + 0.5 - 11;
    return px * px + py * py < 30.0 ? (0xFF000000u | rgb) : 0x00000000u;
}

// A few coins; the variants are bigger piles.
uint32_t CoinsPixel(int pile, int x, int y)
{
    static const int kCoins[3][2] = {{5, 8}, {10, 9}, {7, 5}};
    for (int c = 0; c < pile; ++c) {
        const double px = x + 0.5 - kCoins[c][0], py = (y + 0.5 - kCoins[c][1]) * 2;
        if (px * px + py * py < 12.0)
            return 0xFFE0B030u;
    }
    return 0x00000000u;
}

// A round shield seen from above: wood with an iron rim and boss.
uint32_t ShieldPixel(int x, int y)
{
    const double px = x + 0.5 - 10, py = y + 0.5 - 10;
    const double d = std::sqrt(px * px + py * py);
    if (d > 9.5)
        return 0x00000000u;
    return d > 8 || d < 2 ? 0xFF707478u : 0xFF8A5A2Au;
}

// The ground pictures the rules look for: the dagger (plain and magic),
// the flasks by their ingredients (and the mark of a broken one), the coin
// piles, the round shield and the amber stone.
bool AddMorePictures(DemoSet& set, std::string* error)
{
    const std::string items = "Graphics\\Items\\";
    for (const char* grade : {"_k1", "_k4"})
        if (!PackImage(set, items + "weapons\\g_dagger" + grade + ".tga", 26, 11, DaggerPixel, error) ||
            !PackImage(set, items + "armours\\g_shield_round" + grade + ".tga", 20, 20, ShieldPixel, error))
            return false;
    static const uint32_t kFlasks[9] = {0x909090u, 0xD02020u, 0x2040D0u, 0x20B040u, 0xE0E0F0u,
                                        0xC0A020u, 0xA040C0u, 0x40C0C0u, 0xD07020u};
    for (int number = 0; number <= 8; ++number) {
        const std::string name = number == 0 ? "lektvar_error" : "lektvar" + std::to_string(number);
        const uint32_t rgb = kFlasks[number];
        if (!PackImage(set, items + "potions\\g_" + name + ".tga", 14, 17,
                       [rgb](int x, int y) { return FlaskPixel(rgb, x, y); }, error))
            return false;
    }
    for (int pile = 1; pile <= 3; ++pile)
        if (!PackImage(set, items + "various\\g_coins_k" + std::to_string(pile) + ".tga", 14, 12,
                       [pile](int x, int y) { return CoinsPixel(pile, x, y); }, error))
            return false;
    for (int variant = 1; variant <= 2; ++variant)
        if (!PackImage(set, items + "various\\g_stone_amber_k" + std::to_string(variant) + ".tga", 8, 8,
                       [variant](int x, int y) {
                           const double px = x - 3.5, py = y - 3.5;
                           return px * px + py * py < 9.0 + variant ? 0xE0E09020u : 0x00000000u;
                       },
                       error))
            return false;
    return true;
}

// Every other item of the demo's table gets a plain ground picture in the
// colour of its class: the names the item database asks for, in the plain
// ("_k1") and the magic ("_k4") look where an item may have both.
bool AddOtherGroundPictures(DemoSet& set, std::string* error)
{
    // Drawn with pictures of their own above.
    const std::set<std::string> drawn = {"g_dagger", "g_shield_round", "g_ring_copper", "g_coins", "g_stone_amber"};
    const std::string items = "Graphics\\Items\\";
    auto paint = [](uint32_t rgb) {
        return [rgb](int x, int y) {
            const double px = (x + 0.5 - 12) / 11.0, py = (y + 0.5 - 8) / 7.0;
            const double d = px * px + py * py;
            return d > 1.0 ? 0x00000000u : d > 0.7 ? 0xFF302418u : 0xFF000000u | rgb;
        };
    };
    std::vector<std::pair<std::string, uint32_t>> pictures;
    for (const ItemType& type : DemoItemTypes()) {
        const std::string picture = type.picture2;
        if (type.itemClass == kItemPotion || type.itemClass == kItemMoney || drawn.count(picture))
            continue;
        if (type.itemClass == kItemArrows) {
            for (const char* look : {"g_sipy1", "g_sipy2", "g_sipy3"})
                pictures.emplace_back(items + "weapons\\" + look, 0xB08050u);
            continue;
        }
        if (type.itemClass == kItemScroll) {
            pictures.emplace_back(items + "various\\g_SvitekSKouzlem_k1", 0xE8E0C0u);
            continue;
        }
        std::string folder = "various\\";
        if (type.IsQuest())
            folder = "quests\\";
        else if (type.itemClass == kItemWeapon)
            folder = "weapons\\";
        else if (IsArmourLikeClass(type.itemClass))
            folder = "armours\\";
        const uint32_t rgb = type.itemClass == kItemWeapon       ? 0xA0A4ACu
                             : IsArmourLikeClass(type.itemClass) ? 0x8A6038u
                                                                 : 0xC0A060u;
        const bool onlyPlain = type.IsQuest() || type.itemClass == kItemValuable || type.itemClass == kItemRing ||
                               type.itemClass == kItemNecklace;
        for (const char* grade : {"_k1", "_k4"})
            if (grade == std::string("_k1") || !onlyPlain)
                if (!(picture == "g_sword_short" && grade == std::string("_k1")))
                    pictures.emplace_back(items + folder + picture + grade, rgb);
    }
    for (const auto& [name, rgb] : pictures)
        if (!PackImage(set, name + ".tga", 24, 16, paint(rgb), error))
            return false;
    return true;
}

bool AddGroundItems(DemoSet& set, std::string* error)
{
    if (!AddOtherGroundPictures(set, error))
        return false;
    if (!PackImage(set, "Graphics\\Items\\weapons\\g_sword_short_k1.tga", 40, 15, SwordPixel, error) ||
        !AddMorePictures(set, error))
        return false;
    const std::string ring = "Graphics\\Items\\various\\g_ring_copper_k1";
    std::vector<kit::AniFrame> frames;
    for (bool glint : {false, true}) {
        const std::string picture = ring + (glint ? "_b.tga" : "_a.tga");
        if (!PackImage(set, picture, 12, 12, [glint](int x, int y) { return RingPixel(glint, x, y); }, error))
            return false;
        frames.push_back(Frame(picture, 0, 0, 12, 12, glint ? 150 : 1400));
    }
    PackBytes(set, ring + ".ani", kit::PackedAni(Played(frames, 6, 12, 12)));
    return true;
}

// The blood of a hit: drops of the colour flying apart and fading, of three
// sizes and two kinds (a spray up and a splash down), in red, green and black.
bool AddBlood(DemoSet& set, std::string* error)
{
    static const std::pair<const char*, uint32_t> kColours[] = {
        {"cervena", 0xB01010u}, {"zelena", 0x30A020u}, {"cerna", 0x202020u}};
    constexpr int kSize = 24, kFrames = 3;
    for (const auto& [colour, rgb] : kColours)
        for (int size = 1; size <= 3; ++size)
            for (int kind = 1; kind <= 2; ++kind) {
                const std::string name = std::string("Graphics\\fx\\krev_") + colour + std::to_string(size) + "_" +
                                         std::to_string(kind);
                std::vector<kit::AniFrame> frames;
                for (int f = 0; f < kFrames; ++f) {
                    const std::string picture = name + "_" + std::to_string(f) + ".tga";
                    const double spread = 2.0 + f * (2.0 + size), drop = 1.0 + size * 0.6;
                    const uint32_t alpha = uint32_t(230 - f * 60) << 24;
                    const int fall = kind == 1 ? -f * 2 : f * 2;
                    auto paint = [=, rgb = rgb](int x, int y) {
                        for (int d = 0; d < 5; ++d) {
                            const double a = d * 1.2566 + kind;
                            const double px = x + 0.5 - (kSize / 2 + std::cos(a) * spread);
                            const double py = y + 0.5 - (kSize / 2 + fall + std::sin(a) * spread * 0.5);
                            if (px * px + py * py < drop * drop)
                                return alpha | rgb;
                        }
                        return 0x00000000u;
                    };
                    if (!PackImage(set, picture, kSize, kSize, paint, error))
                        return false;
                    frames.push_back(Frame(picture, -kSize / 2, -kSize, kSize, kSize, 80));
                }
                PackBytes(set, name + ".ANI", kit::PackedAni(Played(frames, 5, kSize, kSize)));
            }
    return true;
}

} // namespace

bool AddDemoObjectGfx(DemoSet& set, std::string* error)
{
    return AddArrow(set, error) && AddGroundItems(set, error) && AddBlood(set, error);
}

} // namespace demo
