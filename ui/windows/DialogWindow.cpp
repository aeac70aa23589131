/*
 * Lays out, scrolls, draws and searches the contents of a dialog window: text parts, animations
 * and trees. The three kinds keep their places differently. Text rectangles are page coordinates
 * at scroll offset 0 and are shifted when used; animations stand in client coordinates; trees are
 * really moved and stand at their baseY less the scroll offset. Code that moves or removes trees
 * therefore has to keep baseY right and drop the cached bounds. Draw advances a running scroll
 * first, then clips to the client area and draws text, animations and trees in that order.
 */
#include "ui/windows/DialogWindow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/WorkCounts.h"
#include "render/device/RenderStateCache.h"
#include "render/fonts/D3D8FontW.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "ui/objects/UIPointWalk.h"

namespace {

// Source alpha over inverse source alpha.
constexpr uint8_t kBackgroundBlend = 0x65;

DialogWindow::TextDrawHook s_textDrawHook = nullptr;

// Windows of at least this many trees keep the names of their trees.
constexpr size_t kIndexedTrees = 16;

// Counts the trees looked at while gathering bounds, building the name index and searching for
// interactives, summed over all windows.
uint64_t g_treesSearched = 0;

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Rounded to the nearest integer, halves away from zero, kept in 32 bits.
int32_t Round32(double v)
{
    // NaN has to be caught first: clamping lets it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)));
}

Rect Offset(Rect r, int dx, int dy)
{
    // Each edge is summed in 64 bits and clamped on its own, so near the 32-bit limits a rectangle
    // shrinks instead of wrapping round.
    r.left = Clamp32(int64_t(r.left) + dx);
    r.right = Clamp32(int64_t(r.right) + dx);
    r.top = Clamp32(int64_t(r.top) + dy);
    r.bottom = Clamp32(int64_t(r.bottom) + dy);
    return r;
}

bool AnimationRect(Animation* animation, Rect& out) { return animation && animation->GetBoundingRect(out) && out.IsValid(); }

bool TreeRect(TileGfx* tree, Rect& out)
{
    if (!tree)
        return false;
    out = *tree->GetBoundingRect();
    return out.IsValid();
}

} // namespace

// ---- fonts and parts --------------------------------------------------------------------------------

D3D8FontW* DialogFont::SelectFont(float* npOldScaleX, float* npOldScaleY) const
{
    // The font is shared by name, while the scales belong to the record. The old scales go back to
    // the caller, who must restore them after measuring or drawing, as MeasurePart and DrawText
    // do.
    D3D8FontW* font = FindFontW(name);
    if (!font)
        return nullptr;
    if (npOldScaleX)
        *npOldScaleX = font->textScaleX;
    if (npOldScaleY)
        *npOldScaleY = font->textScaleY;
    font->textScaleX = scaleX;
    font->textScaleY = scaleY;
    return font;
}

TextPart::TextPart(const char16_t* npText, uint32_t argb, DialogFont* npFont) : colour(argb), font(npFont)
{
    // A null text gives an empty part, and a text longer than kMaxLength is cut there without
    // notice.
    if (npText) {
        size_t length = 0;
        while (length < kMaxLength && npText[length])
            ++length;
        text.assign(npText, length);
    }
}

void TextPart::MoveBy(int dx, int dy)
{
    // A part that is not laid out has no position to shift, so its rectangle is left as it is.
    if (IsLaidOut())
        rect = Offset(rect, dx, dy);
}

// ---- construction -----------------------------------------------------------------------------------

DialogWindow::DialogWindow() { ResetTextColours(); }

DialogWindow::~DialogWindow()
{
    // Text parts go before the fonts because they hold plain pointers to the font records. The
    // animations and trees are owned by the window and are deleted with it.
    textParts.clear();
    for (Animation* a : animations)
        delete a;
    animations.clear();
    DeleteTileGfxParts();
    fonts.clear();
}

void DialogWindow::SetTextDrawHookForTesting(TextDrawHook hook) { s_textDrawHook = hook; }

// ---- content ----------------------------------------------------------------------------------------

DialogFont* DialogWindow::FindFont(const char16_t* npName, float scaleX, float scaleY) const
{
    if (!npName)
        return nullptr;
    // The scales are compared exactly: the same font name at 1.0 and at 1.25 makes two records.
    for (const auto& f : fonts)
        if (f->name == npName && f->scaleX == scaleX && f->scaleY == scaleY)
            return f.get();
    return nullptr;
}

DialogFont* DialogWindow::GetOrAddFont(const char16_t* npName, float scaleX, float scaleY)
{
    if (!npName)
        return nullptr;
    if (DialogFont* found = FindFont(npName, scaleX, scaleY))
        return found;
    auto font = std::make_unique<DialogFont>();
    font->name = npName;
    font->scaleX = scaleX;
    font->scaleY = scaleY;
    // The list holds pointers to the records, so when it grows the records stay in place and the
    // text parts' font pointers remain valid.
    fonts.push_back(std::move(font));
    return fonts.back().get();
}

bool DialogWindow::AddTextPart(const char16_t* npText, int hAnchor, int vAnchor, int hEdge, int vEdge,
                               const char16_t* npFont, float scaleX, float scaleY, Rect* npRect)
{
    if (!npText)
        return false;
    // A null font name means the window's default font; an empty default counts as none.
    const char16_t* name = npFont ? npFont : (defaultFontName.empty() ? nullptr : defaultFontName.c_str());
    if (!name) {
        Report("Error in DialogWindow::AddTextPart: couldn't find any font.", true);
        return false;
    }
    return AddTextPart(npText, GetOrAddFont(name, scaleX, scaleY), hAnchor, vAnchor, hEdge, vEdge, npRect);
}

bool DialogWindow::AddTextPart(const char16_t* npText, DialogFont* npFont, int hAnchor, int vAnchor, int hEdge,
                               int vEdge, Rect* npRect)
{
    if (!npText || !npFont)
        return false;
    auto part = std::make_unique<TextPart>(npText, textColour, npFont);
    // A given rectangle is relative to the client area and is turned into page coordinates, also
    // in the caller's copy: left 10 in a client area starting at 50 becomes 60. Without one, the
    // part is measured below the last part. The alignment further down changes only the part, not
    // the caller's copy.
    if (npRect) {
        *npRect = Offset(*npRect, clientRect.left, clientRect.top);
        part->rect = *npRect;
    } else {
        Rect next;
        // With no text parts yet the index is -1, which puts the text below any animations and
        // trees instead.
        GetNextTextRect(&next, int(textParts.size()) - 1, true, 0);
        MeasurePart(*part, next);
    }
    textParts.push_back(std::move(part));
    CountWork(Work::kTextLaidOut);
    TextPart& added = *textParts.back();
    if (added.IsLaidOut() && clientRect.IsValid())
        added.rect.AlignTo(clientRect, hAnchor, vAnchor, hEdge, vEdge);
    return true;
}

void DialogWindow::MeasurePart(TextPart& part, const Rect& next)
{
    float oldX = 0, oldY = 0;
    D3D8FontW* font = part.font ? part.font->SelectFont(&oldX, &oldY) : nullptr;
    bool measured = false;
    if (font) {
        // The measuring starts from the free width and a height of 0; the font fills in the box.
        Rect box{next.left, next.top, next.right, 0};
        measured = font->GetTextRect(part.text.c_str(), 0, &box);
        // Restored whether or not the measuring worked, because other windows may use the same
        // font with other scales.
        font->textScaleX = oldX;
        font->textScaleY = oldY;
        if (measured)
            part.rect = box;
    }
    if (!measured) {
        Report("Cannot get text rect in DialogWindow::AddTextPart", true);
        // An estimate so that the part still has a place: two units of height per character, so 10
        // characters at top 100 end at 120.
        part.rect = Rect{next.left, next.top, next.right, Clamp32(int64_t(next.top) + 2 * int64_t(part.text.size()))};
    }
}

bool DialogWindow::AlignAnimation(Animation* npAnimation, int hAnchor, int vAnchor, int hEdge, int vEdge, int dx,
                                  int dy)
{
    Rect r;
    if (!AnimationRect(npAnimation, r))
        return false;
    // Kept because the animation is moved by a difference, not to a position. With the client area
    // at 50, an animation at 10 is aligned as 60; if that gives 80, it comes back as 30 and the
    // animation moves by 20 plus dx.
    const Rect before = r;
    // The animations stand in client coordinates: the rectangle is aligned
    // where it shows on the page, and brought back.
    const bool placed = clientRect.IsValid();
    if (placed)
        r = Offset(r, clientRect.left, clientRect.top);
    AlignRect(&r, hAnchor, vAnchor, hEdge, vEdge);
    // The negation is done in 64 bits, since the lowest 32-bit value has no positive counterpart.
    if (placed)
        r = Offset(r, Clamp32(-int64_t(clientRect.left)), Clamp32(-int64_t(clientRect.top)));
    npAnimation->Move(r.left - before.left + dx, r.top - before.top + dy);
    // From here on the window owns the animation; on the false return above it stays with the
    // caller.
    animations.push_back(npAnimation);
    return true;
}

bool DialogWindow::AddTileGfxPart(TileGfx* npTree)
{
    if (!npTree)
        return false;
    // The y noted is the tree's place at scroll offset 0, so it must be taken before the move
    // below. A tree added at y 200 while the offset is 30 keeps baseY 200 and stands at 170. The
    // window now owns the tree.
    treeParts.push_back(TreePart{npTree, npTree->y});
    // Makes the name index of PartsNamed out of date. The cached bounds need no reset here:
    // GetContentBounds picks up added trees by itself.
    NoteInteractiveShapeChange();
    npTree->Move(0, -scrollOffset, true, false);
    return true;
}

int DialogWindow::FindTileGfxPart(const char* npName) const
{
    if (!npName)
        return -1;
    // Only the names of the trees themselves are compared, case included; nodes inside them are
    // not searched.
    for (size_t i = 0; i < treeParts.size(); ++i) {
        const char* name = treeParts[i].tree ? treeParts[i].tree->GetName() : nullptr;
        if (name && std::strcmp(name, npName) == 0)
            return int(i);
    }
    return -1;
}

bool DialogWindow::RemoveTileGfxPart(int index)
{
    if (index < 0 || size_t(index) >= treeParts.size())
        return false;
    delete treeParts[size_t(index)].tree;
    treeParts.erase(treeParts.begin() + index);
    NoteInteractiveShapeChange();
    // The cached bounds can only grow, so taking a tree away means gathering them again.
    ForgetTreesBounds();
    return true;
}

void DialogWindow::DeleteTileGfxParts()
{
    std::vector<TreePart> parts;
    // The list is emptied before the first delete, so anything that looks at the window while a
    // tree is being destroyed finds no trees.
    parts.swap(treeParts);
    NoteInteractiveShapeChange();
    ForgetTreesBounds();
    for (TreePart& p : parts)
        delete p.tree;
}

bool DialogWindow::RemoveTextPart(int index, bool closeGap)
{
    // 1, 2.
    if (textParts.empty() || index < 0 || size_t(index) >= textParts.size())
        return false;
    // Removing the only part clears the fonts too and closes no gap; animations and trees stay
    // where they are.
    if (textParts.size() == 1) {
        textParts.clear();
        fonts.clear();
        selectedPart = -1;
        return true;
    }
    TextPart& removed = *textParts[size_t(index)];
    // A copy, because the part is gone by the time the things below it are moved.
    const Rect removedRect = removed.rect;
    // 3. The gap to the part before (for the first: to the second part).
    int gap = 0;
    // The gap is the part's height plus the space to its neighbour. With parts at 0-20, 25-45 and
    // 50-70, removing the second gives 45 - 20 = 25, and the third moves to 25-45. Removing the
    // first gives 25 - 0 = 25, and the second moves to 0-20.
    if (closeGap && removed.IsLaidOut()) {
        const TextPart& other = *textParts[size_t(index > 0 ? index - 1 : 1)];
        if (other.IsLaidOut())
            gap = index > 0 ? Clamp32(int64_t(removedRect.bottom) - other.rect.bottom)
                            : Clamp32(int64_t(other.rect.top) - removedRect.top);
        const Rect scrolled = Scrolled(removedRect);
        // When the removed part lies wholly above the visible area, offset and target shrink by
        // the gap, so the text in view does not jump: with a gap of 25, an offset of 100 becomes
        // 75.
        if (gap && !scrolled.Intersects(clientRect) && scrolled.bottom <= clientRect.top) {
            scrollOffset = Clamp32(int64_t(scrollOffset) - gap);
            scrollTarget = Clamp32(int64_t(scrollTarget) - gap);
        }
    }
    // 4. The last user of a font takes its record along (never the only one).
    DialogFont* font = removed.font;
    if (fonts.size() > 1) {
        bool used = false;
        // The part being removed is left out of the count, since it is still in the list at this
        // point.
        for (size_t i = 0; i < textParts.size() && !used; ++i)
            used = i != size_t(index) && textParts[i]->font == font;
        if (!used)
            fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [font](auto& f) { return f.get() == font; }),
                        fonts.end());
    }
    // 5.
    textParts.erase(textParts.begin() + index);
    // The selection is an index, so it must follow the erase: with part 3 selected, removing part
    // 1 makes it 2.
    if (selectedPart == index)
        selectedPart = -1;
    else if (selectedPart > index)
        --selectedPart;
    // 6. Everything below moves up by the gap.
    if (gap) {
        for (size_t i = size_t(index); i < textParts.size(); ++i)
            textParts[i]->MoveBy(0, -gap);
        // Animations are measured in client coordinates, so the removed bottom edge is brought
        // into them before comparing.
        const int64_t removedBottomClient = int64_t(removedRect.bottom) - clientRect.top;
        for (Animation* a : animations) {
            Rect r;
            if (AnimationRect(a, r) && r.top >= removedBottomClient)
                a->Move(0, -gap);
        }
        ForgetTreesBounds();
        for (TreePart& p : treeParts) {
            Rect r;
            // Compared where the tree stands at scroll offset 0.
            if (TreeRect(p.tree, r) && int64_t(r.top) + scrollOffset >= removedRect.bottom) {
                p.tree->Move(0, -gap, true, false);
                p.baseY = Clamp32(int64_t(p.baseY) - gap);
            }
        }
        // The content has become shorter, so the offset may now lie beyond its end.
        ClampScrollPos(&scrollOffset);
        // A resting window keeps its target equal to its offset; a running scroll keeps the target
        // it was given.
        if (!IsScrolling())
            scrollTarget = scrollOffset;
        // Every tree stands at its base less the (changed) offset.
        for (TreePart& p : treeParts)
            if (p.tree)
                p.tree->MoveTo(p.tree->x, Clamp32(int64_t(p.baseY) - scrollOffset));
    }
    return true;
}

void DialogWindow::RemoveTextParts()
{
    // The parts are cleared first because they point into the font records. The scroll offset is
    // not changed.
    textParts.clear();
    fonts.clear();
    selectedPart = -1;
}

// ---- layout -----------------------------------------------------------------------------------------

void DialogWindow::AlignRect(Rect* npRect, int hAnchor, int vAnchor, int hEdge, int vEdge) const
{
    if (!npRect || !npRect->IsValid())
        return;
    if (clientRect.IsValid())
        npRect->AlignTo(clientRect, hAnchor, vAnchor, hEdge, vEdge);
    // The margins apply only at the matching edge of the client area: anchor 1 pushes the
    // rectangle down by topMargin, anchor 3 up by bottomMargin, and a vEdge of 0 turns them off.
    if (vAnchor == 1 && vEdge != 0)
        *npRect = Offset(*npRect, 0, topMargin);
    else if (vAnchor == 3 && vEdge != 0)
        *npRect = Offset(*npRect, 0, -bottomMargin);
}

void DialogWindow::AlignToContent(Rect* npRect, int hAnchor, int vAnchor, int hEdge, int vEdge,
                                  bool withAnimations) const
{
    if (!npRect || !npRect->IsValid())
        return;
    Rect content = Rect::Empty();
    GetContentBounds(&content, withAnimations, true);
    // With nothing to align to, the rectangle goes to the client area with vertical anchor 1,
    // whatever anchor was asked for.
    if (!content.IsValid()) {
        AlignRect(npRect, hAnchor, 1, hEdge, vEdge);
        return;
    }
    npRect->AlignTo(content, hAnchor, vAnchor, hEdge, vEdge);
    // The signs are the reverse of those in AlignRect: here the rectangle is moved away from the
    // content, up for anchor 1 and down for anchor 3.
    if (vAnchor == 1)
        *npRect = Offset(*npRect, 0, -partsDistance);
    else if (vAnchor == 3)
        *npRect = Offset(*npRect, 0, partsDistance);
}

bool DialogWindow::GetNextTextRect(Rect* npRect, int index, bool fullWidth, int bottom) const
{
    // The index chooses what the new text follows: 0 and up a text part, -1 all the content, -2
    // nothing, which leaves the top at the client area's top margin. A last part ending at 140
    // with a distance of 5 gives top 145.
    if (!npRect || index < -2 || index >= int(textParts.size()))
        return false;
    npRect->left = clientRect.left;
    npRect->right = fullWidth ? clientRect.right : clientRect.left;
    npRect->bottom = bottom;
    npRect->top = Clamp32(int64_t(clientRect.top) + topMargin);
    if (index >= 0 && textParts[size_t(index)]->IsLaidOut()) {
        npRect->top = Clamp32(int64_t(textParts[size_t(index)]->rect.bottom) + partsDistance);
    } else if (index >= -1) {
        // Reached for -1 and also for a part that is not laid out and so has no bottom edge to
        // follow.
        Rect content = Rect::Empty();
        GetContentBounds(&content, true, true);
        if (content.IsValid())
            npRect->top = Clamp32(int64_t(content.bottom) + partsDistance);
    }
    return true;
}

void DialogWindow::GetContentBounds(Rect* npRect, bool withAnimations, bool withTrees) const
{
    if (!npRect)
        return;
    // The result is added to the rectangle passed in, so callers start from Rect::Empty().
    // Everything is gathered as it stands at scroll offset 0.
    for (const auto& p : textParts)
        if (p->IsLaidOut())
            npRect->Include(p->rect);
    Rect r;
    if (withAnimations)
        for (Animation* a : animations)
            if (AnimationRect(a, r))
                npRect->Include(Offset(r, clientRect.left, clientRect.top));
    if (withTrees) {
        // More trees counted than present means the cache is stale, and gathering starts again.
        if (treesInBounds > treeParts.size())
            ForgetTreesBounds();
        // Goes on from the first tree not yet counted, so repeated layout calls do not measure all
        // trees again. Trees stand scrolled, hence the offset is added back: top 170 at offset 30
        // counts as 200.
        for (; treesInBounds < treeParts.size(); ++treesInBounds) {
            ++g_treesSearched;
            if (TreeRect(treeParts[treesInBounds].tree, r))
                treesBounds.Include(Offset(r, 0, scrollOffset));
        }
        npRect->Include(treesBounds);
    }
}

int DialogWindow::GetLineHeight(const DialogFont* npFont) const
{
    const DialogFont* record = npFont;
    if (!record) {
        // Without any font, the height of the first animation serves as a line, then that of the
        // first tree. This lets ScrollLineUp and ScrollLineDown work in a window that holds no
        // text.
        if (fonts.empty()) {
            Rect r;
            if (!animations.empty() && AnimationRect(animations.front(), r))
                return r.bottom - r.top;
            if (!treeParts.empty() && TreeRect(treeParts.front().tree, r))
                return r.bottom - r.top;
            Report("Error in DialogWindow::GetLineHeight: can't find any font", true);
            return 0;
        }
        record = fonts.front().get();
    }
    if (!record) {
        Report("Error in DialogWindow::GetLineHeight: can't find any font(2)", true);
        return 0;
    }
    const D3D8FontW* font = FindFontW(record->name);
    if (!font) {
        Report("Error in DialogWindow::GetLineHeight: can't find any font(3)", true);
        return 0;
    }
    // A line gap of 14 at a vertical scale of 1.5 gives 21.
    return Round32(double(font->lineGap) * record->scaleY);
}

void DialogWindow::SetTextPartsDist(float distance)
{
    if (distance >= 0) {
        partsDistance = Round32(distance);
        return;
    }
    // A negative distance is a number of lines: -1.5 with a line gap of 14 gives 21. When there is
    // no font a line counts as 12, giving 18. The record's vertical scale does not enter.
    const double lines = -double(distance);
    if (fonts.empty()) {
        Report("Error in DialogWindow::SetTextPartsDist: no font is set.", true);
        partsDistance = Round32(lines * 12);
        return;
    }
    const D3D8FontW* font = FindFontW(fonts.front()->name);
    if (!font) {
        Report("Error in DialogWindow::SetTextPartsDist: font does not exist.", true);
        partsDistance = Round32(lines * 12);
        return;
    }
    partsDistance = Round32(lines * font->lineGap);
}

int DialogWindow::GetTextWidth() const
{
    return Clamp32(std::max<int64_t>(
        0, int64_t(clientRect.right) - clientRect.left - int64_t(topMargin) - int64_t(bottomMargin)));
}

int DialogWindow::GetPageStep() const
{
    const int64_t visibleHeight = std::max<int64_t>(0, int64_t(clientRect.bottom) - clientRect.top);
    return Clamp32(std::min<int64_t>(GetTextWidth(), visibleHeight));
}

bool DialogWindow::GetWindowRect(Rect* npRect) const
{
    if (!npRect)
        return false;
    *npRect = windowRect;
    return true;
}

void DialogWindow::MoveBy(int dx, int dy)
{
    // An empty rectangle means "not set" here and must not become a position by being shifted.
    if (!windowRect.IsEmpty())
        windowRect = Offset(windowRect, dx, dy);
    if (!clientRect.IsEmpty())
        clientRect = Offset(clientRect, dx, dy);
    for (auto& p : textParts)
        p->MoveBy(dx, dy);
    // The animations are not touched: they stand relative to the client area and follow it. The
    // trees stand on the page, so they are moved, and their cached bounds no longer hold.
    ForgetTreesBounds();
    for (TreePart& p : treeParts) {
        if (!p.tree)
            continue;
        p.tree->Move(dx, dy, true, false);
        // baseY has to follow the move, or the next SetScrollPos would put the tree back at its
        // old height.
        p.baseY = Clamp32(int64_t(p.baseY) + dy);
    }
}

// ---- parts, hit tests and highlights ----------------------------------------------------------------------

Rect DialogWindow::Scrolled(const Rect& r) const { return Offset(r, 0, -scrollOffset); }

TextPart* DialogWindow::GetTextPart(int index) const
{
    return index >= 0 && size_t(index) < textParts.size() ? textParts[size_t(index)].get() : nullptr;
}

int DialogWindow::GetTextPartAt(int x, int y) const
{
    if (!visible || !clientRect.Contains(x, y))
        return -1;
    // The bands are tested before the parts, so a text part under a band is not reported there.
    // With the client top at 100 and topBand 10, y 105 gives -2; the lower band gives -3, and -1
    // means nothing was hit.
    if (int64_t(y) - clientRect.top < topBand)
        return -2;
    if (int64_t(clientRect.bottom) - y < bottomBand)
        return -3;
    for (size_t i = 0; i < textParts.size(); ++i)
        if (textParts[i]->IsLaidOut() && Scrolled(textParts[i]->rect).Contains(x, y))
            return int(i);
    return -1;
}

Animation* DialogWindow::GetAnimationAt(int x, int y, int flags) const
{
    if (!clientRect.Contains(x, y))
        return nullptr;
    // The point is taken into the animations' unscrolled client coordinates. With the client area
    // at 50, 100 and an offset of 30, the page point 150, 120 becomes 100, 50.
    const int cx = Clamp32(int64_t(x) - clientRect.left);
    const int cy = Clamp32(int64_t(y) + scrollOffset - clientRect.top);
    for (Animation* a : animations)
        if (a && a->HitTest(cx, cy, flags))
            return a;
    return nullptr;
}

TileGfx* DialogWindow::GetTileGfxPartAt(int x, int y, int flags) const
{
    if (!clientRect.Contains(x, y))
        return nullptr;
    // No scroll correction is needed, since the trees really stand where they are shown. Of
    // overlapping trees the one added first is returned.
    for (const TreePart& p : treeParts)
        if (p.tree && p.tree->HitTest(x, y, flags != 0))
            return p.tree;
    return nullptr;
}

bool DialogWindow::HighlightTextPart(int index, uint32_t argb)
{
    TextPart* part = GetTextPart(index);
    if (!part)
        return false;
    // A part highlighted earlier keeps its colour; ResetTextColours gives all parts the window's
    // text colour again.
    selectedPart = index;
    part->colour = argb;
    return true;
}

bool DialogWindow::SetTextPartColour(int index, uint32_t argb)
{
    TextPart* part = GetTextPart(index);
    if (!part)
        return false;
    part->colour = argb;
    return true;
}

void DialogWindow::ResetTextColours()
{
    selectedPart = -1;
    for (auto& p : textParts)
        p->colour = textColour;
}

bool DialogWindow::IsTextPartVisible(int index, bool entirely) const
{
    const TextPart* part = GetTextPart(index);
    if (!part)
        return false;
    // The stored rectangle ignores scrolling, so it is shifted before it is compared with the
    // client area.
    const Rect r = Scrolled(part->rect);
    return entirely ? r.IsInside(clientRect) : r.Intersects(clientRect);
}

// ---- scrolling ----------------------------------------------------------------------------------------------

void DialogWindow::ScrollTo(int offset, float speed)
{
    // FLT_MIN stands for "use the default speed" and is matched exactly.
    if (speed == FLT_MIN)
        speed = defaultScrollSpeed;
    // Written as a negation so that NaN is refused along with zero and negative speeds. Asking for
    // the present offset leaves a running scroll as it is.
    if (!(speed > 0.0f) || offset == scrollOffset)
        return;
    ClampScrollPos(&offset);
    scrollTarget = offset;
    scrollSpeed = speed;
    // Measured after the clamping, so the end time fits the way really left: 120 at a speed of 0.5
    // takes 240 units of game time.
    const double distance = std::fabs(double(scrollTarget) - scrollOffset);
    scrollEndTime = GameClock::gameTime + int64_t(std::llround(distance / speed));
}

void DialogWindow::ScrollToInTime(int offset, int64_t duration)
{
    // INT64_MIN is refused outright; other durations of zero or less are accepted and end at once.
    if (duration == INT64_MIN || offset == scrollOffset)
        return;
    ClampScrollPos(&offset);
    scrollTarget = offset;
    scrollEndTime = GameClock::gameTime + duration;
    const double distance = std::fabs(double(scrollTarget) - scrollOffset);
    // A scroll of no duration arrives at the next update.
    scrollSpeed = duration > 0 ? float(distance / double(duration)) : FLT_MAX;
}

void DialogWindow::ScrollLineUp(float speed)
{
    // Replaced here, because ScrollTo would take the same mark for defaultScrollSpeed instead of
    // the line speed.
    if (speed == FLT_MIN)
        speed = lineScrollSpeed;
    ScrollTo(Clamp32(int64_t(scrollOffset) - GetLineHeight(nullptr)), speed);
}

void DialogWindow::ScrollLineDown(float speed)
{
    if (speed == FLT_MIN)
        speed = lineScrollSpeed;
    ScrollTo(Clamp32(int64_t(scrollOffset) + GetLineHeight(nullptr)), speed);
}

void DialogWindow::SetScrollPos(int offset)
{
    if (offset == scrollOffset)
        return;
    // Must come before scrollOffset changes: the content bounds add the offset to where the trees
    // stand now, and the two have to match.
    ClampScrollPos(&offset);
    scrollOffset = offset;
    ForgetTreesBounds();
    // Only trees are moved. Text and animations take the offset into account when they are drawn
    // or hit.
    for (TreePart& p : treeParts)
        if (p.tree)
            p.tree->MoveTo(p.tree->x, Clamp32(int64_t(p.baseY) - scrollOffset));
}

void DialogWindow::UpdateScroll()
{
    auto stop = [this] {
        scrollSpeed = 0.0f;
        scrollTarget = scrollOffset;
        scrollEndTime = kNoScrollEnd;
    };
    // A scroll is over as soon as one of the three fields says so, and stop brings all of them to
    // rest together.
    if (scrollSpeed == 0.0f || scrollTarget == scrollOffset || scrollEndTime == kNoScrollEnd) {
        stop();
        return;
    }
    const int64_t now = GameClock::gameTime;
    // Copied because stop overwrites scrollTarget.
    const int target = scrollTarget;
    if (scrollEndTime <= now) {
        stop();
        SetScrollPos(target);
        // SetScrollPos may have clamped the position; without this line the target would differ
        // from the offset although nothing scrolls.
        scrollTarget = scrollOffset;
        return;
    }
    // This is the way still to go, worked back from the end time, so uneven frames add up no
    // error. With target 100, speed 0.5 and 40 units of time left, 20 remain and the offset
    // becomes 80.
    const int64_t step = std::llround(double(scrollEndTime - now) * double(scrollSpeed));
    if (step <= 0) {
        stop();
        SetScrollPos(target);
        scrollTarget = scrollOffset;
        return;
    }
    const int64_t next = target > scrollOffset ? int64_t(target) - step : int64_t(target) + step;
    if (target > scrollOffset ? next < target : next > target)
        SetScrollPos(Clamp32(next));
}

bool DialogWindow::IsScrolling() const
{
    return scrollSpeed != 0.0f && scrollTarget != scrollOffset && scrollEndTime != kNoScrollEnd;
}

bool DialogWindow::ClampScrollPos(int* npOffset) const
{
    if (!npOffset)
        return false;
    if (*npOffset < 0) {
        *npOffset = 0;
        return true;
    }
    // The largest offset brings the content's bottom plus the bottom margin to the client area's
    // bottom edge. Content ending at 500, margin 10 and client bottom 300 allow 210, so 250
    // becomes 210. Content shorter than the area allows only 0.
    Rect content = Rect::Empty();
    GetContentBounds(&content, true, true);
    if (!content.IsValid()) {
        const bool changed = *npOffset != 0;
        *npOffset = 0;
        return changed;
    }
    const int64_t lowest = int64_t(content.bottom) + bottomMargin;
    if (lowest - *npOffset < clientRect.bottom) {
        const int64_t lowered = lowest - clientRect.bottom;
        if (lowered < 0) {
            *npOffset = 0;
            return true;
        }
        *npOffset = Clamp32(lowered);
    }
    return false;
}

int DialogWindow::GetMaxScrollPos() const
{
    Rect content = Rect::Empty();
    GetContentBounds(&content, true, true);
    if (!content.IsValid())
        return 0;
    // The same limit as in ClampScrollPos, and 0 when the content fits.
    return Clamp32(std::max<int64_t>(0, int64_t(content.bottom) + bottomMargin - clientRect.bottom));
}

int DialogWindow::GetTextPartScrollPos(int index) const
{
    const TextPart* part = GetTextPart(index);
    if (!part)
        return scrollOffset;
    // The offset that brings the part to the top margin: part top 400, client top 100 and margin
    // 10 give 290. Near the end of the content the clamp lowers it, and the part then appears
    // further down.
    int offset = Clamp32(int64_t(part->rect.top) - topMargin - clientRect.top);
    ClampScrollPos(&offset);
    return offset;
}

// ---- drawing ------------------------------------------------------------------------------------------------------

void DialogWindow::Draw(int dx, int dy)
{
    // 1, 2.
    if ((textParts.empty() && animations.empty() && treeParts.empty()) || !visible)
        return;
    // Before anything is drawn, so that text, animations and trees all use the same offset in a
    // frame.
    UpdateScroll();
    // 3.
    if (drawBackground && windowRect.IsValid()) {
        SetBackBufferABState(kBackgroundBlend);
        const Rect w = Offset(windowRect, dx, dy);
        CornerColors colours{{backgroundColour, backgroundColour, backgroundColour, backgroundColour}};
        DrawSpriteD3D8(nullptr, float(w.left), float(w.top), nullptr, TexCoordRect{0, 0, 0, 0}, &colours,
                       float(w.right - w.left), float(w.bottom - w.top));
    }
    // 4. The client area, cut to the viewport in force, becomes the viewport.
    if (!clientRect.IsValid())
        return;
    const D3DVIEWPORT8 saved = g_Viewport;
    Rect clip = Offset(clientRect, dx, dy);
    RectViewToScreen(&clip);
    // Cut against the viewport in force, so that a window inside another cannot draw outside the
    // outer one.
    clip.left = std::max<int32_t>(clip.left, int32_t(saved.X));
    clip.top = std::max<int32_t>(clip.top, int32_t(saved.Y));
    clip.right = std::min<int32_t>(clip.right, Clamp32(int64_t(saved.X) + saved.Width));
    clip.bottom = std::min<int32_t>(clip.bottom, Clamp32(int64_t(saved.Y) + saved.Height));
    // Returning here is allowed because the viewport has not been changed yet; once it is set
    // below, the function must run through to the restoring call.
    if (!clip.IsValid())
        return;
    SetViewport(&clip, true);
    // 5 - 7.
    DrawText(dx, dy);
    Rect r;
    // The visibility tests leave dx and dy out of both rectangles. The scroll offset goes into the
    // drawing position, because the animation's own place ignores it.
    for (Animation* a : animations)
        if (AnimationRect(a, r) && Scrolled(Offset(r, clientRect.left, clientRect.top)).Intersects(clientRect))
            a->Draw(Clamp32(int64_t(dx) + clientRect.left),
                    Clamp32(int64_t(dy) + clientRect.top - scrollOffset), nullptr);
    // Only dx and dy are passed: the scrolling is already in the tree's position.
    for (const TreePart& p : treeParts)
        if (TreeRect(p.tree, r) && r.Intersects(clientRect))
            p.tree->Display(nullptr, nullptr, 0, 0, dx, dy, true, false, true);
    // 8.
    Rect back{int32_t(saved.X), int32_t(saved.Y), Clamp32(int64_t(saved.X) + saved.Width),
              Clamp32(int64_t(saved.Y) + saved.Height)};
    SetViewport(&back, true);
}

void DialogWindow::DrawText(int dx, int dy)
{
    // One pass per font record; a pass draws the visible parts of its record
    // and narrows the next pass to the parts it left for other records.
    size_t first = 0, last = textParts.size();
    // With parts of the records A, B, A, B, the first pass draws parts 0 and 2 and leaves the
    // range 1 to 3; the second draws 1 and 3. Parts already drawn may lie in a later range and are
    // skipped, as their record differs.
    for (const auto& record : fonts) {
        if (first >= last)
            break;
        D3D8FontW* font = nullptr;
        float oldX = 0, oldY = 0;
        bool selected = false, fontMissing = false;
        size_t nextFirst = SIZE_MAX, nextLast = 0;
        for (size_t i = first; i < last; ++i) {
            TextPart& part = *textParts[i];
            if (!part.font || !part.IsLaidOut())
                continue;
            const Rect scrolled = Scrolled(part.rect);
            if (!scrolled.Intersects(clientRect))
                continue;
            if (part.font != record.get()) {
                nextFirst = std::min(nextFirst, i);
                nextLast = i + 1;
                continue;
            }
            // Skips only this record's parts; the loop goes on so that the range for the other
            // records is still found.
            if (fontMissing)
                continue;
            // The font is selected at the first visible part, so a record with nothing in view
            // changes no render state.
            if (!selected) {
                font = record->SelectFont(&oldX, &oldY);
                if (!font) {
                    fontMissing = true;
                    continue;
                }
                selected = true;
                font->SetRenderStates();
            }
            if (s_textDrawHook)
                s_textDrawHook(*record, part);
            font->DrawTextToRect(Offset(scrolled, dx, dy), part.colour, part.text.c_str(), 0, 0);
        }
        if (selected) {
            // The batch is ended while this record's scales are still set; only then do they go
            // back to the shared font.
            EndDrawSpritesD3D8();
            font->textScaleX = oldX;
            font->textScaleY = oldY;
        }
        if (nextFirst == SIZE_MAX)
            break;
        first = nextFirst;
        last = nextLast;
    }
}

// ---- visits ---------------------------------------------------------------------------------------------------------

bool DialogWindow::EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order)
{
    // A search for one name passes over the trees that do not hold it.
    if (const char* sought = recursive ? visitor.SoughtName() : nullptr;
        sought && treeParts.size() >= kIndexedTrees) {
        // The index only narrows the choice of trees; the visitor still does the matching inside
        // each. A name found nowhere visits nothing and returns true, the same as a walk that was
        // not stopped.
        if (const std::vector<uint32_t>* parts = PartsNamed(sought))
            for (uint32_t i : *parts) {
                ++g_treesSearched;
                // The index is checked again for each tree, since the visitor may have changed the
                // list.
                if (i < treeParts.size() && treeParts[i].tree &&
                    !treeParts[i].tree->EnumerateInteractives(visitor, recursive, order))
                    return false;
            }
        return true;
    }
    for (const TreePart& p : treeParts) {
        ++g_treesSearched;
        if (p.tree && !p.tree->EnumerateInteractives(visitor, recursive, order))
            return false;
    }
    return true;
}

const std::vector<uint32_t>* DialogWindow::PartsNamed(const char* npName)
{
    // The index holds while neither the count of interactive shape changes nor the number of trees
    // has moved; otherwise it is built again from all trees.
    if (!partNames || partNames->shapeCount != InteractiveShapeCount() || partNames->parts != treeParts.size()) {
        // Every name a walk through each tree meets (the trees of the windows
        // inside it included).
        class NameCollector : public InteractivesVisitor {
        public:
            NameCollector(PartNames& names, uint32_t part) : names(names), part(part) {}
            bool Visit(Interactive* object, void*) override
            {
                if (object && object->name) {
                    std::vector<uint32_t>& parts = names.partsOf[object->name];
                    // A tree with several objects of one name is listed once. Looking at the last
                    // entry is enough, because the trees are walked in rising order.
                    if (parts.empty() || parts.back() != part)
                        parts.push_back(part);
                }
                return true;
            }

        private:
            PartNames& names;
            uint32_t part;
        };
        // Built aside and stored when finished, so a half-filled index is not put in use.
        auto names = std::make_unique<PartNames>();
        for (size_t i = 0; i < treeParts.size(); ++i) {
            ++g_treesSearched;
            NameCollector collector(*names, uint32_t(i));
            if (treeParts[i].tree)
                treeParts[i].tree->EnumerateInteractives(collector, true, 0);
        }
        names->parts = treeParts.size();
        names->shapeCount = InteractiveShapeCount();
        partNames = std::move(names);
    }
    const auto found = partNames->partsOf.find(npName);
    // The list belongs to the index and lasts only until the next rebuild.
    return found == partNames->partsOf.end() ? nullptr : &found->second;
}

uint64_t DialogWindow::TreesSearchedForTesting() { return g_treesSearched; }

bool DialogWindow::EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order)
{
    // True means "carry on": a hidden window contributes nothing but does not end the caller's
    // walk.
    if (!visible)
        return true;
    // What lies outside the client area is not shown: a walk for a point
    // outside it finds nothing here, and parts that do not reach into it
    // (scrolled away, or past the window's end) are passed over, as the
    // drawing passes them over.
    if (const auto* walk = dynamic_cast<const UIPointWalk*>(&visitor);
        walk && !clientRect.Contains(walk->pointX, walk->pointY))
        return true;
    Rect r;
    for (const TreePart& p : treeParts)
        if (TreeRect(p.tree, r) && r.Intersects(clientRect) &&
            !p.tree->EnumerateShownInteractives(visitor, recursive, order))
            return false;
    return true;
}

bool DialogWindow::VisitTileGfx(TileGfxVisitor& visitor, int order)
{
    // A copy: a visitor may close windows that hold parts.
    const std::vector<TreePart> parts = treeParts;
    for (const TreePart& p : parts)
        if (p.tree && !p.tree->Visit(visitor, order))
            return false;
    return true;
}

bool DialogWindow::VisitAnimations(AnimationVisitor& visitor, int order)
{
    auto own = [&] {
        for (Animation* a : animations)
            if (a && !visitor.Visit(a))
                return false;
        return true;
    };
    auto trees = [&] {
        for (const TreePart& p : treeParts)
            if (p.tree && !p.tree->VisitAnimations(visitor, order))
                return false;
        return true;
    };
    // Order 0 visits the window's own animations before those in the trees, any other value the
    // reverse. The second group is skipped when the visitor stopped in the first.
    return order == 0 ? own() && trees() : trees() && own();
}

bool DialogWindow::VisitSprites(SpriteVisitor& visitor, int order)
{
    auto own = [&] {
        // The animations stand in client coordinates, so the client area's corner is passed along
        // to place their sprites on the page.
        for (Animation* a : animations)
            if (a && !a->VisitSprites(visitor, clientRect.left, clientRect.top))
                return false;
        return true;
    };
    auto trees = [&] {
        for (const TreePart& p : treeParts)
            if (p.tree && !p.tree->VisitSprites(visitor, order))
                return false;
        return true;
    };
    return order == 0 ? own() && trees() : trees() && own();
}

bool DialogWindow::VisitPathTo(const char* npName, TileGfxVisitor& visitor)
{
    if (!npName)
        return false;
    // The search ends at the first tree that holds the name. The window is no node itself, so it
    // adds no step to the path.
    for (const TreePart& p : treeParts)
        if (p.tree && p.tree->VisitPathTo(npName, visitor))
            return true;
    return false;
}

bool DialogWindow::VisitSiblingsOf(const char* npName, TileGfxVisitor& visitor)
{
    if (!npName)
        return false;
    for (const TreePart& p : treeParts) {
        const char* name = p.tree ? p.tree->GetName() : nullptr;
        if (!name || std::strcmp(name, npName) != 0)
            continue;
        // When the name is that of a tree, its siblings are the window's other trees. A refusal by
        // the visitor does not end this loop; the rest are still visited, and only the result
        // turns false.
        bool result = true;
        for (const TreePart& other : treeParts)
            if (other.tree && other.tree != p.tree && !visitor.Visit(other.tree))
                result = false;
        return result;
    }
    // No tree carries the name itself, so it is looked for inside each tree until one reports
    // success.
    for (const TreePart& p : treeParts)
        if (p.tree && p.tree->VisitSiblingsOf(npName, visitor))
            return true;
    return false;
}
