// The texts the running game shows: the console messages of the rules, the
// numbers and words of the tooltips, the estimates and the negative effects,
// and the names of the spells.
#include <string>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

namespace {

// Widens by copying each char into one char16_t, with no decoding, so it holds for ASCII only: a
// character that takes several bytes in UTF-8 would come out as several wrong units. The tables
// and numbers passed to it below are plain ASCII; text with accents has to be written as a u""
// literal instead. An empty string gives an empty string.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

// Fills the writer in groups: fixed key and text pairs are chained directly, while families of
// keys that share a prefix are built from small tables or counters by the loops between them. The
// placeholders %d and %s are stored unfilled, so a changed text should keep their number, kind and
// order for the code that formats it. Keys are matched by exact spelling: "NotEnoughStamina" and
// "NotEnougStamina" are two separate entries with different texts, and neither can stand in for
// the other.
void AddDemoGameMessages(LocalizedTextsWriter& texts)
{
    // The console.
    texts.Add(u"Killed_EndOfGameInfo", u"You have died. Load a saved game or start a new one.")
        .Add(u"BeingNextLevel", u"You have reached a new level.")
        .Add(u"GainedXExp", u"You gain %d experience.")
        .Add(u"Discreet_Discovered", u"You have been seen.")
        .Add(u"Estim_LevelError", u"This creature is beyond your judgement.")
        .Add(u"GetSpellInfo_Error", u"This spell cannot be cast.")
        .Add(u"GroupDrink_Allowed", u"Your companions may drink your potions.")
        .Add(u"GroupDrink_Disallowed", u"Your companions keep away from your potions.")
        .Add(u"Lang_PotionXDrank", u"%s drunk.")
        .Add(u"LevelChange_CompErr", u"Your companions must be at your side and free to go.")
        .Add(u"NotEnoughMana", u"Not enough mana.")
        .Add(u"NotEnoughStamina", u"Not enough stamina.")
        .Add(u"OutOfArrows", u"Out of arrows.")
        .Add(u"PermTooltips_On", u"Names are always shown.")
        .Add(u"PermTooltips_Off", u"Names are shown under the mouse.")
        .Add(u"PlayerItemDurabilityZero", u"Your %s is broken.")
        .Add(u"Spell20_IdentXItems", u"%d items identified.")
        .Add(u"Spell20_NoItems", u"Nothing to identify.");

    // Trade, theft, potions, locks and traps.
    texts.Add(u"Buy_NotEnoughMoney", u"You don't have enough gold to buy that.")
        .Add(u"Buy_ErrYour", u"That is yours already; choose Sell to sell it.")
        .Add(u"Sell_ErrOther", u"That belongs to the trader; choose Buy to buy it.")
        .Add(u"SellResult_NotIdentified", u"The trader won't buy what nobody knows.")
        .Add(u"SellResult_Cursed", u"The trader won't touch a cursed thing.")
        .Add(u"SellResult_QuestItem", u"You can't sell that; you still need it.")
        .Add(u"Identify_AlreadyId", u"You know that item already.")
        .Add(u"Identify_NotEnoughMoney", u"You don't have enough gold to have that identified.")
        .Add(u"Identify_Identified", u"The item is identified.")
        .Add(u"Repair_NotEnoughMoney", u"You don't have enough gold to have that repaired.")
        .Add(u"Repair_AbilLow", u"Your smithing is not good enough for that.")
        .Add(u"InsuffStamina", u"You are too tired to repair that.")
        .Add(u"Steal_Fail_Bad", u"You were caught stealing!")
        .Add(u"Steal_Fail_Good", u"You failed to steal it, but nobody noticed.")
        .Add(u"Steal_Nothing", u"There is nothing to steal.")
        .Add(u"NotEnougStamina", u"You are too tired to steal.")
        .Add(u"MixPotion_LowAbil", u"Your alchemy is not good enough to mix these.")
        .Add(u"MixPotion_Impossible", u"These potions can't be mixed.")
        .Add(u"DoorLocked", u"The door is locked.")
        .Add(u"ChestLocked", u"It is locked.")
        .Add(u"LockPickSucceeded", u"You picked the lock.")
        .Add(u"Untrap_NoSkill", u"You don't know how to disarm traps.")
        .Add(u"Untrap_LowSkill", u"This trap is beyond your skill.")
        .Add(u"TrapRemoved", u"You disarmed the trap.");

    // Casting, points, levels and harm.
    texts.Add(u"NoCastForTime", u"You can't cast spells for %d.%d s.")
        .Add(u"NoCastForTimeInf", u"You can't cast spells.")
        .Add(u"NoCastThisForTime", u"You can't cast this spell again for %d.%d s.")
        .Add(u"NoCastThisForTimeInf", u"You can't cast this spell again.")
        .Add(u"SpellFailed_Def", u"The spell was resisted")
        .Add(u"AbilPointsAdded", u"You gain %d skill points.")
        .Add(u"AttribPointsAdded", u"You gain %d attribute points.")
        .Add(u"PGroupChar_LevelUp", u"has reached a new level.")
        .Add(u"GainNEff_Blind", u"You are blinded.")
        .Add(u"GainNEff_Curse", u"You are cursed.")
        .Add(u"GainNEff_Disea", u"You fall ill.")
        .Add(u"GainNEff_Fear", u"You are afraid.")
        .Add(u"GainNEff_Fuzzy", u"You are dazed.")
        .Add(u"GainNEff_Insan", u"You lose your mind.")
        .Add(u"GainNEff_Para", u"You are paralysed.")
        .Add(u"GainNEff_Pois", u"You are poisoned.")
        .Add(u"GainNEff_Weak", u"You are weakened.")
        .Add(u"GainNEff_Disorient", u"You are disoriented.")
        .Add(u"GainNEff_Slow", u"You are slowed.")
        .Add(u"GainNEff_DestroyItem", u"One of your items is destroyed.")
        .Add(u"GainNEff_Mana", u"Mana %d.")
        .Add(u"GainNEff_Stamina", u"Stamina %d.")
        .Add(u"GainNEff_SkillPnt", u"You lose a point of %s.");
    // Each row holds a key suffix and a lower-case noun phrase that both loops below build
    // sentences around. The phrase must therefore read well before " %d for a while." and, in the
    // Attr rows, also after "You lose a point of ". The suffix's beginning decides whether a row
    // gets the second message, so the order of the rows doesn't matter.
    static const char* const kLowered[][2] = {
        {"ImunPhys", "physical resistance"}, {"ImunFire", "fire resistance"}, {"ImunCold", "cold resistance"},
        {"ImunLight", "lightning resistance"}, {"ImunPois", "poison resistance"}, {"ImunMagic", "magic resistance"},
        {"AttrStr", "strength"}, {"AttrDex", "dexterity"}, {"AttrCon", "constitution"},
        {"AttrInt", "intelligence"}, {"AttrSpd", "speed"},
    };
    // The temporary loss, for all rows: "ImunFire" gives the key "GainNEff_ImunFire" with the text
    // "fire resistance %d for a while." The std::string around the phrase is needed because two
    // character pointers can't be joined with +.
    for (const auto& [key, what] : kLowered)
        texts.Add(u"GainNEff_" + Wide(key), Wide(std::string(what) + " %d for a while."));
    // The lasting loss, for the five attributes only; the resistance rows fail the prefix test and
    // get no "Perm" key. "AttrStr" gives "GainNEff_AttrStrPerm" with "You lose a point of
    // strength." This text has no %d, since the amount is fixed in its words.
    for (const auto& [key, what] : kLowered)
        if (std::string(key).starts_with("Attr"))
            texts.Add(u"GainNEff_" + Wide(key) + u"Perm", Wide(std::string("You lose a point of ") + what + "."));

    // The orders to the party (keys A, F, G and X) and its losses; the
    // line for one companion is also the line when there is none.
    texts.Add(u"PCB_Charge", u"Charge!")
        .Add(u"PCB_HoldWeapons", u"Hold your weapons!")
        .Add(u"PCB_StayHere", u"Stay here!")
        .Add(u"PCB_AttackThis", u"Attack that one!")
        .Add(u"PCB_Msg_One", u"You call out: %s")
        .Add(u"PCB_Msg_Many", u"Your companions hear: %s");
    // Three keys, "FriendKilled_1" to "FriendKilled_3", share one text; the numbering starts at 1,
    // unlike the resistance names further down, which start at 0.
    for (int group = 1; group <= 3; ++group)
        texts.Add(u"FriendKilled_" + Wide(std::to_string(group)), u"%s has fallen.");

    // Tooltips, bars and estimates.
    texts.Add(u"Stats_Attack", u"Attack")
        .Add(u"Damage", u"Damage")
        .Add(u"Defence", u"Defence")
        .Add(u"Level", u"Level")
        .Add(u"NumHealth", u"Health: %d / %d")
        .Add(u"NumMana", u"Mana: %d / %d")
        .Add(u"NumStamina", u"Stamina: %d / %d")
        .Add(u"Price", u"Price")
        .Add(u"PriceForRepair", u"Repair")
        .Add(u"PriceForIdent", u"Identification")
        .Add(u"CannotBeRepaired", u"Needs no repair.")
        .Add(u"MoneyUnit", u"gold")
        .Add(u"Estim_Health", u"Health")
        .Add(u"Estim_Resist", u"Resistance")
        .Add(u"Estim_Align", u"Alignment")
        .Add(u"Alignment_Bad", u"evil")
        .Add(u"Alignment_Good", u"good")
        .Add(u"Alignment_Neutral", u"neutral")
        .Add(u"Lang_NegEffects", u"Ailments")
        .Add(u"Lang_NoNegEffects", u"No ailments.")
        .Add(u"DisappearAfter", u"(%d s)");
    // The position in this list becomes the number in the key, so reordering or inserting a name
    // gives the later numbers another meaning.
    static const char* const kImmunities[] = {"physical", "fire", "cold", "lightning", "poison"};
    // The bound 5 is the list's length written by hand: a sixth name would be left out until it is
    // raised, and a higher bound alone would read past the end. For example, i = 3 gives "Imun_3"
    // with "lightning".
    for (int i = 0; i < 5; ++i)
        texts.Add(u"Imun_" + Wide(std::to_string(i)), Wide(kImmunities[i]));
    // Unlike the table of lowered values above, each row holds its finished text, because only the
    // last ten, the resistances and attributes, show an amount and carry a %d. The suffixes are
    // also a separate set from the "GainNEff_" ones: "Insanity", "Poison" and "ChangeSpeed" here
    // stand beside "Insan", "Pois" and "Slow" there, so a suffix can't be carried over from one
    // family to the other unchecked.
    static const char* const kAilments[][2] = {
        {"Blind", "blind"},
        {"Para", "paralysed"},
        {"Insanity", "insane"},
        {"Disease_Plague", "plague"},
        {"Disease_Leprosy", "leprosy"},
        {"Disease_Fever", "fever"},
        {"Disease_Pox", "pox"},
        {"Disease_Paralysis", "creeping paralysis"},
        {"Fear", "afraid"},
        {"Curse", "cursed"},
        {"Weak", "weakened"},
        {"Poison", "poisoned"},
        {"Drunk", "drunk"},
        {"Fuzzy", "dazed"},
        {"CanNotAttack", "cannot attack"},
        {"M_Disorient", "disoriented"},
        {"ChangeSpeed", "slowed"},
        {"CanNotMove", "cannot move"},
        {"ConsideredAsEnemy", "taken for an enemy"},
        {"Bleeding", "bleeding"},
        {"ImunPhys", "physical resistance %d"},
        {"ImunFire", "fire resistance %d"},
        {"ImunCold", "cold resistance %d"},
        {"ImunLight", "lightning resistance %d"},
        {"ImunPois", "poison resistance %d"},
        {"AttrStr", "strength %d"},
        {"AttrDex", "dexterity %d"},
        {"AttrCon", "constitution %d"},
        {"AttrInt", "intelligence %d"},
        {"AttrSpd", "speed %d"},
    };
    // The text goes in as it stands: "Disease_Pox" gives "NegEff_Disease_Pox" with "pox", and
    // "AttrDex" gives "NegEff_AttrDex" with "dexterity %d".
    for (const auto& [key, text] : kAilments)
        texts.Add(u"NegEff_" + Wide(key), Wide(text));
}

} // namespace demo
