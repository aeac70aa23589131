// Finds a scene interactive by its name (case-sensitive).
#pragma once

#include <cstring>

#include "scene/Interactive.h"

class FindInteractiveVisitor final : public InteractivesVisitor {
public:
    explicit FindInteractiveVisitor(const char* npName) : name(npName) {}

    // False (stop) once found or without a name.
    bool Visit(Interactive* object, void*) override
    {
        if (name == nullptr || found != nullptr)
            return false;
        if (object == nullptr || object->GetName() == nullptr)
            return true;
        if (std::strcmp(name, object->GetName()) == 0) {
            found = object;
            return false;
        }
        return true;
    }

    const char* name;            // not owned
    Interactive* found = nullptr;
};
