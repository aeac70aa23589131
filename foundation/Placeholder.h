// Bodies of functions whose class is declared already but not built yet.
//
// Every such body goes through one of these two macros, so that all of them
// can be found by name: the first call of each function writes
// "INFO: not built yet: <function>" to the log (once per function and run),
// and the function returns the neutral value it gives.
//
//     bool ItemDatabase::Load(const char* npFileName) { TM_PLACEHOLDER(false); }
//     void UI::UpdateScreenSize() { TM_PLACEHOLDER_VOID(); }
#pragma once

#include <string>
#include <vector>

// Logs the function's name the first time it is given; later calls with the
// same name do nothing.
void NotePlaceholderCall(const char* npFunction);

// The functions noted so far in this run, in the order of their first call.
std::vector<std::string> GetNotedPlaceholders();

// Tests observe every call of such a function (null: none), for example to
// see that an operation not built yet is called where it should be.
using PlaceholderObserver = void (*)(const char* npFunction);
void SetPlaceholderObserverForTesting(PlaceholderObserver observer);

#define TM_PLACEHOLDER(value)                         \
    do {                                              \
        NotePlaceholderCall(__PRETTY_FUNCTION__);     \
        return value;                                 \
    } while (0)

#define TM_PLACEHOLDER_VOID()                         \
    do {                                              \
        NotePlaceholderCall(__PRETTY_FUNCTION__);     \
        return;                                       \
    } while (0)
