// The demo village's dialogues, "Local\dlg\<name>_pri.dlg", "_pal" and
// "_thi" with their ".dlt" string tables:
//
//   elder        the village elder: a greeting, and another when the player
//                comes back once the wolf is dead (dialogue variables; he
//                comes to give each greeting once, then waits for a click:
//                he does not follow a player who just said farewell to
//                greet again), an answer that asks about the
//                wolf ("setquest wolf", money and a new dagger), an answer
//                that tells him of the wolf's death once it is dead (it sets
//                "_wolfreported", which completes the wolf quest and brings
//                its reward), a farewell part ("eod") included where the
//                player may leave, and once a gift of coin for the village
//                (persuasion by money); the player's questions also stand
//                at the top level, so that a click on him starts the talk;
//   wolf_grey    the grey wolf: its "KILLED" handler sets "_wolfkilled";
//   guard_archer the archer of the watch: one line, said once, and an
//                answer that hands him the carter's letter for the smith
//                ("donequest supplies");
//   trader_herbs the herb trader: one line, said once, and an answer that
//                opens trade;
//                the player's answers also stand at the top level, so that
//                a click on her starts the talk;
//   signpost     the talking signpost by the path: one line, and the
//                player's word to walk on (also at the top level), and
//                once the carter's letter for the smith to take;
//   hunter       the huntress by the east road: she walks with a player
//                she likes well enough ("join" behind a popularity the
//                player wins by coin, flattery, a threat or a fair offer);
//   trainer      the old drillmaster: a lesson in the ways of the road
//                (experience for eight levels) and one in a knack (skill
//                points), each once, and a rest by his fire that heals the
//                player's party.
// The herb trader also sells, over the counter, two draughts that mix
// (strength and dexterity) and, once, an elixir of four (a permanent
// point), and scolds a thief she caught.
#include "tools/kit/demo/DemoData.h"

#include "tools/kit/dialogue/DialogueWriter.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

namespace {

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;

const char* const kClassSuffixes[] = {"_pri", "_pal", "_thi"};

void PackDialogue(DemoSet& set, const std::string& name, const kit::KitDialogue& dialogue, const Strings& strings,
                  const char* npSuffix)
{
    const std::vector<uint8_t> file = kit::DialogueFileBytes(dialogue);
    const std::vector<uint8_t> table = kit::DialogueStringsBytes(strings);
    const std::string base = "Local\\dlg\\" + name + npSuffix;
    set.Pack(base + ".dlg", std::string(file.begin(), file.end()));
    set.Pack(base + ".dlt", std::string(table.begin(), table.end()));
}

void PackForEveryClass(DemoSet& set, const std::string& name, const kit::KitDialogue& dialogue,
                       const Strings& strings)
{
    for (const char* suffix : kClassSuffixes)
        PackDialogue(set, name, dialogue, strings, suffix);
}

std::u16string Wide(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

Strings ElderStrings(int playerClass)
{
    const char16_t* const addresses[] = {u"Father", u"Sir knight", u"Stranger"};
    return {
        {u"greet_first", std::u16string(u"Welcome, ") + addresses[playerClass] +
                             u". Few travellers find our village these days."},
        {u"greet_again", u"Back again? Sit, the fire is warm."},
        {u"ask_wolf", u"Is something troubling the village?"},
        {u"wolf_told", u"A grey wolf hunts north of the square. Take this and drive it off."},
        {u"wolf_done", u"The wolf is dead."},
        {u"wolf_thanks", u"Then the north road is safe again. The hunters owe you."},
        {u"gift", u"Take these eight coins for the village."},
        {u"gift_taken", u"The village will not forget it."},
        {u"bye", u"Farewell."},
    };
}

kit::KitDialogue ElderDialogue()
{
    kit::KitDialogue elder;
    elder.npcName = u"Elder Maren";
    elder.vars = {{u"greeted", 0}, {u"AttribIncProbability_0", 1}};
    kit::KitDialogEntry farewell = kit::Line(u"p", u"bye", u"eod;");
    farewell.cond = u"greeted == 1";
    elder.parts = {{u"farewell", {farewell}}};

    kit::KitDialogEntry ask = kit::Line(u"p", u"ask_wolf", u"setquest wolf; givemoney 10; givenewitem dagger;",
                                        {kit::Line(u"n", u"wolf_told", u"", {kit::Include(u"farewell")})});
    // Offered once: the action remembers it.
    ask.cond = u"asked == 0";
    ask.action += u" asked = 1;";
    // Once the wolf is dead, telling him of it completes the quest (its
    // condition waits for "_wolfreported").
    kit::KitDialogEntry done = kit::Line(u"p", u"wolf_done", u"_wolfreported = 1;",
                                         {kit::Line(u"n", u"wolf_thanks", u"eod;")});
    done.cond = u"hasquest wolf & _wolfkilled == 1 & _wolfreported == 0";

    // Once, a gift for the village, which wins some of his liking by coin
    // (kDemoElderGift); it stands last, so that the answers before it keep
    // their places.
    kit::KitDialogEntry gift = kit::Line(u"p", u"gift", u"pers_money " + Wide(kDemoElderGift) + u"; gave = 1;",
                                         {kit::Line(u"n", u"gift_taken", u"", {kit::Include(u"farewell")})});
    gift.cond = u"gave == 0 & pmoney >= " + Wide(kDemoElderGift);

    // What the player may say to him: behind his greeting, and at the top so
    // that a click on him finds something to say and starts the talk (he
    // then greets first).
    elder.parts.push_back({u"questions", {ask, done, kit::Include(u"farewell"), gift}});

    kit::KitDialogEntry first = kit::Line(u"n", u"greet_first", u"greeted = 1;", {kit::Include(u"questions")});
    first.cond = u"greeted == 0";
    // He comes to greet the player back from the hunt once; after that a
    // click on him starts the talk, so that he does not follow the player
    // about.
    kit::KitDialogEntry again = kit::Line(u"n", u"greet_again", u"welcomed = 1;", {kit::Include(u"questions")});
    again.cond = u"greeted == 1 & welcomed == 0 & _wolfkilled == 1";
    elder.body = {first, again, kit::Include(u"questions")};
    elder.events = {{u"FRIENDATTACK", u"", {u"greeted = 0;"}}};
    return elder;
}

kit::KitDialogue HunterDialogue()
{
    kit::KitDialogue hunter;
    hunter.npcName = u"Edda";
    auto once = [](const std::u16string& textId, const std::u16string& done, const std::u16string& action,
                   const std::u16string& reply) {
        // Her answer ends the talk: the next one starts afresh, her
        // "Walk with me." first once she likes the player well enough.
        kit::KitDialogEntry line = kit::Line(u"p", textId, action + u" " + done + u" = 1;",
                                             {kit::Line(u"n", reply, u"eod;")});
        line.cond = u"!joined & " + done + u" == 0";
        return line;
    };
    kit::KitDialogEntry pay = once(u"coin", u"paid", u"pers_money " + Wide(kDemoHunterCoin) + u";", u"coin_taken");
    pay.cond += u" & pmoney >= " + Wide(kDemoHunterCoin);
    kit::KitDialogEntry walk = kit::Line(u"p", u"walk", u"join;", {kit::Line(u"n", u"lead_on", u"eod;")});
    walk.cond = u"!joined & popularity >= " + Wide(kDemoHunterTrust);
    kit::KitDialogEntry wait = kit::Line(u"p", u"bye", u"eod;");
    hunter.parts = {{u"asks",
                     {walk, pay, once(u"flatter", u"flattered", u"pers_flatter;", u"flatter_heard"),
                      once(u"threat", u"threatened", u"pers_threat;", u"threat_heard"),
                      once(u"fair", u"offered", u"pers_fair;", u"fair_heard"), wait}}};
    // She does not come to talk: a click on her starts it with the
    // player's word.
    hunter.body = {kit::Include(u"asks")};
    return hunter;
}

const Strings kHunterStrings = {
    {u"walk", u"Walk with me. Two see more than one."},
    {u"lead_on", u"Lead on, then. I'll keep my eyes open."},
    {u"coin", u"Here, twenty-five coins for your trouble."},
    {u"coin_taken", u"Coin is coin. I'll think on it."},
    {u"flatter", u"They say you're the best eyes in the valley."},
    {u"flatter_heard", u"Do they now."},
    {u"threat", u"Come along, or face the wolf alone."},
    {u"threat_heard", u"I've faced worse than you."},
    {u"fair", u"Half of what we find is yours."},
    {u"fair_heard", u"Half is a fair word."},
    {u"bye", u"Good hunting."},
};

// The drillmaster's lessons: enough experience for the ninth level (5300;
// the ninth needs 5270, the tenth 6930), and eight skill points more; and
// his fire, where the party rests.
kit::KitDialogue TrainerDialogue()
{
    kit::KitDialogue trainer;
    trainer.npcName = u"Brannoc";
    kit::KitDialogEntry road = kit::Line(u"p", u"train", u"taught = 1; addexp 5300;",
                                         {kit::Line(u"n", u"trained", u"", {kit::Include(u"lessons")})});
    road.cond = u"taught == 0";
    kit::KitDialogEntry knack = kit::Line(u"p", u"knack", u"knack = 1; addskillpts 8;",
                                          {kit::Line(u"n", u"knack_told", u"", {kit::Include(u"lessons")})});
    knack.cond = u"taught == 1 & knack == 0";
    // A rest by his fire heals the player and his companions.
    kit::KitDialogEntry rest = kit::Line(u"p", u"rest", u"heal 1000;",
                                         {kit::Line(u"n", u"rested", u"", {kit::Include(u"lessons")})});
    trainer.parts = {{u"lessons", {road, knack, rest, kit::Line(u"p", u"bye", u"eod;")}}};
    // He waits to be asked: a click on him starts the talk.
    trainer.body = {kit::Include(u"lessons")};
    return trainer;
}

const Strings kTrainerStrings = {
    {u"train", u"Teach me the ways of the road."},
    {u"trained", u"Feet apart, eyes up. There: a year's learning in an hour."},
    {u"knack", u"Show me a knack or two."},
    {u"knack_told", u"A trick for every trade. Put them to use."},
    {u"rest", u"Let me rest by your fire."},
    {u"rested", u"Sit. Drink. Get up when your legs are yours again."},
    {u"bye", u"Another time."},
};

} // namespace

bool AddDemoDialogue(DemoSet& set, std::string*)
{
    for (int playerClass = 0; playerClass < 3; ++playerClass)
        PackDialogue(set, "elder", ElderDialogue(), ElderStrings(playerClass), kClassSuffixes[playerClass]);

    kit::KitDialogue wolf;
    wolf.events = {{u"KILLED", u"_wolfkilled == 0", {u"_wolfkilled = 1;"}}};
    PackForEveryClass(set, "wolf_grey", wolf, {});

    kit::KitDialogue guard;
    // Said once: the watch does not follow the player about.
    kit::KitDialogEntry watch = kit::Line(u"n", u"watch", u"warned = 1; eod;");
    watch.cond = u"warned == 0";
    // The carter's letter from the signpost, handed to him for the smith,
    // completes the smith's quest (and brings its reward); a click on him
    // finds the answer while the player holds the letter.
    kit::KitDialogEntry handed = kit::Line(u"p", u"letter", u"getitem letter_sealed; donequest supplies;",
                                           {kit::Line(u"n", u"letter_taken", u"eod;")});
    handed.cond = u"playerhasitem letter_sealed";
    guard.body = {watch, handed};
    PackForEveryClass(set, "guard_archer", guard,
                      {{u"watch", u"Keep your blade sheathed in the village."},
                       {u"letter", u"A letter for the smith: his iron has come."},
                       {u"letter_taken", u"I'll take it to the forge. He'll put your name in his ledger."}});

    // What the player may say to the trader: behind her greeting, and at the
    // top so that a click on her starts the talk.
    kit::KitDialogue trader;
    // Over the counter, after her two answers: two draughts of one
    // strength each that mix (the arm's and the hand's), and once an
    // elixir of four that gives a point for good.
    kit::KitDialogEntry draughts =
        kit::Line(u"p", u"draughts", u"getmoney 10; givenewpotion s; givenewpotion b;",
                  {kit::Line(u"n", u"draughts_given", u"", {kit::Include(u"offers")})});
    draughts.cond = u"pmoney >= 10";
    kit::KitDialogEntry elixir = kit::Line(u"p", u"elixir", u"elixir = 1; getmoney 40; givenewpotion sbdi;",
                                           {kit::Line(u"n", u"elixir_given", u"", {kit::Include(u"offers")})});
    elixir.cond = u"elixir == 0 & pmoney >= 40";
    trader.parts = {{u"offers",
                     {kit::Line(u"p", u"buy", u"trade;"), kit::Line(u"p", u"leave", u"eod;"), draughts, elixir}}};
    // She comes to greet the player once; after that a click on her starts
    // the talk, so that she does not follow the player about. A thief she
    // caught at her wares hears of it once.
    kit::KitDialogEntry wares = kit::Line(u"n", u"wares", u"greeted = 1;", {kit::Include(u"offers")});
    wares.cond = u"greeted == 0";
    kit::KitDialogEntry caught = kit::Line(u"n", u"caught", u"scolded = 1;", {kit::Include(u"offers")});
    caught.cond = u"StealingDetected == 1 & scolded == 0";
    trader.body = {wares, caught, kit::Include(u"offers")};
    PackForEveryClass(set, "trader_herbs", trader,
                      {{u"wares", u"Herbs and flasks, fresh from the hills."},
                       {u"buy", u"Show me your wares."},
                       {u"draughts", u"Something for the arm and the hand? (10 gold)"},
                       {u"draughts_given", u"One for the arm, one for the hand. An alchemist mixes them into one."},
                       {u"elixir", u"Have you anything of the old recipe? (40 gold)"},
                       {u"elixir_given", u"My last flask of it: four herbs at their strongest. It stays with you for good."},
                       {u"caught", u"I saw your fingers in my basket. Keep your hands where I can see them."},
                       {u"leave", u"Not today."}});

    PackForEveryClass(set, "hunter", HunterDialogue(), kHunterStrings);
    PackForEveryClass(set, "trainer", TrainerDialogue(), kTrainerStrings);

    kit::KitDialogue signpost;
    signpost.npcName = u"Signpost";
    // The player's word to walk on stands under the signpost's line and at
    // the top, so that a click on the signpost finds something to say.
    // The carter's letter for the smith, tucked behind the sign, is there
    // to take once.
    kit::KitDialogEntry tucked = kit::Line(u"p", u"letter", u"letter = 1; givenewitem letter_sealed; eod;");
    tucked.cond = u"letter == 0";
    signpost.parts = {{u"onward", {kit::Line(u"p", u"onward", u"eod;"), tucked}}};
    signpost.body = {kit::Line(u"n", u"road", u"", {kit::Include(u"onward")}), kit::Include(u"onward")};
    PackForEveryClass(set, "signpost", signpost,
                      {{u"road", u"North: the hunters' road. South: the ford."},
                       {u"onward", u"Walk on."},
                       {u"letter", u"Take the carter's letter tucked behind the sign."}});
    return true;
}

void AddDemoDialogueTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"ItemTaken", u"You received %s.")
        .Add(u"ItemTakenAway", u"%s was taken from you.")
        .Add(u"ItemDestroyed", u"%s is gone.")
        .Add(u"Lang_NPCJoinedYou", u"%s joined you.");
}

} // namespace demo
