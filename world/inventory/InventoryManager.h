// Reading and writing inventories and item records (a stateless object).
#pragma once

class InventoryManager {
public:
    InventoryManager() = default;
    ~InventoryManager() = default;
};
