// The reach table's rows of the rules' refusals (DemoReach.h): what a rule
// says when it will not do what the player asked, each walked where the
// play-throughs pass it, with its text and what stays as it was: Alchemy's
// ranks on the herb trader's draughts (the alchemy play-through) and two
// flasks of one herb (the mixing play-through), Locks and traps below its
// second rank at the crypt's chest (the locks play-through), a purse too
// light for a ware (the trade play-through), the shrine keeper's refusals
// and a spell asked for without its mana or by a sneaking thief (the
// skills-thief play-through), Prevision resting or finding nothing to
// identify (the mixing play-through), a seal asked for while the last one
// rests (the shrine play-through) and an item put on without the mastery
// it needs (the trade play-through). Each row's data check holds that the
// text shown is the demo's text of the refusal's id.
#include <string>

#include "tests/app/demoreach/DemoReach.h"

namespace {

using demoreach::Demo;
using demoreach::Kept;

// Whether the text of `id` is `shown` in the state line's form (each space
// as '_'); a text with a number in it (%d) is compared up to the number.
demoreach::Check Says(const char* id, const char* shown)
{
    return [id, shown](Demo& demo) {
        std::string text = demo.Text(id);
        if (text.empty())
            return std::string("no text ") + id;
        text = text.substr(0, text.find('%'));
        for (char& c : text)
            c = c == ' ' ? '_' : c;
        return text == shown ? std::string()
                             : std::string(id) + " reads \"" + demo.Text(id) + "\", the play shows " + shown;
    };
}

constexpr const char* kLowAlchemy = "Your_alchemy_is_not_good_enough_to_mix_these.";

const demoreach::Rows kRows{
    {"alchemy below its second rank mixes nothing (\"MixPotion_LowAbil\"): the potions stay apart",
     "the herb trader's two draughts, dropped one on the other by a new priest at Alchemy's first rank",
     "alchemy",
     {{"told", "held", "unskilled", kLowAlchemy}, Kept("potions", "held", "unskilled")},
     Says("MixPotion_LowAbil", kLowAlchemy)},
    {"alchemy below its third rank mixes no third herb (\"MixPotion_LowAbil\")",
     "the new priest's flask of health on his mix of the two draughts, at Alchemy's second rank",
     "alchemy",
     {{"told", "mixed", "three", "these./Your_alchemy_is_not_good_enough_to_mix_these."},
      Kept("potions", "mixed", "kept")},
     Says("MixPotion_LowAbil", kLowAlchemy)},
    {"two potions of one herb never mix (\"MixPotion_Impossible\")",
     "Veteran_priest's two flasks of health, at Alchemy's fourth rank",
     "mixing",
     {{"said", "four", "same", "These_potions_can't_be_mixed."}, Kept("potions", "four", "ended")},
     Says("MixPotion_Impossible", "These_potions_can't_be_mixed.")},
    {"a thief below Locks and traps' second rank disarms no trap (\"Untrap_NoSkill\"): it stays found",
     "the crypt chest's trap, found by a new thief trained by the drillmaster and set on with his skill at rank 1",
     "locks",
     {{"traps", "inside", "found", "12:found"},
      {"told", "found", "untrained", "You_don't_know_how_to_disarm_traps."},
      Kept("exp", "found", "untrained")},
     Says("Untrap_NoSkill", "You_don't_know_how_to_disarm_traps.")},
    {"a ware the buyer can't pay for is not sold (\"Buy_NotEnoughMoney\")",
     "the herb trader's first ware and the priest's last gold coin",
     "trade",
     {{"told", "again", "poor", "You_don't_have_enough_gold_to_buy_that."}, Kept("money", "again", "poor"),
      Kept("items", "again", "poor")},
     Says("Buy_NotEnoughMoney", "You_don't_have_enough_gold_to_buy_that.")},
    {"a trader buys nothing unidentified (\"SellResult_NotIdentified\")",
     "Veteran_thief's ring, offered to the shrine's keeper before he identifies it",
     "skills-thief",
     {{"said", "shop", "unsold", "The_trader_won't_buy_what_nobody_knows."}, Kept("money", "shop", "unsold"),
      Kept("unknown", "shop", "unsold")},
     Says("SellResult_NotIdentified", "The_trader_won't_buy_what_nobody_knows.")},
    {"a trader identifies nothing known already (\"Identify_AlreadyId\"), for nothing",
     "Veteran_thief's ring, given to the shrine keeper's Identify a second time",
     "skills-thief",
     {{"said", "identified", "known", "You_know_that_item_already."}, Kept("money", "identified", "known")},
     Says("Identify_AlreadyId", "You_know_that_item_already.")},
    {"a sneaking thief who casts is seen (\"Discreet_Discovered\"): her Discreetness ends",
     "Veteran_thief's Simonie while her Discreetness lasts",
     "skills-thief",
     {{"said", "sneaking", "seen", "You_have_been_seen."}, {"active", "sneaking", "seen"}},
     Says("Discreet_Discovered", "You_have_been_seen.")},
    {"a spell is not cast without its mana (\"NotEnoughMana\")",
     "Veteran_thief's Simonie (120 mana) once more, with 100 left",
     "skills-thief",
     {{"said", "seen", "drained", "Not_enough_mana."}, Kept("mana", "seen", "drained")},
     Says("NotEnoughMana", "Not_enough_mana.")},
    {"no spell is cast while the last one rests (\"NoCastForTime\")",
     "Veteran_priest's Prevision while his Holy Ground rests, in the hills",
     "mixing",
     {{"said", "belt", "resting", "You_can't_cast_spells_for_"}, Kept("mana", "belt", "resting"),
      Kept("unknown", "hills", "resting")},
     Says("NoCastForTime", "You_can't_cast_spells_for_")},
    {"no seal is broken while the last one rests (\"NoCastSealsForTime\"): it keeps its uses",
     "the shrine's seal of the burning fan, broken by Veteran_thief at once after her seal of the spark",
     "shrine",
     {{"said", "spark", "resting", "No_seal_can_be_used_for_"}, Kept("items", "spark", "resting")},
     Says("NoCastSealsForTime", "No_seal_can_be_used_for_")},
    {"an item is not put on without the rank its mastery needs (\"Dress_ReqMasteryNotMet\"): it stays on the "
     "cursor",
     "the village well's round shield on a new priest's paper doll, his Armour at its first rank",
     "trade",
     {{"said", "shield", "mastery", "You_lack_the_mastery_this_item_needs."}, Kept("held", "shield", "mastery"),
      Kept("items", "shield", "mastery")},
     Says("Dress_ReqMasteryNotMet", "You_lack_the_mastery_this_item_needs.")},
    {"Prevision with nothing unknown identifies nothing (\"Spell20_NoItems\"): its mana is paid at the release only",
     "Veteran_priest's Prevision once his ring is identified",
     "mixing",
     {{"said", "elixir", "nothing", "Nothing_to_identify."}, {"mana", "elixir", "nothing", "249"}},
     Says("Spell20_NoItems", "Nothing_to_identify.")},
};

} // namespace
