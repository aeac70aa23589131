// What a being wears shows on its picture: a layered player character gets
// the item's layer (and loses the default clothing it covers); other
// characters whose type lists equipment graphics get them attached to their
// layer chain.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"

namespace {

constexpr int kLayeredType = 1;
constexpr int kPictureNameSize = 1000;
constexpr int kLookSuffixLength = 6; // the variant and quality suffix, such as "_v1_k1"

constexpr int kPriest = 0;
constexpr int kPaladin = 1;
const char* const kPriestSkirt = "sukneNormal";
const char* const kPriestSleeves = "rukavyNormalni";
const char* const kPriestHood = "kapucenandana";
const char* const kPaladinApron = "zasteraNormal";

// Equipment slots whose items never show: quiver, rings, neck and belt.
bool SlotShowsNoLayer(int slot)
{
    return slot == kSlotQuiver || slot == kSlotRing1 || slot == kSlotRing2 || slot == kSlotNeck || slot == kSlotBelt;
}

// The default layers the item covers, given by the keep flags; calls `change`
// with each layer name to take away or give back.
template <class Change>
void ForCoveredDefaults(int characterClass, int itemClass, bool keepSkirt, bool keepSleeves, bool keepHood,
                        Change change)
{
    if (itemClass == kItemArmour) {
        if (!keepSkirt) {
            if (characterClass == kPriest)
                change(kPriestSkirt);
            else if (characterClass == kPaladin)
                change(kPaladinApron);
        }
        if (!keepSleeves && characterClass == kPriest)
            change(kPriestSleeves);
    } else if (itemClass == kItemHelmet) {
        if (!keepHood && characterClass == kPriest)
            change(kPriestHood);
    }
}

// Whether one of the being's equipment slots other than `slot` holds an
// item of a type the list names.
bool WornElsewhere(Being& being, int slot, const std::vector<int32_t>& types)
{
    for (int other = 0; other < kEquipmentSlots; ++other) {
        if (other == slot)
            continue;
        const ItemRecord& worn = being.inventory.equipment[other];
        if (!worn.IsEmpty())
            for (int32_t type : types)
                if (type == worn.type)
                    return true;
    }
    return false;
}

bool Lists(const std::vector<int32_t>& types, int type)
{
    for (int32_t t : types)
        if (t == type)
            return true;
    return false;
}

// Puts on (`add`) or takes off the layers an item shows on the being: on a
// layered character the item's own layer, with the default clothing it
// covers going the other way; otherwise the equipment graphics its type lists.
void ChangeItemLayers(RulesEngine& engine, ItemDatabase* items, Being& being, const ItemRecord& item,
                      int equipmentSlot, int flag, bool add)
{
    CharType* type = being.charType;
    if (item.IsEmpty() || items == nullptr || type == nullptr)
        return;
    const ItemType* itemType = items->GetType(item.type);
    if (type->LayersType == kLayeredType) {
        if (being.builder == nullptr || SlotShowsNoLayer(equipmentSlot) || itemType == nullptr)
            return;
        if (equipmentSlot == kSlotWeapon && itemType->FirstTypeDataByte() == 0)
            return;
        std::string layer;
        bool keepSkirt = true, keepSleeves = true, keepHood = true;
        if (!engine.GetItemLayerName(item, &layer, &keepSkirt, &keepSleeves, &keepHood))
            return;
        if (add)
            being.builder->AddLayer(layer.c_str());
        else
            being.builder->RemoveLayer(layer.c_str());
        ForCoveredDefaults(type->LayersCharId, itemType->itemClass, keepSkirt, keepSleeves, keepHood,
                           [&](const char* covered) {
                               if (add)
                                   being.builder->RemoveLayer(covered);
                               else
                                   being.builder->AddLayer(covered);
                           });
        being.RebuildGfx(flag != 0);
        return;
    }
    if (being.gfx == nullptr || (add && being.GetLinks().gfx == nullptr))
        return;
    for (const CharTypeLayer& entry : type->GetLayers()) {
        if (!Lists(entry.itemTypes, item.type) || WornElsewhere(being, equipmentSlot, entry.itemTypes))
            continue;
        const std::string path = "Animations\\" + entry.name + ".chr";
        if (!add) {
            being.gfx->RemoveLayersNamed(path.c_str());
            continue;
        }
        std::unique_ptr<BeingCharacterGfx> layer =
            being.GetLinks().gfx->CreateCharacterGfx(path.c_str(), kGfxExtraLayer);
        if (layer != nullptr)
            being.gfx->AddLayer(std::move(layer));
    }
}

} // namespace

bool RulesEngine::GetItemLayerName(const ItemRecord& item, std::string* npLayer, bool* npKeepSkirt,
                                   bool* npKeepSleeves, bool* npKeepHood)
{
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    if (item.IsEmpty() || items == nullptr)
        return false;
    char picture[kPictureNameSize] = {};
    if (!items->GetPictureName(item, picture, kPictureNameSize, false))
        return false;
    std::string name = picture;
    const size_t slash = name.find('\\');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.compare(0, 2, "i_") == 0)
        name.erase(0, 2);
    // Every quality grade of one look shares one layer.
    const size_t n = name.size();
    if (n > 3 && name[n - 3] == '_' && name[n - 2] == 'k' && name[n - 1] >= '0' && name[n - 1] <= '9') {
        if (name[n - 1] == '2' || name[n - 1] == '3')
            name[n - 1] = '1';
        else if (name[n - 1] == '5')
            name[n - 1] = '4';
    }

    bool keepSkirt = true, keepSleeves = true, keepHood = true;
    const std::string look = name.size() > kLookSuffixLength ? name.substr(0, name.size() - kLookSuffixLength) : name;
    if (StrCmpI(look.c_str(), "rytirska_zbroj") == 0 || StrCmpI(look.c_str(), "RytirskaZbroj") == 0) {
        keepSkirt = false;
        keepSleeves = false;
    } else if (StrCmpI(look.c_str(), "dratena_zbroj") == 0 || StrCmpI(look.c_str(), "DratenaZbroj") == 0) {
        keepSleeves = false;
    } else if (StrCmpI(look.c_str(), "helma") == 0) {
        keepHood = false;
    }
    if (npLayer != nullptr)
        *npLayer = name;
    if (npKeepSkirt != nullptr)
        *npKeepSkirt = keepSkirt;
    if (npKeepSleeves != nullptr)
        *npKeepSleeves = keepSleeves;
    if (npKeepHood != nullptr)
        *npKeepHood = keepHood;
    return true;
}

void RulesEngine::AddItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag)
{
    ChangeItemLayers(*this, _session != nullptr ? _session->GetItemDatabase() : nullptr, being, item, equipmentSlot,
                     flag, true);
}

void RulesEngine::RemoveItemLayers(Being& being, const ItemRecord& item, int equipmentSlot, int flag)
{
    ChangeItemLayers(*this, _session != nullptr ? _session->GetItemDatabase() : nullptr, being, item, equipmentSlot,
                     flag, false);
}
