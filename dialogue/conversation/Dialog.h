// One loaded dialogue of a character or a talking map object: the ".dlg"
// file with its conversation tree and event handlers, the ".dlt" string
// table, the dialogue's own script variables and the state of the
// conversation in progress.
//
// The ".dlg" file stays open while the dialogue lives: loading builds only
// an index of its "def" parts and the position where the body begins; every
// later step seeks the tag reader back to a remembered position and reads
// the tags again.
//
// A conversation as the rules engine drives it:
//   Start(level, player, partner, npcTurn)
//   ReadNode(false, false, false, nullptr)     the NPC's lines (npcTurn 1)
//   KeepRandomLine()                           when it offers several
//   SelectAnswer(0, ...)                       follows the NPC's line
//   ReadNode(true, false, false, nullptr)      the player's answers behind it
//   SelectAnswer(chosen, &end, &trade)         and so on until end is set
//
// Source files: Dialog.cpp (the conversation and events), DialogFiles.cpp
// (loading, the string table and the variable block).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/script/ScriptContext.h"
#include "dialogue/script/ScriptVariables.h"
#include "foundation/TagReader.h"
#include "world/beings/BeingLinks.h"
#include "world/map/MapGameLink.h"

// A line of the current step: the NPC's line or one of the player's answers.
struct DialogLine {
    static constexpr int kTextSize = 2000;
    uint8_t flag = 0; // always 0; carried along to remote players
    char16_t text[kTextSize] = {};
};

// A line as handed to the interface.
struct DialogLineView {
    uint8_t flag = 0;
    const char16_t* text = nullptr;
};

// A reader position and the part parameters in force there.
struct DialogNode {
    uint32_t position = 0;
    DialogParamList params;
};

// An entry of the index of "def" parts.
struct DialogPartDef {
    static constexpr int kNameLength = 20;
    std::u16string name;   // at most kNameLength characters
    uint32_t position = 0; // just behind the part's opening tag
};

struct DialogString {
    std::u16string id;
    std::u16string text;
};

// What reading a dialogue has cost: entries and includes read, bytes of the
// file read (a part counts each time it is read), bytes of lines, answers
// and parameter lists made, and names compared to find parts, strings and
// the part parameters of expanded texts.
struct DialogWork {
    int64_t entries = 0;
    int64_t bytesRead = 0;
    int64_t bytesHeld = 0;
    int64_t lookups = 0;
};

class Dialog final : public BeingDialog, public MapDialogue {
public:
    static constexpr int kViewSize = 100;
    static constexpr int kNpcNameSize = 200;
    // A part included from inside itself, directly or through others, stops
    // the read at this depth.
    static constexpr int kMaxIncludeDepth = 64;
    // Events raised from inside an event's own scripts nest at most this deep.
    static constexpr int kMaxEventDepth = 4;
    // Variable names longer than this are refused by LoadVars.
    static constexpr size_t kMaxVarNameLength = 10000;
    // What one step may cost: a read of a node with the parts it includes,
    // an answer or an event (with the events its scripts raise in this
    // dialogue). Parts are read again wherever they are included, so parts
    // that include others more than once ask for work that doubles with
    // each level; a step past any of these refuses the dialogue for good.
    // Real dialogues stay far below them: a step shows at most kViewSize
    // lines.
    static constexpr int64_t kMaxStepEntries = 5000;
    static constexpr int64_t kMaxStepBytesRead = int64_t(8) << 20;
    static constexpr int64_t kMaxStepBytesHeld = int64_t(32) << 20;
    static constexpr int64_t kMaxStepLookups = 1000000;
    // cachedCanTalk while the rules engine has not tested it.
    static constexpr uint8_t kCanTalkUntested = 255;

    Dialog();
    ~Dialog() override;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // ---- loading (DialogFiles.cpp)
    // Loads the ".dlg" and its ".dlt" (the path with its last character
    // replaced by "t"); the default name is the speaker's until the file
    // names one. Used once after construction.
    bool Load(const char* npDlgPath, const char16_t* npDefaultNpcName) override;
    bool Load(const char* npDlgPath, const char* npDefaultNpcName) override;
    // Why the last Load failed on a file that is there (its owner names the
    // file with it); empty after a load and for a missing file.
    std::string GetLoadFailure() const override { return _loadFailure; }
    // Empties the part index and the string table, closes the file and
    // deletes the variables.
    void Clear();

    // ---- the conversation (Dialog.cpp)
    bool SeekTo(uint32_t position);
    // partnerHandle: a being index, or an object handle (no being partner).
    bool Start(int levelIndex, int playerIndex, int32_t partnerHandle, bool npcTurn);
    bool ReadNode(bool keepLines, bool keepAnswers, bool nested, const DialogParamList* npParams);
    void KeepRandomLine();
    bool SelectAnswer(int index, bool* npEnd, bool* npTrade);
    // Runs the handlers of an event ("FRIENDATTACK", "KILLED", ...) whose
    // conditions hold; false when the file or a script fails.
    bool RunEvent(int levelIndex, int beingIndex, const char* npEvent);

    // ---- variables (DialogFiles.cpp)
    // The value in the dialogue's map; a missing name is added with 0.
    int32_t GetVar(const char16_t* npName);
    void SetVar(const char16_t* npName, int32_t value);
    // Whether the map holds the name (nothing is added).
    bool HasVar(const char16_t* npName, int32_t* npValue = nullptr) const;
    int GetVarsSaveSize() override;
    bool SaveVars(uint8_t* npOut, size_t size) override;
    bool LoadVars(const uint8_t* npData, size_t size) override;
    // Reads a block at the start of the data; the position behind it, or
    // -1 when the block does not fit the size or is damaged (then nothing
    // is changed).
    int64_t LoadVarsBlock(const uint8_t* npData, size_t size);
    ScriptVariableMap* GetVariables() { return _variables.get(); }

    // ---- what the rules engine reads
    int GetLineCount() const { return int(_lines.size()); }
    int GetViewCount() const { return _viewCount; }
    const DialogLineView* GetView() const { return _view; }
    const DialogLine* GetLine(int index) const
    {
        return index >= 0 && size_t(index) < _lines.size() ? &_lines[size_t(index)] : nullptr;
    }
    int GetAnswerCount() const { return int(_answers.size()); }
    int GetNodeDepth() const { return int(_nodes.size()); }
    bool IsNpcTurn() const { return _npcTurn != 0; }
    const char16_t* GetNpcName() const { return _npcName; }
    int GetLevelIndex() const { return _levelIndex; }
    int GetPlayerIndex() const { return _playerIndex; }
    int GetPartnerIndex() const { return _partnerIndex; }
    uint32_t GetStartPosition() const { return _startPosition; }
    // The reader position of the current node; 0 before a conversation.
    uint32_t GetNodePosition() const { return _nodes.empty() ? 0 : _nodes.back().position; }
    // Whether a step asked for more than the budget: the dialogue then
    // neither starts, reads, answers nor runs events.
    bool IsRefused() const { return _refused; }
    // What every step since the load has cost.
    const DialogWork& GetWork() const { return _work; }
    // The path the dialogue was loaded from.
    const std::string& GetPath() const { return _path; }
    const std::vector<DialogPartDef>& GetParts() const { return _parts; }
    const std::vector<DialogString>& GetStrings() const { return _strings; }
    ScriptContext& GetScript() { return _script; }

    // Written by the rules engine: its last test whether the player can
    // start talking, and its clock then.
    uint8_t cachedCanTalk = kCanTalkUntested;
    int64_t cachedCanTalkTime = 0;

private:
    class Step;
    // Adds to the cost of the step; false (and the dialogue refused) once
    // it is past the budget or the dialogue was refused.
    bool Charge(int64_t entries, int64_t bytesRead, int64_t bytesHeld, int64_t lookups = 0);
    // The bytes read since the position.
    bool ChargeReadSince(uint32_t position);
    // The look-ups an expansion of the text may make.
    bool ChargeExpansion(const std::u16string& text, const DialogParamList* npParams);
    void Refuse(const char* npWhat);
    // Load's work; false with *npWhy naming what cannot be read in a file
    // that is there (empty for a missing file).
    bool LoadFiles(const char* npDlgPath, const char16_t* npDefaultNpcName, std::string* npWhy);
    bool ReadStrings(const char* npPath);
    bool ReadVars();
    const DialogString* FindString(const char16_t* npId) const;
    const DialogPartDef* FindPart(const char16_t* npName) const;
    void BindScript();
    DialogNodeStack NodeStack() const;
    bool ReadEntry(const std::u16string& tag, const DialogParamList* npParams);
    bool ReadInclude(const DialogParamList* npParams);
    bool BuildLine(DialogLine& line, const DialogParamList* npParams);
    void RebuildView();
    bool RunEventElement(ScriptContext& script, const std::u16string& tag, const char* npEvent, bool* npMatched);

    std::vector<DialogLine> _lines;
    DialogLineView _view[kViewSize];
    int _viewCount = 0;
    bool _viewOverflowLogged = false;
    std::vector<DialogNode> _nodes;
    std::unique_ptr<ScriptVariableMap> _variables;
    char16_t _npcName[kNpcNameSize] = {};
    std::vector<DialogPartDef> _parts;
    int _levelIndex = -1;
    int _playerIndex = -1;
    int _partnerIndex = -1;
    std::vector<DialogNode> _answers;
    uint8_t _npcTurn = 0;
    uint32_t _startPosition = 0;
    std::vector<DialogString> _strings;
    std::string _path;
    std::string _loadFailure;
    TagReader _reader;
    ScriptContext _script;
    bool _open = false;
    int _includeDepth = 0;
    int _eventDepth = 0;
    int _stepDepth = 0;
    DialogWork _step;
    DialogWork _work;
    bool _refused = false;
};

class Being;

// A being's or a talking object's dialogue as a Dialog; null when it has none.
Dialog* DialogOf(Being& being);
Dialog* DialogOf(MapDialogue* npDialogue);
// Runs an event of the being's dialogue in its level; false without one.
bool RunBeingDialogueEvent(Being& being, const char* npEvent);
// A variable of the being's dialogue (8-bit name); false without a dialogue
// or, for the getter, when the dialogue has no such variable.
bool GetBeingDialogueVariable(Being& being, const char* npName, int32_t* npValue);
bool SetBeingDialogueVariable(Being& being, const char* npName, int32_t value);
