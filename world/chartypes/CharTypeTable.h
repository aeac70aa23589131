// The table of character types.
#pragma once

class CharTypeTable {
public:
    CharTypeTable() = default;
    ~CharTypeTable() = default;
    CharTypeTable(const CharTypeTable&) = delete;
    CharTypeTable& operator=(const CharTypeTable&) = delete;

    // "Data\main.cht"
    bool Load(const char* npFileName);
    // "Local\chtdesc.txt"
    bool LoadNames(const char* npFileName);
    // Once per pass: releases the character sounds not used for a while.
    void ReleaseUnusedSounds();
};
