// A level scene's nodes and interactives by name, made once to bind all of
// a level's map objects: FindObjectGfx through the index picks the same
// parts as Map::FindObjectGfx, which walks the whole tree for every object.
//
// Nodes are keyed by the collation weights StrCmpI compares. Each name
// holds its nodes in the order the tree walk meets them as children (the
// depth-first order of their parents, then child order) with their parents
// and their own depth-first positions; interactives are keyed by their exact
// names, the first one the enumeration meets kept.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Interactive;
class LevelGfx;
class TileGfx;

class SceneNameIndex {
public:
    explicit SceneNameIndex(LevelGfx* npScene);

    struct Entry {
        TileGfx* node;
        TileGfx* parent;  // null for the root
        uint32_t visit;   // the node's place in the depth-first walk
    };
    struct Found {
        Interactive* part = nullptr;
        TileGfx* node = nullptr;
    };

    LevelGfx* Scene() const { return _scene; }
    TileGfx* Root() const { return _root; }
    // Every node of the name (as StrCmpI compares), in the walk's order.
    const std::vector<Entry>* Nodes(const std::string& name) const;
    // The first interactive of exactly the name and the node holding it.
    Found FindInteractive(const std::string& name) const;

private:
    void Add(TileGfx* node, uint32_t& visits);

    LevelGfx* _scene;
    TileGfx* _root;
    std::unordered_map<std::u32string, std::vector<Entry>> _nodes;
    std::unordered_map<std::string, Found> _interactives;
};

// Map::FindObjectGfx through the index.
void FindObjectGfx(const SceneNameIndex& index, const char* npName, Interactive* parts[2], TileGfx* nodes[2],
                   int32_t* npValues);

// Whether a level binds its map objects through the index (the default);
// off, through Map::FindObjectGfx, which benchmarks compare.
void UseSceneNameIndex(bool use);
bool SceneNameIndexInUse();
