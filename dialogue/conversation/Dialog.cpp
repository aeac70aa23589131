// The conversation in progress and the event handlers of a dialogue.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dialogue/conversation/Dialog.h"
#include "dialogue/script/ScriptHost.h"
#include "foundation/Report.h"
#include "platform/core/CodePage.h"
#include "platform/core/Random.h"
#include "world/level/Level.h"

namespace {

bool Is(const std::u16string& name, const char16_t* npExpected)
{
    return TagReader::NamesEqual(name.c_str(), npExpected);
}

// Partner values below this bound are being indexes. Start turns values from here on into -1, no
// being partner.
constexpr int32_t kFirstObjectHandle = 0x10000000;

// Restores the reader's position when it leaves: a script may raise an
// event of this very dialogue, which reads elsewhere in the file.
class KeepPosition {
public:
    explicit KeepPosition(TagReader& reader) : _reader(reader), _position(reader.GetPosition()),
                                               _inside(reader.IsInsideTag()) {}
    ~KeepPosition() { _reader.SeekTo(_position, _inside); }

private:
    TagReader& _reader;
    DWORD _position;
    // Whether the reader stood inside a tag is kept with the offset, because callers go on with
    // SkipTagEnd or ReadClosingTag on the very tag whose attribute they have just read.
    bool _inside;
};

// The bytes a parameter list holds.
int64_t HeldBy(const DialogParamList* npParams)
{
    // A value counts two bytes a character, so one of 10 characters adds 20 to the size of its
    // record. A null list holds 0.
    int64_t bytes = 0;
    if (npParams)
        for (const DialogParam& param : *npParams)
            bytes += int64_t(sizeof(DialogParam)) + 2 * int64_t(param.value.size());
    return bytes;
}

} // namespace

// One step: its cost is counted from its start. A step inside another (an
// event of this very dialogue raised by one of its scripts, a part read in
// place of an "inc") counts into the step around it. When a refused step
// ends, what it made is let go.
class Dialog::Step {
public:
    explicit Step(Dialog& dialog) : _dialog(dialog)
    {
        if (_dialog._stepDepth++ == 0)
            _dialog._step = DialogWork{};
    }
    ~Step()
    {
        // Only the outermost step lets go. Swapping with an empty vector gives the memory back,
        // which clear() would not do, and the view is rebuilt because its entries point into the
        // lines just freed.
        if (--_dialog._stepDepth == 0 && _dialog._refused) {
            std::vector<DialogLine>().swap(_dialog._lines);
            std::vector<DialogNode>().swap(_dialog._answers);
            _dialog.RebuildView();
        }
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Dialog& _dialog;
};

// Adds the cost to two totals: _step, which the outermost Step resets and the budget is tested
// against, and _work, which keeps growing. After a refusal nothing more is added and every call
// returns false, so callers unwind by passing the false on.
bool Dialog::Charge(int64_t entries, int64_t bytesRead, int64_t bytesHeld, int64_t lookups)
{
    if (_refused)
        return false;
    _step.entries += entries;
    _step.bytesRead += bytesRead;
    _step.bytesHeld += bytesHeld;
    _step.lookups += lookups;
    _work.entries += entries;
    _work.bytesRead += bytesRead;
    _work.bytesHeld += bytesHeld;
    _work.lookups += lookups;
    // The limits themselves are still allowed: entry 5000 passes and entry 5001 refuses the
    // dialogue. Only the first limit found exceeded is reported.
    if (_step.entries > kMaxStepEntries)
        Refuse(("reads more than " + std::to_string(kMaxStepEntries) + " entries and includes").c_str());
    else if (_step.bytesRead > kMaxStepBytesRead)
        Refuse(("reads more than " + std::to_string(kMaxStepBytesRead >> 20) + " MB of the file").c_str());
    else if (_step.bytesHeld > kMaxStepBytesHeld)
        Refuse(("makes more than " + std::to_string(kMaxStepBytesHeld >> 20) + " MB of lines and parameters").c_str());
    else if (_step.lookups > kMaxStepLookups)
        Refuse(("looks up part parameters more than " + std::to_string(kMaxStepLookups) + " times").c_str());
    return !_refused;
}

bool Dialog::ChargeReadSince(uint32_t position)
{
    // A reader standing before the given position counts as 0 bytes, so a charge never lowers the
    // totals.
    return Charge(0, std::max<int64_t>(0, int64_t(_reader.GetPosition()) - int64_t(position)), 0);
}

// Each directive of the text may compare its name with every parameter in
// force: the part's and those of every node.
bool Dialog::ChargeExpansion(const std::u16string& text, const DialogParamList* npParams)
{
    // Two dollar signs count as one directive: a text with four of them has 2, and a single stray
    // one counts as none.
    const int64_t directives = int64_t(std::count(text.begin(), text.end(), u'$')) / 2;
    if (directives == 0)
        return Charge(0, 0, 0);
    // The list passed in and each node count one more than their parameters. With 3 parameters
    // passed and two nodes holding 0 and 2, this gives 4 + 1 + 3 = 8, so a text with 2 directives
    // is charged 16 look-ups.
    int64_t inForce = 1 + (npParams ? int64_t(npParams->size()) : 0);
    for (const DialogNode& node : _nodes)
        inForce += 1 + int64_t(node.params.size());
    return Charge(0, 0, 0, directives * inForce);
}

void Dialog::Refuse(const char* npWhat)
{
    // Only the flag is set here. Lines and answers are let go when the outermost Step ends, since
    // callers further up, such as BuildLine, still hold references into them.
    _refused = true;
    const std::string line = "ERROR: Dialog \"" + _path + "\": one step " + npWhat +
                             " (parts included again and again?); the dialogue is refused.";
    ErrorLog::WriteLine(line.c_str());
}

// The position must lie outside any tag, as the reader is told it is not inside one. Without an
// open file every seek fails, and with it every step that begins with one.
bool Dialog::SeekTo(uint32_t position) { return _open && _reader.SeekTo(position, false); }

void Dialog::BindScript() { _script.Set(_levelIndex, _playerIndex, _partnerIndex, _variables.get()); }

// Lists the parameters from the root node to the current one. The pointers lead into _nodes and go
// stale when it changes, so SelectAnswer pushes or drops nodes only after its action has run.
DialogNodeStack Dialog::NodeStack() const
{
    DialogNodeStack stack;
    stack.reserve(_nodes.size());
    for (const DialogNode& node : _nodes)
        stack.push_back(&node.params);
    return stack;
}

// Prepares the state but reads no entries: lines and answers of an earlier conversation stay until
// a ReadNode that does not keep them. The first ReadNode then begins at the root node pushed here.
bool Dialog::Start(int levelIndex, int playerIndex, int32_t partnerHandle, bool npcTurn)
{
    if (_refused)
        return false;
    _levelIndex = levelIndex;
    _playerIndex = playerIndex;
    _partnerIndex = partnerHandle < kFirstObjectHandle ? partnerHandle : -1;
    if (_partnerIndex < -1)
        _partnerIndex = -1;
    Level* level = GetScriptHost().GetLevel(levelIndex);
    if (!level || !level->GetBeing(playerIndex))
        return false;
    if (_partnerIndex >= 0 && !level->GetBeing(_partnerIndex))
        return false;
    if (!SeekTo(_startPosition))
        return false;
    // A stack of exactly one node means the conversation stands at the root of the body. ReadNode
    // relies on this to choose entries by whose turn it is.
    _nodes.clear();
    _nodes.push_back(DialogNode{_startPosition, {}});
    _npcTurn = npcTurn ? 1 : 0;
    return true;
}

// Reads entries from the current node up to the closing tag around them. The outermost call seeks
// to the top of _nodes and binds the script; a nested call comes from ReadInclude, which has
// already placed the reader at the part, and adds to the same lines and answers.
bool Dialog::ReadNode(bool keepLines, bool keepAnswers, bool nested, const DialogParamList* npParams)
{
    Step step(*this);
    if (_refused)
        return false;
    if (!nested) {
        if (_nodes.empty() || !SeekTo(_nodes.back().position))
            return false;
        if (!keepLines)
            _lines.clear();
        if (!keepAnswers)
            _answers.clear();
        BindScript();
    }
    for (;;) {
        const uint32_t before = _reader.GetPosition();
        bool end = false;
        if (!_reader.NextTag(&end))
            return false;
        // The view is rebuilt once, after the last entry, because adding lines can move the vector
        // its text pointers lead into.
        if (end) {
            if (!nested)
                RebuildView();
            return true;
        }
        const std::u16string tag = _reader.name;
        const bool isInclude = Is(tag, u"inc");
        // At the root, entries of both speakers stand next to other elements such as event
        // handlers, so only includes and the speaker whose turn it is pass. A part included at the
        // root is filtered the same way, as the stack still has one node. Deeper nodes are not
        // filtered.
        if (_nodes.size() == 1) {
            const bool isPlayer = Is(tag, u"p");
            const bool isNpc = Is(tag, u"n");
            if ((!isPlayer && !isNpc && !isInclude) || (isPlayer && _npcTurn) || (isNpc && !_npcTurn)) {
                if (!_reader.ReadClosingTag(tag.c_str()) || !ChargeReadSince(before))
                    return false;
                continue;
            }
        }
        // Charged before the entry is read, so that parts including each other run into the limit
        // before more work is done.
        if (!Charge(1, 0, 0))
            return false;
        if (isInclude ? !ReadInclude(npParams) : !ReadEntry(tag, npParams))
            return false;
        // For an include this covers just the "inc" element, as the reader is back behind it by
        // now. The entries of the part were charged by the nested call.
        if (!ChargeReadSince(before))
            return false;
    }
}

// "inc": the named part read in place, with the inherited parameters first
// and the element's own behind them.
bool Dialog::ReadInclude(const DialogParamList* npParams)
{
    // This position lies inside the "inc" tag, before its attributes. After the part is read, the
    // reader returns here, skips the rest of the tag and then reads to its closing tag.
    const DWORD back = _reader.GetPosition();
    DialogParamList params;
    if (npParams)
        params = *npParams;
    std::u16string partName;
    while (_reader.ReadAttribute(false)) {
        const std::u16string attribute = _reader.name;
        const std::u16string value = _reader.value;
        if (Is(attribute, u"name")) {
            partName = value;
        } else if (Is(attribute, u"param")) {
            // The value is split at its first blank, so "who Old Tom" sets "who" to "Old Tom". A
            // value without a blank fails the whole read.
            const size_t blank = value.find(u' ');
            if (blank == std::u16string::npos)
                return false;
            params.emplace_back(value.substr(0, blank).c_str(), value.substr(blank + 1));
        }
    }
    // The parts are searched one by one.
    const DialogPartDef* part = FindPart(partName.c_str());
    // The cost is the number of names compared: the part at index 4 costs 5, a missing one the
    // size of the whole index.
    if (!Charge(0, 0, 0, part ? part - _parts.data() + 1 : int64_t(_parts.size())))
        return false;
    if (!part) {
        char line[300];
        std::snprintf(line, sizeof line, "Dialog error: Definition of part \"%s\" not found.\n",
                      WideToCodePage(partName).substr(0, 200).c_str());
        ErrorLog::WriteLine(line);
        return false;
    }
    // A part that includes itself is entered 64 times, at depths 0 to 63, and the next include
    // fails. This fails only the current read; it does not mark the dialogue refused.
    if (_includeDepth >= kMaxIncludeDepth) {
        ErrorLog::WriteLine("Dialog error: parts include each other too deeply.\n");
        return false;
    }
    if (!Charge(0, 0, HeldBy(&params)))
        return false;
    if (!SeekTo(part->position))
        return false;
    ++_includeDepth;
    const bool read = ReadNode(true, true, true, &params);
    --_includeDepth;
    if (!read)
        return false;
    return _reader.SeekTo(back, true) && _reader.SkipTagEnd() && _reader.ReadClosingTag(u"inc");
}

// An entry: its "preact" runs, its "cond" decides whether it is shown; a
// shown entry adds its line and an answer.
bool Dialog::ReadEntry(const std::u16string& tag, const DialogParamList* npParams)
{
    std::u16string preact;
    std::u16string cond;
    // The order of the attributes matters: "preact" may be followed by "cond", but a first
    // attribute of any other name fails the read. An entry without attributes is shown
    // unconditionally.
    if (_reader.ReadAttribute(false)) {
        if (TagReader::NamesEqual(_reader.name, u"preact")) {
            preact = _reader.value;
            if (_reader.ReadAttribute(false)) {
                if (!TagReader::NamesEqual(_reader.name, u"cond"))
                    return false;
                cond = _reader.value;
            }
        } else if (TagReader::NamesEqual(_reader.name, u"cond")) {
            cond = _reader.value;
        } else {
            return false;
        }
    }
    if (!ChargeExpansion(preact, npParams) || !ChargeExpansion(cond, npParams))
        return false;
    const DialogNodeStack stack = NodeStack();
    bool holds = true;
    {
        // The block ends before the tag is read further, so that the reader is back inside the
        // entry's opening tag, wherever the scripts have led it. The "preact" runs first, so it
        // can change what "cond" tests, and its effects stay even if the entry is not shown.
        KeepPosition keep(_reader);
        std::u16string text;
        if (!preact.empty()) {
            if (!_script.ExpandText(preact.c_str(), text, DialogLine::kTextSize, &stack, npParams) ||
                !_script.Run(nullptr, nullptr, nullptr, text.c_str(), true, false))
                return false;
        }
        if (!cond.empty()) {
            if (!_script.ExpandText(cond.c_str(), text, DialogLine::kTextSize, &stack, npParams) ||
                !_script.EvaluateCondition(&holds, text.c_str(), true))
                return false;
        }
    }
    if (holds) {
        // Paid before the line is made: each line holds a fixed array of 2000 two-byte characters,
        // so even a short one takes over 4000 bytes.
        if (!Charge(0, 0, int64_t(sizeof(DialogLine) + sizeof(DialogNode)) + HeldBy(npParams)))
            return false;
        if (!_reader.SkipTagEnd())
            return false;
        DialogNode answer;
        // First guess of where the conversation goes on: just behind the opening tag. A "text"
        // child moves it behind that element. With any other first child it stays, the line
        // remains empty, and SelectAnswer meets that child itself, for instance an "action".
        answer.position = _reader.GetPosition();
        if (npParams)
            answer.params = *npParams;
        bool end = false;
        if (!_reader.NextTag(&end) || end)
            return false; // an entry has at least one child
        const std::u16string child = _reader.name;
        _lines.emplace_back();
        DialogLine& line = _lines.back();
        if (Is(child, u"text")) {
            if (!BuildLine(line, npParams)) {
                // The unfinished line is taken back so that no line is left without its answer.
                _lines.pop_back();
                return false;
            }
            answer.position = _reader.GetPosition();
        } else if (!_reader.ReadClosingTag(child.c_str())) {
            _lines.pop_back();
            return false;
        }
        _answers.push_back(std::move(answer));
    }
    return _reader.ReadClosingTag(tag.c_str());
}

// The "text" element: a string of the table by its "id", or its own body;
// the speaker's name before an NPC line; expanded.
bool Dialog::BuildLine(DialogLine& line, const DialogParamList* npParams)
{
    std::u16string id;
    bool hasId = false;
    // All attributes are read; if "id" occurs twice, the last one counts.
    while (_reader.ReadAttribute(false))
        if (TagReader::NamesEqual(_reader.name, u"id")) {
            id = _reader.value;
            hasId = true;
        }
    std::u16string source;
    if (hasId) {
        // With an "id" the element's own body is skipped, even if it has text.
        if (!_reader.ReadClosingTag(u"text"))
            return false;
        const DialogString* entry = FindString(id.c_str());
        if (!Charge(0, 0, 0, entry ? entry - _strings.data() + 1 : int64_t(_strings.size())))
            return false;
        if (entry) {
            source = entry->text;
        } else {
            char message[300];
            std::snprintf(message, sizeof message, "String id \"%s\" not found in .dlt file.",
                          WideToCodePage(id).substr(0, 200).c_str());
            Report(message, false);
            // A missing string does not fail the step: the message itself becomes the text of the
            // line, and the conversation can go on.
            source = CodePageToWide(message);
        }
    } else {
        if (!_reader.ReadText(true))
            return false;
        source = _reader.value;
        if (!_reader.ReadClosingTag(u"text"))
            return false;
    }
    if (!ChargeExpansion(source, npParams))
        return false;
    std::u16string prefix;
    if (_npcTurn) {
        prefix = _npcName;
        prefix += u": ";
    }
    // The prefix takes its share of the line: for the name "Mira" it is "Mira: ", 6 characters,
    // which leaves 1994 for the expanded text.
    const int room = DialogLine::kTextSize - int(prefix.size());
    std::u16string expanded;
    const DialogNodeStack stack = NodeStack();
    {
        KeepPosition keep(_reader);
        if (room <= 0 || !_script.ExpandText(source.c_str(), expanded, room, &stack, npParams))
            return false;
    }
    const std::u16string text = prefix + expanded;
    // One place is kept for the closing zero, so at most 1999 characters are copied.
    const size_t count = std::min(text.size(), size_t(DialogLine::kTextSize - 1));
    text.copy(line.text, count);
    line.text[count] = 0;
    line.flag = 0;
    return true;
}

void Dialog::RebuildView()
{
    // The overflow is logged once per dialogue. Lines past the first 100 stay in _lines, and their
    // answers can still be selected by index.
    if (_lines.size() > size_t(kViewSize) && !_viewOverflowLogged) {
        _viewOverflowLogged = true;
        char message[120];
        std::snprintf(message, sizeof message, "Dialog: %d lines in one step; only the first %d are shown.",
                      int(_lines.size()), kViewSize);
        ErrorLog::WriteLine(message);
    }
    _viewCount = int(std::min(_lines.size(), size_t(kViewSize)));
    for (int i = 0; i < _viewCount; ++i) {
        _view[i].flag = _lines[size_t(i)].flag;
        _view[i].text = _lines[size_t(i)].text;
    }
    // Unused places are reset so that none keeps a pointer to a line of an earlier step.
    for (int i = _viewCount; i < kViewSize; ++i)
        _view[i] = DialogLineView{};
}

// Meant for a step whose lines and answers were both read afresh, so that equal indexes belong
// together. The same swap in both lists keeps the chosen line with its own answer.
void Dialog::KeepRandomLine()
{
    const size_t n = _lines.size();
    if (n < 2)
        return;
    // Scales the draw to 0 up to n - 1: with 3 lines, 0 gives 0 and GAME_RAND_MAX gives 2.
    // Dividing by one more than the maximum keeps k below n, and the 64-bit product cannot
    // overflow.
    const size_t k = size_t(int64_t(n) * GameRand() / (int64_t(GAME_RAND_MAX) + 1));
    if (k != 0) {
        std::swap(_lines[k], _lines[0]);
        if (k < _answers.size() && !_answers.empty())
            std::swap(_answers[k], _answers[0]);
    }
    _lines.resize(1);
    if (_answers.size() > 1)
        _answers.resize(1);
    RebuildView();
}

// Moves the conversation behind the chosen answer: the turn passes to the other speaker, an
// "action" directly behind the line runs, and the node stack is changed to where the next ReadNode
// begins. No lines are read here.
bool Dialog::SelectAnswer(int index, bool* npEnd, bool* npTrade)
{
    Step step(*this);
    bool end = false;
    bool trade = false;
    if (npEnd)
        *npEnd = false;
    if (npTrade)
        *npTrade = false;
    if (_refused || index < 0 || size_t(index) >= _answers.size())
        return false;
    _npcTurn = _npcTurn ? 0 : 1;
    const DialogNode answer = _answers[size_t(index)];
    if (!SeekTo(answer.position))
        return false;
    bool closing = false;
    if (!_reader.NextTag(&closing))
        return false;
    if (closing) {
        // Nothing follows the line: the next read finds no entries.
        _nodes.push_back(DialogNode{_reader.GetPosition(), answer.params});
        return true;
    }
    if (!TagReader::NamesEqual(_reader.name, u"action")) {
        // The tag read was only a look ahead. The node keeps the position in front of it, so
        // ReadNode reads it again as the first entry.
        _nodes.push_back(answer);
        return true;
    }
    if (!_reader.ReadText(true))
        return false;
    const std::u16string action = _reader.value;
    if (!_reader.ReadClosingTag(u"action"))
        return false;
    // Taken before the action runs, as the place where the conversation goes on if the script asks
    // for no steps back.
    const DWORD behind = _reader.GetPosition();
    if (!ChargeReadSince(answer.position) || !ChargeExpansion(action, nullptr))
        return false;
    BindScript();
    const DialogNodeStack stack = NodeStack();
    std::u16string expanded;
    int32_t backSteps = 0;
    {
        KeepPosition keep(_reader);
        if (!_script.ExpandText(action.c_str(), expanded, DialogLine::kTextSize, &stack, nullptr) ||
            !_script.Run(&end, &trade, &backSteps, expanded.c_str(), true, false))
            return false;
    }
    if (npEnd)
        *npEnd = end;
    if (npTrade)
        *npTrade = trade;
    const int64_t depth = int64_t(_nodes.size());
    // With 5 nodes, 2 steps back leave 3, while 4 or more, or -1, leave only the root. The minimum
    // keeps resize from adding a node to an empty stack.
    if (backSteps == -1 || (backSteps > 0 && backSteps >= depth - 1)) {
        _nodes.resize(std::min<size_t>(_nodes.size(), 1));
    } else if (backSteps > 0) {
        _nodes.resize(_nodes.size() - size_t(backSteps));
    } else {
        // 0, and counts below -1, which mean nothing: the conversation
        // goes on behind the action.
        _nodes.push_back(DialogNode{behind, answer.params});
    }
    return true;
}

// Walks all elements of the body from its start and runs each one named like the event. Lines,
// answers and nodes are left alone and the reader is put back, so an event can run in the middle
// of a conversation.
bool Dialog::RunEvent(int levelIndex, int beingIndex, const char* npEvent)
{
    Step step(*this);
    if (_refused || !npEvent || _eventDepth >= kMaxEventDepth)
        return false;
    KeepPosition keep(_reader);
    if (!SeekTo(_startPosition))
        return false;
    // From here on the loop is left only by break, so that the depth is always counted down again.
    ++_eventDepth;
    // The event's scripts run on a context of their own: an event may be
    // raised by a statement of an action or a preact of this dialogue, whose
    // run reads on with its own binding once the event is done.
    ScriptContext script;
    // Indexes from 16 on are not players (kFirstNpc in WorldCommands.h has the same value): such a
    // being becomes the partner of the local player. A lower index is itself the player, without a
    // partner.
    if (beingIndex >= 16)
        script.Set(levelIndex, GetScriptHost().GetLocalPlayerSlot(), beingIndex, _variables.get());
    else
        script.Set(levelIndex, beingIndex, -1, _variables.get());
    bool ok = true;
    for (;;) {
        const uint32_t before = _reader.GetPosition();
        bool end = false;
        if (!_reader.NextTag(&end)) {
            ok = false;
            break;
        }
        if (end)
            break;
        const std::u16string tag = _reader.name;
        bool matched = false;
        // A handler that fails ends the walk, so later handlers of the same event do not run. The
        // bytes are charged once the element has been read, including elements that were only
        // skipped.
        if (!RunEventElement(script, tag, npEvent, &matched) || !ChargeReadSince(before)) {
            ok = false;
            break;
        }
    }
    --_eventDepth;
    return ok;
}

bool Dialog::RunEventElement(ScriptContext& script, const std::u16string& tag, const char* npEvent,
                             bool* npMatched)
{
    const std::u16string event = CodePageToWide(npEvent);
    *npMatched = TagReader::NamesEqual(tag.c_str(), event.c_str());
    // Elements of other names, the conversation's entries among them, are passed over whole and
    // cost no entry.
    if (!*npMatched)
        return _reader.ReadClosingTag(tag.c_str());
    if (!Charge(1, 0, 0))
        return false;
    const DialogNodeStack stack = NodeStack();
    bool holds = true;
    // Only the first attribute is looked at. If it is missing or is not "cond", the handler runs
    // unconditionally.
    if (_reader.ReadAttribute(false) && TagReader::NamesEqual(_reader.name, u"cond")) {
        const std::u16string cond = _reader.value;
        if (!ChargeExpansion(cond, nullptr))
            return false;
        std::u16string expanded;
        // Lives until the end of this block, so the reader is back inside the opening tag for the
        // SkipTagEnd or ReadClosingTag that follows.
        KeepPosition keep(_reader);
        if (!script.ExpandText(cond.c_str(), expanded, DialogLine::kTextSize, &stack, nullptr) ||
            !script.EvaluateCondition(&holds, expanded.c_str(), true))
            return false;
    }
    if (!holds)
        return _reader.ReadClosingTag(tag.c_str());
    if (!_reader.SkipTagEnd())
        return false;
    // Runs the "action" children in file order and skips other children. The first one that fails
    // ends the handler, and the effects of those before it stay.
    for (;;) {
        bool end = false;
        if (!_reader.NextTag(&end))
            return false;
        if (end)
            break;
        const std::u16string child = _reader.name;
        if (!Is(child, u"action")) {
            if (!_reader.ReadClosingTag(child.c_str()))
                return false;
            continue;
        }
        if (!_reader.ReadText(true))
            return false;
        const std::u16string action = _reader.value;
        if (!_reader.ReadClosingTag(u"action") || !ChargeExpansion(action, nullptr))
            return false;
        std::u16string expanded;
        bool stop = false;
        bool trade = false;
        // Made anew for each action and released at the end of the pass, so the next tag is read
        // from behind this action even if its script raised another event of this dialogue.
        KeepPosition keep(_reader);
        // An earlier action may have moved beings or levels: bound afresh.
        script.Set(script.levelIndex, script.playerIndex, script.partnerIndex, _variables.get());
        // The end and trade results go into locals that are dropped: an event neither ends a
        // conversation nor opens trade through them, and a set stop does not keep the next action
        // from running.
        if (!script.ExpandText(action.c_str(), expanded, DialogLine::kTextSize, &stack, nullptr) ||
            !script.Run(&stop, &trade, nullptr, expanded.c_str(), false, false))
            return false;
    }
    return _reader.ReadClosingTag(tag.c_str());
}
