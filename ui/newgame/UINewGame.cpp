/*
 * Runs the two new-game pages, class selection and attributes, of which at most one exists at a
 * time. SelectClass only records the choice and starts the intro; Update waits until no intro is
 * playing, then reports the choice through the UI's event callback and loads the class's
 * portraits. Portraits can be added only while the attributes page exists, so the callback has to
 * bring it up through ShowAttributes. The object hooks itself into that page's root as a draw
 * callback, and Draw shows the portrait that NextPortrait and PreviousPortrait select.
 */
#include "ui/newgame/UINewGame.h"

#include <cstdio>
#include <string>

#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "ui/UI.h"

namespace {

// The class index 0 to 2 selects from this table and from kHandOverNames, so both must keep the
// same order. The names are also parts of object names and portrait file names.
const char* const kClassNames[3] = {"paladin", "priest", "thief"};
const char* const kHandOverNames[3] = {"newgame-selectplayer-paladin_vbe", "newgame-selectplayer-priest_vbe",
                                       "newgame-selectplayer-thief_vbe"};
constexpr int kUIDrawStage = 7;

} // namespace

UINewGame::~UINewGame()
{
    // The pages go first, because the attributes page's root has this object in its callback list.
    // Tearing them down uses ui, which must still exist here.
    DestroyClassPage();
    DestroyAttributesPage();
    for (Animation* portrait : portraits)
        delete portrait;
    portraits.clear();
}

// Takes the pointer by reference so that the member itself becomes null, which the Show methods
// read as "no page". The UI lets go of the page before it is deleted; ui stays null if no page was
// ever shown with a UI.
void UINewGame::DestroyPage(LevelGfx*& page)
{
    if (!page)
        return;
    if (ui)
        ui->TearDownPage(*page);
    delete page;
    page = nullptr;
}

void UINewGame::DestroyClassPage() { DestroyPage(classPage); }

void UINewGame::DestroyAttributesPage() { DestroyPage(attributePage); }

void UINewGame::ShowClassSelection(UI* npUI)
{
    DestroyAttributesPage();
    // A page that is already up is left as it is, so a repeated call does not restart its
    // animations.
    if (classPage)
        return;
    classPage = new LevelGfx(kClassPageFile);
    classPage->SetViewPos(0, 0);
    if (!classPage->root)
        return;
    classPage->SetViewSize(classPage->root->width, classPage->root->height);
    if (npUI) {
        npUI->SetUpPage(*classPage);
        ui = npUI;
    }
    for (int c = 0; c < 3; ++c)
        if (Interactive* intro = FindClassObject(c, true))
            intro->DoCommand(32, 0, 0);
    for (int c = 0; c < 3; ++c)
        if (Interactive* loiter = FindClassObject(c, false))
            loiter->DoCommand(30, 0, -1);
}

void UINewGame::ShowAttributes(UI* npUI)
{
    DestroyClassPage();
    if (attributePage)
        return;
    attributePage = new LevelGfx(kAttributesPageFile);
    attributePage->SetViewPos(0, 0);
    TileGfx* root = attributePage->root;
    if (!root)
        return;
    // The shown portrait is drawn with the root.
    next = nullptr;
    // Joins the end of the root's callback list, so callbacks already there are kept. The link was
    // cleared just before because it could still point into the list of an earlier page.
    if (!root->callbacks) {
        root->callbacks = this;
    } else {
        TileGfx::TileGfxCallback* last = root->callbacks;
        while (last->next)
            last = last->next;
        last->next = this;
    }
    attributePage->SetViewSize(root->width, root->height);
    if (npUI) {
        npUI->SetUpPage(*attributePage);
        ui = npUI;
    }
}

// Null when neither page exists, and also when the existing page has no root.
TileGfx* UINewGame::GetCurrentPageRoot() const
{
    if (classPage)
        return classPage->root;
    return attributePage ? attributePage->root : nullptr;
}

void UINewGame::SelectClass(UI* npUI, int chosen)
{
    // Arms the hand-over that Update completes. For a class outside 0 to 2 no object is found, and
    // Update drops the choice without calling back.
    classChosen = true;
    ui = npUI;
    chosenClass = chosen;
    // The loitering figure and the intro are two objects of the same class: the first gets its
    // command before the second is started.
    if (Interactive* loiter = FindClassObject(chosen, false))
        loiter->DoCommand(32, 0, 0);
    if (Interactive* intro = FindClassObject(chosen, true))
        intro->DoCommand(21, 0, 0);
}

Interactive* UINewGame::FindClassObject(int classIndex, bool intro) const
{
    if (!classPage || classIndex < 0 || classIndex > 2)
        return nullptr;
    // Index 1 with intro true gives "priest-intro", with false "priest-loiter".
    const std::string name = std::string(kClassNames[classIndex]) + (intro ? "-intro" : "-loiter");
    FindInteractiveVisitor finder(name.c_str());
    classPage->EnumerateInteractives(finder);
    return finder.result;
}

// Checks all three classes, not just the chosen one, so any intro still running delays the
// hand-over. Without a class page no object is found and the result is false.
bool UINewGame::IsIntroPlaying() const
{
    for (int c = 0; c < 3; ++c)
        if (Interactive* intro = FindClassObject(c, true))
            if (intro->IsPlayingOnce())
                return true;
    return false;
}

void UINewGame::Update()
{
    if (classPage)
        classPage->Update();
    if (attributePage)
        attributePage->Update();
    // Portraits are not part of the page's tree, so they need their own update, as they need their
    // own start time in SetStartTime.
    for (Animation* portrait : portraits)
        portrait->Update();
    if (!ui || !classChosen || IsIntroPlaying())
        return;
    if (ui->eventCallback && chosenClass >= 0 && chosenClass <= 2) {
        // Starts as false, so a callback that leaves it alone accepts the hand-over.
        bool cancel = false;
        ui->eventCallback(kHandOverNames[chosenClass], kUIStateNormal, kUIStateLock, kUIEventClick, &cancel);
        // A refused hand-over is tried again next frame.
        if (cancel)
            return;
        // Loaded after the callback, because AddPortrait refuses everything while there is no
        // attributes page. Class 2 with i 3 loads "portrait_thief_3.ani".
        for (int i = 1; i <= 4; ++i) {
            char path[96];
            std::snprintf(path, sizeof path, "graphics\\ui\\menu\\attribute\\portrait_%s_%d.ani",
                          kClassNames[chosenClass], i);
            auto* portrait = new Animation(path);
            // AddPortrait takes ownership only when it returns true; a portrait without a valid
            // rectangle, for instance from a missing file, is deleted here.
            if (!AddPortrait(portrait))
                delete portrait;
        }
    }
    // Cleared so that a choice is handed over once; a refusal returns earlier and leaves it set.
    classChosen = false;
}

void UINewGame::DisplayPages()
{
    if (classPage)
        classPage->Display(false, true);
    if (attributePage)
        attributePage->Display(false, true);
}

void UINewGame::SetStartTime(int64_t time, bool force)
{
    if (classPage)
        classPage->SetStartTime(time, force);
    if (attributePage)
        attributePage->SetStartTime(time, force);
    for (Animation* portrait : portraits)
        portrait->SetStartTime(time, force);
}

bool UINewGame::AddPortrait(Animation* npPortrait)
{
    if (!npPortrait || !attributePage)
        return false;
    Rect box = Rect::Empty();
    if (!npPortrait->GetBoundingRect(box) || !box.IsValid())
        return false;
    // This object of the page only marks the place: its rectangle is what the portrait is aligned
    // to.
    FindInteractiveVisitor finder("newgame-attribs-portraitpos");
    attributePage->EnumerateInteractives(finder);
    Rect position = Rect::Empty();
    if (!finder.result || !finder.result->GetBoundingRect(position) || !position.IsValid())
        return false;
    Rect moved = box;
    moved.AlignTo(position, 2, 2, 2, 2);
    // Shifts by the distance the box moved, since the position need not be the box's corner: x 0
    // with the box's left edge going from -16 to 200 gives x 216.
    npPortrait->SetPos(npPortrait->x + moved.left - box.left, npPortrait->y + moved.top - box.top);
    portraits.push_back(npPortrait);
    return true;
}

void UINewGame::NextPortrait()
{
    // Wraps to 0 after the last portrait; with an empty list the index also returns to 0.
    ++portraitIndex;
    if (portraitIndex >= int(portraits.size()))
        portraitIndex = 0;
}

void UINewGame::PreviousPortrait()
{
    --portraitIndex;
    // From the first of four portraits this goes to index 3.
    if (portraitIndex < 0)
        portraitIndex = portraits.empty() ? 0 : int(portraits.size()) - 1;
}

void UINewGame::Draw(TileGfx*, const Rect* clip, Movable**, int, int, int dx, int dy)
{
    // The draw phase is global, so it is put back at the end for whatever is drawn next.
    const int saved = g_DrawPhase;
    g_DrawPhase = kUIDrawStage;
    // The range check covers the time before portraits are loaded, when the index is 0 and the
    // list empty.
    if (portraitIndex >= 0 && portraitIndex < int(portraits.size()) && portraits[size_t(portraitIndex)]) {
        Animation* portrait = portraits[size_t(portraitIndex)];
        // With a clip rectangle the offset becomes relative to its corner: dx 10 and left 4 draw
        // at 6.
        if (clip)
            portrait->Draw(dx - clip->left, dy - clip->top, nullptr);
        else
            portrait->Draw(dx, dy, nullptr);
    }
    g_DrawPhase = saved;
}
