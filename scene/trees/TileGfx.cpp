// TileGfx: the node itself, its callback chain, editing, searches and visits.
#include "scene/trees/TileGfx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/Report.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/PlaneSubdivision.h"
#include "scene/trees/TreeFileIO.h"
#include "scene/trees/VirtualTileGfx.h"

namespace {

// A null name matches nothing, not even another null. Case counts here, unlike in FindInteractive.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Inserts the element before index (0 <= index <= count), reallocating to
// exactly the new size as SimpleArray does.
template <class T>
void InsertAt(SimpleArray<T>& array, const T& element, int index)
{
    // The new block is filled completely before the old one is freed, so the element may even be a
    // reference into the array itself. Inserting at index 1 of three elements copies 0, places the
    // new one, then moves 1 and 2 to 2 and 3.
    T* block = new T[size_t(array.count) + 1];
    for (int i = 0; i < index; ++i)
        block[i] = array.data[i];
    block[index] = element;
    for (int i = index; i < array.count; ++i)
        block[i + 1] = array.data[i];
    delete[] array.data;
    array.data = block;
    ++array.count;
}

} // namespace

// ---- callbacks -------------------------------------------------------------------------------------

void TileGfx::TileGfxCallback::OnShow(TileGfx* node)
{
    // The flag belongs to the node, but the cached background is forgotten even without one. Each
    // change of kShown in this code is paired with that call, so that a background cached under
    // the old state is not used again.
    if (node)
        node->flags |= kShown;
    treeio::ForgetCachedBackground();
}

void TileGfx::TileGfxCallback::OnHide(TileGfx* node)
{
    if (node)
        node->flags &= uint8_t(~kShown);
    treeio::ForgetCachedBackground();
}

// ---- construction ----------------------------------------------------------------------------------

TileGfx::TileGfx() { SetName(kNamelessTileGfx); }

TileGfx::TileGfx(HANDLE file) : TileGfx()
{
    // The delegated constructor has already given the node its default name, so a node made with
    // an invalid handle is still usable as an empty one.
    if (file != INVALID_HANDLE_VALUE)
        ReadTileGfx(file);
}

TileGfx::~TileGfx()
{
    NoteInteractiveShapeChange();
    // The node owns its children, sprites, grid and both kinds of group, so whoever wants to keep
    // one of them must take it out of its array first.
    children.DestroyOwned();
    sprites.DestroyOwned();
    delete grid;
    grid = nullptr;
    // The groups live as long as their node: nothing else holds them.
    groups.DestroyOwned();
    virtualGroups.DestroyOwned();
}

// ---- Interactive ----------------------------------------------------------------------------------------

void TileGfx::Update()
{
    // The flag gates the whole subtree: without kUpdated here, neither the sprites and groups nor
    // any descendant below is updated, whatever flags the descendants have.
    if (!(flags & kUpdated))
        return;
    for (Animation* s : sprites)
        if (s)
            s->Update();
    for (TileGfx* c : children)
        if (c)
            c->Update();
    for (IGfxMan* g : groups)
        if (g)
            g->Update();
    for (VirtualTileGfx* v : virtualGroups)
        if (v)
            v->Update();
}

bool TileGfx::HitTest(int px, int py, bool boundsOnly)
{
    // The bounding rectangle covers the sprites and the children, so a point outside it rejects
    // the whole subtree at once. A hidden node hides its children from the test too.
    if (!IsShown() || !GetBoundingRect()->Contains(px, py))
        return false;
    for (Animation* s : sprites)
        if (s && s->HitTest(px, py, boundsOnly ? 1 : 0))
            return true;
    for (TileGfx* c : children)
        if (c && c->HitTest(px, py, boundsOnly))
            return true;
    return false;
}

int TileGfx::DoCommand(int command, int a, int b)
{
    // Show and hide commands set the flag directly and do not go through the callback chain as
    // Show and Hide do. They answer 0; a command that is not handled comes back unchanged.
    if (command == VirtualTileGfx::kShowCommand) {
        flags |= kShown;
        treeio::ForgetCachedBackground();
        return 0;
    }
    if (command == VirtualTileGfx::kHideCommand) {
        flags &= uint8_t(~kShown);
        treeio::ForgetCachedBackground();
        return 0;
    }
    return command;
}

void TileGfx::SetStartTime(int64_t time, bool force)
{
    for (Animation* s : sprites)
        if (s)
            s->SetStartTime(time, force);
    for (TileGfx* c : children)
        if (c)
            c->SetStartTime(time, force);
}

int TileGfx::OnStateChange(Animation* animation, int state)
{
    // Only the virtual groups are told about the change, and the state is handed back as it came
    // in.
    for (VirtualTileGfx* v : virtualGroups)
        if (v)
            v->OnAnimationState(animation, state);
    return state;
}

// ---- showing ----------------------------------------------------------------------------------------------

void TileGfx::Show()
{
    // With callbacks present, Show leaves the flag to them: the base OnShow sets kShown, so an
    // override that does not call it or set the flag itself leaves the node as it was. Hide works
    // the same way.
    if (!callbacks) {
        flags |= kShown;
        treeio::ForgetCachedBackground();
        return;
    }
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        c->OnShow(this);
}

void TileGfx::Hide()
{
    if (!callbacks) {
        flags &= uint8_t(~kShown);
        treeio::ForgetCachedBackground();
        return;
    }
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        c->OnHide(this);
}

// ---- geometry ------------------------------------------------------------------------------------------------

Rect* TileGfx::GetBoundingRect()
{
    // An invalid rectangle means not computed yet. A subtree with nothing to measure keeps an
    // invalid result, so it is walked again on each call. The returned pointer refers to the cache
    // and its contents change with the node.
    if (!cachedBounds.IsValid()) {
        Rect united = Rect::Empty();
        for (Animation* s : sprites) {
            Rect r;
            if (s && s->GetBoundingRect(r) && r.IsValid())
                united.Include(r);
        }
        for (TileGfx* c : children) {
            if (!c)
                continue;
            const Rect* r = c->GetBoundingRect();
            if (r->IsValid())
                united.Include(*r);
        }
        cachedBounds = united;
    }
    return &cachedBounds;
}

bool TileGfx::IsInsideRect(const Rect* r) const
{
    if (!r)
        return false;
    // The sums are made in 64 bits, so a large position plus a large size cannot wrap round and
    // pass as inside. Touching the right or bottom edge still counts as inside.
    return x >= r->left && int64_t(x) + width <= r->right && y >= r->top && int64_t(y) + height <= r->bottom;
}

void TileGfx::Move(int dx, int dy, bool moveChildren, bool keepNodeRect)
{
    // Callbacks get the addresses of dx and dy and can change the offset. This must come first,
    // because the node, its sprites, its children and the cached bounds all use the offset as the
    // callbacks leave it.
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        c->OnMove(this, &dx, &dy);
    // With keepNodeRect the content moves while the node's own x and y stay where they are.
    if (!keepNodeRect) {
        x = treemath::Add(x, dx);
        y = treemath::Add(y, dy);
    }
    for (Animation* s : sprites)
        if (s)
            s->Move(dx, dy);
    if (moveChildren)
        for (TileGfx* c : children)
            if (c)
                c->Move(dx, dy, true, keepNodeRect);
    if (cachedBounds.IsValid())
        cachedBounds.Offset(dx, dy);
}

void TileGfx::MoveTo(int newX, int newY) { Move(treemath::Sub(newX, x), treemath::Sub(newY, y), true, false); }

bool TileGfx::Resize(int right, int bottom, bool recursive)
{
    // The arguments are the new right and bottom edges, not sizes: a node at x 10 with width 100
    // is unchanged by right 110. SetSize turns sizes into edges before it calls this.
    if (right == treemath::Add(x, width) && bottom == treemath::Add(y, height))
        return true;
    InvalidateBounds();
    for (TileGfx* c : children) {
        if (!c)
            continue;
        if (recursive)
            c->Resize(right, bottom, true);
        // The resize is refused when the new corner point falls inside a child's bounds; the
        // sprites are tested the same way below.
        if (c->GetBoundingRect()->Contains(right, bottom))
            return false;
    }
    for (Animation* s : sprites) {
        Rect r;
        if (s && s->GetBoundingRect(r) && r.Contains(right, bottom))
            return false;
    }
    const int newWidth = treemath::Sub(right, x), newHeight = treemath::Sub(bottom, y);
    if (!grid) {
        width = newWidth;
        height = newHeight;
        return true;
    }
    if (grid->cellWidth <= 0 || grid->cellHeight <= 0 || newWidth <= 0 || newHeight <= 0)
        return false;
    // The new grid is completed beside the old one, and the node's grid, width and height are
    // replaced only at the end. A failed Create therefore leaves those three as they were.
    auto* fresh = new TransparencyMap;
    if (!fresh->Create(uint32_t(newWidth), uint32_t(newHeight), uint32_t(grid->cellWidth),
                       uint32_t(grid->cellHeight))) {
        delete fresh;
        return false;
    }
    fresh->originColumn = grid->originColumn;
    fresh->originRow = grid->originRow;
    const int oldColumns = int(grid->columns), oldRows = int(grid->rows);
    for (int row = 0; row < int(fresh->rows); ++row) {
        for (int column = 0; column < int(fresh->columns); ++column) {
            // Cells outside the old grid repeat its nearest edge: growing from 4 to 6 columns
            // fills columns 4 and 5 from column 3, and added rows copy the last old row. The area
            // that is new in both directions has no neighbour to copy from directly.
            const bool newColumn = column >= oldColumns, newRow = row >= oldRows;
            if (newColumn && newRow)
                continue; // stays 0
            const int fromColumn = newColumn ? oldColumns - 1 : column;
            const int fromRow = newRow ? oldRows - 1 : row;
            fresh->SetCell(column, row, uint16_t(grid->GetCell(fromColumn, fromRow)));
        }
    }
    delete grid;
    grid = fresh;
    width = newWidth;
    height = newHeight;
    return true;
}

bool TileGfx::SetSize(int newWidth, int newHeight, bool recursive)
{
    // Only a size of zero is turned away here; other limits are left to Resize.
    if (newWidth == 0 || newHeight == 0)
        return false;
    return Resize(treemath::Add(x, newWidth), treemath::Add(y, newHeight), recursive);
}

void TileGfx::Scale(float sx, float sy)
{
    // The edges are scaled, not the size, and before x and y are overwritten. At x 3 with width 3,
    // a factor of 1.5 puts the right edge at 9 and x at 4.5, rounded up to 5, so the width becomes
    // 4. A neighbour starting at 6 lands on 9, leaving no gap.
    const int32_t right = treemath::RoundUp(double(float(int64_t(x) + width) * sx));
    const int32_t bottom = treemath::RoundUp(double(float(int64_t(y) + height) * sy));
    x = treemath::RoundUp(double(float(x) * sx));
    y = treemath::RoundUp(double(float(y) * sy));
    width = treemath::Sub(right, x);
    height = treemath::Sub(bottom, y);
    InvalidateBounds();
    if (grid)
        grid->Scale(sx, sy);
    for (Animation* s : sprites)
        if (s)
            s->Scale(sx, sy);
    for (TileGfx* c : children)
        if (c)
            c->Scale(sx, sy);
}

void TileGfx::FitToContent()
{
    bool any = false;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    auto include = [&](int64_t l, int64_t t, int64_t w, int64_t h) {
        minX = std::min(minX, l), minY = std::min(minY, t);
        maxX = std::max(maxX, l + w), maxY = std::max(maxY, t + h);
    };
    for (Animation* s : sprites)
        if (s) {
            any = true;
            include(s->x, s->y, s->width, s->height);
        }
    // A node without sprites of its own keeps its rectangle, even when it has children.
    if (!any)
        return;
    for (TileGfx* c : children)
        if (c)
            include(c->x, c->y, c->width, c->height);
    x = int32_t(std::max<int64_t>(minX, 0));
    y = int32_t(std::max<int64_t>(minY, 0));
    width = int32_t(maxX - minX);
    height = int32_t(maxY - minY);
    InvalidateBounds();
}

void TileGfx::FitTreeToContent()
{
    // Children are fitted first because FitToContent reads their rectangles to work out this
    // node's.
    for (TileGfx* c : children)
        if (c)
            c->FitTreeToContent();
    FitToContent();
}

// ---- children and sprites -------------------------------------------------------------------------------------

bool TileGfx::AddChild(TileGfx* child)
{
    if (!child)
        return false;
    // The child's whole rectangle must lie within this node's. On success the node owns the child
    // and destroys it in its destructor; after false it still belongs to the caller.
    const Rect own = GetNodeRect();
    if (!child->IsInsideRect(&own))
        return false;
    children.Append(child);
    NoteInteractiveShapeChange();
    InvalidateBounds();
    return true;
}

void TileGfx::RepointGroups()
{
    // The groups are given the address of the sprite array. An edit of the array can move its
    // storage, so the methods that add, insert or take out a sprite call this afterwards.
    for (IGfxMan* g : groups)
        if (g)
            g->SetAnimations(sprites.data, sprites.count);
}

void TileGfx::AddSprite(Animation* animation)
{
    if (!animation)
        return;
    animation->NormalizeOrigin();
    sprites.Append(animation);
    RepointGroups();
    InvalidateBounds();
}

void TileGfx::InsertSprite(Animation* animation, int index)
{
    // The index must name an existing sprite, so this cannot add at the end or to an empty list;
    // AddSprite does that.
    if (!animation || index < 0 || index >= sprites.count)
        return;
    animation->NormalizeOrigin();
    const int oldCount = sprites.count;
    InsertAt(sprites, animation, index);
    // Keeps the boundary at backCount between the same two sprites: one inserted below it enlarges
    // the first part. TakeSpriteAt makes the opposite correction.
    if (index < backCount)
        ++backCount;
    for (IGfxMan* g : groups) {
        if (!g)
            continue;
        // Indices are shifted from the highest down. Inserting at 1 must move 2 to 3 before 1 goes
        // to 2; going upwards, the entry just moved to 2 would be moved on to 3.
        for (int k = oldCount; k >= index; --k) {
            if (g->RemapAnimationIndex(k, k + 1))
                continue;
            char line[512];
            std::snprintf(line, sizeof line,
                          "WARNING! Insert sprite before sprite %d had unexpected effects on interactive object \"%s\"",
                          index, g->name ? g->name : "");
            Report(line);
        }
    }
    RepointGroups();
    InvalidateBounds();
}

void TileGfx::DeleteEmptyVirtualGroups()
{
    NoteInteractiveShapeChange();
    // Walks backwards so that removing an element does not shift those still to be checked. Null
    // slots are removed as well as groups without entries.
    for (int i = virtualGroups.count - 1; i >= 0; --i)
        if (!virtualGroups[i] || virtualGroups[i]->entries.empty())
            virtualGroups.DeleteAt(i);
}

void TileGfx::TakeSpriteAt(int index, bool deleteIt)
{
    if (index < 0 || index >= sprites.count)
        return;
    Animation* taken = sprites[index];
    const int oldCount = sprites.count;
    // Virtual groups refer to sprites by pointer, so they must let go of this one before it may be
    // deleted. A group left empty by that is dropped next.
    for (VirtualTileGfx* v : virtualGroups)
        if (v)
            v->RemoveAnimation(taken);
    DeleteEmptyVirtualGroups();
    for (IGfxMan* g : groups) {
        if (!g)
            continue;
        // Uses of the removed sprite are cleared to -1 first. Otherwise they could not be told
        // from those of the next sprite, which takes over this index in the loop below.
        if (g->UsesAnimation(index))
            g->RemapAnimationIndex(index, -1);
        // Indices are shifted from the lowest up, the reverse of InsertSprite, so each target is
        // already vacated: taking sprite 1 out of four moves 2 to 1, then 3 to 2.
        for (int k = index + 1; k < oldCount; ++k) {
            if (g->RemapAnimationIndex(k, k - 1))
                continue;
            char line[512];
            std::snprintf(line, sizeof line,
                          "Switch sprite %d with %d after delete had unexpected effects on interactive object \"%s\"",
                          k, k - 1, g->name ? g->name : "");
            Report(line);
        }
    }
    sprites.RemoveAt(index);
    if (deleteIt)
        delete taken;
    if (index < backCount)
        --backCount;
    RepointGroups();
    InvalidateBounds();
}

// This one deletes the sprite, while RemoveSprite only detaches it and leaves the caller to free
// it.
void TileGfx::RemoveSpriteAt(int index) { TakeSpriteAt(index, true); }

void TileGfx::RemoveSprite(Animation* animation)
{
    if (!animation)
        return;
    // Every occurrence is taken out, here and in the children. Going backwards keeps the remaining
    // indices valid after each removal.
    for (int i = sprites.count - 1; i >= 0; --i)
        if (sprites[i] == animation)
            TakeSpriteAt(i, false);
    for (TileGfx* c : children)
        if (c)
            c->RemoveSprite(animation);
    InvalidateBounds();
}

int TileGfx::IndexOfSprite(const Animation* animation) const
{
    for (int i = 0; i < sprites.count; ++i)
        if (sprites[i] == animation)
            return i;
    return -1;
}

int TileGfx::CompareSpriteOrderWalk(const Animation* a, const Animation* b) const
{
    // Whichever sprite is met first decides: 1 for a, -1 for b, 0 when neither is in the subtree.
    // A node's own sprites come before those of its children. When only one of the two is present,
    // the answer is still that of the one met.
    for (const Animation* s : sprites) {
        if (s && s == a)
            return 1;
        if (s && s == b)
            return -1;
    }
    for (const TileGfx* c : children)
        if (c)
            if (const int r = c->CompareSpriteOrderWalk(a, b))
                return r;
    return 0;
}

int TileGfx::CompareSpriteOrder(const Animation* a, const Animation* b) const { return CompareSpriteOrderWalk(a, b); }

bool TileGfx::AnySpriteIntersects(const Rect* r, bool recursive)
{
    if (!r)
        return false;
    // Sprites are tested regardless of whether their node is shown.
    for (Animation* s : sprites)
        if (s && s->IntersectsRect(r))
            return true;
    if (recursive)
        for (TileGfx* c : children)
            if (c && c->AnySpriteIntersects(r, true))
                return true;
    return false;
}

// ---- pre-order numbering ---------------------------------------------------------------------------------------

int TileGfx::CountNodes() const
{
    int n = 1;
    for (const TileGfx* c : children)
        if (c)
            n += c->CountNodes();
    return n;
}

// The position of node when found (position counts the nodes passed), else -1.
int TileGfx::PreorderWalk(const TileGfx* node, int& position) const
{
    if (this == node)
        return position;
    // The position is shared by the whole recursion, so a subtree searched in vain has advanced it
    // by its number of nodes.
    ++position;
    for (const TileGfx* c : children)
        if (c)
            if (const int found = c->PreorderWalk(node, position); found >= 0)
                return found;
    return -1;
}

int TileGfx::PreorderIndexOf(const TileGfx* node) const
{
    int position = 0;
    const int found = node ? PreorderWalk(node, position) : -1;
    // A failed search gives minus the number of nodes, which is always negative because the node
    // counts itself. In a root with two leaf children the indices are 0, 1 and 2, and a foreign
    // node gives -3.
    return found >= 0 ? found : -CountNodes();
}

TileGfx* TileGfx::NodeAtPreorderIndex(int* counter)
{
    if (!counter)
        return nullptr;
    // The caller's counter is used up as nodes are passed. Index 5 in a tree of three nodes gives
    // null and leaves 2, the index that remains for a search continued in another tree. Pass a
    // copy if the value is still needed.
    if (*counter == 0)
        return this;
    --*counter;
    for (TileGfx* c : children)
        if (c)
            if (TileGfx* found = c->NodeAtPreorderIndex(counter))
                return found;
    return nullptr;
}

// ---- searches --------------------------------------------------------------------------------------------------

TileGfx* TileGfx::FindByName(const char* searched, bool onlyShown)
{
    if (!searched || (onlyShown && !IsShown()))
        return nullptr;
    if (SameName(name, searched))
        return this;
    for (TileGfx* c : children)
        if (c)
            if (TileGfx* found = c->FindByName(searched, false))
                return found;
    return nullptr;
}

IGfxMan* TileGfx::FindInteractive(const char* searched)
{
    if (!searched)
        return nullptr;
    // Only the IGfxMan groups are searched, ignoring case; virtual groups are not. A node's own
    // groups come before those of its children.
    for (IGfxMan* g : groups)
        if (g && g->name && strcasecmp(g->name, searched) == 0)
            return g;
    for (TileGfx* c : children)
        if (c)
            if (IGfxMan* found = c->FindInteractive(searched))
                return found;
    return nullptr;
}

Interactive* TileGfx::FindAnyInteractive(const char* searched)
{
    // Goes through EnumerateInteractives, so nodes and virtual groups are offered to the finder
    // too, as well as what the callbacks enumerate.
    FindInteractiveVisitor finder(searched);
    EnumerateInteractives(finder, true, 0);
    return finder.result;
}

// ---- visits ------------------------------------------------------------------------------------------------------

bool TileGfx::Visit(TileGfxVisitor& visitor, int order)
{
    // Order 0 visits the node before its callbacks and children, any other order after them. A
    // false from the visitor ends the whole walk and is passed up through every level.
    if (order == 0 && !visitor.Visit(this))
        return false;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (!c->Visit(visitor, order))
            return false;
    for (TileGfx* c : children)
        if (c && !c->Visit(visitor, order))
            return false;
    return order == 0 || visitor.Visit(this);
}

bool TileGfx::VisitPathToFound(const char* searched, TileGfxVisitor& visitor, bool& found)
{
    // The path is visited upwards, from the named node to the one the search began at. The found
    // flag is needed because false alone could mean either that the name is not in this subtree or
    // that the visitor stopped.
    if (SameName(name, searched)) {
        found = true;
        return visitor.Visit(this);
    }
    for (TileGfx* c : children) {
        if (!c)
            continue;
        const bool answer = c->VisitPathToFound(searched, visitor, found);
        // Once the name is found, no other child is searched, and after the visitor has stopped
        // the remaining ancestors are not visited.
        if (found)
            return answer && visitor.Visit(this);
    }
    // Callbacks are asked only after all the children have failed to find the name.
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (c->VisitPathTo(searched, visitor)) {
            found = true;
            return visitor.Visit(this);
        }
    return false;
}

bool TileGfx::VisitPathTo(const char* searched, TileGfxVisitor& visitor)
{
    if (!searched)
        return false;
    bool found = false;
    const bool answer = VisitPathToFound(searched, visitor, found);
    return found && answer;
}

bool TileGfx::VisitSiblingsFound(const char* searched, TileGfxVisitor& visitor, bool& found)
{
    // Direct children are compared before any deeper level is searched. The name of the node the
    // search starts at is never compared, since its siblings are not reachable from here.
    for (TileGfx* c : children) {
        if (!c || !SameName(c->name, searched))
            continue;
        found = true;
        for (TileGfx* other : children)
            if (other && other != c && !visitor.Visit(other))
                return false;
        return true;
    }
    for (TileGfx* c : children) {
        if (!c)
            continue;
        const bool answer = c->VisitSiblingsFound(searched, visitor, found);
        // Ends the search at the first match, even when the visitor stopped it or the node had no
        // siblings to visit.
        if (found)
            return answer;
    }
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (c->VisitSiblingsOf(searched, visitor)) {
            found = true;
            return true;
        }
    return false;
}

bool TileGfx::VisitSiblingsOf(const char* searched, TileGfxVisitor& visitor)
{
    if (!searched)
        return false;
    bool found = false;
    const bool answer = VisitSiblingsFound(searched, visitor, found);
    return found && answer;
}

bool TileGfx::VisitSprites(SpriteVisitor& visitor, int order)
{
    // Each sprite takes the visitor itself here, whereas VisitAnimations hands the sprite straight
    // to the visitor.
    auto own = [&] {
        for (Animation* s : sprites)
            if (s && !s->VisitSprites(visitor, 0, 0))
                return false;
        return true;
    };
    if (order == 0 && !own())
        return false;
    if (order != 0)
        for (TileGfx* c : children)
            if (c && !c->VisitSprites(visitor, 0))
                return false;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (!c->VisitSprites(visitor, order))
            return false;
    if (order == 0) {
        for (TileGfx* c : children)
            if (c && !c->VisitSprites(visitor, 0))
                return false;
        return true;
    }
    return own();
}

bool TileGfx::VisitAnimations(AnimationVisitor& visitor, int order)
{
    // Shared by both orders: the node's own sprites go first for order 0 and last otherwise, with
    // the callbacks always between them and the children.
    auto own = [&] {
        for (Animation* s : sprites)
            if (s && !visitor.Visit(s))
                return false;
        return true;
    };
    if (order == 0 && !own())
        return false;
    if (order != 0)
        for (TileGfx* c : children)
            if (c && !c->VisitAnimations(visitor, order))
                return false;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (!c->VisitAnimations(visitor, order))
            return false;
    if (order == 0) {
        for (TileGfx* c : children)
            if (c && !c->VisitAnimations(visitor, order))
                return false;
        return true;
    }
    return own();
}

namespace {

// The node (context null) and its groups (context: the node).
bool VisitNodeAndGroups(TileGfx* node, InteractivesVisitor& visitor)
{
    if (!visitor.Visit(node, nullptr))
        return false;
    // The groups come before the virtual groups, in array order, whichever order the tree walk
    // uses.
    for (IGfxMan* g : node->groups)
        if (g && !visitor.Visit(g, node))
            return false;
    for (VirtualTileGfx* v : node->virtualGroups)
        if (v && !visitor.Visit(v, node))
            return false;
    return true;
}

} // namespace

bool TileGfx::EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order)
{
    if (order == 0 && !VisitNodeAndGroups(this, visitor))
        return false;
    if (order != 0 && recursive)
        for (TileGfx* c : children)
            if (c && !c->EnumerateInteractives(visitor, true, order))
                return false;
    // Callbacks run even when recursive is false; they receive the flag and the order as given.
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (!c->EnumerateInteractives(visitor, recursive, order))
            return false;
    if (order == 0) {
        if (recursive)
            for (TileGfx* c : children)
                if (c && !c->EnumerateInteractives(visitor, true, order))
                    return false;
        return true;
    }
    return VisitNodeAndGroups(this, visitor);
}

bool TileGfx::EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order)
{
    // A hidden node cuts off its whole subtree but answers true, so the walk goes on with its
    // siblings. False is kept for a visitor that stops.
    if (!IsShown())
        return true;
    if (order == 0 && !VisitNodeAndGroups(this, visitor))
        return false;
    if (order != 0 && recursive)
        for (TileGfx* c : children)
            if (c && !c->EnumerateShownInteractives(visitor, true, order))
                return false;
    for (TileGfxCallback* c = callbacks; c; c = c->next)
        if (!c->EnumerateShownInteractives(visitor, recursive, order))
            return false;
    if (order == 0) {
        if (recursive)
            for (TileGfx* c : children)
                if (c && !c->EnumerateShownInteractives(visitor, true, order))
                    return false;
        return true;
    }
    return VisitNodeAndGroups(this, visitor);
}

// ---- groups --------------------------------------------------------------------------------------------------------

VirtualTileGfx* TileGfx::CreateVirtualTileGfx(const char* groupName, Animation** animations, int count)
{
    if (count < 1 || !animations)
        return nullptr;
    auto* group = new VirtualTileGfx;
    group->SetName(groupName && *groupName ? groupName : kNamelessTileGfx);
    // Animations that are not sprites of this very node are passed over, those of its children
    // included. Each entry is added with the state its animation has now.
    for (int i = 0; i < count; ++i)
        if (animations[i] && IndexOfSprite(animations[i]) >= 0)
            group->AddEntry(animations[i], animations[i]->state);
    // The group is kept even if no entry was accepted, until DeleteEmptyVirtualGroups next runs.
    // The node owns it, so the returned pointer must not be deleted by the caller or relied on
    // after sprites are removed or groups purged.
    virtualGroups.Append(group);
    NoteInteractiveShapeChange();
    return group;
}

void TileGfx::PurgeVirtualTileGfx()
{
    // Entries whose animation is no longer among this node's sprites go first, because that can
    // leave a group empty for the next step to drop.
    for (VirtualTileGfx* v : virtualGroups)
        if (v)
            v->DropForeignAnimations(sprites.data, sprites.count);
    DeleteEmptyVirtualGroups();
    for (TileGfx* c : children)
        if (c)
            c->PurgeVirtualTileGfx();
}

bool TileGfx::IsHeldByVirtualTileGfx(const Animation* animation) const
{
    for (const VirtualTileGfx* v : virtualGroups)
        if (v && v->Contains(animation))
            return true;
    return false;
}

void TileGfx::ReleaseUnsharedGroups()
{
    // The test is passed to each group, which applies it to its own animations. A group that
    // shares none with this node's virtual groups loses its owner pointer but stays in the array.
    auto held = [this](const Animation* a) { return IsHeldByVirtualTileGfx(a); };
    for (IGfxMan* g : groups)
        if (g && !g->SharesAnimations(held))
            g->owner = nullptr;
}

// ---- subdivision -------------------------------------------------------------------------------------------------------

bool TileGfx::AddToSubdivision(SimplePlaneSubdivision* subdivision)
{
    if (!subdivision)
        return false;
    AddTileGfxToSubdivisionVisitor adder(subdivision, this);
    // A visit that splits a segment changes the array: start again from the
    // first segment. The visitor remembers the pieces it made, so the walks end.
    while (!subdivision->VisitSegments(adder)) {
    }
    // Children are added after their parent's walk has finished, in keeping with the back-to-front
    // order of the tile sets. A failure in one child stops the rest, and what was added before
    // stays.
    for (TileGfx* c : children)
        if (c && !c->AddToSubdivision(subdivision))
            return false;
    return true;
}

// ---- loading a tree ------------------------------------------------------------------------------------------------------

TileGfx* LoadTileGfx(const char* path)
{
    LevelGfx scene(path);
    // The root is detached before the local scene is destroyed on return, so the tree outlives it.
    // The caller then owns the returned tree.
    TileGfx* root = scene.root;
    scene.root = nullptr;
    return root;
}
