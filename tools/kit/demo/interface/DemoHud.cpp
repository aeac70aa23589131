// The HUD pages of the demo: "graphics\UI\thief.gfx", "graphics\UI\priest.gfx"
// and "graphics\UI\paladin.gfx", one per UI class, drawn with plain shapes in
// the class's colour.
//
// Each page is 1024 x 768. Its root "hud" holds the belt "unislots_uic",
// which holds "main_uic" (both the page's size) with the frame along the
// bottom: the three bars ("health_vpb", "stamina_vpb", "mana_vpb"), the
// frame buttons ("inv_btn", "journal_btn", "ssbook_btn", "stats_btn"), the
// release button "automap_btr", the toggle "maintop_bt2" and the delayed
// toggle "runmode_btd"; and the panel "spells_uic" with the spell-school
// radio group ("fire_btn", "earth_btn", "air_btn", "water_btn"). Every
// button is an automaton-driven object over one animation whose three frames
// show the words "normal", "lock" and "unuse" in their picture names; its
// label is written in the demo's font.
#include "tools/kit/demo/DemoData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Glyphs.h"
#include "render/images/Tga.h"
#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\UI\\demo\\";
constexpr int kPageWidth = 1024, kPageHeight = 768;
constexpr int kFrameTop = 640;
constexpr int kButtonWidth = 72, kButtonHeight = 32;

std::string ImageOf(int w, int h, const std::vector<uint32_t>& pixels)
{
    return pictures::TgaOfPixels(w, h, pixels);
}

// Writes the label centred over the opaque pixels in the demo's font.
void DrawLabel(int w, int h, std::vector<uint32_t>& pixels, const char* label, uint32_t colour)
{
    pictures::DrawText(w, h, pixels, label, 13, colour,
                       [w, h](SIZE size) { return POINT{(w - size.cx) / 2, (h - size.cy) / 2}; });
}

// A 32-bit top-to-bottom TGA image whose pixels come from `pixel` (ARGB).
template <class Pixel>
std::string Image(int w, int h, Pixel pixel)
{
    return pictures::Tga(w, h, pixel);
}

uint32_t Scale(uint32_t argb, int percent)
{
    auto channel = [&](int shift) { return std::min(255u, ((argb >> shift) & 0xFF) * uint32_t(percent) / 100) << shift; };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

struct ClassLook {
    const char* name;   // the page's file name
    uint32_t accent;    // the class's colour
};

const ClassLook kClasses[] = {{"thief", 0xFF3C8C46u}, {"priest", 0xFFC8A03Cu}, {"paladin", 0xFF3C64B4u}};

// A button face with its label: raised with a light edge ("normal"), sunk
// and brighter ("lock"), or grey ("unuse").
std::string ButtonFace(uint32_t colour, const std::string& state, const char* label)
{
    const bool lock = state == "lock";
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kButtonHeight; ++y)
        for (int x = 0; x < kButtonWidth; ++x) {
            const bool border = x < 2 || y < 2 || x >= kButtonWidth - 2 || y >= kButtonHeight - 2;
            if (border)
                pixels.push_back(lock ? 0xFF202020u : 0xFFE0E0E0u);
            else
                pixels.push_back(state == "unuse" ? 0xFF606060u : Scale(colour, lock ? 140 : 90));
        }
    DrawLabel(kButtonWidth, kButtonHeight, pixels, label, lock ? 0xFFFFFFu : state == "unuse" ? 0x9A9A9Au : 0x101010u);
    return ImageOf(kButtonWidth, kButtonHeight, pixels);
}

kit::AniDesc Picture(const std::vector<std::string>& names, int x, int y, int w, int h, int32_t state)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(kFolder + name);
    return pictures::Ani(paths, x, y, w, h, state);
}

using pictures::ShowMove;

// Adds a named object over a new front sprite of the node.
void AddObject(kit::TileDesc& node, const std::string& name, const kit::AniDesc& sprite)
{
    const int32_t move = int32_t(node.back.size() + node.front.size());
    node.front.push_back(sprite);
    node.groups.push_back(kit::TileGroupDesc{name, 0, ShowMove(move)});
}

struct ButtonSpec {
    const char* name;
    int x, y;
    const char* label;
};

void AddButton(kit::TileDesc& node, const std::string& prefix, const ButtonSpec& b)
{
    const std::string base = prefix + b.name;
    AddObject(node, b.name,
              Picture({base + "_normal.tga", base + "_lock.tga", base + "_unuse.tga"}, b.x, b.y, kButtonWidth,
                      kButtonHeight, 3));
}

kit::TileDesc HudPage(DemoSet& set, const ClassLook& look)
{
    const std::string prefix = std::string(look.name) + "_";
    auto put = [&](const std::string& name, const std::string& image) { set.Pack(kFolder + name, image); };

    kit::TileDesc root;
    root.name = "hud";
    root.width = kPageWidth, root.height = kPageHeight;

    // The frame along the bottom.
    kit::TileDesc frame;
    frame.name = "main_uic";
    frame.width = kPageWidth, frame.height = kPageHeight;
    put(prefix + "frame.tga", Image(kPageWidth, kPageHeight - kFrameTop, [&](int x, int y) {
            if (y < 3)
                return look.accent;
            return ((x / 4 + y / 4) % 2) ? 0xFF2A2018u : 0xFF30261Cu;
        }));
    frame.back.push_back(Picture({prefix + "frame.tga"}, 0, kFrameTop, kPageWidth, kPageHeight - kFrameTop, 1));

    // The bars: health, stamina and mana.
    const struct {
        const char* name;
        uint32_t colour;
    } bars[] = {{"health_vpb", 0xFFC02020u}, {"stamina_vpb", 0xFFD0C020u}, {"mana_vpb", 0xFF2040D0u}};
    for (int i = 0; i < 3; ++i) {
        const std::string picture = prefix + bars[i].name + ".tga";
        const uint32_t colour = bars[i].colour;
        put(picture, Image(16, 100, [colour](int x, int y) {
                return x == 0 || x == 15 || y == 0 || y == 99 ? 0xFF101010u : Scale(colour, 60 + y * 2 / 5);
            }));
        AddObject(frame, bars[i].name, Picture({picture}, 16 + i * 24, kFrameTop + 16, 16, 100, 3));
    }

    // The buttons of each kind.
    const ButtonSpec buttons[] = {
        {"inv_btn", 120, kFrameTop + 20, "Items"},    {"journal_btn", 200, kFrameTop + 20, "Journal"},
        {"ssbook_btn", 280, kFrameTop + 20, "Spells"}, {"stats_btn", 360, kFrameTop + 20, "Stats"},
        {"automap_btr", 440, kFrameTop + 20, "Map"},   {"maintop_bt2", 120, kFrameTop + 72, "Panel"},
        {"runmode_btd", 200, kFrameTop + 72, "Run"},
    };
    for (const ButtonSpec& b : buttons) {
        for (const char* state : {"normal", "lock", "unuse"})
            put(prefix + b.name + "_" + state + ".tga", ButtonFace(look.accent, state, b.label));
        AddButton(frame, prefix, b);
    }

    // The spell-school panel: a radio group over a plain backdrop.
    kit::TileDesc spells;
    spells.name = "spells_uic";
    spells.x = 600, spells.y = kFrameTop + 12, spells.width = 400, spells.height = 104;
    put(prefix + "spells.tga", Image(spells.width, spells.height, [&](int x, int y) {
            const bool border = x < 2 || y < 2 || x >= spells.width - 2 || y >= spells.height - 2;
            return border ? look.accent : 0xFF1C1812u;
        }));
    spells.back.push_back(Picture({prefix + "spells.tga"}, spells.x, spells.y, spells.width, spells.height, 1));
    const char* const schools[] = {"fire_btn", "earth_btn", "air_btn", "water_btn"};
    const char* const schoolLabels[] = {"Fire", "Earth", "Air", "Water"};
    const uint32_t schoolColours[] = {0xFFD05020u, 0xFF806030u, 0xFFA0D0E0u, 0xFF3070C0u};
    for (int i = 0; i < 4; ++i) {
        for (const char* state : {"normal", "lock", "unuse"})
            put(prefix + schools[i] + "_" + state + ".tga", ButtonFace(schoolColours[i], state, schoolLabels[i]));
        AddButton(spells, prefix, ButtonSpec{schools[i], spells.x + 16 + i * 94, spells.y + 36, schoolLabels[i]});
    }
    frame.children.push_back(spells);
    AddDemoBookPanels(set, frame, look.name, look.accent);
    AddDemoHudPanels(set, root, frame, look.name, look.accent);
    return root;
}

} // namespace

bool AddDemoHud(DemoSet& set, std::string* error)
{
    // The labels are drawn in the demo's TrueType face.
    const std::string ttf = set.LoosePath("Local\\nosferatu.ttf");
    const bool fontAdded = AddFontResourceA(ttf.c_str()) > 0;
    for (const ClassLook& look : kClasses) {
        const kit::TileDesc root = HudPage(set, look);
        // The packed scene file, version 0: magic, version, the light byte,
        // the view, and the tree.
        kit::ByteBuilder scene;
        scene.Tag("LGFX").I32(0).U8(0).I32s({0, 0, root.width, root.height}).U8(1).Raw(kit::PackedTileGfx(root));
        set.Pack(std::string("graphics\\UI\\") + look.name + ".gfx",
                 std::string(scene.bytes.begin(), scene.bytes.end()));
    }
    if (fontAdded)
        RemoveFontResourceA(ttf.c_str());
    return true;
}

} // namespace demo
