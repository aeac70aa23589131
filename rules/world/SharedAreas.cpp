// Changes to a level's map that every player in that level must see: polygon
// areas added while the game runs and the state of trap areas, queued for
// the other players on a server. Also the trigger scripts of map objects and
// the transfer objects that lead to another level, with their light flash.
#include "rules/world/SharedAreas.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/device/D3DParams.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/VertexColors.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

// Area changes take effect in this machine's map first, then go out as small byte records queued
// for each player in the level. Only the server of a network game queues them, and the senders
// read the stored area or trap, so a caller must change the map before it sends. Scripts and
// transfers go through the session instead, which receives the object's script text or target. A
// transfer whose graphic still has to play also gets a light flash timed to that graphic. Each
// public step finds the level and checks the index for itself, so a bad slot or index ends
// quietly.
constexpr uint8_t kUpdatePolyArea = 0;
constexpr uint8_t kUpdateAreaState = 1;
constexpr uint8_t kUpdateSubkind = 2;
constexpr int kShowCommand = 21;
constexpr int kNotifyAtEnd = 1;
constexpr float kTransferFlashFraction = 0.8f;
constexpr const char* kFlashPath = "graphics\\tmp\\svetlo.ani";
constexpr uint32_t kFlashColour = 0xAAFFFFFFu;
constexpr uint32_t kFlashClear = 0x00FFFFFFu;

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    // Shifting out the low byte first fixes the order whatever the machine: 0x01020304 goes out as
    // 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The polygon as peers read it: a 40-byte head (the point count at byte 36)
// and 10 bytes per point, little-endian, every byte written.
std::vector<uint8_t> PolyAreaRecord(const PolyArea& area)
{
    std::vector<uint8_t> out;
    // The head is ten 32-bit fields, so a triangle takes 40 + 3 * 10 = 70 bytes. Writing field by
    // field keeps struct padding out of the record.
    out.reserve(40 + size_t(area.points.count) * 10);
    Put32(out, uint32_t(area.id));
    Put32(out, area.flags);
    Put32(out, uint32_t(area.trapId));
    Put32(out, uint32_t(area.minX));
    Put32(out, uint32_t(area.minY));
    Put32(out, uint32_t(area.maxX));
    Put32(out, uint32_t(area.maxY));
    Put32(out, uint32_t(area.centreX));
    Put32(out, uint32_t(area.centreY));
    Put32(out, area.points.count);
    for (const PolyPoint& p : area.points) {
        Put32(out, uint32_t(p.x));
        Put32(out, uint32_t(p.y));
        Put16(out, p.angle);
    }
    return out;
}

} // namespace

// Takes ownership of npArea even when the level or its map is missing, so the caller must not use
// or free it afterwards. Returns the area's index in the map, or a negative number on failure;
// only a valid index is sent on, with -1 addressing all the players in the level.
int RulesEngine::AddPolyArea(int levelSlot, PolyArea* npArea, bool replace)
{
    Level* level = FindLevel(levelSlot);
    if (npArea == nullptr)
        return -1;
    if (level == nullptr || level->map == nullptr) {
        delete npArea; // the area was handed over
        return -1;
    }
    const int index = level->map->AddPolyArea(npArea, replace);
    if (index >= 0)
        SendPolyArea(levelSlot, index, -1);
    return index;
}

// The player slots that get a level's update: active, in the level and not
// the local player's own (all of them, or only the given one).
static std::vector<PlayerSlot*> PlayersToUpdate(RulesSession& session, int levelSlot, int playerSlot)
{
    std::vector<PlayerSlot*> chosen;
    // -1 stands for everyone. Other values outside the slot range give an empty list, so the
    // callers' loops simply do nothing.
    if (playerSlot < -1 || playerSlot >= kRulesPlayerSlots)
        return chosen;
    const int local = session.GetLocalPlayerSlot();
    for (int s = 0; s < kRulesPlayerSlots; ++s) {
        // The local slot is skipped even when it is the one asked for, because this machine's map
        // already holds the change.
        if ((playerSlot != -1 && s != playerSlot) || s == local)
            continue;
        PlayerSlot* player = session.GetPlayer(s);
        if (player != nullptr && player->active && player->levelSlot == levelSlot)
            chosen.push_back(player);
    }
    return chosen;
}

void RulesEngine::SendPolyArea(int levelSlot, int area, int playerSlot)
{
    if (_session == nullptr || !_session->IsNetworkGame() || !_session->IsServer())
        return;
    Level* level = FindLevel(levelSlot);
    // Entries of the area array can be null, so the slot itself is tested as well as the range.
    if (level == nullptr || level->map == nullptr || area < 0 || uint32_t(area) >= level->map->polyAreas.count ||
        level->map->polyAreas.data[area] == nullptr)
        return;
    // Built once, so every recipient gets the same bytes; a player whose update cannot be queued
    // is passed over without stopping the others.
    const std::vector<uint8_t> record = PolyAreaRecord(*level->map->polyAreas.data[area]);
    for (PlayerSlot* player : PlayersToUpdate(*_session, levelSlot, playerSlot))
        if (PlayerUpdate* update = player->QueueUpdate(kUpdatePolyArea, kUpdateSubkind))
            update->AppendData(record.data(), record.size());
}

// Sends the trap's flags as they stand, so they must be changed before the call. The highlight
// refresh comes ahead of the network test and therefore also happens in local games and on
// clients.
void RulesEngine::SendAreaState(int levelSlot, int trap, int playerSlot)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || trap < 0 || uint32_t(trap) >= level->map->traps.count)
        return;
    Map& map = *level->map;
    const MapTrap& area = map.traps.data[trap];
    // The -1 test keeps an object that has no trap from matching an area whose own id is -1.
    for (IAObj& object : map.objects)
        if (object.trapId != -1 && object.trapId == area.id)
            object.UpdateHighlight();

    if (_session == nullptr || !_session->IsNetworkGame() || !_session->IsServer())
        return;
    // Eight bytes: the trap's id, not its array index, followed by its flags.
    std::vector<uint8_t> record;
    Put32(record, uint32_t(area.id));
    Put32(record, area.flags);
    for (PlayerSlot* player : PlayersToUpdate(*_session, levelSlot, playerSlot))
        if (PlayerUpdate* update = player->QueueUpdate(kUpdateAreaState, kUpdateSubkind))
            update->AppendData(record.data(), record.size());
}

// Returns true as soon as the object names a script, even if the map has no script of that name or
// there is no session, so true does not mean that anything ran.
bool RulesEngine::RunMapObjectScript(int levelSlot, int object, int being)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || object < 0 || uint32_t(object) >= level->map->objects.count)
        return false;
    const IAObj& o = level->map->objects.data[object];
    if (o.scriptName[0] == 0)
        return false;
    const int script = level->map->FindScript(o.scriptName);
    if (script >= 0 && _session != nullptr) {
        const MapScript& s = level->map->scripts.data[script];
        // The script text is stored as a pointer and a count; the copy supplies the terminating
        // zero that c_str() promises.
        const std::u16string text(s.text.data, s.text.data + s.text.count);
        _session->RunScript(levelSlot, being, -1, text.c_str());
    }
    return true;
}

// Requests the level change first and starts the object's graphic afterwards. The object and its
// graphic are used again after the request, so RequestLevelChange must leave the current level in
// place until this returns.
void RulesEngine::UseTransferObject(int levelSlot, int object, int being)
{
    Level* level = FindLevel(levelSlot);
    if (_session == nullptr || level == nullptr || level->map == nullptr || object < 0 ||
        uint32_t(object) >= level->map->objects.count)
        return;
    IAObj& o = level->map->objects.data[object];
    Interactive* gfx = o.parts[0];
    // Read before DoCommand below can set the graphic moving. An object without a graphic counts
    // as still, and a still one gets neither command nor flash.
    const bool atRest = gfx == nullptr || _session->IsObjectGfxStill(*level, object);
    // The target point: x in the low 16 bits, y in the high 16 bits; the
    // facing in the low 3 bits of the state.
    const int x = int(o.extra & 0xFFFF);
    // For example, an extra of 0x00C80064 gives x = 100 and y = 200.
    const int y = int(o.extra >> 16);
    _session->RequestLevelChange(levelSlot, object, o.linkName, x, y, int(o.state & 7), being, atRest, false,
                                 nullptr);
    if (gfx == nullptr || atRest)
        return;
    gfx->SetNotifyState(kNotifyAtEnd, 0);
    gfx->DoCommand(kShowCommand, 0, 0);
    // The flash stands at the object's first point; an object without points shows none.
    if (o.points.count > 0)
        FlashAtObject(level->scene, gfx, kTransferFlashFraction, o.points.data[0].x, o.points.data[0].y);
}

// Makes the flash last as long as the object's longest animation, with fraction as the share given
// to the fade in. Returns null without a scene or object, or when the light does not load.
Interactive* RulesEngine::FlashAtObject(LevelGfx* npScene, Interactive* npObject, float fraction, int x, int y)
{
    if (npScene == nullptr || npObject == nullptr)
        return nullptr;
    uint32_t t = 0;
    for (int i = 0; i < npObject->GetAnimationCount(); ++i)
        if (Animation* animation = npObject->GetAnimation(i))
            t = std::max(t, animation->GetPlayDuration());
    // The cast drops the fraction, and the fade in takes the remainder, so the two always add up
    // to t. With 0.8 and t = 1000 the float product falls just under 200, giving a fade out of 199
    // and a fade in of 801.
    const int d = static_cast<int>((1.0f - fraction) * static_cast<float>(t));
    return CreateLightFlash(npScene, static_cast<int>(t) - d, d, x, y);
}

MovableGfx* CreateLightFlash(LevelGfx* npScene, int fadeIn, int fadeOut, int x, int y)
{
    auto* light = new Animation;
    // No graphic owns the animation yet, so a failed load has to free it here.
    if (!light->Load(kFlashPath)) {
        delete light;
        return nullptr;
    }
    // Centred on the point.
    const int halfWidth = light->width / 2, halfHeight = light->height / 2;
    for (Sprite* sprite : light->sprites)
        if (sprite != nullptr)
            sprite->Move(-halfWidth, -halfHeight);
    // The sprites have just been shifted, so bounds worked out earlier no longer hold.
    light->InvalidateBounds();
    light->write = 7;
    // The two colours differ only in their top byte, the alpha. With nvidiaWorkaround set, all
    // three keys below get the same clear value.
    const uint32_t colour = nvidiaWorkaround ? kFlashClear : kFlashColour;
    light->SetVertexColorKeyAllCorners(0, colour, fadeIn, 0, 1);
    light->SetVertexColorKeyAllCorners(1, kFlashClear, fadeOut, 0, 1);
    light->SetVertexColorKeyAllCorners(2, colour, 1, 0, 1);
    if (SpriteVertexColors* colors = light->GetVertexColors())
        if (ColorAnim* colorAnim = colors->GetColorAnim())
            colorAnim->playMode = 1; // the fade runs once
    // Particles are optional; where present they are also set to play once, in line with the end
    // mode below.
    if (SampledParticleSystem* particles = light->GetParticleSystem())
        particles->state = Animation::PLAY_ONCE;

    auto* flash = new MovableGfx;
    flash->AddPart(light);
    // The flash is set to be deleted when it finishes, so a caller must not keep the returned
    // pointer beyond that.
    flash->endMode = MovableGfx::kEndWhenFinished;
    flash->endAction = MovableGfx::kEndActionDelete;
    flash->SetPosition(x, y);
    // The owner is set before the flash joins the scene. Without a scene it is returned
    // unattached, and placing it falls to the caller.
    if (npScene != nullptr) {
        npScene->RemoveInteractive(flash, false);
        flash->owner = npScene;
        npScene->AddInteractive(flash);
    }
    return flash;
}
