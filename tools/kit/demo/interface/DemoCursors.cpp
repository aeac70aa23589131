// The demo's mouse cursors and portraits: the 14 cursor animations of
// "graphics\UI\cursor\" (an arrow of two frames, each cursor with a mark of
// its own colour), the blood overlay and the cell and jail frames of the
// portraits of other beings, and the player's own portraits (four per class
// and their harmed pictures).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/kit/demo/DemoPictures.h"

namespace demo {

namespace {

using namespace pictures;

struct CursorLook {
    const char* file;
    uint32_t mark;
};

const CursorLook kCursors[] = {
    {"default_pri", 0xFFE8D8A0u},  {"dialog_pri", 0xFF60A0E0u},      {"fight_pri", 0xFFD03020u},
    {"pick_pri", 0xFF40C040u},     {"stairs_pri", 0xFFC0C0C0u},      {"kradeni", 0xFF8040C0u},
    {"open_pri", 0xFFE0B040u},     {"push_pri", 0xFFA07040u},        {"drop_pri", 0xFF40A0A0u},
    {"oprava", 0xFF909090u},       {"kzasah", 0xFFFF6000u},          {"prozreni_pri", 0xFFA0E0FFu},
    {"identifikace_pri", 0xFFFFFF60u}, {"zlodejstvi_pri", 0xFF602080u},
};

constexpr int kCursorSize = 24;

// An arrow from the top-left corner with a round mark of the cursor's colour;
// the second frame lights the mark up.
uint32_t CursorPixel(int x, int y, uint32_t mark, bool lit)
{
    const bool arrow = x <= y && x + y / 2 <= 16 && y < 20;
    const bool edge = arrow && (x == 0 || x == y || x + y / 2 >= 15 || y == 19);
    const int dx = x - 17, dy = y - 17;
    if (dx * dx + dy * dy <= 20) {
        const int boost = lit ? 40 : 0;
        auto channel = [&](int shift) { return std::min(255u, ((mark >> shift) & 0xFF) + boost) << shift; };
        return 0xFF000000u | channel(16) | channel(8) | channel(0);
    }
    if (edge)
        return 0xFF000000u;
    return arrow ? 0xFFF4F0E8u : 0x00000000u;
}

void AddCursors(DemoSet& set)
{
    for (const CursorLook& look : kCursors) {
        const std::string base = std::string("graphics\\UI\\cursor\\") + look.file;
        std::vector<std::string> frames;
        for (int frame = 0; frame < 2; ++frame) {
            const std::string picture = base + (frame ? "_b.tga" : "_a.tga");
            set.Pack(picture, Tga(kCursorSize, kCursorSize, [&](int x, int y) {
                         return CursorPixel(x, y, look.mark, frame == 1);
                     }));
            frames.push_back(picture);
        }
        set.Pack(base + ".ani", AniFile(Ani(frames, 0, 0, kCursorSize, kCursorSize, 6, 400)));
    }
}

// A face in an oval: skin, hair of the class's colour, darker when harmed.
uint32_t FacePixel(int x, int y, int w, int h, uint32_t hair, int number, bool harmed)
{
    const double px = (x + 0.5 - w / 2.0) / (w / 2.0 - 2), py = (y + 0.5 - h / 2.0) / (h / 2.0 - 2);
    const double d = px * px + py * py;
    if (d > 1.0)
        return 0xFF201810u;
    if (py < -0.45 + 0.05 * number)
        return hair;
    const bool eye = std::abs(py + 0.1) < 0.08 && std::abs(std::abs(px) - 0.35) < 0.1;
    if (eye)
        return 0xFF202020u;
    return harmed ? 0xFF8CA070u : 0xFFE0B890u;
}

void AddPortraits(DemoSet& set)
{
    const std::string folder = "graphics\\ui\\portraits\\";
    // The blood overlay: a red wash that the health cuts from the top.
    set.Pack(folder + "npc_blood.tga", Tga(50, 70, [](int x, int y) { return (x + y) % 7 ? 0x90A01010u : 0xB0C02020u; }));
    set.Pack(folder + "npc_blood.ani", AniFile(Ani({folder + "npc_blood.tga"}, 0, 0, 50, 70, 3)));
    // The frames of each UI class: a cell (kind 1) and a jail (kind 2).
    const struct {
        const char* name;
        uint32_t colour;
    } classes[] = {{"zlodej", 0xFF3C8C46u}, {"knez", 0xFFC8A03Cu}, {"paladin", 0xFF3C64B4u}};
    for (const auto& c : classes) {
        for (const char* kind : {"_ui_npc-cell", "_cell_jail"}) {
            const bool jail = kind[1] == 'c';
            const std::string picture = folder + c.name + kind + ".tga";
            set.Pack(picture, Tga(64, 84, [&](int x, int y) {
                         const bool border = x < 4 || y < 4 || x >= 60 || y >= 80;
                         const bool bar = jail && x % 12 < 2;
                         return border || bar ? c.colour : 0x00000000u;
                     }));
            set.Pack(folder + c.name + kind + ".ani", AniFile(Ani({picture}, 0, 0, 64, 84, 3)));
        }
    }
    // The portraits of the companions a dialogue may bring into the party
    // ("graphics\UI\portraits\<character type>.ani"), of the size of
    // the blood overlay drawn over them.
    for (const char* companion : kDemoCompanionTypes) {
        const std::string picture = folder + companion + ".tga";
        set.Pack(picture, Tga(50, 70, [](int x, int y) { return FacePixel(x, y, 50, 70, 0xFF9A7A3Au, 2, false); }));
        set.Pack(folder + companion + ".ani", AniFile(Ani({picture}, 0, 0, 50, 70, 3)));
    }
    // The player's own portraits: four per class, each with its harmed look.
    const struct {
        const char* name;
        uint32_t hair;
    } players[] = {{"priest", 0xFF6A5030u}, {"paladin", 0xFF303030u}, {"thief", 0xFF802818u}};
    for (const auto& p : players)
        for (int number = 1; number <= 4; ++number)
            for (bool harmed : {false, true}) {
                char name[64];
                std::snprintf(name, sizeof name, "portrait_%s_%d%s", p.name, number, harmed ? "_n" : "");
                const std::string picture = folder + name + ".tga";
                set.Pack(picture, Tga(60, 80, [&](int x, int y) {
                             return FacePixel(x, y, 60, 80, p.hair, number, harmed);
                         }));
                set.Pack(folder + name + ".ani", AniFile(Ani({picture}, 0, 0, 60, 80, 3)));
            }
}

} // namespace

bool AddDemoCursors(DemoSet& set, std::string* error)
{
    (void)error;
    AddCursors(set);
    AddPortraits(set);
    return true;
}

// The portrait pictures of the new-game screens, also used there.
uint32_t DemoFacePixel(int x, int y, int w, int h, uint32_t hair, int number)
{
    return FacePixel(x, y, w, h, hair, number, false);
}

} // namespace demo
