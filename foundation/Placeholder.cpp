/*
 * Reports each distinct function name once and keeps the names in order of first call, while an
 * observer, when set, hears the repeats too.
 */
#include "foundation/Placeholder.h"

#include <atomic>
#include <mutex>
#include <set>

#include "foundation/Report.h"

namespace {

std::mutex g_lock;
std::set<std::string> g_noted;
std::vector<std::string> g_order;
std::atomic<PlaceholderObserver> g_observer{nullptr};

} // namespace

void NotePlaceholderCall(const char* npFunction)
{
    if (PlaceholderObserver observer = g_observer.load())
        observer(npFunction ? npFunction : "");
    const std::string name = npFunction ? npFunction : "";
    {
        // The observer has already run and Report comes after the block, so neither is called with
        // the lock held.
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_noted.insert(name).second)
            return;
        g_order.push_back(name);
    }
    Report(("INFO: not built yet: " + name).c_str());
}

std::vector<std::string> GetNotedPlaceholders()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_order;
}

void SetPlaceholderObserverForTesting(PlaceholderObserver observer) { g_observer = observer; }
