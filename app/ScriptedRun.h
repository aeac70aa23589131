// Runs that end by themselves, for CI and for starting the game without a
// display: TM_EXIT_AFTER_FRAMES=N ends the run after N presented frames, and
// TM_SCREENSHOT=path saves the last of them first (a BMP file of the back
// buffer). The command line stays the start-configuration file's name.
#pragma once

#include <string>

struct ScriptedRun {
    int framesLeft = 0;     // 0: the run ends only when the player ends it
    std::string screenshot; // empty: no picture
};

// Reads the two variables; a count that is not a positive number means none.
ScriptedRun ReadScriptedRunFromEnvironment();
void SetScriptedRun(const ScriptedRun& run);

// Called when a frame is finished, before it is presented. True when this
// was the last frame: the picture is saved and WM_QUIT is posted.
bool ScriptedRunFrameDone();
