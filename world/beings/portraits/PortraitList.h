// The portraits of the HUD: the local player's own portrait and one for each
// being of the player's party, held by the user interface in one ordered
// list that places them.
//
// Kinds: 0 the player's own portrait (first in the list, never moved by the
// layout), 1 a party member's, 2 a portrait on the character-creation level
// (last in the list). Kinds 1 and 2 are laid out in list order, 7 to a row:
// the first at (110, 0); each next one in a row at the previous x plus the
// previous portrait's width less 40 (when it is of kind 1 or the previous
// one of kind 2) or less 32; a new row at x 110, the previous y plus the
// previous portrait's height less 32.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "render/device/SpriteDraw.h"

class Animation;

// A portrait picture: a set of animations loaded from one ".ani" path, with
// a blood overlay that follows a health percentage. The user interface
// gives the picture; the list places it.
class Portrait {
public:
    virtual ~Portrait() = default;

    // Loads the picture; false when it cannot.
    virtual bool Load(const char* npPath, int kind, int option) = 0;
    // The blood overlay of a health percentage.
    virtual void SetBlood(float healthPercent) = 0;
    virtual int GetAnimationCount() = 0;
    virtual Animation* GetAnimation(int index) = 0;

    int GetKind() const { return _kind; }
    // Unites the rectangle with the bounding rectangles of the animations.
    void GetBoundingRect(Rect& rect);
    // Moves the animations so that the left and top of their joint bounding
    // rectangle become (x, y).
    void MoveTo(int x, int y);

private:
    friend class PortraitList;
    int _kind = 0;
};

class PortraitList {
public:
    // The user interface's portraits are made by the factory.
    using Factory = std::function<std::unique_ptr<Portrait>()>;

    static constexpr int kOwnPortrait = 0;
    static constexpr int kPartyPortrait = 1;
    static constexpr int kCreationPortrait = 2;
    static constexpr int kPerRow = 7;
    static constexpr int kFirstX = 110;
    static constexpr int kFirstY = 0;

    explicit PortraitList(Factory factory) : _factory(std::move(factory)) {}
    ~PortraitList() = default;
    PortraitList(const PortraitList&) = delete;
    PortraitList& operator=(const PortraitList&) = delete;

    // A new portrait loaded from the path, placed by its kind; null when it
    // does not load (nothing changes then).
    Portrait* Add(const char* npPath, int kind, int option);
    // Takes the portrait out and destroys it; false when it is not in the
    // list.
    bool Remove(Portrait* npPortrait);
    // Adding and removing leave the layout to the next look at the list (Get,
    // drawing, a hit test, or the game once a frame): many changes in a row
    // lay the list out once.
    void Layout();
    void LayoutIfDue()
    {
        if (_layoutDue)
            Layout();
    }

    int GetCount() const { return static_cast<int>(_portraits.size()); }
    // Laid out (when due) first.
    Portrait* Get(int index)
    {
        LayoutIfDue();
        return _portraits[static_cast<size_t>(index)].get();
    }

private:
    Factory _factory;
    std::vector<std::unique_ptr<Portrait>> _portraits;
    bool _layoutDue = false;
};
