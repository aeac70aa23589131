// Where the parts of the demo's HUD pages lie in their 1024 x 768 design.
//
// The game lays the page out again for its screen size: the bar along the
// bottom is anchored to the screen's bottom edge by the tags in the names of
// "main_uic"'s objects, the belt keeps to the right edge, and the panels
// ("frame_uic", "iteminfobox_uic" and "dialogbox_uic") are centred. The
// video options offer every size from 800 x 600 up, so the bar's content
// fits 800 pixels, the belt lies along the top above the panels, and the
// panels keep to kPanelArea: on an 800 x 600 screen that area comes to
// (72, 48) - (796, 468), between the portrait, the belt and the bar.
#pragma once

namespace demo::hud {

constexpr int kPageWidth = 1024, kPageHeight = 768;

// The bar along the bottom: its top edge, and the part at its left that
// holds the health bars and the buttons (the console keeps to the right).
constexpr int kBarTop = 640;
constexpr int kBarLeftPartRight = 512;

// The belt: ten slots along the top, its last one at the right edge.
constexpr int kBeltSlot = 36, kBeltStep = 40, kBeltY = 8;
constexpr int kBeltX = kPageWidth - 8 - 9 * kBeltStep - kBeltSlot;

// The panels' area.
constexpr int kPanelLeft = 184, kPanelTop = 132, kPanelRight = 908, kPanelBottom = 552;
constexpr int kPanelWidth = kPanelRight - kPanelLeft, kPanelHeight = kPanelBottom - kPanelTop;

// The inventory's two columns: two rows of tabs over each half.
constexpr int kColumnWidth = 356;
constexpr int kLeftColumnX = kPanelLeft, kRightColumnX = kPanelRight - kColumnWidth;
constexpr int kTabRowY = kPanelTop + 4, kSecondTabRowY = kTabRowY + 32;
constexpr int kHalfTop = kSecondTabRowY + 32, kHalfHeight = kPanelBottom - kHalfTop;

// The slots of a half's character view, from the half's top-left.
struct Slot {
    const char* area;
    int x, y, w, h;
    const char* label; // written in the empty slot
};

// The paper doll's slots, and the slots of each quick-weapon set.
constexpr Slot kDollSlots[] = {
    {"#2_mapchar_head_ia", 146, 8, 64, 64, "Head"},   {"#2_mapchar_neck_ia", 222, 20, 40, 40, "Neck"},
    {"#2_mapchar_body_ia", 146, 80, 64, 104, "Body"}, {"#2_mapchar_hands_ia", 74, 104, 56, 56, "Hands"},
    {"#2_mapchar_belt_ia", 146, 192, 64, 32, "Belt"},  {"#2_mapchar_ring1_ia", 98, 192, 32, 32, "Ring"},
    {"#2_mapchar_ring2_ia", 226, 192, 32, 32, "Ring"}, {"#2_mapchar_feet_ia", 146, 232, 64, 64, "Feet"},
    {"#2_mapchar_quiver_ia", 290, 8, 48, 112, "Arrows"},
};
constexpr Slot kWeaponSlots[] = {{"#2_mapchar_weapons_ia", 10, 160, 64, 144, "Weapon"},
                                 {"#2_mapchar_shield_ia", 282, 160, 64, 144, "Shield"}};

} // namespace demo::hud
