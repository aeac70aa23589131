// The page shown over everything else (the question box, the quit box): it
// takes all input while shown and animates while the game clock is paused.
// The page stays loaded after it closes, for the next use of the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class LevelGfx;
class TileGfx;
class UI;
class UIRenderer;

class UIModalPage {
public:
    UIModalPage() = default;
    ~UIModalPage() { Unload(); }
    UIModalPage(const UIModalPage&) = delete;
    UIModalPage& operator=(const UIModalPage&) = delete;

    // Loads the page unless the same file (ignoring case) is loaded already;
    // false for null and for a file that gives no root.
    bool Load(const char* npGfxPath);
    // Tears the page down, deletes it and forgets its file.
    void Unload();
    // Draws the page when it is loaded and shown, with the game time moved
    // to what it would be without the current pause.
    void Draw(UIRenderer& renderer);
    // Scales the page's root for a new screen size; false without a page.
    bool Rescale(int oldWidth, int oldHeight, int newWidth, int newHeight);

    // The root of the loaded page; null without.
    TileGfx* GetRoot() const;

    LevelGfx* page = nullptr; // owned
    bool shown = false;
    // Counts the times the page was shown: a reaction that shows it again
    // (the next question) is told from one that did not.
    uint32_t shows = 0;
    std::optional<std::string> path;
    UI* owner = nullptr;
};
