// The item areas and widgets of the demo's HUD pages, added to each class's
// page (DemoHud.cpp). The root holds "unislots_uic" (the page's size) with
// the ten belt slots "unislot1_ia" .. "unislot10_ia" above the frame; it
// holds the frame "main_uic", and that the panels (opening a panel hides
// its siblings, so the belt stays above them all):
//  - "invbtns-left_uic" (hidden until the inventory is opened) with the two
//    inventory halves: the paper doll "mapchardt-left_uic" /
//    "mapchardt-right_uic" with its nine slots, the three quick-weapon sets
//    "mapcharq1dt-..." to "mapcharq3dt-..." with a weapon and a shield slot
//    each, the four bag pages "bag1dt-..." to "bag4dt-..." of 8 x 6 cells
//    under "bagbg-left_uic", and the money counters
//    "cashcounterbagleft_dw" and "cashcounterbagright_dw";
//  - the shop pages "shop1dt_uic" .. "shop5dt_uic" under "shoppingbg_uic"
//    and the chest pages "chest1dt_uic" .. "chest5dt_uic" under
//    "chestbg_uic", whose cells lie over the left bag's;
//  - "stats_uic" with the good/evil indicator ("stats-goodevil-shaft_lct"
//    and its rider "stats-goodevil-rider_lct").
// Paper-doll and weapon slots show a highlight while they hold an item (the
// slot look); the slot outlines and their labels are drawn on the halves'
// backgrounds.
#include <cstdio>
#include <string>

#include "tools/kit/demo/DemoPictures.h"

namespace demo {

namespace {

using namespace pictures;

constexpr const char* kFolder = "graphics\\UI\\demo\\";
constexpr int kHalfWidth = 480, kHalfTop = 40, kHalfHeight = 540;
constexpr int kLeftX = 16, kRightX = 528;
constexpr int kCell = 40, kBagColumns = 8, kBagRows = 6;
constexpr int kBagX = 80, kBagY = 120; // from the half's top-left

struct Slot {
    const char* area;
    int x, y, w, h; // from the half's top-left
    const char* label; // written in the empty slot
};

// The paper doll's slots, and the slots of each quick-weapon set.
const Slot kDollSlots[] = {
    {"#2_mapchar_head_ia", 208, 40, 64, 64, "Head"},   {"#2_mapchar_neck_ia", 288, 52, 40, 40, "Neck"},
    {"#2_mapchar_body_ia", 208, 116, 64, 104, "Body"}, {"#2_mapchar_hands_ia", 128, 140, 56, 56, "Hands"},
    {"#2_mapchar_belt_ia", 208, 232, 64, 32, "Belt"},  {"#2_mapchar_ring1_ia", 136, 232, 32, 32, "Ring"},
    {"#2_mapchar_ring2_ia", 312, 232, 32, 32, "Ring"}, {"#2_mapchar_feet_ia", 208, 280, 64, 64, "Feet"},
    {"#2_mapchar_quiver_ia", 392, 40, 48, 112, "Arrows"},
};
const Slot kWeaponSlots[] = {{"#2_mapchar_weapons_ia", 40, 220, 64, 144, "Weapon"},
                             {"#2_mapchar_shield_ia", 376, 220, 64, 144, "Shield"}};

std::string Picture(const std::string& prefix, const std::string& name) { return kFolder + prefix + name; }

// The background of a half: a panel with the outlines of the slots given,
// each slot labelled.
std::string HalfBackground(uint32_t accent, const std::vector<Slot>& slots, bool grid)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHalfHeight; ++y)
        for (int x = 0; x < kHalfWidth; ++x) {
            uint32_t pixel = ((x / 6 + y / 6) % 2) ? 0xFF281E16u : 0xFF2C221Au;
            if (x < 3 || y < 3 || x >= kHalfWidth - 3 || y >= kHalfHeight - 3)
                pixel = accent;
            else
                for (const Slot& s : slots)
                    if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) {
                        const bool edge = x < s.x + 2 || y < s.y + 2 || x >= s.x + s.w - 2 || y >= s.y + s.h - 2;
                        pixel = edge ? 0xFF8A7350u : 0xFF1A140Eu;
                    }
            pixels.push_back(pixel);
        }
    (void)grid;
    for (const Slot& s : slots)
        DrawText(kHalfWidth, kHalfHeight, pixels, s.label, 11, 0x8A7350u, [&s](SIZE extent) {
            return POINT{s.x + (s.w - extent.cx) / 2, s.y + (s.h - extent.cy) / 2};
        });
    return TgaOfPixels(kHalfWidth, kHalfHeight, pixels);
}

kit::TileDesc Half(const std::string& name, int x, bool shown) { return Node(name, x, kHalfTop, kHalfWidth, kHalfHeight, shown); }

// The slot objects of an area list for one side ("l" or "r"): highlights
// that the slot looks switch on and off.
void AddSlots(kit::TileDesc& node, const std::string& highlight, const Slot* slots, size_t count, const char* side,
              int halfX)
{
    for (size_t i = 0; i < count; ++i) {
        const Slot& s = slots[i];
        kit::AniDesc look = Ani({highlight}, halfX + s.x, kHalfTop + s.y, s.w, s.h, 0);
        look.frames[0].width = s.w, look.frames[0].height = s.h;
        AddObject(node, std::string("#") + side + "_" + s.area, look);
    }
}

// A grid page of cells "#x<c>_#y<r>_" + area at the half's bag position.
void AddCells(kit::TileDesc& node, const std::string& cellPicture, const std::string& area, int halfX)
{
    for (int row = 0; row < kBagRows; ++row)
        for (int column = 0; column < kBagColumns; ++column) {
            char name[64];
            std::snprintf(name, sizeof name, "#x%d_#y%d_%s", column, row, area.c_str());
            AddObject(node, name,
                      Ani({cellPicture}, halfX + kBagX + column * kCell, kHalfTop + kBagY + row * kCell, kCell, kCell,
                          3));
        }
}

} // namespace

void AddDemoHudPanels(DemoSet& set, kit::TileDesc& root, kit::TileDesc frame, const std::string& className,
                      uint32_t accent)
{
    const std::string prefix = className + "_";
    auto put = [&](const std::string& name, const std::string& image) { set.Pack(Picture(prefix, name), image); };

    // ---- the belt
    put("beltslot.tga", Tga(36, 36, Box(36, 36, 0xE0181410u, 0xFF8A7350u)));
    kit::TileDesc belt = Node("unislots_uic", 0, 0, root.width, root.height);
    for (int i = 0; i < 10; ++i)
        AddObject(belt, "unislot" + std::to_string(i + 1) + "_ia",
                  Ani({Picture(prefix, "beltslot.tga")}, 302 + i * 40, 598, 36, 36, 3));

    // ---- the inventory halves
    put("highlight.tga", Tga(8, 8, [](int, int) { return 0x5060C060u; }));
    put("cell.tga", Tga(kCell, kCell, Box(kCell, kCell, 0xFF161210u, 0xFF5A4A34u, 1)));
    std::vector<Slot> dollAndWeapons(std::begin(kDollSlots), std::end(kDollSlots));
    dollAndWeapons.insert(dollAndWeapons.end(), std::begin(kWeaponSlots), std::end(kWeaponSlots));
    put("doll.tga", HalfBackground(accent, dollAndWeapons, false));
    put("bags.tga", HalfBackground(accent, {}, true));
    const std::string highlight = Picture(prefix, "highlight.tga");
    const std::string cell = Picture(prefix, "cell.tga");

    kit::TileDesc inventory = Node("invbtns-left_uic", 0, 0, 1024, 596, false);
    for (const char* side : {"l", "r"}) {
        const bool left = side[0] == 'l';
        const int halfX = left ? kLeftX : kRightX;
        const std::string suffix = left ? "-left_uic" : "-right_uic";
        // The character view: the paper doll and the three weapon sets.
        kit::TileDesc view = Half(left ? "mapcharbg-left_uic" : "mapcharbg-right", halfX, true);
        view.back.push_back(Ani({Picture(prefix, "doll.tga")}, halfX, kHalfTop, kHalfWidth, kHalfHeight, 3));
        kit::TileDesc doll = Half("mapchardt" + suffix, halfX, true);
        AddSlots(doll, highlight, kDollSlots, std::size(kDollSlots), side, halfX);
        view.children.push_back(doll);
        for (int set = 1; set <= 3; ++set) {
            kit::TileDesc weapons = Half("mapcharq" + std::to_string(set) + "dt" + suffix, halfX, set == 1);
            AddSlots(weapons, highlight, kWeaponSlots, std::size(kWeaponSlots), side, halfX);
            view.children.push_back(weapons);
        }
        // The bag pages with the money counter.
        kit::TileDesc bags = Half(left ? "bagbg-left_uic" : "bagbg-right", halfX, !left);
        bags.back.push_back(Ani({Picture(prefix, "bags.tga")}, halfX, kHalfTop, kHalfWidth, kHalfHeight, 3));
        for (int page = 1; page <= 4; ++page) {
            kit::TileDesc bag = Half("bag" + std::to_string(page) + "dt" + suffix, halfX, page == 1);
            AddCells(bag, cell, std::string("#") + side + "_#2_bag_ia", halfX);
            bags.children.push_back(bag);
        }
        put(std::string("counter_") + side + ".tga", Tga(160, 24, Box(160, 24, 0xE0100C08u, 0xFF8A7350u, 1)));
        AddObject(bags, left ? "cashcounterbagleft_dw" : "cashcounterbagright_dw",
                  Ani({Picture(prefix, std::string("counter_") + side + ".tga")}, halfX + kHalfWidth - 200,
                      kHalfTop + 400, 160, 24, 3));
        // The left half shows the bags, the right half the character.
        if (left) {
            view.flags = 2;
            bags.flags = 3;
        } else {
            bags.flags = 2;
        }
        inventory.children.push_back(view);
        inventory.children.push_back(bags);
    }
    frame.children.push_back(inventory);

    // ---- shop and chest pages over the left half
    for (const char* kind : {"shop", "chest"}) {
        kit::TileDesc background = Node(std::string(kind) == "shop" ? "shoppingbg_uic" : "chestbg_uic", kLeftX,
                                        kHalfTop, kHalfWidth, kHalfHeight, false);
        background.back.push_back(Ani({Picture(prefix, "bags.tga")}, kLeftX, kHalfTop, kHalfWidth, kHalfHeight, 3));
        for (int page = 1; page <= 5; ++page) {
            kit::TileDesc pageNode = Half(kind + std::to_string(page) + "dt_uic", kLeftX, page == 1);
            AddCells(pageNode, cell, "#l_#2_bag_ia", kLeftX);
            background.children.push_back(pageNode);
        }
        frame.children.push_back(background);
    }

    // ---- the statistics panel's good/evil indicator
    kit::TileDesc stats = Node("stats_uic", kRightX, kHalfTop, kHalfWidth, kHalfHeight, false);
    put("statsbg.tga", HalfBackground(accent, {}, false));
    stats.back.push_back(Ani({Picture(prefix, "statsbg.tga")}, kRightX, kHalfTop, kHalfWidth, kHalfHeight, 3));
    put("goodevil_shaft.tga", Tga(300, 12, [](int x, int) {
            const int good = 255 - x * 255 / 299;
            return 0xFF000000u | uint32_t(255 - good) << 16 | uint32_t(good / 2 + 60) << 8 | uint32_t(good);
        }));
    put("goodevil_rider.tga", Tga(12, 24, Box(12, 24, 0xFFF0E0B0u, 0xFF000000u, 1)));
    AddObject(stats, "stats-goodevil-shaft_lct",
              Ani({Picture(prefix, "goodevil_shaft.tga")}, kRightX + 90, kHalfTop + 480, 300, 12, 3));
    AddObject(stats, "stats-goodevil-rider_lct",
              Ani({Picture(prefix, "goodevil_rider.tga")}, kRightX + 90, kHalfTop + 474, 12, 24, 3));
    AddDemoStatsPage(set, stats, prefix);
    frame.children.push_back(stats);
    AddDemoHudTabs(set, frame, className, accent);
    belt.children.push_back(frame);
    root.children.push_back(belt);
}

} // namespace demo
