// The character graphics object: construction, creation from a .chr file or
// a container, layers, copies and the attached animations.
#include "chargfx/character/CharacterGfx.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/BatchReadContext.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/Archive/LHFS.h"
#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/level/LevelGfx.h"

namespace {

constexpr const char* kShadowPath = "graphics\\tmp\\stin.ani";

// Counts one more owner of a shared type; each call needs a matching ReleaseCharGfxType, which the
// destructor makes for the type a character holds.
void AddTypeReference(CharGfxType* npType)
{
    if (npType)
        ++npType->refCount;
}

// Whether a type of the cache's list carries the name.
bool IsNameInCache(const std::string& name)
{
    // Walks the whole list and skips slots without an entry. Names are compared by the cache's own
    // Compare, so a name counts as taken by the same rule the cache uses.
    ResourceCache& cache = CharGfxTypeCache::Cache();
    for (int i = 0; i < cache.GetCount(); ++i)
        if (const CachedResource* entry = cache.GetEntry(i))
            if (cache.Compare(entry->GetName(), name.c_str()))
                return true;
    return false;
}

// The shadow centred on the base point; without a shadow file an animation
// without frames (nothing is reported).
Animation* LoadShadow()
{
    auto* shadow = new Animation;
    HANDLE file =
        LHFS::CreateFile(kShadowPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    // The file is opened once just to see whether it is there, so that Load is not asked for a
    // missing one. Callers therefore get an animation object either way.
    if (file == INVALID_HANDLE_VALUE)
        return shadow;
    LHFS::CloseHandle(file);
    shadow->Load(kShadowPath);
    // Halves are cut to whole pixels before the sign is applied: a width of 65 moves the sprites
    // by -32.
    const int moveX = -(shadow->width / 2), moveY = -(shadow->height / 2);
    for (Sprite* sprite : shadow->sprites)
        sprite->Move(moveX, moveY);
    // The sprites were moved directly, so bounds worked out before the move no longer hold.
    shadow->InvalidateBounds();
    return shadow;
}

// Steps 3 to 6 of making a character: the checks, the name and position,
// the start state and the shadow. False when the type is not usable.
bool CompleteCharacter(CharacterGfx& character, const char* npPath)
{
    // The type is tested before anything is read through it, and nothing in the character is
    // changed until every check has passed. On false the caller still owns the character and has
    // to delete it.
    CharGfxType* type = character.type;
    if (!type || !type->automat || !type->animations.data || ::GetMoveCount(type->GetCreatureType()) < 1 ||
        !type->IsUsable())
        return false;
    character.SetName(npPath);
    // Position and target are set to the same default point, so the character starts with no
    // distance left to its target.
    character.x = character.targetX = type->defaultX;
    character.y = character.targetY = type->defaultY;
    character.RespawnCharacter(-1, -1);
    delete character.shadow;
    character.shadow = LoadShadow();
    return true;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------------

CharacterGfx::CharacterGfx() { TakeSnapshot(); }

// The character owns its layers, shadow and overlay and one reference to its type. Deleting
// nextLayer runs this destructor on the next layer, so the whole chain behind goes too; code that
// wants to keep a layer must unhook it first. The ground, back and front pointers are not deleted
// here.
CharacterGfx::~CharacterGfx()
{
    delete nextLayer;
    nextLayer = nullptr;
    delete shadow;
    delete overlay;
    shadow = overlay = nullptr;
    ReleaseCharGfxType(type);
    type = nullptr;
    uniMoves.Reset();
}

// Takes the type from the cache and completes the character from it. In bare mode the completion
// is skipped, so the result may have no type and callers have to test for that; otherwise an
// unusable type gives null.
CharacterGfx* CreateCharacterGfx(const char* npPath, int loadFlags)
{
    auto* character = new CharacterGfx;
    CharGfxTypeCacheElement* element = CharGfxTypeCache::Get(npPath, loadFlags);
    character->type = dynamic_cast<CharGfxType*>(element);
    // The cache can hand out an element of another class. Its reference must be given back here,
    // since the destructor releases only what is stored in type.
    if (element && !character->type)
        CharGfxTypeCache::ReleaseByMode(element);
    if (!g_CharGfxBareMode && !CompleteCharacter(*character, npPath)) {
        // Deleting the character also releases the type reference it has already taken.
        delete character;
        return nullptr;
    }
    if (loadFlags == 2 && g_DeferredFolderLoading && g_LoadBitmapsAtOnce)
        character->StartPreload(true);
    return character;
}

// The type is built from the container instead of being asked from the cache by path. The bare
// mode exception of CreateCharacterGfx does not apply: an unusable type always gives null.
CharacterGfx* CreateCharacterGfxFromContainer(const char* npName, SerialReader& container, FrameSource* npFrames)
{
    auto* character = new CharacterGfx;
    character->type = CreateCharGfxTypeFromContainer(npName, container, npFrames);
    if (!CompleteCharacter(*character, npName)) {
        delete character;
        return nullptr;
    }
    return character;
}

// ---- visibility -------------------------------------------------------------------------------------

void CharacterGfx::SetVisible(bool visible) { SetTintColor((tintColor & 0x00FFFFFFu) | (visible ? 0xFF000000u : 0u)); }

// Alpha is the top byte of the tint and the colour below it is kept: alpha 0x80 on tint 0xFF204060
// gives 0x80204060. SetVisible writes the same byte, so showing a character again makes it fully
// opaque and loses an earlier alpha.
void CharacterGfx::SetAlpha(uint8_t alpha) { SetTintColor((tintColor & 0x00FFFFFFu) | (uint32_t(alpha) << 24)); }

bool CharacterGfx::SetEventCallback(GfxEventCallback callback, void* npUserData)
{
    if (!type)
        return false;
    // The callback is stored in the type, which clones share, so it replaces the one used by every
    // character of that type; only the user data belongs to this character.
    type->SetEventCallback(callback);
    eventUserData = npUserData;
    return true;
}

const Rect* CharacterGfx::GetBaseRect()
{
    if (!type)
        return nullptr;
    // The result points into this object: the next call overwrites it, and it ends with the
    // character.
    _baseRect = Rect{type->baseLeft, type->baseTop, type->baseRight, type->baseBottom};
    return &_baseRect;
}

// ---- moves ---------------------------------------------------------------------------------------------

int CharacterGfx::GetCreatureType() const { return type ? type->GetCreatureType() : 0; }

int32_t CharacterGfx::GetTypeMoveCount() const { return type ? type->GetMoveCount() : 0; }

Animation* CharacterGfx::GetMoveAnimation(int32_t move) const
{
    // The current uni-move entry is asked first and wins when it overrides this move for the
    // creature type; otherwise the type's own animation is used.
    if (const UniMoveEntry* entry = uniMoves.currentEntry.Get())
        if (entry->Overrides(move, GetCreatureType()))
            return entry->animation;
    return type ? type->GetMoveAnimation(move) : nullptr;
}

Animation* CharacterGfx::GetPendingMoveAnimation(int32_t move) const
{
    // Three steps of fallback: the pending entry, then the current entry, then the type, the last
    // two through GetMoveAnimation.
    if (const UniMoveEntry* entry = uniMoves.pendingEntry.Get())
        if (entry->Overrides(move, GetCreatureType()))
            return entry->animation;
    return GetMoveAnimation(move);
}

bool CharacterGfx::IsMoveOfAction(int32_t move, int action) const
{
    return ::IsMoveOfAction(GetCreatureType(), move, action);
}

// ---- layers -------------------------------------------------------------------------------------------

bool CharacterGfx::AddLayer(CharacterGfx* npLayer)
{
    if (!npLayer)
        return false;
    // One walk does three jobs: it finds the end of the chain, refuses an object already in it,
    // and refuses a layer whose depth equals that of a chain member in even one direction.
    // Distinct depths matter because MergeLayers orders the layers by depth alone.
    CharacterGfx* last = this;
    for (CharacterGfx* object = this; object; object = object->nextLayer) {
        if (object == npLayer)
            return false; // already in the chain
        if (object->type && npLayer->type)
            for (int d = 0; d < kDirectionCount; ++d)
                if (object->type->layerZ[d] == npLayer->type->layerZ[d])
                    return false;
        last = object;
    }
    // Without this check, appending a layer whose chain leads back here would close a ring, and
    // every walk along nextLayer would run forever.
    for (const CharacterGfx* behind = npLayer->nextLayer; behind; behind = behind->nextLayer)
        if (behind == this)
            return false; // the layer's own chain holds this one
    // The layer is appended with whatever chain it brings, and from now on this chain deletes it.
    last->nextLayer = npLayer;
    return true;
}

CharacterGfx* CharacterGfx::RemoveLayersNamed(const char* npName)
{
    // A null npName, or an object without a name, matches nothing.
    auto matches = [&](const CharacterGfx* object) {
        return npName && object->name && std::strcmp(object->name, npName) == 0;
    };
    std::vector<CharacterGfx*> removed;
    CharacterGfx* head = nullptr;
    CharacterGfx* tail = nullptr;
    for (CharacterGfx* object = this; object;) {
        CharacterGfx* following = object->nextLayer;
        // Each object is unhooked before its fate is decided. A removed one would otherwise delete
        // all its followers through the destructor, including layers that are to stay.
        object->nextLayer = nullptr;
        if (matches(object)) {
            removed.push_back(object);
        } else {
            if (tail)
                tail->nextLayer = object;
            else
                head = object;
            tail = object;
        }
        object = following;
    }
    // Deletion waits until the walk is over, so npName stays readable during the comparisons even
    // if it points to the name of a removed object.
    for (CharacterGfx* object : removed)
        delete object; // possibly this one: nothing is touched afterwards
    // The head may have changed, so callers must go on with the returned pointer: for A, B, C with
    // A matching, it is B with C behind it. Null means that every object was removed.
    return head;
}

int CharacterGfx::GetLayerCount() const
{
    int count = 0;
    for (const CharacterGfx* layer = nextLayer; layer; layer = layer->nextLayer)
        ++count;
    return count;
}

bool CharacterGfx::MergeLayers(bool deleteLayers, int typeFlags)
{
    if (!nextLayer || !type)
        return false;
    // Combines the layers' animations into this character's type, move by move, and then unhooks
    // the layers. The type is shared, so every character using it shows the merged pictures
    // afterwards.
    std::vector<CharacterGfx*> layers;
    for (CharacterGfx* layer = nextLayer; layer; layer = layer->nextLayer)
        layers.push_back(layer);
    std::vector<Animation*> inputs;
    inputs.reserve(layers.size());
    bool ok = true;
    const int32_t moves = type->GetMoveCount();
    for (int32_t m = 0; m < moves; ++m) {
        // Moves come in groups of eight directions, so the low three bits give the direction: move
        // 13 has direction 5. Depths are kept per direction, hence the new ordering for each move.
        const int d = m & 7;
        inputs.clear();
        // Wider than the depths on purpose: even a layer at the lowest int32 depth is greater than
        // this start value and can be chosen.
        int64_t lastDepth = std::numeric_limits<int64_t>::min();
        // Each round picks the smallest depth above the last one: depths 30, 10, 20 are taken as
        // 10, 20, 30. Layers of equal depth yield only one pick, and a layer without a type yields
        // none.
        for (size_t round = 0; round < layers.size(); ++round) {
            CharacterGfx* chosen = nullptr;
            for (CharacterGfx* layer : layers) {
                if (!layer->type)
                    continue;
                const int32_t depth = layer->type->layerZ[d];
                if (depth > lastDepth && (!chosen || depth < chosen->type->layerZ[d]))
                    chosen = layer;
            }
            if (!chosen)
                break;
            lastDepth = chosen->type->layerZ[d];
            if (Animation* animation = chosen->GetMoveAnimation(m))
                inputs.push_back(animation);
        }
        Animation* target = type->GetMoveAnimation(m);
        // A move is combined only when every layer supplied an animation and the type has a
        // target; otherwise its animation stays as it was.
        if (inputs.size() != layers.size() || !target)
            continue;
        {
            // The inner block ends the context's life before the batch reads are polled.
            BatchReadContext context(type);
            if (!target->CombineAnimations(inputs.data(), int(inputs.size())))
                ok = false;
        }
        LHFS::PollBatchReads();
    }
    // One failed move does not stop the others from being combined, but the chain stays attached
    // and no lists are copied.
    if (!ok)
        return false;
    if (typeFlags)
        for (CharacterGfx* layer : layers)
            if (layer->type && layer->type != type)
                type->CopyListsFrom(*layer->type, typeFlags);
    // Without deleteLayers the chain is only unhooked, still linked among itself; the caller must
    // hold a pointer to it and delete it.
    if (deleteLayers)
        delete nextLayer;
    nextLayer = nullptr;
    return true;
}

void CharacterGfx::TakeOverAttachments(CharacterGfx& other)
{
    // Taking over from itself would delete the shadow and overlay and then keep pointers to them.
    if (&other == this)
        return;
    attached = std::move(other.attached);
    delete shadow;
    delete overlay;
    shadow = other.shadow;
    overlay = other.overlay;
    overlayTemporary = other.overlayTemporary;
    ground = other.ground;
    back = other.back;
    pendingBack = other.pendingBack;
    front = other.front;
    pendingFront = other.pendingFront;
    // The pointers are cleared because both objects would otherwise delete the same shadow and
    // overlay.
    other.shadow = other.overlay = nullptr;
    other.ground = other.back = other.pendingBack = other.front = other.pendingFront = nullptr;
    other.overlayTemporary = 0;
}

void CharacterGfx::SetLayerDepth(int32_t depth)
{
    // The depths lie in the type, so this changes the depth of every character that shares it.
    // CloneAsLayer makes its own type copy before setting one.
    if (type)
        for (int32_t& z : type->layerZ)
            z = depth;
}

void CharacterGfx::StartPreload(bool start)
{
    for (CharacterGfx* object = this; object; object = object->nextLayer) {
        if (!object->type)
            continue;
        // With start set the files are only requested; without it the call makes sure they are
        // loaded. The layers behind get the same treatment, and objects without a type are passed
        // over.
        if (start)
            object->type->RequestFolderFiles(true, nullptr);
        else
            object->type->EnsureFilesLoaded();
    }
}

// ---- copies ---------------------------------------------------------------------------------------------

CharacterGfx* CharacterGfx::Clone(bool respawn, bool withLayers) const
{
    // The copy shares the type through a reference of its own, but gets its own shadow, overlay
    // and attached animations, because each character deletes its shadow and overlay itself. The
    // back and front pointers are copied as they are.
    auto* copy = new CharacterGfx;
    copy->type = type;
    AddTypeReference(type);
    copy->SetName(name);
    copy->x = x;
    copy->y = y;
    copy->drawIndex = drawIndex;
    copy->lastInput = lastInput;
    copy->targetX = targetX;
    copy->targetY = targetY;
    copy->interpolator = interpolator;
    copy->uniMoves.CopyFrom(uniMoves);
    copy->inputDx = inputDx;
    copy->inputDy = inputDy;
    copy->actionData = actionData;
    copy->pendingActionData = pendingActionData;
    copy->currentFrame = currentFrame;
    copy->firstFrame = firstFrame;
    copy->lastFrame = lastFrame;
    copy->frameStep = frameStep;
    copy->playState = playState;
    copy->animationStartTime = animationStartTime;
    copy->moveStartTime = moveStartTime;
    copy->speedRatio = speedRatio;
    copy->tintColor = tintColor;

    for (int32_t i = 0; i < attached.count; ++i)
        if (const Animation* animation = attached.data[i].animation)
            copy->AttachAnimation(animation->Clone(true), attached.data[i].depth, -1);
    copy->shadow = shadow ? shadow->Clone(true) : nullptr;
    copy->back = back;
    copy->pendingBack = pendingBack;
    copy->front = front;
    copy->pendingFront = pendingFront;
    copy->overlay = overlay ? overlay->Clone(true) : nullptr;
    copy->overlayTemporary = overlayTemporary;

    // The layers are cloned with respawn set whatever this call was given, so they begin from
    // their start state.
    if (withLayers && nextLayer)
        copy->nextLayer = nextLayer->Clone(true, true);
    // A respawned copy finds its own start state and goes to the type's default point, which
    // replaces the position copied above. Otherwise the automaton state, the current move and the
    // event user data are carried over, and the copy continues where this one stands.
    if (respawn) {
        copy->RespawnCharacter(-1, -1);
        if (type)
            copy->SetPosition(type->defaultX, type->defaultY);
    } else {
        copy->activeTransition = activeTransition;
        copy->nextTransition = nextTransition;
        copy->automatState = automatState;
        copy->currentMove = currentMove;
        copy->snapshot = snapshot;
        copy->eventUserData = eventUserData;
    }
    return copy;
}

void CharacterGfx::CopyState(const CharacterGfx& other)
{
    if (&other == this)
        return;
    // The type goes along with the state, since the transitions copied below belong to its
    // automaton. Name, layers, shadow, overlay and attached animations are not touched.
    if (type != other.type) {
        AddTypeReference(other.type);
        ReleaseCharGfxType(type);
        type = other.type;
    }
    x = other.x;
    y = other.y;
    lastInput = other.lastInput;
    targetX = other.targetX;
    targetY = other.targetY;
    interpolator = other.interpolator;
    inputDx = other.inputDx;
    inputDy = other.inputDy;
    actionData = other.actionData;
    pendingActionData = other.pendingActionData;
    currentFrame = other.currentFrame;
    firstFrame = other.firstFrame;
    lastFrame = other.lastFrame;
    frameStep = other.frameStep;
    playState = other.playState;
    animationStartTime = other.animationStartTime;
    moveStartTime = other.moveStartTime;
    speedRatio = other.speedRatio;
    activeTransition = other.activeTransition;
    nextTransition = other.nextTransition;
    automatState = other.automatState;
    currentMove = other.currentMove;
    snapshot = other.snapshot;
    uniMoves.CopyFrom(other.uniMoves);
}

CharacterGfx* CharacterGfx::CloneAsLayer(bool attach, int32_t depth)
{
    // Makes a copy with a type of its own, so that its depth can differ from this character's. The
    // clone starts with Clone's reference to the shared type, which is later exchanged for the new
    // copy.
    CharacterGfx* clone = Clone(false, false);
    if (CharGfxType* shared = clone->type) {
        const std::string base = shared->GetName() ? shared->GetName() : "";
        std::string copyName = "cloned : " + base;
        // The name has to be unique in the cache: for base "a" the tries are "cloned : a", "cloned
        // 2 : a", "cloned 3 : a" and so on.
        for (int n = 2; IsNameInCache(copyName); ++n)
            copyName = "cloned " + std::to_string(n) + " : " + base;
        auto* copy = new CharGfxType(*shared, true, true, true);
        copy->SetName(copyName.c_str());
        clone->type = copy; // the copy's first reference
        // Gives back the reference Clone took; this character's own one keeps the shared type
        // alive.
        ReleaseCharGfxType(shared);
        CharGfxTypeCache::Add(copy);

        // The copied transitions point into the automaton of the shared type, so they are dropped
        // and looked up again in the copy's automaton.
        clone->activeTransition = clone->nextTransition = nullptr;
        if (const Automat* automat = copy->automat) {
            // The direction is the low three bits of the move, so move 21 gives 5; -1 stands for
            // no current move.
            const int direction = clone->currentMove >= 0 ? (clone->currentMove & 7) : -1;
            if (Prechod* active = automat->GetStartState(int32_t(snapshot.state), direction)) {
                clone->activeTransition = active;
                clone->automatState = active->target;
                clone->currentMove = active->move;
                // Comes after automatState is set, because the last input is processed from the
                // new state. If no start state is found, both transitions stay null.
                clone->nextTransition = automat->ProcessInput(int32_t(snapshot.input), clone->automatState);
            }
        }
        copy->releaseMode = 1;
        // Must be done before AddLayer, which compares these depths with those of the chain.
        for (int32_t& z : copy->layerZ)
            z = depth;
    }
    clone->nextLayer = nullptr;
    if (attach && !AddLayer(clone)) {
        // The attachment fails when a member of the chain already has this depth in some
        // direction. Deleting the clone also gives up its reference to the new type.
        delete clone;
        return nullptr;
    }
    return clone;
}

bool CharacterGfx::MergeTypeFrom(const CharacterGfx& other)
{
    if (!type || !other.type || type == other.type)
        return false;
    // The offset lines up the two characters' positions: with this one at (100, 50) and the other
    // at (120, 80), it is (20, 30). The animations go into the shared type and so reach all its
    // users.
    return type->AddAnimationsFrom(*other.type, other.x - x, other.y - y, true);
}

// ---- attached animations ----------------------------------------------------------------------------

void CharacterGfx::AttachAnimation(Animation* npAnimation, int32_t depth, int32_t move)
{
    AttachedAnimation entry;
    entry.animation = npAnimation;
    entry.depth = depth;
    entry.move = move;
    entry.enabled = 1;
    attached.Append(entry);
}

void CharacterGfx::SetOverlay(Animation* npAnimation, bool temporary)
{
    // The character owns its overlay and deletes the old one, except when the same pointer is set
    // again, which changes only the temporary mark. Null removes the overlay.
    if (overlay != npAnimation)
        delete overlay;
    overlay = npAnimation;
    overlayTemporary = temporary ? 1 : 0;
}

bool CharacterGfx::PlaceDeathAnimation(LevelGfx* npLevel)
{
    if (!type || !npLevel)
        return false;
    // The graphic is a fresh clone owned here until it is handed to the level, so the way out
    // without an animation has to delete it.
    MovableGfx* graphic = type->CloneDeathGraphic();
    if (!graphic)
        return false;
    Animation* animation = graphic->GetAnimation(0);
    if (!animation) {
        delete graphic;
        return false;
    }
    animation->Play(0, -1, 1, Animation::PLAY_ONCE, kUnsetTime, false);
    graphic->SetPosition(x, y);
    npLevel->AddInteractive(graphic);
    return true;
}

bool CharacterGfx::GetDeathRect(int direction, Rect& out)
{
    if (!type || direction < 0 || direction > 7)
        return false;
    // The eight directions of the death action follow its first move: if that is 40, direction 3
    // is move 43.
    const int32_t first = GetFirstMove(GetCreatureType(), kActionDeath);
    if (first < 0)
        return false;
    Animation* animation = GetMoveAnimation(first + direction);
    if (!animation || animation->GetSpriteCount() == 0)
        return false;
    // The corners are read from the current frame, so the last one is selected first. It stays
    // selected after the call, in an animation that other characters of the type may share.
    animation->current = animation->GetSpriteCount() - 1;
    int left = 0, top = 0, right = 0, bottom = 0;
    // Corner 1 supplies left and top, corner 4 right and bottom; if either is not available, out
    // keeps its old value.
    if (!animation->GetSpriteCorner(1, left, top) || !animation->GetSpriteCorner(4, right, bottom))
        return false;
    out = Rect{left, top, right, bottom};
    return true;
}

// ---- rounding -------------------------------------------------------------------------------------------

int64_t RoundHalfAway(double value)
{
    // NaN fails every comparison below and would reach llround, whose result for it is
    // unspecified.
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2233720368547748e18; // 2^63
    // 2^63 itself does not fit into int64_t, so it is clamped as well; the next smaller double,
    // 2^63 - 1024, still fits.
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int64_t(std::llround(value));
}
