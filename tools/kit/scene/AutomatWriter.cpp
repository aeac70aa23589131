/*
 * Turns an automaton description into bytes in two layouts. Packed records run straight through,
 * with a presence byte before an optional part and a continuation byte after each step. Loose
 * records are linked by offsets: LooseWriter reserves a zero field in the owner and patches it
 * with the position at which the child is about to be appended, going from automaton to states to
 * transitions to steps. The two builders at the end make two-state descriptions that suit either
 * layout.
 */
#include "tools/kit/scene/AutomatWriter.h"

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

namespace {

// Both layouts begin a transition with a step, so an empty list becomes one default step with move
// -1 and no setup.
std::vector<AutStep> StepsOf(const AutTransition& t)
{
    return t.steps.empty() ? std::vector<AutStep>{AutStep{}} : t.steps;
}

void PackedTransition(ByteBuilder& b, const AutTransition& t)
{
    const std::vector<AutStep> steps = StepsOf(t);
    for (size_t i = 0; i < steps.size(); ++i) {
        b.I32(steps[i].move).U8(steps[i].setup ? 1 : 0);
        if (const auto& s = steps[i].setup)
            b.I32(s->start).I32(s->end).I8(int8_t(s->step)).I8(int8_t(s->playState));
        // Tells whether another step follows: two steps write 1, then 0. The command and target
        // come after the last one.
        b.U8(i + 1 < steps.size() ? 1 : 0);
    }
    b.I32(t.command).I32(t.target);
}

// Loose records append at the end of `b`, which lies at file position base.
class LooseWriter {
public:
    LooseWriter(ByteBuilder& b, uint32_t base) : b(b), base(base) {}

    // An absolute file position, for use as a stored value, whereas Patch takes its field as an
    // index into `b`. With base 100 and 20 bytes written, Here() is 120 but the next field is at
    // index 20.
    uint32_t Here() const { return base + uint32_t(b.Size()); }
    void Patch(size_t fieldAt, uint32_t value) { b.PatchU32(fieldAt, value); }

    void Transition(const AutTransition& t)
    {
        const std::vector<AutStep> steps = StepsOf(t);
        for (size_t i = 0; i < steps.size(); ++i) {
            // A step is 12 bytes: move, setup offset at +4, next step's offset at +8. A zero
            // offset means no setup or the end of the chain. With a 16-byte setup, the next step
            // starts 28 bytes after this one.
            const size_t at = b.Size();
            b.I32(steps[i].move).I32(0).I32(0);
            if (const auto& s = steps[i].setup) {
                Patch(at + 4, Here());
                b.I32s({s->start, s->end, s->step, s->playState});
            }
            if (i + 1 < steps.size())
                Patch(at + 8, Here());
        }
        b.I32(t.command).I32(t.target);
    }

    void State(const AutState& s)
    {
        // The fallback offset is at +0, the count at +4 and the transition table at +8, so
        // transition 2 is patched at +16.
        const size_t at = b.Size();
        b.I32(0).I32(int32_t(s.transitions.size()));
        for (size_t i = 0; i < s.transitions.size(); ++i)
            b.I32(0);
        if (s.fallback) {
            Patch(at, Here());
            Transition(*s.fallback);
        }
        for (size_t i = 0; i < s.transitions.size(); ++i) {
            Patch(at + 8 + 4 * i, Here());
            Transition(s.transitions[i]);
        }
    }

    void Automat(const AutDesc& a)
    {
        b.Tag("U000").U16(a.kind).I32(int32_t(a.states.size()));
        const size_t table = b.Size();
        for (size_t i = 0; i < a.states.size(); ++i)
            b.I32(0);
        for (size_t i = 0; i < a.states.size(); ++i) {
            // An empty slot keeps its place in the table, because transition targets are slot
            // numbers.
            if (!a.states[i])
                continue;
            Patch(table + 4 * i, Here());
            State(*a.states[i]);
        }
    }

private:
    ByteBuilder& b;
    uint32_t base;
};

} // namespace

std::vector<uint8_t> PackedAutomat(const AutDesc& automat, int32_t version)
{
    ByteBuilder b;
    b.I32(version).U16(automat.kind).I32(int32_t(automat.states.size()));
    for (const auto& s : automat.states) {
        b.U8(s ? 1 : 0);
        if (!s)
            continue;
        b.U8(s->fallback ? 1 : 0);
        if (s->fallback)
            PackedTransition(b, *s->fallback);
        b.I32(int32_t(s->transitions.size()));
        for (const AutTransition& t : s->transitions)
            PackedTransition(b, t);
    }
    return b.bytes;
}

std::vector<uint8_t> LooseAutomat(const AutDesc& automat, uint32_t base)
{
    ByteBuilder b;
    LooseWriter(b, base).Automat(automat);
    return b.bytes;
}

// `version` belongs to the outer record; the embedded automaton is written with PackedAutomat's
// default version 0. A null automaton leaves just the presence byte 0.
std::vector<uint8_t> PackedIGfxMan(const std::string& name, int32_t state, const AutDesc* automat, int32_t version)
{
    ByteBuilder b;
    b.I32(version).Name(name).I32(state).U8(automat ? 1 : 0);
    if (automat)
        b.Raw(PackedAutomat(*automat));
    return b.bytes;
}

std::vector<uint8_t> LooseIGfxMan(const std::string& name, int32_t state, const AutDesc& automat, uint32_t base)
{
    ByteBuilder b;
    b.Tag("I000").I32(state).I32(0);
    LooseWriter w(b, base);
    w.Automat(automat);
    // Byte 8 is the name offset, after the 4-byte tag and the state. It can be set only now, when
    // the automaton's length is known, and before the name is appended.
    w.Patch(8, w.Here());
    b.CString(name);
    return b.bytes;
}

AutDesc OnOffAutomat(int32_t onInput, int32_t offInput)
{
    // Frame -1 stands for the last one: `hold` starts and ends there, while `once` runs to it from
    // frame 0.
    const AutSetup hold{-1, -1, 1, 3};
    const AutSetup once{0, -1, 1, 5};
    AutDesc a;
    a.kind = 0xFFFF;
    AutState off, on;
    off.fallback = AutTransition{-1, 0, {AutStep{0, hold}}};
    off.transitions.push_back(AutTransition{onInput, 1, {AutStep{1, once}}});
    on.fallback = AutTransition{-1, 1, {AutStep{1, hold}}};
    on.transitions.push_back(AutTransition{offInput, 0, {AutStep{0, once}}});
    a.states = {off, on};
    return a;
}

AutDesc ShutOrOpenAutomat(int32_t onInput, int32_t offInput)
{
    const AutSetup hold{-1, -1, 1, 3};
    const AutSetup once{0, -1, 1, 5};
    const AutSetup stop{0, -1, 1, 0};
    // The moves are 0 and 1, so 1 - shown is the other one: steps(1, once) plays move 1 and then
    // stops move 0.
    auto steps = [&](int32_t shown, const AutSetup& setup) {
        return std::vector<AutStep>{AutStep{shown, setup}, AutStep{1 - shown, stop}};
    };
    AutDesc a;
    a.kind = 0xFFFF;
    AutState off, on;
    off.fallback = AutTransition{-1, 0, steps(0, hold)};
    off.transitions.push_back(AutTransition{onInput, 1, steps(1, once)});
    on.fallback = AutTransition{-1, 1, steps(1, hold)};
    on.transitions.push_back(AutTransition{offInput, 0, steps(0, once)});
    a.states = {off, on};
    return a;
}

} // namespace kit
