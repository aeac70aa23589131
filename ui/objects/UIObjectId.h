// The names of UI objects and the words of their states, and the event
// callback through which the game hears of every requested state change.
//
// An object of a UI page is found by its exact name; its state is one of the
// words "normal" (released, off), "lock" (pressed, selected, on) and "unuse"
// (disabled). UIObjectId and UIObjectToken carry such names and words by
// pointer; neither owns its text.
#pragma once

#include <cstdint>

// The three state words.
inline constexpr const char* kUIStateNormal = "normal";
inline constexpr const char* kUIStateLock = "lock";
inline constexpr const char* kUIStateUnuse = "unuse";

// How a state word is shown (Interactive::SetState codes).
inline constexpr int kUIShowLooped = 128; // the run repeats
inline constexpr int kUIShowOnce = 129;   // the run plays once and holds its last frame
inline constexpr int kUIShowStill = 130;  // the run's first frame, still
inline constexpr int kUIShowAll = 131;    // every frame of the run at once

// The flags of a requested state change: ask lets the game refuse it, do
// tells it that the change is carried out. 0: a change by program, which the
// game is not told of.
inline constexpr uint8_t kUIEventAsk = 1;
inline constexpr uint8_t kUIEventDo = 2;
inline constexpr uint8_t kUIEventClick = kUIEventAsk | kUIEventDo;

// A name or a state word, compared case-sensitively.
class UIObjectId {
public:
    UIObjectId(const char* npText = nullptr) : text(npText) {}

    // Same pointer (two nulls included): true; one null: false; else the
    // texts compared byte by byte.
    bool operator==(const char* npOther) const;
    bool operator==(const UIObjectId& other) const { return *this == other.text; }
    const char* Get() const { return text; }
    operator const char*() const { return text; }

private:
    const char* text;
};

// The name of an object found in a UI tree.
class UIObjectToken {
public:
    UIObjectToken(char* npName = nullptr) : name(npName) {}

    // Same pointer: true; either null: false; else whether either text
    // contains the other.
    bool Matches(const char* npText) const;
    char* Get() const { return name; }

private:
    char* name;
};

// The game's handler of requested state changes: (object name, current
// state, requested state, flags, cancel) -> true accepts the change. Setting
// *cancel forbids it outright.
using UIEventCallback = bool (*)(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                                 bool* cancel);
