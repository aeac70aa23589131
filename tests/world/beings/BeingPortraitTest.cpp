// The HUD's portrait list and the portraits beings make in it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/world/beings/BeingKit.h"
#include "world/beings/portraits/PortraitList.h"

using namespace beingkit;

namespace {

// A portrait of one frame whose size comes from its path (120 x 150 unless
// listed); paths listed as missing do not load.
class FakePortrait : public Portrait {
public:
    struct Shared {
        std::map<std::string, std::pair<int, int>> sizes;
        std::set<std::string> missing;
        std::vector<std::string> loaded;
    };

    explicit FakePortrait(Shared& shared) : _shared(shared) {}

    bool Load(const char* path, int, int option) override
    {
        if (_shared.missing.count(path))
            return false;
        _shared.loaded.push_back(path);
        this->path = path;
        this->option = option;
        const auto size = _shared.sizes.count(path) ? _shared.sizes[path] : std::pair<int, int>{120, 150};
        auto* bitmap = new scenekit::FakeBitmap(path, size.first, size.second);
        auto* sprite = new Sprite(100);
        sprite->SetBitmap(bitmap);
        bitmap->Release();
        // Somewhere off the layout, so that placing it shows.
        sprite->x1 = -500;
        sprite->y1 = 999;
        _animation.AddSprite(sprite);
        return true;
    }
    void SetBlood(float percent) override { blood = percent; }
    int GetAnimationCount() override
    {
        ++looks;
        return 1;
    }
    Animation* GetAnimation(int) override { return &_animation; }

    Rect Bounds()
    {
        Rect r = Rect::Empty();
        GetBoundingRect(r);
        return r;
    }

    std::string path;
    int option = -1;
    float blood = -1;
    // Looks at the animations of any portrait (the layout's work).
    inline static int looks = 0;

private:
    Shared& _shared;
    Animation _animation;
};

class PortraitTest : public BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        session.portraits = &list;
        session.portraitOption = 3;
    }

    FakePortrait* Add(const std::string& path, int kind)
    {
        return static_cast<FakePortrait*>(list.Add(path.c_str(), kind, 0));
    }
    FakePortrait* At(int i) { return static_cast<FakePortrait*>(list.Get(i)); }
    std::vector<std::string> Paths()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(At(i)->path);
        return out;
    }

    FakePortrait::Shared shared;
    PortraitList list{[this] { return std::make_unique<FakePortrait>(shared); }};
};

TEST_F(PortraitTest, LayoutFillsRowsOfSeven)
{
    // Eight companions of 120 x 150: 80 apart, the eighth on a second row.
    for (int i = 0; i < 8; ++i)
        Add("c" + std::to_string(i), PortraitList::kPartyPortrait);
    const int xs[] = {110, 190, 270, 350, 430, 510, 590, 110};
    for (int i = 0; i < 8; ++i) {
        const Rect r = At(i)->Bounds();
        EXPECT_EQ(r.left, xs[i]) << i;
        EXPECT_EQ(r.top, i < 7 ? 0 : 150 - 32) << i;
    }
}

TEST_F(PortraitTest, KindsChooseTheOrderAndTheOverlap)
{
    shared.sizes["narrow"] = {100, 150};
    Add("creation1", PortraitList::kCreationPortrait);
    Add("creation2", PortraitList::kCreationPortrait);
    Add("narrow", PortraitList::kPartyPortrait);
    Add("own", PortraitList::kOwnPortrait);
    Add("party", PortraitList::kPartyPortrait);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"own", "narrow", "party", "creation1", "creation2"}));

    // The own portrait stays where it was loaded.
    EXPECT_EQ(At(0)->Bounds().left, -500);
    // A party portrait overlaps by 40; a creation portrait after a party one
    // by 32, after another creation portrait by 40.
    EXPECT_EQ(At(1)->Bounds().left, 110);
    EXPECT_EQ(At(2)->Bounds().left, 110 + 100 - 40);
    EXPECT_EQ(At(3)->Bounds().left, 170 + 120 - 32);
    EXPECT_EQ(At(4)->Bounds().left, 258 + 120 - 40);

    // Removing lays the rest out again; a portrait not in the list is refused.
    EXPECT_TRUE(list.Remove(At(1)));
    EXPECT_EQ(At(1)->Bounds().left, 110);
    FakePortrait stranger(shared);
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_FALSE(list.Remove(nullptr));

    shared.missing.insert("gone");
    EXPECT_EQ(Add("gone", PortraitList::kPartyPortrait), nullptr);
    EXPECT_EQ(list.GetCount(), 4);
}

TEST_F(PortraitTest, CompanionsGetPortraitsWhileAlive)
{
    AddType("orc");
    session.localSlot = 0;
    auto companion = Create("orc", 20);
    companion->SetPartyLeader(0);
    companion->RefreshPortrait(); // the frame's end
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(At(0)->path, "graphics\\UI\\portraits\\orc.ani");
    EXPECT_EQ(At(0)->GetKind(), PortraitList::kPartyPortrait);
    EXPECT_EQ(At(0)->option, 3);

    // Half health shows half the blood.
    companion->attribs.atts[kAttrConstitution] = 20;
    const int maximum = companion->GetAttribute(kAttrMaxHealth);
    ASSERT_EQ(maximum % 2, 0);
    companion->health = maximum / 2;
    companion->UpdatePortraits();
    EXPECT_FLOAT_EQ(At(0)->blood, 50.0f);

    // Dead: the portrait goes and no new one comes.
    companion->health = 0;
    companion->CreatePortrait();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(companion->portrait, nullptr);

    // A being of another party gets none; on the character-creation level
    // every other being gets a creation portrait, a player character none.
    auto stranger = Create("orc", 21);
    stranger->SetPartyLeader(3);
    stranger->RefreshPortrait();
    EXPECT_EQ(list.GetCount(), 0);
    auto creationBeing = std::make_unique<Being>(links);
    ASSERT_TRUE(creationBeing->Create(17, 30, "orc", false, 0));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(At(0)->GetKind(), PortraitList::kCreationPortrait);
    auto creationPlayer = std::make_unique<Being>(links);
    ASSERT_TRUE(creationPlayer->Create(17, 1, "orc", true, 0));
    EXPECT_EQ(list.GetCount(), 1);

    creationBeing.reset();
    EXPECT_EQ(list.GetCount(), 0) << "released with the being";
}

// A party leader that changes many times between two frames (a server's
// updates, each frame taking every message waiting) changes the portraits
// once, at the frame's end, by what changed: a leader changed and changed
// back loads nothing, and many portraits added in a row are laid out once.
TEST_F(PortraitTest, LeaderChangesBetweenFramesLoadEachPortraitOnceAndLayTheListOutOnce)
{
    AddType("orc");
    session.localSlot = 1;
    std::vector<std::unique_ptr<Being>> party;
    for (int i = 0; i < 50; ++i)
        party.push_back(Create("orc", 20 + i));
    auto frame = [&](int changes, uint8_t first, uint8_t second) {
        for (int c = 0; c < changes; ++c)
            for (auto& being : party)
                being->SetPartyLeader(c % 2 == 0 ? first : second);
        for (auto& being : party)
            being->RefreshPortrait();
    };
    struct Case {
        const char* what;
        int changes;      // leader changes of each being before the frame's end
        int portraits;    // in the list after it
        size_t loads;     // portraits loaded by it
    };
    const Case cases[] = {
        {"into the party and out and in again", 3, 50, 50},
        {"out and in again", 2, 50, 0},
        {"out and in and out", 3, 0, 0},
        {"in and out", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool wasIn = list.GetCount() > 0;
        shared.loaded.clear();
        frame(c.changes, wasIn ? 240 : 1, wasIn ? 1 : 240);
        EXPECT_EQ(list.GetCount(), c.portraits);
        EXPECT_EQ(shared.loaded.size(), c.loads);
    }

    // Fifty portraits added in a row: each placed once when the list is next
    // looked at, not the whole list again at every addition.
    frame(1, 1, 1);
    ASSERT_EQ(list.GetCount(), 50);
    FakePortrait::looks = 0;
    for (int i = 0; i < 50; ++i)
        Add("more" + std::to_string(i), PortraitList::kPartyPortrait);
    EXPECT_EQ(At(99)->Bounds().left, 110 + 80 * (99 % 7));
    EXPECT_LE(FakePortrait::looks, 10 * 100) << "the list was laid out at each addition";
}

TEST_F(PortraitTest, OwnPortraitShowsHarmfulEffects)
{
    AddType("orc");
    session.localSlot = 2;
    session.playerClass = 1;
    auto own = Create("orc", 2, true);
    own->flags |= 4u << kPortraitNumberShift;
    own->CreatePortrait();
    ASSERT_NE(session.playerPortrait, nullptr);
    EXPECT_EQ(static_cast<FakePortrait*>(session.playerPortrait)->path, "graphics\\UI\\portraits\\portrait_paladin_5.ani");
    EXPECT_EQ(session.playerPortrait->GetKind(), PortraitList::kOwnPortrait);
    EXPECT_EQ(own->portrait, nullptr) << "the own portrait is the game's";

    // The picture changes at the frame's end.
    const int curse = own->GainCurse(3, -1, 255, 10000);
    ASSERT_GE(curse, 0);
    EXPECT_FALSE(session.playerPortraitHarmful);
    own->RefreshPortrait();
    EXPECT_EQ(static_cast<FakePortrait*>(session.playerPortrait)->path,
              "graphics\\UI\\portraits\\portrait_paladin_5_n.ani");
    EXPECT_TRUE(session.playerPortraitHarmful);
    EXPECT_EQ(list.GetCount(), 1) << "the old picture was replaced";

    while (own->FindEffectKind(kEffectCurse) >= 0)
        own->RemoveEffect(own->FindEffectKind(kEffectCurse));
    own->RefreshPortrait();
    EXPECT_EQ(static_cast<FakePortrait*>(session.playerPortrait)->path, "graphics\\UI\\portraits\\portrait_paladin_5.ani");

    // Harmful effects that come and go many times before the frame's end (a
    // server's effects lists) load the picture of the end once, or none when
    // it is the one shown.
    for (const int flips : {9, 10, 1, 40}) {
        SCOPED_TRACE(flips);
        const bool wasHarmful = session.playerPortraitHarmful;
        Portrait* const before = session.playerPortrait;
        shared.loaded.clear();
        for (int f = 0; f < flips; ++f) {
            if (own->FindEffectKind(kEffectCurse) < 0)
                ASSERT_GE(own->GainCurse(3, -1, 255, 10000), 0);
            else
                while (own->FindEffectKind(kEffectCurse) >= 0)
                    own->RemoveEffect(own->FindEffectKind(kEffectCurse));
        }
        own->RefreshPortrait();
        EXPECT_EQ(session.playerPortraitHarmful, wasHarmful != (flips % 2 == 1));
        EXPECT_EQ(shared.loaded.size(), size_t(flips % 2));
        if (flips % 2 == 0) {
            EXPECT_EQ(session.playerPortrait, before);
        }
        EXPECT_EQ(list.GetCount(), 1);
    }
    while (own->FindEffectKind(kEffectCurse) >= 0)
        own->RemoveEffect(own->FindEffectKind(kEffectCurse));
    own->RefreshPortrait();

    // Which effects count as harmful.
    struct Case {
        int kind, slot, attribute, mode;
        float value;
        bool harmful;
    };
    const Case cases[] = {
        {kEffectGeneral, kNotFromItem, kAttrStrength, kModeAdd, -2, true},
        {kEffectGeneral, kNotFromItem, kAttrSpellDefence, kModeAdd, -2, true},
        {kEffectGeneral, kNotFromItem, kAttrHealth, kModeAdd, -2, false},
        {kEffectGeneral, kSlotRing1, kAttrStrength, kModeAdd, -2, false},
        {kEffectGeneral, kNotFromItem, kAttrStrength, kModeAdd, 2, false},
        {kEffectSpeedChange, kNotFromItem, kAttrNone, kModeMultiply, 0.5f, true},
        {kEffectSpeedChange, kNotFromItem, kAttrNone, kModeMultiply, 1.5f, false},
        {kEffectBleeding, kNotFromItem, kAttrNone, kModeAdd, 0, true},
        {kEffectInvisibility, kNotFromItem, kAttrNone, kModeAdd, 0, false},
    };
    for (const Case& c : cases) {
        const int i = own->AddEffect(c.kind, 0, c.slot, c.attribute, c.mode, -1, c.value, kNever, 0, 0, 0, 0);
        own->RefreshPortrait();
        EXPECT_EQ(session.playerPortraitHarmful, c.harmful) << c.kind << " " << c.attribute << " " << c.value;
        own->RemoveEffect(i);
        own->RefreshPortrait();
    }
}

} // namespace
