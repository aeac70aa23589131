// The events that graphics objects report to their owners, and the callback
// they report to until an owner installs its own.
#pragma once

enum GfxEvent {
    kGfxEventStep = 1,
    kGfxEventHit = 2,
    kGfxEventDeath = 3,
    kGfxEventAttackEffective = 4,
    kGfxEventAttack = 5,
    kGfxEventCreateObject = 6,
    kGfxEventNewMove = 7,
    kGfxEventLayerAnimationEnd = 8,
    kGfxEventNotifyState = 100, // an automaton-driven object reached its notify state
};

using GfxEventCallback = void (*)(int event, const void* data);

// Logs "Event info: step" ... "Event info: simple layer animation end" for
// the events 1 to 8 and "Warning: unknown event" for any other; ignores the data.
void DefaultGfxEventCallback(int event, const void* data);
