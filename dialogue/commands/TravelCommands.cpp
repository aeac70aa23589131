// Moving beings and players between levels, and the acts.
#include <algorithm>
#include <cstring>

#include "dialogue/commands/WorldCommands.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/StrUtil.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"

using namespace worldcommands;

namespace {

// Moves beings, companions and players between levels and starts acts. Level names given by the
// script are tested first; then the script host carries out the move, at once or, for a timed
// player transfer, through a queued game event. Companions wait in a level slot of their own, from
// which the two put commands fetch them. Player transfers and act starts also end the running
// script through flow.end, even if the request is refused.
constexpr int kCompanionStore = 17;
constexpr int kLastLevelSlot = 16;
constexpr size_t kTransferPayload = 388;
// The video name fills the payload's tail from byte 285, so the field has 388 - 285 = 103 bytes:
// 102 characters and a terminator.
constexpr size_t kVideoField = kTransferPayload - 285;

// A level name a script may hand on: "-" (any or the current level), ""
// (the companion store) or a plain name.
bool IsLevelWord(const std::string& name) { return name == "-" || IsPlainName(name.c_str()); }

void Move(const ScriptArgs& args, bool kill)
{
    const std::string from = Narrow(args.words[0], 10000);
    const std::string name = Narrow(args.words[1]);
    const std::string to = Narrow(args.words[2]);
    if (!IsLevelWord(from) || !IsLevelWord(to))
        return;
    GetScriptHost().MoveBeingAcrossLevels(from.c_str(), name.c_str(), to.c_str(), args.values[3], args.values[4],
                                          kill);
}

// The player's level change: at once (no timer) or as a game event for the
// local player's level due after the timer's seconds.
void TransferPlayer(ScriptContext& context, const std::u16string& levelWord, int32_t seconds, int32_t x, int32_t y,
                    const std::u16string& videoWord, ScriptFlow& flow)
{
    ScriptHost& host = GetScriptHost();
    const std::string level = Narrow(levelWord);
    const std::string video = Narrow(videoWord);
    flow.end = true;
    int source = context.level ? context.levelIndex : -1;
    const int localSlot = host.GetLocalPlayerSlot();
    int localLevel = -1;
    int localBeing = -1;
    const bool local = host.GetPlayerBeing(localSlot, &localLevel, &localBeing);
    // Without a dialogue level the local player's level is the source. If that is unknown too, the
    // value stays -1 and the range check below stops the transfer.
    if (source < 0)
        source = localLevel;
    // The upper bound also rules out the companion store, slot 17, as a source.
    if (source < 0 || source > kLastLevelSlot || !IsPlainName(level.c_str()) || !IsPlainName(video.c_str()))
        return;
    if (seconds == 0) {
        host.RequestLocalLevelChange(source, level.c_str(), x, y);
        return;
    }
    // The timed path needs the local player's level because the event is addressed to it by name.
    Level* current = local ? host.GetLevel(localLevel) : nullptr;
    if (!current)
        return;
    // Seconds become clock units, so 30 adds 30000. The record starts zeroed, which supplies the
    // terminators after both names copied below.
    uint8_t* record = NewGameEvent(current->name, kTransferPayload,
                                   host.GetRulesClock() + int64_t(seconds) * 1000, levelevent::kLevelChange);
    uint8_t* payload = record + kGameEventLevelField + kEventHeader;
    payload[0] = 0;
    levelevent::PutI32(payload + 4, source);
    levelevent::PutI32(payload + 8, -1);
    payload[12] = 1;
    levelevent::PutI32(payload + 16, localSlot);
    // Stops one byte short of the field, so an overlong name is cut but still terminated.
    std::memcpy(payload + 20, level.c_str(), std::min(level.size(), size_t(levelevent::kLevelNameField - 1)));
    levelevent::PutI32(payload + 276, x);
    levelevent::PutI32(payload + 280, y);
    payload[284] = 0;
    std::memcpy(payload + 285, video.c_str(), std::min(video.size(), kVideoField - 1));
    host.QueueGameEvent(record);
}

} // namespace

void CmdTransfer(ScriptContext&, const ScriptArgs& args, ScriptFlow&) { Move(args, false); }
void CmdTransferKill(ScriptContext&, const ScriptArgs& args, ScriptFlow&) { Move(args, true); }

void CmdTransferPlayer(ScriptContext& context, const ScriptArgs& args, ScriptFlow& flow)
{
    // A timer of 0 selects the immediate path.
    TransferPlayer(context, args.words[0], 0, args.values[1], args.values[2], u"", flow);
}

void CmdTransferPlayerTimer(ScriptContext& context, const ScriptArgs& args, ScriptFlow& flow)
{
    TransferPlayer(context, args.words[1], args.values[0], args.values[2], args.values[3], u"", flow);
}

// The script gives video, seconds, level, x, y, while TransferPlayer takes the level first and the
// video last; the indexes here do the reordering.
void CmdTransferPlayerTimerVideo(ScriptContext& context, const ScriptArgs& args, ScriptFlow& flow)
{
    TransferPlayer(context, args.words[2], args.values[1], args.values[3], args.values[4], args.words[0], flow);
}

void CmdStartAct(ScriptContext&, const ScriptArgs& args, ScriptFlow& flow)
{
    const std::string level = Narrow(args.words[1]);
    if (IsPlainName(level.c_str()))
        GetScriptHost().StartAct(args.values[0], level.c_str(), args.values[2], args.values[3]);
    flow.end = true;
}

void CmdPlayerGetNpc(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    if (!context.level)
        return;
    const std::string name = Narrow(args.words[0]);
    GetScriptHost().MoveBeingAcrossLevels(context.level->name, name.c_str(), "", 0, 0, false);
}

void CmdPlayerPutNpcTo(ScriptContext&, const ScriptArgs& args, ScriptFlow&)
{
    const std::string name = Narrow(args.words[0]);
    const std::string level = Narrow(args.words[1]);
    if (IsLevelWord(level))
        GetScriptHost().MoveBeingAcrossLevels("", name.c_str(), level.c_str(), args.values[2], args.values[3], false);
}

// Needs the player's gfx for the landing point. Without it, or without a companion of that name,
// nothing moves.
void CmdPlayerPutNpc(ScriptContext& context, const ScriptArgs& args, ScriptFlow&)
{
    ScriptHost& host = GetScriptHost();
    Level* store = host.GetLevel(kCompanionStore);
    if (!context.level || !context.player || !context.player->gfx || !store)
        return;
    const std::string name = Narrow(args.words[0]);
    for (int i = kFirstNpc; i < kLevelBeings; ++i) {
        Being* being = store->GetBeing(i);
        // The first match is moved and the search ends, so of two companions with the same name
        // one call brings back a single one.
        if (!being || !NameIs(being->name, name))
            continue;
        int x = 0, y = 0;
        context.player->gfx->GetCentre(&x, &y);
        host.MoveBeingAcrossLevels("", being->name, context.level->name, x, y, false);
        return;
    }
}
