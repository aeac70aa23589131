// Composite widgets of the UI pages (sliders) that span several objects of
// a tree, and the UI's list of them. Widgets are reference counted; the list
// holds one reference to each.
#pragma once

#include <vector>

#include "foundation/Ptr.h"
#include "foundation/Str/StringBase.h"
#include "ui/objects/UIObjectsVisitor.h"

class Interactive;
class TileGfx;

namespace Ui {

class Object : public PtrReferenced {
public:
    virtual ~Object() = default;
    // The widget's name; empty here.
    virtual StringBase GetName() { return StringBase(); }
    virtual void MouseLeftButtonPressed(Interactive* object, int x, int y) {}
    virtual void MouseLeftButtonReleased(int x, int y) {}
    virtual void MouseMoved(int oldX, int oldY, int x, int y) {}
    // Whether the widget is made of objects of the tree.
    virtual bool BelongsTo(TileGfx* tree) { return false; }
};

class ObjectManager {
public:
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // False stops the walk.
        virtual bool Visit(Ptr<Object>& object) = 0;
    };

    // Every element in order; false as soon as one visit is.
    bool Visit(Visitor& visitor);
    // Appends the widget; null is ignored.
    void Add(const Ptr<Object>& object);
    // Removes every widget made of objects of the tree, keeping the order of
    // the rest.
    void RemoveObjectsIn(TileGfx* tree);
    size_t Count() const { return objects.size(); }

private:
    std::vector<Ptr<Object>> objects;
};

// Calls MouseLeftButtonPressed on every widget.
class MouseLeftButtonPressedVisitor : public ObjectManager::Visitor {
public:
    MouseLeftButtonPressedVisitor(Interactive* npObject, int px, int py) : object(npObject), x(px), y(py) {}
    bool Visit(Ptr<Object>& widget) override;

    Interactive* object;
    int x, y;
};

class MouseMovedVisitor : public ObjectManager::Visitor {
public:
    MouseMovedVisitor(int ox, int oy, int px, int py) : oldX(ox), oldY(oy), x(px), y(py) {}
    bool Visit(Ptr<Object>& widget) override;

    int oldX, oldY, x, y;
};

class MouseLeftButtonReleasedVisitor : public ObjectManager::Visitor {
public:
    MouseLeftButtonReleasedVisitor(int px, int py) : x(px), y(py) {}
    bool Visit(Ptr<Object>& widget) override;

    int x, y;
};

// Finds the first widget of a name.
class FindObjectVisitor : public ObjectManager::Visitor {
public:
    explicit FindObjectVisitor(const char* npName) : name(npName) {}
    bool Visit(Ptr<Object>& widget) override;

    const char* name;
    Ptr<Object> result;
};

// Builds a slider from each slider shaft of a freshly loaded tree.
class ObjectCreator : public UIObjectsVisitor {
public:
    ObjectCreator(TileGfx* npTree, ObjectManager& manager) : tree(npTree), objects(manager) {}
    void OnHSliderShaft(Interactive* shaft, TileGfx* owner) override;
    void OnVSliderShaft(Interactive* shaft, TileGfx* owner) override;

    TileGfx* tree;
    ObjectManager& objects;
};

} // namespace Ui

// The widgets of a freshly loaded tree into the manager; false for no tree.
bool CreateUIObjects(TileGfx* npTree, Ui::ObjectManager& objects);
