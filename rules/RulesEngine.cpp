#include "rules/RulesEngine.h"

#include "app/Placeholder.h"

bool RulesEngine::Init() { TM_PLACEHOLDER(true); }
void RulesEngine::Update() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly) { TM_PLACEHOLDER_VOID(); }
int RulesEngine::FindObstacle(int levelSlot, int being, const Rect* rect, int x, int y, int flags, int ignore)
{
    TM_PLACEHOLDER(-1);
}
void RulesEngine::SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int value,
                                int64_t expiry, int value2, bool flag)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::EndConversation(int levelSlot, int being, int32_t partner) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::UpdateHoverTarget(int x, int y, int a, bool force, int b) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResetLevelState() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::UpdateAreaOverlays() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SendPolyArea(int levelSlot, int area, int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SendAreaState(int levelSlot, int trap, int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::QueueItemChange(int levelSlot, int playerSlot, int kind, int a, int b, int c, int d,
                                  const ItemRecord* npItem, int e, int f, int g, int skipPlayer)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::SetMenuTexts() { TM_PLACEHOLDER_VOID(); }
