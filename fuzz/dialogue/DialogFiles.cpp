// Fuzz target: a dialogue file and its string table on arbitrary bytes.
//
// The input is the ".dlg"; when it holds the marker "#DLT\n", the bytes
// behind the marker are the ".dlt" and those before it the ".dlg". A
// dialogue that loads is walked: conversations from both turns, every
// answer of every step (bounded), the four events, and the variable block
// written and read back, which must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "foundation/Report.h"
#include "fuzz/FuzzSupport.h"
#include "tests/dialogue/SmallScriptWorld.h"

namespace {

constexpr std::string_view kMarker = "#DLT\n";
constexpr int kMaxSteps = 40;

scriptkit::SmallScriptWorld& World()
{
    static scriptkit::SmallScriptWorld* world = [] {
        ErrorLog::SetFlags(0);
        return new scriptkit::SmallScriptWorld;
    }();
    return *world;
}

bool WriteFile(const char* npPath, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(npPath, "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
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

void Walk(Dialog& dialog, bool npcTurn, int choice)
{
    if (!dialog.Start(0, 0, 20, npcTurn))
        return;
    for (int step = 0; step < kMaxSteps; ++step) {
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World();
    fuzz::GameFolder::Path();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t marker = input.find(kMarker);
    const size_t dlgSize = marker == std::string_view::npos ? size : marker;
    std::remove("fuzz.dlt");
    if (!WriteFile("fuzz.dlg", data, dlgSize))
        return 0;
    if (marker != std::string_view::npos) {
        const size_t start = marker + kMarker.size();
        if (!WriteFile("fuzz.dlt", data + start, size - start))
            return 0;
    }
    ClearGlobalScriptVariables();
    Dialog dialog;
    if (!dialog.Load("fuzz.dlg", u"Fuzz"))
        return 0;
    for (int choice = 0; choice < 3; ++choice) {
        Walk(dialog, true, choice);
        Walk(dialog, false, choice);
    }
    for (const char* event : {"FRIENDATTACK", "KILLED", "PKILLED", "NPKILLED"})
        dialog.RunEvent(0, 20, event);
    CheckVariables(dialog);
    return 0;
}
