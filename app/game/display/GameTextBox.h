// One transient text of the game over the scene: a message, a label, a
// floating number, the creature estimate; its window, what it follows and
// when it ends.
#pragma once

#include <cstdint>

class DialogWindow;
class GameServices;

struct GameTextBox {
    // The object handles boxes follow: the top 4 bits the kind (0 a being).
    static constexpr int32_t kHandleKindMask = int32_t(0xF0000000u);
    static constexpr int32_t kHandleIndexMask = 0x0FFFFFFF;
    static constexpr int32_t kMapObjectHandle = 0x10000000;
    static constexpr int32_t kGroundItemHandle = 0x20000000;
    static constexpr int32_t kWorldMapPartHandle = 0x50000000;

    enum Kind : uint8_t {
        kMessage = 1,        // long message box
        kShortMessage = 2,
        kLabel = 3,          // labels while left Alt is held, world-map places
        kEstimate = 4,       // the creature estimate window
        kFloatingNumber = 5,
        kFloatingText = 6,
        kPermanentLabel = 7, // ground-item labels while permanent tooltips are on
    };

    uint8_t kind = 0;
    uint8_t keepPlace = 0; // 0: moved clear of the boxes before it
    int64_t expiry = 0;    // rules-engine milliseconds
    DialogWindow* window = nullptr;
    int32_t target = -1; // the object handle followed; -1 none
    int32_t offset = 0;  // added to the target's y (the rise of floating numbers)
    uint8_t scrolls = 0; // 1: repositioned every frame
    int32_t x = 0, y = 0; // anchor in screen coordinates as given at creation
    int32_t value = 0;    // the number a floating number shows

    // Moves the window so that its top-left corner lands on the point.
    void MoveTo(GameServices& services, int left, int top);
};
