// The members of the UI whose workings come with the panels, text windows,
// HUD widgets, new-game screens and automap: the declarations the controller
// and the game use of them.
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectManager.h"
#include "ui/objects/UISlider.h"
#include "ui/hud/UIPortraits.h"
#include "ui/hud/UIProgressBar.h"
#include "ui/items/UIItemAreaManager.h"
#include "ui/map/UIMap.h"
#include "ui/newgame/UINewGame.h"
#include "ui/windows/UIDlgWndManager.h"

class Animation;
class Interactive;
class InteractiveTree;
class LevelGfx;
class TileGfx;
class UI;
class UIItemGfx;
struct Rect;
