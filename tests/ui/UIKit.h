// Test kit for the user interface: pages built from named nodes and buttons,
// an event callback that records what the UI asks and answers as told, a
// renderer that records the drawing steps, and a controllable clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "foundation/GameClock.h"
#include "platform/threads/Time.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tools/kit/scene/AutomatWriter.h"
#include "ui/UI.h"
#include "ui/pages/UIRenderer.h"

namespace uikit {

// ---- pages ----------------------------------------------------------------------------------------------

// An automaton whose one transition (on an input nothing sends) names the move.
inline Automat* ShowMoveAutomat(int32_t move)
{
    kit::AutDesc desc;
    kit::AutState only;
    only.transitions.push_back(kit::AutTransition{999, 0, {kit::AutStep{move, kit::AutSetup{0, -1, 1, 3}}}});
    desc.states = {only};
    const std::vector<uint8_t> bytes = kit::PackedAutomat(desc);
    scenekit::SpanReader reader(bytes);
    auto* automat = new Automat;
    EXPECT_TRUE(automat->Deserialize(reader));
    return automat;
}

// A page of named nodes and buttons: each button is an automaton-driven
// object over one animation of three frames whose pictures are named
// "<button>_normal", "<button>_lock" and "<button>_unuse" (each `delay` ms).
class PageBuilder {
public:
    explicit PageBuilder(int width = 1024, int height = 768, const char* rootName = "root")
        : page(std::make_unique<LevelGfx>())
    {
        page->root = Node(rootName, 0, 0, width, height, nullptr);
        page->SetViewSize(width, height);
    }

    // A node at (x, y) of w x h under the parent (null: the root).
    TileGfx* Node(const char* name, int x, int y, int w, int h, TileGfx* parent = nullptr)
    {
        auto* node = new TileGfx;
        node->SetName(name);
        node->x = x, node->y = y, node->width = w, node->height = h;
        if (parent || page->root) {
            EXPECT_TRUE((parent ? parent : page->root)->AddChild(node)) << name;
        }
        return node;
    }

    // A button of w x h at (x, y) in the node (null: the root).
    IGfxMan* Button(const char* name, int x, int y, int w, int h, TileGfx* node = nullptr, int delay = 50)
    {
        node = node ? node : page->root;
        auto* animation = new Animation;
        for (const char* word : {"normal", "lock", "unuse"}) {
            auto* bitmap = new scenekit::FakeBitmap((std::string(name) + "_" + word).c_str(), w, h);
            auto* sprite = new Sprite(delay);
            sprite->SetBitmap(bitmap);
            bitmap->Release();
            animation->AddSprite(sprite);
        }
        animation->SetPos(x, y);
        animation->ShowFrame(0);
        animation->state = Animation::HELD_FRAME;
        node->AddSprite(animation);
        auto* button = new IGfxMan(node, ShowMoveAutomat(node->sprites.count - 1), node->sprites.data,
                                   node->sprites.count);
        button->SetName(name);
        node->groups.Append(button);
        for (IGfxMan* g : node->groups)
            g->SetAnimations(node->sprites.data, node->sprites.count);
        node->InvalidateBounds();
        return button;
    }

    TileGfx* Root() const { return page->root; }
    // Hands the page over.
    LevelGfx* Release() { return page.release(); }

private:
    std::unique_ptr<LevelGfx> page;
};

// The state word of an object ("" for none).
inline std::string StateOf(Interactive* object)
{
    const char* state = object ? object->GetState() : nullptr;
    return state ? state : "";
}

// ---- the event callback -----------------------------------------------------------------------------------

struct UIEvent {
    std::string object, current, requested;
    int flags;
    bool operator==(const UIEvent& o) const
    {
        return object == o.object && current == o.current && requested == o.requested && flags == o.flags;
    }
};

inline std::ostream& operator<<(std::ostream& os, const UIEvent& e)
{
    return os << e.object << " " << e.current << "->" << e.requested << " flags " << e.flags;
}

// Records every call and answers `answer` (setting cancel when told).
class EventRecorder {
public:
    EventRecorder() { active = this; }
    ~EventRecorder() { active = nullptr; }

    static bool Callback(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags, bool* cancel)
    {
        EventRecorder* r = active;
        if (!r)
            return true;
        auto text = [](UIObjectId id) { return std::string(id.Get() ? id.Get() : ""); };
        r->events.push_back({text(object), text(current), text(requested), flags});
        if (r->cancel && cancel)
            *cancel = true;
        return r->answer;
    }

    std::vector<UIEvent> events;
    bool answer = true;
    bool cancel = false;
    inline static EventRecorder* active = nullptr;
};

// ---- the renderer ----------------------------------------------------------------------------------------

class RecordingRenderer : public UIRenderer {
public:
    void Begin() override { log.push_back("begin"); }
    void End() override { log.push_back("end"); }
    void SetMainPageView(const Rect& view) override { log.push_back("view"); }
    void DrawPage(LevelGfx& page, bool skipBackground, bool wholeTree) override
    {
        const char* name = page.root ? page.root->GetName() : nullptr;
        log.push_back(std::string("page ") + (name ? name : "?") + (skipBackground ? " skip" : "") +
                      (wholeTree ? " whole" : ""));
    }
    void SetBestFiltering() override { log.push_back("best"); }
    void SetPointFiltering() override { log.push_back("point"); }

    std::vector<std::string> log;
};

// ---- the clock -------------------------------------------------------------------------------------------

// The game clock on a millisecond source the test moves on.
class ClockFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameClock::ResetForTesting();
        nowMs = 1000;
        SetMillisecondSourceForTesting([] { return nowMs; });
        GameClock::Start();
        GameClock::Update();
    }
    void TearDown() override
    {
        SetMillisecondSourceForTesting(nullptr);
        GameClock::ResetForTesting();
    }
    // Moves the clock on.
    static void Advance(uint64_t ms)
    {
        nowMs += ms;
        GameClock::Update();
    }

    inline static uint64_t nowMs = 0;
};

} // namespace uikit
