// Long-running steps poll an Interrupter and give up by throwing
// Orvel::Interrupt when it answers true.
#pragma once

#include "foundation/Exception.h"

class Interrupter {
public:
    virtual ~Interrupter() = default;
    virtual bool IsInterrupted() { return false; }

    // Throws Orvel::Interrupt when the interrupter (if any) answers true.
    static void CheckInterrupt(Interrupter* npInterrupter)
    {
        if (npInterrupter && npInterrupter->IsInterrupted())
            throw Orvel::Interrupt();
    }
};
