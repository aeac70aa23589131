// The caches of shared graphics resources and their memory budgets.
#pragma once

// Sets the cache budgets from the machine's physical memory (at start-up).
void SetCacheBudgets();
