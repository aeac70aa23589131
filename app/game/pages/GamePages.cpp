// The game's side of the rules engine's pages: see GamePages.h.
#include "app/game/pages/GamePages.h"

#include "app/Application.h"
#include "app/game/Game.h"
#include "rules/pages/PagesLink.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/level/Level.h"

namespace {

// Carries out the requests of the rules pages on the application's running game and its user
// interface. Game and interface are looked up again on each call, and windows are found by name
// through Find, so no pointer to them is kept between calls. When one of them is missing, a
// request does nothing, and one with a result answers false, null, 0, -1 or a default colour.
// Pages can therefore call in without first checking that a game exists.
class GamePages final : public RulesPages {
public:
    explicit GamePages(Application& app) : _app(app) {}

    bool HasTextWindow(const char* npWindow) override { return Find(npWindow) != nullptr; }
    // Empties the window completely: beyond what ClearTexts does, it scrolls back to the top and
    // deletes the animations.
    bool EmptyTextWindow(const char* npWindow) override
    {
        DialogWindow* window = Find(npWindow);
        if (window == nullptr)
            return false;
        window->ResetTextColours();
        window->SetScrollPos(0);
        window->RemoveTextParts();
        // The animations are freed here, so the list must be cleared right after, or it would keep
        // pointers to deleted objects.
        for (Animation* animation : window->animations)
            delete animation;
        window->animations.clear();
        return true;
    }
    // Leaves the scroll position and the animations alone, so texts can be replaced without the
    // view jumping or icons vanishing.
    bool ClearTexts(const char* npWindow) override
    {
        DialogWindow* window = Find(npWindow);
        if (window == nullptr)
            return false;
        window->ResetTextColours();
        window->RemoveTextParts();
        return true;
    }
    bool AddText(const char* npWindow, const char16_t* npText, const char16_t* npFont, int hAnchor, int hEdge,
                 uint32_t colour) override
    {
        DialogWindow* window = Find(npWindow);
        if (window == nullptr || npText == nullptr)
            return false;
        // Success is also judged by the count, since without a new part the colour below would go
        // to an older text.
        const int before = window->GetTextPartCount();
        if (!window->AddTextPart(npText, hAnchor, 0, hEdge, 0, npFont, 1.0f, 1.0f, nullptr) ||
            window->GetTextPartCount() == before)
            return false;
        // Colour 0 means that none was given, and the part keeps the one it has. The new part is
        // the last: with four parts its index is 3.
        if (colour != 0)
            window->SetTextPartColour(window->GetTextPartCount() - 1, colour);
        return true;
    }
    int GetTextCount(const char* npWindow) override
    {
        DialogWindow* window = Find(npWindow);
        return window != nullptr ? window->GetTextPartCount() : 0;
    }
    bool IsTextVisible(const char* npWindow, int index, bool entirely) override
    {
        DialogWindow* window = Find(npWindow);
        return window != nullptr && window->IsTextPartVisible(index, entirely);
    }
    bool RemoveText(const char* npWindow, int index) override
    {
        DialogWindow* window = Find(npWindow);
        return window != nullptr && window->RemoveTextPart(index, false);
    }
    bool AddIcon(const char* npWindow, Animation* npIcon) override
    {
        DialogWindow* window = Find(npWindow);
        return window != nullptr && window->AlignAnimation(npIcon, 1, 1, 1, 1, 0, 5);
    }
    TileGfx* OpenFloatBox(const char* npWindow, const char* npFile, const char* npPrefix) override
    {
        // Left-aligned, one parts distance below the window's content.
        UI* ui = Ui();
        return ui != nullptr ? ui->OpenFloatBox(npWindow, npFile, npPrefix, 1, 3, 1, 1, true) : nullptr;
    }
    void ClearFloatBoxes(const char* npWindow) override
    {
        if (UI* ui = Ui())
            ui->ClearFloatBoxes(npWindow);
    }
    // The result is the number the interface gives the entry, or -1 without an interface.
    int AddSpellBookEntry(Animation* npIcon, const char16_t* npText) override
    {
        UI* ui = Ui();
        const int part = ui != nullptr ? ui->AddSpellBookSpell(npIcon, npText) : -1;
        return part;
    }
    int AddSkillBookEntry(Animation* npIcon, const char16_t* npText) override
    {
        UI* ui = Ui();
        return ui != nullptr ? ui->AddSpellBookSkill(npIcon, npText) : -1;
    }
    // Returns a new animation with a single still sprite, or null for a null or empty path or an
    // image that gives no bitmap.
    Animation* LoadIcon(const char* npPath) override
    {
        if (npPath == nullptr || *npPath == 0)
            return nullptr;
        auto* sprite = new Sprite(npPath);
        // No animation holds the sprite yet, so it has to be deleted here.
        if (sprite->GetBitmap() == nullptr) {
            delete sprite;
            return nullptr;
        }
        auto* icon = new Animation;
        icon->AddSprite(sprite);
        icon->SetState(Animation::STATIC_FRAME);
        // Comes after the sprite is added and the state set, so that the rectangle is computed for
        // the finished icon.
        icon->ComputeBoundingRect();
        return icon;
    }

    void ActivateComponent(const char* npPanel) override
    {
        if (UI* ui = Ui())
            ui->ActivateComponent(npPanel);
    }
    // Only the low 8 bits of flags are passed on, so 0x101 arrives as 1.
    bool SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame) override
    {
        UI* ui = Ui();
        return ui != nullptr && npObject != nullptr &&
               ui->SetButtonStateByName(npObject, UIObjectId(npState), uint8_t(flags), skipIfSame);
    }
    void HideTooltipAndTextBoxes() override
    {
        if (Game* game = _app.game) {
            game->UpdateTooltip(true);
            game->UpdateTextBoxes(2);
        }
    }
    void UpdateMouseCursor(bool useDefault, bool keepHover) override
    {
        if (Game* game = _app.game)
            game->UpdateMouseCursor(useDefault, keepHover);
    }
    void Pause(int reason) override
    {
        if (Game* game = _app.game)
            game->Pause(reason);
    }
    void Resume(int reason) override
    {
        if (Game* game = _app.game)
            game->Resume(reason);
    }
    void RebuildInventoryPanel() override
    {
        if (Game* game = _app.game)
            game->RebuildInventoryPanel(game->localPlayerSlot);
    }
    // A slot outside the player table gives 0, the same kind that ClosePanel requests, so it reads
    // as no open panel.
    int GetPanelKind(int playerSlot) override
    {
        Game* game = _app.game;
        return game != nullptr && playerSlot >= 0 && playerSlot < Game::kPlayerSlots
                   ? game->players[playerSlot].panelMode
                   : 0;
    }
    void ClosePanel() override
    {
        if (Game* game = _app.game)
            game->RequestPanel(0, -1);
    }

    QuestBook* GetQuestBook() override { return _app.game != nullptr ? _app.game->questBook : nullptr; }
    NoteBook* GetNoteBook() override { return _app.game != nullptr ? _app.game->noteBook : nullptr; }
    // Goes from the local player to the level and then to the being in it. A missing level or a
    // negative index gives null.
    Being* GetLocalCharacter() override
    {
        Game* game = _app.game;
        if (game == nullptr)
            return nullptr;
        Level* level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        const int index = game->GetLocalPlayerCharacterIndex();
        return level != nullptr && index >= 0 ? level->GetBeing(index) : nullptr;
    }
    // Without a game the colour is 0xffffffff, with all bits set.
    uint32_t GetItemNameColour(const ItemRecord& item, int attribute) override
    {
        return _app.game != nullptr ? _app.game->GetItemNameColour(&item, attribute) : 0xffffffffu;
    }

private:
    // Also turns a null name away before the interface sees it, which is why the text methods pass
    // their names on unchecked.
    DialogWindow* Find(const char* npWindow)
    {
        UI* ui = Ui();
        return ui != nullptr && npWindow != nullptr ? ui->FindDlgWnd(npWindow) : nullptr;
    }
    // Read from the application each time, so a game that is replaced or ended is noticed at the
    // next call.
    UI* Ui() const { return _app.game != nullptr ? _app.game->ui : nullptr; }

    Application& _app;
};

} // namespace

// The returned object keeps a reference to app, so app must outlive it.
std::unique_ptr<RulesPages> MakeGamePages(Application& app) { return std::make_unique<GamePages>(app); }
