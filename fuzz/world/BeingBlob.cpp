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
#include "tests/world/beings/NullBeingLinks.h"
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
class Rules : public NullBeingRules {
public:
    int64_t GetTime() override { return 500000000; }
    int GetExperienceForLevel(Being&, int) override { return 0; }
    bool IsHostile(Being&, Being&) override { return true; }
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
};

class Session : public NullBeingSession {
public:
    bool IsLoadedWithoutGraphics(int) override { return false; }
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
class Gfx : public NullCharacterGfx {
public:
    bool AddLayer(std::unique_ptr<BeingCharacterGfx>) override { return false; }
    int GetAutomatState() override { return 3; }
    void SetLight(Animation* light, bool) override { delete light; }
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
    std::vector<Animation*> attached;
};

class Factory : public NullCharacterGfxFactory {
public:
    Animation* CreateEffectAnimation(const char*) override { return new Animation(); }
    void ReleaseEffectAnimation(Animation* animation) override { delete animation; }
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
