// The item areas and widgets of the demo's HUD pages, added to each class's
// page (DemoHud.cpp; the places are DemoHudLayout.h's):
//  - the belt "unislots_uic" (the page's size) with the ten slots
//    "unislot1_ia" .. "unislot10_ia" along the top;
//  - in the frame "framebtns_uic": the inventory "invbtns-left_uic" with
//    its two columns. Each column ("inventory-left", "inventory-right")
//    has two rows of tabs: the character and the four bags ("lmapchar_btn",
//    "lbag1_btn" .. "lbag4_btn", and "r..." on the right), then the three
//    quick-weapon sets ("lqweapon1_btn" .. "lqweapon3_btn", "r...") and the
//    drop toggle ("ldropitem_bt2", "rdropitem_bt2"). Under them one half
//    shows the character, "mapcharbg-left_uic" with the paper doll
//    "mapchardt-left_uic" and its nine slots, which holds the three
//    quick-weapon sets "mapcharq1dt-left_uic" .. "mapcharq3dt-left_uic" with
//    a weapon and a shield slot each (and "...-right_uic" likewise), or the
//    bags, "bagbg-left_uic" with the four bag pages "bag1dt-left_uic" ..
//    "bag4dt-left_uic" of 8 x 11 cells and the money counter
//    "cashcounterbagleft_dw" ("...-right_uic" and "cashcounterbagright_dw");
//  - the shop pages "shop1dt_uic" .. "shop5dt_uic" under "shoppingbg_uic"
//    and the chest pages "chest1dt_uic" .. "chest5dt_uic" under
//    "chestbg_uic" over the left column, whose cells lie over the left bag's;
//  - "stats_uic" with the good/evil indicator ("stats-goodevil-shaft_lct"
//    and its rider "stats-goodevil-rider_lct").
// Paper-doll and weapon slots show a highlight while they hold an item (the
// slot look); the slot outlines and their labels are drawn on the halves'
// backgrounds. The money counters' boxes are back sprites, so that the
// amount the counter writes shows over them.
#include <cstdio>
#include <string>

#include "rules/items/ItemGrid.h"
#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/demo/interface/DemoHudLayout.h"

namespace demo {

namespace {

using namespace pictures;
using namespace hud;

constexpr const char* kFolder = "graphics\\UI\\demo\\";
// A page shows every cell of a page of the game's grid: an item put in any
// of them is seen and reached.
constexpr int kCell = 28, kBagColumns = itemgrid::kGridColumns, kBagRows = itemgrid::kPageRows;
constexpr int kBagX = (kColumnWidth - kBagColumns * kCell) / 2, kBagY = 8; // from the half's top-left
constexpr int kCounterWidth = 160, kCounterHeight = 24;
constexpr int kCounterX = kColumnWidth - kBagX - kCounterWidth, kCounterY = kBagY + kBagRows * kCell + 6;
static_assert(kCounterY + kCounterHeight <= kHalfHeight, "the page and its money counter fit the half");
constexpr int kTabHeight = 28;

std::string Picture(const std::string& prefix, const std::string& name) { return kFolder + prefix + name; }

// The pixels of a half's background: a panel with the outlines of the
// slots given, each slot labelled.
std::vector<uint32_t> HalfPixels(uint32_t accent, const std::vector<Slot>& slots, int w, int h)
{
    std::vector<uint32_t> pixels = Pixels(w, h, [&](int x, int y) {
        if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3)
            return accent;
        uint32_t pixel = ((x / 6 + y / 6) % 2) ? 0xFF281E16u : 0xFF2C221Au;
        for (const Slot& s : slots)
            if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) {
                const bool edge = x < s.x + 2 || y < s.y + 2 || x >= s.x + s.w - 2 || y >= s.y + s.h - 2;
                pixel = edge ? 0xFF8A7350u : 0xFF1A140Eu;
            }
        return pixel;
    });
    for (const Slot& s : slots)
        DrawText(w, h, pixels, s.label, 11, 0x8A7350u, [&s](SIZE extent) {
            return POINT{s.x + (s.w - extent.cx) / 2, s.y + (s.h - extent.cy) / 2};
        });
    return pixels;
}

std::string HalfBackground(uint32_t accent, const std::vector<Slot>& slots, int w = kColumnWidth,
                           int h = kHalfHeight)
{
    return TgaOfPixels(w, h, HalfPixels(accent, slots, w, h));
}

kit::TileDesc Half(const std::string& name, int x, bool shown) { return Node(name, x, kHalfTop, kColumnWidth, kHalfHeight, shown); }

// The slot objects of an area list for one side ("l" or "r"): highlights
// that the slot looks switch on and off. Each is a picture of the slot's
// size: the object covers the slot whether it shows or not, for the drops
// it takes and the item pictures centred on it.
void AddSlots(DemoSet& set, kit::TileDesc& node, const std::string& prefix, const Slot* slots, size_t count,
              const char* side, int halfX)
{
    for (size_t i = 0; i < count; ++i) {
        const Slot& s = slots[i];
        const std::string highlight =
            Picture(prefix, "highlight_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".tga");
        if (!set.Packed(highlight))
            set.Pack(highlight, Tga(s.w, s.h, [](int, int) { return 0x5060C060u; }));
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

// A named object over a new back sprite of a node that has no front
// sprite yet (the objects' moves count the back sprites first).
void AddBackObject(kit::TileDesc& node, const std::string& name, const kit::AniDesc& sprite)
{
    const int32_t move = int32_t(node.back.size());
    node.back.push_back(sprite);
    node.groups.push_back(kit::TileGroupDesc{name, 0, ShowMove(move)});
}

void AddTab(DemoSet& set, kit::TileDesc& node, const std::string& prefix, const std::string& name, int x, int y,
            int w, uint32_t accent, const char* label)
{
    std::vector<std::string> faces;
    for (const char* state : {"normal", "lock", "unuse"}) {
        faces.push_back(Picture(prefix, "tab_" + name + "_" + state + ".tga"));
        set.Pack(faces.back(), ButtonFace(w, kTabHeight, accent, state, label));
    }
    AddObject(node, name, Ani(faces, x, y, w, kTabHeight, 3));
}

// A column's two rows of tabs: what the half shows, then the quick-weapon
// sets and the drop toggle.
void AddColumnTabs(DemoSet& set, kit::TileDesc& column, const std::string& prefix, const std::string& side,
                   uint32_t accent)
{
    const struct {
        std::string name;
        const char* label;
    } views[] = {{side + "mapchar_btn", "Char"}, {side + "bag1_btn", "Bag 1"}, {side + "bag2_btn", "Bag 2"},
                 {side + "bag3_btn", "Bag 3"}, {side + "bag4_btn", "Bag 4"}};
    int x = column.x + 4;
    for (const auto& tab : views) {
        AddTab(set, column, prefix, tab.name, x, kTabRowY, 66, accent, tab.label);
        x += 70;
    }
    const struct {
        std::string name;
        const char* label;
    } weapons[] = {{side + "qweapon1_btn", "W1"}, {side + "qweapon2_btn", "W2"}, {side + "qweapon3_btn", "W3"}};
    x = column.x + 4;
    for (const auto& tab : weapons) {
        AddTab(set, column, prefix, tab.name, x, kSecondTabRowY, 48, accent, tab.label);
        x += 52;
    }
    AddTab(set, column, prefix, side + "dropitem_bt2", column.x + column.width - 4 - 66, kSecondTabRowY, 66, accent,
           "Drop");
}

} // namespace

kit::TileDesc DemoBelt(DemoSet& set, const std::string& className)
{
    const std::string prefix = className + "_";
    set.Pack(Picture(prefix, "beltslot.tga"), Tga(kBeltSlot, kBeltSlot, Box(kBeltSlot, kBeltSlot, 0xE0181410u, 0xFF8A7350u)));
    kit::TileDesc belt = Node("unislots_uic", 0, 0, kPageWidth, kPageHeight);
    for (int i = 0; i < 10; ++i)
        AddObject(belt, "unislot" + std::to_string(i + 1) + "_ia",
                  Ani({Picture(prefix, "beltslot.tga")}, kBeltX + i * kBeltStep, kBeltY, kBeltSlot, kBeltSlot, 3));
    return belt;
}

void AddDemoHudPanels(DemoSet& set, kit::TileDesc& panels, const std::string& className, uint32_t accent)
{
    const std::string prefix = className + "_";
    auto put = [&](const std::string& name, const std::string& image) { set.Pack(Picture(prefix, name), image); };

    // ---- the inventory's columns
    put("cell.tga", Tga(kCell, kCell, Box(kCell, kCell, 0xFF161210u, 0xFF5A4A34u, 1)));
    std::vector<Slot> dollAndWeapons(std::begin(kDollSlots), std::end(kDollSlots));
    dollAndWeapons.insert(dollAndWeapons.end(), std::begin(kWeaponSlots), std::end(kWeaponSlots));
    put("doll.tga", HalfBackground(accent, dollAndWeapons));
    put("bags.tga", HalfBackground(accent, {}));
    const std::string cell = Picture(prefix, "cell.tga");

    kit::TileDesc inventory = Node("invbtns-left_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, false);
    for (const char* side : {"l", "r"}) {
        const bool left = side[0] == 'l';
        const int halfX = left ? kLeftColumnX : kRightColumnX;
        const std::string suffix = left ? "-left_uic" : "-right_uic";
        kit::TileDesc column =
            Node(left ? "inventory-left" : "inventory-right", halfX, kPanelTop, kColumnWidth, kPanelHeight);
        AddColumnTabs(set, column, prefix, side, accent);
        // The character view: the paper doll holding the three weapon sets.
        kit::TileDesc view = Half("mapcharbg" + suffix, halfX, !left);
        view.back.push_back(Ani({Picture(prefix, "doll.tga")}, halfX, kHalfTop, kColumnWidth, kHalfHeight, 3));
        kit::TileDesc doll = Half("mapchardt" + suffix, halfX, true);
        AddSlots(set, doll, prefix, kDollSlots, std::size(kDollSlots), side, halfX);
        for (int weaponSet = 1; weaponSet <= 3; ++weaponSet) {
            kit::TileDesc weapons =
                Half("mapcharq" + std::to_string(weaponSet) + "dt" + suffix, halfX, weaponSet == 1);
            AddSlots(set, weapons, prefix, kWeaponSlots, std::size(kWeaponSlots), side, halfX);
            doll.children.push_back(weapons);
        }
        view.children.push_back(doll);
        // The bag pages with the money counter.
        kit::TileDesc bags = Half("bagbg" + suffix, halfX, left);
        bags.back.push_back(Ani({Picture(prefix, "bags.tga")}, halfX, kHalfTop, kColumnWidth, kHalfHeight, 3));
        put(std::string("counter_") + side + ".tga",
            Tga(kCounterWidth, kCounterHeight, Box(kCounterWidth, kCounterHeight, 0xE0100C08u, 0xFF8A7350u, 1)));
        AddBackObject(bags, left ? "cashcounterbagleft_dw" : "cashcounterbagright_dw",
                      Ani({Picture(prefix, std::string("counter_") + side + ".tga")}, halfX + kCounterX,
                          kHalfTop + kCounterY, kCounterWidth, kCounterHeight, 3));
        for (int page = 1; page <= 4; ++page) {
            kit::TileDesc bag = Half("bag" + std::to_string(page) + "dt" + suffix, halfX, page == 1);
            AddCells(bag, cell, std::string("#") + side + "_#2_bag_ia", halfX);
            bags.children.push_back(bag);
        }
        column.children.push_back(view);
        column.children.push_back(bags);
        inventory.children.push_back(column);
    }
    panels.children.push_back(inventory);

    // ---- shop and chest pages over the left column (their tabs and the
    // shop's modes: AddDemoHudTabs)
    put("trade.tga", HalfBackground(accent, {}, kColumnWidth, kPanelHeight));
    for (const char* kind : {"shop", "chest"}) {
        kit::TileDesc background = Node(std::string(kind) == "shop" ? "shoppingbg_uic" : "chestbg_uic", kLeftColumnX,
                                        kPanelTop, kColumnWidth, kPanelHeight, false);
        background.back.push_back(
            Ani({Picture(prefix, "trade.tga")}, kLeftColumnX, kPanelTop, kColumnWidth, kPanelHeight, 3));
        for (int page = 1; page <= 5; ++page) {
            kit::TileDesc pageNode = Half(kind + std::to_string(page) + "dt_uic", kLeftColumnX, page == 1);
            AddCells(pageNode, cell, "#l_#2_bag_ia", kLeftColumnX);
            background.children.push_back(pageNode);
        }
        panels.children.push_back(background);
    }

    // ---- the statistics panel's good/evil indicator: its title over the
    // shaft and the ends' words under it (the rider goes left for good).
    constexpr int kShaftX = 250, kShaftY = 340, kShaftWidth = 200;
    kit::TileDesc stats = Node("stats_uic", kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, false);
    std::vector<uint32_t> statsPixels = HalfPixels(accent, {}, kPanelWidth, kPanelHeight);
    const struct {
        const char* text;
        int align; // 0 left, 1 centre, 2 right of the shaft
        int y;     // the top of the word
    } words[] = {{"Alignment", 1, kShaftY - 26}, {"Good", 0, kShaftY + 20}, {"Evil", 2, kShaftY + 20}};
    for (const auto& word : words)
        DrawText(kPanelWidth, kPanelHeight, statsPixels, word.text, 13, 0xE0D0A0u, [&word](SIZE extent) {
            const int x = word.align == 0   ? kShaftX
                          : word.align == 1 ? kShaftX + (kShaftWidth - extent.cx) / 2
                                            : kShaftX + kShaftWidth - extent.cx;
            return POINT{x, word.y};
        });
    put("statsbg.tga", TgaOfPixels(kPanelWidth, kPanelHeight, statsPixels));
    stats.back.push_back(Ani({Picture(prefix, "statsbg.tga")}, kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight, 3));
    put("goodevil_shaft.tga", Tga(200, 12, [](int x, int) {
            const int good = 255 - x * 255 / 199;
            return 0xFF000000u | uint32_t(255 - good) << 16 | uint32_t(good / 2 + 60) << 8 | uint32_t(good);
        }));
    put("goodevil_rider.tga", Tga(12, 24, Box(12, 24, 0xFFF0E0B0u, 0xFF000000u, 1)));
    AddObject(stats, "stats-goodevil-shaft_lct",
              Ani({Picture(prefix, "goodevil_shaft.tga")}, kPanelLeft + kShaftX, kPanelTop + kShaftY, kShaftWidth, 12,
                  3));
    AddObject(stats, "stats-goodevil-rider_lct",
              Ani({Picture(prefix, "goodevil_rider.tga")}, kPanelLeft + kShaftX, kPanelTop + kShaftY - 6, 12, 24, 3));
    AddDemoStatsPage(set, stats, prefix);
    panels.children.push_back(stats);
}

} // namespace demo
