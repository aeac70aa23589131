// A level plug-in library for the level tests: its two entries record their
// calls, and the initialisation asks the services for a block.
#include <cstdint>

extern "C" {

using Services = void* (*)(const char* module, const char* function, int levelSlot, int unused, void* argument);

namespace {
int g_initCalls = 0;
int g_lastValue = 0;
void* g_block = nullptr;
} // namespace

__attribute__((visibility("default"))) void TDFuncInit(void*, int levelSlot, int, Services services)
{
    ++g_initCalls;
    g_lastValue = levelSlot;
    g_block = services ? services("", "ACAlloc", levelSlot, 0, reinterpret_cast<void*>(uintptr_t(16))) : nullptr;
}

__attribute__((visibility("default"))) void TDFuncIObject(void*, int code, int, Services)
{
    g_lastValue = code;
}

__attribute__((visibility("default"))) int TestPluginInitCalls() { return g_initCalls; }
__attribute__((visibility("default"))) int TestPluginLastValue() { return g_lastValue; }
__attribute__((visibility("default"))) void* TestPluginBlock() { return g_block; }
}
