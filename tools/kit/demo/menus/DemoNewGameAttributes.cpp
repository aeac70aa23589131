// The controls of the demo's attribute page ("graphics\UI\menu\attrib.gfx"):
// the text windows the game fills while a character is made (its name and
// class, the five attributes with their titles, the points left, health,
// mana and stamina, the books and the skills), the raise and lower buttons
// of each attribute ("newgame-attribs-up-<attribute>_btr",
// "newgame-attribs-down-<attribute>_btr") and the toggles of the six magic
// books ("newgame-attribs-whitemagic1_bt2" ... "blackmagic3_bt2").
#include <set>
#include <string>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"

namespace demo {

namespace {

using namespace pictures;

constexpr const char* kFolder = "graphics\\UI\\menu\\demo\\attrib\\";

class AttributeWriter {
public:
    AttributeWriter(DemoSet& set, kit::TileDesc& root) : set(set), root(root) {}

    void Put(const std::string& path, const std::string& image)
    {
        if (packed.insert(path).second)
            set.Pack(path, image);
    }

    // A text window: an invisible object that gives the window its place.
    void Window(const std::string& name, int x, int y, int w, int h)
    {
        const std::string picture = kFolder + ("window_" + std::to_string(w) + "x" + std::to_string(h) + ".tga");
        Put(picture, Tga(w, h, [](int, int) { return 0x00000000u; }));
        AddObject(root, "newgame-attribs-" + name + "_dw", Ani({picture}, x, y, w, h, 3));
    }

    // A small square button of three faces (the state words in the names).
    void Button(const std::string& name, const std::string& face, int x, int y, const char* label)
    {
        constexpr int kSize = 20;
        std::vector<std::string> faces;
        for (const char* state : {"normal", "lock", "unuse"}) {
            faces.push_back(kFolder + face + "_" + state + ".tga");
            Put(faces.back(), Face(kSize, kSize, state, label));
        }
        AddObject(root, name, Ani(faces, x, y, kSize, kSize, 3));
    }

private:
    static std::string Face(int w, int h, const std::string& state, const char* label)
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

    DemoSet& set;
    kit::TileDesc& root;
    std::set<std::string> packed;
};

} // namespace

void AddDemoAttributeControls(DemoSet& set, kit::TileDesc& root)
{
    AttributeWriter w(set, root);
    w.Window("portrait-title", 96, 68, 168, 24);
    // The name: room for the longest one (39 of the widest letters and the
    // text cursor) on one line, and for a second line all the same.
    w.Window("name", 320, 92, 640, 42);
    w.Window("prof", 320, 136, 320, 24);

    // The attributes: title, value, lower and raise.
    w.Window("attribtitle", 320, 176, 260, 24);
    const struct {
        const char* title;
        const char* value;
        const char* button;
    } attributes[] = {{"strength-title", "strength", "strength"},
                      {"dex-title", "dex", "dex"},
                      {"const-title", "const", "const"},
                      {"int-title", "int", "int"},
                      {"speed-title", "speed", "speed"}};
    int y = 208;
    for (const auto& a : attributes) {
        w.Window(a.title, 320, y, 150, 24);
        w.Window(a.value, 476, y, 48, 24);
        w.Button(std::string("newgame-attribs-down-") + a.button + "_btr", "down", 532, y + 2, "-");
        w.Button(std::string("newgame-attribs-up-") + a.button + "_btr", "up", 558, y + 2, "+");
        y += 30;
    }
    w.Window("attribpnts-title", 320, y + 6, 200, 24);
    w.Window("attribpnts", 532, y + 6, 48, 24);
    y += 48;
    for (const char* vital : {"health", "mana", "stamina"}) {
        w.Window(std::string(vital) + "-title", 320, y, 150, 24);
        w.Window(vital, 476, y, 60, 24);
        y += 28;
    }

    // The books: a toggle and its name each, and how many of each colour
    // are still to choose.
    w.Window("magic-title", 640, 176, 300, 24);
    y = 208;
    for (const char* colour : {"whitemagic", "blackmagic"}) {
        w.Window(std::string(colour) + "pnts", 904, y, 40, 24);
        for (int book = 1; book <= 3; ++book) {
            const std::string name = colour + std::to_string(book);
            w.Button("newgame-attribs-" + name + "_bt2", std::string("book_") + colour, 640, y + 2, "");
            w.Window(name, 668, y, 230, 24);
            y += 28;
        }
        y += 8;
    }

    // The skills: the basic ones and those of the class.
    w.Window("skills-title", 640, 400, 300, 24);
    for (int i = 1; i <= 5; ++i)
        w.Window("basicskills" + std::to_string(i), 640, 404 + i * 24, 170, 22);
    for (int i = 1; i <= 7; ++i)
        w.Window("exskills" + std::to_string(i), 820, 404 + i * 24, 180, 22);
}

} // namespace demo
