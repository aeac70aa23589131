// The demo's object pictures: the arrow's projectile graphics in its eight
// directions with its hit, and the pictures of two items lying on the
// ground (the short sword as an image, the copper ring as an animation).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "render/images/Tga.h"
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

bool AddGroundItems(DemoSet& set, std::string* error)
{
    if (!PackImage(set, "Graphics\\Items\\weapons\\g_sword_short_k1.tga", 40, 15, SwordPixel, error))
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

} // namespace

bool AddDemoObjectGfx(DemoSet& set, std::string* error) { return AddArrow(set, error) && AddGroundItems(set, error); }

} // namespace demo
