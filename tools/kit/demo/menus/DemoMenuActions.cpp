// The demo's content for the game's reactions to the interface:
//  - "graphics\ui\menu\question_box.gfx": the question box over everything,
//    with its text window "menu-questionbox-text_dw" and the buttons
//    "menu-questionbox-yes_btr" and "menu-questionbox-no_btr", and
//    "graphics\ui\menu\message_box.gfx", the same box with the one button
//    "menu-questionbox-ok_btr" for a word that asks nothing;
//  - the texts of the questions and of the shop's steal refusal;
//  - the HUD's tabs and mode buttons, added to each class's page: the shop
//    and chest tabs ("shop1_btn" .. "shop5_btn", "chest1_btn" ..
//    "chest5_btn"), the shop modes ("shopbuy_bt2" .. "shopsteal_bt2" and
//    "shopexit_bt2"), and the bar's game-menu and quit toggles
//    ("mainmiddle_bt2", "mainbottom_bt2"). (The inventory's tabs come with
//    its columns, DemoHudPanels.cpp.)
#include "tools/kit/demo/DemoData.h"

#include <string>
#include <vector>

#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/demo/interface/DemoHudLayout.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

namespace {

using namespace pictures;

constexpr const char* kFolder = "graphics\\UI\\demo\\actions\\";
constexpr int kPageWidth = 1024, kPageHeight = 768;
constexpr int kFrameTop = 640;
constexpr uint32_t kBorder = 0xFFB08A4Au;

std::string Path(const std::string& name) { return kFolder + name; }

// A button of three faces (the picture names carry the state words); the
// pictures are shared by every page that uses the same key.
void Button(DemoSet& set, kit::TileDesc& node, const std::string& key, const std::string& name, int x, int y, int w,
            int h, uint32_t colour, const char* label)
{
    std::vector<std::string> faces;
    for (const char* state : {"normal", "lock", "unuse"}) {
        faces.push_back(Path(key + "_" + name + "_" + state + ".tga"));
        set.Pack(faces.back(), ButtonFace(w, h, colour, state, label));
    }
    AddObject(node, name, Ani(faces, x, y, w, h, 3));
}

// The box with its text window; a question adds yes and no, a word that
// asks nothing one OK in the middle.
void AddQuestionBox(DemoSet& set, bool question)
{
    kit::TileDesc root;
    root.name = question ? "question_box" : "message_box";
    root.width = kPageWidth, root.height = kPageHeight;
    kit::TileDesc box = Node("questionbox", 312, 284, 400, 200);
    if (!set.Packed(Path("questionbox.tga")))
        set.Pack(Path("questionbox.tga"),
                 Tga(box.width, box.height, Box(box.width, box.height, 0xF0241A12u, kBorder, 3)));
    box.back.push_back(Ani({Path("questionbox.tga")}, box.x, box.y, box.width, box.height, 1));
    if (!set.Packed(Path("questionbox_text.tga")))
        set.Pack(Path("questionbox_text.tga"), Tga(360, 100, [](int, int) { return 0x00000000u; }));
    AddObject(box, "menu-questionbox-text_dw", Ani({Path("questionbox_text.tga")}, box.x + 20, box.y + 16, 360, 100, 3));
    if (question) {
        Button(set, box, "menu", "menu-questionbox-yes_btr", box.x + 50, box.y + 136, 130, 44, 0xFF8A6A34u, "Yes");
        Button(set, box, "menu", "menu-questionbox-no_btr", box.x + 220, box.y + 136, 130, 44, 0xFF8A6A34u, "No");
    } else {
        Button(set, box, "menu", "menu-questionbox-ok_btr", box.x + 135, box.y + 136, 130, 44, 0xFF8A6A34u, "OK");
    }
    root.children.push_back(box);
    set.Pack(question ? "graphics\\ui\\menu\\question_box.gfx" : "graphics\\ui\\menu\\message_box.gfx",
             SceneFile(root));
}

} // namespace

void AddDemoMenuActionTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"StartGame_EndGameQ", u"A game is running. End it and start a new one?")
        .Add(u"SaveOverwrite", u"A save of this name exists. Overwrite it?")
        .Add(u"DeleteSave", u"Delete the chosen save?");
}

void AddDemoHudTabs(DemoSet& set, kit::TileDesc& frame, kit::TileDesc& panels, const std::string& className,
                    uint32_t accent)
{
    const std::string key = className;
    constexpr int kTabWidth = 48, kTabHeight = 28;

    // The bar's other two toggles, beside the inventory toggle.
    Button(set, frame, key, "mainmiddle_bt2", 280, kFrameTop + 72, 72, 32, accent, "Menu");
    Button(set, frame, key, "mainbottom_bt2", 360, kFrameTop + 72, 72, 32, accent, "Quit");

    // The shop's and the chest's page tabs over their cells (which lie
    // where the left bag's do), and the shop's modes under them.
    for (const char* kind : {"shop", "chest"}) {
        const bool shop = kind[0] == 's';
        kit::TileDesc* panel = Child(panels, shop ? "shoppingbg_uic" : "chestbg_uic");
        if (!panel)
            continue;
        for (int page = 1; page <= 5; ++page) {
            const std::string label = std::to_string(page);
            Button(set, *panel, key, kind + std::to_string(page) + "_btn", panel->x + 4 + (page - 1) * 52,
                   hud::kTabRowY, kTabWidth, kTabHeight, accent, label.c_str());
        }
        if (!shop)
            continue;
        const struct {
            const char* name;
            const char* label;
        } modes[] = {{"shopbuy_bt2", "Buy"},     {"shopsell_bt2", "Sell"},   {"shopidentify_bt2", "Ident"},
                     {"shoprepair_bt2", "Repair"}, {"shopsteal_bt2", "Steal"}, {"shopexit_bt2", "Leave"}};
        // Six to the column's width: as tall as the tabs, so that their
        // labels take the tabs' smaller letters and fit.
        for (int i = 0; i < 6; ++i)
            Button(set, *panel, key, modes[i].name, panel->x + 4 + i * 58, hud::kPanelBottom - 8 - kTabHeight, 54,
                   kTabHeight, accent, modes[i].label);
    }
}

bool AddDemoMenuActions(DemoSet& set, std::string*)
{
    const DemoFontInUse font(set);
    AddQuestionBox(set, true);
    AddQuestionBox(set, false);
    return true;
}

} // namespace demo
