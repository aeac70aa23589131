// Plays the input script of TM_INPUT_SCRIPT in the running game (see
// InputScript.h for its lines).
//
// TM_INPUT_EXPECTED=path names the expected checkpoint lines, one a line:
// "NAME: field=value field=value ...". A checkpoint passes when every field
// its expected line names has that value in the game's state line (fields
// not named are not checked). Every checkpoint prints "checkpoint NAME:
// <state line>" on standard output and saves its frame as NAME.bmp in
// TM_CHECKPOINT_DIR (the working folder when unset); a passed checkpoint
// with an expected line lets its picture go, a failed one prints the
// expected and the actual line on standard error and keeps it.
//
// TM_INPUT_PACE=N holds each pass of the main loop to N milliseconds of the
// wall clock on average, so that two processes that play together (a host
// and its client) keep step whatever either's speed; a pass more than a
// second late starts the count afresh.
//
// TM_INPUT_PROGRESS=path writes the run's progress there, for a watcher that
// tells a slow run from a hung one: "pass N line L" (L the script line being
// played) whenever the script moves to another line, and every 100 passes.
//
// The run ends when the script has played its last line (the exit status
// is 1 when a checkpoint failed, a waituntil ran out of passes, or the game
// ended while a line other than a wait or a waituntil was left; a script
// that expects the game to end by itself ends on a waituntil that never
// holds, such as "waituntil state 99 100").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IDirect3DSurface8;

// Under TM_INPUT_SCRIPT, from the process's start on: the fixed clock, and
// a window focus that only the script's focus lines move (the display
// server's focus changes arrive at moments of the wall clock).
void InstallInputScriptClock();
// Reads and checks the script for the window's size, installs the fixed
// clock if that was not done and has the loading screen drawn within its
// pass; without TM_INPUT_SCRIPT nothing happens. A refused script ends
// the process (exit status 2) with its line number on standard error.
void StartInputScript(int width, int height);
// True while a script runs.
bool InputScriptActive();
// The seed of the script's leading seed line, else the fallback.
uint32_t InputScriptSeed(uint32_t fallback);
// One pass of the main loop, before the game's update.
void InputScriptPass();
// A finished frame, before it is presented.
void InputScriptFrame(IDirect3DSurface8* npBackBuffer);
// The process's exit status for the game's own one.
int InputScriptExitCode(int gameCode);

// The game's state line: "state=N level=NAME x=X y=Y health=H money=M
// items=(place,index,type,count)... bag=(0,x:y,type,count)...
// held=type,count quests=ID,... done=ID,... notes=ID,...
// shop=N talk=TYPE players=N others=slot:x,y,health;... moved=slot,...
// ground=type:count,... targets=slot:TYPE,... hover=TYPE chat=LINE
// saves=NAME,... chosen=NAME question=N" ("-" for an empty
// list or no level; bag is the bag's part of items, held the item on the
// local player's cursor ("-" for none); notes are the journal's
// written notes, shop counts the
// wares of an open shop, talk names the character type of the local
// player's conversation partner). A bag place is 0 with the cell x:y as its
// index; equipment -1, stored weapons -2, the belt -3. moved names the
// player slots whose beings stand elsewhere than at the last checkpoint that
// saw them; ground the items lying in sight on its level's ground, by type
// and count in ascending order; targets the beings the players' beings
// attack; hover the being under the cursor; chat the last chat line the
// local console shows, each space as '_'; saves the saved games as the save
// and load pages list them, chosen the one chosen there, question the
// number of the question the question box asks while it is up ("quit" while
// the quit page asks). The line
// goes on with the fields of the pages, the screen and the HUD, then
// mana=N spells=ID,...: the local player's character's mana and the
// spells it knows, by number; stamina=N active=ID:S,... estimate=TEXT
// unknown=(place,index)...: its stamina, the activated skills it has in use
// with the seconds left to each ("-" for none), the creature estimate window
// while it is up (its lines joined by '|', each space as '_') and its items
// not yet identified; then the character's growth, its experience points,
// its party, the beings whose party portraits the HUD shows (by character
// type), the last message, the partner's popularity and what the partner
// said last (char= exp= attribs= skills= potions= drink= party= portraits=
// said= popularity= heard=, the partner's lines above the answers, each
// space as '_', joined by '/'); then traps=ID:STATE,... (the traps of its
// level, each armed, found or spent) and shown=NAME,... (the scene objects
// its traps show when they fire, by name with each space as '_', those shown
// now) and flying=NAME:N,... (the projectiles in flight in its level, by the
// name of their graphics, each with its number); then afflicted=poison:S+slow:P
// (the character poisoned, S the poison's strength, and its pace cut to P
// percent; either part only while it holds, "-" for neither), tip=LINE/LINE...
// (the lines of the tooltip up now, each space as '_' and each '/' as '|');
// and ends with told=LINE/LINE/LINE, the last three messages the player was
// told, oldest first (two told in one pass show together only here).
std::string GameStateLine();
// ... followed by the "health.TYPE", "effects.TYPE" and "resist.TYPE"
// fields named: the states of the local player's level's beings of the
// character type, in the level's order, each "whole", "hurt" or "dead"; the
// spells whose effects they carry, by number in rising order ("-" when there
// is none); and their resistances to physical, fire, cold, lightning and
// poison harm, "P,F,C,L,T" each, separated by ';'.
std::string GameStateLine(const std::vector<std::string>& typeFields);
