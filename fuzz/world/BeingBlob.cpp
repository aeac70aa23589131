// Fuzz target: being blobs of every form on arbitrary bytes.
//
// The input is read into a being that holds a little of everything. A
// refused blob must leave the being exactly as it was (its full blob before
// and after compare equal). A blob that is read is written again; that blob
// must read into a fresh being and give the same blob once more. The walkers
// must agree with the reader: a tag they find lies inside the blob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Stream/ByteBuffer.h"
#include "scene/animation/Animation.h"
#include "world/beings/Being.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/items/ItemDatabase.h"

namespace {

using Bytes = std::vector<uint8_t>;

ItemDatabase& Items()
{
    static ItemDatabase* items = [] {
        auto* db = new ItemDatabase;
        const char* names[] = {"sword", "ring", "shield", "flask"};
        const int classes[] = {kItemWeapon, kItemRing, kItemShield, kItemPotion};
        for (int i = 0; i < 4; ++i) {
            db->AddType(classes[i]);
            std::strcpy(db->GetType(i)->name, names[i]);
        }
        db->RecountTypes();
        return db;
    }();
    return *items;
}

// The rules engine's item moves act on the inventory directly.
class Rules : public BeingRules {
public:
    int64_t GetTime() override { return 500000000; }
    int GetExperienceForLevel(Being&, int) override { return 0; }
    void DamageBeing(Being&, int, int, int, int) override {}
    int ApplyResistance(Being&, int, int amount) override { return amount; }
    bool IsHostile(Being&, Being&) override { return true; }
    bool HasNoticed(Being&, Being&) override { return false; }
    void SetBeingState(Being&, int) override {}
    void ResolveBeingOverlaps(Being&, bool) override {}
    void MessageToPlayer(int, int, const char*, int) override {}
    void PlaySoundForPlayer(int, const char*, int, int, int) override {}
    void PlaySoundForAllPlayers(int, const char*, int, int, int) override {}
    bool ReleaseSpell(Being&, bool) override { return false; }
    bool ShootMissile(Being&) override { return false; }
    void StartAttackRecovery(Being&) override {}
    int FindWeaponActionIndex(Being&) override { return -1; }
    const ItemRecord* GetWeapon(Being&, bool* isDefault) override
    {
        if (isDefault != nullptr)
            *isDefault = false;
        return nullptr;
    }
    const ItemRecord* GetWornItem(Being&, int) override { return nullptr; }
    bool CanPlaceItem(Being&, int, int, const ItemRecord&) override { return true; }
    bool TakeItem(Being& being, int place, int index, ItemRecord*, bool) override
    {
        Inventory& inv = being.inventory;
        if (place == kPlaceEquipment && index >= 0 && index < kEquipmentSlots)
            inv.equipment[index].MakeEmpty();
        else if (place == kPlaceStoredWeapons && index >= 0 && index < kStoredWeaponRecords)
            inv.stored[index].MakeEmpty();
        else if (place == kPlaceBelt && index >= 0 && index < kBeltSlots)
            inv.belt[index] = BeltEntry();
        else if (place >= 0 && inv.bag.count > 0)
            inv.bag.RemoveRange(inv.bag.count - 1, 1);
        return true;
    }
    void PlaceItem(Being& being, int place, int index, const ItemRecord& item) override
    {
        Inventory& inv = being.inventory;
        if (item.IsEmpty())
            std::abort(); // empty items are never placed
        if (place == kPlaceEquipment && index >= 0 && index < kEquipmentSlots) {
            inv.equipment[index] = item;
        } else if (place == kPlaceStoredWeapons && index >= 0 && index < kStoredWeaponRecords) {
            inv.stored[index] = item;
        } else if (place == kPlaceBelt && index >= 0 && index < kBeltSlots) {
            inv.belt[index].kind = kBeltItem;
            inv.belt[index].item = item;
        } else if (place >= 0 && index >= 0) {
            const uint32_t at = inv.bag.count;
            if (!inv.bag.Grow(1))
                std::abort();
            ++inv.bag.count;
            inv.bag.data[at] = {item, place, index};
        } else {
            std::abort(); // a place the block cannot name
        }
    }
    void GiveItem(Being&, const ItemRecord&, int) override {}
    bool CanUseItem(Being&, const ItemRecord&, const char**) override { return true; }
    void AddItemDurability(Being&, ItemRecord&, int) override {}
    void AddItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RemoveItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RestockTrader(Being&) override {}
    bool AssignSpellToBelt(int, int, int) override { return false; }
    bool AssignSkillToBelt(int, int, int) override { return false; }
};

class Session : public BeingSession {
public:
    int GetDifficulty() override { return 1; }
    int GetPlayerClass() override { return 0; }
    int GetLocalPlayerSlot() override { return 0; }
    Being* GetLocalPlayerBeing() override { return nullptr; }
    bool IsNetworkClient() override { return false; }
    void SetPlayerUpdateFlags(int, uint32_t) override {}
    void ApplyLocalPlayerEffects() override {}
    int GetMouseMode() override { return 0; }
    void SetMouseMode(int) override {}
    void PlayPlayerSound(int, const char*, bool) override {}
    void UpdateMoneyCounters(int) override {}
    Being* GetBeing(int, int) override { return nullptr; }
    bool IsLoadedWithoutGraphics(int) override { return false; }
    void AddToScene(int, BeingCharacterGfx&) override {}
    void RemoveFromScene(int, BeingCharacterGfx&) override {}
    void AddLevelEvent(int, int, int) override {}
    const Map* GetMap(int) override { return nullptr; }
    LevelGfx* GetScene(int) override { return nullptr; }
    bool IsCameraFollowing(BeingCharacterGfx&) override { return false; }
    void SetCameraFollowing(BeingCharacterGfx&) override {}
    Being* GetLocalPlayerCharacter() override { return nullptr; }
    bool HasDisplayWorkaround() override { return false; }
    bool IsComponentActive(const char*) override { return false; }
    Animation* GetSelectionCircle(SelectionCircle) override { return nullptr; }
    PortraitList* GetPortraits() override { return nullptr; }
    int GetPortraitOption() override { return 0; }
    Portrait* GetPlayerPortrait(bool*) override { return nullptr; }
    void SetPlayerPortrait(Portrait*, bool) override {}
    std::unique_ptr<BeingDialog> CreateDialog() override { return nullptr; }
};

class Dialog : public BeingDialog {
public:
    bool Load(const char*, const char16_t*) override { return true; }
    int GetVarsSaveSize() override { return static_cast<int>(vars.size()); }
    bool SaveVars(uint8_t* out, size_t size) override
    {
        if (size < vars.size())
            return false;
        std::memcpy(out, vars.data(), vars.size());
        return true;
    }
    bool LoadVars(const uint8_t* data, size_t size) override
    {
        vars.assign(data, data + size);
        return true;
    }
    Bytes vars;
};

// Graphics that hold the animations attached to them.
class Gfx : public BeingCharacterGfx {
public:
    bool AddLayer(std::unique_ptr<BeingCharacterGfx>) override { return false; }
    bool SetEventCallback(GfxEventCallback, void*) override { return true; }
    int GetAutomatState() override { return 3; }
    bool IsInDeathState() override { return false; }
    void RespawnCharacter(int, int) override {}
    void GetCentre(int* x, int* y) override { *x = *y = 0; }
    void GetBasePos(int* x, int* y) override { *x = *y = 0; }
    void SetPosition(int, int) override {}
    int GetCreatureType() override { return 0; }
    int GetCurrentMove() override { return -1; }
    bool HasMoveAnimation(int) override { return false; }
    ActionRecord* GetCurrentAction() override { return nullptr; }
    void DoCommand(int, int, int) override {}
    void SetLastInput(int) override {}
    void PlayUniMoveByIndex(const UniMove*, int) override {}
    void SetSpeedRatio(float) override {}
    int64_t GetRemainingMoveTime(bool) override { return 0; }
    int64_t GetNextStepTime(bool, Being*, BeingSpeedFunction) override { return 0; }
    int64_t GetTimeTillSAttackEffective(int, bool, bool, Being*, BeingSpeedFunction) override { return 0; }
    bool ShowDeathAnimation(LevelGfx*) override { return false; }
    bool HasLight() override { return false; }
    void SetLight(Animation* light, bool) override { delete light; }
    void SetGroundAnimation(Animation*) override {}
    bool AttachAnimation(Animation* animation, int) override
    {
        attached.push_back(animation);
        return true;
    }
    void DetachAnimation(Animation* animation) override
    {
        for (size_t i = 0; i < attached.size(); ++i)
            if (attached[i] == animation)
                attached.erase(attached.begin() + static_cast<long>(i--));
    }
    int GetAttachedAnimationCount() override { return static_cast<int>(attached.size()); }
    Animation* GetAttachedAnimation(int index) override { return attached[static_cast<size_t>(index)]; }
    void SetAttachedAnimationVisible(int, bool) override {}
    std::vector<Animation*> attached;
};

class Factory : public CharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char*, int) override { return nullptr; }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override { return nullptr; }
    Animation* CreateEffectAnimation(const char*) override { return new Animation(); }
    void ReleaseEffectAnimation(Animation* animation) override { delete animation; }
    std::string GetAbilitySound(const CharType&, int) override { return ""; }
    BeingMoves* GetMoves(CharType&) override { return nullptr; }
    Animation* LoadAnimation(const char*) override { return nullptr; }
};

struct World {
    Rules rules;
    Session session;
    Factory factory;
    InventoryManager inventory;
    BeingLinks links;
    World()
    {
        inventory.SetItemDatabase(&Items());
        links.items = &Items();
        links.inventory = &inventory;
        links.rules = &rules;
        links.session = &session;
        links.gfx = &factory;
    }
};

// A being of level 1 with graphics, a dialogue, an item, a patrol and
// (withEffect) an effect, so that a refused blob has something to spoil.
std::unique_ptr<Being> MakeBeing(World& world, bool withEffect)
{
    auto being = std::make_unique<Being>(world.links);
    being->levelSlot = 1;
    being->index = 30;
    being->gfx = std::make_unique<Gfx>();
    being->dialog = std::make_unique<Dialog>();
    std::strcpy(being->attribs.name, "orc");
    being->health = 12;
    being->money = 40;
    being->inventory.equipment[kSlotWeapon].type = 0;
    being->inventory.equipment[kSlotWeapon].count = 9;
    if (withEffect)
        being->AddEffect(kEffectCurse, 2, kNotFromItem, 22, kModeAdd, -1, -2.0f, 1000, 0, 0, 0, 0);
    being->behaviour.patrol.Grow(1);
    being->behaviour.patrol.data[being->behaviour.patrol.count++] = {5, 6};
    return being;
}

Bytes Write(Being& being)
{
    ByteBuffer out;
    if (!WriteBeingBlob(being, 0, out))
        std::abort();
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World world;

    // The walkers never point outside the blob.
    for (int tag = 0; tag < 256; ++tag) {
        const int64_t at = FindBeingBlobTag(data, size, 0, tag, kBeingBlobVersion);
        if (at != -1 && (at < 2 || static_cast<size_t>(at) > size || data[at - 1] != tag))
            std::abort();
    }

    auto being = MakeBeing(world, true);
    const Bytes before = Write(*being);
    if (!ReadBeingBlob(*being, data, size)) {
        if (Write(*being) != before)
            std::abort(); // a refused blob changed the being
        return 0;
    }

    const Bytes first = Write(*being);
    // Effects are appended: the second being starts without any.
    auto again = MakeBeing(world, false);
    if (!ReadBeingBlob(*again, first.data(), first.size()) || Write(*again) != first)
        std::abort(); // what the writer writes reads back the same
    return 0;
}
