// The factory that turns a graphics file name into a live object of a level
// scene: projectiles from .pro definitions and characters from .chr files.
#pragma once

class Interactive;
class LevelGfx;
class Movable;

// The name a projectile's file gets for a direction (0 west, then clockwise
// in steps of 45 degrees): "_l.pro", "_lu.pro", "_u.pro", "_ru.pro",
// "_r.pro", "_rd.pro", "_d.pro", "_ld.pro"; null outside 0..7.
const char* GetProjectileDirectionSuffix(int direction);

// Extensions ignore case:
//  - ".pro": a projectile of that file, placed at (x, y) and added to the
//    level's scene; the holy-ground effect is never looked up in the tile
//    grid (draw index -2);
//  - ".eff": nothing (null, nothing logged);
//  - ".chr": a character's graphics from the file, placed at (x, y) and
//    restarted facing the direction; returned without being added (the
//    caller adds it);
//  - any other or none: logs "Calling CreateObject with invalid extension."
//    and makes the projectile of the name with the direction's suffix.
// With a parent (x, y) is taken relative to the parent's position. Every
// failure is logged and gives null.
Interactive* CreateObject(const char* name, int x, int y, int direction, LevelGfx* level, Movable* parent);
