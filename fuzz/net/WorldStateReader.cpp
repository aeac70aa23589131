// The client's world-state reader: any bytes after the type byte are read
// within their length, every index and name checked, and applied to a small
// level copy that keeps what it is told (beings, effects, held item), so that
// later sections act on what earlier ones made.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"

namespace {

class FuzzWorld final : public WorldStateLinks {
public:
    bool BeingExists(int levelSlot, int being) override { return beings.count({levelSlot, being}) != 0; }
    bool GetBeingStatus(int levelSlot, int being, uint8_t* npStatus) override
    {
        auto it = beings.find({levelSlot, being});
        if (it == beings.end())
            return false;
        std::memcpy(npStatus, it->second.data(), worldstate::kStatusSize);
        return true;
    }
    std::string BeingTypeName(int, int) override { return {}; }
    bool IsBeingNearPlayer(int, int) override { return false; }
    bool BeingSoundThisStep(int, int, uint8_t*) override { return false; }
    uint32_t ProjectileCount(int) override { return 0; }
    Projectile* GetProjectile(int, uint32_t) override { return nullptr; }
    uint32_t MapObjectCount(int) override { return 0; }
    bool GetMapObject(int, uint32_t, uint32_t*, uint32_t*, uint16_t*) override { return false; }
    bool PlayerControlsBeing(int) override { return false; }
    bool GetPlayerEffects(int, std::vector<worldstate::EffectRecord>*) override { return false; }
    bool SerializePlayerBeing(int, std::vector<uint8_t>*) override { return false; }
    bool GetConditionValues(int, worldstate::ConditionValues*) override { return false; }
    bool SavePlayerInventory(int, std::vector<uint8_t>*) override { return false; }
    void ListCarriedItems(int, std::vector<PlayerItemChange>*) override {}

    void Log(const char*) override {}
    void AddBeing(int levelSlot, int being, const std::string&, bool) override
    {
        beings[{levelSlot, being}].assign(worldstate::kStatusSize, 0);
    }
    void RemoveBeing(int levelSlot, int being) override { beings.erase({levelSlot, being}); }
    void SetBeingStatus(int levelSlot, int being, const uint8_t* npStatus) override
    {
        beings.at({levelSlot, being}).assign(npStatus, npStatus + worldstate::kStatusSize);
    }
    void PlayBeingSound(int levelSlot, int being, int) override { beings.at({levelSlot, being}); }
    void AddProjectile(int, const worldstate::NewProjectile& p) override { projectiles.push_back(p.id); }
    bool ProjectileHit(int, int64_t id, float, float) override
    {
        for (int64_t known : projectiles)
            if (known == id)
                return true;
        return false;
    }
    void EndProjectile(int, int64_t) override {}
    void ChangeMapObject(int, int, uint8_t) override {}
    void SetPlayerBeing(int, int) override {}
    bool IsPlayerActive(int playerSlot) override { return playerSlot == 0; }
    bool HasLocalBeing() override { return true; }
    void SetLocalEffects(const std::vector<worldstate::EffectRecord>* npEffects) override
    {
        if (npEffects)
            effects = *npEffects;
    }
    void ReadLocalBeingBlob(const uint8_t* npBlob, size_t size) override { Touch(npBlob, size); }
    void SetLocalConditionValues(const worldstate::ConditionValues&) override {}
    void LoadLocalInventory(const uint8_t* npBlock, size_t size) override { Touch(npBlock, size); }
    void AddGroundItem(int, int, int, int, const ItemRecord&, int, int64_t, int) override {}
    void RemoveGroundItem(int, int64_t) override {}
    void PlaceItem(int, int being, int, int, const ItemRecord&) override { Touch(nullptr, size_t(being)); }
    void TakeItem(int, int, int, int) override {}
    void SetHeldItem(const ItemRecord* npItem) override { held = npItem ? *npItem : ItemRecord(); }
    void AddPolyArea(int, const uint8_t* npData, size_t size) override { Touch(npData, size); }
    void SetTrapState(int, int32_t, int32_t) override {}
    void FireTrap(int, int32_t) override {}

    // Reads every byte handed over, so that a block reaching past the
    // message is seen by the sanitizer.
    void Touch(const uint8_t* npData, size_t size)
    {
        for (size_t i = 0; npData && i < size; ++i)
            sum += npData[i];
    }

    std::map<std::pair<int, int>, std::vector<uint8_t>> beings;
    std::vector<int64_t> projectiles;
    std::vector<worldstate::EffectRecord> effects;
    ItemRecord held;
    uint32_t sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    // The message in a buffer of its own size, as the transport hands it over.
    uint8_t* copy = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(copy, data, size);
    FuzzWorld world;
    int64_t newest = 0;
    MessageReader reader(copy, uint32_t(size));
    if (reader.Start())
        worldstate::Apply(world, reader, 0, &newest);
    delete[] copy;
    return 0;
}
