#include "render/textures/SharedResourceLock.h"

CriticalSection& SharedResourceLock()
{
    // Never destroyed: threads may still end while the program exits.
    static auto* lock = new CriticalSection;
    return *lock;
}
