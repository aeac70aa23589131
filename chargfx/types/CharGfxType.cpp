// CharGfxType: construction, copies, the per-move lists, merging of
// animations and the death graphic. See CharGfxType.h.
#include "chargfx/types/CharGfxType.h"

#include <cstring>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/DataPaths.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/StrUtil.h"
#include "render/device/D3DParams.h"
#include "render/textures/Bitmap.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"

bool g_CharGfxBareMode = false;
bool g_DeferredFolderLoading = true;

namespace {

constexpr const char* kNamelessName = "<nameless>";
constexpr const char* kDeathLightPath = "graphics\\tmp\\svetlo.ani";

// Groups given up while their pictures are still in use; each is deleted once
// it has emptied (and so unlisted itself). Never freed: the groups left at
// exit stay reachable.
std::vector<BitmapGroup*>& ReleasedGroups()
{
    static auto* groups = new std::vector<BitmapGroup*>;
    return *groups;
}

// Groups are walked from the end so that erasing one does not shift those still to be looked at.
// They are not unregistered here, because a group marked to drop when empty has already unlisted
// itself.
void SweepReleasedGroups()
{
    auto& groups = ReleasedGroups();
    for (size_t i = groups.size(); i-- > 0;) {
        if (groups[i]->GetCount() == 0) {
            delete groups[i];
            groups.erase(groups.begin() + std::ptrdiff_t(i));
        }
    }
}

// Only the text is lowered, and only the letters A to Z, so the suffix must be passed in lower
// case.
bool EndsWithNoCase(const char* text, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = text[length - n + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// ---- construction --------------------------------------------------------------------------------

CharGfxType::CharGfxType(EmptyTag) : CharGfxTypeCacheElement(nullptr) {}

// Only the automaton is made. With no animation array yet, the move count is 0 and
// UpdateMemorySize settles on the bare size.
CharGfxType::CharGfxType(uint16_t creatureType) : CharGfxTypeCacheElement(kNamelessName)
{
    automat = CreateStandardAutomat(creatureType);
    UpdateMemorySize();
}

// Makes an automaton of its own for the same creature type and clones the animations, so both
// types can be deleted independently. The death graphic, the bitmap group, a pending read and the
// loaded flag are not taken over.
CharGfxType::CharGfxType(const CharGfxType& source, bool cloneSprites, bool copyEventFrames, bool copyProperties)
    : CharGfxTypeCacheElement(source.GetName())
{
    const uint16_t type = source.GetCreatureType();
    automat = CreateStandardAutomat(type);
    // The count comes from the table, not from the member of the same name, which would still
    // answer 0 because this object has no animation array yet. A source with fewer animations
    // leaves the remaining slots null.
    const int32_t count = ::GetMoveCount(type);
    ResizeSimpleArray(animations, count);
    for (int32_t m = 0; m < count; ++m) {
        animations.data[m] = nullptr;
        if (m < source.animations.count && source.animations.data[m])
            animations.data[m] = source.animations.data[m]->Clone(cloneSprites);
    }
    for (int d = 0; d < 8; ++d) {
        stepX[d] = source.stepX[d];
        stepY[d] = source.stepY[d];
        shortStepX[d] = source.shortStepX[d];
        shortStepY[d] = source.shortStepY[d];
        fightStepX[d] = source.fightStepX[d];
        fightStepY[d] = source.fightStepY[d];
        layerZ[d] = source.layerZ[d];
    }
    CopyNestedSimpleArray(frameOffsets, source.frameOffsets);
    CopyNestedSimpleArray(frameDrift, source.frameDrift);
    CopyNestedSimpleArray(extraRecords, source.extraRecords);
    CopySimpleArray(moveInfos, source.moveInfos);
    if (copyEventFrames)
        CopySimpleArray(eventFrames, source.eventFrames);
    if (copyProperties)
        CopySimpleArray(properties, source.properties);
    eventCallback = source.eventCallback;
    baseLeft = source.baseLeft;
    baseTop = source.baseTop;
    baseRight = source.baseRight;
    baseBottom = source.baseBottom;
    defaultX = source.defaultX;
    defaultY = source.defaultY;
    memorySize = source.memorySize;
}

CharGfxType::CharGfxType(const char* npName, SerialReader& reader, FrameSource* npFrames)
    : CharGfxTypeCacheElement(npName)
{
    // A constructor has no result, so success is recorded in loaded. The death graphic is looked
    // for only when the character itself could be read.
    if (ReadPacked(reader, npFrames)) {
        LoadDeathGraphic(npName);
        loaded = 1;
    } else {
        UpdateMemorySize();
    }
}

CharGfxType::CharGfxType(const char* npPath, const int32_t* npLoadFlags) : CharGfxTypeCacheElement(npPath)
{
    // The size gets its bare value before the load starts, so it is defined even if the load fails
    // early.
    UpdateMemorySize();
    Load(npPath, npLoadFlags, false);
}

CharGfxType::~CharGfxType()
{
    // The key is kept in a local and the member cleared before the cancel, so that whatever runs
    // during the cancel finds no read pending.
    if (pendingRead != -1) {
        const int key = pendingRead;
        pendingRead = -1;
        LHFS::CancelBatchRead(key);
        pendingRead = -1;
    }
    // Delivered pictures no sprite took go now; the others go with the sprites.
    ReleaseFileBitmaps();
    // The group is dropped while the animations still hold their pictures, so it is usually parked
    // here rather than deleted. Deleting the animations then lets it empty, and the sweep of a
    // later drop removes it.
    DropBitmapGroup();
    DeleteAnimations();
    if (automat)
        automat->Release();
    automat = nullptr;
    delete deathGraphic;
    deathGraphic = nullptr;
    eventCallback = &DefaultGfxEventCallback;
    loaded = 0;
}

void CharGfxType::DeleteAnimations()
{
    animations.DestroyOwned();
}

void CharGfxType::DropBitmapGroup()
{
    if (!bitmapGroup)
        return;
    // The global must not go on pointing at a group that is about to be parked or deleted.
    if (g_pCurrentBitmapGroup == bitmapGroup)
        g_pCurrentBitmapGroup = nullptr;
    if (bitmapGroup->GetCount() > 0) {
        // The pictures still used by sprites stay; the group goes when they do.
        bitmapGroup->_dropWhenEmpty = true;
        ReleasedGroups().push_back(bitmapGroup);
    } else {
        // A group that is empty already will not go through the emptying that unlists it, so it
        // has to be taken off the list by hand before it is deleted.
        UnregisterBitmapGroup(bitmapGroup);
        delete bitmapGroup;
    }
    bitmapGroup = nullptr;
    // This is the only place that sweeps, so a parked group that has emptied stays in memory until
    // some type drops its group. The group parked just now still holds pictures and survives this
    // sweep.
    SweepReleasedGroups();
}

// Gives a scratch object the present values of the step tables, lists and bounds. The automaton
// and the animations are not copied, yet SwapStoredFields exchanges them too, so the scratch must
// have its own before the swap or this type ends up without them.
void CharGfxType::CopyStoredFieldsTo(CharGfxType& scratch) const
{
    for (int d = 0; d < 8; ++d) {
        scratch.stepX[d] = stepX[d];
        scratch.stepY[d] = stepY[d];
        scratch.shortStepX[d] = shortStepX[d];
        scratch.shortStepY[d] = shortStepY[d];
        scratch.fightStepX[d] = fightStepX[d];
        scratch.fightStepY[d] = fightStepY[d];
        scratch.layerZ[d] = layerZ[d];
    }
    CopySimpleArray(scratch.eventFrames, eventFrames);
    CopyNestedSimpleArray(scratch.extraRecords, extraRecords);
    CopySimpleArray(scratch.properties, properties);
    scratch.baseLeft = baseLeft;
    scratch.baseTop = baseTop;
    scratch.baseRight = baseRight;
    scratch.baseBottom = baseBottom;
    scratch.defaultX = defaultX;
    scratch.defaultY = defaultY;
}

// Exchanges the contents instead of copying them, so the old automaton and animations pass to the
// other object and go with it. The frame offsets, frame drift, move infos, event callback and
// bitmap group stay where they are, as does memorySize, which needs UpdateMemorySize after the
// swap.
void CharGfxType::SwapStoredFields(CharGfxType& other, bool withDeathGraphic)
{
    std::swap(automat, other.automat);
    std::swap(animations, other.animations);
    std::swap(stepX, other.stepX);
    std::swap(stepY, other.stepY);
    std::swap(shortStepX, other.shortStepX);
    std::swap(shortStepY, other.shortStepY);
    std::swap(fightStepX, other.fightStepX);
    std::swap(fightStepY, other.fightStepY);
    std::swap(eventFrames, other.eventFrames);
    std::swap(layerZ, other.layerZ);
    std::swap(extraRecords, other.extraRecords);
    std::swap(baseLeft, other.baseLeft);
    std::swap(baseTop, other.baseTop);
    std::swap(baseRight, other.baseRight);
    std::swap(baseBottom, other.baseBottom);
    std::swap(properties, other.properties);
    std::swap(defaultX, other.defaultX);
    std::swap(defaultY, other.defaultY);
    // Without the flag each object keeps its own death graphic.
    if (withDeathGraphic)
        std::swap(deathGraphic, other.deathGraphic);
}

// ---- lists and set-up --------------------------------------------------------------------------------

void CharGfxType::UpdateMemorySize()
{
    if (!automat || !animations.data) {
        memorySize = kBareMemorySize;
        return;
    }
    // The sum is kept in 64 bits so that many large animations cannot wrap it. Two animations of
    // 1000 and 500 bytes give 2400 + 1500 = 3900; empty slots add nothing.
    int64_t total = 2400;
    const int32_t count = GetMoveCount();
    for (int32_t m = 0; m < count; ++m)
        if (animations.data[m])
            total += animations.data[m]->GetMemorySize();
    // Larger sums are held at 2147483647, the highest signed 32-bit value, although the field is
    // unsigned.
    memorySize = total > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(total);
}

void CharGfxType::SetEventCallback(GfxEventCallback callback)
{
    // Null selects the default callback, so the member can be called without a null check.
    eventCallback = callback ? callback : &DefaultGfxEventCallback;
}

bool CharGfxType::HasEventFrame(int32_t move, int32_t frame) const
{
    for (const EventFrame& e : eventFrames)
        if (e.move == move && e.frame == frame)
            return true;
    return false;
}

// False means that the pair was there already, not that something failed; this keeps repeated
// merges from listing a frame twice.
bool CharGfxType::AddEventFrame(int32_t move, int32_t frame)
{
    if (HasEventFrame(move, frame))
        return false;
    eventFrames.Append(EventFrame{move, frame});
    return true;
}

void CharGfxType::RemoveEventFrame(int32_t move, int32_t frame)
{
    // Going backwards, RemoveAt only shifts entries already looked at, so duplicates that stand
    // next to each other are all removed.
    for (int32_t i = eventFrames.count; i-- > 0;)
        if (eventFrames.data[i].move == move && eventFrames.data[i].frame == frame)
            eventFrames.RemoveAt(i);
}

// The pointer leads into the list itself and must not be kept once entries are added or removed.
// Where a move is listed twice, the first entry counts.
int32_t* CharGfxType::FindProperty(int32_t move)
{
    for (MoveProperty& p : properties)
        if (p.move == move)
            return &p.value;
    return nullptr;
}

bool CharGfxType::SetProperty(int32_t move, int32_t value)
{
    if (int32_t* found = FindProperty(move))
        *found = value;
    else
        properties.Append(MoveProperty{move, value});
    return true;
}

// Bit 1 of the flags takes the event frames and bit 2 the properties, so 3 takes both. Event
// frames are merged without duplicates, while properties are appended as they are; for a move
// already listed here FindProperty goes on giving the older value.
void CharGfxType::CopyListsFrom(const CharGfxType& other, int flags)
{
    if (flags & 1) {
        // The other's list is copied first: it may be this very list.
        std::vector<EventFrame> frames(other.eventFrames.begin(), other.eventFrames.end());
        for (const EventFrame& e : frames)
            AddEventFrame(e.move, e.frame);
    }
    if (flags & 2) {
        // These are copied out first for the same reason, and also because the resize may move the
        // list they come from.
        std::vector<MoveProperty> pairs(other.properties.begin(), other.properties.end());
        ResizeSimpleArray(properties, properties.count + int32_t(pairs.size()));
        // The new pairs fill the end of the enlarged list: with 3 old and 2 new ones the count is
        // now 5, and they go to slots 5 - 2 + 0 = 3 and 4.
        for (size_t i = 0; i < pairs.size(); ++i)
            properties.data[properties.count - int32_t(pairs.size()) + int32_t(i)] = pairs[i];
    }
}

bool CharGfxType::AddAnimationsFrom(const CharGfxType& other, int dx, int dy, bool onlyMissing)
{
    bool result = true;
    const int32_t count = GetMoveCount();
    for (int32_t m = 0; m < count; ++m) {
        const Animation* source = other.GetMoveAnimation(m);
        if (!source || (onlyMissing && animations.data[m]))
            continue;
        // Move numbers mean the same action only within one creature type. The test waits until
        // there is a move to take, so two different types with nothing to take still give true; as
        // the types do not change in the loop, a false from here comes before anything was
        // replaced.
        if (GetCreatureType() != other.GetCreatureType())
            return false;
        delete animations.data[m];
        animations.data[m] = source->Clone(true);
        // A failed clone leaves the slot null and is remembered in the result, but the remaining
        // moves are still tried.
        if (!animations.data[m]) {
            result = false;
            continue;
        }
        animations.data[m]->Move(dx, dy);
        // These lists may be shorter than the move count, or empty, so a move's entry is copied
        // only where both sides have one.
        if (m < frameOffsets.count && m < other.frameOffsets.count)
            CopySimpleArray(frameOffsets.data[m], other.frameOffsets.data[m]);
        if (m < frameDrift.count && m < other.frameDrift.count)
            CopySimpleArray(frameDrift.data[m], other.frameDrift.data[m]);
        // The search stops at the first entry of the move, the same one FindProperty would give.
        for (const MoveProperty& p : other.properties) {
            if (p.move == m) {
                SetProperty(m, p.value);
                break;
            }
        }
        if (m < moveInfos.count && m < other.moveInfos.count)
            moveInfos.data[m] = other.moveInfos.data[m];
        // The event frames are added to those this type already has for the move; the old ones are
        // not removed.
        for (const EventFrame& e : other.eventFrames)
            if (e.move == m)
                AddEventFrame(e.move, e.frame);
    }
    return result;
}

// Matches animations by action and direction instead of by move number, so the two creature types
// may differ. Action 10 starts at 80 in type 0 and at 48 in type 4, so the animation of move 83
// goes to move 51. Despite the name each type gets clones of its own, and only animations are
// taken, not event frames or properties.
bool CharGfxType::ShareActionAnimations(const CharGfxType& other, bool keepExisting)
{
    const uint16_t mine = GetCreatureType(), theirs = other.GetCreatureType();
    for (int a = 0; a < kCreatureActionCount; ++a) {
        const int32_t first = GetFirstMove(mine, a), otherFirst = GetFirstMove(theirs, a);
        if (first < 0 || otherFirst < 0)
            continue;
        for (int d = 0; d < 8; ++d) {
            const Animation* source = other.GetMoveAnimation(otherFirst + d);
            const int32_t m = first + d;
            // The limit keeps the direct access to the animation array below in range, since the
            // array may be shorter than the table says. A direction the other type lacks leaves
            // this type's animation alone.
            if (!source || m >= GetMoveCount())
                continue;
            if (keepExisting && animations.data[m])
                continue;
            // The clone is made before the old animation is deleted, because the source can be the
            // animation in this very slot when both objects are the same.
            Animation* copy = source->Clone(true);
            delete animations.data[m];
            animations.data[m] = copy;
        }
    }
    return true;
}

// ---- death graphic ---------------------------------------------------------------------------------

void CharGfxType::LoadDeathGraphic(const char* npPath)
{
    if (!npPath)
        return;
    const size_t length = std::strlen(npPath);
    // At least one character has to stand before the extension. Other names and paths that are not
    // relative data paths end here without a death graphic.
    if (length < 5 || !EndsWithNoCase(npPath, length, ".chr") || !IsRelativeDataPath(npPath))
        return;
    // x\orc.chr -> x\orc\death\death.ani
    std::string path = std::string(npPath) + "th\\death.ani";
    // The folder name is split over two steps: "x\orc.chr" has 9 characters, so the 4 from
    // position 5 on are replaced by "\dea", which joins the "th" appended above.
    path.replace(length - 4, 4, "\\dea");
    // The file is opened only to learn whether it exists, so a character without a death animation
    // ends here before an Animation is made.
    HANDLE file = LHFS::CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LHFS::CloseHandle(file);
    auto* animation = new Animation;
    if (!animation->Load(path.c_str())) {
        delete animation;
        return;
    }
    MovableGfx* graphic = CreateDeathGraphic(animation);
    // The old graphic is deleted only now that the new one is complete, so each early return above
    // leaves it in place.
    delete deathGraphic;
    deathGraphic = graphic;
}

// Builds a graphic of two parts, the given animation and a light, which deletes itself when it has
// finished. The animation belongs to the graphic from then on, so the caller must not delete it.
MovableGfx* CharGfxType::CreateDeathGraphic(Animation* npAnimation)
{
    if (!npAnimation)
        return nullptr;
    npAnimation->SetPos(0, 0);
    auto* graphic = new MovableGfx;
    graphic->AddPart(npAnimation);
    graphic->backCount = 1;
    graphic->endMode = MovableGfx::kEndWhenFinished;
    graphic->endAction = MovableGfx::kEndActionDelete;
    const int32_t duration = int32_t(npAnimation->GetPlayDuration());

    auto* light = new Animation(kDeathLightPath);
    // Moving each sprite back by half the size puts the middle of the light on the origin, where
    // the animation was set as well. The division drops a remainder: a width of 65 moves by 32.
    const int halfWidth = light->width / 2, halfHeight = light->height / 2;
    for (Sprite* sprite : light->sprites)
        if (sprite)
            sprite->Move(-halfWidth, -halfHeight);
    // The sprites were moved directly and not through the animation, so its remembered bounds no
    // longer fit and have to be worked out anew.
    light->InvalidateBounds();
    light->write = 7;
    // The two values differ only in their top byte. With the workaround all three keys hold the
    // same colour, so the light shows no colour change over time.
    const uint32_t base = nvidiaWorkaround ? 0xFFFFFFu : 0xAAFFFFFFu;
    light->SetVertexColorKeyAllCorners(0, base, 500, 0, 1);
    // The time of this key follows the length of the death animation, so that the light outlasts
    // it: a duration of 1000 gives 1800.
    light->SetVertexColorKeyAllCorners(1, 0xFFFFFFu, duration + 800, 0, 1);
    light->SetVertexColorKeyAllCorners(2, base, 1, 0, 1);
    if (SpriteVertexColors* colors = light->GetVertexColors())
        if (ColorAnim* colorAnim = colors->GetColorAnim())
            colorAnim->playMode = 1;
    graphic->AddPart(light);
    return graphic;
}

// A graphic in use is set to delete itself at its end, so each use needs a copy and the stored one
// remains as the model. Parts are cloned together with their sprites, and an empty part is copied
// as null so that the others keep their positions.
MovableGfx* CharGfxType::CloneDeathGraphic() const
{
    if (!deathGraphic)
        return nullptr;
    const MovableGfx& from = *deathGraphic;
    auto* copy = new MovableGfx;
    for (int32_t i = 0; i < from.parts.count; ++i)
        copy->parts.Append(from.parts.data[i] ? from.parts.data[i]->Clone(true) : nullptr);
    copy->backCount = from.backCount;
    copy->owner = from.owner;
    copy->endMode = from.endMode;
    copy->endAction = from.endAction;
    copy->startTime = from.startTime;
    copy->duration = from.duration;
    copy->expired = from.expired;
    copy->cachedBounds = from.cachedBounds;
    return copy;
}

// ---- moves ---------------------------------------------------------------------------------------------

uint16_t CharGfxType::GetCreatureType() const
{
    return automat ? automat->GetKind() : Automat::kNoKind;
}

int32_t CharGfxType::GetMoveCount() const
{
    if (!automat || !animations.data)
        return 0;
    const int32_t count = ::GetMoveCount(automat->GetKind());
    // The smaller count wins, so every move below the result is a valid index into the animation
    // array; the loops that index it directly rely on this. If the table says 112 and only 56
    // slots exist, the answer is 56.
    return count < animations.count ? count : animations.count;
}

Animation* CharGfxType::GetMoveAnimation(int32_t move) const
{
    // Null stands both for a number out of range and for a move whose slot is empty.
    return move >= 0 && move < GetMoveCount() ? animations.data[move] : nullptr;
}

Animation* CharGfxType::GetMoveAnimation(int action, int32_t index) const
{
    const int32_t first = GetFirstMove(GetCreatureType(), action);
    // Without this test, -1 + 1 would pass for move 0. The index itself is not limited to the
    // eight directions: 8 reaches into the block that follows.
    if (first < 0)
        return nullptr;
    return GetMoveAnimation(first + index);
}

bool CharGfxType::SeekMoveAnimation(int action, int32_t index, int64_t time, bool force)
{
    Animation* animation = GetMoveAnimation(action, index);
    if (!animation)
        return false;
    animation->SetStartTime(time, force);
    return true;
}

std::string GetCharacterFolder(const char* npPath)
{
    const size_t length = npPath ? std::strlen(npPath) : 0;
    // Just the last four characters are cut, without checking that they are an extension:
    // "x\orc.chr" gives "x\orc", with no backslash at the end. Null and names of up to four
    // characters give an empty string.
    if (length <= 4)
        return std::string();
    return std::string(npPath, length - 4);
}
