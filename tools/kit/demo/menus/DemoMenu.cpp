// The menu pages of the demo, drawn with plain shapes and labelled in the
// demo's font:
//  - "graphics\ui\menu\main_menu.gfx": the root "menu-main_uic" (1024 x 768)
//    with the column of menu buttons; its sub-pages come from their own
//    files, each a panel of the same place on the right: main_table
//    ("menu-titlepage_uic"), difficulty, load_game, save_game, options,
//    options_audio, options_video, options_controls, options_cinematics and
//    credits. List pages hold a scrolled window ("..._ca_sb" with its up and
//    down buttons, shaft and rider); every page has its title window.
//  - "graphics\ui\quitgame.gfx": the quit question over everything.
//  - "graphics\ui\act\act1.gfx" and "graphics\ui\act\act_dialog.gfx": the
//    first act's title picture and the dialog with "actintro_dw" and
//    "act-ok_btr" that is put over it.
//  - The rows the game opens in the list windows: options_audio_bar.gfx
//    (a title and a volume slider), options_video_float.gfx,
//    options_controls_float.gfx and load_save_floatbox.gfx.
//  - "menu.cfg": a start configuration without a level, which shows the
//    intro video and then the main menu.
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
#include "tools/kit/foundation/TagTableWriter.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\ui\\menu\\demo\\";
constexpr int kPageWidth = 1024, kPageHeight = 768;
// The place of every sub-page on the menu page.
constexpr int kPanelX = 300, kPanelY = 80, kPanelWidth = 680, kPanelHeight = 620;
constexpr uint32_t kAccent = 0xFFB08A4Au;

using pictures::Pixels;
using pictures::TgaOfPixels;

// Writes the text in the demo's font, centred at (cx, cy) of the picture;
// the alpha of the pixels stays.
void Write(int w, int h, std::vector<uint32_t>& pixels, const char* text, int cx, int cy, int size, uint32_t colour)
{
    pictures::DrawText(w, h, pixels, text, size, colour,
                       [cx, cy](SIZE extent) { return POINT{cx - extent.cx / 2, cy - extent.cy / 2}; });
}

// A bordered panel, optionally with a title along its top.
std::string Panel(int w, int h, uint32_t fill, const char* title = nullptr)
{
    std::vector<uint32_t> pixels = Pixels(w, h, [&](int x, int y) {
        const bool border = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        return border ? kAccent : fill;
    });
    if (title)
        Write(w, h, pixels, title, w / 2, 30, 26, 0xE8D8B0u);
    return TgaOfPixels(w, h, pixels);
}

// A button face: raised ("normal"), sunk and bright ("lock") or grey ("unuse").
std::string Face(int w, int h, const std::string& state, const char* label)
{
    const bool lock = state == "lock", unuse = state == "unuse";
    std::vector<uint32_t> pixels = Pixels(w, h, [&](int x, int y) {
        if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
            return lock ? 0xFF202020u : 0xFFE0D0A0u;
        return unuse ? 0xFF505050u : lock ? 0xFF8A6A34u : 0xFF4A3A24u;
    });
    if (label)
        Write(w, h, pixels, label, w / 2, h / 2, 16, lock ? 0xFFFFFFu : unuse ? 0x9A9A9Au : 0xF0E0C0u);
    return TgaOfPixels(w, h, pixels);
}

kit::AniDesc Picture(const std::vector<std::string>& names, int x, int y, int w, int h, int32_t state)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(kFolder + name);
    return pictures::Ani(paths, x, y, w, h, state);
}

using pictures::ShowMove;

class MenuWriter {
public:
    explicit MenuWriter(DemoSet& set) : set(set) {}

    void Put(const std::string& name, const std::string& image) { set.Pack(kFolder + name, image); }

    // A named object over a new front sprite of the node.
    void Object(kit::TileDesc& node, const std::string& name, const kit::AniDesc& sprite)
    {
        const int32_t move = int32_t(node.back.size() + node.front.size());
        node.front.push_back(sprite);
        node.groups.push_back(kit::TileGroupDesc{name, 0, ShowMove(move)});
    }

    // A button of three faces (their picture names carry the state words).
    void Button(kit::TileDesc& node, const std::string& name, int x, int y, int w, int h, const char* label)
    {
        std::vector<std::string> faces;
        for (const char* state : {"normal", "lock", "unuse"}) {
            faces.push_back(name + "_" + state + ".tga");
            Put(faces.back(), Face(w, h, state, label));
        }
        Object(node, name, Picture(faces, x, y, w, h, 3));
    }

    // A text window: an invisible object that gives the window its place.
    void Window(kit::TileDesc& node, const std::string& name, int x, int y, int w, int h)
    {
        Put(name + ".tga", pictures::Tga(w, h, [](int, int) { return 0x00000000u; }));
        Object(node, name, Picture({name + ".tga"}, x, y, w, h, 3));
    }

    // A scrolled window "<base>_ca_sb" with its scroll bar on the right.
    void ScrolledList(kit::TileDesc& node, const std::string& base, int x, int y, int w, int h)
    {
        const int bar = 24;
        // The list's ground is a back picture of the page: the window's rows
        // and texts are drawn before the page's front pictures, so the
        // client area's own picture is clear.
        Window(node, base + "_ca_sb", x, y, w - bar - 8, h);
        const int barX = x + w - bar;
        Button(node, base + "_btnup_sb", barX, y, bar, bar, "^");
        Put(base + "_shaft_sb.tga", Panel(bar, h - 2 * bar, 0xFF2A2016u));
        Object(node, base + "_shaft_sb", Picture({base + "_shaft_sb.tga"}, barX, y + bar, bar, h - 2 * bar, 3));
        Button(node, base + "_rider_sb", barX, y + bar, bar, 48, nullptr);
        Button(node, base + "_btndn_sb", barX, y + h - bar, bar, bar, "v");
    }

    // A sub-page panel of the menu page, with its title window.
    // The title is the title window's text (the menu texts fill it), so the
    // panel's picture carries none.
    kit::TileDesc SubPage(const std::string& panel, const std::string& titleWindow)
    {
        kit::TileDesc page;
        page.name = panel;
        page.x = kPanelX, page.y = kPanelY, page.width = kPanelWidth, page.height = kPanelHeight;
        Put(panel + ".tga", Panel(kPanelWidth, kPanelHeight, 0xF0241A12u));
        page.back.push_back(Picture({panel + ".tga"}, kPanelX, kPanelY, kPanelWidth, kPanelHeight, 1));
        Window(page, titleWindow, kPanelX + 40, kPanelY + 8, kPanelWidth - 80, 48);
        return page;
    }

    // The scene file of the tree (packed, version 0).
    void Scene(const std::string& path, const kit::TileDesc& root, int width, int height)
    {
        kit::ByteBuilder scene;
        scene.Tag("LGFX").I32(0).U8(0).I32s({0, 0, width, height}).U8(1).Raw(kit::PackedTileGfx(root));
        set.Pack(path, std::string(scene.bytes.begin(), scene.bytes.end()));
    }

private:
    DemoSet& set;
};

void AddMenuPage(MenuWriter& w)
{
    kit::TileDesc root;
    root.name = "menu-main_uic";
    root.width = kPageWidth, root.height = kPageHeight;
    w.Put("menu.tga", TgaOfPixels(kPageWidth, kPageHeight, [] {
              std::vector<uint32_t> pixels = Pixels(kPageWidth, kPageHeight, [](int x, int y) {
                  const uint32_t shade = uint32_t(16 + (y * 24) / kPageHeight);
                  const uint32_t check = uint32_t((x / 32 + y / 32) % 2) * 3;
                  return 0xFF000000u | (shade + 6) << 16 | (shade + 2) << 8 | (shade + check);
              });
              Write(kPageWidth, kPageHeight, pixels, "Tarrowmere", 150, 50, 40, 0xE0B060u);
              return pixels;
          }()));
    root.back.push_back(Picture({"menu.tga"}, 0, 0, kPageWidth, kPageHeight, 1));
    const struct {
        const char* name;
        const char* label;
    } buttons[] = {{"menu-newgame_btn", "New game"},   {"menu-resumegame_btr", "Resume"},
                   {"menu-savegame_btn", "Save game"}, {"menu-loadgame_btn", "Load game"},
                   {"menu-options_btn", "Options"},    {"menu-credits_btn", "Credits"},
                   {"menu-exit_btr", "Exit"}};
    for (int i = 0; i < 7; ++i)
        w.Button(root, buttons[i].name, 40, 140 + i * 64, 220, 44, buttons[i].label);
    w.Scene("graphics\\ui\\menu\\main_menu.gfx", root, kPageWidth, kPageHeight);
}

void AddSubPages(MenuWriter& w)
{
    const int left = kPanelX + 40, top = kPanelY + 90;
    auto scene = [&](const char* file, const kit::TileDesc& page) {
        w.Scene(std::string("graphics\\ui\\menu\\") + file, page, kPageWidth, kPageHeight);
    };
    {
        kit::TileDesc page = w.SubPage("menu-titlepage_uic", "menu-titlepage-title_dw");
        w.Window(page, "menu-tarrowmere-version_dw", kPanelX + kPanelWidth - 200, kPanelY + kPanelHeight - 60, 180,
                 40);
        scene("main_table.gfx", page);
    }
    {
        kit::TileDesc page = w.SubPage("menu-newgame-difficulty_uic", "menu-newgame-difficulty-title_dw");
        const char* const levels[][2] = {{"menu-newgame-difficulty-easy_btr", "Easy"},
                                         {"menu-newgame-difficulty-medium_btr", "Medium"},
                                         {"menu-newgame-difficulty-hard_btr", "Hard"}};
        for (int i = 0; i < 3; ++i)
            w.Button(page, levels[i][0], kPanelX + 230, top + 40 + i * 80, 220, 48, levels[i][1]);
        w.Button(page, "menu-newgame-single_btr", kPanelX + 230, top + 300, 220, 48, "Last difficulty");
        scene("difficulty.gfx", page);
    }
    for (const char* kind : {"loadgame", "savegame"}) {
        const std::string base = std::string("menu-") + kind;
        kit::TileDesc page = w.SubPage(base + "_uic", base + "-title_dw");
        w.ScrolledList(page, base, left, top, kPanelWidth - 80, 440);
        const bool load = kind[0] == 'l';
        w.Button(page, base + (load ? "-load_btr" : "-save_btr"), kPanelX + 150, kPanelY + kPanelHeight - 80, 160,
                 44, load ? "Load" : "Save");
        w.Button(page, base + "-delete_btr", kPanelX + 370, kPanelY + kPanelHeight - 80, 160, 44, "Delete");
        scene(load ? "load_game.gfx" : "save_game.gfx", page);
    }
    {
        kit::TileDesc page = w.SubPage("menu-options_uic", "menu-options-title_dw");
        const char* const entries[][2] = {{"menu-options-audio_btr", "Audio"},
                                          {"menu-options-video_btr", "Video"},
                                          {"menu-options-controls_btr", "Controls"},
                                          {"menu-options-cinematics_btr", "Cinematics"}};
        for (int i = 0; i < 4; ++i)
            w.Button(page, entries[i][0], kPanelX + 230, top + 20 + i * 80, 220, 48, entries[i][1]);
        scene("options.gfx", page);
    }
    const struct {
        const char* kind;
        const char* file;
        bool ok;
    } options[] = {{"audio", "options_audio.gfx", true},
                   {"video", "options_video.gfx", true},
                   {"controls", "options_controls.gfx", true}};
    for (const auto& o : options) {
        const std::string base = std::string("menu-options-") + o.kind;
        kit::TileDesc page = w.SubPage(base + "_uic", base + "-title_dw");
        w.ScrolledList(page, base, left, top, kPanelWidth - 80, 380);
        w.Button(page, base + "-ok_btr", kPanelX + 150, kPanelY + kPanelHeight - 80, 160, 44, "OK");
        w.Button(page, base + "-back_btr", kPanelX + 370, kPanelY + kPanelHeight - 80, 160, 44, "Back");
        if (std::strcmp(o.kind, "controls") != 0)
            w.Button(page, base + "-default_btr", kPanelX + 10, kPanelY + kPanelHeight - 80, 130, 44, "Default");
        scene(o.file, page);
    }
    {
        kit::TileDesc page =
            w.SubPage("menu-options-cinematics_uic", "menu-options-cinematics-title_dw");
        w.Window(page, "menu-options-cinematics-text_dw", left, top, kPanelWidth - 80, 300);
        w.Button(page, "menu-options-cinemtics-back_btr", kPanelX + 260, kPanelY + kPanelHeight - 80, 160, 44,
                 "Back");
        scene("options_cinematics.gfx", page);
    }
    {
        kit::TileDesc page = w.SubPage("menu-credits_uic", "menu-credits-title_dw");
        w.ScrolledList(page, "menu-credits", left, top, kPanelWidth - 80, 460);
        scene("credits.gfx", page);
    }
}

void AddQuitPage(MenuWriter& w)
{
    kit::TileDesc root;
    root.name = "quitgame";
    root.width = kPageWidth, root.height = kPageHeight;
    kit::TileDesc box;
    box.name = "quitgame-box";
    box.x = 362, box.y = 284, box.width = 300, box.height = 200;
    w.Put("quitgame.tga", Panel(box.width, box.height, 0xF0241A12u, "Leave the game?"));
    box.back.push_back(Picture({"quitgame.tga"}, box.x, box.y, box.width, box.height, 1));
    w.Button(box, "quityes_btr", box.x + 30, box.y + 120, 110, 44, "Yes");
    w.Button(box, "quitno_btr", box.x + 160, box.y + 120, 110, 44, "No");
    root.children.push_back(box);
    w.Scene("graphics\\ui\\quitgame.gfx", root, kPageWidth, kPageHeight);
}

void AddActPages(MenuWriter& w)
{
    kit::TileDesc act;
    act.name = "act1";
    act.width = kPageWidth, act.height = kPageHeight;
    w.Put("act1.tga", TgaOfPixels(kPageWidth, kPageHeight, [] {
              std::vector<uint32_t> pixels = Pixels(kPageWidth, kPageHeight, [](int, int y) {
                  const uint32_t shade = uint32_t(20 + (y * 40) / kPageHeight);
                  return 0xFF000000u | shade << 16 | shade << 8 | (shade + 30);
              });
              Write(kPageWidth, kPageHeight, pixels, "Act I", kPageWidth / 2, 200, 64, 0xE0C890u);
              return pixels;
          }()));
    act.back.push_back(Picture({"act1.tga"}, 0, 0, kPageWidth, kPageHeight, 1));
    w.Scene("graphics\\ui\\act\\act1.gfx", act, kPageWidth, kPageHeight);

    kit::TileDesc dialog;
    dialog.name = "act_dialog";
    dialog.x = 162, dialog.y = 420, dialog.width = 700, dialog.height = 300;
    w.Put("act_dialog.tga", Panel(dialog.width, dialog.height, 0xE0181410u));
    dialog.back.push_back(Picture({"act_dialog.tga"}, dialog.x, dialog.y, dialog.width, dialog.height, 1));
    w.Window(dialog, "actintro_dw", dialog.x + 20, dialog.y + 16, dialog.width - 40, 200);
    w.Button(dialog, "act-ok_btr", dialog.x + 270, dialog.y + 236, 160, 44, "Continue");
    w.Scene("graphics\\ui\\act\\act_dialog.gfx", dialog, kPageWidth, kPageHeight);
}

// The rows that the game opens in the list windows: an audio volume with
// its slider, a video mode, a control and a saved game.
void AddFloatBoxes(MenuWriter& w)
{
    auto row = [](const char* name, int width, int height) {
        kit::TileDesc root;
        root.name = name;
        root.width = width, root.height = height;
        return root;
    };
    kit::TileDesc audio = row("opt-audio-row", 560, 48);
    w.Window(audio, "menu-fb-opt-slider-title_dw", 0, 4, 200, 40);
    w.Button(audio, "opt-horiz-slider_btnlft_hsl", 210, 12, 24, 24, "<");
    w.Put("opt-horiz-slider_shaft_hsl.tga", Panel(280, 16, 0xFF2A2016u));
    w.Object(audio, "opt-horiz-slider_shaft_hsl", Picture({"opt-horiz-slider_shaft_hsl.tga"}, 236, 16, 280, 16, 3));
    w.Button(audio, "opt-horiz-slider_rider_hsl", 236, 12, 20, 24, nullptr);
    w.Button(audio, "opt-horiz-slider_btnrght_hsl", 518, 12, 24, 24, ">");
    w.Scene("graphics\\UI\\menu\\options_audio_bar.gfx", audio, 560, 48);

    kit::TileDesc video = row("opt-video-row", 560, 40);
    w.Window(video, "menu-fb-opt-video-text_dw", 0, 0, 440, 40);
    w.Button(video, "menu-fb-video_bt2", 450, 4, 100, 32, "Use");
    w.Scene("graphics\\UI\\menu\\options_video_float.gfx", video, 560, 40);

    kit::TileDesc control = row("opt-control-row", 560, 40);
    w.Window(control, "menu-fb-opt-control-title_dw", 0, 0, 200, 40);
    w.Window(control, "menu-fb-opt-control-text_dw", 210, 0, 350, 40);
    w.Scene("graphics\\UI\\menu\\options_controls_float.gfx", control, 560, 40);

    // Each row is placed below the rows before it and then raised by kRaise:
    // a clear band of that height above the row's button keeps the raised
    // row off the one above it, so that no click reaches two rows.
    constexpr int kRaise = 5, kRowHeight = 48;
    kit::TileDesc save = row("loadsave-row", 560, kRaise + kRowHeight);
    w.Put("loadsave_band.tga", pictures::Tga(560, kRaise + kRowHeight, [](int, int) { return 0x00000000u; }));
    save.back.push_back(Picture({"loadsave_band.tga"}, 0, 0, 560, kRaise + kRowHeight, 1));
    w.Button(save, "menu-fb-loadsave_bt2", 0, kRaise, 560, kRowHeight, nullptr);
    // A node's windows are drawn before its front pictures: the texts sit in
    // a child node so that they are drawn over the row's button.
    kit::TileDesc saveTexts = row("loadsave-row-texts", 560, kRaise + kRowHeight);
    w.Window(saveTexts, "menu-fb-loadsave-title_dw", 10, kRaise + 4, 250, 40);
    w.Window(saveTexts, "menu-fb-loadsave-comment_dw", 270, kRaise + 4, 280, 40);
    save.children.push_back(saveTexts);
    w.Scene("graphics\\UI\\menu\\load_save_floatbox.gfx", save, 560, kRaise + kRowHeight);
}

} // namespace

void AddDemoMenuTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"NewSaveId", u"Save")
        .Add(u"SoundVolume_Music", u"Music")
        .Add(u"SoundVolume_Ambient", u"Ambience")
        .Add(u"SoundVolume_Player", u"Your character")
        .Add(u"SoundVolume_OtherChar", u"Other characters")
        .Add(u"SoundVolume_OtherAction", u"Other actions")
        .Add(u"SoundVolume_UI", u"Interface");
}

bool AddDemoMenu(DemoSet& set, std::string* error)
{
    {
        // The labels are drawn in the demo's TrueType face.
        const pictures::DemoFontInUse font(set);
        MenuWriter writer(set);
        AddMenuPage(writer);
        AddSubPages(writer);
        AddQuitPage(writer);
        AddActPages(writer);
        AddFloatBoxes(writer);
    }
    // A start without a level: the intro video, then the main menu.
    const std::string menu = "; The demo from its main menu.\r\n"
                             "gametype=single\r\n"
                             "player_maintype=priest\r\n"
                             "sound=yes\r\n";
    return set.WriteLoose(kMenuConfigName, menu, error);
}

} // namespace demo
