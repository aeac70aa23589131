// The reach table's rows of companions, growth, stealing, alchemy, the class
// skills past their first rank, persuasion and the skills' names
// (DemoReach.h): the huntress by the east road, the old drillmaster, the
// herb trader's counter and wares (the party and alchemy play-throughs),
// the veterans' Alchemy, Mana restore, Insight and Smith (the mixing and
// smith play-throughs), their other activated skills and the shrine
// keeper's services (the skills-paladin and skills-thief play-throughs),
// and the texts that name the skills and the shop's refusal (the trade
// play-through).
#include <algorithm>
#include <set>
#include <string>

#include "app/Application.h"
#include "rules/RulesEngine.h"
#include "tests/app/demoreach/DemoReach.h"
#include "tools/kit/demo/DemoData.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"

namespace {

using demoreach::Demo;

constexpr const char* kCompanion = "hunter";
constexpr const char* kTrainer = "trainer";
constexpr const char* kTrader = "trader_herbs";
// The checks that loop over this list must hold for each class in it, so a class added here is
// also held to the popularity and perception limits below.
constexpr const char* kClasses[] = {"player_knez", "player_paladin", "player_zlodej"};

// Gives raw points, not a level; pass the result through GetSkillLevelFromPoints where a level is
// needed. The array starts at kFirstSkillId, so a smaller id would index before it.
int Skill(const CharType& type, int skill) { return type.attribs.skills[skill - kFirstSkillId].points; }

// Perception (attribute 46) of a type's new being: intelligence x (level
// of skill 80 + 10) / 10.
int Perception(const CharType& type)
{
    // The product is taken before the integer division, so only the final result is rounded down:
    // intelligence 25 at level 3 gives 25 * 13 / 10 = 32. At level 0 the factor is 10 / 10 and
    // perception equals intelligence.
    return type.attribs.atts[3] * (GetSkillLevelFromPoints(Skill(type, kSkillPerception)) + 10) / 10;
}

// What the drillmaster's lesson brings a new character of level 1: the
// level it reaches and the attribute and skill points it has to spend.
struct Lesson {
    // The starting values describe a lesson that grants nothing: still level 1, with no points to
    // spend.
    int level = 1;
    int attributePoints = 0;
    int skillPoints = 0;
};

// Works out the lesson from the trainer's dialogue and the rules' experience table instead of
// playing it, so the checks follow a change in either. ReachesRankTwo and the growth row both
// build on it.
Lesson Trained(Demo& demo)
{
    Lesson lesson;
    const long experience = demo.StatementValue(kTrainer, "addexp");
    // Each pass asks for the threshold of the next level, so the loop stops at the highest level
    // the experience pays for. The bound of 100 ends it however large the grant is.
    while (lesson.level < 100 && demo.app.rules->GetExperienceForLevel(-1, -1, lesson.level + 1) <= experience)
        ++lesson.level;
    // Level 1 brings no points, hence the minus one. Level 9 gives 4 * 8 = 32, the figure in the
    // growth row's "9:32:32".
    lesson.attributePoints = 4 * (lesson.level - 1);
    // A negative value from the dialogue counts as no extra points, so it cannot eat into those
    // the levels bring. At level 9 an extra 8 would make 32 + 8 = 40 skill points.
    lesson.skillPoints = 4 * (lesson.level - 1) + int(std::max(0L, demo.StatementValue(kTrainer, "addskillpts")));
    return lesson;
}

// Whether a new character of the class, trained, reaches rank 2 of the
// skill by spending its points: the skill's level 6 (7 raw points), the
// rank's character level and attribute minima.
std::string ReachesRankTwo(Demo& demo, const char* className, int skill)
{
    // The tests run from the cheapest obstacle to the costliest and return the first one met, so
    // the message names one reason even when several apply.
    const CharType* type = demo.Type(className);
    const SkillDefinition* definition = GetSkillDefinition(skill);
    if (!type || !definition)
        return std::string("no type ") + className;
    // Zero raw points are taken to mean that the class lacks the skill altogether, so spending
    // points is not considered for it.
    if (Skill(*type, skill) == 0)
        return std::string(className) + " does not learn skill " + std::to_string(skill);
    const Lesson lesson = Trained(demo);
    // The first entry of ranks holds what rank 2 asks for, since rank 1 has no entry of its own.
    // The shop refusal row reads the same entry.
    const SkillRankRequirement& need = definition->ranks[0];
    if (lesson.level < need.level)
        return "the lesson gives level " + std::to_string(lesson.level) + ", rank 2 needs " + std::to_string(need.level);
    int attributesNeeded = 0;
    // Only shortfalls are added up, because a surplus in one attribute cannot pay for another.
    // Needs of 30 and 20 against 25 and 40 cost 5 + 0 points, not 5 - 20.
    for (int a = 0; a < kBaseAttributeCount; ++a)
        attributesNeeded += std::max(0, need.atts[a] - type->attribs.atts[a]);
    if (attributesNeeded > lesson.attributePoints)
        return "rank 2 needs " + std::to_string(attributesNeeded) + " attribute points, the lesson gives " +
               std::to_string(lesson.attributePoints);
    // The points a type starts with count towards the 7: one that starts with 2 has 5 left to buy,
    // and one that starts with 9 has none.
    const int skillNeeded = std::max(0, 7 - Skill(*type, skill));
    if (skillNeeded > lesson.skillPoints)
        return "rank 2 needs " + std::to_string(skillNeeded) + " skill points";
    // Empty means that the claim holds. The row checks follow the same convention, so two rows
    // return this result directly.
    return "";
}

// A potion of the basic type holding the ingredients at strength 5, as
// "givenewpotion" makes it.
ItemRecord Potion(Demo& demo, std::initializer_list<int> ingredients)
{
    // The record gets its type from the first basic potion in the database and its ingredients
    // from the list; nothing else is set here.
    ItemRecord potion;
    ItemDatabase& items = *demo.app.items;
    // Types are walked by index and a null entry is skipped. The first match ends the search, so
    // the order of the types decides which basic potion is used.
    for (int t = 0; t < items.GetTypeCount(); ++t)
        if (const ItemType* type = items.GetType(t); type && type->IsBasicPotion()) {
            items.CreateItem(potion, t, 0);
            break;
        }
    // The list must not be longer than kItemAttributeSlots, and each id must fit in a byte, as 240
    // and 241 do.
    int slot = 0;
    for (int id : ingredients)
        potion.attributes[slot++] = {uint8_t(id), 5};
    // The end mark follows the last ingredient only when a slot is left for it; a full record has
    // none. For the single ingredient 240, slot 0 holds {240, 5} and slot 1 the mark.
    if (slot < kItemAttributeSlots)
        potion.attributes[slot].id = kAttributeEnd;
    return potion;
}

// Each row gives a claim, what shows it, the play-through that does so and the states to compare.
// The optional check reads the game's data for what the claim depends on and returns an empty
// string or the reason it fails. Rows without a check rest on their play-through alone.
const demoreach::Rows kRows{
    {"a being joins the player (\"join\")", "the huntress's answer \"Walk with me.\"",
     "party",
     {{"party", "talk2", "talk3", "hunter/5/0/whole/near"}},
     [](Demo& demo) {
         // The type is looked up before its dialogue so that a missing type is reported as such
         // and not as a missing statement.
         if (!demo.Type(kCompanion))
             return std::string("no huntress type");
         return demo.HasStatement(kCompanion, "join") ? std::string() : std::string("her dialogue has no join");
     }},
    {"persuasion opens an answer (\"pers_money\", \"pers_flatter\", \"pers_threat\", \"pers_fair\")",
     "the huntress's coin, flattery, threat and fair offer; \"Walk with me.\" needs their popularity (the threat "
     "works)",
     "party",
     {{"popularity", "talk1", "talk2"}},
     [](Demo& demo) {
         // For these three the statement only has to exist; the coin's amount is tested as well,
         // because the gain below is worked out from it.
         for (const char* word : {"pers_flatter", "pers_threat", "pers_fair"})
             if (!demo.HasStatement(kCompanion, word))
                 return std::string("no ") + word;
         const long coin = demo.StatementValue(kCompanion, "pers_money");
         if (coin != demo::kDemoHunterCoin)
             return "pers_money pays " + std::to_string(coin);
         bool gated = false;
         // This is a text match, so the condition has to be written with exactly these spaces. One
         // matching answer is enough.
         for (const std::string& cond : demo.Conditions(kCompanion))
             gated = gated || cond.find("popularity >= " + std::to_string(demo::kDemoHunterTrust)) != std::string::npos;
         if (!gated)
             return std::string("no answer waits for the popularity");
         // Her popularity toward a newcomer: 50, plus a thief's Rhetoric
         // level (alignments count only once the game's fame reaches her
         // cognizance); the coin adds coin / (11 - her temper's chance for
         // money, at most 10).
         const CharType& her = *demo.Type(kCompanion);
         // The sum below has no term for alignment, so its result holds only while this test
         // passes.
         if (her.attribs.Cognizance <= 0)
             return std::string("alignments count for her from the start: recompute her popularity");
         // The mask keeps the index within the four entries. The largest chance is 7, so the
         // divisor runs from 4 to 6 and is never zero.
         static const int kMoneyChance[4] = {5, 6, 7, 6};
         const int start = 50;
         // Integer division drops the remainder: a coin of 30 at chance 6 gives 30 / 5 = 6, and at
         // chance 7 it gives 30 / 4 = 7.
         const int gain = int(coin) / (11 - kMoneyChance[her.attribs.ArchType & 3]);
         for (const char* className : kClasses) {
             const CharType* type = demo.Type(className);
             const int rhetoric = type ? GetSkillLevelFromPoints(Skill(*type, kSkillRhetoric)) : 0;
             // Popularity must start below the trust limit and reach it with the coin, or the row
             // would not show persuasion at work. With a limit of 55 and a gain of 6, Rhetoric 0
             // passes (50, then 56), while Rhetoric 5 fails because it starts at 55.
             if (start + rhetoric >= demo::kDemoHunterTrust)
                 return std::string("a new ") + className + " is trusted without persuasion";
             if (start + rhetoric + gain < demo::kDemoHunterTrust)
                 return std::string("the coin does not win a new ") + className;
         }
         return std::string();
     }},
    {"a companion's death tells its leader (\"FriendKilled_%d\" of its name group)",
     "the huntress's group text, when the wolf kills her",
     "party",
     {{"said", "drunk", "fallen", "Edda_has_fallen."}},
     [](Demo& demo) {
         const CharType* her = demo.Type(kCompanion);
         const std::string id = "FriendKilled_" + std::to_string(her ? her->AttribNameGroup : -1);
         // The text needs %s as the place for the fallen one's name; the row expects it filled in,
         // as "Edda_has_fallen."
         return demo.Text(id.c_str()).find("%s") != std::string::npos ? std::string() : "no text " + id;
     }},
    {"a fallen companion drops its first bag row and its money", "the huntress's amber and coins",
     "party",
     {{"ground", "drunk", "fallen", "12:6,"}, {"ground", "drunk", "fallen", "13:0"}},
     [](Demo& demo) {
         const CharType& her = *demo.Type(kCompanion);
         bool bagItem = false;
         // An entry counts as a bag item when the two low bits of its flags are clear: flags of 4
         // count, flags of 5 do not.
         for (uint32_t i = 0; i < her.items.count; ++i)
             bagItem = bagItem || (her.items.data[i].cht_flags & 3) == 0;
         // Both are required because the row claims that an item and money drop, and it compares
         // the ground for each.
         return bagItem && her.MaxMoney > 0 ? std::string() : std::string("she carries nothing to drop");
     }},
    {"group drinking (D): a companion drinks its leader's potions", "the thief's flask of health, drunk by the "
     "huntress (she carries no potion of her own)",
     "party",
     {{"potions", "attack", "drunk"}, {"said", "attack", "drunk", "Mild_Potion_of_healing_drunk."}},
     [](Demo& demo) {
         const CharType& her = *demo.Type(kCompanion);
         // One potion among her own items spoils the row: she would drink that, and the leader's
         // flask would prove nothing.
         for (uint32_t i = 0; i < her.items.count; ++i)
             if (const ItemType* type = demo.app.items->GetType(her.items.data[i].item.type);
                 type && type->itemClass == kItemPotion)
                 return std::string("she has a potion: she would drink her own");
         return std::string();
     }},
    {"shared perception: the party sees what its sharpest member sees", "the huntress's eyes and the snare in the hills",
     "party",
     {{"ground", "hunter", "joined", "29:0"}},
     [](Demo& demo) {
         const ItemType* snare = demo.app.items->GetType(demo.app.items->FindType("snare"));
         // A snare type that is not found counts as 0, so the next test reports it together with
         // one that is not hidden.
         const int hidden = snare ? snare->Percievability : 0;
         if (hidden <= 0)
             return std::string("no hidden snare");
         // The snare must lie between the two sides: she has to reach its value and each new class
         // has to stay below it. At 30, her 32 and a class's 28 pass; a class at 30 fails, since
         // an equal value already sees it.
         if (Perception(*demo.Type(kCompanion)) < hidden)
             return std::string("the huntress does not see the snare");
         for (const char* className : kClasses)
             if (Perception(*demo.Type(className)) >= hidden)
                 return std::string("a new ") + className + " sees the snare alone";
         return std::string();
     }},
    {"growth without test mode (\"addexp\", \"addskillpts\")", "the drillmaster's two lessons",
     "party",
     {{"char", "start", "trained", "9:32:32"}, {"char", "trained", "taught", "9:32:40"}},
     [](Demo& demo) {
         if (demo.StatementValue(kTrainer, "addskillpts") <= 0)
             return std::string("no addskillpts");
         return Trained(demo).level >= 9 ? std::string() : std::string("the lesson gives less than level 9");
     }},
    {"stealing: the shop's Steal needs Steal rank 2",
     "a new thief trained by the drillmaster, at the herb trader's shop",
     "party",
     {{"skills", "start", "spent", "99:6:2"}, {"shop", "shop", "stolen", "49"}},
     [](Demo& demo) { return ReachesRankTwo(demo, "player_zlodej", kSkillSteal); }},
    {"stealing: the steal chance and the steal factor",
     "the herb trader's wares, taken at Steal level 6: one unseen, one noticed",
     "party",
     {{"items", "shop", "stolen", "(0,0:0,14,0)"}, {"said", "stolen", "caught", "You_were_caught_stealing!"}},
     [](Demo& demo) {
         const CharType* trader = demo.Type(kTrader);
         if (!trader || !trader->IsTrader())
             return std::string("no trader");
         ItemRecord ware;
         // The chance is worked out for the trader's first ware only, index 0.
         if (!trader->CreateItem(ware, 0, *demo.app.items))
             return std::string("no ware");
         const double factor = demo.app.items->GetStealFactor(ware) * demo.app.items->GetType(ware.type)->DifOfSteal;
         // The 6 is the Steal level the trained thief reaches, which gives 7 * 6 + 10 = 52 before
         // the ware's factor. With a factor of 0.5 and a trader's intelligence of 20, the chance
         // is 26 - 20 = 6.
         const double chance = (7 * 6 + 10) * factor - trader->attribs.atts[3];
         // Both ends are excluded because the row shows one theft unseen and one noticed, and a
         // chance of 0 or 100 would rule one of them out.
         return chance > 0 && chance < 100 ? std::string() : "a steal chance of " + std::to_string(chance);
     }},
    {"stealing: a noticed theft reaches the trader's dialogue (\"StealingDetected\")",
     "the herb trader's answer to a thief she caught",
     "party",
     {{"heard", "trader", "scolded", "I_saw_your_fingers_in_my_basket."}},
     [](Demo& demo) {
         for (const std::string& cond : demo.Conditions(kTrader))
             if (cond.find("StealingDetected == 1") != std::string::npos)
                 return std::string();
         return std::string("her dialogue does not answer a noticed theft");
     }},
    {"alchemy: mixing needs Alchemy rank 2", "a new priest trained by the drillmaster",
     "alchemy",
     {{"skills", "confirmed", "trained", "85:6:2"}, {"potions", "trained", "mixed", "240+241"}},
     [](Demo& demo) { return ReachesRankTwo(demo, "player_knez", 85); }},
    {"alchemy: two wares mix into a potion",
     "the herb trader's draughts for the arm and the hand (240, 241)",
     "alchemy",
     {{"potions", "held", "mixed", "240+241"}},
     [](Demo& demo) {
         if (!demo.HasStatement(kTrader, "givenewpotion s") || !demo.HasStatement(kTrader, "givenewpotion b"))
             return std::string("she sells no draughts of 240 and 241");
         // Two fresh potions with one ingredient each stand for the trader's draughts, so the
         // mixing rule is tried without buying anything.
         ItemRecord arm = Potion(demo, {240}), hand = Potion(demo, {241});
         return demo.app.items->MixPotions(arm, hand) ? std::string() : std::string("the draughts do not mix");
     }},
    {"alchemy: a third ingredient needs Alchemy rank 3", "Veteran_priest's draughts (Alchemy 16, rank 4)",
     "mixing",
     {{"potions", "two", "three", "242+240+241"}}},
    {"alchemy: a fourth ingredient needs Alchemy rank 4", "Veteran_priest's draughts (Alchemy 16, rank 4)",
     "mixing",
     {{"potions", "three", "four", "243+242+240+241"}}},
    {"alchemy: a four-ingredient potion gives a permanent point",
     "Veteran_priest's four herbs mixed and drunk (the herb trader's elixir of the old recipe holds the same four): "
     "a point of strength",
     "mixing",
     {{"attribs", "loaded", "elixir", "21,"}, {"potions", "four", "elixir"}},
     [](Demo& demo) {
         return demo.HasStatement(kTrader, "givenewpotion sbdi") ? std::string() : std::string("no elixir");
     }},
    // The mana it gives is the same at every rank, and the priest's most
    // hides it; the stamina it takes shows the rank's share: 77 % of 179 at
    // level 6 leaves 42, where the first rank's 80 % would leave 36.
    {"Mana restore past its first rank takes a share of the stamina that falls with its level, for mana",
     "Veteran_priest's Mana restore at rank 2",
     "mixing",
     {{"stamina", "ward", "restoring", "42"}, {"mana", "ward", "restored", "350"}}},
    {"Insight past its first rank lifts the schools while it lasts", "Veteran_priest's Insight at rank 3",
     "mixing",
     {{"active", "loaded", "insight", "87:"}, {"skills", "loaded", "insight", "70:17:4"},
      {"skills", "insight", "ended", "70:16:4"}}},
    {"Smith past its first rank mends a worn item", "Veteran_paladin's Smith at rank 2 on his battered jerkin",
     "smith",
     {{"items", "repairing", "repaired", "(-1,7,4,80)"}}},
    // The veterans' own activated skills past their first rank, and a
    // trader's services (the skills-paladin and skills-thief play-throughs).
    {"Estimation past its first rank tells a being's attack, defence and damage besides its health",
     "Veteran_paladin's Estimation at rank 2 on his squire",
     "skills-paladin",
     {{"estimate", "estimating", "estimated", "Attack:"}}},
    {"Defence past its first rank takes a share of a blow's harm in stamina",
     "Veteran_paladin's Defence at rank 2, and the crypt gate's dart",
     "skills-paladin",
     {{"active", "loaded", "defending", "93:"}, {"stamina", "defending", "dart"}}},
    {"Divine strike past its first rank: every swing costs twice its stamina",
     "Veteran_paladin's Divine strike at rank 2 on a skeleton of the crypt",
     "skills-paladin",
     {{"active", "dart", "striking", "92:"}, {"stamina", "striking", "swung"}}},
    {"Magical strike past its first rank costs mana and stamina and lasts five minutes",
     "Veteran_thief's Magical strike at rank 2",
     "skills-thief",
     {{"active", "loaded", "strike", "101:300"}, {"mana", "loaded", "strike"}}},
    {"Discreetness past its first rank ends Magical strike and costs stamina", "Veteran_thief's Discreetness at rank 2",
     "skills-thief",
     {{"active", "strike", "sneak", "98:"}, {"stamina", "strike", "sneak"}}},
    {"stealing from a being: a noticed try opens its talk; a try that succeeds takes its money",
     "Veteran_thief's Stealing at rank 2 on the shrine's keeper",
     "skills-thief",
     {{"talk", "stealing", "caught", "shrine_keeper"}, {"money", "left", "stolen"}}},
    {"a trader identifies an item for its price", "the shrine keeper's Identify on Veteran_thief's ring",
     "skills-thief",
     {{"unknown", "shop", "identified"}, {"money", "shop", "identified"}}},
    {"a trader repairs an item for its price", "the shrine keeper's Repair on Veteran_thief's notched dagger",
     "skills-thief",
     {{"items", "loaded", "repaired", "(-1,9,24,60)"}, {"money", "identified", "repaired"}}},
    {"the shop's Steal refusal says what stealing needs", "\"Scroll_LowAbil\"",
     "trade",
     {{"told", "again", "refused", "stealing_needs_a_thief_of_Stealing_rank_2"}},
     [](Demo& demo) {
         const std::string text = demo.Text("Scroll_LowAbil");
         const SkillDefinition* steal = GetSkillDefinition(kSkillSteal);
         // The expected wording is built from the skill's own requirements, so changing them fails
         // this row until the text is changed too. Level 8 and dexterity 25 would need "character
         // level 8, dexterity 25", comma and order included.
         const std::string needs = "character level " + std::to_string(steal->ranks[0].level) + ", dexterity " +
                                   std::to_string(steal->ranks[0].atts[1]);
         return text.find("Stealing") != std::string::npos && text.find(needs) != std::string::npos
                    ? std::string()
                    : "it reads: " + text;
     }},
    {"each skill is named by what it does, and described", "\"SkillName_N\" and \"SkillDesc_N\"",
     "trade",
     {{"tip", "sheet", "pointed", "Perception/"}, {"tip", "sheet", "pointed", "Noticing_what_is_hidden"}},
     [](Demo& demo) {
         const std::pair<int, const char*> named[] = {{kSkillPerception, "Perception"}, {85, "Alchemy"},
                                                      {kSkillSteal, "Stealing"}, {kSkillThieving, "Locks and traps"}};
         // The texts are numbered from zero, so the first skill's id is subtracted. The name must
         // match in full, not just contain the word.
         for (const auto& [skill, name] : named)
             if (demo.Text(("SkillName_" + std::to_string(skill - kFirstSkillId)).c_str()) != name)
                 return "skill " + std::to_string(skill) + " is not named " + name;
         // A set keeps equal strings once, so its size reaches kSkillCount only when no two skills
         // share a text. Two skills with the same name leave the set one short, and so do two
         // whose texts are both empty.
         std::set<std::string> names, descriptions;
         for (int s = 0; s < kSkillCount; ++s) {
             names.insert(demo.Text(("SkillName_" + std::to_string(s)).c_str()));
             descriptions.insert(demo.Text(("SkillDesc_" + std::to_string(s)).c_str()));
         }
         return names.size() == size_t(kSkillCount) && descriptions.size() == size_t(kSkillCount)
                    ? std::string()
                    : std::string("two skills share a name or a description");
     }},
};

} // namespace
