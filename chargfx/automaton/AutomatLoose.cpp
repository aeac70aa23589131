// The loose automaton file of the content tools ("U000"), read through the
// archive file interface and written with disk file calls. Offsets are
// absolute file positions; 0 means none. Writers reserve an offset, append
// the record it points to at the end of the file and patch the offset.
//
//   file:        "U000", uint16 kind, int32 state count, the state table
//                (one int32 offset per slot; 0 = an empty slot)
//   state:       int32 default-transition offset, int32 transition count,
//                the transition table (int32 offsets), then the default
//                transition record and the transition records
//   transition:  its first step record, then int32 command and int32 target,
//                which follow the whole chain of the first step
//   step:        int32 move, int32 setup offset, int32 next-step offset, then
//                the setup record and the next step record
//   setup:       int32 start, end, step, play state
//
// Reading a step leaves the file position after the last record of its
// chain; the command and target of a transition are read from there.
#include "chargfx/automaton/Automat.h"

#include <algorithm>

#include "foundation/Report.h"
#include "scene/LooseIO.h"

namespace {

constexpr const char* kDamaged = "ERROR: Damaged AUT file.";

class LooseAutomatReader {
public:
    explicit LooseAutomatReader(HANDLE f) : file(f), size(LHFS::GetFileSize(f)) {}

    // A table of `count` int32 at the current position must fit in the file.
    bool TableFits(int32_t count, DWORD& at) const
    {
        at = loose::Tell(file);
        return count >= 0 && size != 0xFFFFFFFFu && at <= size && uint64_t(count) * 4 <= uint64_t(size - at);
    }

    bool ReadChain(PrechodStep& first)
    {
        std::vector<DWORD> visited{loose::Tell(file)};
        PrechodStep* step = &first;
        for (int n = 1;; ++n) {
            int32_t setupOffset = 0, nextOffset = 0;
            if (!loose::ReadI32(file, step->move) || !loose::ReadI32(file, setupOffset) ||
                !loose::ReadI32(file, nextOffset))
                return false;
            if (setupOffset != 0) {
                auto* setup = new AnimationSetup;
                step->setup = setup;
                if (!loose::SeekTo(file, DWORD(setupOffset)) || !setup->ReadLoose(file))
                    return false;
            }
            if (nextOffset == 0)
                return true;
            // A chain that comes back to one of its records would never end.
            if (n >= Automat::kMaxChainSteps ||
                std::find(visited.begin(), visited.end(), DWORD(nextOffset)) != visited.end())
                return false;
            visited.push_back(DWORD(nextOffset));
            if (!loose::SeekTo(file, DWORD(nextOffset)))
                return false;
            step->next = new PrechodStep;
            step = step->next;
        }
    }

    bool ReadTransition(Prechod& p)
    {
        return ReadChain(p) && loose::ReadI32(file, p.command) && loose::ReadI32(file, p.target);
    }

    bool ReadState(AutomatState& state)
    {
        int32_t defaultOffset = 0, count = 0;
        if (!loose::ReadI32(file, defaultOffset))
            return false;
        if (defaultOffset != 0) {
            const DWORD back = loose::Tell(file);
            state.defaultTransition = new Prechod(-1, 0, -1, nullptr);
            if (!loose::SeekTo(file, DWORD(defaultOffset)) || !ReadTransition(*state.defaultTransition) ||
                !loose::SeekTo(file, back))
                return false;
        }
        if (!loose::ReadI32(file, count))
            return false;
        DWORD table = 0;
        if (!TableFits(count, table))
            return false;
        for (int32_t i = 0; i < count; ++i) {
            int32_t offset = 0;
            if (!loose::SeekTo(file, table + DWORD(i) * 4) || !loose::ReadI32(file, offset) || offset == 0 ||
                !loose::SeekTo(file, DWORD(offset)))
                return false;
            state.transitions.emplace_back(-1, 0, -1, nullptr);
            if (!ReadTransition(state.transitions.back()))
                return false;
        }
        return true;
    }

    HANDLE file;
    DWORD size;
};

// ---- writing -------------------------------------------------------------------------------------------

bool WriteChain(HANDLE file, const PrechodStep* step)
{
    bool ok = true;
    for (; ok && step; step = step->next) {
        const DWORD at = loose::WriteTell(file);
        ok = loose::WriteI32(file, step->move) && loose::WriteI32(file, 0) && loose::WriteI32(file, 0);
        if (ok && step->setup)
            ok = loose::PatchU32(file, at + 4, loose::WriteTell(file)) && step->setup->WriteLoose(file);
        if (ok && step->next)
            ok = loose::PatchU32(file, at + 8, loose::WriteTell(file));
    }
    return ok;
}

bool WriteTransition(HANDLE file, const Prechod& p)
{
    return WriteChain(file, &p) && loose::WriteI32(file, p.command) && loose::WriteI32(file, p.target);
}

bool WriteState(HANDLE file, const AutomatState& state)
{
    const DWORD at = loose::WriteTell(file);
    const int32_t count = state.GetTransitionCount();
    bool ok = loose::WriteI32(file, 0) && loose::WriteI32(file, count);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = loose::WriteI32(file, 0);
    if (ok && state.defaultTransition)
        ok = loose::PatchU32(file, at, loose::WriteTell(file)) && WriteTransition(file, *state.defaultTransition);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = loose::PatchU32(file, at + 8 + DWORD(i) * 4, loose::WriteTell(file)) &&
             WriteTransition(file, state.transitions[size_t(i)]);
    return ok;
}

} // namespace

bool AnimationSetup::ReadLoose(HANDLE file)
{
    int32_t v[4] = {};
    for (int32_t& f : v)
        if (!loose::ReadI32(file, f))
            return false;
    // The loose record keeps the whole step (the packed one a byte of it);
    // Apply hands the animations a step within their own range.
    start = v[0], end = v[1], step = v[2], playState = v[3];
    return true;
}

bool AnimationSetup::WriteLoose(HANDLE file) const
{
    return loose::WriteI32(file, start) && loose::WriteI32(file, end) && loose::WriteI32(file, step) &&
           loose::WriteI32(file, playState);
}

bool Automat::ReadLoose(HANDLE file)
{
    if (!loose::ReadTag(file, "U000")) {
        Report("Unknown version of AUT file");
        return false;
    }
    LooseAutomatReader reader(file);
    uint16_t newKind = 0;
    int32_t count = 0;
    std::vector<AutomatState*> slots;
    auto fail = [&slots] {
        for (AutomatState* s : slots)
            if (s)
                s->Release();
        Report(kDamaged);
        return false;
    };
    DWORD table = 0;
    if (!loose::ReadU16(file, newKind) || !loose::ReadI32(file, count) || !reader.TableFits(count, table))
        return fail();
    for (int32_t i = 0; i < count; ++i) {
        int32_t offset = 0;
        if (!loose::SeekTo(file, table + DWORD(i) * 4) || !loose::ReadI32(file, offset))
            return fail();
        if (offset == 0) {
            slots.push_back(nullptr);
            continue;
        }
        auto* state = new AutomatState;
        slots.push_back(state);
        if (!loose::SeekTo(file, DWORD(offset)) || !reader.ReadState(*state))
            return fail();
    }
    Clear();
    kind = newKind;
    states = std::move(slots);
    return true;
}

bool Automat::WriteLoose(HANDLE file) const
{
    const int32_t count = GetStateCount();
    bool ok = loose::WriteBytes(file, "U000", 4) && loose::WriteU16(file, kind) && loose::WriteI32(file, count);
    const DWORD table = loose::WriteTell(file);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = loose::WriteI32(file, 0);
    for (int32_t i = 0; ok && i < count; ++i) {
        const AutomatState* s = states[size_t(i)];
        if (s)
            ok = loose::PatchU32(file, table + DWORD(i) * 4, loose::WriteTell(file)) && WriteState(file, *s);
    }
    return ok;
}
