// The layered character builder: a being's list of layers (the body
// "base_char" first, then clothing, armour and weapons in the order they were
// put on) and its character type ("knez", "paladin", "zlodej"), turned on
// request into one CharacterGfx whose sprites are the z-combined layers.
//
// The build runs on a worker thread of the creator's own. StartBuild starts
// it; WaitForGfx waits for its end and hands the graphics over (the thread's
// end is the hand-over point: the part builders and the result belong to the
// worker while it runs). Edits made during a build are legal: they mark the
// creator changed, the worker's next interruption check notices and the
// build starts over from a fresh snapshot, keeping what it had loaded. Stop
// asks the worker to give up; with wait it returns once the thread ended.
//
// The lock guards the layer list, the char type, the two flags, the weapon
// category and the result; it is held for short steps only, never while
// files load or frames combine. The worker never touches the creator's
// reference count; destroying a creator stops its build and waits for it.
//
// Worker exit codes: 0 no creator, 1 built (or nothing to build), 2 stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chargfx/builder/Interrupter.h"
#include "chargfx/builder/LayerPartBuilder.h"
#include "chargfx/builder/LayerParts.h"
#include "foundation/CriticalSection.h"
#include "foundation/Ptr.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Thread.h"

class Bitmap;
class CharacterGfx;

// A frame handle names one combined frame: the part in bits 24-31, the
// frame's index in the part in bits 0-23.
constexpr uint32_t MakePartFrameHandle(int part, int index) { return (uint32_t(part) << 24) | (uint32_t(index) & 0xFFFFFFu); }

class CharacterGfxCreator2Base : public PtrReferenced, public Interrupter {
public:
    ~CharacterGfxCreator2Base() override = default;

    // The combined frame of the handle with one more reference and its
    // placement; null for a part of 7 or more or an unknown frame.
    virtual Bitmap* GetPartFrame(uint32_t handle, Rect* npPlacement);
    // True when the layers or char type changed or a stop was requested.
    bool IsInterrupted() override;

    // Called by the worker at every interruption check, before the flags are
    // read (for tests that need to act at an exact point of a build). Set it
    // while no build runs.
    std::function<void()> interruptionHook;

protected:
    std::vector<std::string> layers;
    std::string charType; // empty until set
    bool changed = false;
    bool stopRequested = false;
    int32_t weaponCategory = -1;
    CriticalSection lock;
    CharacterGfx* result = nullptr;
    LayerPartBuilder parts[kCharacterPartCount];
};

class CharacterGfxCreator2 : public CharacterGfxCreator2Base {
public:
    static constexpr const char* kBaseLayer = "base_char";

    // A new creator with the single layer "base_char" (changed set).
    static Ptr<CharacterGfxCreator2> Create();
    // Stops a running build and waits for it; then frees the frames.
    ~CharacterGfxCreator2() override;
    CharacterGfxCreator2(const CharacterGfxCreator2&) = delete;
    CharacterGfxCreator2& operator=(const CharacterGfxCreator2&) = delete;

    // A null or empty name is ignored; another name is copied and marks the
    // creator changed.
    void SetCharType(const char* npName);
    // A null, empty or present name (case-sensitive) changes nothing; else it
    // is appended and the creator is changed.
    void AddLayer(const char* npName);
    // Removes the first equal layer; false for null, empty or absent names.
    bool RemoveLayer(const char* npName);
    // Back to the single layer "base_char" (changed).
    void ResetLayers();
    bool IsChanged();

    // Starts the worker; false while a thread of an earlier build is still
    // held (not awaited) or when no thread can be made.
    bool StartBuild();
    // Waits for the worker (when one was started) and hands over what it
    // built, which takes over the attachments of the previous graphics; the
    // caller owns it. Null when nothing was built.
    CharacterGfx* WaitForGfx(CharacterGfx* npPrevious);
    // Asks the worker to stop; with wait, waits for its end. No result is
    // left afterwards. False when no thread is held.
    bool Stop(bool wait);

    // Waits for a worker still held, then makes the graphics of a part from
    // the frames the last build combined (the caller owns them). Null, with
    // *npInvalid set, before any build, without a char type or for a part
    // other than 5 or 6; null alone when the part's graphics fail.
    CharacterGfx* CreatePartGfx(int part, bool* npInvalid);

    // The ".chr" path of the layer's file for the part with the current char
    // type and weapon category; empty when no variant exists.
    std::string GetPartChrPath(const char* npLayer, int part);

    // Snapshots for the tools and tests, read under the lock.
    std::vector<std::string> GetLayers();
    int32_t GetWeaponCategory();
    // A part builder; only while no build runs.
    const LayerPartBuilder& GetPartBuilder(int part) const { return parts[part]; }
    // The exit code of the last awaited worker (STILL_ACTIVE before any).
    DWORD GetLastExitCode() const { return lastExitCode; }

    // The build itself, on the calling thread: a snapshot of the layers,
    // then the part builders, the combined frames and the graphics. False
    // when a stop request made it throw its work away. Throws Orvel::Interrupt
    // when an interruption check finds the creator changed or stopped.
    bool Build();
    // The worker's routine.
    static DWORD ThreadProc(void* npCreator);

private:
    CharacterGfxCreator2();

    HANDLE thread = INVALID_HANDLE_VALUE;
    DWORD threadId = 0;
    DWORD lastExitCode = STILL_ACTIVE;
};

// The parts a build with the category uses, in ascending order.
std::vector<int> PartsOfCategory(int category);
