// Trade, theft and item services reached by clicks on item areas: buying,
// selling, identifying and repairing at a shop, stealing from the wares,
// the Smith skill's repair, the Prevision spell and mixing potions.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/rules/items/ItemsKit.h"
#include "world/chartypes/CharType.h"

namespace {

using itemrules::ItemRulesFixture;

// Index of the trader's being in its level. The theft test repeats it as text in "variable 30
// StealingDetected=1", so the two must change together.
constexpr int kTrader = 30;

// Gives the trader a dialogue object without any script behind it. Loads and saves report success
// and touch no buffer; the theft test reads the changed variable from the session trace, not from
// here.
class TestDialog : public BeingDialog {
public:
    bool Load(const char*, const char16_t*) override { return true; }
    int GetVarsSaveSize() override { return 5; }
    bool SaveVars(uint8_t*, size_t) override { return true; }
    bool LoadVars(const uint8_t*, size_t) override { return true; }
};

// A seed after which the generator's percentage rolls (rand x 100 / 32768 + 1)
// come out as given.
uint32_t SeedForRolls(std::initializer_list<int> rolls)
{
    // Tries seeds in rising order and replays the generator for each. Two given rolls match about
    // one seed in 10,000, so a pair is normally found early; each further roll makes the search
    // about 100 times longer.
    for (uint32_t seed = 1; seed < 50000000; ++seed) {
        uint32_t state = seed;
        bool match = true;
        for (int roll : rolls) {
            // This step and the bits taken below must mirror the generator that GameSRand seeds,
            // or the found seed gives other rolls in the engine. The 15-bit value maps to 1..100:
            // values 16057 to 16383, for example, give a roll of 50.
            state = state * 214013u + 2531011u;
            if (int((state >> 16) & 0x7FFF) * 100 / 32768 + 1 != roll) {
                match = false;
                break;
            }
        }
        if (match)
            return seed;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so a value still has to be
    // returned; the caller then goes on with rolls other than those it asked for.
    ADD_FAILURE() << "no seed";
    return 1;
}

class TradeServiceTest : public ItemRulesFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the item types, the trader and the texts below
        // are added to the level and session it provides.
        ItemRulesFixture::SetUp();
        ItemType valuable = itemkit::MakeType(kItemValuable, "ruby", 1);
        valuable.price = 100;
        ruby = Add(valuable, 1, 1);
        ItemType blade = itemkit::MakeType(kItemWeapon, "blade", 60);
        blade.price = 200;
        blade.weapon.id = 10;
        // The local type hides the member of the same name, hence this->. The last two numbers are
        // the item's width and height in bag cells, so a blade put at 0,0 can also be clicked at
        // 0,1.
        this->blade = Add(blade, 1, 3);
        ItemType shafts = itemkit::MakeType(kItemArrows, "shafts", 1);
        shafts.price = 5;
        this->shafts = Add(shafts, 1, 2);
        ItemType flask = itemkit::MakeType(kItemPotion, "brew", 1);
        flask.price = 10;
        brew = Add(flask, 1, 1);
        trader = &AddBeing(*level, kTrader, 360, 300);
        OpenShop();
        // Each text is its own id widened to UTF-16, so a console line shows directly which
        // message was chosen.
        for (const char* id : {"Buy_NotEnoughMoney", "Buy_ErrYour", "Sell_ErrOther", "SellResult_NotIdentified",
                               "Identify_AlreadyId", "Identify_NotEnoughMoney", "Identify_Identified",
                               "CannotBeRepaired", "Repair_NotEnoughMoney", "Steal_Fail_Bad", "Steal_Fail_Good",
                               "MixPotion_LowAbil", "MixPotion_Impossible"})
            game.texts[id] = std::u16string(id, id + std::char_traits<char>::length(id));
    }

    // Writes the shop panel's state straight into player slot 0. Tests call it again to reopen the
    // shop, or set panelMode to 0 to work without one.
    void OpenShop(int popularity = 50)
    {
        game.players[0].panelMode = 4;
        game.players[0].panelTarget = kTrader;
        game.players[0].panelParam = popularity;
    }
    // Sends one click through the same entry point for every service; the mode decides which one
    // runs. The result is true for refused clicks too, so tests must judge success by messages,
    // money and items.
    bool Click(const char* area, int x, int y, int mode, uint32_t flags = 0)
    {
        ItemMoveRequest request;
        request.levelSlot = 1;
        request.playerSlot = 0;
        request.mouseMode = uint8_t(mode);
        request.area = area;
        request.cellX = x;
        request.cellY = y;
        // The mode travels twice, in mouseMode and in the flags from bit 4 up, and both must
        // agree. Mode 2 with the extra flag 0x1000 gives 0x1020.
        request.inputFlags = flags | uint32_t(mode) << 4;
        request.useStoredTarget = true;
        return engine.HandleItemMove(request);
    }
    bool Ware(int x, int y, int mode) { return Click("cokoliv", x, y, mode); }
    // The modes used in these tests are 0 to take a ware, 2 to drop the held item, 8 for the
    // Prevision spell, 14 to buy, 15 to sell, 16 to identify, 17 to repair, 18 to steal and 19 for
    // the Smith skill.
    bool Own(int x, int y, int mode, uint32_t flags = 0) { return Click("#2_bag_ia", x, y, mode, flags); }
    // The console lines of the local player, as text ids.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const auto& line : game.console.lines)
            out.push_back(std::string(line.first.begin(), line.first.end()));
        // Reading empties the console, so each call returns just the lines written since the last
        // one.
        game.console.lines.clear();
        return out;
    }
    // Comparing with a whole one-line list also fails when a second, unexpected message appears.
    std::vector<std::string> Only(const char* id)
    {
        return {id};
    }
    // The fourth argument picks the direction, 0 for buying and 1 for selling. Expected prices
    // come from the engine itself, so tests using them check that exactly this sum changes hands,
    // not the price formula.
    int BuyPrice(const ItemRecord& item) { return engine.GetItemPrice(0, item, engine.GetPopularity(1, kTrader), 0, false); }
    int SellPrice(const ItemRecord& item) { return engine.GetItemPrice(0, item, engine.GetPopularity(1, kTrader), 1, false); }
    ItemRecord Potion(std::initializer_list<ItemAttribute> ingredients)
    {
        ItemRecord item = Item(brew);
        itemkit::SetAttributes(item, ingredients);
        return item;
    }
    ItemRecord Unknown(int type)
    {
        ItemRecord item = Item(type);
        // Clearing the flags removes the identified mark.
        item.flags = 0;
        itemkit::SetAttributes(item, {{10, 2}});
        return item;
    }

    Being* trader = nullptr;
    int ruby = -1, blade = -1, shafts = -1, brew = -1;
};

TEST_F(TradeServiceTest, ABuyerPaysTheExactPriceOrGetsNothing)
{
    PutInBag(*trader, Item(ruby), 2, 3);
    const int price = BuyPrice(Item(ruby));
    // Guarantees that price - 1 is still a positive sum, so the refusal below is about being one
    // coin short and not about an empty purse.
    ASSERT_GT(price, 1);
    player->money = price - 1;
    EXPECT_TRUE(Ware(2, 3, 0));
    EXPECT_EQ(Messages(), Only("Buy_NotEnoughMoney"));
    EXPECT_EQ(player->money, price - 1);
    EXPECT_EQ(trader->inventory.bag.count, 1u);
    EXPECT_TRUE(game.players[0].heldItem.IsEmpty());

    player->money = price;
    EXPECT_TRUE(Ware(2, 3, 0));
    EXPECT_EQ(player->money, 0);
    EXPECT_EQ(trader->inventory.bag.count, 0u);
    EXPECT_EQ(game.players[0].heldItem.type, ruby) << "mode 0 puts the ware on the cursor";

    // In the buy mode it goes into the bag.
    game.players[0].heldItem = ItemRecord();
    // The first ruby left the trader's bag with the purchase above, so the second try needs a
    // fresh one.
    PutInBag(*trader, Item(ruby), 0, 0);
    player->money = price;
    EXPECT_TRUE(Ware(0, 0, 14));
    EXPECT_EQ(player->inventory.bag.count, 1u);
    EXPECT_TRUE(game.players[0].heldItem.IsEmpty());

    // The buy mode on one's own item, the sell mode on a ware.
    EXPECT_TRUE(Own(0, 0, 14));
    EXPECT_EQ(Messages(), Only("Buy_ErrYour"));
    PutInBag(*trader, Item(ruby), 0, 0);
    EXPECT_TRUE(Ware(0, 0, 15));
    EXPECT_EQ(Messages(), Only("Sell_ErrOther"));
    EXPECT_EQ(trader->inventory.bag.count, 1u);
}

// Lets the engine hand a new ware to the trader within the same call. The context must be the
// RulesEngine; an unknown being gives false before anything is placed.
bool ReceiveWare(void* context, int levelSlot, int trader, ItemRecord& item)
{
    auto* engine = static_cast<RulesEngine*>(context);
    return engine->FindBeing(levelSlot, trader) != nullptr && engine->PlaceItem(levelSlot, trader, 1, 0, &item);
}

TEST_F(TradeServiceTest, BuyingTheOnlyHealthPotionBringsANewOne)
{
    CharType& type = AddType("herbalist");
    // The type is marked as a trader stocking potions, which the restocking under test depends on.
    type.ShopItems[kItemPotion] = 1;
    type.trader = 1;
    trader->charType = &type;
    engine.SetWareReceiverForTesting(&ReceiveWare, &engine);
    PutInBag(*trader, Potion({{kIngredientHea, 3}}), 0, 0);
    PutInBag(*trader, Potion({{kIngredientMan, 3}}), 0, 1);
    PutInBag(*trader, Potion({{kIngredientSta, 3}}), 0, 2);
    // Far more than a potion costs, so the purchase cannot fail for lack of money.
    player->money = 100000;
    EXPECT_TRUE(Ware(0, 0, 14));
    ItemRecord restocked;
    // Looks in the place ReceiveWare fills. The two unsold potions hold other ingredients, so they
    // do not stand in for the one bought.
    ASSERT_TRUE(engine.TakeItem(1, kTrader, 1, 0, &restocked, true)) << "a new ware";
    EXPECT_EQ(restocked.attributes[0].id, kIngredientHea);
    // The end mark in the second slot shows that the new potion holds that one ingredient and no
    // other.
    EXPECT_EQ(restocked.attributes[1].id, kAttributeEnd);
}

TEST_F(TradeServiceTest, AStackIsSoldWholeByDroppingOrInTheSellMode)
{
    const ItemRecord stack = Item(shafts, 20);
    const int price = SellPrice(stack);
    // The slack of one coin per piece allows for rounding: if a single piece sold for 3, the stack
    // would have to bring at least 40. A price for one piece alone would fall short.
    EXPECT_GE(price, 20 * SellPrice(Item(shafts, 1)) - 20) << "the price of all 20";

    game.players[0].heldItem = stack;
    EXPECT_TRUE(Ware(5, 5, 2));
    EXPECT_EQ(player->money, price);
    EXPECT_TRUE(game.players[0].heldItem.IsEmpty());
    EXPECT_EQ(trader->inventory.bag.count, 0u) << "a sold item is gone";

    PutInBag(*player, stack, 3, 3);
    // The stack lies at 3,3 and is two cells high, so this click hits its lower cell; any covered
    // cell must select the item.
    EXPECT_TRUE(Own(3, 4, 15));
    EXPECT_EQ(player->money, 2 * price);
    EXPECT_EQ(player->inventory.bag.count, 0u);

    // The trader refuses what is not identified: nothing changes.
    PutInBag(*player, Unknown(ruby), 0, 0);
    EXPECT_TRUE(Own(0, 0, 15));
    EXPECT_EQ(Messages(), Only("SellResult_NotIdentified"));
    EXPECT_EQ(player->inventory.bag.count, 1u);
    // The same refusal is tried by dropping. The item must stay on the cursor, because a refused
    // sale may not swallow it.
    game.players[0].heldItem = Unknown(ruby);
    EXPECT_TRUE(Ware(0, 0, 2));
    EXPECT_EQ(Messages(), Only("SellResult_NotIdentified"));
    EXPECT_EQ(game.players[0].heldItem.type, ruby);
    EXPECT_EQ(player->money, 2 * price);
}

TEST_F(TradeServiceTest, IdentificationCostsTheTradePriceOfFifty)
{
    PutInBag(*player, Unknown(ruby), 1, 1);
    // One coin below the price of 87, so this is the highest sum that must still be refused.
    player->money = 86;
    EXPECT_TRUE(Own(1, 1, 16));
    EXPECT_EQ(Messages(), Only("Identify_NotEnoughMoney"));
    EXPECT_FALSE(player->inventory.bag.data[0].item.IsIdentified());

    player->money = 100;
    EXPECT_TRUE(Own(1, 1, 16));
    EXPECT_EQ(Messages(), Only("Identify_Identified"));
    EXPECT_EQ(player->money, 13) << "50 x 350 / 200 = 87.5, cut to 87";
    ASSERT_EQ(player->inventory.bag.count, 1u);
    EXPECT_TRUE(player->inventory.bag.data[0].item.IsIdentified());
    // The item is identified where it lies and does not move to another cell.
    EXPECT_EQ(player->inventory.bag.data[0].x, 1);

    EXPECT_TRUE(Own(1, 1, 16));
    EXPECT_EQ(Messages(), Only("Identify_AlreadyId"));
    EXPECT_EQ(game.console.lines.size(), 0u);
    EXPECT_EQ(player->money, 13);
}

TEST_F(TradeServiceTest, RepairForMoneyRestoresTheDurability)
{
    // For a weapon the count is its remaining durability. At 60 of 60 there is nothing to restore,
    // so the repair is refused before money matters.
    PutInBag(*player, Item(blade, 60), 0, 0);
    EXPECT_TRUE(Own(0, 1, 17));
    EXPECT_EQ(Messages(), Only("CannotBeRepaired"));

    player->inventory.bag.data[0].item.count = 30;
    // The price is taken while the blade is at 30, the state the shop will charge for; after the
    // repair it could no longer be asked.
    const int price = engine.GetRepairPrice(0, player->inventory.bag.data[0].item);
    player->money = price - 1;
    EXPECT_TRUE(Own(0, 1, 17));
    EXPECT_EQ(Messages(), Only("Repair_NotEnoughMoney"));
    EXPECT_EQ(player->inventory.bag.data[0].item.count, 30);

    player->money = price;
    EXPECT_TRUE(Own(0, 1, 17));
    EXPECT_EQ(player->money, 0);
    EXPECT_EQ(player->inventory.bag.data[0].item.count, 60);

    // The Smith skill works without a shop, never with one.
    player->inventory.bag.data[0].item.count = 30;
    EXPECT_TRUE(Own(0, 0, 19));
    EXPECT_EQ(player->inventory.bag.data[0].item.count, 30);
    game.players[0].panelMode = 0;
    // Without a shop the repair is paid in stamina instead of money, so the player gets a rank in
    // the skill and enough stamina to spend.
    SetRank(*player, kSkillSmith, 2);
    player->stamina = 1000;
    EXPECT_TRUE(Own(0, 0, 19));
    EXPECT_EQ(player->inventory.bag.data[0].item.count, 60);
    EXPECT_LT(player->stamina, 1000);
}

TEST_F(TradeServiceTest, TheftNeedsAThiefInTheParty)
{
    ItemType hard = itemkit::MakeType(kItemValuable, "idol", 1);
    hard.DifOfSteal = 0; // never stolen
    const int idol = Add(hard, 1, 1);
    ItemType easy = itemkit::MakeType(kItemValuable, "pearl", 1);
    easy.DifOfSteal = 1000; // always stolen
    const int pearl = Add(easy, 1, 1);
    PutInBag(*trader, Item(pearl), 0, 0);

    // Nobody of the party steals: nothing happens, nothing is said.
    player->partyLeader = 0;
    EXPECT_TRUE(Ware(0, 0, 18));
    EXPECT_EQ(trader->inventory.bag.count, 1u);
    EXPECT_TRUE(Messages().empty());

    // A companion thief is enough.
    Being& companion = AddBeing(*level, 40, 320, 320, 0);
    SetRank(companion, kSkillSteal, 2);
    SetRank(*player, kSkillSteal, 2);
    EXPECT_TRUE(Ware(0, 0, 18));
    EXPECT_EQ(trader->inventory.bag.count, 0u);
    EXPECT_EQ(player->inventory.bag.count, 1u);
    // A successful theft counts as an attempt as well.
    EXPECT_EQ(trader->behaviour.stealAttempts, 1);

    // Rank 2: every failure is noticed; the shop closes and the dialogue learns it.
    trader->dialog = std::make_unique<TestDialog>();
    // With a difficulty of 0 the theft must fail, which leads to the noticed branch. The dialogue
    // is attached beforehand so that there is one to receive the variable.
    PutInBag(*trader, Item(idol), 0, 0);
    EXPECT_TRUE(Ware(0, 0, 18));
    EXPECT_EQ(Messages(), Only("Steal_Fail_Bad"));
    EXPECT_NE(std::find(game.trace.begin(), game.trace.end(), "variable 30 StealingDetected=1"), game.trace.end());
    ASSERT_EQ(game.panels.size(), 1u);
    // The one panel request recorded carries mode 0, which closes the shop.
    EXPECT_EQ(game.panels[0][1], 0);
    EXPECT_EQ(trader->inventory.bag.count, 1u);
}

TEST_F(TradeServiceTest, ASkilledThiefIsNoticedOnASecondRoll)
{
    ItemType hard = itemkit::MakeType(kItemValuable, "idol", 1);
    hard.DifOfSteal = 0;
    const int idol = Add(hard, 1, 1);
    player->partyLeader = 0;
    SetRank(*player, kSkillSteal, 3);
    // The chance in percent of being noticed after a failed theft: six points for each point of
    // skill above 10, so a skill of 15 would give 30.
    const int term = std::max(0, 6 * (player->GetAttribute(kSkillSteal) - 10));
    // Rolls start at 1, so a term of 0 would leave no roll that is noticed. The term must also
    // stay below 100, or no seed exists for term + 1.
    ASSERT_GT(term, 0);
    PutInBag(*trader, Item(idol), 0, 0);
    // The two rolls sit on either side of the limit: a roll equal to the term is noticed, one
    // higher is not. The idol stays with the trader after both failures, so it is placed just
    // once.
    for (auto [roll, noticed] : {std::pair{term, true}, std::pair{term + 1, false}}) {
        SCOPED_TRACE(roll);
        // The noticed theft of the first pass closes the shop, so it is opened anew for the
        // second.
        OpenShop();
        // The first roll, 50, goes to the theft itself and fails at difficulty 0; the second
        // decides whether it is noticed. Seeding comes directly before the click, since any draw
        // in between would shift both.
        GameSRand(SeedForRolls({50, roll}));
        EXPECT_TRUE(Ware(0, 0, 18));
        EXPECT_EQ(Messages(), Only(noticed ? "Steal_Fail_Bad" : "Steal_Fail_Good"));
    }
    EXPECT_EQ(game.panels.size(), 1u) << "only the noticed theft closed the shop";
}

TEST_F(TradeServiceTest, MixingNeedsAlchemyByTheIngredients)
{
    game.players[0].panelMode = 0;
    struct Case {
        const char* what;
        ItemRecord held, target;
        int rank;
        const char* message; // null: mixed
    };
    // The cases place the needed rank at 2 for one and one, 3 for two and one, and 4 for three and
    // two. The last mix shows the order of the checks: rank 3 is told its skill is too low, and
    // only rank 4 learns that the mix is impossible. A shared ingredient is refused even at rank
    // 4.
    const Case cases[] = {
        {"one and one at rank 1", Potion({{240, 1}}), Potion({{241, 1}}), 1, "MixPotion_LowAbil"},
        {"one and one at rank 2", Potion({{240, 1}}), Potion({{241, 1}}), 2, nullptr},
        {"two and one at rank 2", Potion({{240, 1}, {242, 1}}), Potion({{241, 1}}), 2, "MixPotion_LowAbil"},
        {"two and one at rank 3", Potion({{240, 1}, {242, 1}}), Potion({{241, 1}}), 3, nullptr},
        {"three and two at rank 3", Potion({{240, 5}, {242, 5}, {243, 5}}), Potion({{241, 5}, {244, 5}}), 3,
         "MixPotion_LowAbil"},
        {"three and two at rank 4", Potion({{240, 5}, {242, 5}, {243, 5}}), Potion({{241, 5}, {244, 5}}), 4,
         "MixPotion_Impossible"},
        {"the same ingredient", Potion({{240, 1}}), Potion({{240, 1}}), 4, "MixPotion_Impossible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied in each pass, so that the target is the only item there and can be read at index
        // 0.
        player->inventory.bag.count = 0;
        PutInBag(*player, c.target, 4, 4);
        game.players[0].heldItem = c.held;
        SetRank(*player, 85, c.rank);
        // The flag 0x1000 asks for mixing; the same drop without it swaps the two potions, as the
        // end of this test shows.
        EXPECT_TRUE(Own(4, 4, 2, 0x1000));
        ASSERT_EQ(player->inventory.bag.count, 1u);
        const ItemRecord& there = player->inventory.bag.data[0].item;
        if (c.message != nullptr) {
            EXPECT_EQ(Messages(), Only(c.message));
            // A refused mix must leave both potions as they were, the one in the bag and the one
            // on the cursor.
            EXPECT_EQ(there.attributes[0].id, c.target.attributes[0].id);
            EXPECT_EQ(game.players[0].heldItem.attributes[0].id, c.held.attributes[0].id);
        } else {
            EXPECT_TRUE(Messages().empty());
            // The ingredients of the mixed pairs differ, so none merge and their numbers add up:
            // two and one give three.
            EXPECT_EQ(there.AttributeCount(), c.held.AttributeCount() + c.target.AttributeCount());
            EXPECT_TRUE(game.players[0].heldItem.IsEmpty()) << "both single potions became one";
        }
    }
    // With the primary button the potions swap instead.
    player->inventory.bag.count = 0;
    PutInBag(*player, Potion({{241, 1}}), 4, 4);
    game.players[0].heldItem = Potion({{240, 1}});
    EXPECT_TRUE(Own(4, 4, 2));
    EXPECT_EQ(player->inventory.bag.data[0].item.attributes[0].id, 240);
    EXPECT_EQ(game.players[0].heldItem.attributes[0].id, 241);
}

TEST_F(TradeServiceTest, PrevisionIdentifiesTheWholeBagOnAnUnknownItem)
{
    game.players[0].panelMode = 0;
    // Rank, spell and mana are all in place before the first click, so the unchanged mana there is
    // due to the known item and not to a caster unable to cast.
    SetRank(*player, 73, 2);
    player->attribs.SpellsFlags[20] = 1;
    player->mana = 1000;
    PutInBag(*player, Item(ruby), 0, 0);
    EXPECT_TRUE(Own(0, 0, 8));
    EXPECT_EQ(player->mana, 1000) << "a known item costs nothing";

    PutInBag(*player, Unknown(ruby), 1, 0);
    PutInBag(*player, Unknown(blade), 2, 0);
    // One click on the ruby must also identify the blade next to it, which the loop over the whole
    // bag checks.
    EXPECT_TRUE(Own(1, 0, 8));
    EXPECT_LT(player->mana, 1000);
    for (const BagEntry& entry : player->inventory.bag)
        EXPECT_TRUE(entry.item.IsIdentified()) << entry.x;

    // Not while a shop is open.
    PutInBag(*player, Unknown(ruby), 3, 0);
    OpenShop();
    // The earlier cast already used some mana, so the comparison needs the current value and not
    // 1000.
    const int mana = player->mana;
    EXPECT_TRUE(Own(3, 0, 8));
    EXPECT_EQ(player->mana, mana);
}

} // namespace
