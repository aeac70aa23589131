// Map objects, new beings, timed level events, sounds and videos.
#include <algorithm>
#include <cstring>

#include "dialogue/commands/WorldCommands.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "scene/trees/TileGfx.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"
#include "world/map/Map.h"
#include "world/map/MapObject.h"

using namespace worldcommands;

namespace {

// Script commands that act on the level a dialogue runs in: they operate map objects, put in new
// beings and start sounds and videos. A command works at once through the level, the rules engine
// or the script host, or it packs a byte record with NewLevelEvent or NewGameEvent and hands that
// over to take effect later. Script arguments arrive in args.words and args.values, both indexed
// by the argument's position. A missing level, player or rules engine makes a command stop early
// or do less, without an error.
constexpr int kTalkingObject = 10;
constexpr int kAnimatedObject = 10;
constexpr int kHide = 22;
constexpr int kShow = 21;
constexpr int kFinish = -2;
constexpr int kUiVolume = 4;
constexpr size_t kMediaNameLength = 999;
// Counted on the rules clock, where a script's second is 1000, so this is 1.2 seconds.
constexpr int64_t kCartDelay = 1200;

// The first map object of that name; -1 when none.
int FindObject(Level& level, const std::string& name)
{
    // A level without a map also gives -1, so a caller that gets 0 or more knows that level.map is
    // set.
    if (!level.map)
        return -1;
    for (uint32_t i = 0; i < level.map->GetObjectCount(); ++i)
        if (NameIs(level.map->GetObject(i).name, name))
            return int(i);
    return -1;
}

void AddBeing(ScriptContext& context, const ScriptArgs& args, uint8_t party)
{
    if (!context.level)
        return;
    Level& level = *context.level;
    const std::string type = Narrow(args.words[0], 10000);
    int x = args.values[1];
    int y = args.values[2];
    const int slot = level.AddBeing(type.c_str(), false, -1, nullptr, 0);
    Being* being = level.GetBeing(slot);
    if (!being)
        return;
    RulesEngine* rules = Rules();
    // A cleared group name keeps the being out of commands that address a named group, such as
    // CmdGroupAttack.
    being->behaviour.groupName.clear();
    if (rules)
        rules->SetBeingStrategy(context.levelIndex, slot, kStrategyFreelance);
    else
        being->behaviour.strategyKind = kStrategyFreelance;
    being->SetPartyLeader(party);
    int playerX = 0, playerY = 0;
    const bool hasPlayer = context.player && context.player->gfx;
    if (hasPlayer)
        context.player->gfx->GetBasePos(&playerX, &playerY);
    // One coordinate of -1 is enough to replace both: x = 300 with y = -1 puts the being at the
    // player's base position, not at column 300.
    if ((x == -1 || y == -1) && hasPlayer) {
        x = playerX;
        y = playerY;
    }
    // Scales the draw to 0..7: half of the full range gives 4, and dividing by GAME_RAND_MAX + 1
    // keeps the highest draw at 7. The 64-bit steps keep the product from overflowing an int.
    int direction = int(int64_t(GameRand()) * 8 / (int64_t(GAME_RAND_MAX) + 1));
    // Uses x and y after the replacement above, so a being put on the player's spot passes an
    // offset of 0, 0.
    if (hasPlayer)
        direction = RulesEngine::GetDirection(int64_t(x) - playerX, int64_t(y) - playerY);
    if (being->gfx)
        being->gfx->RespawnCharacter(direction, -1);
    if (!rules)
        return;
    // Overlaps can be resolved only once the being has its place. Slots 0 to 15 are settled first,
    // the new being last.
    rules->SetBeingPosition(context.levelIndex, slot, x, y, false, false);
    for (int i = 0; i < 16; ++i)
        if (level.GetBeing(i))
            rules->ResolveBeingOverlaps(context.levelIndex, i, false);
    rules->ResolveBeingOverlaps(context.levelIndex, slot, false);
}

// A game event of kind 7 for the level named by the word: "aex", "gpc" and
// "hex" stand for themselves, any other word is a number n naming "muc<n>".
void QueueGroupInit(const std::u16string& levelWord, const std::u16string& nameWord, int64_t due)
{
    std::string level = Narrow(levelWord);
    if (StrCmpI(level.c_str(), "aex") != 0 && StrCmpI(level.c_str(), "gpc") != 0 &&
        StrCmpI(level.c_str(), "hex") != 0) {
        int position = 0;
        int number = 0;
        TagReader::ScanInt(levelWord.c_str(), &position, &number);
        level = "muc" + std::to_string(number);
    }
    const std::string name = Narrow(nameWord, 10000);
    // The payload is the group name with its terminator, hence the size + 1, and it starts behind
    // both the level field and the event header.
    uint8_t* record = NewGameEvent(level.c_str(), name.size() + 1, due, levelevent::kSwitchGroup);
    std::memcpy(record + kGameEventLevelField + kEventHeader, name.c_str(), name.size() + 1);
    GetScriptHost().QueueGameEvent(record);
}

// The payload is one command byte, then the object's name with its terminator. "animace vozik" has
// 13 characters and so takes 1 + 13 + 1 = 15 bytes.
void AddOperateEvent(Level& level, int64_t due, uint8_t command, const char* npObject)
{
    const size_t length = std::strlen(npObject);
    uint8_t* record = NewLevelEvent(1 + length + 1, due, levelevent::kOperateObject);
    record[kEventHeader] = command;
    std::memcpy(record + kEventHeader + 1, npObject, length + 1);
    level.AddEvent(record);
}

} // namespace

void CmdOpen(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level)
        return;
    const int object = FindObject(*context.level, Narrow(args.words[0], 10000));
    RulesEngine* rules = Rules();
    if (object < 0 || !rules)
        return;
    IAObj& target = context.level->map->GetObject(uint32_t(object));
    // Kind 10 starts a conversation and is never operated here, even when there is no player to
    // talk to it.
    if (target.GetKind() == kTalkingObject) {
        if (context.player)
            rules->StartConversation(context.levelIndex, OwnerOf(context),
                                     int32_t(objecthandle::kMapObject | uint32_t(object)), true);
    } else if (!target.IsOpen()) {
        // CmdClose makes this same call for an open object, so the IsOpen test is what keeps the
        // open command from operating one that is open already.
        rules->OperateMapObject(context.levelIndex, object, context.playerIndex);
    }
}

void CmdClose(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level)
        return;
    const int object = FindObject(*context.level, Narrow(args.words[0], 10000));
    RulesEngine* rules = Rules();
    if (object >= 0 && rules && context.level->map->GetObject(uint32_t(object)).IsOpen())
        rules->OperateMapObject(context.levelIndex, object, context.playerIndex);
}

void CmdAddBeing(ScriptContext& context, const ScriptArgs& args, ScriptFlow&) { AddBeing(context, args, kPartyHostile); }
void CmdAddBeingPlayerFriend(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    AddBeing(context, args, kPartyFriend);
}
void CmdAddBeingAllyFriend(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    AddBeing(context, args, kPartyAllied);
}

// Leaves the change to a level event with due time 0. The payload is two terminated strings back
// to back: partner "guard" and type "wolf" take 6 + 5 = 11 bytes.
void CmdReplaceNpc(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level || !context.partner)
        return;
    const std::string partner = context.partner->name;
    const std::string type = Narrow(args.words[0], 10000);
    uint8_t* record = NewLevelEvent(partner.size() + 1 + type.size() + 1, 0, levelevent::kTransformBeing);
    std::memcpy(record + kEventHeader, partner.c_str(), partner.size() + 1);
    std::memcpy(record + kEventHeader + partner.size() + 1, type.c_str(), type.size() + 1);
    context.level->AddEvent(record);
}

// Adds a four-cornered area to the map now and schedules events for one shared moment: show one
// object, hide the other and take the area away again.
void CmdStartCart(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level)
        return;
    Level& level = *context.level;
    int areaId = -1;
    if (level.map) {
        PolyArea* area = new PolyArea();
        const int32_t points[4][2] = {{2564, 2090}, {2611, 2062}, {3094, 2309}, {3024, 2340}};
        // Grow has to make the room first, because the loop writes straight into data and advances
        // count itself.
        if (area->points.Grow(4)) {
            for (const auto& point : points)
                area->points.data[area->points.count++] = PolyPoint{point[0], point[1], 0};
            const int slot = level.map->AddPolyArea(area, false);
            // AddPolyArea returns a slot, but the removal event carries the area's id, so the id
            // is read through the slot. If areaId stays -1, no removal is scheduled.
            if (slot >= 0)
                areaId = level.map->polyAreas.data[slot]->id;
        } else {
            delete area;
        }
    }
    const int64_t due = GetScriptHost().GetRulesClock() + kCartDelay;
    AddOperateEvent(level, due, uint8_t(kShow), "pruraz voziku");
    AddOperateEvent(level, due, uint8_t(kHide), "animace vozik");
    if (areaId >= 0) {
        uint8_t* record = NewLevelEvent(4, due, levelevent::kRemoveArea);
        levelevent::PutI32(record + kEventHeader, areaId);
        level.AddEvent(record);
    }
}

void CmdGroupInit(ScriptContext&, const ScriptArgs& args, ScriptFlow&) { QueueGroupInit(args.words[0], args.words[1], 0); }

void CmdGroupInitTimer(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    // Turns seconds into clock units: 5 adds 5000. The 64-bit product keeps a large argument from
    // overflowing.
    QueueGroupInit(args.words[1], args.words[2], GetScriptHost().GetRulesClock() + int64_t(args.values[0]) * 1000);
}

// Objects of kind 10 whose first node is missing from the scene or not shown are left alone,
// because the restart ends with a show command.
void CmdRestartAnimations(ScriptContext& context, const ScriptArgs&, ScriptFlow&)
{
    if (!context.level || !context.level->map || !context.level->scene || !context.level->scene->root)
        return;
    Level& level = *context.level;
    Map& map = *level.map;
    for (uint32_t i = 0; i < map.GetObjectCount(); ++i) {
        IAObj& object = map.GetObject(i);
        if (object.GetKind() != kAnimatedObject || !object.parts[0] || !object.partNodes[0])
            continue;
        const char* nodeName = object.partNodes[0]->GetName();
        TileGfx* node = nodeName ? level.scene->root->FindByName(nodeName, true) : nullptr;
        if (!node || !node->IsShown())
            continue;
        for (Interactive* part : object.parts) {
            if (!part)
                continue;
            // An Update follows both hide and finish before the next command goes out; show has to
            // come last so that the part does not end on a hide.
            for (int twice = 0; twice < 2; ++twice) {
                part->DoCommand(kHide, 0, 0);
                part->Update();
                part->DoCommand(kFinish, 0, 0);
                part->Update();
            }
            part->DoCommand(kShow, 0, 0);
        }
        if (object.sounds[0][0]) {
            int x = 0, y = 0;
            // A failed lookup resets both values, so a half-written pair is never used as the
            // sound's position.
            if (!map.GetIAObjCentre(int(i), &x, &y))
                x = y = 0;
            if (RulesEngine* rules = Rules())
                rules->PlaySoundForAllPlayers((std::string("Environment\\") + object.sounds[0]).c_str(), kUiVolume, x,
                                              y);
        }
    }
}

void CmdPlaySound(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    RulesEngine* rules = Rules();
    if (!rules)
        return;
    int x = 0, y = 0;
    // The partner takes precedence over the player. If the chosen being has no gfx the position
    // stays 0, 0; the other being is not tried.
    Being* source = context.partner ? context.partner : context.player;
    if (source && source->gfx)
        source->gfx->GetCentre(&x, &y);
    const std::string sound = "UI\\" + Narrow(args.words[0], kMediaNameLength);
    rules->PlaySoundForAllPlayers(sound.c_str(), kUiVolume, x, y);
}

void CmdPlayMovie(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    // The cut to 999 characters comes before the IsPlainName test, so the test sees exactly the
    // string the host would get. A name that fails it plays nothing.
    const std::string name = Narrow(args.words[0], kMediaNameLength);
    if (IsPlainName(name.c_str()))
        GetScriptHost().PlayVideo(name.c_str());
}
