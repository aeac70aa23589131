// The names the game's code asks its data for by themselves, gathered in
// one place: the ids of the texts it shows, the interface sounds it plays
// and the effect pictures it draws, as the code writes them. Names the code
// builds from a table of its own (the item classes' sounds, the spells' and
// skills' icons and names) come from that table, and names that follow the
// data (a level's map, a character type's name group) from the data: the
// demo's writers and its test walk those tables and data themselves.
//
// The demo gives each name a text, a sound, a picture or a character; its
// test looks every one up through the game's own loaders.
#pragma once

#include <vector>

namespace demo {

// Text ids the code names literally or through its own fixed tables.
const std::vector<const char*>& GameTextIds();
// Sound names of the interface ("UI\..."; the file is "Audio\" + name +
// ".wav") the code names literally; the item classes' sounds are not among
// them (GetItemClassInfo gives those).
const std::vector<const char*>& GameInterfaceSounds();
// The animations of spell, skill and light effects the code names.
const std::vector<const char*>& GameEffectPictures();
// The character files the code names itself: the one a being falls back to
// on a level loaded without graphics (the new-game pages' level), whatever
// its type.
const std::vector<const char*>& GameCharacterFiles();
// The character types the code names itself: the hell dogs spell 17 calls
// up and the lamb spell 48 makes of its target.
const std::vector<const char*>& GameCharacterTypes();

} // namespace demo
