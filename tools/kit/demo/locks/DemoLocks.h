// Locks and keys in the hills, a stone's throw from where a new character
// starts (DemoLocks.cpp):
//
//   a traveller's strongbox west of the drillmaster, locked with a lock no
//   key of the demo fits but a thief can pick (its difficulty lies above a
//   new thief's skill in Locks and traps and within the reach of the
//   drillmaster's lessons); it holds the cellar key;
//   the drillmaster's cellar south of the road, a low stone house whose
//   door only that key opens (its lock can't be picked), with a crate of
//   his stores inside.
//
// Each is a map object with two pictures under an automaton of the
// object's name (shut, and open), the sound of its opening and the rattle
// of its lock.
#pragma once

#include <string>
#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

constexpr const char* kStrongboxName = "strongbox";
constexpr const char* kCellarDoorName = "cellar_door"; // one word: the state lines list doors by name
constexpr const char* kCellarCrateName = "cellar crate";
// The strongbox's lock: its id (no key has it) and its difficulty (bits
// 16..23 of the object's state); the cellar door's lock is the cellar
// key's, with no difficulty: it can't be picked.
constexpr int kStrongboxLock = 3;
constexpr int kStrongboxDifficulty = 4;
constexpr int kCellarLock = 2;
// Where they lie: the strongbox's cells, the cellar's walls (their blocked
// feet) around its yard, and the doorway in its north wall.
constexpr mapkit::Rect kStrongbox{7008, 6320, 7048, 6344};
constexpr mapkit::Rect kCellar{7424, 6560, 7680, 6720};
constexpr mapkit::Rect kCellarDoor{7520, 6560, 7584, 6592};
constexpr mapkit::Rect kCellarCrate{7600, 6612, 7640, 6636};

// The strongbox, the door and the crate, for the hills' map.
std::vector<mapkit::SmallObject> DemoLockedObjects();
// What the small map leaves out: the door's closing sound, the locks'
// rattle, the door's points before and behind it, and the scripts that
// hand over what lies in the boxes as they open (the strongbox the cellar
// key, the crate the drillmaster's flasks).
void FinishDemoLocks(mapkit::MapFile& file);
// The cellar's walls, for the hills' map and path sectors.
std::vector<mapkit::Rect> DemoCellarWalls();
// Adds to a field of the hills the props it holds (HoldsProp).
void AddDemoLocksProps(kit::TileDesc& field);
// Their shapes on the level map.
std::vector<DemoMapShape> DemoLocksMapShapes();
// The pictures and sounds.
void PackDemoLocks(DemoSet& set);

// The node of an object with two pictures of w x h at (x, y), shut (move
// 0) and open (move 1, played once as it opens), under the automaton named
// for the map object that opens it: one of the two is shown at a time.
kit::TileDesc DemoTwoStateNode(const std::string& nodeName, const std::string& objectName, int x, int y, int w,
                               int h, const std::string& shutPicture, const std::string& openPicture);

} // namespace demo
