// The reach table's rows of locks and keys and the crypt's chest
// (DemoReach.h): the drillmaster's cellar door and the traveller's strongbox
// in the hills, tried by a new thief before and after the drillmaster's
// lessons (the locks play-through), and the chest by the crypt's north
// wall, opened by the veterans (the chest play-through).
#include <string>

#include "tests/app/demoreach/DemoReach.h"

namespace {

using demoreach::Demo;

std::string Texts(Demo& demo, std::initializer_list<const char*> ids)
{
    for (const char* id : ids)
        if (demo.Text(id).empty())
            return std::string("no text ") + id;
    return std::string();
}

const demoreach::Rows rows{
    {"a locked door refuses whoever has no key (\"DoorLocked\"); its key opens it and is used up",
     "the drillmaster's cellar door and the cellar key the strongbox hands over",
     "locks",
     {{"doors", "doorlocked", "dooropen", "cellar_door:open"}, {"bag", "key", "dooropen"}},
     [](Demo& demo) { return Texts(demo, {"DoorLocked"}); }},
    {"a lock picked by a thief (\"LockPickSucceeded\") after a try below its difficulty (\"ChestLocked\")",
     "the traveller's strongbox and a new thief before and after the drillmaster's lessons",
     "locks",
     {{"said", "doorlocked", "lowskill", "It_is_locked."}, {"skills", "lowskill", "raised", "100:5:1"},
      {"bag", "start", "key", "(0,1:0,19,1)"}},
     [](Demo& demo) { return Texts(demo, {"ChestLocked", "LockPickSucceeded"}); }},
    {"a closed chest opens by a click on it", "the crypt's chest by the north wall, opened by Veteran_thief",
     "chest@thief",
     {{"panel", "yard", "opened", "chestbg"}}},
};

} // namespace
