// The demo data set: a small, original set of data files that the game
// starts on, written by the mkdemo tool (and by tests that need a whole data
// folder). Each content area has its own file here and one Add function;
// WriteDemoData calls them in turn and then writes what they gathered.
//
// Files the game reads from disk are written loose into the folder (the
// settings files, the start configuration, the TrueType font); everything
// else is packed into archives ("main.dat" unless an area names another).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/dialogue/JournalWriter.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/scene/SceneFileWriter.h"
#include "tools/kit/scene/TileGfxWriter.h"

class LocalizedTextsWriter;

namespace demo {

// The name of the start configuration written into the folder.
constexpr const char* kStartConfigName = "start.cfg";
// The start configuration that leads to the main menu.
constexpr const char* kMenuConfigName = "menu.cfg";
// The demo level: its name, its graphics base (without the class suffix;
// only the priest's "_pri" files exist) and the size of its scene.
constexpr const char* kDemoLevelName = "village";
constexpr const char* kDemoLevelGraphics = "demo_village";
constexpr int kDemoSceneWidth = 1280;
constexpr int kDemoSceneHeight = 960;

// A TGA picture of w x h pixels, each the ARGB value pixel(x, y).
template <class Pixel>
std::string Picture(int w, int h, Pixel pixel)
{
    std::vector<uint32_t> argb(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            argb[size_t(y) * w + x] = pixel(x, y);
    const std::vector<uint8_t> bytes = kit::TgaImage(w, h, argb);
    return std::string(bytes.begin(), bytes.end());
}

// A leaf node of a demo scene: its name, place and size.
kit::TileDesc Leaf(const std::string& name, int x, int y, int w, int h);
// The tile grid of a node: an object whose feet stand at or below the base
// line (node pixels from its top) is drawn after every front sprite, one
// standing above it before the first front sprite.
kit::AniMap BaseLineGrid(const kit::TileDesc& node, int baseLine);
// Adds the segments of a demo scene, divided by the scene's own builder;
// false when its tree can't be read back or divided.
bool DivideScene(kit::SceneDesc& file);

// A start configuration that starts a new game in the demo level.
constexpr const char* kNewGameConfigName = "newgame.cfg";
// The start configurations of a server hosting the demo level (a
// cooperative game), of one hosting a deathmatch in the hills and of a
// client joining either on this machine, and the port they use.
constexpr const char* kServerConfigName = "server.cfg";
constexpr const char* kDeathmatchConfigName = "deathmatch.cfg";
constexpr const char* kClientConfigName = "client.cfg";
constexpr int kDemoNetworkPort = 47310;
// The archive that holds the videos.
constexpr const char* kVideoArchive = "video.dat";

class DemoSet {
public:
    explicit DemoSet(std::string folder) : _folder(std::move(folder)) {}

    const std::string& Folder() const { return _folder; }
    // The path of a file of the set on disk (a game path with backslashes).
    std::string LoosePath(const std::string& gamePath) const;

    // A file for an archive (entry path with backslashes).
    void Pack(const std::string& gamePath, std::string data, const std::string& archive = "main.dat");
    // Whether an archive already holds the file (letter case ignored).
    bool Packed(const std::string& gamePath) const;
    // A loose file, written at once (folders are made as needed).
    bool WriteLoose(const std::string& gamePath, const std::string& data, std::string* error);

    // Writes the gathered archives.
    bool WriteArchives(std::string* error) const;

private:
    std::string _folder;
    std::map<std::string, std::vector<kit::ArchiveFile>> _archives;
};

// The content areas.
bool AddDemoSettings(DemoSet& set, std::string* error); // d3dparams.ini, gfx.ini, the start configuration
bool AddDemoFonts(DemoSet& set, std::string* error);    // the TrueType font, its sheet and the bitmap fonts
bool AddDemoTexts(DemoSet& set, std::string* error);    // Local\texts.txt
bool AddDemoSound(DemoSet& set, std::string* error);    // Data\SndEffs.txt
// Data\AmbientAudioInfo.txt, the area music, the wolf's fight music and the
// environment streams (made by the ffmpeg command) and waves.
bool AddDemoAmbience(DemoSet& set, std::string* error);
bool AddDemoItems(DemoSet& set, std::string* error);    // Data\main.itm, Local\itdesc.txt
bool AddDemoVideo(DemoSet& set, std::string* error);    // Video\movie00.wmv, made by the ffmpeg command
bool AddDemoCharTypes(DemoSet& set, std::string* error); // Data\main.cht, Local\chtdesc.txt, their sounds
bool AddDemoProjectiles(DemoSet& set, std::string* error); // Data\ProjDetails.txt, the archer's .prj, hit sounds
bool AddDemoTrees(DemoSet& set, std::string* error);    // graphics\demo_tree.gfx and its pictures
bool AddDemoScene(DemoSet& set, std::string* error);    // graphics\demo_scene.gfx, a level scene with its segments
// The demo level: its scene (the demo scene), map, path sectors, the levels
// table line and its levels-information entry.
bool AddDemoLevel(DemoSet& set, std::string* error);
// The map-object index of the demo level's garden gate.
uint32_t DemoGateIndex();
bool AddDemoObjectGfx(DemoSet& set, std::string* error); // the arrow's projectile pictures, ground-item pictures
bool AddDemoHolyGround(DemoSet& set, std::string* error); // the area effect of a consecrated spot
// The interface sounds the game plays by name (the item classes' too).
bool AddDemoInterfaceSounds(DemoSet& set, std::string* error);
// The animations of the spell, skill and light effects the game shows.
bool AddDemoEffects(DemoSet& set, std::string* error);
// The HUD pages of the three UI classes ("graphics\UI\thief.gfx", ...).
bool AddDemoHud(DemoSet& set, std::string* error);
// The belt "unislots_uic" of a class's HUD page, which holds "main_uic"
// (DemoHudPanels.cpp).
kit::TileDesc DemoBelt(DemoSet& set, const std::string& className);
// The inventory, the trade pages and the statistics panel of a class's HUD
// page, with their item areas, money counters and good/evil indicator,
// added to the frame "framebtns_uic" (DemoHudPanels.cpp).
void AddDemoHudPanels(DemoSet& set, kit::TileDesc& panels, const std::string& className, uint32_t accent);
// The journal and the spell book of a class's HUD page, added to their own
// node beside "framebtns_uic", and the item-info box, the conversation and
// the console, added to "main_uic" (DemoBookPages.cpp); the float box, icons
// and texts they show.
void AddDemoBookPanels(DemoSet& set, kit::TileDesc& frame, kit::TileDesc& books, const std::string& className,
                       uint32_t accent);
bool AddDemoBookPages(DemoSet& set, std::string* error);
void AddDemoBookTexts(LocalizedTextsWriter& texts);
// The one name of a school of magic (0..6) and of its book across the demo:
// the school's skill name without its "Magic-" prefix ("Theologia" ...), on
// the new-game pages, the character sheet, the spell book's tabs and their
// tooltips, the spell pages and the scrolls' descriptions.
std::string DemoSchoolName(int school);
// The name and the description of a skill (0..32, the skill id - 70) and
// the texts "SkillName_N" and "SkillDesc_N" (DemoSkills.cpp).
std::string DemoSkillName(int skill);
std::string DemoSkillDescription(int skill);
void AddDemoSkillTexts(LocalizedTextsWriter& texts);
// The texts of the button tooltips and the money messages.
void AddDemoTooltipTexts(LocalizedTextsWriter& texts);
// The windows and buttons of a class's statistics panel (pictures under the
// class's prefix), and once the skills table's float box
// "graphics\UI\stats-float-box.gfx" (DemoStatsPage.cpp).
void AddDemoStatsPage(DemoSet& set, kit::TileDesc& stats, const std::string& prefix);
bool AddDemoStatsFloatBox(DemoSet& set, std::string* error);
// The mouse cursors of "graphics\UI\cursor\" and the portraits with their
// blood overlay and frames.
bool AddDemoCursors(DemoSet& set, std::string* error);
// The new-game screens: "graphics\UI\menu\select_player.gfx",
// "graphics\UI\menu\attrib.gfx" and the portraits of each class.
bool AddDemoNewGameScreens(DemoSet& set, std::string* error);
// The automap: its frame page, the markers and the village's map scene.
bool AddDemoAutomap(DemoSet& set, std::string* error);
// The level maps ("Graphics\UI\automap\<level>.GFX"): each of the size of
// the interface's full-screen pages, in whose coordinates the level map
// takes the mouse, so that what it draws stretched to the screen is where a
// click finds it. A map draws its level from (0, 0) to the far corner of
// its walkable part (w x h) as shapes over the parchment, under a layer of
// fog that the exploration mask lifts where the player has seen the level;
// the level's calibration in the levels information (LevelsInfoWriter.cpp)
// says the same.
constexpr int kDemoLevelMapWidth = 1024;
constexpr int kDemoLevelMapHeight = 768;
struct DemoMapShape {
    int x1, y1, x2, y2; // in level pixels, the right and bottom edges excluded
    uint32_t colour;    // ARGB
};
void PackDemoLevelMap(DemoSet& set, const std::string& level, int w, int h, const std::vector<DemoMapShape>& shapes);
// The inventory pictures of the demo's items (DemoItemPictures.cpp).
bool AddDemoItemPictures(DemoSet& set, std::string* error);
// The potions' and arrows' inventory pictures and the active belt looks
// (DemoItemUsePictures.cpp).
bool AddDemoItemUsePictures(DemoSet& set, std::string* error);
// The messages of using items and the rank titles of the stats page.
void AddDemoItemUseTexts(LocalizedTextsWriter& texts);
// The main menu page and its sub-pages, the quit page, the first act's title screen.
bool AddDemoMenu(DemoSet& set, std::string* error);
// The menu pages' texts: the proposed save name and the volume rows.
void AddDemoMenuTexts(LocalizedTextsWriter& texts);
// One line of the controls page: the input slots it stands for (key codes,
// the wheel's and the mouse buttons' slots), the keys as shown and what they
// do (DemoControls.cpp).
struct DemoControl {
    std::vector<int> slots;
    const char16_t* keys;
    const char16_t* action;
};
// Every key, button and wheel the game binds, one line each.
const std::vector<DemoControl>& DemoControls();
// The controls page's texts.
void AddDemoControlTexts(LocalizedTextsWriter& texts);
// The question box "graphics\ui\menu\question_box.gfx" (DemoMenuActions.cpp).
bool AddDemoMenuActions(DemoSet& set, std::string* error);
// The texts of the questions and of the shop's refusals.
void AddDemoMenuActionTexts(LocalizedTextsWriter& texts);
// The HUD's shop and chest tabs and the shop modes, added to the trade
// pages in "framebtns_uic", and the bar's menu and quit toggles, added to
// "main_uic".
void AddDemoHudTabs(DemoSet& set, kit::TileDesc& frame, kit::TileDesc& panels, const std::string& className,
                    uint32_t accent);
// The titles of the menu pages and of the stats page, and the credits list
// (DemoMenuTitles.cpp).
void AddDemoMenuTitleTexts(LocalizedTextsWriter& texts);
// Graphics\map_pri.gfx (the world map) and the selection circles.
bool AddDemoWorldMap(DemoSet& set, std::string* error);
// Graphics\Characters (.chr, .lp2 and their pictures), the characters' shadow
// picture and Animations\default.mve.
bool AddDemoCharacters(DemoSet& set, std::string* error);
// The weapons the demo character types of each main layer hold by default
// or in their items: the weapon actions of "Animations\<main layer>.mve".
std::map<std::string, std::set<std::string>> DemoWeaponsByLayer();

// The start configuration of a new game in the demo level: the text, and
// newgame.cfg written with it.
std::string DemoNewGameConfig();
bool AddDemoNewGame(DemoSet& set, std::string* error);
std::string DemoServerConfig();
std::string DemoDeathmatchConfig();
std::string DemoClientConfig();
bool AddDemoNetwork(DemoSet& set, std::string* error); // server.cfg, deathmatch.cfg, client.cfg
// The texts of the new-game pages, added to the demo's localized texts.
void AddDemoNewGameTexts(LocalizedTextsWriter& texts);
// The console messages, tooltip words and spell names the running game shows.
void AddDemoGameMessages(LocalizedTextsWriter& texts);

// The journal: Local\notes.txt, Local\quests.txt; its
// entries and the texts of its messages (the village's first script in its
// levels-information entry gives the quests).
bool AddDemoJournal(DemoSet& set, std::string* error);
std::vector<kit::KitNote> DemoNotes();
std::vector<kit::KitQuest> DemoQuests();
void AddDemoJournalTexts(LocalizedTextsWriter& texts);

// The dialogues: Local\dlg\*.dlg and .dlt for the elder, the wolf, the
// archer, the herb trader, the signpost, the huntress and the drillmaster;
// the texts of their messages.
//
// The huntress joins a player whose popularity with her reaches
// kDemoHunterTrust: a newcomer starts at 50 (a thief at 51, by his
// Rhetoric), and one persuasion that works raises it by 5: her coin answer
// pays kDemoHunterCoin ("pers_money": 25 / (11 - 6) for her temper), her
// flattery, threat and fair-offer answers each have their chance.
constexpr int kDemoHunterTrust = 55;
// The character types a dialogue may bring into the player's party (their
// party portraits are drawn by DemoCursors.cpp).
constexpr const char* kDemoCompanionTypes[] = {"hunter"};
constexpr int kDemoHunterCoin = 25;
// The elder takes a gift of kDemoElderGift coins for the village, which a
// new character can pay from the coins his quest brings: "pers_money"
// raises his liking by 8 / (11 - 7) = 2 for his giving temper (ArchType
// 2), where the huntress's (ArchType 1) would give 8 / (11 - 6) = 1.
constexpr int kDemoElderGift = 8;
bool AddDemoDialogue(DemoSet& set, std::string* error);
void AddDemoDialogueTexts(LocalizedTextsWriter& texts);

// A short original wave (a ".wav" file's bytes) whose sound follows from the name.
std::string MakeDemoWave(const std::string& name);

// Writes the whole set into the folder (made when missing). False with a
// message in *error.
bool WriteDemoData(const std::string& folder, std::string* error);

// Whether a file of a data folder (its path relative to the folder, with
// slashes) still opens as what the game reads it as: a file the game mounts
// as an archive from its folder (HarnelArchive::IsMountedName) and a saved
// game's archive (saves/NAME/save.npk, which the game loads once the file is
// installed) are read entry by entry by the game's own reader. Other files
// are not checked (true). False with why in *error.
bool CheckDemoFile(const std::string& folder, const std::string& path, std::string* error);

} // namespace demo
