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
//                player may leave; the player's questions also stand at the
//                top level, so that a click on him starts the talk;
//   wolf_grey    the grey wolf: its "KILLED" handler sets "_wolfkilled";
//   guard_archer the archer of the watch: one line, said once;
//   trader_herbs the herb trader: one line, said once, and an answer that
//                opens trade;
//                the player's answers also stand at the top level, so that
//                a click on her starts the talk;
//   signpost     the talking signpost by the path: one line, and the
//                player's word to walk on (also at the top level).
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

    // What the player may say to him: behind his greeting, and at the top so
    // that a click on him finds something to say and starts the talk (he
    // then greets first).
    elder.parts.push_back({u"questions", {ask, done, kit::Include(u"farewell")}});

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
    guard.body = {watch};
    PackForEveryClass(set, "guard_archer", guard, {{u"watch", u"Keep your blade sheathed in the village."}});

    // What the player may say to the trader: behind her greeting, and at the
    // top so that a click on her starts the talk.
    kit::KitDialogue trader;
    trader.parts = {{u"offers", {kit::Line(u"p", u"buy", u"trade;"), kit::Line(u"p", u"leave", u"eod;")}}};
    // She comes to greet the player once; after that a click on her starts
    // the talk, so that she does not follow the player about.
    kit::KitDialogEntry wares = kit::Line(u"n", u"wares", u"greeted = 1;", {kit::Include(u"offers")});
    wares.cond = u"greeted == 0";
    trader.body = {wares, kit::Include(u"offers")};
    PackForEveryClass(set, "trader_herbs", trader,
                      {{u"wares", u"Herbs and flasks, fresh from the hills."},
                       {u"buy", u"Show me your wares."},
                       {u"leave", u"Not today."}});

    kit::KitDialogue signpost;
    signpost.npcName = u"Signpost";
    // The player's word to walk on stands under the signpost's line and at
    // the top, so that a click on the signpost finds something to say.
    signpost.parts = {{u"onward", {kit::Line(u"p", u"onward", u"eod;")}}};
    signpost.body = {kit::Line(u"n", u"road", u"", {kit::Include(u"onward")}), kit::Include(u"onward")};
    PackForEveryClass(set, "signpost", signpost,
                      {{u"road", u"North: the hunters' road. South: the ford."}, {u"onward", u"Walk on."}});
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
