// The holy ground of a priest: the area effect "svata puda" that marks the
// spot a player character consecrated, a faint golden ring that pulses on
// the ground.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/images/Tga.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/ProWriter.h"

namespace demo {
namespace {

// Paints two pictures of a translucent golden ellipse, packs each into the demo set as a TGA, and
// packs a projectile graphics file whose single looping animation shows them in turn. Each picture
// goes through a temporary file in the set's folder, because the TGA writer saves to disk while
// the set takes bytes. The animation's frames refer to the pictures by the same game paths they
// were packed under.
constexpr int kWidth = 96;
constexpr int kHeight = 48;
constexpr const char* kFolder = "Animations\\Proj\\svata puda\\";

// An ellipse on the ground, brighter on its rim; the second picture glows
// a little stronger.
uint32_t RingPixel(int frame, int x, int y)
{
    // Sampling at pixel centres keeps the ring symmetric: column 0 gives -47.5 / 48 and column 95
    // gives +47.5 / 48. Dividing each axis by its own half size turns the ellipse into a unit
    // circle.
    const double px = (x + 0.5 - kWidth / 2.0) / (kWidth / 2.0);
    const double py = (y + 0.5 - kHeight / 2.0) / (kHeight / 2.0);
    const double d = std::sqrt(px * px + py * py);
    if (d > 1.0)
        return 0x00000000u;
    const double rim = std::exp(-std::pow((d - 0.85) / 0.08, 2.0));
    // On the rim (d = 0.85) alpha is 0.75, so 191 of 255 in the second picture and 0.6, or 153, in
    // the first; at the centre only the 0.15 base remains.
    const double alpha = (0.15 + 0.6 * rim) * (frame == 0 ? 0.8 : 1.0);
    return uint32_t(std::lround(alpha * 255.0)) << 24 | 0x00FFE08Au;
}

bool PackRing(DemoSet& set, const std::string& gamePath, int frame, std::string* error)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[size_t(y) * kWidth + x] = RingPixel(frame, x, y);
    const std::string temporary = set.Folder() + "/.demo-holy-ground.tga";
    const RECT r{0, 0, kWidth, kHeight};
    if (!SaveTGARect(temporary.c_str(), &r, 32, pixels.data(), uint32_t(kWidth) * 4)) {
        if (error)
            *error = "can't write the picture " + gamePath;
        return false;
    }
    std::ifstream in(temporary, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows refuses to delete a file that is still open, and the next picture reuses this name.
    in.close();
    std::remove(temporary.c_str());
    set.Pack(gamePath, std::move(bytes));
    return true;
}

} // namespace

bool AddDemoHolyGround(DemoSet& set, std::string* error)
{
    kit::AniDesc glow;
    glow.width = kWidth;
    glow.height = kHeight;
    glow.state = 6; // looping
    for (int frame = 0; frame < 2; ++frame) {
        const std::string picture = std::string(kFolder) + "svata_puda" + std::to_string(frame) + ".tga";
        if (!PackRing(set, picture, frame, error))
            return false;
        kit::AniFrame f;
        f.bitmap = picture;
        // Centres the picture on the effect's position, as the footprint below does.
        f.x = -kWidth / 2;
        f.y = -kHeight / 2;
        f.width = kWidth;
        f.height = kHeight;
        f.delay = 600;
        glow.frames.push_back(f);
    }
    // Index of the last frame, not the count: 1 for two frames.
    glow.last = int32_t(glow.frames.size()) - 1;
    kit::ProDesc pro;
    pro.footprint = {-kWidth / 2, -kHeight / 2, kWidth / 2, kHeight / 2};
    pro.layerSets.push_back(kit::ProLayerSet{{glow}, 0, 0});
    const std::vector<uint8_t> bytes = kit::ProFile(pro);
    set.Pack(std::string(kFolder) + "svata puda_l.pro", std::string(bytes.begin(), bytes.end()));
    return true;
}

} // namespace demo
