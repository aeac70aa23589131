// The rules' side of the item-area mapping: an area's name as the mapping's
// token, and the interface's answers asked through the rules session.
#pragma once

#include <string>
#include <utility>

#include "rules/RulesLinks.h"
#include "world/inventory/InventoryManager.h"

// An item area's name: it and a text match when either contains the other.
class ItemAreaNameToken : public ItemAreaToken {
public:
    explicit ItemAreaNameToken(std::string areaName) : name(std::move(areaName)) {}
    bool Matches(const char* npText) override
    {
        if (npText == nullptr)
            return false;
        const std::string text = npText;
        return name.find(text) != std::string::npos || text.find(name) != std::string::npos;
    }
    void SetName(const char* npName) override { name = npName != nullptr ? npName : ""; }

    std::string name;
};

// Whether panels are shown and buttons locked, as the rules session says.
class SessionItemAreaUI : public ItemAreaUI {
public:
    explicit SessionItemAreaUI(RulesSession& session) : _session(session) {}
    bool IsComponentActive(const char* npName) override { return _session.IsComponentActive(npName); }
    bool IsButtonLocked(const char* npName) override { return _session.IsButtonLocked(npName); }

private:
    RulesSession& _session;
};
