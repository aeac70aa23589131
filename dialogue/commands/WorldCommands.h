// The script statements that act on the world: relations and parties,
// health, money, items and potions, experience and points, persuasion,
// moving beings and players between levels, map objects, new beings, timed
// level events, sounds and videos. The statement table (ScriptStatements.cpp)
// reads their arguments; a handler runs only when the statement is not
// skipped and does nothing when a context pointer it needs is missing.
//
// Source files: RelationCommands.cpp (relations, parties, health, money,
// points, persuasion), ItemCommands.cpp, TravelCommands.cpp (moving beings
// and players, level and game events), ObjectCommands.cpp (map objects, new
// beings, sounds, videos).
#pragma once

#include <cstdint>
#include <string>

#include "dialogue/script/ScriptContext.h"

class Being;
class Level;
class RulesEngine;

namespace worldcommands {

// Party values of beings in no player's party: group 1 (hostile to the
// players), 2 and 3 (friendly).
constexpr uint8_t kPartyHostile = 241;
constexpr uint8_t kPartyFriend = 242;
constexpr uint8_t kPartyAllied = 243;
constexpr int kStrategyFreelance = 0;
constexpr int kStrategyGuard = 1;
constexpr int kStrategyFollowPlayer = 5;
constexpr int kStateIdle = 0;
constexpr int kStateAttack = 1;
constexpr int kFirstNpc = 16;
constexpr int kLevelBeings = 216;
// Game events carry the receiving level's name in a field this long.
constexpr int kGameEventLevelField = 255;

RulesEngine* Rules();
// A word as 8-bit text, cut to at most maxLength characters.
std::string Narrow(const std::u16string& word, size_t maxLength = 99);
bool IsAlive(Being& being);
bool NameIs(const char* npName, const std::string& wanted);
// The player slot whose party the player's being leads.
int OwnerOf(ScriptContext& context);
// A level event record made with new[]: size, due time, kind, zeroed payload.
uint8_t* NewLevelEvent(size_t payloadSize, int64_t due, uint16_t kind);
// A game event record for the named level: the 255-byte name, then a level
// event; its size field holds the total size minus the name.
uint8_t* NewGameEvent(const char* npLevel, size_t payloadSize, int64_t due, uint16_t kind);
constexpr size_t kEventHeader = 14;

} // namespace worldcommands

// Relations and parties.
void CmdAttack(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPlayerAttack(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdBefriend(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGroupAttack(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGroupFriend(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGroupLevelFriend(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdJoin(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdUnjoin(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdUnjoinAll(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Health.
void CmdHeal(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdHealSelf(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdKillPlayer(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdKill(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Money, experience and points.
void CmdGetMoney(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveMoney(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddExperience(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddReputation(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddSkillPoints(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddAttributePoints(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Items and potions.
void CmdGetItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdDestroyPlayerItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdDestroyAllPlayerItems(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdDestroyItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGetPotion(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveAllItems(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveRandomItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddRandomItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveNewItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddNewItem(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGivePotion(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGiveNewPotion(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Persuasion.
void CmdPersuadeMoney(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPersuadeThreat(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPersuadeFair(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPersuadeFlatter(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Moving beings and players.
void CmdTransfer(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdTransferKill(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdTransferPlayer(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdTransferPlayerTimer(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdTransferPlayerTimerVideo(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdStartAct(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPlayerGetNpc(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPlayerPutNpcTo(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPlayerPutNpc(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Map objects and beings.
void CmdOpen(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdClose(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddBeing(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddBeingPlayerFriend(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdAddBeingAllyFriend(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdReplaceNpc(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdStartCart(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGroupInit(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdGroupInitTimer(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdRestartAnimations(ScriptContext&, const ScriptArgs&, ScriptFlow&);
// Media.
void CmdPlaySound(ScriptContext&, const ScriptArgs&, ScriptFlow&);
void CmdPlayMovie(ScriptContext&, const ScriptArgs&, ScriptFlow&);
