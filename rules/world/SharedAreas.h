// The light flash shown where a being passes through a transfer object.
#pragma once

class LevelGfx;
class MovableGfx;

// A one-shot light centred on (x, y) that fades in over fadeIn ms and out
// over fadeOut ms, then expires; added to the scene when one is given. Null
// when the light's animation does not load.
MovableGfx* CreateLightFlash(LevelGfx* npScene, int fadeIn, int fadeOut, int x, int y);
