/*
 * Plays animations from a list under an automaton: a command leaves an input, and a step that
 * finds the current transition finished turns it into the next transition. The base class borrows
 * the list, holds a reference to the automaton and owns the child, which is passed updates,
 * commands, colours and position. The entries name the list indexes the automaton uses and keep
 * the untinted look of those animations, so tints are taken off before entries are rebuilt. IGfx
 * is a variant that owns its two animations and can also work without an automaton.
 */
#include "scene/objects/IGfxMan.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chargfx/automaton/StandardAutomata.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "render/device/D3DFramework.h"
#include "scene/LoadingFile.h"
#include "scene/LooseIO.h"
#include "scene/SerialIO.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/VertexColors.h"

namespace {

constexpr int kMaxLooseName = 256;

// The next level frame redraws the whole view.
void InvalidateBackground()
{
    for (auto& v : g_BackgroundValidRect)
        v = 0;
}

int RoundHalfAway(float v)
{
    // Written as a negated range test so that NaN is caught too and gives INT_MIN; lround has no
    // defined result for such values. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!(v > -2147483648.0f && v < 2147483647.0f))
        return v > 0 ? INT_MAX : INT_MIN;
    return int(std::lround(v));
}

} // namespace

void SetGlobalAnimationCallback(Animation::Callback* callback) { Animation::s_pGlobalCallback = callback; }

Animation::Callback* GetGlobalAnimationCallback() { return Animation::s_pGlobalCallback; }

// ---- construction --------------------------------------------------------------------------------------

IGfxMan::IGfxMan(Animation::Callback* ownerCallback, Automat* a, Animation** list, int32_t count)
    : animations(list), animationCount(list ? count : 0), automat(a), owner(ownerCallback)
{
    // The caller's reference to the automaton is taken over, not added to; the destructor releases
    // it.
    RebuildActiveAnimations();
}

IGfxMan::IGfxMan(HANDLE file, Animation** list, int32_t count, Animation::Callback* ownerCallback)
    : IGfxMan(ownerCallback, nullptr, list, count)
{
    // After a failed load the object has no automaton and therefore no active animations.
    Load(file);
}

// The copy shares the animation list and the automaton, for which it adds a reference, but gets a
// child of its own. Entries take over the index only: the saved colours stay with the original,
// which has to restore or free them.
IGfxMan::IGfxMan(const IGfxMan& other)
    : animations(other.animations), animationCount(other.animationCount), pendingInput(other.pendingInput),
      automat(other.automat), transition(other.transition), automatState(other.automatState),
      child(other.child ? new IGfxMan(*other.child) : nullptr), notifyState(other.notifyState),
      callback(other.callback), userData(other.userData), owner(other.owner), stateName(other.stateName),
      hasStateName(other.hasStateName)
{
    SetName(other.name);
    alphaMark = other.alphaMark;
    x = other.x;
    y = other.y;
    drawIndex = other.drawIndex;
    if (automat)
        automat->AddRef();
    for (const ActiveEntry& e : other.entries) {
        ActiveEntry copy;
        copy.index = e.index;
        entries.Append(copy);
    }
}

IGfxMan::~IGfxMan()
{
    if (automat)
        automat->Release();
    automat = nullptr;
    transition = nullptr;
    animations = nullptr;
    delete child;
    child = nullptr;
    callback = DefaultGfxEventCallback;
    ClearEntries();
}

// Frees saved colours without putting them back, so code that goes on using the animations removes
// the tint first. An entry without ownsSaved merely points at colours its animation still holds.
void IGfxMan::ClearEntries()
{
    // The animations may be gone already: only colours taken off them are freed.
    for (ActiveEntry& e : entries)
        if (e.ownsSaved)
            delete e.savedColors;
    entries = SimpleArray<ActiveEntry>();
}

void IGfxMan::SetChild(IGfxMan* newChild)
{
    // Without this test, setting the same child again would delete it and keep the dead pointer.
    if (newChild == child)
        return;
    delete child;
    child = newChild;
}

// Entries hold indexes, not pointers, so they look into the new list from now on without being
// rebuilt.
void IGfxMan::SetAnimations(Animation** list, int32_t count)
{
    animations = list;
    animationCount = list ? count : 0;
}

// An entry number is not a list index: entry 0 may stand for animation 17. Callers have to expect
// null.
Animation* IGfxMan::EntryAnimation(int32_t entry) const
{
    if (entry < 0 || entry >= entries.count)
        return nullptr;
    return Table().Get(entries[entry].index);
}

// Takes over the caller's reference to the new automaton. The current transition came from the old
// one, so it is dropped with it.
void IGfxMan::ReplaceAutomat(Automat* read)
{
    if (!read) {
        // No automaton: no active animations, and the colours go back first.
        if (tintColor != kNoTint)
            SetTintColor(kNoTint);
        if (alphaMark != kNoAlphaMark)
            SetAlphaMark(kNoAlphaMark);
        ClearEntries();
    }
    if (automat)
        automat->Release();
    automat = read;
    transition = nullptr;
    RebuildActiveAnimations();
}

void IGfxMan::RebuildActiveAnimations()
{
    // Entries are left alone here, which is why ReplaceAutomat clears them itself when the
    // automaton goes away.
    if (!automat)
        return;
    SimpleArray<int32_t> moves;
    automat->CollectUsedMoves(moves);
    // The colours come off through the old entries, which hold the saved looks, and go on again
    // through the new ones. Taking them off also resets tintColor and alphaMark; otherwise the
    // later calls would see no change and do nothing.
    const uint32_t tint = tintColor, mark = alphaMark;
    if (tint != kNoTint)
        SetTintColor(kNoTint);
    if (mark != kNoAlphaMark)
        SetAlphaMark(kNoAlphaMark);
    ClearEntries();
    for (int32_t move : moves) {
        ActiveEntry e;
        e.index = move;
        entries.Append(e);
    }
    if (tint != kNoTint)
        SetTintColor(tint);
    if (mark != kNoAlphaMark)
        SetAlphaMark(mark);
}

// ---- playing ---------------------------------------------------------------------------------------------

void IGfxMan::Update() { Step(false); }

void IGfxMan::Step(bool forced)
{
    if (child)
        child->Update();
    const MoveTable table = Table();
    if (transition) {
        transition->UpdateAll(table);
        // While an animation of the transition runs, nothing else happens and a waiting input
        // stays. A forced step goes on regardless.
        if (!forced && transition->IsAnyRunning(table))
            return;
        const int32_t previous = automatState;
        automatState = transition->target;
        // Reported only on entering the state, not when a transition leads back to the same one.
        // The callback runs before the input is read, so a command it gives is used in this same
        // step.
        if (automatState != previous && automatState == notifyState && callback)
            callback(kGfxEventNotifyState, userData);
    }
    transition = automat ? automat->ProcessInput(pendingInput, automatState) : nullptr;
    if (transition) {
        // The global callback is shared by all animations, so the owner's is installed only while
        // the setups are applied and the previous one is put back.
        Animation::Callback* previous = Animation::s_pGlobalCallback;
        Animation::s_pGlobalCallback = owner;
        transition->ApplySetups(table, GameClock::gameTime);
        Animation::s_pGlobalCallback = previous;
    }
    // An input is used up by the step that reads it, whether or not it led to a transition.
    pendingInput = -1;
}

// The numbers handled in the switch act at once. Any other command becomes the pending input and
// replaces one still waiting, so only the last command before a step counts. A state name set
// earlier is forgotten in each case.
int IGfxMan::DoCommand(int command, int a, int b)
{
    hasStateName = false;
    stateName.clear();
    if (child)
        child->DoCommand(command, a, b);
    switch (command) {
    case -2:
        // The running transition is finished first, then the forced step takes its target state
        // and reads the waiting input at once.
        if (transition)
            transition->FinishAll(Table());
        Step(true);
        break;
    case 25:
        for (int32_t i = 0; i < entries.count; ++i)
            if (Animation* anim = EntryAnimation(i))
                for (Sprite* s : anim->sprites)
                    s->PrepareDispRect();
        break;
    case 26:
    case 27:
    case 28:
    case 29: {
        // The percentage comes in two parts, b in thousandths: a = 62 and b = 500 give 62.5.
        const float p = float(a) + float(b) * 0.001f;
        for (int32_t i = 0; i < entries.count; ++i) {
            Animation* anim = EntryAnimation(i);
            if (!anim)
                continue;
            for (Sprite* s : anim->sprites) {
                int cx = 0, cy = 0;
                if (!s->GetCorner(4, cx, cy))
                    continue;
                Rect r{0, 0, cx, cy};
                // Each command keeps p percent of the sprite, measured from one side: 26 from the
                // bottom, 27 from the top, 28 from the left and 29 from the right. With a height
                // of 200 and p = 25, 26 sets top to 150 and 27 sets bottom to 50.
                if (command == 26)
                    r.top = RoundHalfAway(float(cy) * (100.0f - p) * 0.01f);
                else if (command == 27)
                    r.bottom = RoundHalfAway(float(cy) * p * 0.01f);
                else if (command == 28)
                    r.right = RoundHalfAway(float(cx) * p * 0.01f);
                else
                    r.left = RoundHalfAway(float(cx) * (100.0f - p) * 0.01f);
                s->SetClipRect(&r);
            }
        }
        break;
    }
    case 30:
    case 31:
    case 32: {
        const int state = command == 30 ? Animation::PLAY_LOOP : command == 31 ? Animation::HELD_FRAME : Animation::STOPPED;
        for (int32_t i = 0; i < entries.count; ++i)
            if (Animation* anim = EntryAnimation(i))
                anim->Play(a, b, 1, state, kUnsetTime, false);
        break;
    }
    default:
        pendingInput = command;
        break;
    }
    return 0;
}

bool IGfxMan::SetState(int code, const char* text)
{
    // Codes 128 to 131 pick an entry of the table below, so 130 plays as a held frame. A code
    // outside that range also forgets the last name.
    if (code < 128 || code > 131 || !animations) {
        hasStateName = false;
        stateName.clear();
        return false;
    }
    static const int kPlayStates[4] = {Animation::PLAY_LOOP, Animation::PLAY_ONCE, Animation::HELD_FRAME,
                                       Animation::HELD_RANGE};
    bool found = false;
    // The call stands before the || so that it runs for each animation; the other way round the
    // first match would stop the rest from being played.
    for (int32_t i = 0; i < entries.count; ++i)
        if (Animation* anim = EntryAnimation(i))
            found = anim->PlayByName(text, kPlayStates[code - 128], 1) || found;
    // The name is kept as a copy: the caller's text may not outlive the call.
    hasStateName = text != nullptr;
    stateName = text ? text : "";
    // The transition is dropped without taking its target, so the automaton's state stays as it
    // was and the next step starts from there.
    transition = nullptr;
    return found;
}

const char* IGfxMan::GetState() { return hasStateName ? stateName.c_str() : nullptr; }

// The level counts down through the children, and the last one answers if the chain is shorter:
// level 5 with a single child gives that child's state.
int IGfxMan::GetAutomatState(int level)
{
    if (level > 0 && child)
        return child->GetAutomatState(level - 1);
    return automatState;
}

// Looks through all steps of the transition; looping and held animations do not count.
bool IGfxMan::IsPlayingOnce()
{
    if (!transition)
        return false;
    const MoveTable table = Table();
    for (const PrechodStep* s = transition; s; s = s->next)
        if (Animation* anim = table.Get(s->move); anim && anim->GetState() == Animation::PLAY_ONCE)
            return true;
    return false;
}

bool IGfxMan::SetEventCallback(GfxEventCallback cb, void* data)
{
    if (child)
        child->SetEventCallback(cb, data);
    userData = data;
    // Null brings the logging callback back instead of leaving none; the child was passed the same
    // null and does likewise.
    callback = cb ? cb : DefaultGfxEventCallback;
    return true;
}

// Only the object at the given level is set, unlike the event callback, which goes to the children
// as well. A state the object is already in is not reported until it is entered again.
bool IGfxMan::SetNotifyState(int state, int level)
{
    if (level > 0 && child)
        return child->SetNotifyState(state, level - 1);
    notifyState = state;
    return true;
}

int IGfxMan::GetAnimationCount() { return entries.count; }

Animation* IGfxMan::GetAnimation(int index) { return animations ? EntryAnimation(index) : nullptr; }

// ---- colours ---------------------------------------------------------------------------------------------

void IGfxMan::SetTintColor(uint32_t color)
{
    // The child comes before the early return because its colour may differ from this object's.
    if (child)
        child->SetTintColor(color);
    if (!animations || color == tintColor)
        return;
    for (int32_t i = 0; i < entries.count; ++i) {
        ActiveEntry& e = entries[i];
        Animation* anim = EntryAnimation(i);
        if (!anim)
            continue;
        if (color == kNoTint) {
            if (!e.saved)
                continue;
            // Particle systems keep their own colours under a tint, so both pointers are equal and
            // deleting here would free colours still in use.
            if (anim->vertexColors != e.savedColors) {
                delete anim->vertexColors;
                anim->vertexColors = e.savedColors;
            }
            anim->write = e.savedModes[0], anim->alphaOp = e.savedModes[1];
            anim->colorOp = e.savedModes[2], anim->blend = e.savedModes[3];
            e.savedColors = nullptr;
            e.saved = e.ownsSaved = false;
            continue;
        }
        // The untinted look is kept from the first tint on, so a change from
        // one tint to another still goes back to the real look.
        if (!e.saved) {
            e.savedColors = anim->vertexColors;
            e.savedModes[0] = anim->write, e.savedModes[1] = anim->alphaOp;
            e.savedModes[2] = anim->colorOp, e.savedModes[3] = anim->blend;
            e.saved = true;
        }
        // The look was saved above, but the tint itself is not applied to a particle system.
        if (anim->GetState() == Animation::SAMPLED_PARTICLE_SYSTEM)
            continue;
        // On the first tint the animation still holds its own colours: they are detached and the
        // entry owns them until they are restored. On a later tint it holds the set made for the
        // previous one, which can be freed.
        if (anim->vertexColors == e.savedColors) {
            anim->vertexColors = nullptr;
            e.ownsSaved = e.savedColors != nullptr;
        } else {
            delete anim->vertexColors;
            anim->vertexColors = nullptr;
        }
        // vertexColors is null at this point, so the keys do not write into the saved set.
        for (int corner = 1; corner <= 4; ++corner)
            anim->SetVertexColorKey(corner, 0, color, 0, 0, 1);
        // Keeps bit 7, clears bits 3, 5 and 6 and sets bits 0, 1, 2 and 4: 0xE8 becomes 0x97 and
        // 0x08 becomes 0x17.
        anim->write = uint8_t((anim->write & 0x97) | 0x17);
        anim->alphaOp = 4;
        anim->blend = 0;
    }
    tintColor = color;
    InvalidateBackground();
}

void IGfxMan::SetAlphaMark(uint32_t mark)
{
    if (child)
        child->SetAlphaMark(mark);
    if (!animations || mark == alphaMark)
        return;
    for (int32_t i = 0; i < entries.count; ++i)
        if (Animation* anim = EntryAnimation(i))
            anim->alphaMark = uint8_t(mark >> 24);
    // The animations get the top byte only, 0x80 for 0x80FFFFFF, while the full value is kept for
    // the comparison above. No earlier value is saved, so removing the mark writes the top byte of
    // kNoAlphaMark.
    alphaMark = mark;
    InvalidateBackground();
}

// ---- geometry ---------------------------------------------------------------------------------------------

bool IGfxMan::HitTest(int px, int py, bool boundsOnly)
{
    for (int32_t i = 0; i < entries.count; ++i) {
        Animation* anim = EntryAnimation(i);
        if (anim && anim->GetState() != Animation::SAMPLED_PARTICLE_SYSTEM &&
            anim->HitTest(px - x, py - y, boundsOnly ? 1 : 0))
            return true;
    }
    // The child gets the untouched point because it takes off its own position.
    return child && child->HitTest(px, py, boundsOnly);
}

bool IGfxMan::GetBoundingRect(Rect& out)
{
    // Without entries the child is not asked and the output stays unchanged. With entries the
    // result is true even if no animation had a valid rectangle, so AlignInRect tests IsValid as
    // well.
    if (entries.count == 0)
        return false;
    Rect united = Rect::Empty();
    for (int32_t i = 0; i < entries.count; ++i) {
        Rect r;
        Animation* anim = EntryAnimation(i);
        if (!anim || !anim->GetBoundingRect(r) || !r.IsValid())
            continue;
        r.Offset(x, y);
        united.Include(r);
    }
    Rect fromChild;
    // The child's rectangle already includes its position and must not be offset again.
    if (child && child->GetBoundingRect(fromChild) && fromChild.IsValid())
        united.Include(fromChild);
    out = united;
    return true;
}

bool IGfxMan::IntersectsRect(const Rect* view)
{
    if (!view)
        return false;
    // An animation's bounds include its own position: the view goes into the
    // object's coordinates only.
    Rect local = *view;
    local.Offset(-x, -y);
    for (int32_t i = 0; i < entries.count; ++i)
        if (Animation* anim = EntryAnimation(i); anim && anim->IntersectsRect(&local))
            return true;
    return child && child->IntersectsRect(view);
}

void IGfxMan::SetPosition(int newX, int newY)
{
    x = newX;
    y = newY;
    // The child is put at the same position, not at an offset from it.
    if (child)
        child->SetPosition(newX, newY);
}

void IGfxMan::UpdateDrawIndex(TransparencyMap* grid, int dx, int dy)
{
    if (!grid)
        return;
    const uint16_t cell = uint16_t(grid->GetCellAtPixel(dx + x, dy + y));
    // 0xFFFF turns into -1, while other cell values keep their number, 0 to 65534.
    drawIndex = cell == 0xFFFF ? -1 : int32_t(cell);
}

// Changes the offsets inside the active animations, not the object's position, so others using the
// same animations see the move too.
void IGfxMan::MoveAnimations(int dx, int dy)
{
    for (int32_t i = 0; i < entries.count; ++i)
        if (Animation* anim = EntryAnimation(i))
            anim->Move(dx, dy);
}

// Moves a point of the object's bounds onto a point of the target, both given in percent by the
// text or, without one, by the object's name. With "_what(50,50)_where(100,0)_align", bounds from
// x 0 to 40 and a target from 0 to 200, the anchor is 20, the goal 200 and dx 180. An axis that is
// switched off reports 0.
bool IGfxMan::AlignInRect(const Rect& target, const char* text, bool moveX, bool moveY, int* outDx, int* outDy)
{
    if (!text)
        text = name;
    if (!text)
        return false;
    const char* at = nullptr;
    // The last "_what(" counts, so the same text earlier in the name does no harm.
    for (const char* p = std::strstr(text, "_what("); p; p = std::strstr(p + 1, "_what("))
        at = p;
    float wx = 0, wy = 0, tx = 0, ty = 0;
    // A result of 4 means all four numbers were read; the text after the last one does not change
    // that count.
    if (!at || std::sscanf(at, "_what(%f,%f)_where(%f,%f)_align", &wx, &wy, &tx, &ty) != 4)
        return false;
    Rect b;
    if (!GetBoundingRect(b) || !b.IsValid())
        return false;
    const int anchorX = b.left + RoundHalfAway(float(b.right - b.left) * wx / 100.0f);
    const int anchorY = b.top + RoundHalfAway(float(b.bottom - b.top) * wy / 100.0f);
    const int goalX = target.left + RoundHalfAway(float(target.right - target.left) * tx / 100.0f);
    const int goalY = target.top + RoundHalfAway(float(target.bottom - target.top) * ty / 100.0f);
    const int dx = moveX ? goalX - anchorX : 0, dy = moveY ? goalY - anchorY : 0;
    MoveAnimations(dx, dy);
    if (outDx)
        *outDx = dx;
    if (outDy)
        *outDy = dy;
    return true;
}

bool IGfxMan::RemapAnimationIndex(int32_t oldIndex, int32_t newIndex)
{
    if (!automat)
        return false;
    // Entries and automaton both refer to animations by index, so both have to follow a
    // renumbering. The saved colours stay with their entry.
    for (ActiveEntry& e : entries)
        if (e.index == oldIndex)
            e.index = newIndex;
    const bool ok = automat->RenameMove(oldIndex, newIndex);
    if (!ok)
        transition = nullptr;
    return ok;
}

bool IGfxMan::UsesAnimation(int32_t index) const { return automat && automat->ContainsMove(index); }

bool IGfxMan::SharesAnimations(const std::function<bool(const Animation*)>& heldByVirtualTile) const
{
    // When the question cannot be checked, the answer is that animations are shared.
    if (!automat || !heldByVirtualTile || !animations)
        return true;
    SimpleArray<int32_t> moves;
    automat->CollectUsedMoves(moves);
    for (int32_t move : moves)
        if (Animation* anim = Table().Get(move); anim && heldByVirtualTile(anim))
            return true;
    return false;
}

// ---- stored forms ------------------------------------------------------------------------------------------

bool IGfxMan::Serialize(SerialWriter& writer) const
{
    // The leading 0 is the version, the only one Deserialize accepts.
    bool ok = serial::WriteI32(writer, 0);
    ok = serial::WriteName(writer, name) && ok;
    ok = serial::WriteI32(writer, automatState) && ok;
    // Tells the reader whether an automaton follows, as an object without one can be stored here;
    // Save refuses it.
    ok = serial::WriteU8(writer, automat ? 1 : 0) && ok;
    if (automat)
        ok = automat->Serialize(writer) && ok;
    return ok;
}

// Reads everything into locals first, so a damaged record leaves the object as it was. An empty
// stored name becomes a null name, and a record without an automaton removes the present one.
bool IGfxMan::Deserialize(SerialReader& reader)
{
    int32_t version = -1;
    if (!serial::ReadI32(reader, version)) {
        Report("ERROR: Damaged IGfxMan record.");
        return false;
    }
    if (version != 0) {
        Report("Unknown version of IGfxMan");
        return false;
    }
    std::string newName;
    int32_t state = 0;
    uint8_t hasAutomat = 0;
    if (!serial::ReadName(reader, newName) || !serial::ReadI32(reader, state) || !serial::ReadU8(reader, hasAutomat)) {
        Report("ERROR: Damaged IGfxMan record.");
        return false;
    }
    Automat* read = nullptr;
    if (hasAutomat) {
        read = new Automat;
        if (!read->Deserialize(reader)) {
            read->Release();
            return false;
        }
    }
    SetName(newName.empty() ? nullptr : newName.c_str());
    automatState = state;
    ReplaceAutomat(read);
    return true;
}

bool IGfxMan::Load(HANDLE file)
{
    if (!loose::ReadTag(file, "I000")) {
        ReportLoading("Unknown version of IGM file");
        return false;
    }
    int32_t state = 0, nameOffset = 0;
    if (!loose::ReadI32(file, state) || !loose::ReadI32(file, nameOffset)) {
        Report("ERROR: Damaged IGM file.");
        return false;
    }
    // Save writes 0 here first and fills in the offset after the automaton, so a 0 means the
    // record was not completed.
    if (nameOffset == 0) {
        Report("Can't find IGfxMan name information");
        return false;
    }
    auto* read = new Automat;
    if (!read->ReadLoose(file)) {
        read->Release();
        return false;
    }
    char buffer[kMaxLooseName];
    DWORD got = 0;
    const void* end = nullptr;
    // The read may return fewer bytes near the end of the file, so the terminator is looked for
    // only among those received.
    if (loose::SeekTo(file, DWORD(nameOffset)) && LHFS::ReadFile(file, buffer, sizeof buffer, &got))
        end = std::memchr(buffer, 0, got);
    if (!end) {
        Report("ERROR: Damaged IGM file: the name does not end within 256 bytes.");
        read->Release();
        return false;
    }
    const size_t length = size_t(static_cast<const char*>(end) - buffer);
    // The read usually went past the name, so the file is set just behind its terminator, where
    // the record ends.
    loose::SeekTo(file, DWORD(nameOffset) + DWORD(length) + 1);
    SetName(length ? buffer : nullptr);
    automatState = state;
    ReplaceAutomat(read);
    return true;
}

bool IGfxMan::Save(HANDLE file) const
{
    if (!automat)
        return false;
    const DWORD at = loose::WriteTell(file);
    bool ok = loose::WriteBytes(file, "I000", 4) && loose::WriteI32(file, automatState) && loose::WriteI32(file, 0);
    ok = ok && automat->WriteLoose(file);
    // The offset field follows the tag and the state, 4 bytes each: for a record at 100 it is at
    // 108. The name comes right after the automaton, and a missing name is written as a single
    // zero byte.
    ok = ok && loose::PatchU32(file, at + 8, loose::WriteTell(file));
    const char* text = name ? name : "";
    return ok && loose::WriteBytes(file, text, DWORD(std::strlen(text) + 1));
}

bool IGfxMan::LoadFile(const char* path)
{
    HANDLE file = path ? LHFS::CreateFile(path, GENERIC_READ) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        Report((std::string("ERROR: Can't open file: ") + (path ? path : "")).c_str());
        return false;
    }
    const LoadingFile loading(path);
    ErrorLog::RestoreFlags();
    const bool ok = Load(file);
    LHFS::CloseHandle(file);
    return ok;
}

bool IGfxMan::SaveFile(const char* path) const
{
    HANDLE file = path ? CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)
                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        Report((std::string("ERROR: Can't save file: ") + (path ? path : "")).c_str());
        return false;
    }
    const bool ok = Save(file);
    CloseHandle(file);
    return ok;
}

// ---- IGfx ------------------------------------------------------------------------------------------------

IGfx::IGfx(Animation* first, Animation* second, const Rect& r, Automat* a) : IGfxMan(nullptr, a, nullptr, 0), rect(r)
{
    // The base constructor runs before the owned array is set up, so it gets no list and the array
    // is passed on here.
    owned[0] = first;
    owned[1] = second;
    SetAnimations(owned, 2);
}

IGfx::~IGfx()
{
    // The base destructor runs after this one, so the entries are cleared and the list pointer
    // dropped before it can meet deleted animations.
    ClearEntries();
    delete owned[0];
    delete owned[1];
    owned[0] = owned[1] = nullptr;
    animations = nullptr;
}

void IGfx::Update()
{
    if (automat) {
        IGfxMan::Update();
        return;
    }
    // Without an automaton there are no transitions to drive the animations, so both are updated
    // directly.
    for (Animation* a : owned)
        if (a)
            a->Update();
}

int IGfx::DoCommand(int command, int a, int b) { return automat ? IGfxMan::DoCommand(command, a, b) : 0; }

void IGfx::Draw(int dx, int dy, const Rect* clip)
{
    if (!automat && owned[0])
        owned[0]->Draw(dx + x, dy + y, clip);
}

namespace {

bool IsImageFile(const char* path)
{
    for (const char* ext : {"tga", "dds", "jpg", "jpeg", "png", "dib", "bmp"})
        if (HasExtension(path, ext, false))
            return true;
    return false;
}

} // namespace

IGfx* CreateIGfx(const char* path, const Rect* rect, int ax, int ay, const char* path2)
{
    if (!path2)
        path2 = path;
    // The path is tested for null before either length is taken, which covers path2 as well since
    // it falls back to path. More than 4 characters means there is something before an extension
    // such as ".tga".
    if (!path || std::strlen(path) <= 4 || std::strlen(path2) <= 4)
        return nullptr;
    Animation* made[2] = {nullptr, nullptr};
    const char* paths[2] = {path, path2};
    for (int i = 0; i < 2; ++i) {
        if (IsImageFile(paths[i])) {
            auto* a = new Animation;
            a->AddSprite(new Sprite(paths[i]));
            a->NormalizeOrigin();
            a->Play(0, 0, 1, Animation::HELD_FRAME, kUnsetTime, false);
            made[i] = a;
        } else if (HasExtension(paths[i], "ani", false)) {
            // An animation file is only logged, which leaves its place null and makes the whole
            // call give null below.
            Report("Animations not yet supported for items.");
        }
    }
    // The object is built before the pictures are checked, so deleting it also frees the one that
    // did load.
    auto* gfx = new IGfx(made[0], made[1], Rect{0, 0, 0, 0}, nullptr);
    IGfxMan::ActiveEntry first;
    // Without an automaton no entries are collected; this one makes the first picture count for
    // hit tests, bounds and tints.
    first.index = 0;
    gfx->entries.Append(first);
    if (!made[0] || !made[1]) {
        delete gfx;
        return nullptr;
    }
    // INT_MAX asks for the middle. With a width of 64 that makes ax 32 and the default rectangle
    // -32 to 32; an ax of 10 gives -10 to 54.
    if (ax == INT_MAX)
        ax = made[0]->width / 2;
    if (ay == INT_MAX)
        ay = made[0]->height / 2;
    gfx->rect = rect ? *rect : Rect{-ax, -ay, made[0]->width - ax, made[0]->height - ay};
    made[0]->Move(ax, ay);
    return gfx;
}

IGfx* CreateIGfxFromAnimations(const char* path1, const char* path2, const Rect& rect)
{
    if (!path1 || !path2 || std::strlen(path1) <= 4 || std::strlen(path2) <= 4)
        return nullptr;
    // This object has an automaton, so updates and commands go through IGfxMan, and its entries
    // come from the automaton's moves instead of being added by hand.
    return new IGfx(new Animation(path1), new Animation(path2), rect, CreateDefaultIGfxAutomat());
}
