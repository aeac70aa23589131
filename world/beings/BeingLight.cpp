// The light drawn around a being and the selection circle under it.
#include "foundation/GameClock.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "world/beings/Being.h"

namespace {

constexpr char kLight[] = "graphics\\tmp\\svetlo.ani";
// The display workaround draws pre-scaled lights without colour keys.
constexpr char kLargeLight[] = "graphics\\tmp\\svetlo_vetsi.ani";
constexpr char kLargestLight[] = "graphics\\tmp\\svetlo_nejvetsi.ani";

// A light brightens the colours under it by its own blending and leaves
// the frame's alpha alone: that alpha weighs the day and night tint drawn
// over the scene, and a light that raised it would be darkened the most
// where it shines brightest.
constexpr uint8_t kLightWrite = 0x07; // red, green and blue
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kLightKeyMs = 2000;
constexpr float kLightScale = 1.5f;
constexpr float kBrightLightScale = 3.5f; // with a light effect (kind 26)

constexpr uint32_t kFlashColour = 0xAAFFFFFF;
constexpr uint32_t kWorkaroundFlashColour = 0x00FFFFFF;
constexpr uint32_t kFlashPeak = 0x00FFFFFF;
constexpr int kFlashRiseMs = 300;
constexpr int kFlashHoldMs = 5000;
constexpr int kFlashFallMs = 1;
constexpr int kColourAnimOnce = 1;

// A light picture centred on the being's base point.
Animation* LoadCentredLight(CharacterGfxFactory& factory, const char* path)
{
    Animation* light = factory.LoadAnimation(path);
    if (light == nullptr)
        return nullptr;
    const int dx = -(light->width / 2);
    const int dy = -(light->height / 2);
    for (Sprite* sprite : light->sprites)
        if (sprite != nullptr)
            sprite->Move(dx, dy);
    light->InvalidateBounds();
    return light;
}

void SetColourAnimOnce(Animation& animation)
{
    if (animation.vertexColors != nullptr && animation.vertexColors->GetColorAnim() != nullptr)
        animation.vertexColors->GetColorAnim()->playMode = kColourAnimOnce;
}

} // namespace

void Being::UpdateLight()
{
    if (gfx == nullptr)
        return;
    BeingSession& session = *_links->session;
    const bool own = IsPlayerControlled() && playerSlot == session.GetLocalPlayerSlot();
    if (!IsAlive() || !(own || (attribs.abils & 1) == 0)) {
        gfx->SetLight(nullptr, false);
        return;
    }
    const bool bright = HasEffectKind(kEffectLight);
    Animation* light = nullptr;
    if (session.HasDisplayWorkaround()) {
        light = LoadCentredLight(*_links->gfx, bright ? kLargestLight : kLargeLight);
    } else {
        light = LoadCentredLight(*_links->gfx, kLight);
        if (light != nullptr) {
            light->write = kLightWrite;
            light->Play(0, -1, 1, Animation::PLAY_LOOP, GameClock::gameTime, false);
            light->SetVertexColorKeyAllCorners(0, kWhite, kLightKeyMs, 0, 1);
            const float scale = bright ? kBrightLightScale : kLightScale;
            light->Scale(scale, scale);
        }
    }
    gfx->SetLight(light, false);
}

void Being::FlashLight()
{
    if (gfx == nullptr || gfx->HasLight())
        return;
    Animation* flash = LoadCentredLight(*_links->gfx, kLight);
    if (flash == nullptr)
        return;
    const uint32_t start = _links->session->HasDisplayWorkaround() ? kWorkaroundFlashColour : kFlashColour;
    flash->write = kLightWrite;
    flash->SetVertexColorKeyAllCorners(0, start, kFlashRiseMs, 0, 1);
    flash->SetVertexColorKeyAllCorners(1, kFlashPeak, kFlashHoldMs, 0, 1);
    flash->SetVertexColorKeyAllCorners(2, start, kFlashFallMs, 0, 1);
    SetColourAnimOnce(*flash);
    gfx->SetLight(flash, true);
}

void Being::UpdateSelectionCircle()
{
    if (gfx == nullptr)
        return;
    BeingSession& session = *_links->session;
    Animation* circle = nullptr;
    if (!IsPlayerControlled() && IsAlive()) {
        if (partyLeader < kNoPartyLeader && index >= kPlayerCharacters) {
            circle = session.GetSelectionCircle(SelectionCircle::Company);
        } else if (highlight != -1 || hover) {
            Being* own = session.GetLocalPlayerCharacter();
            const bool enemy = own != nullptr && _links->rules->IsHostile(*own, *this);
            circle = session.GetSelectionCircle(enemy ? SelectionCircle::Enemy : SelectionCircle::Friend);
        }
    }
    gfx->SetGroundAnimation(circle);
}

void Being::SetTargetHighlight(int kind)
{
    if (highlight == kind)
        return;
    highlight = kind;
    UpdateSelectionCircle();
}

void Being::SetHoverHighlight(bool on)
{
    if (hover == on)
        return;
    hover = on;
    UpdateSelectionCircle();
}
