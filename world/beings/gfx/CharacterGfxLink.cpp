// A being's graphics link over a CharacterGfx, and the game's factory of them.
#include "world/beings/gfx/CharacterGfxLink.h"

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "scene/animation/Animation.h"
#include "scene/caches/AnimationCache.h"
#include "world/beings/Being.h"

// GetNextStepTime and GetTimeTillSAttackEffective pass the being's callback straight on to the
// character, so a change to only one of the two types must stop the build.
static_assert(std::is_same_v<BeingSpeedFunction, MoveSpeedFunction>,
              "the being's speed callback is the one the character graphics take");

// npCharacter must not be null, as most methods use it unchecked; both places in this file that
// make a link test for null first.
CharacterGfxLink::CharacterGfxLink(CharacterGfx* npCharacter) : _character(npCharacter) {}

// For a link emptied by AddLayer the pointer is null and the delete does nothing.
CharacterGfxLink::~CharacterGfxLink() { delete _character; }

bool CharacterGfxLink::AddLayer(std::unique_ptr<BeingCharacterGfx> layer)
{
    auto* link = dynamic_cast<CharacterGfxLink*>(layer.get());
    // Only a link of this class that still holds a character can be chained. When refused, the
    // layer is destroyed on return, because it was passed by value.
    if (link == nullptr || link->_character == nullptr)
        return false;
    if (!_character->AddLayer(link->_character))
        return false; // the layer goes with its link
    link->_character = nullptr; // the chain owns it now
    return true;
}

// The search starts at the second character of the chain. What the call returns becomes the new
// start of the layers, so the first layer can be removed as well.
void CharacterGfxLink::RemoveLayersNamed(const char* npName)
{
    // The head is the being's own character and stays.
    if (CharacterGfx* layers = _character->nextLayer)
        _character->nextLayer = layers->RemoveLayersNamed(npName);
}

bool CharacterGfxLink::SetEventCallback(GfxEventCallback callback, void* npUserData)
{
    // The character is given the static handler with this link as its user data, so the link must
    // live as long as events can arrive. The caller's callback is kept only after that succeeded;
    // on failure the former one stays.
    if (!_character->SetEventCallback(&CharacterGfxLink::OnCharacterEvent, this))
        return false;
    _callback = callback;
    _userData = npUserData;
    return true;
}

void CharacterGfxLink::OnCharacterEvent(int event, const void* data)
{
    // The meaning of data depends on the event: here it is a record that carries the link in its
    // userData, for the other events it is the link itself.
    if (event == kGfxEventLayerAnimationEnd) {
        const auto* record = static_cast<const AttachedAnimationEndEvent*>(data);
        const auto* link = record != nullptr ? static_cast<const CharacterGfxLink*>(record->userData) : nullptr;
        if (link == nullptr || link->_callback == nullptr)
            return;
        // The user data is cast to a Being, so whoever sets a callback that gets this event must
        // pass a Being pointer. end lives on the stack: the callback must copy what it wants to
        // keep.
        const AttachedAnimationEnd end{static_cast<Being*>(link->_userData), record->index};
        link->_callback(event, &end);
        return;
    }
    const auto* link = static_cast<const CharacterGfxLink*>(data);
    if (link != nullptr && link->_callback != nullptr)
        link->_callback(event, link->_userData);
}

int CharacterGfxLink::GetAutomatState() { return _character->GetAutomatState(0); }

bool CharacterGfxLink::IsInDeathState()
{
    const int death = GetFirstMove(_character->GetCreatureType(), kActionDeath);
    // The state counts as death when its move block is the first death move of the creature type.
    // A negative first move never matches.
    return _character->type != nullptr && death >= 0 && GetMoveBlock(_character->automatState) == death;
}

void CharacterGfxLink::RespawnCharacter(int direction, int input) { _character->RespawnCharacter(direction, input); }

void CharacterGfxLink::GetCentre(int* x, int* y)
{
    // The base rectangle is relative to the character's position. With x at 100, left at -20 and
    // right at 10 the centre is 100 + (-10) / 2 = 95. Without a rectangle the position itself is
    // the centre.
    const Rect* base = _character->GetBaseRect();
    *x = _character->x + (base != nullptr ? (base->left + base->right) / 2 : 0);
    *y = _character->y + (base != nullptr ? (base->top + base->bottom) / 2 : 0);
}

void CharacterGfxLink::GetBasePos(int* x, int* y) { _character->GetBasePos(x, y); }

void CharacterGfxLink::SetPosition(int x, int y) { _character->SetPosition(x, y); }

// Gives -1 for a character that has no type.
int CharacterGfxLink::GetCreatureType() { return _character->type != nullptr ? _character->GetCreatureType() : -1; }

int CharacterGfxLink::GetCurrentMove() { return _character->currentMove; }

bool CharacterGfxLink::HasMoveAnimation(int move) { return _character->GetMoveAnimation(move) != nullptr; }

// The rules engine gives the being's action records as the action data of its inputs.
ActionRecord* CharacterGfxLink::GetCurrentAction() { return static_cast<ActionRecord*>(_character->actionData); }

void CharacterGfxLink::DoCommand(int input, int dx, int dy) { _character->DoCommand(input, dx, dy); }

void CharacterGfxLink::SetLastInput(int input) { _character->SetLastInput(input); }

void CharacterGfxLink::PlayUniMoveByIndex(const UniMove* npUniMove, int direction)
{
    _character->PlayUniMoveByIndex(npUniMove, direction, 0, 0, nullptr, nullptr, nullptr);
}

void CharacterGfxLink::SetSpeedRatio(float ratio) { _character->SetSpeedRatio(ratio); }

int64_t CharacterGfxLink::GetRemainingMoveTime(bool scaled) { return _character->GetRemainingMoveTime(scaled); }

int64_t CharacterGfxLink::GetNextStepTime(bool scaled, Being* npBeing, BeingSpeedFunction npSpeed)
{
    return _character->GetNextStepTime(scaled, npBeing, npSpeed);
}

int64_t CharacterGfxLink::GetTimeTillSAttackEffective(int attack, bool scale, bool started, Being* npBeing,
                                                      BeingSpeedFunction npSpeed)
{
    return _character->GetTimeTillSAttackEffective(attack, scale, started, npBeing, npSpeed);
}

bool CharacterGfxLink::ShowDeathAnimation(LevelGfx* npScene) { return _character->PlaceDeathAnimation(npScene); }

// The light is the character's overlay, the one that SetLight puts there.
bool CharacterGfxLink::HasLight() { return _character->overlay != nullptr; }

void CharacterGfxLink::SetLight(Animation* npLight, bool temporary) { _character->SetOverlay(npLight, temporary); }

void CharacterGfxLink::SetGroundAnimation(Animation* npAnimation) { _character->ground = npAnimation; }

bool CharacterGfxLink::AttachAnimation(Animation* animation, int depth)
{
    _character->AttachAnimation(animation, depth, -1);
    return true;
}

void CharacterGfxLink::DetachAnimation(Animation* animation)
{
    SimpleArray<AttachedAnimation>& attached = _character->attached;
    // Runs backwards because RemoveAt moves the later entries down. An animation attached more
    // than once is removed everywhere: of A, B, A only B is left.
    for (int32_t i = attached.count - 1; i >= 0; --i)
        if (attached.data[i].animation == animation)
            attached.RemoveAt(i);
}

int CharacterGfxLink::GetAttachedAnimationCount() { return _character->attached.count; }

Animation* CharacterGfxLink::GetAttachedAnimation(int index)
{
    // An index out of range gives null. Indices are places in the list, so those behind a detached
    // entry change.
    return index >= 0 && index < _character->attached.count ? _character->attached.data[index].animation : nullptr;
}

void CharacterGfxLink::SetAttachedAnimationVisible(int index, bool visible)
{
    if (index >= 0 && index < _character->attached.count)
        _character->attached.data[index].enabled = visible ? 1 : 0;
}

// ---- the factory -----------------------------------------------------------------------------

GameCharacterGfxFactory::GameCharacterGfxFactory() = default;

// Destroys the effect animations not yet released. It is defined here because the header only
// declares CachedAnimation, and the map needs the full type to delete its entries.
GameCharacterGfxFactory::~GameCharacterGfxFactory() = default;

std::unique_ptr<BeingCharacterGfx> GameCharacterGfxFactory::CreateCharacterGfx(const char* npChrPath, int loadFlags)
{
    // The leading :: picks the free function; without it the name would mean this method. A null
    // result is passed on, so no link is made around it.
    CharacterGfx* character = ::CreateCharacterGfx(npChrPath, loadFlags);
    if (character == nullptr)
        return nullptr;
    return std::make_unique<CharacterGfxLink>(character);
}

namespace {
// A being's layered graphics, built by the creator's worker thread: each Build
// starts it and waits for the graphics, which take over the attachments of
// the old ones.
class CreatorBuilder final : public CharacterGfxBuilder {
public:
    CreatorBuilder() : _creator(CharacterGfxCreator2::Create()) {}

    void SetCharType(const char* npBaseName) override { _creator->SetCharType(npBaseName); }
    void AddLayer(const char* npLayerName) override { _creator->AddLayer(npLayerName); }
    void RemoveLayer(const char* npLayerName) override { _creator->RemoveLayer(npLayerName); }
    bool IsChanged() override { return _creator->IsChanged(); }

    std::unique_ptr<BeingCharacterGfx> Build(BeingCharacterGfx* npOld) override
    {
        // The build must be started before WaitForGfx is called. The caller is held until the
        // graphics are there.
        if (!_creator->StartBuild())
            return nullptr;
        auto* old = dynamic_cast<CharacterGfxLink*>(npOld);
        // A null npOld, or one of another class, gives up no attachments. The old link is not
        // deleted here and still belongs to the caller.
        CharacterGfx* built = _creator->WaitForGfx(old ? &old->Character() : nullptr);
        if (built == nullptr)
            return nullptr;
        return std::make_unique<CharacterGfxLink>(built);
    }

    CharacterGfxCreator2* Creator() { return _creator.Get(); }

private:
    Ptr<CharacterGfxCreator2> _creator;
};
} // namespace

CharacterGfxCreator2* GetBuilderCreator(CharacterGfxBuilder& builder)
{
    // CreatorBuilder is known only in this file, so others reach the creator through this
    // function. The creator still belongs to the builder.
    auto* made = dynamic_cast<CreatorBuilder*>(&builder);
    return made ? made->Creator() : nullptr;
}

std::unique_ptr<CharacterGfxBuilder> GameCharacterGfxFactory::CreateCharacterGfxCreator2()
{
    return std::make_unique<CreatorBuilder>();
}

Animation* GameCharacterGfxFactory::CreateEffectAnimation(const char* npAniPath)
{
    std::unique_ptr<CachedAnimation> cached(CachedAnimation::Create(npAniPath));
    if (cached == nullptr)
        return nullptr;
    Animation* animation = &cached->animation;
    // The animation is a member of the cached object, so the map keeps that object alive under the
    // animation's address. Callers must not delete the pointer but give it to
    // ReleaseEffectAnimation.
    _effectAnimations[animation] = std::move(cached);
    return animation;
}

// Destroys the cached object, and the pointer is dead afterwards. An animation that is not in the
// map is ignored.
void GameCharacterGfxFactory::ReleaseEffectAnimation(Animation* animation) { _effectAnimations.erase(animation); }

// This factory knows no ability sounds and, below, no moves, so callers must cope with an empty
// name and a null.
std::string GameCharacterGfxFactory::GetAbilitySound(const CharType&, int) { return std::string(); }

BeingMoves* GameCharacterGfxFactory::GetMoves(CharType&) { return nullptr; }

Animation* GameCharacterGfxFactory::LoadAnimation(const char* npAniPath)
{
    auto animation = std::make_unique<Animation>();
    if (!animation->Load(npAniPath))
        return nullptr;
    // Unlike an effect animation, this one belongs to the caller and is not kept in the map. When
    // loading fails, the unique_ptr frees it.
    return animation.release();
}
