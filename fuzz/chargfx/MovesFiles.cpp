// Fuzz target: a moves file on arbitrary bytes.
//
// The input is read as a character type's moves file over a small item
// table. A file that loads is written again by the kit's writer and read
// back; that copy, written and read once more, must hold the same actions,
// moves and sounds (the first copy may differ where the reader turned the
// 8-bit form of a name into blanks that it then collapses). Then weapon
// and spell actions are looked up, their move sets acquired and released,
// sounds resolved, and old and unused sets freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chargfx/character/CharacterGfxServiceSet.h"
#include "chargfx/moves/MovesDatabase.h"
#include "foundation/GameClock.h"
#include "fuzz/FuzzSupport.h"
#include "tools/kit/chargfx/MovesFileWriter.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"

namespace {

const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("mve_in");
    return scratch;
}

const fuzz::ScratchFile& Copy()
{
    static const fuzz::ScratchFile scratch("mve_copy");
    return scratch;
}

CharTypeTable& Table()
{
    static CharTypeTable* table = [] {
        RegisterCharacterGfxServices();
        auto* items = new ItemDatabase;
        const int classes[] = {kItemWeapon, kItemWeapon, kItemSeal, kItemRing};
        const char* names[] = {"sword", "bow", "seal", "ring"};
        for (int i = 0; i < 4; ++i) {
            items->AddType(classes[i]);
            std::strcpy(items->GetType(i)->name, names[i]);
        }
        items->GetType(2)->seal.type = 3;
        auto* t = new CharTypeTable;
        CharTypeLinks links;
        links.items = items;
        t->SetLinks(links);
        return t;
    }();
    return *table;
}

// The database written by the kit's writer.
std::vector<uint8_t> Rewrite(const MovesDatabase& moves)
{
    kit::MovesFileWriter writer;
    for (int i = 0; i < moves.GetActionCount(); ++i) {
        const BMAction* action = moves.GetAction(i);
        std::vector<kit::MveMove> list;
        for (const MoveDef& m : action->moves)
            list.push_back(kit::MveMove{m.file, m.index, m.sound, m.effectFront, m.effectBack});
        if (action->kind == BMAction::kSpell)
            writer.Spell(action->name, list);
        else
            writer.Weapon(action->name, list);
    }
    for (const MoveSound& s : moves.GetSounds())
        writer.SpellSound(s.pattern, s.file);
    return writer.Bytes();
}

bool SameContents(const MovesDatabase& a, const MovesDatabase& b)
{
    if (a.GetActionCount() != b.GetActionCount() || a.GetSounds().size() != b.GetSounds().size())
        return false;
    for (int i = 0; i < a.GetActionCount(); ++i) {
        const BMAction* x = a.GetAction(i);
        const BMAction* y = b.GetAction(i);
        if (x->kind != y->kind || x->name != y->name || x->moves.count != y->moves.count)
            return false;
        for (uint32_t k = 0; k < x->moves.count; ++k) {
            const MoveDef& p = x->moves.data[k];
            const MoveDef& q = y->moves.data[k];
            if (p.file != q.file || p.index != q.index || p.sound != q.sound || p.effectFront != q.effectFront ||
                p.effectBack != q.effectBack)
                return false;
        }
    }
    for (size_t i = 0; i < a.GetSounds().size(); ++i)
        if (a.GetSounds()[i].pattern != b.GetSounds()[i].pattern || a.GetSounds()[i].file != b.GetSounds()[i].file)
            return false;
    return true;
}

void Exercise(MovesDatabase& moves)
{
    std::vector<MoveSet*> held;
    for (int item = -1; item <= 4; ++item)
        if (BMAction* action = moves.FindWeaponAction(item, nullptr))
            held.push_back(moves.AcquireMoveSet(action, nullptr, nullptr));
    ItemRecord seal;
    seal.type = 2;
    ItemRecord ring;
    ring.type = 3;
    const ItemRecord* items[] = {nullptr, &seal, &ring};
    for (int spell : {0, 7, 12, 69, 253, 254})
        for (const ItemRecord* item : items)
            if (BMAction* action = moves.FindSpellAction(uint8_t(spell), item, spell == 254 ? 1 : -1))
                held.push_back(moves.AcquireMoveSet(action, nullptr, nullptr));
    std::string out;
    for (int move = -1; move < 3; ++move)
        moves.GetSpellSound(uint8_t(move + 5), nullptr, nullptr, nullptr, move, out);
    moves.GetSpellSound(254, &seal, nullptr, nullptr, 0, out);
    for (int skill : {70, 86, 102})
        moves.GetAbilitySound(skill, out);
    for (const MoveSound& s : moves.GetSounds())
        moves.FindSound(s.pattern.c_str(), out);
    for (size_t i = 0; i < held.size(); ++i)
        moves.ReleaseMoveSet(held[i], i % 2 == 0);
    GameClock::gameTime = GameClock::gameTime + MovesDatabase::kOldSetAge * 1000;
    moves.FreeOldMoveSets();
    moves.FreeUnusedMoveSets();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Input().Write(data, size))
        return 0;
    MovesDatabase moves(&Table());
    if (moves.Load(Input().CPath())) {
        MovesDatabase first(&Table()), second(&Table());
        const std::vector<uint8_t> copy = Rewrite(moves);
        if (!Copy().Write(copy.data(), copy.size()) || !first.Load(Copy().CPath()))
            std::abort();
        const std::vector<uint8_t> again = Rewrite(first);
        if (!Copy().Write(again.data(), again.size()) || !second.Load(Copy().CPath()) || !SameContents(first, second))
            std::abort();
    }
    moves.SetFileName(Input().CPath());
    Exercise(moves);
    return 0;
}
