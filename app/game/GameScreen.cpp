// The user interface of the game's texts and maps.
#include "app/game/GameScreen.h"

#include "app/Placeholder.h"

namespace {

// Supplies the concrete GameScreen behind CreateDefaultGameScreen. The class sits in the unnamed
// namespace, so other code reaches it only through the GameScreen interface and its virtual calls.
// It declares no fields of its own and therefore carries nothing from one call to the next.
class InterfaceScreen final : public GameScreen {
public:
    DialogWindow* CreateTextBox(int x, int y, const char16_t* npText, const char16_t* npFont, float scaleX,
                                float scaleY, int layoutA, int layoutB, int layoutC, int layoutD, int maxWidth,
                                bool layoutFlag, uint32_t background) override
    {
        TM_PLACEHOLDER(nullptr);
    }
    void DeleteWindow(DialogWindow* npWindow) override { TM_PLACEHOLDER_VOID(); }
    Rect GetWindowRect(DialogWindow* npWindow) override { TM_PLACEHOLDER(Rect::Empty()); }
    void MoveWindowBy(DialogWindow* npWindow, int dx, int dy) override { TM_PLACEHOLDER_VOID(); }
    void WidenWindow(DialogWindow* npWindow, int windowMargin, int clientMargin) override { TM_PLACEHOLDER_VOID(); }
    void SetTextColour(DialogWindow* npWindow, int part, uint32_t argb) override { TM_PLACEHOLDER_VOID(); }
    uint32_t GetTextColour(DialogWindow* npWindow, int part) override { TM_PLACEHOLDER(0xFFE4C38Fu); }
    void RemoveTextPart(DialogWindow* npWindow, int part) override { TM_PLACEHOLDER_VOID(); }
    void AddTextPart(DialogWindow* npWindow, const char16_t* npText, int layoutA, int layoutB, int layoutC,
                     int layoutD, float scaleX, float scaleY) override
    {
        TM_PLACEHOLDER_VOID();
    }

    bool GetMenuPageSize(int* npWidth, int* npHeight) override { TM_PLACEHOLDER(false); }
    bool IsComponentActive(const char* npName) override { TM_PLACEHOLDER(false); }
    bool HitTestObject(const char* npName, int x, int y) override { TM_PLACEHOLDER(false); }
    const char* GetButtonState(const char* npName) override { TM_PLACEHOLDER(nullptr); }
    bool GetItemAreaTarget(int x, int y, std::string* npArea, int* npColumn, int* npRow) override
    {
        TM_PLACEHOLDER(false);
    }
    bool GetListRowUnderPoint(const char* npList, int x, int y, std::string* npRow) override { TM_PLACEHOLDER(false); }
    bool IsPortraitUnderPoint(int levelSlot, int being, int x, int y) override { TM_PLACEHOLDER(false); }

    bool LoadMap(const char* npPath) override { TM_PLACEHOLDER(false); }
    LevelGfx* GetMapScene() override { TM_PLACEHOLDER(nullptr); }
    void CreateMask(int columns, int rows) override { TM_PLACEHOLDER_VOID(); }
    bool LockMask(uint8_t** npTexels, int* npPitch) override { TM_PLACEHOLDER(false); }
    void UnlockMask() override { TM_PLACEHOLDER_VOID(); }
    void SetMaskBounds(const Rect& bounds) override { TM_PLACEHOLDER_VOID(); }
    void AddMarker(Movable* npMarker) override { TM_PLACEHOLDER_VOID(); }
    void RemoveMarker(Movable* npMarker) override { TM_PLACEHOLDER_VOID(); }
};

} // namespace

// Creates a new object on each call and hands it over as a raw pointer, so the receiver has to
// keep it and delete it through GameScreen's virtual destructor.
GameScreen* CreateDefaultGameScreen() { return new InterfaceScreen; }
