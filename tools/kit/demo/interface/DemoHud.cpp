// The HUD pages of the demo: "graphics\UI\thief.gfx", "graphics\UI\priest.gfx"
// and "graphics\UI\paladin.gfx", one per UI class, drawn with plain shapes in
// the class's colour.
//
// Each page is 1024 x 768 (DemoHudLayout.h). Its root "hud" holds the belt
// "unislots_uic", which holds "main_uic" (both the page's size) with the bar
// along the bottom: the three bars ("health_vpb", "stamina_vpb",
// "mana_vpb"), the frame buttons ("inv_btn", "journal_btn", "ssbook_btn",
// "stats_btn"), the release button "automap_btr", the toggles "maintop_bt2",
// "mainmiddle_bt2" and "mainbottom_bt2", the delayed toggle "runmode_btd"
// and the console. Three objects without a kind anchor the bar to the
// screen's bottom edge: "hudleft_..._align" (the left part of the bar's
// picture, the bars and the buttons) to its bottom-left corner,
// "hudmiddle_..._align" to the middle of the edge and "hudright_..._align"
// (the right part with the console) to the bottom-right corner; each moves
// the sprites it shares with the objects over them, so the buttons go with
// it. The three parts of the bar's picture overlap at 1024 pixels and meet
// at 1920.
//
// "main_uic" holds the panels: the centred frame "frame_uic" with
// "framebtns_uic" (the frame behind the inventory "invbtns-left_uic", the
// statistics "stats_uic" and the shop and chest pages) and "bookpages_uic"
// (the journal "journal_uic" and the spell book "ssbook_uic"), the
// item-info box (in the centred "iteminfobox_uic") and the conversation
// "dialogbox_uic". Every
// button is an automaton-driven object over one animation whose three
// frames show the words "normal", "lock" and "unuse" in their picture
// names; its label is written in the demo's font.
#include "tools/kit/demo/DemoData.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Glyphs.h"
#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/demo/interface/DemoHudLayout.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo {

namespace {

using namespace hud;

constexpr const char* kFolder = "graphics\\UI\\demo\\";
constexpr int kBarHeight = kPageHeight - kBarTop;
constexpr int kBarPartWidth = 640;
constexpr int kButtonWidth = 72, kButtonHeight = 32;
constexpr int kSchoolTabWidth = 84, kBookTabHeight = 28;
// The school tabs' labels are the schools' names, the longest of which
// ("Directorium") fits the tab at this size.
constexpr int kSchoolTabTextSize = 12;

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
std::string ButtonFace(int w, int h, uint32_t colour, const std::string& state, const char* label, int textSize)
{
    const bool lock = state == "lock";
    const uint32_t fill = state == "unuse" ? 0xFF606060u : Scale(colour, lock ? 140 : 90);
    std::vector<uint32_t> pixels = pictures::Pixels(w, h, pictures::Box(w, h, fill, lock ? 0xFF202020u : 0xFFE0E0E0u));
    // A pressed face is brighter: a light colour (air, the human school)
    // takes a dark label, so that it stays readable.
    const uint32_t brightness = (((fill >> 16) & 0xFF) * 299 + ((fill >> 8) & 0xFF) * 587 + (fill & 0xFF) * 114) / 1000;
    const uint32_t pressedLabel = brightness > 170 ? 0x101010u : 0xFFFFFFu;
    pictures::DrawText(w, h, pixels, label, textSize, lock ? pressedLabel : state == "unuse" ? 0x9A9A9Au : 0x101010u,
                       [w, h](SIZE size) { return POINT{(w - size.cx) / 2, (h - size.cy) / 2}; });
    return pictures::TgaOfPixels(w, h, pixels);
}

kit::AniDesc Picture(const std::vector<std::string>& names, int x, int y, int w, int h, int32_t state)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(kFolder + name);
    return pictures::Ani(paths, x, y, w, h, state);
}

using pictures::AddObject;

struct ButtonSpec {
    const char* name;
    int x, y;
    const char* label;
};

// A labelled button of the page's pictures (the prefix names the class).
void AddButton(DemoSet& set, kit::TileDesc& node, const std::string& prefix, const ButtonSpec& b, uint32_t colour,
               int w = kButtonWidth, int h = kButtonHeight, int textSize = 13)
{
    const std::string base = prefix + b.name;
    for (const char* state : {"normal", "lock", "unuse"})
        set.Pack(kFolder + base + "_" + state + ".tga", ButtonFace(w, h, colour, state, b.label, textSize));
    AddObject(node, b.name, Picture({base + "_normal.tga", base + "_lock.tga", base + "_unuse.tga"}, b.x, b.y, w, h, 3));
}

// The sprite an object shows (its automaton's first move).
int32_t MoveOf(const kit::TileGroupDesc& group)
{
    const auto& state = group.automat.states.empty() ? std::nullopt : group.automat.states[0];
    return state && !state->transitions.empty() && !state->transitions[0].steps.empty()
               ? state->transitions[0].steps[0].move
               : -1;
}

// An object that anchors the sprites to the screen by the tag in its name:
// its automaton names every move and plays nothing.
void AddAnchor(kit::TileDesc& node, const std::string& name, const std::vector<int32_t>& moves)
{
    kit::AutTransition never{999, 0, {}};
    for (int32_t move : moves)
        never.steps.push_back(kit::AutStep{move, std::nullopt});
    kit::AutState only;
    only.transitions.push_back(never);
    kit::AutDesc automat;
    automat.states = {only};
    node.groups.push_back(kit::TileGroupDesc{name, 0, automat});
}

// The spell book's school tabs, in the order of its radio group, before
// the skills' tab; each is labelled with the name of the school it shows.
void AddSchoolTabs(DemoSet& set, kit::TileDesc& book, const std::string& prefix)
{
    const struct {
        const char* name;
        int school;
        uint32_t colour;
    } schools[] = {{"fire_btn", 4, 0xFFD05020u}, {"earth_btn", 5, 0xFF806030u}, {"air_btn", 2, 0xFFA0D0E0u},
                   {"water_btn", 1, 0xFF3070C0u}, {"body_btn", 3, 0xFFC06070u}, {"magic_btn", 6, 0xFF8050C0u},
                   {"human_btn", 0, 0xFFC0B080u}};
    int x = kPanelLeft + 4;
    for (const auto& school : schools) {
        const std::string label = DemoSchoolName(school.school);
        AddButton(set, book, prefix, ButtonSpec{school.name, x, kTabRowY, label.c_str()}, school.colour,
                  kSchoolTabWidth, kBookTabHeight, kSchoolTabTextSize);
        x += kSchoolTabWidth + 4;
    }
}

kit::TileDesc HudPage(DemoSet& set, const ClassLook& look)
{
    const std::string prefix = std::string(look.name) + "_";
    auto put = [&](const std::string& name, const std::string& image) { set.Pack(kFolder + name, image); };

    kit::TileDesc root;
    root.name = "hud";
    root.width = kPageWidth, root.height = kPageHeight;

    // The bar along the bottom: its picture in three overlapping parts.
    kit::TileDesc main = pictures::Node("main_uic", 0, 0, kPageWidth, kPageHeight);
    put(prefix + "bar.tga", pictures::Tga(kBarPartWidth, kBarHeight, [&](int, int y) {
            if (y < 3)
                return look.accent;
            return (y / 4) % 2 ? 0xFF2A2018u : 0xFF30261Cu;
        }));
    const int partX[] = {0, (kPageWidth - kBarPartWidth) / 2, kPageWidth - kBarPartWidth};
    for (int x : partX)
        main.back.push_back(Picture({prefix + "bar.tga"}, x, kBarTop, kBarPartWidth, kBarHeight, 1));

    // The bars: health, stamina and mana.
    const struct {
        const char* name;
        uint32_t colour;
    } bars[] = {{"health_vpb", 0xFFC02020u}, {"stamina_vpb", 0xFFD0C020u}, {"mana_vpb", 0xFF2040D0u}};
    for (int i = 0; i < 3; ++i) {
        const std::string picture = prefix + bars[i].name + ".tga";
        const uint32_t colour = bars[i].colour;
        put(picture, pictures::Tga(16, 100, [colour](int x, int y) {
                return x == 0 || x == 15 || y == 0 || y == 99 ? 0xFF101010u : Scale(colour, 60 + y * 2 / 5);
            }));
        AddObject(main, bars[i].name, Picture({picture}, 16 + i * 24, kBarTop + 16, 16, 100, 3));
    }

    // The buttons of each kind.
    const ButtonSpec buttons[] = {
        {"inv_btn", 120, kBarTop + 20, "Items"},    {"journal_btn", 200, kBarTop + 20, "Journal"},
        {"ssbook_btn", 280, kBarTop + 20, "Spells"}, {"stats_btn", 360, kBarTop + 20, "Stats"},
        {"automap_btr", 440, kBarTop + 20, "Map"},   {"maintop_bt2", 120, kBarTop + 72, "Panel"},
        {"runmode_btd", 200, kBarTop + 72, "Run"},
    };
    for (const ButtonSpec& b : buttons)
        AddButton(set, main, prefix, b, look.accent);

    // The panels: the frame behind the inventory, the statistics and the
    // trade pages fills the panels' area. The books lie beside it in their
    // own node over the same area: the rules take "framebtns_uic" for the
    // inventory's frame (Escape, hover, the item-info box, the closing of
    // a book), so a book shown in it would pass for the inventory.
    kit::TileDesc panels = pictures::Node("framebtns_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, false);
    put(prefix + "panels.tga", pictures::Tga(kPanelWidth, kPanelHeight, [&](int x, int y) {
            if (x < 3 || y < 3 || x >= kPanelWidth - 3 || y >= kPanelHeight - 3)
                return look.accent;
            return ((x / 8 + y / 8) % 2) ? 0xF0261C14u : 0xF0221810u;
        }));
    panels.back.push_back(Picture({prefix + "panels.tga"}, kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, 1));
    AddDemoHudPanels(set, panels, look.name, look.accent);
    kit::TileDesc books = pictures::Node("bookpages_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, false);
    AddDemoBookPanels(set, main, books, look.name, look.accent);
    if (kit::TileDesc* book = pictures::Child(books, "ssbook_uic"))
        AddSchoolTabs(set, *book, prefix);
    AddDemoHudTabs(set, main, panels, look.name, look.accent);
    // The centred frame the game lays out for the screen holds both.
    kit::TileDesc frame = pictures::Node("frame_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    frame.children.push_back(panels);
    frame.children.push_back(books);
    main.children.insert(main.children.begin(), frame);

    // The anchors, after every other object of the bar: the left part with
    // the bars and the buttons, the middle part, the right part with the
    // console.
    std::vector<int32_t> left{0}, right{2};
    for (const kit::TileGroupDesc& group : main.groups) {
        const int32_t move = MoveOf(group);
        if (move < 0)
            continue;
        const kit::AniDesc& sprite = size_t(move) < main.back.size() ? main.back[size_t(move)]
                                                                      : main.front[size_t(move) - main.back.size()];
        (sprite.x < kBarLeftPartRight ? left : right).push_back(move);
    }
    AddAnchor(main, "hudleft_what(0,100)_where(0,100)_align", left);
    AddAnchor(main, "hudmiddle_what(50,100)_where(50,100)_align", {1});
    AddAnchor(main, "hudright_what(100,100)_where(100,100)_align", right);

    kit::TileDesc belt = DemoBelt(set, look.name);
    belt.children.push_back(main);
    root.children.push_back(belt);
    return root;
}

} // namespace

bool AddDemoHud(DemoSet& set, std::string* error)
{
    // The labels are drawn in the demo's TrueType face.
    const pictures::DemoFontInUse font(set);
    for (const ClassLook& look : kClasses)
        set.Pack(std::string("graphics\\UI\\") + look.name + ".gfx", pictures::SceneFile(HudPage(set, look)));
    return true;
}

} // namespace demo
