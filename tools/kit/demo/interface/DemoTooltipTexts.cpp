// The texts of the interface's button tooltips (the HUD, the book tabs, the
// quick weapons and the shop's buttons) and of the money messages. The
// school tabs' tooltips are the schools' names (DemoBookPages.cpp).
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace demo {

void AddDemoTooltipTexts(LocalizedTextsWriter& texts)
{
    texts.Add(u"GainedXMoney", u"You receive %d gold.")
        .Add(u"LostXMoney", u"You pay %d gold.")
        .Add(u"ButtonDesc_Buy", u"Buy")
        .Add(u"ButtonDesc_Sell", u"Sell")
        .Add(u"ButtonDesc_Identify", u"Identify")
        .Add(u"ButtonDesc_Repair", u"Repair")
        .Add(u"ButtonDesc_Steal", u"Steal")
        .Add(u"ButtonDesc_ExitShop", u"Leave the shop")
        .Add(u"Inventory", u"Inventory")
        .Add(u"Tooltip_Journal", u"Journal")
        .Add(u"SpellsAndSkills", u"Spells and skills")
        .Add(u"Tooltip_Stats", u"Character")
        .Add(u"Maps", u"Maps")
        .Add(u"Tooltip_QWeap1", u"First weapon set")
        .Add(u"Tooltip_QWeap2", u"Second weapon set")
        .Add(u"Tooltip_QWeap3", u"Third weapon set")
        .Add(u"Tooltip_DropItem", u"Drop the item")
        .Add(u"Tooltip_DestroyItem", u"Destroy the item")
        .Add(u"Journal_Quests", u"Quests")
        .Add(u"Journal_Notebook", u"Notes")
        .Add(u"Journal_Provebook", u"Proofs")
        .Add(u"UIButton_Inventory", u"Inventory")
        .Add(u"UIButton_GameMenu", u"Game menu")
        .Add(u"UIButton_Exit", u"Quit");
}

} // namespace demo
