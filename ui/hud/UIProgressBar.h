// A HUD bar ("_hpb", "_vpb"): an object whose sprites are clipped to a
// percentage along one of its sides.
//
// Kinds: 0 to 3 clip with commands 28, 29, 27 and 26 by the percentage; 4 to
// 7 with 29, 28, 26 and 27 by 100 minus the percentage. The HUD's three bars
// are of kind 3.
#pragma once

class Interactive;

class UIProgressBar {
public:
    // Prepares the object's sprites for clipping; the value starts full for
    // kinds 0 to 3 and empty for 4 to 7.
    UIProgressBar(Interactive* npBar, int kind);

    // Ignored outside 0..100 or without an object.
    void SetValue(float percent);
    // The last value again (after the sprites were laid out anew).
    void Refresh() { SetValue(value); }

    int kind;
    Interactive* bar; // not owned
    float value = 0.0f;
};
