#include "platform/threads/Handle.h"

#include <unordered_map>

#include "platform/threads/HandleTable.h"

namespace platform_detail {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values are never reused, so a stale handle cannot reach a newer
    // object. They are multiples of 4 from 0x1000 on: never null, never -1.
    uintptr_t next = 0x1000;
};

// Never destroyed: threads may still close handles while the process ends.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    try {
        uintptr_t value = table.next;
        table.objects.emplace(value, std::move(object));
        table.next += 4;
        return reinterpret_cast<HANDLE>(value);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> TakeHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end())
            return nullptr;
        object = std::move(it->second);
        table.objects.erase(it);
    }
    return object;
}

std::vector<std::shared_ptr<KernelObject>> HandlesOfKind(ObjectKind kind)
{
    HandleTable& table = Table();
    std::vector<std::shared_ptr<KernelObject>> found;
    std::lock_guard<std::mutex> guard(table.mutex);
    for (auto& entry : table.objects)
        if (entry.second->kind == kind)
            found.push_back(entry.second);
    return found;
}

std::mutex& DispatcherMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& DispatcherCondition()
{
    static std::condition_variable* condition = new std::condition_variable;
    return *condition;
}

} // namespace platform_detail

BOOL CloseHandle(HANDLE handle)
{
    // The object goes when its last user lets go of it: a file is closed at
    // once, a thread that still runs keeps running.
    std::shared_ptr<platform_detail::KernelObject> object = platform_detail::TakeHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object.reset();
    return TRUE;
}

size_t OpenHandleCount()
{
    // Counted through the kinds so the table's lock stays private.
    size_t count = 0;
    using platform_detail::ObjectKind;
    for (ObjectKind kind : {ObjectKind::File, ObjectKind::Search, ObjectKind::Event, ObjectKind::Mutex,
                            ObjectKind::Thread})
        count += platform_detail::HandlesOfKind(kind).size();
    return count;
}
