// The game's world: level objects and their beings.
#include "app/game/GameWorld.h"

#include <new>

#include "app/Placeholder.h"
#include "world/level/Level.h"

namespace {

class LevelWorld final : public GameWorld {
public:
    Level* CreateLevel() override { return new (std::nothrow) Level; }
    bool Load(Level& level, const char* npName, int loadFlags) override { TM_PLACEHOLDER(false); }
    bool SaveState(Level& level, int flags) override { TM_PLACEHOLDER(false); }
    void InitPlugin(Level& level, int levelSlot) override { TM_PLACEHOLDER_VOID(); }
    bool AddEvent(Level& level, uint8_t* npRecord) override
    {
        delete[] npRecord;
        TM_PLACEHOLDER(false);
    }
    void ProcessEvents(Level& level) override { TM_PLACEHOLDER_VOID(); }
    void UpdateDaylight(Level& level) override { TM_PLACEHOLDER_VOID(); }
    int GetGroundItemCount(Level& level) override { TM_PLACEHOLDER(0); }
    bool GetGroundItem(Level& level, int index, GameGroundItem* npOut) override { TM_PLACEHOLDER(false); }
    const uint8_t* GetRevealMask(Level& level, int* npColumns, int* npRows) override
    {
        *npColumns = *npRows = 0;
        TM_PLACEHOLDER(nullptr);
    }

    int GetScriptVariable(const char16_t* npName) override { TM_PLACEHOLDER(0); }
    void SetScriptVariable(const char16_t* npName, int value) override { TM_PLACEHOLDER_VOID(); }

    int SpawnBeing(Level& level, int spawnEntry, int x, int y) override { TM_PLACEHOLDER(-1); }
    void RemoveBeing(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    bool HasBeing(Level& level, int index) override { TM_PLACEHOLDER(false); }

    int GetAttribute(Level& level, int index, int attribute) override { TM_PLACEHOLDER(0); }
    int GetPlayer(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    void SetPlayer(Level& level, int index, int player) override { TM_PLACEHOLDER_VOID(); }
    int GetSide(Level& level, int index) override { TM_PLACEHOLDER(255); }
    int GetSpawnEntry(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    void SetSpawnEntry(Level& level, int index, int spawnEntry) override { TM_PLACEHOLDER_VOID(); }
    int GetSize(Level& level, int index) override { TM_PLACEHOLDER(0); }
    bool GetPosition(Level& level, int index, int* npX, int* npY) override { TM_PLACEHOLDER(false); }
    bool GetBaseCentre(Level& level, int index, int* npX, int* npY) override { TM_PLACEHOLDER(false); }
    int32_t GetActionTarget(Level& level, int index, uint32_t* npFlags) override { TM_PLACEHOLDER(-1); }
    int GetGfxState(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    int GetTypeGfxState(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    Interactive* GetGfxObject(Level& level, int index) override { TM_PLACEHOLDER(nullptr); }
    bool HasEffect(Level& level, int index, int effectKind) override { TM_PLACEHOLDER(false); }
    int GetAlignment(Level& level, int index) override { TM_PLACEHOLDER(0); }
    void SetAlignment(Level& level, int index, int alignment) override { TM_PLACEHOLDER_VOID(); }
    void SetBlobValue31(Level& level, int index, int32_t value) override { TM_PLACEHOLDER_VOID(); }
    std::u16string GetDisplayName(Level& level, int index) override { TM_PLACEHOLDER(std::u16string()); }
    int GetPartyLeader(Level& level, int index) override { TM_PLACEHOLDER(255); }
    bool Perceives(Level& level, int observer, int other) override { TM_PLACEHOLDER(false); }
    int GetSkillRank(Level& level, int index, int skill) override { TM_PLACEHOLDER(0); }
    int GetSkillLevel(Level& level, int index, int skill) override { TM_PLACEHOLDER(0); }
    int GetCharacterLevel(Level& level, int index) override { TM_PLACEHOLDER(0); }
    int GetAttributeLosses(Level& level, int index, int attribute) override { TM_PLACEHOLDER(0); }
    int GetEffectCount(Level& level, int index) override { TM_PLACEHOLDER(0); }
    bool GetEffect(Level& level, int index, int effect, GameEffectView* npOut) override { TM_PLACEHOLDER(false); }
    int GetEstimateTarget(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    void SetEstimateTarget(Level& level, int index, int target) override { TM_PLACEHOLDER_VOID(); }
    bool GetBeltEntry(Level& level, int index, int slot, int* npKind, int* npId) override { TM_PLACEHOLDER(false); }

    void RestartAnimation(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    void RebuildGfxIfPending(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    void UpdateLight(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    void UpdateSpeedRatio(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    void ScheduleIdleSound(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }

    void SetActionTarget(Level& level, int index, int32_t target, uint32_t flags) override { TM_PLACEHOLDER_VOID(); }
    int32_t GetCurrentTarget(Level& level, int index) override { TM_PLACEHOLDER(-1); }
    bool IsSkillActive(Level& level, int index, int skill) override { TM_PLACEHOLDER(false); }
    void ActivateSkill(Level& level, int index, int skill) override { TM_PLACEHOLDER_VOID(); }
    void DeactivateSkill(Level& level, int index, int skill) override { TM_PLACEHOLDER_VOID(); }
    Inventory* GetInventory(Level& level, int index) override { TM_PLACEHOLDER(nullptr); }
    int GetMoney(Level& level, int index) override { TM_PLACEHOLDER(0); }
    uint32_t GetFlags(Level& level, int index) override { TM_PLACEHOLDER(0); }
    void SetFlags(Level& level, int index, uint32_t flags) override { TM_PLACEHOLDER_VOID(); }
    void ClearPath(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    void SetRunning(Level& level, int index, bool on) override { TM_PLACEHOLDER_VOID(); }
    char16_t* GetVisibleName(Level& level, int index) override { TM_PLACEHOLDER(nullptr); }
    bool GetHolyGround(Level& level, int index, const char** npLevelName, int* npX, int* npY) override
    {
        TM_PLACEHOLDER(false);
    }

    int GetStoredItemCount(Level& level) override { TM_PLACEHOLDER(0); }
    ItemRecord* GetStoredItem(Level& level, int index, int32_t* npContainer) override { TM_PLACEHOLDER(nullptr); }
    int LaunchProjectile(Level& level, const char* npName, int shooter, int x, int y, int targetX, int targetY,
                         int targetObject, int targetBeing, uint32_t flags) override
    {
        TM_PLACEHOLDER(-1);
    }
    void MarkAreaEffect(Level& level, int index, uint32_t flagBits, int owner) override { TM_PLACEHOLDER_VOID(); }

    const char* GetTypeName(Level& level, int index) override { TM_PLACEHOLDER(nullptr); }
    void SetHealth(Level& level, int index, int health) override { TM_PLACEHOLDER_VOID(); }
    bool SerializeBeing(Level& level, int index, int flags, std::vector<uint8_t>& out) override
    {
        TM_PLACEHOLDER(false);
    }
    int AddBeing(Level& level, const char* npTypeName, bool asPlayer, int index, const uint8_t* npBlob,
                 size_t size) override
    {
        TM_PLACEHOLDER(-1);
    }
    bool AddBeingFromBlob(Level& level, const uint8_t* npBlob, size_t size, int x, int y) override
    {
        TM_PLACEHOLDER(false);
    }
    void RespawnCharacter(Level& level, int index, int direction) override { TM_PLACEHOLDER_VOID(); }
    BeingEffect* GetEffects(Level& level, int index, int* npCount) override
    {
        *npCount = 0;
        TM_PLACEHOLDER(nullptr);
    }
    bool GetToolSnapshot(Level& level, int index, BeingToolSnapshot* npOut) override { TM_PLACEHOLDER(false); }
    void FollowNewPath(Level& level, int index) override { TM_PLACEHOLDER_VOID(); }
    bool SetGfxPosition(Level& level, int index, int x, int y) override { TM_PLACEHOLDER(false); }
};

} // namespace

GameWorld* CreateDefaultGameWorld() { return new LevelWorld; }
