// Binding map objects to their graphics parts in a level scene.
//
// An object's parts are nodes or interactives of the scene found by the
// object's name. A name "prefix\rest" names the child "rest" of the nodes
// "prefix ex" (part 0), "prefix in" (part 1) or "prefix"; a plain name names
// a node of that name, up to two children of that name, or an interactive of
// that name (or the pair "name ex" and "name in").
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Str/CollationKey.h"
#include "foundation/StrUtil.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "world/map/Map.h"
#include "world/map/SceneNameIndex.h"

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

// ---- through the name index ------------------------------------------------------------------

namespace {

bool g_useIndex = true;

// Every interactive the scene enumerates, the first of each name kept.
class RecordInteractives : public InteractivesVisitor {
public:
    explicit RecordInteractives(std::unordered_map<std::string, SceneNameIndex::Found>& into) : found(into) {}
    bool Visit(Interactive* object, void* context) override
    {
        if (object && object->name)
            found.try_emplace(object->name, SceneNameIndex::Found{
                                                object, context ? static_cast<TileGfx*>(context)
                                                                : dynamic_cast<TileGfx*>(object)});
        return true;
    }
    std::unordered_map<std::string, SceneNameIndex::Found>& found;
};

} // namespace

SceneNameIndex::SceneNameIndex(LevelGfx* npScene) : _scene(npScene), _root(npScene ? npScene->root : nullptr)
{
    if (!_root)
        return;
    if (_root->name)
        _nodes[CollationKey(_root->name)].push_back(Entry{_root, nullptr, 0});
    uint32_t visits = 0;
    Add(_root, visits);
    RecordInteractives recorder(_interactives);
    _scene->EnumerateInteractives(recorder);
}

// Visits a node as the tree searches do: its children are met in order,
// then each is visited in turn.
void SceneNameIndex::Add(TileGfx* node, uint32_t& visits)
{
    ++visits;
    std::vector<std::pair<std::vector<Entry>*, size_t>> met;
    met.reserve(node->children.count);
    for (TileGfx* child : node->children) {
        if (!child || !child->name) {
            met.emplace_back(nullptr, 0);
            continue;
        }
        std::vector<Entry>& list = _nodes[CollationKey(child->name)];
        list.push_back(Entry{child, node, 0});
        met.emplace_back(&list, list.size() - 1);
    }
    size_t k = 0;
    for (TileGfx* child : node->children) {
        const auto [list, at] = met[k++];
        if (!child)
            continue;
        if (list)
            (*list)[at].visit = visits;
        Add(child, visits);
    }
}

const std::vector<SceneNameIndex::Entry>* SceneNameIndex::Nodes(const std::string& name) const
{
    const auto it = _nodes.find(CollationKey(name.c_str()));
    return it == _nodes.end() ? nullptr : &it->second;
}

SceneNameIndex::Found SceneNameIndex::FindInteractive(const std::string& name) const
{
    const auto it = _interactives.find(name);
    return it == _interactives.end() ? Found{} : it->second;
}

namespace {

// FindSplitParts: the nodes prefix ex, prefix in and prefix in the walk's
// order, each with its children named rest.
void FindSplitPartsIndexed(const SceneNameIndex& index, const std::string& prefix, const std::string& rest,
                           Found& found)
{
    struct Holder {
        const SceneNameIndex::Entry* entry;
        bool inner;
    };
    std::vector<Holder> holders;
    for (const std::string& name : {prefix + " in", prefix + " ex", prefix})
        if (const auto* list = index.Nodes(name))
            for (const SceneNameIndex::Entry& e : *list)
                holders.push_back(Holder{&e, name.size() == prefix.size() + 3 && name.ends_with(" in")});
    std::stable_sort(holders.begin(), holders.end(),
                     [](const Holder& a, const Holder& b) { return a.entry->visit < b.entry->visit; });
    for (const Holder& h : holders) {
        TileGfx* node = h.entry->node;
        for (TileGfx* child : node->children) {
            if (!NameIs(child, rest))
                continue;
            found.Put(h.inner || found.parts[0] ? 1 : 0, child, node);
        }
    }
}

// FindNamedParts: the root itself, else the first two children of that name
// in the order the walk meets them.
void FindNamedPartsIndexed(const SceneNameIndex& index, const std::string& wanted, Found& found)
{
    if (NameIs(index.Root(), wanted)) {
        found.Put(0, index.Root(), index.Root());
        return;
    }
    const auto* list = index.Nodes(wanted);
    if (!list)
        return;
    for (const SceneNameIndex::Entry& e : *list) {
        if (!e.parent || e.node == found.parts[0] || e.node == found.parts[1])
            continue;
        found.Put(found.parts[0] ? 1 : 0, e.node, e.parent);
        if (found.Full())
            return;
    }
}

bool FindInteractivePartIndexed(const SceneNameIndex& index, const std::string& wanted, int slot, Found& found)
{
    const SceneNameIndex::Found f = index.FindInteractive(wanted);
    if (!f.part)
        return false;
    found.Put(slot, f.part, f.node);
    return true;
}

} // namespace

void FindObjectGfx(const SceneNameIndex& index, const char* npName, Interactive* parts[2], TileGfx* nodes[2],
                   int32_t* npValues)
{
    for (int i = 0; i < 2; ++i) {
        parts[i] = nullptr;
        nodes[i] = nullptr;
        if (npValues)
            npValues[i] = 0;
    }
    if (!npName || !index.Root())
        return;
    Found found{parts, nodes};
    const std::string name = npName;
    if (const size_t slash = name.find('\\'); slash != std::string::npos)
        FindSplitPartsIndexed(index, name.substr(0, slash), name.substr(slash + 1), found);
    if (!parts[0]) {
        if (parts[1]) {
            found.Put(0, parts[1], nodes[1]);
            found.Put(1, nullptr, nullptr);
        } else {
            FindNamedPartsIndexed(index, name, found);
        }
    }
    if (!parts[0] && !FindInteractivePartIndexed(index, name, 0, found) &&
        FindInteractivePartIndexed(index, name + " ex", 0, found))
        FindInteractivePartIndexed(index, name + " in", 1, found);
    if (npValues)
        for (int i = 0; i < 2; ++i)
            if (parts[i])
                npValues[i] = int32_t(parts[i]->alphaMark);
}

void UseSceneNameIndex(bool use) { g_useIndex = use; }
bool SceneNameIndexInUse() { return g_useIndex; }
