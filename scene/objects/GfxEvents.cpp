/*
 * Writes graphics events to the log when no owner has taken them over.
 */
#include "scene/objects/GfxEvents.h"

#include "foundation/Report.h"

void DefaultGfxEventCallback(int event, const void*)
{
    static const char* const kTexts[] = {
        "Event info: step",   "Event info: hit",        "Event info: death",   "Event info: attack effective",
        "Event info: attack", "Event info: create object", "Event info: new move",
        "Event info: simple layer animation end",
    };
    // Events count from 1, the table from 0: event 8 reads kTexts[7], while 100 gets the warning.
    if (event >= kGfxEventStep && event <= kGfxEventLayerAnimationEnd)
        Report(kTexts[event - 1]);
    else
        Report("Warning: unknown event");
}
