// The game's on-screen texts and maps on a double of the game's services
// (the interaction's recording double, with text windows that are
// rectangles sized by their text, an automap and a rules engine of set
// answers), a local player in a level with a scene, a mouse moved by the
// test, and localized texts written for the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Input.h"
#include "foundation/LocalizedTexts.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "scene/level/LevelGfx.h"
#include "tests/app/game/GameKit.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "world/items/ItemTypes.h"

namespace textkit {

// A text window: 8 pixels per character and 16 per line (at least one line).
struct FakeWindow {
    // The fake sets this from the text once at creation; later text changes leave it alone, and
    // only moving and widening alter it.
    Rect rect{};
    std::u16string text;
    uint32_t colour = 0;
    // The four layout numbers of CreateTextBox in the order they were passed.
    int layout[4] = {};
    bool layoutFlag = false;
    uint32_t background = 0;
    // The margin of the last WidenWindow call, not a sum over several calls.
    int widenedBy = 0;
    bool belowPage = false;
};

// Tests set the public members as answers for the game (objects, itemArea, hostile, weapon) and
// read others back as its record (windows, markers, maskBounds). Most overrides ignore the
// arguments they leave unnamed, so a test cannot notice a wrong value there.
class TextServices final : public gamekit::FakeServices {
public:
    static constexpr int kCharWidth = 8;
    static constexpr int kLineHeight = 16;

    // Gives the text's box with its top left corner at (x, y). "ab\ncde" at (10, 20) has two lines
    // and a longest line of 3, so the result is (10, 20) to (34, 52). An empty text has no width
    // but is still 16 high.
    static Rect SizeFor(int x, int y, const std::u16string& text)
    {
        int lines = 1, longest = 0, current = 0;
        for (char16_t c : text) {
            if (c == u'\n') {
                ++lines;
                current = 0;
            } else {
                // The longest line is updated at each character, so the last line counts without a
                // closing newline.
                longest = std::max(longest, ++current);
            }
        }
        return Rect{x, y, x + longest * kCharWidth, y + lines * kLineHeight};
    }

    // Frees the windows the game left open. DeleteWindow takes its window out of the map first, so
    // none is deleted twice here. The map scene belongs to this object too, and a test that sets
    // one must not delete it.
    ~TextServices() override
    {
        for (auto& [window, data] : windows)
            delete window;
        delete mapScene;
    }

    // ---- text windows
    DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float, float, int a,
                                int b, int c, int d, int, bool layoutFlag, uint32_t background) override
    {
        // The refusal comes before anything is recorded, so neither `created` nor `windows` shows
        // the attempt.
        if (refuseWindows)
            return nullptr;
        auto* window = new DialogWindow;
        // The entry is made by this lookup. References into a std::map stay valid when other
        // windows are added, and the text has to be stored before SizeFor measures it.
        FakeWindow& w = windows[window];
        w.text = npText;
        w.rect = SizeFor(x, y, w.text);
        w.layout[0] = a, w.layout[1] = b, w.layout[2] = c, w.layout[3] = d;
        w.layoutFlag = layoutFlag;
        w.background = background;
        ++created;
        return window;
    }
    void PutTextBoxBelowPage(DialogWindow* npWindow) override
    {
        // A failed ASSERT leaves the function, so the lookup below cannot add an entry for an
        // unknown window.
        ASSERT_EQ(windows.count(npWindow), 1u);
        windows[npWindow].belowPage = true;
    }
    void DeleteWindow(DialogWindow* npWindow) override
    {
        // Leaving here on a failure also keeps an unknown pointer from reaching delete.
        ASSERT_EQ(windows.count(npWindow), 1u) << "a window deleted twice or never made";
        windows.erase(npWindow);
        delete npWindow;
        ++deleted;
    }
    Rect GetWindowRect(DialogWindow* npWindow) override
    {
        // An unknown window gets the empty rectangle here, while the calls below that use at()
        // throw std::out_of_range for it.
        return windows.count(npWindow) ? windows[npWindow].rect : Rect::Empty();
    }
    void MoveWindowBy(DialogWindow* npWindow, int dx, int dy) override
    {
        Rect& r = windows.at(npWindow).rect;
        r = Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    // The margin is added on both sides: a window from 100 to 140 widened by 5 runs from 95 to
    // 145. Top and bottom stay.
    void WidenWindow(DialogWindow* npWindow, int windowMargin, int) override
    {
        FakeWindow& w = windows.at(npWindow);
        w.rect.left -= windowMargin;
        w.rect.right += windowMargin;
        w.widenedBy = windowMargin;
    }
    // The part's number is ignored: a window has a single colour here, and the last call sets it
    // for the whole text.
    void SetTextColour(DialogWindow* npWindow, int, uint32_t argb) override { windows.at(npWindow).colour = argb; }
    uint32_t GetTextColour(DialogWindow* npWindow, int) override { return windows.at(npWindow).colour; }
    void RemoveTextPart(DialogWindow* npWindow, int) override
    {
        // Whichever part is named, the whole text goes. The rectangle keeps the size of the old
        // text.
        windows.at(npWindow).text.clear();
        windows.at(npWindow).colour = 0xFF000000u; // a new part has the window's colour
    }
    void AddTextPart(DialogWindow* npWindow, const char16_t* npText, int, int, int, int, float, float) override
    {
        // Parts are joined without a separator and the rectangle is not measured again, so a test
        // sees the full text but the size from creation.
        windows.at(npWindow).text += npText;
    }

    // ---- pages and objects
    bool GetMenuPageSize(int* npWidth, int* npHeight) override { return false; }
    bool HitTestObject(const char* npName, int x, int y) override
    {
        // Only objects the test has put in `objects` can be hit; an unlisted name is a miss, not
        // an error.
        auto it = objects.find(npName);
        return it != objects.end() && it->second.Contains(x, y);
    }
    bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) override
    {
        // The point is ignored: the test decides the target by filling itemArea. Without one the
        // outputs stay untouched.
        if (itemArea.empty())
            return false;
        *npArea = itemArea;
        *npColumn = itemColumn;
        *npRow = itemRow;
        return true;
    }
    bool GetListRowUnderPoint(const char* npList, int, int, std::string* npRow) override
    {
        // Only this one list has rows, so a question about another list fails even while listRow
        // is set.
        if (listRow.empty() || std::string(npList) != "skillstable_sb")
            return false;
        *npRow = listRow;
        return true;
    }
    bool IsPortraitUnderPoint(int levelSlot, int being, int, int) override
    {
        return portrait == std::make_pair(levelSlot, being);
    }

    // ---- the automap
    bool LoadMap(const char* npPath) override
    {
        // The path is recorded before the outcome is known, so failed loads are listed as well.
        mapLoads.push_back(npPath);
        return mapScene != nullptr;
    }
    LevelGfx* GetMapScene() override { return mapScene; }
    void CreateMask(int columns, int rows) override
    {
        maskColumns = columns;
        maskRows = rows;
        // For 10 columns a row takes 26 bytes, not 20. Code that steps by the width instead of the
        // pitch writes to the wrong bytes, and the fill value lets a test tell which bytes were
        // left alone, padding included.
        maskPitch = columns * 2 + 6; // rows padded, as textures are
        texels.assign(size_t(maskPitch) * rows, 0xEE);
    }
    bool LockMask(uint8_t** npTexels, int* npPitch) override
    {
        // Locking fails until CreateMask has given the mask some bytes, and a failed lock is not
        // counted. The pointer handed out is good until the next CreateMask, which may move the
        // buffer.
        if (texels.empty())
            return false;
        *npTexels = texels.data();
        *npPitch = maskPitch;
        ++locks;
        return true;
    }
    // Counted without looking at `locks`; a test compares the two numbers to see that each lock
    // was released.
    void UnlockMask() override { ++unlocks; }
    void SetMaskBounds(const Rect& bounds) override { maskBounds.push_back(bounds); }
    // Markers are only remembered, not owned, and one that is added twice is listed twice.
    void AddMarker(Movable* npMarker) override { markers.push_back(npMarker); }
    void RemoveMarker(Movable* npMarker) override
    {
        // Only the first match goes. The ASSERT leaves before the erase, because erasing end() is
        // undefined.
        auto it = std::find(markers.begin(), markers.end(), npMarker);
        ASSERT_NE(it, markers.end()) << "a marker removed that was not on the map";
        markers.erase(it);
    }

    // The live windows; counts of all made and deleted.
    std::map<DialogWindow*, FakeWindow> windows;
    int created = 0, deleted = 0;
    bool refuseWindows = false;
    std::map<std::string, Rect> objects; // interface objects and where they are
    std::string itemArea;                // the item area under the mouse (empty: none)
    int itemColumn = 0, itemRow = 0;
    std::string listRow;
    std::pair<int, int> portrait{-1, -1};

    LevelGfx* mapScene = nullptr; // owned; LoadMap fails without it
    std::vector<std::string> mapLoads;
    int maskColumns = 0, maskRows = 0, maskPitch = 0;
    std::vector<uint8_t> texels;
    int locks = 0, unlocks = 0;
    std::vector<Rect> maskBounds;
    std::vector<Movable*> markers;

    // ---- the rules engine
    int64_t GetRulesTime() override { return time; }
    // The pair has a direction: {0, 5} makes being 0 see 5 as hostile, not the other way round.
    // The level slot is ignored.
    bool IsHostile(int levelSlot, int being, int other) override { return hostile.count({being, other}) != 0; }
    // Every being carries the same record. The rating and damage calls below compare against this
    // address, so a copy of the weapon or a null gets -1.
    const ItemRecord* GetWeapon(int, int) override { return &weapon; }
    int GetAttackRating(int, int being, const ItemRecord* npWeapon) override
    {
        // The being's number is part of the answer, so a mix-up shows: being 3 has 43 here and 33
        // for armour.
        return npWeapon == &weapon ? 40 + being : -1;
    }
    int GetArmourRating(int, int being) override { return 30 + being; }
    int GetMinDamage(int, int being, const ItemRecord* npWeapon) override { return npWeapon == &weapon ? 2 : -1; }
    int GetMaxDamage(int, int being, const ItemRecord* npWeapon) override { return npWeapon == &weapon ? 9 : -1; }
    int GetItemPrice(int, const ItemRecord& item, int popularity, bool buying) override
    {
        // With popularity 7 buying costs 1007 and selling brings 107, so a text shows both which
        // price was asked for and which popularity was passed on.
        return (buying ? 1000 : 100) + popularity;
    }
    int GetRepairPrice(int, const ItemRecord&, int popularity) override { return 500 + popularity; }
    int GetIdentifyPrice(int, int popularity) override { return 50 + popularity; }
    int GetSellBlocker(const ItemRecord& item) override { return sellBlocker; }
    // Looks at the items of itemsAt; taking goes to the interaction's double.
    bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly) override
    {
        if (!lookOnly)
            return FakeServices::TakeItem(levelSlot, being, place, index, npOut, lookOnly);
        // A look leaves the item in itemsAt, so it can be repeated. On a miss *npOut is not
        // written.
        auto it = itemsAt.find({being, place, index});
        if (it == itemsAt.end())
            return false;
        *npOut = it->second;
        return true;
    }
    bool GetChestItemAt(int, int container, int column, int row, ItemRecord* npOut) override
    {
        auto it = chestItems.find({container, column, row});
        if (it == chestItems.end())
            return false;
        *npOut = it->second;
        return true;
    }
    int64_t time = 100000;
    std::set<std::pair<int, int>> hostile; // (being, other)
    ItemRecord weapon;
    int sellBlocker = 0;
    std::map<std::tuple<int, int, int>, ItemRecord> itemsAt;    // (being, place, index)
    std::map<std::tuple<int, int, int>, ItemRecord> chestItems; // (container, column, row)
};

// Adds no behaviour of its own; the window exists only so that the input has one to work with.
inline LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// The local player (slot 0) controls being 0 of the level in slot 2, whose
// scene views (1000, 2000) to (1800, 2600) at scale 1; the drawing base's
// view is the same, and the screen is 1024 x 768.
class TextsTest : public gamekit::GameTest {
protected:
    static constexpr int kSlot = 2;
    static constexpr Rect kView{1000, 2000, 1800, 2600};

    // The base's SetUp has to run first, since it provides the game used here. The services and
    // the scene must be in place before the test calls into the game.
    void SetUp() override
    {
        GameTest::SetUp();
        services = new TextServices;
        game->SetServices(services);
        level = PutLevel(kSlot, "town");
        level->scene = new LevelGfx;
        level->scene->viewRect = kView;
        self = &MakeLocalPlayer(kSlot);
        game->state = Game::kRunning;
        // These are globals that outlive the test, so their old values are kept for TearDown
        // before they are overwritten.
        savedView = g_ViewRect;
        savedScaleX = g_ViewScaleX;
        savedScaleY = g_ViewScaleY;
        g_ViewRect = kView;
        g_ViewScaleX = g_ViewScaleY = 1.0f;
        savedWidth = g_ScreenWidth;
        savedHeight = g_ScreenHeight;
        g_ScreenWidth = 1024;
        g_ScreenHeight = 768;
    }
    void TearDown() override
    {
        g_ViewRect = savedView;
        g_ViewScaleX = savedScaleX;
        g_ViewScaleY = savedScaleY;
        g_ScreenWidth = savedWidth;
        g_ScreenHeight = savedHeight;
        GameTest::TearDown();
        // Only tests that called MakeInput have a window. It goes after the base's teardown, so it
        // is still there while the rest is taken down.
        if (window) {
            DirectInputFeedFocus(window, false); // lets go of every key
            DirectInputFeedFocus(window, true);
            DestroyWindow(window);
            MSG m;
            // Empties the thread's message queue, so that nothing posted to this window is left
            // for the next test.
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                ;
        }
    }

    // Keyboard and mouse on a window of the test's own.
    void MakeInput()
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "TextsTest";
        // The result is not checked on purpose: in a second test of the same process the class
        // already exists, registering fails, and the window is created from the first
        // registration.
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "TextsTest", "TextsTest", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(Input::Create(app->input, window, nullptr, 1024, 768, true));
    }
    void MoveMouse(int x, int y) { app->input->SetCursorPos(x, y); }
    // The key is fed and then read by Update, so the game sees the change at once. It stays down
    // until it is fed again or TearDown takes the focus away.
    void HoldLeftAlt(bool down)
    {
        DirectInputFeedKey(DIK_LMENU, down);
        app->input->Update();
    }

    // A being of the level at (x, y) that the local player perceives.
    gamekit::FakeBeing& Being(int index, int x, int y, const char16_t* npName = u"Someone")
    {
        gamekit::FakeBeing& b = world->Being(level, index);
        b.x = x;
        b.y = y;
        b.name = npName;
        b.Health(10, 10);
        self->perceives.insert(index);
        return b;
    }

    // The boxes' texts in list order.
    std::vector<std::u16string> BoxTexts()
    {
        std::vector<std::u16string> out;
        // at() throws if a box's window has been deleted, so reading the texts also proves that
        // each listed box still has a live window.
        for (const GameTextBox& box : game->textBoxes)
            out.push_back(services->windows.at(box.window).text);
        return out;
    }
    // The index is not checked against the list's count, so a test should first make sure that the
    // box exists.
    FakeWindow& WindowOf(int box) { return services->windows.at(game->textBoxes.data[box].window); }

    // The same object the game was given in SetUp, kept here with its own type so that tests reach
    // the extra members.
    TextServices* services = nullptr;
    Level* level = nullptr;
    gamekit::FakeBeing* self = nullptr;
    HWND window = nullptr;
    Rect savedView{};
    float savedScaleX = 1, savedScaleY = 1;
    uint32_t savedWidth = 0, savedHeight = 0;
};

} // namespace textkit
