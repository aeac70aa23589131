// The windows of the demo's statistics panel "stats_uic": the name and rank
// title, experience, level, health, stamina and mana with their maxima, the
// five attributes with their raise and lower buttons ("..._btr"), the
// resistances, the unspent points, the ratings, each field's title window
// ("..._dw" becomes "...-title_dw") left of it, and the scrolled skills
// table "skillstable_sb" with its scroll bar ("skillstable_btnup_sb",
// "skillstable_shaft_sb", "skillstable_rider_sb", "skillstable_btndn_sb"),
// whose rows are float boxes of "graphics\UI\stats-float-box.gfx"
// ("statsfb-name_dw", "statsfb-value_dw", "statsfb-up_btr",
// "statsfb-down_btr").
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"

namespace demo {

namespace {

using namespace pictures;

constexpr const char* kFolder = "graphics\\UI\\demo\\stats\\";
constexpr int kRow = 22;
// The skills table and its rows: a skill's name gets what the value and the
// two buttons leave. The table's client area is as wide as a row; its
// scroll bar stands right of it.
constexpr int kRowWidth = 230, kValueWidth = 30, kButton = 18, kBar = 18, kBarGap = 2;
constexpr int kTableWidth = kRowWidth + kBarGap + kBar;
constexpr int kNameWidth = kRowWidth - kValueWidth - 2 * kButton - 8;

std::string Path(const std::string& name) { return kFolder + name; }

// A button face: raised ("normal"), sunk and bright ("lock") or grey ("unuse").
std::string Face(int w, int h, const std::string& state, const char* label)
{
    const bool lock = state == "lock", unuse = state == "unuse";
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            pixels.push_back(edge ? (lock ? 0xFF202020u : 0xFFE0D0A0u)
                                  : unuse ? 0xFF505050u : lock ? 0xFF8A6A34u : 0xFF4A3A24u);
        }
    DrawText(w, h, pixels, label, 14, unuse ? 0x9A9A9Au : 0xF0E0C0u,
             [w, h](SIZE extent) { return POINT{(w - extent.cx) / 2, (h - extent.cy) / 2}; });
    return TgaOfPixels(w, h, pixels);
}

class StatsWriter {
public:
    StatsWriter(DemoSet& set, std::string prefix) : set(set), prefix(std::move(prefix)) {}

    // Each picture is packed once.
    void Put(const std::string& path, const std::string& image)
    {
        if (packed.insert(path).second)
            set.Pack(path, image);
    }

    // A text window: an invisible object that gives the window its place.
    void Window(kit::TileDesc& node, const std::string& name, int x, int y, int w, int h)
    {
        const std::string picture = prefix + "window_" + std::to_string(w) + "x" + std::to_string(h) + ".tga";
        Put(Path(picture), Tga(w, h, [](int, int) { return 0x00000000u; }));
        AddObject(node, name, Ani({Path(picture)}, x, y, w, h, 3));
    }

    // A button of three faces (their picture names carry the state words).
    void Button(kit::TileDesc& node, const std::string& name, int x, int y, const char* label)
    {
        Button(node, name, x, y, kButton, kButton, label[0] == '+' ? "up" : "down", label);
    }
    void Button(kit::TileDesc& node, const std::string& name, int x, int y, int w, int h, const std::string& look,
                const char* label)
    {
        std::vector<std::string> faces;
        for (const char* state : {"normal", "lock", "unuse"}) {
            faces.push_back(Path(prefix + look + "_" + state + ".tga"));
            Put(faces.back(), Face(w, h, state, label));
        }
        AddObject(node, name, Ani(faces, x, y, w, h, 3));
    }

    // A scrolled window "<base>_ca_sb" with its bar on the right: the
    // buttons page up and down, the rider shows where the window stands
    // and drags it, the shaft pages toward the press.
    void Scrolled(kit::TileDesc& node, const std::string& base, int x, int y, int clientWidth, int h)
    {
        Window(node, base + "_ca_sb", x, y, clientWidth, h);
        const int barX = x + clientWidth + kBarGap;
        Button(node, base + "_btnup_sb", barX, y, kBar, kBar, "bar_up", "^");
        const std::string shaft = Path(prefix + "bar_shaft_" + std::to_string(h - 2 * kBar) + ".tga");
        Put(shaft, Tga(kBar, h - 2 * kBar,
                       [](int px, int) { return px < 1 || px >= kBar - 1 ? 0xFF5A4A30u : 0xFF2A2016u; }));
        AddObject(node, base + "_shaft_sb", Ani({shaft}, barX, y + kBar, kBar, h - 2 * kBar, 3));
        Button(node, base + "_rider_sb", barX, y + kBar, kBar, 3 * kBar, "bar_rider", "");
        Button(node, base + "_btndn_sb", barX, y + h - kBar, kBar, kBar, "bar_down", "v");
    }

    DemoSet& set;
    std::string prefix;
    std::set<std::string> packed;
};

} // namespace

void AddDemoStatsPage(DemoSet& set, kit::TileDesc& stats, const std::string& prefix)
{
    StatsWriter w(set, prefix);
    const int left = stats.x, top = stats.y, width = stats.width;

    w.Window(stats, "stats-name_dw", left + 40, top + 16, width - 80, 24);
    w.Window(stats, "stats-rank_dw", left + 40, top + 44, width - 80, 20);

    // The title of a field stands left of its value ("stats-exp_dw" has
    // "stats-exp-title_dw"); the maxima and the next level's experience share
    // the title of the row above them.
    auto title = [&](const std::string& window, int x, int y, int width) {
        w.Window(stats, window.substr(0, window.size() - 3) + "-title_dw", x, y, width, 20);
    };

    // The left column: experience, level, the bars and the attributes.
    int y = top + 80;
    for (const char* name : {"stats-exp_dw", "stats-exp-next_dw", "stats-level_dw", "stats-health_dw",
                             "stats-health-max_dw", "stats-stamina_dw", "stats-stamina-max_dw", "stats-mana_dw",
                             "stats-mana-max_dw"}) {
        w.Window(stats, name, left + 120, y, 80, 20);
        if (!std::string(name).ends_with("-max_dw") && !std::string(name).ends_with("-next_dw"))
            title(name, left + 16, y, 100);
        y += kRow;
    }
    const struct {
        const char* window;
        const char* up;
        const char* down;
    } attributes[] = {
        {"stats-strength_dw", "stats-up-strength_btr", "stats-down-strength_btr"},
        {"stats-dex_dw", "stats-up-dex_btr", "stats-down-dex_btr"},
        {"stats-const_dw", "stats-up-const_btr", "stats-down-const_btr"},
        {"stats-int_dw", "stats-up-int_btr", "stats-down-int_btr"},
        {"stats-speed_dw", "stats-up-speed_btr", "stats-down-speed_btr"},
    };
    for (const auto& a : attributes) {
        w.Window(stats, a.window, left + 120, y, 60, 20);
        title(a.window, left + 16, y, 100);
        w.Button(stats, a.up, left + 186, y + 1, "+");
        w.Button(stats, a.down, left + 208, y + 1, "-");
        y += kRow;
    }

    // The middle column: resistances, points and ratings; the skills beside it.
    y = top + 80;
    for (const char* name : {"stats-resfire_dw", "stats-resfreeze_dw", "stats-reslightning_dw",
                             "stats-respoison_dw", "stats-resmagic_dw", "stats-attrpoints_dw",
                             "stats-skillpoints_dw", "stats-attack_dw", "stats-demage_dw", "stats-defense_dw"}) {
        w.Window(stats, name, left + 360, y, 100, 20);
        // The values stand at the right: a long title may reach under them.
        title(name, left + 250, y, 160);
        y += kRow;
    }
    // The skills table in the right column, under its title, down toward
    // the panel's foot: its rows (AddDemoStatsFloatBox) are as wide as its
    // client area, which ends where a row does, so that it shows whole
    // rows; the scroll bar reaches the rows below.
    w.Window(stats, "stats-skillstable-title_dw", left + 468, top + 80, kTableWidth, 20);
    w.Scrolled(stats, "skillstable", left + 468, top + 104, kRowWidth, 268);
}

bool AddDemoStatsFloatBox(DemoSet& set, std::string* error)
{
    (void)error;
    StatsWriter w(set, "floatbox_");
    // Each row is placed one parts distance below the rows before it and
    // then raised by kRaise: a clear band of that height above the row's
    // windows and buttons keeps the raised row off the one above it, so
    // that no button overlaps another row's.
    constexpr int kRaise = 10, kHeight = 20;
    kit::TileDesc box = Node("statsfb_uic", 0, 0, kRowWidth, kRaise + kHeight);
    // Under the row's windows and buttons the band is solid, so that the
    // pointer finds the row anywhere along it (on the skill's name as on
    // its buttons); it is drawn with no alpha at all and shows nothing.
    // Above them it stays clear: there the row above is found.
    const std::string band = Path("floatbox_band.tga");
    w.Put(band, Tga(kRowWidth, kRaise + kHeight, [](int, int y) { return y < kRaise ? 0x00000000u : 0xFF000000u; }));
    kit::AniDesc unseen = Ani({band}, 0, 0, kRowWidth, kRaise + kHeight, 1);
    unseen.colorKeys.push_back(kit::AniColorKey{{0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}, 0});
    box.back.push_back(unseen);
    w.Window(box, "statsfb-name_dw", 0, kRaise, kNameWidth, kHeight);
    w.Window(box, "statsfb-value_dw", kNameWidth, kRaise, kValueWidth, kHeight);
    w.Button(box, "statsfb-up_btr", kRowWidth - 2 * kButton - 4, kRaise + 1, "+");
    w.Button(box, "statsfb-down_btr", kRowWidth - kButton, kRaise + 1, "-");
    set.Pack("graphics\\UI\\stats-float-box.gfx", SceneFile(box));
    return true;
}

} // namespace demo
