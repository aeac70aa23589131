// The main record of a saved game: any bytes are read without a read or
// write outside the buffers; a record that reads is written again and that
// text reads back with the same contents.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "foundation/TagReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Books that know the ids starting with "k".
class Links final : public GameSaveLinks {
public:
    std::vector<Note> GetNotes() override { return {}; }
    std::vector<Quest> GetQuests() override { return {}; }
    // An empty id gives its terminator here, so it counts as unknown. One changed byte of the
    // input is enough to move an id between known and unknown.
    bool HasNote(const char* npId) override { return npId[0] == 'k'; }
    bool HasQuest(const char* npId) override { return npId[0] == 'k'; }
    void SetNoteTime(const char*, int64_t) override {}
    void SetQuestTimes(const char*, int64_t, int64_t, int64_t) override {}
    void ResetBooks() override {}
    std::vector<std::pair<std::u16string, int32_t>> GetVariables() override { return {}; }
    void SetVariable(const char16_t*, int32_t) override {}
    void ClearVariables() override {}
    int64_t GetRulesClock() override { return 0; }
    void SetRulesClock(int64_t) override {}
    void ResetRules() override {}
    int GetFacing(Level&, int) override { return -1; }
    void TurnTo(Level&, int, int) override {}
    void SetPartyLeader(Level&, int, int) override {}
};

// Both passes go through here. The shared links keep nothing between calls, so the first read
// cannot colour the second, and a new reader opens the file afresh each time. False means either
// that the file did not open or that the record was refused.
bool Read(const fuzz::ScratchFile& file, SaveRecord& record)
{
    static Links links;
    TagReader reader;
    if (!reader.Open(file.CPath(), nullptr, true))
        return false;
    return savefile::ReadMainRecord(reader, links, record, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFile scratch("mainrecord");
    if (!scratch.Write(data, size))
        return 0;
    SaveRecord record;
    if (!Read(scratch, record))
        return 0;
    for (const auto& event : record.events)
        if (event.size() < size_t(Game::kEventNameSize + Game::kEventHeaderSize) ||
            event.size() > size_t(Game::kEventNameSize + SaveRecord::kMaxEventSize))
            std::abort();
    // memchr stops at the end of the field, where strlen would run on if the terminator were
    // missing.
    for (const SavedCharacterInfo& c : record.characters)
        if (!std::memchr(c.levelName, 0, sizeof c.levelName) || !std::memchr(c.levelFileName, 0, sizeof c.levelFileName))
            std::abort();

    // Written again, the record reads back alike.
    const std::u16string text = savefile::WriteMainRecord(record);
    std::string bytes;
    // Each unit goes out low byte first, whatever the byte order of the machine: 0x0416 becomes 16
    // 04.
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    // This replaces the input in the same scratch file, which is possible because the record is
    // already in memory.
    if (!scratch.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return 0;
    SaveRecord again;
    // A refusal was a fair outcome for the raw input but aborts here. The read comes first in the
    // chain, so the counts are compared only once it succeeded, and equal event counts keep the
    // index below in range.
    if (!Read(scratch, again) || again.events.size() != record.events.size() ||
        again.characters.size() != record.characters.size() || again.variables.size() != record.variables.size() ||
        again.notes.size() != record.notes.size() || again.gameTime != record.gameTime)
        std::abort();
    for (size_t i = 0; i < record.events.size(); ++i)
        if (again.events[i] != record.events[i])
            std::abort();
    return 0;
}
