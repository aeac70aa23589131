// Binding map objects to their graphics parts in a level scene.
//
// An object's parts are nodes or interactives of the scene found by the
// object's name. A name "prefix\rest" names the child "rest" of the nodes
// "prefix ex" (part 0), "prefix in" (part 1) or "prefix"; a plain name names
// a node of that name, up to two children of that name, or an interactive of
// that name (or the pair "name ex" and "name in").
#include <cstring>
#include <string>

#include "foundation/StrUtil.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "world/map/Map.h"

namespace {

bool NameIs(const TileGfx* node, const std::string& wanted)
{
    return node && node->name && StrCmpI(node->name, wanted.c_str()) == 0;
}

// Fills the two part slots and their nodes.
struct Found {
    Interactive** parts;
    TileGfx** nodes;

    void Put(int slot, Interactive* part, TileGfx* node)
    {
        parts[slot] = part;
        nodes[slot] = node;
    }
    bool Full() const { return parts[0] && parts[1]; }
};

// "prefix\rest": the child rest of the nodes prefix ex, prefix in and prefix.
void FindSplitParts(TileGfx* node, const std::string& prefix, const std::string& rest, Found& found)
{
    const bool inner = NameIs(node, prefix + " in");
    if (inner || NameIs(node, prefix + " ex") || NameIs(node, prefix)) {
        for (TileGfx* child : node->children) {
            if (!NameIs(child, rest))
                continue;
            found.Put(inner || found.parts[0] ? 1 : 0, child, node);
        }
    }
    for (TileGfx* child : node->children)
        if (child)
            FindSplitParts(child, prefix, rest, found);
}

// A node of that name (part 0, its own node), else up to two children of
// that name. True when the walk is done.
bool FindNamedParts(TileGfx* node, const std::string& wanted, Found& found)
{
    if (!found.parts[0] && NameIs(node, wanted)) {
        found.Put(0, node, node);
        return true;
    }
    for (TileGfx* child : node->children) {
        if (!NameIs(child, wanted) || child == found.parts[0] || child == found.parts[1])
            continue;
        found.Put(found.parts[0] ? 1 : 0, child, node);
        if (found.Full())
            return true;
    }
    for (TileGfx* child : node->children)
        if (child && FindNamedParts(child, wanted, found))
            return true;
    return false;
}

// The interactive of exactly that name and the node that holds it.
class FindPartVisitor : public FindInteractiveVisitor {
public:
    explicit FindPartVisitor(const char* sought) : FindInteractiveVisitor(sought) {}
    bool Visit(Interactive* object, void* context) override
    {
        const bool goOn = FindInteractiveVisitor::Visit(object, context);
        if (!goOn && result == object)
            node = context ? static_cast<TileGfx*>(context) : dynamic_cast<TileGfx*>(object);
        return goOn;
    }
    TileGfx* node = nullptr;
};

// Among the scene's interactives: the dynamic ones, then the tree's.
bool FindInteractivePart(LevelGfx* scene, const std::string& wanted, int slot, Found& found)
{
    FindPartVisitor finder(wanted.c_str());
    scene->EnumerateInteractives(finder);
    if (!finder.result)
        return false;
    found.Put(slot, finder.result, finder.node);
    return true;
}

} // namespace

void Map::FindObjectGfx(const char* npName, LevelGfx* npScene, Interactive* parts[2], TileGfx* nodes[2],
                        int32_t* npValues)
{
    for (int i = 0; i < 2; ++i) {
        parts[i] = nullptr;
        nodes[i] = nullptr;
        if (npValues)
            npValues[i] = 0;
    }
    TileGfx* root = npScene ? npScene->root : nullptr;
    if (!npName || !root)
        return;
    Found found{parts, nodes};
    const std::string name = npName;
    if (const size_t slash = name.find('\\'); slash != std::string::npos)
        FindSplitParts(root, name.substr(0, slash), name.substr(slash + 1), found);
    if (!parts[0]) {
        if (parts[1]) {
            found.Put(0, parts[1], nodes[1]);
            found.Put(1, nullptr, nullptr);
        } else {
            FindNamedParts(root, name, found);
        }
    }
    if (!parts[0] && !FindInteractivePart(npScene, name, 0, found) &&
        FindInteractivePart(npScene, name + " ex", 0, found))
        FindInteractivePart(npScene, name + " in", 1, found);
    if (npValues)
        for (int i = 0; i < 2; ++i)
            if (parts[i])
                npValues[i] = int32_t(parts[i]->alphaMark);
}
