// The drawing steps of the UI's frame, apart from the pages' own drawing
// order: the default renderer sets the device state and draws the scenes;
// tests hand the UI a renderer that records the steps instead.
#pragma once

struct Rect;
class LevelGfx;

class UIRenderer {
public:
    virtual ~UIRenderer() = default;
    // The UI's draw stage (7) and depth test "always"; back to stage 0.
    virtual void Begin();
    virtual void End();
    // The main page's view: the view rectangle and a view transform that
    // moves its top-left corner to the origin.
    virtual void SetMainPageView(const Rect& view);
    // LevelGfx::Update, then LevelGfx::Display(skipBackground, wholeTree).
    virtual void DrawPage(LevelGfx& page, bool skipBackground, bool wholeTree);
    virtual void SetBestFiltering();
    virtual void SetPointFiltering();
    // The renderer every UI starts with.
    static UIRenderer& Default();
};
