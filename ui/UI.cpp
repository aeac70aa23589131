/*
 * Owns the pages of the game's interface and decides which one is in front. Init replaces the main
 * page for a player class, while custom, new-game and modal pages are opened and closed over it.
 * The pages share the managers for buttons, dialog windows and widgets, so the main, menu and
 * custom pages pass through TearDownPage before they are deleted. GetCurrentPageRoot picks the
 * front page by a fixed precedence, and button states are looked up by name in that page.
 */
#include "ui/UI.h"

#include "foundation/Report.h"
#include "foundation/GameClock.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/pages/UIRenderer.h"

namespace {

// The main page of each UI class.
const char* const kMainPages[] = {"graphics\\UI\\thief.gfx", "graphics\\UI\\priest.gfx", "graphics\\UI\\paladin.gfx"};

// Accepts null, so callers can pass a page that is not loaded and get a null root back.
TileGfx* RootOf(LevelGfx* page) { return page ? page->root : nullptr; }

// The first interactive of exactly that name among the page's.
Interactive* FindPageObject(LevelGfx& page, const char* name)
{
    FindInteractiveVisitor finder(name);
    page.EnumerateInteractives(finder);
    return finder.result;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------------

UI::UI(std::unique_ptr<LoadingPage> loading)
    : loadingScreen(loading ? std::move(loading) : std::make_unique<LoadingPage>())
{
    modalPage.owner = this;
}

UI::~UI()
{
    // The pictures go while their tree exists; a picture on the cursor
    // gives way to the default cursor first.
    cursors.SetCursor(cursors.animations[UICursors::kDefault]);
    ClearItemAreas();
    DropMainPage();
    // TearDownPage walks the page's tree, so it has to come before the delete.
    if (menuPage) {
        TearDownPage(*menuPage);
        delete menuPage;
        menuPage = nullptr;
    }
    delete newGame;
    newGame = nullptr;
    CloseCustomPage();
    laidOutWidth = laidOutHeight = 0;
    designWidth = designHeight = 0;
    playerClass = 0;
    // The modal page goes with its field, torn down while the managers live.
    modalPage.Unload();
}

// Does nothing without a main page, so Init and the destructor call it unconditionally. The bars
// were built over interactives of this page and are deleted before it; a bar the page never had is
// null, which delete accepts.
void UI::DropMainPage()
{
    if (!mainPage)
        return;
    TearDownPage(*mainPage);
    delete healthBar;
    delete staminaBar;
    delete manaBar;
    healthBar = staminaBar = manaBar = nullptr;
    delete mainPage;
    mainPage = nullptr;
}

// The old page is dropped before the new one is known to load, so a false return leaves no main
// page. playerClass is set last and keeps its earlier value on failure.
bool UI::Init(uint8_t npClass)
{
    // 1, 2.
    CloseCustomPage();
    // Both steps need the old page's tree and must come before DropMainPage deletes it.
    if (mainPage) {
        cursors.SetCursor(cursors.animations[UICursors::kDefault]);
        itemAreas.ClearAll(mainPage->root);
    }
    DropMainPage();
    // 3, 4.
    if (npClass > kPaladin) {
        Report("Unknown UI flag in UI::Init.", true);
        return false;
    }
    auto* page = new LevelGfx(kMainPages[npClass]);
    // A page whose file did not load has no root. mainPage is assigned only after this test, so
    // the steps below can use root directly.
    if (!page->root) {
        delete page;
        return false;
    }
    mainPage = page;
    // 5.
    designWidth = page->root->width;
    designHeight = page->root->height;
    laidOutWidth = uint32_t(designWidth);
    laidOutHeight = uint32_t(designHeight);
    page->SetViewSize(designWidth, designHeight);
    page->SetViewPos(0, 0);
    UpdateScreenSize();
    // 6. The bars (kind 3) over the objects the page has.
    if (Interactive* object = FindPageObject(*page, "health_vpb"))
        healthBar = new UIProgressBar(object, 3);
    // A page without the named object leaves the bar null, as DropMainPage set it.
    if (Interactive* object = FindPageObject(*page, "stamina_vpb"))
        staminaBar = new UIProgressBar(object, 3);
    if (Interactive* object = FindPageObject(*page, "mana_vpb"))
        manaBar = new UIProgressBar(object, 3);
    // 7 - 10.
    InitDefCursors(npClass);
    UIItemAreaManager::ResetBeltSlotLooks(page->root);
    UIItemAreaManager::ResetPaperDollSlotLooks(page->root);
    UIButtonManager::SetAllButtonsToNormal(page->root);
    dialogWindows.SetUpDlgWnds(page->root);
    UpdateMoneyCounters(0);
    SetGoodEvilIndicator(0.5f);
    // 11.
    playerClass = npClass;
    return true;
}

// ---- pages ----------------------------------------------------------------------------------------

void UI::SetUpPage(LevelGfx& page)
{
    page.SetViewPos(0, 0);
    if (page.root)
        page.SetViewSize(page.root->width, page.root->height);
    UIButtonManager::SetAllButtonsToNormal(page.root);
    dialogWindows.CreateDlgWnds(page.root);
    // The widgets go into the one collection shared by the pages; TearDownPage takes them out
    // again by root.
    CreateUIObjects(page.root, objects);
}

// Undoes the registrations of SetUpPage but does not delete the page, which stays the caller's
// task.
void UI::TearDownPage(LevelGfx& page)
{
    if (!page.root)
        return;
    buttons.ForgetPressedButtonIn(page.root);
    dialogWindows.RemoveDlgWnds(page.root, this);
    // No widget may outlive the tree that holds its parts.
    objects.RemoveObjectsIn(page.root);
}

// Returns null if the file gives no tree. Otherwise the caller owns a page that is already
// registered with the managers, ready for SetCustomPage.
LevelGfx* UI::LoadPage(const char* npGfxPath)
{
    auto* page = new LevelGfx(npGfxPath);
    if (!page->root) {
        delete page;
        return nullptr;
    }
    SetUpPage(*page);
    return page;
}

// Takes ownership: CloseCustomPage later deletes the page. A null page is ignored and leaves the
// current screen as it is.
void UI::SetCustomPage(LevelGfx* npPage)
{
    if (!npPage)
        return;
    CloseCustomPage();
    automap.shown = false;
    // GetCurrentPageRoot asks newGame before customPage, so a remaining new-game screen would
    // cover the custom page.
    delete newGame;
    newGame = nullptr;
    customPage = npPage;
}

void UI::CloseCustomPage()
{
    if (!customPage)
        return;
    TearDownPage(*customPage);
    delete customPage;
    customPage = nullptr;
}

void UI::OpenModalPage(const char* npGfxPath)
{
    // A failed load returns before the clock is paused, so no pause is left without a page to end
    // it.
    if (!modalPage.Load(npGfxPath) || !modalPage.page)
        return;
    GameClock::Pause();
    modalPage.shown = true;
    ++modalPage.shows;
}

void UI::DismissModalPage()
{
    if (!modalPage.shown)
        return;
    static const char* const kDismissButtons[] = {"quitno_btr", "menu-questionbox-no_btr", "menu-questionbox-ok_btr"};
    // The answer may itself open another modal page. If shows is 4 here and the answer raises it
    // to 5, the test at the end fails and the new page stays up with the clock paused.
    const uint32_t shows = modalPage.shows;
    TileGfx* root = modalPage.GetRoot();
    // Only the first button that exists and is not in the unused state is released, so the page
    // gets a single answer.
    for (const char* name : kDismissButtons) {
        Interactive* button = root ? root->FindAnyInteractive(name) : nullptr;
        if (button && !(UIButtonManager::GetState(button) == kUIStateUnuse)) {
            // The release of a click, which gives a push button's answer.
            SetButtonState(button, kUIStateNormal, kUIEventDo, false);
            break;
        }
    }
    // Still up, and not shown again by the answer: it closes.
    if (modalPage.shown && modalPage.shows == shows) {
        // Ends the pause made by OpenModalPage. If the answer already took the page down, shown is
        // false and this is skipped.
        GameClock::Resume();
        modalPage.shown = false;
    }
}

void UI::ClearMenuChoice()
{
    if (TileGfx* menu = GetMenuPageRoot())
        buttons.SelectMenuButton(menu, UIObjectId());
}

void UI::SetScreen(int mode)
{
    // Relies on kScreenNormal and kScreenAttributes being the lowest and highest modes; a value
    // outside them changes nothing, not even the custom page.
    if (mode < kScreenNormal || mode > kScreenAttributes)
        return;
    CloseCustomPage();
    automap.shown = mode == kScreenAutomap;
    if (mode == kScreenNormal || mode == kScreenAutomap) {
        delete newGame;
        newGame = nullptr;
        return;
    }
    // The object is kept when moving between class selection and attributes, and deleted only on
    // leaving both.
    if (!newGame)
        newGame = new UINewGame;
    if (mode == kScreenClassSelection)
        newGame->ShowClassSelection(this);
    else
        newGame->ShowAttributes(this);
}

// Pages that are not loaded are skipped; the modal page and the automap do not receive the time
// here.
void UI::SetPagesStartTime(int64_t time, bool force)
{
    if (mainPage)
        mainPage->SetStartTime(time, force);
    if (menuPage)
        menuPage->SetStartTime(time, force);
    if (newGame)
        newGame->SetStartTime(time, force);
    if (customPage)
        customPage->SetStartTime(time, force);
}

// ---- queries --------------------------------------------------------------------------------------

TileGfx* UI::GetMainPageRoot() { return RootOf(mainPage); }

TileGfx* UI::GetMenuPageRoot() { return RootOf(menuPage); }

// The first match wins: modal, new game, custom, automap, menu, main. A custom page without a root
// is passed over, but a shown modal page or a new game ends the search even if its root is null.
TileGfx* UI::GetCurrentPageRoot()
{
    if (modalPage.shown)
        return modalPage.GetRoot();
    if (newGame)
        return newGame->classPage ? RootOf(newGame->classPage) : RootOf(newGame->attributePage);
    if (customPage && customPage->root)
        return customPage->root;
    if (automap.shown)
        return RootOf(automap.GetPage());
    if (menuMode)
        return RootOf(menuPage);
    return RootOf(mainPage);
}

bool UI::HoldsObject(const Interactive* npObject)
{
    // Compares pointers only: the object may be gone.
    class Finder : public InteractivesVisitor {
    public:
        explicit Finder(const Interactive* sought) : object(sought) {}
        bool Visit(Interactive* candidate, void*) override
        {
            // Each candidate overwrites found, so the walk has to stop at the match or the next
            // one would reset it.
            found = candidate == object;
            return !found;
        }
        const Interactive* object;
        bool found = false;
    } finder(npObject);
    LevelGfx* pages[] = {mainPage, menuPage, customPage, modalPage.page, automap.GetPage(),
                         newGame ? newGame->classPage : nullptr, newGame ? newGame->attributePage : nullptr};
    // The comma runs the walk for its effect on finder and then tests found, ignoring what
    // EnumerateInteractives returns.
    for (LevelGfx* page : pages)
        if (TileGfx* root = RootOf(page); root && (root->EnumerateInteractives(finder, true, 0), finder.found))
            return true;
    return false;
}

LevelGfx* UI::GetCurrentPage()
{
    if (modalPage.shown)
        return modalPage.page;
    if (newGame)
        return newGame->classPage ? newGame->classPage : newGame->attributePage;
    if (automap.shown)
        return automap.GetPage();
    if (menuMode)
        return menuPage;
    return mainPage;
}

bool UI::IsMainPageShown()
{
    if (menuMode)
        return true;
    TileGfx* root = RootOf(mainPage);
    if (!root)
        return false;
    // Only the root's direct children are asked, and one shown child is enough.
    for (TileGfx* child : root->children)
        if (child && child->IsShown())
            return true;
    return false;
}

const char* UI::GetButtonState(const char* npObject)
{
    TileGfx* root = GetCurrentPageRoot();
    return root ? UIButtonManager::GetStateByName(root, npObject).Get() : nullptr;
}

void UI::SetRenderer(UIRenderer* npRenderer) { renderer = npRenderer; }

Ui::Slider* UI::FindSlider(const char* npName)
{
    if (!npName)
        return nullptr;
    Ui::FindObjectVisitor finder(npName);
    objects.Visit(finder);
    // The cast gives null both for an unknown name and for a widget of another type.
    return dynamic_cast<Ui::Slider*>(finder.result.Get());
}
