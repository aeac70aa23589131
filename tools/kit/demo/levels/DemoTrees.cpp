// The demo scene: a small yard drawn as a scene tree, with its pictures.
//
// "graphics\demo_tree.gfx" (a packed scene file without plane subdivision)
// holds the root "yard": four ground tiles and the house wall as static back
// sprites, and the child "house" with a lever (two animations that the
// automaton-driven object "lever" plays: input 20 pulls it, 21 pushes it
// back) and two looping torches that the virtual group "torches" can hide.
// The pictures lie under "graphics\demo\".
#include "tools/kit/demo/DemoData.h"

#include <cstdint>
#include <string>
#include <vector>

#include "render/images/Tga.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\demo\\";

// A 32-bit top-to-bottom TGA image whose pixels come from `pixel` (ARGB).
template <class Pixel>
std::string Image(int w, int h, Pixel pixel)
{
    TGAHeader header;
    header.imageType = 2;
    header.width = uint16_t(w);
    header.height = uint16_t(h);
    header.bitsPerPixel = 32;
    header.descriptor = 0x28; // top to bottom, 8 alpha bits
    uint8_t bytes[kTGAHeaderSize];
    TGAHeaderToBytes(header, bytes);
    std::string out(reinterpret_cast<const char*>(bytes), kTGAHeaderSize);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = pixel(x, y);
            out.push_back(char(argb & 0xFF));
            out.push_back(char((argb >> 8) & 0xFF));
            out.push_back(char((argb >> 16) & 0xFF));
            out.push_back(char(argb >> 24));
        }
    return out;
}

// A still picture at (x, y): `state` 1 for the static back sprites.
kit::AniDesc Still(const std::string& picture, int x, int y, int w, int h, int32_t state)
{
    kit::AniDesc a = kit::LoopAni({kFolder + picture}, 100);
    a.frames[0].width = w, a.frames[0].height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

kit::AniDesc Looping(const std::vector<std::string>& pictures, int x, int y, int w, int h, int32_t delay)
{
    std::vector<std::string> paths;
    for (const std::string& p : pictures)
        paths.push_back(kFolder + p);
    kit::AniDesc a = kit::LoopAni(paths, delay);
    for (kit::AniFrame& f : a.frames)
        f.width = w, f.height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    return a;
}

void AddPictures(DemoSet& set)
{
    auto put = [&](const std::string& name, const std::string& image) {
        set.Pack(kFolder + name, image);
    };
    put("ground.tga", Image(160, 80, [](int x, int y) {
            const uint32_t g = 0x60 + uint32_t((x * 7 + y * 13) % 24);
            return 0xFF000000u | (0x30u << 16) | (g << 8) | 0x20u;
        }));
    put("wall.tga", Image(128, 64, [](int x, int y) {
            const bool mortar = y % 16 == 0 || (x + (y / 16) * 16) % 32 == 0;
            return mortar ? 0xFFB0A890u : 0xFF8A4A30u;
        }));
    for (int frame = 0; frame < 2; ++frame)
        put("torch" + std::to_string(frame + 1) + ".tga", Image(12, 24, [frame](int x, int y) {
                if (y >= 12)
                    return x >= 4 && x < 8 ? 0xFF503018u : 0u; // the stick
                const int dx = x - 6 + (frame ? 1 : -1) * (12 - y) / 6;
                return dx * dx * 4 < (12 - y) * 3 ? 0xFFFFB020u : 0u;
            }));
    // A handle leaning from left to right over the three frames.
    for (int frame = 0; frame < 3; ++frame)
        put("lever" + std::to_string(frame + 1) + ".tga", Image(16, 24, [frame](int x, int y) {
                if (y >= 20)
                    return 0xFF606060u; // the base
                const int handleX = 8 + (frame - 1) * (20 - y) / 4;
                return x >= handleX - 1 && x <= handleX ? 0xFFC0C0C0u : 0u;
            }));
}

kit::TileDesc Yard()
{
    kit::TileDesc yard;
    yard.name = "yard";
    yard.width = 320, yard.height = 160;
    for (int i = 0; i < 4; ++i)
        yard.back.push_back(Still("ground.tga", (i % 2) * 160, (i / 2) * 80, 160, 80, 1));
    yard.back.push_back(Still("wall.tga", 96, 32, 128, 64, 1));

    kit::TileDesc house;
    house.name = "house";
    house.x = 96, house.y = 16, house.width = 128, house.height = 96;
    // Moves 0 and 1 of the lever's automaton: resting, and pulled.
    kit::AniDesc resting = Still("lever1.tga", 150, 64, 16, 24, 3);
    kit::AniDesc pulled = Looping({"lever1.tga", "lever2.tga", "lever3.tga"}, 150, 64, 16, 24, 90);
    pulled.state = 0;
    house.front = {resting, pulled, Looping({"torch1.tga", "torch2.tga"}, 110, 40, 12, 24, 160),
                   Looping({"torch2.tga", "torch1.tga"}, 198, 40, 12, 24, 170)};
    house.groups = {kit::TileGroupDesc{"lever", 0, kit::OnOffAutomat(20, 21)}};
    house.virtuals = {kit::TileVirtualDesc{"torches", 21, {2, 3}}};
    yard.children = {house};
    return yard;
}

} // namespace

bool AddDemoTrees(DemoSet& set, std::string* error)
{
    AddPictures(set);
    const kit::TileDesc yard = Yard();
    // The packed scene file, version 0: magic, version, the scene's light
    // byte, the view, and the tree.
    kit::ByteBuilder scene;
    scene.Tag("LGFX").I32(0).U8(0).I32s({0, 0, yard.width, yard.height}).U8(1).Raw(kit::PackedTileGfx(yard));
    set.Pack("graphics\\demo_tree.gfx", std::string(scene.bytes.begin(), scene.bytes.end()));
    return true;
}

} // namespace demo
