// Test kit of the rules scenarios: armed beings fighting through whole frame
// steps, with the moves they start played through by the session double, and
// a short trace of what happened to them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rules/combat/Combat.h"
#include "tests/rules/combat/CombatKit.h"

namespace scenariokit {

// A dialogue that says nothing: its death events only reach the trace.
class SilentDialog : public BeingDialog {
public:
    bool Load(const char*, const char16_t*) override { return true; }
    int GetVarsSaveSize() override { return 0; }
    bool SaveVars(uint8_t*, size_t) override { return true; }
    bool LoadVars(const uint8_t*, size_t) override { return true; }
};

class ScenarioFixture : public combatkit::CombatFixture {
protected:
    void SetUp() override
    {
        CombatFixture::SetUp();
        game.playMoves = true;
        game.gameTime = rules.now * 1000;
        engine.SetTime(rules.now);
        start = rules.now;
    }
    void TearDown() override
    {
        for (Level* l : game.levels)
            if (l != nullptr)
                for (Being* b : l->beings)
                    if (b != nullptr)
                        b->weaponMoves = nullptr;
        CombatFixture::TearDown();
    }

    // A fighter of the side with a blade and one attack move of the reach.
    Being& Armed(int index, int x, int y, uint8_t side, int reach = 60)
    {
        Being& b = Fighter(index, x, y);
        b.partyLeader = side;
        Equip(b, kSlotWeapon, blade);
        auto set = std::make_unique<MoveSet>();
        EXPECT_TRUE(set->entries.Grow(1));
        set->entries.data[set->entries.count++] = MoveSetEntry{nullptr, 14, reach, nullptr, 0};
        b.weaponMoves = set.get();
        moveSets.push_back(std::move(set));
        b.nextIdleSound = kNever;
        auto gfx = std::make_unique<beingkit::FakeGfx>("fighter", 0);
        gfx->nextStepTime = 300;
        b.gfx = std::move(gfx);
        return b;
    }

    // Runs frames of `ms` until `done` holds or `frames` ran; the number run.
    template <typename Done>
    int Run(int frames, int ms, Done done)
    {
        for (int i = 0; i < frames; ++i) {
            game.TickMoves();
            game.gameTime += int64_t(ms) * 1000;
            rules.now = game.gameTime / 1000;
            engine.Update();
            if (done())
                return i + 1;
        }
        return frames;
    }
    // Runs like Run and writes to `story` what changed for the watched
    // beings each frame: health, experience, death events, floating
    // numbers, sounds, dropped items and blood.
    template <typename Done>
    int Watch(const std::vector<Being*>& watched, int frames, int ms, Done done)
    {
        size_t traced = game.trace.size(), floated = game.floating.size(), sounds = game.played.size();
        std::map<const Being*, std::pair<int, int>> last;
        std::map<const Being*, int> states, bleeding;
        for (Being* b : watched) {
            last[b] = {b->health, b->attribs.experience};
            states[b] = b->behaviour.state;
            bleeding[b] = Bleeding(*b);
        }
        return Run(frames, ms, [&]() {
            const std::string at = std::to_string(game.gameTime / 1000 - start) + " ";
            for (Being* b : watched) {
                auto& [health, experience] = last[b];
                if (b->health != health)
                    story.push_back(at + std::to_string(b->index) + " health " + std::to_string(health) + "->" +
                                    std::to_string(b->health));
                if (b->attribs.experience != experience)
                    story.push_back(at + std::to_string(b->index) + " experience " + std::to_string(experience) +
                                    "->" + std::to_string(b->attribs.experience));
                if (b->behaviour.state != states[b] && b->behaviour.state == 3)
                    story.push_back(at + std::to_string(b->index) + " flees");
                states[b] = b->behaviour.state;
                if (Bleeding(*b) > bleeding[b])
                    story.push_back(at + std::to_string(b->index) + " bleeds");
                bleeding[b] = Bleeding(*b);
                health = b->health;
                experience = b->attribs.experience;
            }
            for (; traced < game.trace.size(); ++traced)
                for (const char* p : {"dialogue", "item gfx", "floating text"})
                    if (game.trace[traced].rfind(p, 0) == 0)
                        story.push_back(at + game.trace[traced]);
            for (; floated < game.floating.size(); ++floated)
                story.push_back(at + "number " + std::to_string(game.floating[floated].second));
            for (; sounds < game.played.size(); ++sounds)
                story.push_back(at + "sound " + game.played[sounds].name);
            return done();
        });
    }
    // Blood effects on the being.
    static int Bleeding(const Being& b)
    {
        int n = 0;
        for (int i = 0; i < b.GetEffectCount(); ++i)
            n += b.GetEffect(i).kind == combat::kEffectBlood ? 1 : 0;
        return n;
    }
    std::vector<std::string> story;
    int64_t start = 0;

    // The lines of the session trace that start with one of the prefixes.
    std::vector<std::string> TraceOf(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> out;
        for (const std::string& line : game.trace)
            for (const std::string& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }

    std::vector<std::unique_ptr<MoveSet>> moveSets;
};

} // namespace scenariokit
