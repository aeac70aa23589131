// The texts the running game shows: the console messages of the rules, the
// numbers and words of the tooltips, the estimates and the negative effects,
// and the names of the spells.
#include <string>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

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
    static const char* const kImmunities[] = {"physical", "fire", "cold", "lightning", "poison"};
    for (int i = 0; i < 5; ++i)
        texts.Add(u"Imun_" + Wide(std::to_string(i)), Wide(kImmunities[i]));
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
    for (const auto& [key, text] : kAilments)
        texts.Add(u"NegEff_" + Wide(key), Wide(text));
    for (int spell = 0; spell < 70; ++spell)
        texts.Add(u"SpellName_" + Wide(std::to_string(spell)), u"spell " + Wide(std::to_string(spell + 1)));
}

} // namespace demo
