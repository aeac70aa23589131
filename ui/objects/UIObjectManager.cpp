/*
 * Passes mouse input and name searches along the UI's widget list, and fills that list from a
 * loaded tree. CreateUIObjects walks the tree with an ObjectCreator, which tries to build a slider
 * from each shaft it meets. The mouse visitors offer an event to the whole list; a widget decides
 * for itself whether it is concerned.
 */
#include "ui/objects/UIObjectManager.h"

#include <algorithm>

#include "scene/trees/TileGfx.h"
#include "ui/UI.h"

namespace Ui {

bool ObjectManager::Visit(Visitor& visitor)
{
    // Index-based: a visit may add widgets.
    for (size_t i = 0; i < objects.size(); ++i)
        if (!visitor.Visit(objects[i]))
            return false;
    return true;
}

void ObjectManager::Add(const Ptr<Object>& object)
{
    if (object)
        objects.push_back(object);
}

// A slider reads its parts' names to answer BelongsTo, so this has to run while the tree's objects
// still exist.
void ObjectManager::RemoveObjectsIn(TileGfx* tree)
{
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [tree](Ptr<Object>& o) { return o && o->BelongsTo(tree); }),
                  objects.end());
}

bool MouseLeftButtonPressedVisitor::Visit(Ptr<Object>& widget)
{
    if (widget)
        widget->MouseLeftButtonPressed(object, x, y);
    return true;
}

bool MouseMovedVisitor::Visit(Ptr<Object>& widget)
{
    if (widget)
        widget->MouseMoved(oldX, oldY, x, y);
    return true;
}

bool MouseLeftButtonReleasedVisitor::Visit(Ptr<Object>& widget)
{
    if (widget)
        widget->MouseLeftButtonReleased(x, y);
    return true;
}

bool FindObjectVisitor::Visit(Ptr<Object>& widget)
{
    if (widget && name && widget->GetName() == name) {
        result = widget;
        return false;
    }
    return true;
}

// Create gives null when the rider is missing, for example; Add then drops it.
void ObjectCreator::OnHSliderShaft(Interactive* shaft, TileGfx* owner)
{
    objects.Add(Ptr<Object>(Slider::Create(tree, shaft, true)));
}

void ObjectCreator::OnVSliderShaft(Interactive* shaft, TileGfx* owner)
{
    objects.Add(Ptr<Object>(Slider::Create(tree, shaft, false)));
}

} // namespace Ui

// Nothing looks for duplicates: a second call for the same tree lists its sliders twice.
bool CreateUIObjects(TileGfx* npTree, Ui::ObjectManager& objects)
{
    if (!npTree)
        return false;
    Ui::ObjectCreator creator(npTree, objects);
    npTree->EnumerateInteractives(creator, true, 0);
    return true;
}
