// Fuzz target: a dialogue file and its string table on arbitrary bytes.
//
// The input is the ".dlg"; when it holds the marker "#DLT\n", the bytes
// behind the marker are the ".dlt" and those before it the ".dlg". A
// dialogue that loads becomes the dialogue of the partner of a small world
// with a rules engine, and is walked: conversations through the engine as
// the game holds them (pass-through nodes, answers chosen in turn, the
// world statements of the actions and the events they raise), the same
// from both turns on the dialogue itself, the four events, and the variable
// block written and read back, which must give the same bytes. A walk runs
// until the dialogue ends or for a number of steps far above any real
// dialogue's; the walks stop once the dialogue has cost what one step may
// cost at most, so that a dialogue whose every step lies just within that
// budget is read a few times, not thousands.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "foundation/Report.h"
#include "fuzz/FuzzPaths.h"
#include "fuzz/FuzzSupport.h"
#include "rules/RulesEngine.h"
#include "tests/dialogue/TalkingWorld.h"

namespace {

constexpr std::string_view kMarker = "#DLT\n";
constexpr int kMaxSteps = 1000;
constexpr int kPlayer = 0;
constexpr int kPartner = 20;

// Whether the walks so far have cost as much as one step may.
bool Spent(const Dialog& dialog)
{
    const DialogWork& work = dialog.GetWork();
    return work.entries > Dialog::kMaxStepEntries || work.bytesRead > Dialog::kMaxStepBytesRead ||
           work.bytesHeld > Dialog::kMaxStepBytesHeld || work.lookups > Dialog::kMaxStepLookups;
}

void CheckView(const Dialog& dialog)
{
    if (dialog.GetViewCount() < 0 || dialog.GetViewCount() > Dialog::kViewSize ||
        dialog.GetViewCount() > dialog.GetLineCount())
        std::abort();
    for (int i = 0; i < dialog.GetViewCount(); ++i) {
        const char16_t* text = dialog.GetView()[i].text;
        if (!text || text != dialog.GetLine(i)->text)
            std::abort();
        int length = 0;
        while (length < DialogLine::kTextSize && text[length])
            ++length;
        if (length == DialogLine::kTextSize)
            std::abort();
    }
}

// The dialogue's own steps, as the rules engine takes them.
void Walk(Dialog& dialog, bool npcTurn, int choice)
{
    if (!dialog.Start(0, kPlayer, kPartner, npcTurn))
        return;
    for (int step = 0; step < kMaxSteps && !Spent(dialog); ++step) {
        if (!dialog.ReadNode(false, false, false, nullptr))
            return;
        CheckView(dialog);
        if (dialog.GetAnswerCount() == 0)
            return;
        if (dialog.IsNpcTurn() && dialog.GetLineCount() > 1)
            dialog.KeepRandomLine();
        CheckView(dialog);
        bool end = false, trade = false;
        if (!dialog.SelectAnswer((choice + step) % dialog.GetAnswerCount(), &end, &trade) || end)
            return;
        if (dialog.GetNodeDepth() < 1)
            std::abort();
    }
}

// A conversation through the rules engine: its start, the pass-through of
// empty nodes and each answer chosen as a click chooses it.
void Converse(scriptkit::TalkingWorld& world, Dialog& dialog, bool partnerFirst, int choice)
{
    RulesEngine& engine = world.engine;
    Being& player = *world.level.beings[kPlayer];
    if (!engine.StartConversation(0, kPlayer, kPartner, partnerFirst))
        return;
    if (engine.BeginConversation(0, kPlayer, kPartner)) {
        for (int step = 0; step < kMaxSteps && player.behaviour.conversationPartner != -1 && !Spent(dialog);
             ++step) {
            if (engine.answerCount < 0 || engine.answerCount > Dialog::kViewSize ||
                engine.shownLineCount > Dialog::kViewSize)
                std::abort();
            const int answer = engine.answerCount > 0 ? (choice + step) % engine.answerCount : 0;
            if (!engine.ChooseDialogueAnswer(0, kPlayer, answer, 0))
                break;
        }
    }
    if (player.behaviour.conversationPartner != -1)
        engine.EndConversation(0, kPlayer, kPartner);
}

void CheckVariables(Dialog& dialog)
{
    const int size = dialog.GetVarsSaveSize();
    std::vector<uint8_t> block(static_cast<size_t>(size > 0 ? size : 0));
    if (size < 5 || !dialog.SaveVars(block.data(), block.size()))
        std::abort();
    Dialog other;
    if (other.LoadVarsBlock(block.data(), block.size()) != int64_t(block.size()))
        std::abort();
    std::vector<uint8_t> again(size_t(other.GetVarsSaveSize()));
    if (!other.SaveVars(again.data(), again.size()) || again != block)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::MakePathArgumentsAbsolute(argc, argv);
    ErrorLog::SetFlags(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::GameFolder::Path();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t marker = input.find(kMarker);
    const size_t dlgSize = marker == std::string_view::npos ? size : marker;
    std::remove("fuzz.dlt");
    if (!fuzz::WriteInputFile("fuzz.dlg", data, dlgSize))
        return 0;
    if (marker != std::string_view::npos) {
        const size_t start = marker + kMarker.size();
        if (!fuzz::WriteInputFile("fuzz.dlt", data + start, size - start))
            return 0;
    }
    // A fresh world for each input: what a walk changes (a partner befriended
    // or killed) stays within it.
    ErrorLog::SetFlags(0);
    ClearGlobalScriptVariables();
    scriptkit::TalkingWorld world;
    auto loaded = std::make_unique<Dialog>();
    if (!loaded->Load("fuzz.dlg", u"Fuzz"))
        return 0;
    Dialog& dialog = *loaded;
    world.level.beings[kPartner]->dialog = std::move(loaded);
    for (int choice = 0; choice < 3 && !Spent(dialog); ++choice) {
        Converse(world, dialog, true, choice);
        Converse(world, dialog, false, choice);
        Walk(dialog, true, choice);
        Walk(dialog, false, choice);
    }
    if (dialog.IsRefused() && (dialog.GetLineCount() != 0 || dialog.GetViewCount() != 0))
        std::abort(); // a refused step lets go of what it made
    for (const char* event : {"FRIENDATTACK", "KILLED", "PKILLED", "NPKILLED"})
        dialog.RunEvent(0, kPartner, event);
    CheckVariables(dialog);
    ClearGlobalScriptVariables();
    return 0;
}
