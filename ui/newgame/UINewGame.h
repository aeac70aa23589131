// The two full-screen pages of a new game: class selection
// ("graphics\UI\menu\select_player.gfx"), where each class has an intro and
// a loiter animation, and the attribute page ("graphics\UI\menu\attrib.gfx")
// with the portraits of the chosen class, one shown at a time at the
// position object "newgame-attribs-portraitpos".
//
// Classes here: 0 paladin, 1 priest, 2 thief. A chosen class is handed to
// the game (through the UI's event callback, as a click on
// "newgame-selectplayer-<class>_vbe") once its intro has played; the game
// then switches to the attribute page and the class's four portraits are
// added.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/trees/TileGfx.h"

class Animation;
class Interactive;
class LevelGfx;
class UI;

class UINewGame : public TileGfx::TileGfxCallback {
public:
    static constexpr const char* kClassPageFile = "graphics\\UI\\menu\\select_player.gfx";
    static constexpr const char* kAttributesPageFile = "graphics\\UI\\menu\\attrib.gfx";

    UINewGame() = default;
    ~UINewGame() override;
    UINewGame(const UINewGame&) = delete;
    UINewGame& operator=(const UINewGame&) = delete;

    // The class page (the attribute page goes); an existing one stays as it
    // is. The UI sets the page up (null: no set-up).
    void ShowClassSelection(UI* npUI);
    // The attribute page (the class page goes).
    void ShowAttributes(UI* npUI);
    void DestroyClassPage();
    void DestroyAttributesPage();
    // The class page's root, else the attribute page's, else null.
    TileGfx* GetCurrentPageRoot() const;

    // Starts the class's intro; the class is handed over when it has played.
    void SelectClass(UI* npUI, int chosen);
    // "paladin-", "priest-" or "thief-" + "intro" or "loiter" on the class
    // page; null without one.
    Interactive* FindClassObject(int classIndex, bool intro) const;
    bool IsIntroPlaying() const;

    // Once per frame before the pages are drawn: the animations, and the
    // hand-over of a chosen class.
    void Update();
    void DisplayPages();
    void SetStartTime(int64_t time, bool force);

    // Centres the portrait on the position object and keeps it; false (not
    // kept) without an attribute page, a box or the position object.
    bool AddPortrait(Animation* npPortrait);
    void NextPortrait();
    void PreviousPortrait();
    int GetPortraitIndex() const { return portraitIndex; }
    int GetPortraitCount() const { return int(portraits.size()); }

    // The shown portrait over the attribute page.
    void Draw(TileGfx* node, const Rect* clip, Movable** objects, int first, int end, int dx, int dy) override;

    LevelGfx* classPage = nullptr;     // owned
    LevelGfx* attributePage = nullptr; // owned

private:
    void DestroyPage(LevelGfx*& page);

    std::vector<Animation*> portraits; // owned
    int portraitIndex = 0;
    UI* ui = nullptr;
    bool classChosen = false;
    int chosenClass = 1;
};
