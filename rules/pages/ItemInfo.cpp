// The item-info box ("iteminfoboxdt_uic"): the name, picture, values,
// usability, attributes and description of one item, and its destroy button.
#include <climits>
#include <cstdio>
#include <string>

#include "foundation/LocalizedTexts.h"
#include "foundation/StrUtil.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/pages/PageTexts.h"
#include "rules/pages/PagesLink.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Shows one item in the info box, working from a copy so that the real item is not changed.
// ShowItemInfo fetches the copy through LookAtSource, identifies it, and stores source and copy in
// the itemInfo members once no check can fail any more; then it fills the windows, the button and
// the picture. IsShownItemInPlace repeats the fetch and the identification with the stored source
// and compares the result with the stored copy. The two must prepare the copy in the same way, or
// an unchanged item would seem to have gone.
constexpr const char* kPanel = "iteminfoboxdt_uic";
constexpr const char* kNameWindow = "itemname_dw";
constexpr const char* kLinesWindow = "iteminfo_sb";
constexpr const char* kPictureArea = "iteminfo_ia";
constexpr const char* kFloatBox = "graphics\\UI\\iteminfobox-float-box.gfx";
constexpr int kPanelChest = 2;
constexpr int kPanelShop = 4;

std::u16string Widen(const char* npText)
{
    std::u16string out;
    // The cast to uint8_t keeps bytes above 127 positive: 0xE4 becomes 0x00E4, where a signed char
    // would be widened to 0xFFE4. The text must not be null.
    for (const char* p = npText; *p != 0; ++p)
        out.push_back(char16_t(uint8_t(*p)));
    return out;
}

std::u16string Number(int value)
{
    // Enough for the longest int, "-2147483648", which takes 11 characters and the terminating
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return Widen(text);
}

std::u16string OneDecimal(float value)
{
    // Room for the largest float, which has 39 digits before the point.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return Widen(text);
}

// Fills the lines of the box.
class InfoLines {
public:
    InfoLines(RulesSession& session, RulesPages& pages) : _session(session), _pages(pages) {}

    // A value line: one float box with the label and the value; left out
    // when either text is missing.
    void Add(const char* npLabelId, const std::u16string& value, const char* npPrefix)
    {
        // The label is looked up before the box is opened, so a missing text leaves no empty float
        // box behind.
        const char16_t* label = pages::FindText(&_session, npLabelId);
        if (label == nullptr || _pages.OpenFloatBox(kLinesWindow, kFloatBox, npPrefix) == nullptr)
            return;
        // The prefix given to OpenFloatBox also names the windows inside it: "price" leads to
        // "priceiibfb-name_dw" and "priceiibfb-value_dw". Lines shown together therefore need
        // different prefixes.
        const std::string prefix = npPrefix;
        _pages.AddText((prefix + "iibfb-name_dw").c_str(), label, nullptr, 0, 0, 0);
        _pages.AddText((prefix + "iibfb-value_dw").c_str(), value.c_str(), nullptr, 0, 0, 0);
    }
    // A value formatted from a localized text; missing: no line.
    void AddFormatted(const char* npLabelId, const char* npValueId, std::initializer_list<FormatArg> args,
                      const char* npPrefix)
    {
        std::u16string value;
        if (pages::FormatText(&_session, value, npValueId, args))
            Add(npLabelId, value, npPrefix);
    }
    // A plain line of the window, coloured (0: the window's colour).
    void AddPlain(const char16_t* npText, uint32_t colour = 0)
    {
        // Null is accepted so that the result of a text lookup can be passed on untested.
        if (npText != nullptr)
            _pages.AddText(kLinesWindow, npText, nullptr, 0, 0, colour);
    }

private:
    RulesSession& _session;
    RulesPages& _pages;
};

// A "SkillLevel_%d" text with its first character mapped; null when missing.
bool MasteryText(RulesSession& session, LocalizedTexts* npTexts, int mastery, std::u16string& out)
{
    // Required levels count from 0 and the texts from 1: level 0 reads "SkillLevel_1".
    const char16_t* text = pages::FindTextOf(&session, "SkillLevel_%d", mastery + 1);
    if (text == nullptr)
        return false;
    out = text;
    if (npTexts != nullptr && !out.empty())
        out[0] = npTexts->MapChar(out[0]);
    return true;
}

// A copy of the item at a source of the box (looked at, not taken): kind 1
// or 3 the being's place and index, kind 2 the open shop's ware or the open
// chest's item under the cell, kind 0 the level's stored item of that
// unique id. False when there is none.
bool LookAtSource(RulesEngine& rules, RulesSession& session, int local, int levelSlot, int being, int sourceKind,
                  int place, int index, ItemRecord& item)
{
    // The level must exist for every kind, even though just kinds 0 and 2 read its stored items.
    Level* level = rules.FindLevel(levelSlot);
    if (level == nullptr)
        return false;
    switch (sourceKind) {
    case 1:
    // The last argument, true, asks for a look: the item stays where it is.
    case 3: return rules.TakeItem(levelSlot, being, place, index, &item, true);
    case 2: {
        const PlayerSlot* player = session.GetPlayer(local);
        if (player == nullptr)
            return false;
        // The same source kind serves shop and chest, and the player's panel mode tells them
        // apart. For a shop the masked low part of the target handle is the trader's being index,
        // looked up in the viewer's own level slot.
        if (player->panelMode == kPanelShop) {
            const int trader = int(uint32_t(player->panelTarget) & objecthandle::kIndexMask);
            return rules.TakeItem(levelSlot, trader, place, index, &item, true);
        }
        if (player->panelMode != kPanelChest)
            return false;
        const int stored = rules.FindChestItemAt(levelSlot, player->panelTarget, place, index);
        // The result is an index into the level's stored items; a negative one means the cell is
        // empty. Both bounds are tested before the array is read.
        if (stored < 0 || uint32_t(stored) >= level->groundItems.count)
            return false;
        item = level->groundItems.data[stored].item;
        return true;
    }
    case 0: {
        // The unique id arrives in two halves, place being the upper 32 bits: place 1 and index 2
        // give 0x100000002. Without the casts to uint32_t a negative index would be sign-extended
        // and overwrite the upper half.
        const uint64_t id = (uint64_t(uint32_t(place)) << 32) | uint32_t(index);
        const int stored = level->FindGroundItem(id);
        if (stored < 0)
            return false;
        item = level->groundItems.data[stored].item;
        return true;
    }
    default: return false;
    }
}

} // namespace

bool RulesEngine::IsShownItemInPlace()
{
    // Source kinds start at 0, so a negative value stands for no item shown.
    if (_session == nullptr || itemInfoSource < 0)
        return false;
    const int local = _session->GetLocalPlayerSlot();
    int levelSlot = -1, being = -1;
    ItemRecord item;
    if (!_session->GetPlayerBeing(local, &levelSlot, &being) || FindBeing(levelSlot, being) == nullptr ||
        !LookAtSource(*this, *_session, local, levelSlot, being, itemInfoSource, itemInfoPlace, itemInfoIndex, item))
        return false;
    // The stored copy was taken after this same step. Comparing the item without it could report a
    // difference that is due to identification alone.
    AutoIdentify(levelSlot, being, item);
    return item == itemInfoItem;
}

bool RulesEngine::ShowItemInfo(int sourceKind, int place, int index)
{
    RulesPages* pages = _session != nullptr ? _session->GetPages() : nullptr;
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (pages == nullptr || items == nullptr)
        return false;
    // 1. The local player's controlled being, and a copy of the item.
    const int local = _session->GetLocalPlayerSlot();
    int levelSlot = -1, being = -1;
    if (!_session->GetPlayerBeing(local, &levelSlot, &being))
        return false;
    // LookAtSource needs the level, and the later steps use the being for identification, seal
    // values and usability.
    if (FindLevel(levelSlot) == nullptr || FindBeing(levelSlot, being) == nullptr)
        return false;
    ItemRecord item;
    if (!LookAtSource(*this, *_session, local, levelSlot, being, sourceKind, place, index, item))
        return false;
    const ItemType* type = items->GetType(item.type);
    // The type is used without further tests from here on, so an empty item or an unknown type
    // ends the call. Nothing has been stored or drawn yet, and an earlier box keeps its content.
    if (item.IsEmpty() || type == nullptr)
        return false;
    // 2. Only the copy is identified.
    AutoIdentify(levelSlot, being, item);
    // An item that stays unidentified gets a message instead of a box; the stored source still
    // describes the item shown before.
    if (items->IsUnidentified(item)) {
        MessageToPlayer(local, 1, "ShowInfo_NotIdentified");
        return false;
    }
    // 3.
    itemInfoSource = sourceKind;
    // Stored after the last early return, so the members describe the item the box really shows.
    // They are also what IsShownItemInPlace passes back to LookAtSource.
    itemInfoPlace = place;
    itemInfoIndex = index;
    itemInfoItem = item;
    LocalizedTexts* texts = items->GetLinks().texts;

    // 4. The name in its colour.
    if (pages->ClearTexts(kNameWindow)) {
        std::u16string text;
        // The name passes 255 where the attribute lines below pass their slot number.
        if (items->GetItemName(text, &item))
            pages->AddText(kNameWindow, text.c_str(), nullptr, 0, 0, pages->GetItemNameColour(item, 255));
    }

    // 5. The value lines.
    if (pages->HasTextWindow(kLinesWindow)) {
        // Float boxes and plain lines are cleared by separate calls; leaving one out would mix the
        // previous item's lines with the new ones.
        pages->ClearFloatBoxes(kLinesWindow);
        pages->EmptyTextWindow(kLinesWindow);
        InfoLines lines(*_session, *pages);
        int maximum = 0;
        const int quantity = items->GetQuantityKind(&item, item.type, &maximum);
        // The item's own price decides: a scroll's comes from its spell.
        if (const int price = GetItemPrice(-1, item, INT_MAX, 1, false); type->itemClass != kItemMoney && price != 0)
            lines.AddFormatted("ItemInfo_Price", "ItemInfo_Price2", {price}, "price");
        // The kind of quantity decides what count means: wear, pieces in a stack, money or seal
        // uses. An item of another kind gets no line here.
        switch (quantity) {
        case kQuantityDurability:
            // Without a maximum there is no pair of numbers to print, so a fixed text takes its
            // place.
            if (item.maximum > 0)
                lines.AddFormatted("ItemInfo_Durab", "ItemInfo_Durab2", {item.count, item.maximum}, "durability");
            else
                lines.AddFormatted("ItemInfo_Durab", "ItemInfo_Durab2_Ind", {}, "durability");
            break;
        case kQuantityStack:
            lines.Add("ItemInfo_NumItems", Number(item.count), "numItems");
            break;
        case kQuantityMoney:
            lines.AddFormatted("ItemInfo_Money", "ItemInfo_Money2", {item.count}, "money");
            break;
        case kQuantitySealUses:
            // A seal with no uses left shows no line, not a zero.
            if (item.count > 0)
                lines.AddFormatted("ItemInfo_NumSpells", "ItemInfo_NumSpells2", {item.count, item.maximum},
                                   "numSpells");
            break;
        default:
            break;
        }
        std::u16string mastery;
        // At most one of these branches runs, which is why armour and weapon can share the prefix
        // "reqMastery".
        if (IsArmourLikeClass(type->itemClass)) {
            lines.Add("ItemInfo_Armour_Quality", Number(items->GetArmourQuality(item)), "armourQuality");
            lines.Add("ItemInfo_Armour_Speed", OneDecimal(type->armour.RZO), "armourSpeed");
            if (MasteryText(*_session, texts, type->armour.ReqLevel, mastery))
                lines.Add("ItemInfo_Armour_Mastery", mastery, "reqMastery");
        } else if (type->itemClass == kItemWeapon) {
            lines.Add("ItemInfo_Weap_Damage",
                      Number(items->GetWeaponMinDamage(item)) + u" - " + Number(items->GetWeaponMaxDamage(item)),
                      "weapDamage");
            lines.Add("ItemInfo_Weap_Accuracy", Number(items->GetWeaponAccuracy(item)), "weapAccuracy");
            lines.Add("ItemInfo_Weap_Speed", OneDecimal(type->weapon.RZA), "weapSpeed");
            if (MasteryText(*_session, texts, type->weapon.ReqLevel, mastery))
                lines.Add("ItemInfo_Weap_Mastery", mastery, "reqMastery");
        } else if (type->itemClass == kItemSeal) {
            SpellInfo info;
            // The box's item goes along with kSpellSeal, and the values are worked out for the
            // viewing being. The power bounds exist for seals only. When the call fails, both seal
            // lines are left out.
            if (GetSpellInfo(levelSlot, being, kSpellSeal, &item, &info)) {
                lines.Add("ItemInfo_Seal_Damage", Number(info.powerMin) + u" - " + Number(info.powerMax),
                          "sealDamage");
                lines.Add("ItemInfo_Seal_Mana", Number(info.manaCost), "sealMana");
            }
        }
        // A scroll keeps its spell id in the value of its first attribute, and the id must lie in
        // 0..69. A scroll that fails this leaves spell null and gets neither the school lines here
        // nor a description in step 8.
        const bool scrollSpell = type->itemClass == kItemScroll &&
                                 item.attributes[0].id == kAttributeScrollSpell && item.attributes[0].value >= 0 &&
                                 item.attributes[0].value < kSpellCount;
        const SpellDefinition* spell = scrollSpell ? GetSpellDefinition(item.attributes[0].value) : nullptr;
        if (spell != nullptr) {
            const SkillDefinition* school = GetSkillDefinition(SchoolSkill(spell->school));
            char id[80];
            // The text id is built from the school's skill name; snprintf cuts a name that would
            // not fit the buffer.
            std::snprintf(id, sizeof id, "ScrollAbil_%s", school != nullptr ? school->name : "");
            if (const char16_t* schoolText = pages::FindText(_session, id))
                lines.Add("ItemInfo_Scroll_MagicType", std::u16string(schoolText), "scrollMagicType");
            // The circle is the least school level that casts the spell, so it is printed with the
            // rank names of the magic schools.
            if (const char16_t* circle = pages::FindTextOf(_session, "MagicSkillLevel_%d", spell->circle))
                lines.Add("ItemInfo_Scroll_ReqAbilLevel", std::u16string(circle), "scrollReqAbilLevel");
        }

        // 6. Why the local player cannot use it.
        const char* reason = nullptr;
        // CanUseItem hands back the id of a text, not the text. A refusal without a reason adds no
        // line.
        if (!CanUseItem(levelSlot, being, item, &reason) && reason != nullptr)
            lines.AddPlain(pages::FindText(_session, reason));

        // 7. The magic attributes.
        if (type->itemClass != kItemPotion && item.IsIdentified()) {
            bool any = false;
            // The slot bound is tested first, so a full attribute list without an end mark is not
            // read past its last slot.
            for (int slot = 0; slot < kItemAttributeSlots && item.attributes[slot].id != kAttributeEnd; ++slot) {
                std::u16string text;
                // Skipping empty descriptions also guarantees the first character that is mapped
                // below.
                if (!items->GetAttributeDescription(text, item, slot) || text.empty())
                    continue;
                if (texts != nullptr)
                    text[0] = texts->UnmapChar(text[0]);
                lines.AddPlain(text.c_str(), pages->GetItemNameColour(item, slot));
                any = true;
            }
            // The blank line separates the attributes from the description, so it is left out when
            // no attribute was printed.
            if (any)
                lines.AddPlain(u" ");
        }

        // 8. The description.
        if (type->itemClass != kItemScroll) {
            // Descriptions are found by the type's internal name; for a potion GetPotionNameId
            // supplies the name to look for.
            std::string name = type->name;
            if (type->itemClass == kItemPotion)
                items->GetPotionNameId(name, item);
            if (const ItemDescription* description = items->FindDescription(name.c_str()))
                lines.AddPlain(description->description.c_str());
        } else if (spell != nullptr) {
            if (const char16_t* description = pages::FindTextOf(_session, "SpellDesc_%d", item.attributes[0].value)) {
                // The level put into the spell text is the local player's own in that school, and
                // 0 when the being cannot be found.
                int value = 0;
                int ownLevel = -1, own = -1;
                if (_session->GetPlayerBeing(local, &ownLevel, &own))
                    if (Being* self = FindBeing(ownLevel, own))
                        value = self->GetAttribute(SchoolSkill(spell->school), nullptr, 0);
                lines.AddPlain(pages::ReplaceLevelMarker(description, value).c_str());
            }
        }
    }

    // 9. The destroy button.
    SetButtonState("itemdestroy_btr", DestroyItem(local, sourceKind, place, index, true) ? "normal" : "unuse", 0,
                   false);

    // 10. The large picture.
    _session->RemoveItemFromArea(kPanel, kPictureArea, nullptr);
    // The previous picture has been removed already, so a picture that fails to load leaves the
    // area empty and does not show the wrong item.
    if (UIItemGfx* picture = LoadItemInfoPicture(item))
        _session->PutItemIntoArea(kPanel, kPictureArea, picture, nullptr);

    // 11.
    pages->HideTooltipAndTextBoxes();
    pages->UpdateMouseCursor(true, false);
    // Activated after the windows, button and picture are set, so the box comes up with its new
    // content.
    pages->ActivateComponent(kPanel);
    _session->PlayPlayerSound(local, "UI\\open_ItemInfobox", true);
    return true;
}
