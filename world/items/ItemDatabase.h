// The table of item types.
#pragma once

class ItemDatabase {
public:
    ItemDatabase() = default;
    ~ItemDatabase() = default;
    ItemDatabase(const ItemDatabase&) = delete;
    ItemDatabase& operator=(const ItemDatabase&) = delete;

    // "Data\main.itm"; false leaves the table empty.
    bool Load(const char* npFileName);
    // "Local\itdesc.txt"
    bool LoadDescriptions(const char* npFileName);
};
