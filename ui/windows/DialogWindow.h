// DialogWindow: a rectangular text area of a UI page. It shows, top to
// bottom, text parts (UTF-16 blocks word-wrapped in one font at one scale and
// colour), free animations and whole scene sub-trees, clips them to its
// client rectangle and scrolls them smoothly on game time.
//
// Coordinates: text parts and sub-trees stand in page coordinates (at scroll
// offset 0 for text parts, physically moved for sub-trees); animations stand
// relative to the client rectangle's top-left corner. Text parts and
// animations are shifted up by the scroll offset only when drawn or
// hit-tested; a sub-tree is moved to its base y minus the offset whenever
// the offset changes.
//
// Anchors and edges (AddTextPart, AlignRect, AlignAnimation): 0 leaves the
// axis alone; 1, 2, 3 pick the left (top), centre or right (bottom) of the
// client rectangle, respectively of the aligned rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/device/SpriteDraw.h"
#include "scene/Interactive.h"

class Animation;
class AnimationVisitor;
class D3D8FontW;
class SpriteVisitor;
class TileGfx;
class TileGfxVisitor;

// One font at one scale. Text parts of the same (name, scales) share one.
struct DialogFont {
    std::u16string name;
    float scaleX = 1.0f;
    float scaleY = 1.0f;

    // The font of the global list at this record's scales; the font's own
    // scales come back through the pointers. Null (nothing changed) when the
    // font does not exist.
    D3D8FontW* SelectFont(float* npOldScaleX, float* npOldScaleY) const;
};

// One block of text.
struct TextPart {
    // Texts longer than this are cut: a window never copies more.
    static constexpr size_t kMaxLength = 65535;

    TextPart(const char16_t* npText, uint32_t argb, DialogFont* npFont);
    void MoveBy(int dx, int dy);
    bool IsLaidOut() const { return rect.left < rect.right && rect.top < rect.bottom; }

    std::u16string text;
    Rect rect = Rect::Empty(); // page coordinates at scroll offset 0
    uint32_t colour;
    DialogFont* font; // one of the window's records
};

class DialogWindow : public InteractiveTree {
public:
    static constexpr uint32_t kDefaultTextColour = 0xffdddddd;
    static constexpr uint32_t kDefaultBackgroundColour = 0x99222222;
    static constexpr int64_t kNoScrollEnd = INT64_MIN;

    DialogWindow();
    ~DialogWindow() override;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // ---- content
    // Null font name: the default font name. A rectangle given is in client
    // coordinates and comes back in page coordinates. False for a null text
    // or when no font name is known (reported).
    bool AddTextPart(const char16_t* npText, int hAnchor, int vAnchor, int hEdge, int vEdge, const char16_t* npFont,
                     float scaleX, float scaleY, Rect* npRect);
    bool AddTextPart(const char16_t* npText, DialogFont* npFont, int hAnchor, int vAnchor, int hEdge, int vEdge,
                     Rect* npRect);
    // The record of (name, scales), appended when new.
    DialogFont* FindFont(const char16_t* npName, float scaleX, float scaleY) const;
    DialogFont* GetOrAddFont(const char16_t* npName, float scaleX, float scaleY);
    // Takes the animation (owned from now on), aligned in the client area
    // and moved by (dx, dy); false for null or one without bounds.
    bool AlignAnimation(Animation* npAnimation, int hAnchor, int vAnchor, int hEdge, int vEdge, int dx, int dy);
    // Takes the tree (owned from now on), moved up by the scroll offset.
    bool AddTileGfxPart(TileGfx* npTree);
    int FindTileGfxPart(const char* npName) const;
    bool RemoveTileGfxPart(int index);
    void DeleteTileGfxParts();
    // Removes one text part; with closeGap the content below moves up.
    bool RemoveTextPart(int index, bool closeGap);
    // Removes every text part and font record.
    void RemoveTextParts();

    // ---- layout
    void AlignRect(Rect* npRect, int hAnchor, int vAnchor, int hEdge, int vEdge) const;
    // Places the rectangle against the content (vertical anchor 3 with edge
    // 1: one parts distance below it).
    void AlignToContent(Rect* npRect, int hAnchor, int vAnchor, int hEdge, int vEdge, bool withAnimations) const;
    bool GetNextTextRect(Rect* npRect, int index, bool fullWidth, int bottom) const;
    void GetContentBounds(Rect* npRect, bool withAnimations, bool withTrees) const;
    int GetLineHeight(const DialogFont* npFont) const;
    void SetTextPartsDist(float distance);
    int GetTextWidth() const;
    // One page of scrolling: the text width, which suits the square pages,
    // but never more than the client area's height, so that a wide and low
    // window skips none of its lines.
    int GetPageStep() const;
    int GetTopMargin() const { return topMargin; }
    int GetBottomMargin() const { return bottomMargin; }
    bool IsVisible() const { return visible; }
    void Hide() { visible = false; }
    bool GetWindowRect(Rect* npRect) const;
    void MoveBy(int dx, int dy);

    // ---- parts, hit tests and highlights
    int GetTextPartCount() const { return int(textParts.size()); }
    TextPart* GetTextPart(int index) const;
    // -1 hidden or outside (or over nothing), -2 the top band, -3 the bottom band.
    int GetTextPartAt(int x, int y) const;
    Animation* GetAnimationAt(int x, int y, int flags) const;
    TileGfx* GetTileGfxPartAt(int x, int y, int flags) const;
    bool HighlightTextPart(int index, uint32_t argb);
    bool SetTextPartColour(int index, uint32_t argb);
    void ResetTextColours();
    bool IsTextPartVisible(int index, bool entirely) const;

    // ---- scrolling (pixels; speeds in pixels per microsecond of game time)
    // FLT_MIN as the speed stands for the default (line) speed.
    void ScrollTo(int offset, float speed);
    void ScrollToInTime(int offset, int64_t duration);
    void ScrollLineUp(float speed);
    void ScrollLineDown(float speed);
    void SetScrollPos(int offset);
    void UpdateScroll();
    bool IsScrolling() const;
    bool ClampScrollPos(int* npOffset) const;
    int GetMaxScrollPos() const;
    int GetTextPartScrollPos(int index) const;
    int GetScrollOffset() const { return scrollOffset; }

    // ---- drawing and visits
    void Draw(int dx, int dy);
    bool EnumerateInteractives(InteractivesVisitor& visitor, bool recursive, int order) override;
    bool EnumerateShownInteractives(InteractivesVisitor& visitor, bool recursive, int order);
    bool VisitTileGfx(TileGfxVisitor& visitor, int order);
    bool VisitAnimations(AnimationVisitor& visitor, int order);
    bool VisitSprites(SpriteVisitor& visitor, int order);
    bool VisitPathTo(const char* npName, TileGfxVisitor& visitor);
    bool VisitSiblingsOf(const char* npName, TileGfxVisitor& visitor);

    // Tests watch the text draws: the font of the pass and the part drawn.
    using TextDrawHook = void (*)(const DialogFont& font, const TextPart& part);
    static void SetTextDrawHookForTesting(TextDrawHook hook);

    struct TreePart {
        TileGfx* tree; // owned
        int baseY;     // its y at scroll offset 0
    };

    // ---- fields
    std::vector<std::unique_ptr<TextPart>> textParts;
    int selectedPart = -1;
    Rect windowRect = Rect::Empty();
    Rect clientRect = Rect::Empty();
    int scrollOffset = 0;
    uint32_t textColour = kDefaultTextColour;
    uint32_t backgroundColour = kDefaultBackgroundColour;
    std::vector<std::unique_ptr<DialogFont>> fonts;
    bool drawBackground = false;
    bool visible = true;
    std::u16string defaultFontName = u"NosferatuS";
    int partsDistance = 3;
    int topMargin = 15, bottomMargin = 15;
    int topBand = 20, bottomBand = 20;
    int64_t scrollEndTime = kNoScrollEnd;
    float scrollSpeed = 0.0f;
    float defaultScrollSpeed = 0.00003f;
    float lineScrollSpeed = 0.00004f;
    float pageScrollSpeed = 0.0008f;
    int scrollTarget = 0;
    std::vector<Animation*> animations; // owned
    std::vector<TreePart> treeParts;

    // Trees looked at by name searches through windows since the start: the
    // work of finding the interface's objects, for tests.
    static uint64_t TreesSearchedForTesting();

private:
    // A search for a name through a window of many trees (a list of saves)
    // looks only at the trees that hold the name: which trees hold which
    // names is kept here, built again once a name or a tree anywhere may have
    // changed (InteractiveShapeCount).
    struct PartNames {
        uint64_t shapeCount = 0;
        size_t parts = 0;
        std::unordered_map<std::string, std::vector<uint32_t>> partsOf;
    };
    const std::vector<uint32_t>* PartsNamed(const char* npName);
    std::unique_ptr<PartNames> partNames;
    // The union of the trees' rectangles at scroll offset 0, over the first
    // `treesInBounds` trees: trees added at the end are taken in when next
    // asked, and whatever moves or takes away trees starts it again.
    void ForgetTreesBounds() const { treesInBounds = 0, treesBounds = Rect::Empty(); }
    mutable Rect treesBounds = Rect::Empty();
    mutable size_t treesInBounds = 0;

    // Measures the part into the rectangle (left, top, right; bottom unused).
    void MeasurePart(TextPart& part, const Rect& next);
    void DrawText(int dx, int dy);
    // The rectangle of a part, scrolled.
    Rect Scrolled(const Rect& r) const;
};
