// The game's side of the map link (world/map/MapGameLink.h): the rules
// clock, the local player, the dialogues of talking objects and the ambient
// table. The application installs it for its whole life.
#pragma once

class MapDialogue;

// Installs the game's link (remembering the one before) and takes it out
// again, putting back the one before when it is still the game's.
void InstallGameMapLink();
void RemoveGameMapLink();

// A new, empty dialogue for a talking object.
MapDialogue* CreateMapDialogue();
