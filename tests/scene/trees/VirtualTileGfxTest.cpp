// Virtual groups: hiding and showing (idempotent), keeping hidden animations
// stopped, learning state changes through the node, purging, and their
// stored forms with bad sprite numbers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/device/D3DFramework.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tests/scene/trees/TreeKit.h"
#include "tools/kit/scene/TileGfxWriter.h"

using treekit::Node;
using treekit::Picture;

namespace {

// A virtual group names some of a node's animations and switches them together: command 22 saves
// each state and stops the animation, and 21 puts the saved states back. The fixture supplies a
// node with three sprites, two of them in different play states, so that a restored state can be
// told from a default one. A group takes the states at its creation, so the states are set before
// any group is made. The tests then follow the saved states through repeated commands, node
// updates, the animation callback, the removal of sprites and both stored forms.
class VirtualTileGfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        node.reset(Node("house", 0, 0, 100, 100));
        for (const char* n : {"wall", "door", "glow"})
            node->AddSprite(Picture(n, 0, 0, 10, 10));
        // These pointers are borrowed; the node owns the animations.
        door = node->sprites[1];
        glow = node->sprites[2];
        door->state = Animation::PLAY_ONCE;
        glow->state = Animation::PLAY_LOOP;
    }

    // Declared before the node, so it is built first and destroyed after the node.
    scenekit::TestClock clock{1000000};
    std::unique_ptr<TileGfx> node;
    Animation* door = nullptr;
    Animation* glow = nullptr;
};

TEST_F(VirtualTileGfxTest, HideAndShowAreIdempotent)
{
    Animation* list[] = {door, glow};
    VirtualTileGfx* g = node->CreateVirtualTileGfx(nullptr, list, 2);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->name, "<nameless>");
    // No command has run yet, so the first 21 or 22 takes effect whichever it is.
    EXPECT_EQ(g->lastCommand, -1);

    // The 9 is a marker: a hide that takes effect resets the value to 0, and one that does nothing
    // leaves it at 9.
    g_BackgroundValidRect[0] = 9;
    EXPECT_EQ(g->DoCommand(22, 0, 0), 2);
    EXPECT_EQ(g_BackgroundValidRect[0], 0);
    EXPECT_EQ(door->state, Animation::STOPPED);
    EXPECT_EQ(glow->state, Animation::STOPPED);
    g_BackgroundValidRect[0] = 9;
    EXPECT_EQ(g->DoCommand(22, 0, 0), 0); // already hidden: nothing, the saved states stay
    EXPECT_EQ(g_BackgroundValidRect[0], 9);
    // Saving again on the second hide would have recorded STOPPED and lost the looping state for
    // good.
    EXPECT_EQ(g->entries[1].savedState, Animation::PLAY_LOOP);

    EXPECT_EQ(g->DoCommand(21, 0, 0), 0);
    EXPECT_EQ(door->state, Animation::PLAY_ONCE);
    EXPECT_EQ(glow->state, Animation::PLAY_LOOP);
    // Changing the state between two shows reveals whether the second one writes the saved
    // PLAY_LOOP over it.
    glow->state = Animation::HELD_FRAME;
    EXPECT_EQ(g->DoCommand(21, 0, 0), 0); // already shown
    EXPECT_EQ(glow->state, Animation::HELD_FRAME);
    EXPECT_EQ(g->DoCommand(40, 0, 0), 0);
    // An unknown command returns 0 and is not remembered, so the group still counts as shown.
    EXPECT_EQ(g->lastCommand, 21);
}

TEST_F(VirtualTileGfxTest, ANewGroupShownRestoresTheStatesTakenAtCreation)
{
    Animation* list[] = {glow};
    VirtualTileGfx* g = node->CreateVirtualTileGfx("", list, 1);
    // The group recorded PLAY_LOOP when it was created, so this later stop is undone by the first
    // show even though no hide came before.
    glow->state = Animation::STOPPED;
    g->DoCommand(21, 0, 0);
    EXPECT_EQ(glow->state, Animation::PLAY_LOOP);
    EXPECT_STREQ(g->name, "<nameless>");
}

TEST_F(VirtualTileGfxTest, WhileHiddenARestartedAnimationIsStoppedAgain)
{
    Animation* list[] = {glow};
    VirtualTileGfx* g = node->CreateVirtualTileGfx("lamp", list, 1);
    g->DoCommand(22, 0, 0);
    glow->state = Animation::HELD_RANGE; // restarted elsewhere
    // Writing the field directly notifies nobody, so it is the node's update that finds the
    // animation running, saves HELD_RANGE as its new state and stops it again.
    node->Update();
    EXPECT_EQ(glow->state, Animation::STOPPED);
    g->DoCommand(21, 0, 0);
    EXPECT_EQ(glow->state, Animation::HELD_RANGE);

    // A state change made through the node's callback becomes the saved state.
    g->DoCommand(22, 0, 0);
    // The callback is global to the process, so the previous one is kept and put back. SetState
    // reports through it, and the saved state changes without an update.
    Animation::Callback* saved = GetGlobalAnimationCallback();
    SetGlobalAnimationCallback(node.get());
    glow->SetState(Animation::PLAY_ONCE);
    SetGlobalAnimationCallback(saved);
    EXPECT_EQ(g->entries[0].savedState, Animation::PLAY_ONCE);
}

TEST_F(VirtualTileGfxTest, HitTestsAndCreationEdges)
{
    Animation stranger;
    Animation* list[] = {&stranger, door};
    EXPECT_EQ(node->CreateVirtualTileGfx("x", list, 0), nullptr);
    EXPECT_EQ(node->CreateVirtualTileGfx("x", nullptr, 2), nullptr);
    VirtualTileGfx* g = node->CreateVirtualTileGfx("x", list, 2);
    // Of the two animations listed only the door is kept; a foreign one is skipped without failing
    // the whole group.
    ASSERT_EQ(g->entries.size(), 1u); // the stranger is not one of the node's sprites
    EXPECT_TRUE(g->HitTest(5, 5, false));
    EXPECT_FALSE(g->HitTest(50, 50, false));
    // The two refused creations above left nothing registered with the node.
    EXPECT_EQ(node->GetVirtualTileGfxCount(), 1);
    EXPECT_EQ(g->GetAutomatState(0), -1);
}

TEST_F(VirtualTileGfxTest, RemovingSpritesAndPurgingDeleteEmptyGroups)
{
    Animation* one[] = {door};
    Animation* both[] = {door, glow};
    node->CreateVirtualTileGfx("door", one, 1);
    VirtualTileGfx* pair = node->CreateVirtualTileGfx("pair", both, 2);
    // The door leaves both groups. The first is then empty and is deleted, so the pair moves to
    // index 0 with only the glow left.
    node->RemoveSpriteAt(1); // the door
    ASSERT_EQ(node->GetVirtualTileGfxCount(), 1);
    EXPECT_EQ(node->GetVirtualTileGfx(0), pair);
    EXPECT_EQ(pair->entries.size(), 1u);

    // A group that only names animations the node no longer has goes with the next purge.
    Animation loose;
    // AddEntry takes the animation without checking that the node has it, which is how a group can
    // come to name a foreign one.
    pair->AddEntry(&loose, 0);
    TileGfx* child = Node("c", 0, 0, 10, 10);
    child->AddSprite(Picture("c", 0, 0, 5, 5));
    Animation* foreign[] = {child->sprites[0]};
    VirtualTileGfx* stale = child->CreateVirtualTileGfx("stale", foreign, 1);
    // Overwriting the entry leaves the group with nothing that belongs to its own node.
    stale->entries[0].animation = glow; // not the child's
    ASSERT_TRUE(node->AddChild(child));
    // The purge goes down into child nodes as well. The pair loses only the loose entry, while the
    // child's group ends up empty and is deleted, so its pointer must not be used after this.
    node->PurgeVirtualTileGfx();
    EXPECT_EQ(pair->entries.size(), 1u);
    EXPECT_EQ(child->GetVirtualTileGfxCount(), 0);
}

TEST_F(VirtualTileGfxTest, StoredFormsAndBadSpriteNumbers)
{
    scenekit::LogCapture log;
    Animation** sprites = node->sprites.data;
    const int count = node->sprites.count;

    // Packed: numbers outside the list are dropped with a message; the group
    // is put into its stored state at once.
    const std::vector<uint8_t> packed = kit::PackedVirtualTileGfx({"shutters", 22, {1, 7, -1, 2}});
    VirtualTileGfx p;
    scenekit::SpanReader r(packed);
    ASSERT_TRUE(p.ReadPacked(r, sprites, count));
    EXPECT_TRUE(log.Contains("Wrong VTAnimInfo index"));
    EXPECT_STREQ(p.name, "shutters");
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.lastCommand, 22);
    EXPECT_EQ(door->state, Animation::STOPPED);
    // The state was saved before the stored command 22 stopped the door, so a later show can still
    // restore it.
    EXPECT_EQ(p.entries[0].savedState, Animation::PLAY_ONCE);

    MemoryWriter w;
    // An entry whose animation is not in the list is written as -1 with a message, and the write
    // still succeeds. Reading it back would drop that entry.
    p.entries.push_back({nullptr, 0});
    ASSERT_TRUE(p.WritePacked(w, sprites, count));
    EXPECT_TRUE(log.Contains("VirtualTileGfx has content which is not in TileGfx"));
    EXPECT_EQ(scenekit::BytesOf(w), kit::PackedVirtualTileGfx({"shutters", 22, {1, 2, -1}}));

    // A negative count reads no entries and leaves the last command alone.
    VirtualTileGfx none;
    // The stream carries command 22, but with a count of -3 it is neither carried out nor
    // remembered.
    const std::vector<uint8_t> negative = scenekit::ByteBuilder().I32(0).Name("").I32(22).I32(-3).bytes;
    scenekit::SpanReader rn(negative);
    ASSERT_TRUE(none.ReadPacked(rn, sprites, count));
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.lastCommand, -1);

    const std::vector<uint8_t> v2 = kit::PackedVirtualTileGfx({"x", 21, {}}, 2);
    scenekit::SpanReader r2(v2);
    EXPECT_FALSE(none.ReadPacked(r2, sprites, count));
    EXPECT_TRUE(log.Contains("Unknown version of VirtualTileGfx file"));

    // V000: the name after the record, read back and written byte for byte.
    scenekit::LooseFile file;
    const std::vector<uint8_t> loose = kit::LooseVirtualTileGfx({"gate", 21, {2, 0}});
    file.Write(loose);
    VirtualTileGfx l(file.Open(), sprites, count);
    EXPECT_STREQ(l.name, "gate");
    EXPECT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.lastCommand, 21);
    // The reader goes past the record to fetch the name and then returns to the record's end, so
    // whatever is read next starts there.
    EXPECT_EQ(file.Position(), 24u); // back after the record
    scenekit::LooseFile out("out.bin");
    ASSERT_TRUE(l.WriteV000(out.Create(), sprites, count));
    EXPECT_EQ(out.Bytes(), loose);
    // Without a sprite list the entries cannot be numbered, and this form refuses to write.
    EXPECT_FALSE(l.WriteV000(out.Create(), nullptr, 0));

    std::vector<uint8_t> badTag = loose;
    // This turns the tag V000 into V001, which the reader must refuse.
    badTag[3] = '1';
    file.Write(badTag);
    VirtualTileGfx t;
    EXPECT_FALSE(t.ReadV000(file.Open(), sprites, count));
    // The count promises a million entries but the data ends right after it, so the read has to
    // fail.
    std::vector<uint8_t> lying = scenekit::ByteBuilder().Tag("V000").I32(21).I32(1000000).bytes;
    file.Write(lying);
    EXPECT_FALSE(t.ReadV000(file.Open(), sprites, count));
}

} // namespace
