// The one lock of the graphics resources that several threads reach: the
// bitmap registry and the caches built over it (character types, layer
// parts). The character builder's worker holds it while it builds, and the
// main thread's operations on these resources take it too, so two builds,
// or a build and the main thread, never change them at once. It is
// recursive: a cache operation may load through the registry.
#pragma once

#include "foundation/CriticalSection.h"

CriticalSection& SharedResourceLock();
