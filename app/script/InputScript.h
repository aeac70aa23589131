// Recorded input for the running game: TM_INPUT_SCRIPT=path names a text
// file of input events that the main loop plays, one line at a time, through
// the game's own input layer. One command a line; '#' starts a comment.
//
//   seed N                 the game's random generator (0 .. 2^32-1)
//   move X Y               the cursor to a window position
//   press BUTTON           a mouse button goes down (left, right, middle)
//   release BUTTON         ... and up
//   click BUTTON X Y       move; press on the next pass, release on the one after
//   keydown KEY            a key goes down (ESCAPE, RETURN, A, F1, UP ...)
//   keyup KEY              ... and up
//   key KEY                down, and up on the next pass
//   text WORDS             the rest of the line typed as characters; \r is
//                          Enter, \e Escape, \b Backspace, \s a space and
//                          \\ a backslash
//   focus on|off           the window gains or loses the input focus
//   wait N                 N passes of the main loop (N >= 1)
//   waituntil FIELD VALUE MAXPASSES
//                          waits until a field of the game state reads
//                          VALUE; more than MAXPASSES passes fail the run
//   aim TYPE MAXPASSES     the cursor onto the living being of the character
//                          type nearest the local character that shows on
//                          the screen, each pass, until the game takes it
//                          as the being under the cursor (hover reads TYPE);
//                          more than MAXPASSES passes fail the run
//   checkpoint NAME        a picture of the frame and the game state line
//
// Under a script the millisecond clock advances a fixed 20 ms per pass of
// the main loop, so that a run repeats exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptOp {
    Seed,
    Move,
    Press,
    Release,
    Click,
    KeyDown,
    KeyUp,
    Key,
    Text,
    Focus,
    Wait,
    WaitUntil,
    Aim,
    Checkpoint,
};

struct ScriptStep {
    ScriptOp op = ScriptOp::Wait;
    int line = 0;           // 1-based line of the file
    int64_t a = 0, b = 0;   // seed; x, y; button or scan code; wait count; waituntil's and aim's limit
    int button = 0;         // click: the button
    std::string text;       // text; waituntil's field; aim's type; checkpoint's name
    std::string value;      // waituntil's value
};

struct InputScript {
    std::vector<ScriptStep> steps;
};

// The fields of a game state line that waituntil may name; besides them,
// "health.TYPE" names the health of the beings of a character type,
// "effects.TYPE" the spells whose effects they carry, "resist.TYPE" their
// resistances and "marks.TYPE" the marks seals left on them (the seal type
// whose projectiles pass them by for a while, a slowed pace).
const std::vector<std::string>& InputScriptFields();
constexpr const char* kInputScriptHealthPrefix = "health.";
constexpr const char* kInputScriptEffectsPrefix = "effects.";
constexpr const char* kInputScriptResistPrefix = "resist.";
constexpr const char* kInputScriptMarksPrefix = "marks.";
// True for "health.", "effects.", "resist." or "marks." followed by a plain
// name (letters, digits, '_', '-').
bool InputScriptTypeField(std::string_view field);

// Reads a script for a window of the size; false with "line N: reason" in
// *npError for the first line refused (out keeps the lines read before).
bool ParseInputScript(std::string_view text, int width, int height, InputScript& out, std::string* npError);

// The scan code of a key name (case does not matter); 0 when unknown.
int InputScriptKey(std::string_view name);

// The value of a field in a state line of "field=value" words; empty when
// the line has no such field.
std::string InputScriptFieldValue(const std::string& stateLine, const std::string& field);

// The millisecond clock of a scripted run: a fixed start, 20 ms a pass.
class ScriptClock {
public:
    static constexpr uint64_t kStart = 1000000;
    static constexpr uint64_t kPassMilliseconds = 20;
    // Makes this the process's millisecond source (null: the system clock).
    static void Install(bool on);
    static void NextPass();
    static uint64_t Now();
};
