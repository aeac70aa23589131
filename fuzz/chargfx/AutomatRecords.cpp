// Fuzz target: the packed automaton record and the loose "U000" file on
// arbitrary bytes. The first byte picks the form (even: packed, odd: loose);
// the rest is the record. An automaton that was read is queried the way its
// players do, written again, and what was written must read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

struct AutomatRef {
    explicit AutomatRef(Automat* a) : automat(a) {}
    ~AutomatRef() { automat->Release(); }
    Automat* automat;
};

std::vector<uint8_t> Packed(const Automat& a)
{
    MemoryWriter w;
    a.Serialize(w);
    const ByteBuffer& b = w.GetBuffer();
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetSize());
}

void Exercise(Automat& a)
{
    SimpleArray<int32_t> moves;
    a.CollectUsedMoves(moves);
    for (int state = -1; state <= a.GetStateCount() && state < 64; ++state) {
        for (int input = -1; input < 32; ++input)
            if (const Prechod* p = a.ProcessInput(input, state)) {
                int32_t v = 0;
                p->GetSetupEnd(p->CountSteps() - 1, v);
                (void)p->ContainsMove(v);
            }
        a.GetStartState(state, state & 7);
    }
    if (moves.count > 0)
        a.RenameMove(moves[0], moves.count > 1 ? moves[1] : -1);
}

bool ReadLooseFile(const fuzz::ScratchFile& file, Automat& a)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = a.ReadLoose(in);
    LHFS::CloseHandle(in);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool loose = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    AutomatRef read(new Automat);
    if (!loose) {
        kit::SpanReader reader(bytes);
        if (!read.automat->Deserialize(reader))
            return 0;
    } else {
        static fuzz::ScratchFile file("aut");
        if (!file.Write(bytes.data(), bytes.size()) || !ReadLooseFile(file, *read.automat))
            return 0;
    }
    const std::vector<uint8_t> first = Packed(*read.automat);
    AutomatRef again(new Automat);
    if (!loose) {
        kit::SpanReader reader(first);
        if (!again.automat->Deserialize(reader))
            std::abort(); // what was written must read back
    } else {
        static fuzz::ScratchFile written("aut_out");
        HANDLE out = CreateFileA(written.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 0;
        const bool ok = read.automat->WriteLoose(out);
        CloseHandle(out);
        if (!ok || !ReadLooseFile(written, *again.automat))
            std::abort();
    }
    if (Packed(*again.automat) != first)
        std::abort();
    Exercise(*read.automat);
    return 0;
}
