// The memory budgets of the caches of shared graphics resources.
#pragma once

#include <cstdint>

// Sets the budgets from the machine's physical memory (at start-up, once
// the log is set up): see SetCacheBudgetsFor.
void SetCacheBudgets();
// With m = the physical memory less 48 MiB: character graphics types
// (m / 10) x 4, projectile definitions m / 10, animations (m / 10) x 2;
// all three 0 below 64 MiB of memory. Each cache is trimmed right after its
// budget is set, in that order. The layer-part budget stays as it is.
void SetCacheBudgetsFor(uint32_t totalPhysicalBytes);
// Sets the three budgets to 0 and trims the caches in the same order.
void ClearCacheBudgets();
// Deletes every unreferenced entry of the three caches, whatever their
// sizes: the application does so before the device and its bitmaps go.
void DropUnreferencedCacheEntries();
