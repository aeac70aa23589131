// Map objects: lookups, centres, nearest containers, highlights with their
// pulses, hit tests, copies and the graphics binding.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "tests/world/map/MapTestKit.h"
#include "world/map/Map.h"
#include "world/map/SceneNameIndex.h"

namespace {

// Puts the object at the index that was the count before the call. A new Map already holds a
// reserved entry at 0, so the first object added gets index 1, the second index 2, and the tests
// use these numbers directly. The reference points into the list's storage: a later call may grow
// the list and move the objects, so finish with it first or go through map.objects.data again.
IAObj& AddObject(Map& map, const char* name, int kind)
{
    const uint32_t i = map.objects.count;
    // Grow makes room but leaves the count alone, so the count is raised separately once the room
    // is there.
    EXPECT_TRUE(map.objects.Grow(1));
    ++map.objects.count;
    IAObj& o = map.objects.data[i];
    std::snprintf(o.name, sizeof(o.name), "%s", name);
    // The kind sits in the flags from bit 2 upwards. Plain assignment clears the other flag bits,
    // so a test sets those afterwards.
    o.flags = static_cast<uint32_t>(kind) << 2;
    o.map = &map;
    return o;
}

// Replaces the points instead of adding to them, so a test can call it again on the same object. A
// failed ASSERT leaves only this helper, not the calling test.
void SetPoints(IAObj& o, std::initializer_list<MapPoint> points)
{
    o.points.Free();
    ASSERT_TRUE(o.points.Grow(static_cast<uint32_t>(points.size())));
    for (const MapPoint& p : points)
        o.points.data[o.points.count++] = p;
}

// Map::AddTrap picks an id of its own; it is overwritten here so that a test can link an object
// through a trapId it knows.
MapTrap& AddTrap(Map& map, int id, uint32_t flags)
{
    const int i = map.AddTrap();
    EXPECT_GE(i, 0);
    MapTrap& trap = map.traps.data[i];
    trap.id = id;
    trap.flags = flags;
    return trap;
}

} // namespace

TEST(MapObjects, FindByNameAndCentres)
{
    Map map;
    EXPECT_EQ(map.FindIAObj(""), 0); // the reserved entry has an empty name
    AddObject(map, "Gate", IAObj::kDoor);
    AddObject(map, "gate", IAObj::kDoor);
    // Letter case is ignored, so "Gate" at 1 and "gate" at 2 both match and the lower index wins.
    // The next check shows that the beginning of a name is not enough.
    EXPECT_EQ(map.FindIAObj("GATE"), 1);
    EXPECT_EQ(map.FindIAObj("gat"), -1);

    IAObj& o = AddObject(map, "thing", IAObj::kChest);
    SetPoints(o, {{0, 0}, {10, 20}});
    // x = -1 means the object has no position of its own, so y = 5 is ignored and the centre is
    // the mean of the points: (0 + 10) / 2 = 5 and (0 + 20) / 2 = 10. Once x is 3, the stored
    // position wins over the points.
    o.x = -1;
    o.y = 5;
    int x = 0, y = 0;
    ASSERT_TRUE(map.GetIAObjCentre(3, &x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 10);
    o.x = 3;
    o.y = 4;
    ASSERT_TRUE(map.GetIAObjCentre(3, &x, &y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);

    // Signed sums: negative points and sums beyond 32 bits.
    o.x = o.y = -1;
    // The x sum is -3, and halving it truncates towards zero to -1. The y sum is 4000000000, which
    // does not fit in a signed 32-bit int, while its mean of 2000000000 does.
    SetPoints(o, {{-3, 2000000000}, {0, 2000000000}});
    ASSERT_TRUE(map.GetIAObjCentre(3, &x, &y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 2000000000);

    // With x still -1 and the points gone there is nothing to take a centre from. The two calls
    // after that use an index equal to the count and a negative one.
    o.points.Free();
    EXPECT_FALSE(map.GetIAObjCentre(3, &x, &y));
    EXPECT_FALSE(map.GetIAObjCentre(4, &x, &y));
    EXPECT_FALSE(map.GetIAObjCentre(-1, &x, &y));
}

TEST(MapObjects, NearestContainerByCentre)
{
    Map map;
    EXPECT_EQ(map.FindNearestContainer(0, 0), -1);
    IAObj& door = AddObject(map, "door", IAObj::kDoor);
    door.x = door.y = 0; // nearest, but not a container
    IAObj& far = AddObject(map, "far chest", IAObj::kChest);
    far.x = far.y = 1000;
    IAObj& barrel = AddObject(map, "barrel", IAObj::kBarrel);
    SetPoints(barrel, {{90, 100}, {110, 100}}); // centre (100, 100) from its points
    // It has neither a position nor points, hence no centre, and the search has to pass over it.
    IAObj& nowhere = AddObject(map, "chest without place", IAObj::kChest);
    (void)nowhere;
    IAObj& twin = AddObject(map, "twin barrel", IAObj::kBarrel);
    twin.x = twin.y = 100;

    EXPECT_EQ(map.FindNearestContainer(90, 90), 3);     // the first of two at the same distance
    EXPECT_EQ(map.FindNearestContainer(900, 900), 2);
    // The squared distances are 8e18 + 20000 for the barrel and 8e18 + 2000000 for the far chest,
    // so the small differences must survive next to huge terms. Adding the axis distances instead
    // would give 4e9 for both. The door, at exactly 8e18, would win if doors counted.
    EXPECT_EQ(map.FindNearestContainer(-2000000000, 2000000000), 3); // no overflow far away
}

TEST(MapObjects, SwapExInSuffix)
{
    struct Case {
        const char* text;
        const char* swapped;
    };
    // The suffix counts only after a space and with some text before that space, which is why
    // "doorex", "ex" and " ex" give null. A null input gives null too.
    const Case cases[] = {
        {"door ex", "door in"}, {"door in", "door ex"}, {"a ex", "a in"},     {"ex", nullptr},
        {" ex", nullptr},       {"door", nullptr},      {"doorex", nullptr}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The result is a new array that belongs to the caller, so it is held in a char[] pointer
        // that releases it with delete[].
        std::unique_ptr<char[]> result(SwapExInSuffix(c.text));
        if (c.swapped)
            EXPECT_STREQ(result.get(), c.swapped);
        else
            EXPECT_EQ(result, nullptr) << (c.text ? c.text : "null");
    }
}

// One chest with two fake parts and a game clock set to 50000, so a test can read the tints that
// reach the parts and move time by hand. The scope is declared before the map, so it is set up
// first and torn down last.
class MapHighlightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IAObj& o = AddObject(map, "chest", IAObj::kChest);
        o.parts[0] = &first;
        o.parts[1] = &second;
        scope.game.now = 50000;
    }
    // Index 1, because 0 is the reserved entry.
    IAObj& Obj() { return map.objects.data[1]; }
    // Both parts have to carry the same tint and mark; a highlight that reached only the first one
    // would fail here.
    void ExpectTint(uint32_t tint, uint32_t mark)
    {
        for (FakePartPtr part : {&first, &second}) {
            EXPECT_EQ(part->tintColor, tint) << std::hex << part->tintColor;
            EXPECT_EQ(part->alphaMark, mark);
        }
    }
    using FakePartPtr = maptest::FakePart*;

    maptest::GameScope scope;
    Map map;
    maptest::FakePart first, second;
};

TEST_F(MapHighlightTest, HoverAndTargetTints)
{
    Obj().SetHoverHighlight(true);
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);
    EXPECT_EQ(Obj().tintStart, 50000u);
    Obj().SetHoverHighlight(false);
    ExpectTint(kNoTint, kNoAlphaMark);

    // A target colour wins over hovering; colours other than the hover
    // colour show nothing.
    Obj().SetHoverHighlight(true);
    // Hovering is still on, yet nothing is shown: the target colour decides alone, and this one is
    // not the hover colour. Taking it away with kNoColour brings the hover tint back without
    // another hover call.
    Obj().SetTargetHighlight(0x0000FF00u);
    ExpectTint(kNoTint, kNoAlphaMark);
    Obj().SetTargetHighlight(IAObj::kNoColour);
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);

    // Flags bit 30: no tint under the mouse.
    Obj().SetHoverHighlight(false);
    Obj().flags |= IAObj::kNoHoverTint;
    Obj().SetHoverHighlight(true);
    ExpectTint(kNoTint, kNoAlphaMark);
    // The flag holds back only the tint from hovering; a target highlight in the same colour still
    // shows.
    Obj().SetTargetHighlight(IAObj::kHoverColour);
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);
}

TEST_F(MapHighlightTest, MarkSuppressesTintsUntilShownThenPulses)
{
    // A mark that is neither 0 nor kMarkShown is waiting to be shown, and until then it holds back
    // even the hover tint. SetMarked turns it into kMarkShown and starts the pulse.
    Obj().mark = 7;
    Obj().SetHoverHighlight(true);
    ExpectTint(kNoTint, kNoAlphaMark);
    Obj().SetHoverHighlight(false);

    Obj().SetMarked();
    EXPECT_EQ(Obj().mark, IAObj::kMarkShown);
    ExpectTint(IAObj::PulseTint(IAObj::kMarkColour, 0, 3000), IAObj::kHighlightAlphaMark);
    EXPECT_EQ(first.tintColor, 0x015454FDu); // almost the colour at the start of the pulse

    scope.game.now += 1500; // half a period: almost white
    // Moving the clock changes no part by itself; UpdateHighlight works out the tint for the new
    // time and passes it on.
    Obj().UpdateHighlight();
    EXPECT_EQ(first.tintColor, 0x01FDFDFDu);

    Obj().SetHoverHighlight(true); // hovering wins over the mark
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);
    Obj().SetHoverHighlight(false);
    // Without the restart the pulse would go on from 1500 ms and show near white instead of the
    // first colour.
    EXPECT_EQ(Obj().tintStart, scope.game.now); // the pulse starts again
    EXPECT_EQ(first.tintColor, 0x015454FDu);

    Obj().SetMarked(); // already shown: nothing changes
    EXPECT_EQ(Obj().mark, IAObj::kMarkShown);
    Obj().mark = 0;
    Obj().SetMarked();
    // SetMarked does not create a mark: 0 stays 0.
    EXPECT_EQ(Obj().mark, 0);
}

TEST_F(MapHighlightTest, DetectedTrapPulsesRedOverEverything)
{
    // The object finds its trap through trapId 4. While the trap is detected and not fired, its
    // pulse covers the hover tint. It runs over 2000 ms, not the mark's 3000, so 1000 ms later it
    // is near white.
    MapTrap& trap = AddTrap(map, 4, MapTrap::kDetected | 2);
    Obj().trapId = 4;
    Obj().SetHoverHighlight(true);
    ExpectTint(IAObj::PulseTint(IAObj::kTrapColour, 0, 2000), IAObj::kHighlightAlphaMark);
    EXPECT_EQ(first.tintColor, 0x01FD0000u);
    scope.game.now += 1000;
    Obj().UpdateHighlight();
    EXPECT_EQ(first.tintColor, 0x01FDFDFDu);

    trap.flags |= MapTrap::kFired; // fired traps no longer show
    Obj().UpdateHighlight();
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);
    // The trap is now unfired but also undetected, so it must stay hidden; being unfired is not
    // enough.
    trap.flags &= ~(MapTrap::kFired | MapTrap::kDetected);
    Obj().UpdateHighlight();
    ExpectTint(IAObj::kHoverColour, IAObj::kHighlightAlphaMark);
}

TEST(MapObjects, PulseEnds)
{
    // The pulse is symmetric and repeats: 3000 ms gives the same tint as 0. At 750 ms, a quarter
    // of the period, the two lower channels stand at 0xA8 = 168, midway between 0x54 = 84 and 0xFD
    // = 253, while blue stays at 0xFD.
    struct Case {
        uint64_t elapsed;
        uint32_t tint;
    };
    // 0xFF5555FF over 3000 ms: step 220 at the start, 1 at the half period.
    const Case cases[] = {
        {0, 0x015454FDu},    {3000, 0x015454FDu}, {1500, 0x01FDFDFDu},
        {1499, 0x01FDFDFDu}, {2999, 0x015555FDu}, {750, 0x01A8A8FDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IAObj::PulseTint(IAObj::kMarkColour, c.elapsed, 3000), c.tint) << c.elapsed;
}

TEST(MapObjects, HitTestAndUpdateWithoutParts)
{
    Map map;
    IAObj& o = AddObject(map, "door", IAObj::kDoor);
    o.UpdateHighlight(); // no first part: nothing to do
    EXPECT_FALSE(o.HitTest(5, 5, 0));
    maptest::FakePart a, b;
    a.right = a.bottom = 10;
    b.left = b.top = 20;
    b.right = b.bottom = 30;
    o.parts[0] = &a;
    o.parts[1] = &b;
    EXPECT_TRUE(o.HitTest(5, 5, 0));
    EXPECT_TRUE(o.HitTest(25, 25, 1));
    // (15, 15) lies in the gap between the parts, so a box drawn around both would wrongly report
    // a hit.
    EXPECT_FALSE(o.HitTest(15, 15, 0));
}

TEST(MapObjects, CopiesAreDeepAndOwnNoDialogue)
{
    maptest::GameScope scope;
    Map source;
    IAObj& o = AddObject(source, "sage", IAObj::kTalking);
    SetPoints(o, {{1, 2}, {3, 4}});
    o.dialogue = scope.game.CreateDialogue();
    o.trapId = 9;

    Map copy;
    ASSERT_TRUE(copy.CopyObjectsFrom(source));
    // The reserved entry and the sage: copying into a new map leaves one reserved entry, not two,
    // and the indices match the source.
    ASSERT_EQ(copy.objects.count, 2u);
    const IAObj& c = copy.objects.data[1];
    EXPECT_STREQ(c.name, "sage");
    EXPECT_EQ(c.trapId, 9);
    // The dialogue stays with the source object alone, so the two maps do not both own it.
    EXPECT_EQ(c.dialogue, nullptr);
    EXPECT_EQ(c.map, &copy);
    ASSERT_EQ(c.points.count, 2u);
    EXPECT_NE(c.points.data, o.points.data);
    EXPECT_EQ(c.points.data[1].y, 4);

    // Growing the list moves objects with their dialogue.
    for (int i = 0; i < 20; ++i)
        AddObject(source, "more", IAObj::kChest);
    // The object is read through the list again because o may refer to storage the growth has left
    // behind. The zero count shows that moving an object hands its dialogue over without deleting
    // it.
    EXPECT_NE(source.objects.data[1].dialogue, nullptr);
    EXPECT_EQ(scope.game.deletedDialogues, 0);
}

// A scene node of that name (no sprites needed) hung under the parent.
TileGfx* Hang(TileGfx* parent, const char* name)
{
    auto* node = new TileGfx;
    node->SetName(name);
    parent->children.Append(node);
    return node;
}

// Receives the results of one lookup. The slots start with the fake pointer 1 and the value 5, so
// a lookup that leaves a slot unwritten differs from one that clears it to null and 0. The fake
// pointers are only compared, not followed.
struct Binding {
    Interactive* parts[2] = {reinterpret_cast<Interactive*>(1), reinterpret_cast<Interactive*>(1)};
    TileGfx* nodes[2] = {reinterpret_cast<TileGfx*>(1), reinterpret_cast<TileGfx*>(1)};
    int32_t values[2] = {5, 5};

    void Find(const char* name, LevelGfx* scene) { Map::FindObjectGfx(name, scene, parts, nodes, values); }
};

// The name index picks the parts the walk through the whole tree picks:
// random trees of few names in varied letter case (halves "ex" and "in",
// children of the same name under many parents, unnamed nodes), with
// interactives on the nodes and in the scene.
TEST(MapObjects, TheNameIndexBindsLikeTheTreeWalk)
{
    // pick(15) below relies on there being 15 names here. The literals with \xC9 and \xE9 are
    // split because a hex escape takes in as many hex digits as follow, and the "c" would become
    // part of it.
    const char* names[] = {"gate", "Gate", "GATE ex", "gate in", "gate EX", "wing", "Wing", "barrel",
                           "lever", "hatch ex", "hatch in", "chest", "\xC9" "cu", "\xE9" "CU", ""};
    const char* sought[] = {"gate\\wing", "GATE\\Wing", "gate\\barrel", "gate", "wing", "barrel", "lever",
                            "hatch", "chest", "\xE9" "cu", "nowhere", "", "gate in", "hatch ex"};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        // A remainder of the raw generator output is used because the standard fixes the mt19937
        // sequence but not the results of its distributions. A failing seed thus gives the same
        // picks with any library.
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        LevelGfx scene;
        scene.root = new TileGfx;
        if (pick(3) == 0)
            scene.root->SetName(names[pick(15)]);
        std::vector<TileGfx*> nodes{scene.root};
        for (int i = 0; i < 120; ++i) {
            // The parent is any node made so far, the root included, so the trees come out both
            // deep and wide.
            TileGfx* parent = nodes[size_t(pick(int(nodes.size())))];
            auto* node = new TileGfx;
            if (pick(8) != 0)
                node->SetName(names[pick(15)]);
            parent->children.Append(node);
            nodes.push_back(node);
            if (pick(6) == 0) {
                auto* g = new IGfxMan(nullptr, nullptr, nullptr, 0);
                g->SetName(names[pick(15)]);
                node->groups.Append(g);
            }
            // A different mark on every added node lets the compared values show which node was
            // taken, even among nodes with the same name.
            node->alphaMark = uint32_t(i);
        }
        if (pick(2)) {
            auto* placed = new MovableGfx;
            placed->SetName(names[pick(15)]);
            scene.AddInteractive(placed);
        }
        // Built after the tree and the scene's own objects are complete, then used for all the
        // names sought with this seed.
        const SceneNameIndex index(&scene);
        for (const char* name : sought) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " name " << name);
            Binding walked, indexed;
            walked.Find(name, &scene);
            FindObjectGfx(index, name, indexed.parts, indexed.nodes, indexed.values);
            for (int i = 0; i < 2; ++i) {
                // The pointers themselves are compared: with so many repeated names, finding a
                // node of the right name is not enough.
                EXPECT_EQ(indexed.parts[i], walked.parts[i]);
                EXPECT_EQ(indexed.nodes[i], walked.nodes[i]);
                EXPECT_EQ(indexed.values[i], walked.values[i]);
            }
        }
    }
}

TEST(MapObjects, GraphicsBindingFindsPartsInTheSceneTree)
{
    Binding none;
    // Without a scene the lookup still writes its outputs, clearing both slots.
    none.Find("gate\\wing", nullptr);
    EXPECT_EQ(none.parts[0], nullptr);
    EXPECT_EQ(none.nodes[1], nullptr);
    EXPECT_EQ(none.values[1], 0);

    LevelGfx scene;
    scene.root = new TileGfx;
    TileGfx* root = scene.root;
    // The inner half comes first in the tree; it still goes to slot 1.
    TileGfx* inner = Hang(root, "Gate In");
    TileGfx* innerWing = Hang(inner, "wing");
    innerWing->alphaMark = 0x44;
    TileGfx* outer = Hang(root, "gate ex");
    TileGfx* outerWing = Hang(outer, "wing");
    Hang(root, "lever");
    Hang(Hang(root, "shed"), "barrel");
    Hang(Hang(root, "yard"), "barrel");

    Binding gate;
    // The path means a "wing" under either half of "gate". The part is the wing, the node is the
    // half above it, and the value comes from the wing's mark: 0x44 for the inner one, 0x00FFFFFF
    // for the outer one, whose mark was not set.
    gate.Find("gate\\wing", &scene);
    EXPECT_EQ(gate.parts[0], outerWing);
    EXPECT_EQ(gate.nodes[0], outer);
    EXPECT_EQ(gate.parts[1], innerWing);
    EXPECT_EQ(gate.nodes[1], inner);
    EXPECT_EQ(gate.values[0], int32_t(0x00FFFFFF));
    EXPECT_EQ(gate.values[1], 0x44);

    // Only an inner half: it moves to slot 0.
    outer->SetName("porch");
    Binding half;
    half.Find("gate\\wing", &scene);
    EXPECT_EQ(half.parts[0], innerWing);
    EXPECT_EQ(half.nodes[0], inner);
    EXPECT_EQ(half.parts[1], nullptr);

    Binding lever;
    // A plain name yields the node itself as the part and its parent as the node. The lever is
    // root's third child, after the two gate halves.
    lever.Find("LEVER", &scene);
    EXPECT_EQ(lever.parts[0], root->children[2]);
    EXPECT_EQ(lever.nodes[0], root);
    // Two nodes of the same plain name fill both slots in tree order.
    Binding barrels;
    barrels.Find("barrel", &scene);
    EXPECT_STREQ(barrels.nodes[0]->name, "shed");
    EXPECT_STREQ(barrels.nodes[1]->name, "yard");
    EXPECT_EQ(barrels.parts[0], barrels.nodes[0]->children[0]);
    root->SetName("hall");
    Binding hall;
    // The root has no parent, so it stands as both part and node.
    hall.Find("hall", &scene);
    EXPECT_EQ(hall.parts[0], root);
    EXPECT_EQ(hall.nodes[0], root);

    // Interactives of the nodes: a name, or the pair name ex / name in.
    auto* chest = new IGfxMan(nullptr, nullptr, nullptr, 0);
    chest->SetName("chest");
    outer->groups.Append(chest);
    for (const char* n : {"hatch ex", "hatch in"}) {
        auto* g = new IGfxMan(nullptr, nullptr, nullptr, 0);
        g->SetName(n);
        inner->groups.Append(g);
    }
    Binding found;
    // For an interactive attached to a node, the part is the interactive and the node is the one
    // that holds it.
    found.Find("chest", &scene);
    EXPECT_EQ(found.parts[0], chest);
    EXPECT_EQ(found.nodes[0], outer);
    Binding pair;
    // "hatch" itself names nothing here; the "ex" interactive goes to slot 0 and the "in" one to
    // slot 1, both held by the same node.
    pair.Find("hatch", &scene);
    EXPECT_EQ(pair.parts[0], inner->groups[0]);
    EXPECT_EQ(pair.parts[1], inner->groups[1]);
    EXPECT_EQ(pair.nodes[1], inner);
    Binding missing;
    missing.Find("nowhere", &scene);
    EXPECT_EQ(missing.parts[0], nullptr);
    EXPECT_EQ(missing.parts[1], nullptr);

    // The scene's own objects are searched as well, before the tree's.
    auto* statue = new MovableGfx;
    statue->SetName("chest");
    scene.AddInteractive(statue);
    Binding placed;
    placed.Find("chest", &scene);
    // The chest hung on a tree node earlier is still there, so this checks the order of the
    // search. The statue belongs to no tree node, hence the null node.
    EXPECT_EQ(placed.parts[0], statue);
    EXPECT_EQ(placed.nodes[0], nullptr);
}
