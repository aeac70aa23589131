// Character sounds, projectile definitions and moves housekeeping.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/scene/KitLog.h"
#include "tests/world/chartypes/CharTypeKit.h"
#include "tools/kit/world/ProjectileTableWriter.h"

using namespace chtkit;

namespace {

constexpr int kLevel = 2;
// The game clock counts microseconds, so times below are written as a number of seconds times
// this.
constexpr int64_t kSecond = 1000000;

class CharSounds : public CharTypeFixture {
protected:
    // The reference points into the table, so it is good only until the next LoadTypes. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    CharType& TypeWithSounds(const KitChildren& sounds)
    {
        KitCharType type = NamedType(u"walker");
        type.sounds = sounds;
        EXPECT_TRUE(LoadTypes({type}));
        return *table.GetType(0);
    }
    // The local player (slot 0) controls being 0 on the level.
    void LocalPlayerHere() { game.players[0] = {kLevel, 0, 500, 500}; }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// three times in "aaaa".
size_t Count(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

} // namespace

// The names are parted by a comma with a space and by a semicolon, so the three variants also show
// that both separators work.
TEST_F(CharSounds, FootstepsPlayTheirVariantsInTurn)
{
    CharType& type = TypeWithSounds({{u"walk_stone", u"step1, step2;step3"}});
    LocalPlayerHere();
    // The counter moves on before the variant is chosen: from 0 it gives 1, 2, 0, 1, which is
    // step2, step3, step1, step2. The first play is therefore the second name.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(table.PlaySound(kLevel, 5, &type, kSoundWalkStone, 100, 200));
    EXPECT_EQ(sound.PlayedNames(), (std::vector<std::string>{"Characters\\step2", "Characters\\step3",
                                                             "Characters\\step1", "Characters\\step2"}));
    EXPECT_EQ(sound.LoadCount(), 3) << "loaded once, as a whole";
    // The counter belongs to the level and the being, not to the type, and wraps with the number
    // of variants: after four plays of three it stands at 1.
    EXPECT_EQ((game.counters[{kLevel, 5}]), 1);

    const SoundPlayRequest& request = sound.played.back();
    // Being 5 is not the local player's being 0, so the sound falls into the category for other
    // characters.
    EXPECT_EQ(request.category, SoundCategory::OtherChar);
    EXPECT_EQ(request.sourceX, 100);
    EXPECT_EQ(request.sourceY, 200);
    EXPECT_EQ(request.position, nullptr);
    EXPECT_EQ(request.owner[0], 5);
    EXPECT_EQ(request.owner[1], 1);
    EXPECT_EQ(request.replace, 1);
    EXPECT_EQ(request.flags, 0);
}

TEST_F(CharSounds, KindsNamesAndFailures)
{
    CharType& type = TypeWithSounds({{u"death", u"a b c d e f"}, {u"hit", u"  "}, {u"attack", u"swing, missing"}});
    LocalPlayerHere();
    // The names carry the folder that the table puts in front of each name from the type.
    sound.missing = {"Characters\\missing"};

    // Six names: only the first five are loaded.
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundDeath, 0, 0));
    EXPECT_EQ(sound.LoadCount(), 5);
    EXPECT_NE(type.soundHandles[kSoundDeath][4], 0);
    const SoundPlayRequest& death = sound.played.back();
    EXPECT_EQ(death.category, SoundCategory::Player) << "the local player's own being";
    EXPECT_EQ(death.replace, 1);
    EXPECT_EQ(death.owner[1], 0);

    // No names: success without a sound.
    EXPECT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    // Hit has a text of blanks only and CallHelp has no entry at all; both count as having no
    // names.
    EXPECT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundCallHelp, 0, 0));
    EXPECT_EQ(sound.played.size(), 1u);

    // A wave that cannot be loaded fails the play.
    EXPECT_FALSE(table.PlaySound(kLevel, 0, &type, kSoundAttack, 0, 0));
    EXPECT_FALSE(table.PlaySound(kLevel, 0, &type, kSoundMusicFight, 0, 0)) << "fight music is no sound kind";
    // A null type is refused with false, unlike a type without names, which succeeds.
    EXPECT_FALSE(table.PlaySound(kLevel, 0, nullptr, kSoundDeath, 0, 0));
}

TEST_F(CharSounds, RemotePlayersGetMessages)
{
    CharType& type = TypeWithSounds({{u"EnemySeen", u"alarm"}});
    LocalPlayerHere();
    game.players[3] = {kLevel, 7, 400, 100};       // another player on the level
    game.players[4] = {kLevel + 1, 8, 100, 100};   // on another level: hears nothing
    game.players[5] = {kLevel, 9, 5000, 5000};     // too far: gain 0
    // The source is at 100, 500. Offsets are player minus source, so slot 3 gets 400 - 100 = 300
    // and 100 - 500 = -400, a distance of 500.
    ASSERT_TRUE(table.PlaySound(kLevel, 20, &type, kSoundEnemySeen, 100, 500));
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(sound.played[0].category, SoundCategory::OtherChar);
    // This kind does not replace a sound, while the footsteps and the death above do.
    EXPECT_EQ(sound.played[0].replace, 0);
    // Slots 3 and 5 get a message. Slot 0 is local and hears the sound directly, and slot 4 is on
    // level 3. The far player is still sent one, only with gain 0.
    ASSERT_EQ(game.sent.size(), 2u);
    const SentSound& near = game.sent[0];
    EXPECT_EQ(near.playerSlot, 3);
    EXPECT_EQ(near.name, "Characters\\alarm");
    EXPECT_DOUBLE_EQ(near.dx, 300);
    EXPECT_DOUBLE_EQ(near.dy, -400);
    EXPECT_DOUBLE_EQ(near.gain, 500);
    EXPECT_DOUBLE_EQ(near.fourth, 0);
    EXPECT_EQ(game.sent[1].playerSlot, 5);
    EXPECT_DOUBLE_EQ(game.sent[1].gain, 0);

    // Without any player on the level the sound still counts as played.
    game.players.clear();
    EXPECT_TRUE(table.PlaySound(kLevel, 20, &type, kSoundEnemySeen, 100, 500));
}

// A kind is released as a whole once its last use is over a minute old, and passes that come too
// soon after the last one do nothing. The times below are chosen to separate the two rules.
TEST_F(CharSounds, IdleKindsAreReleasedAfterAMinute)
{
    CharType& type = TypeWithSounds({{u"hit", u"ouch1 ouch2"}, {u"death", u"fall"}});
    LocalPlayerHere();
    GameClock::gameTime = 100 * kSecond;
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundDeath, 0, 0));
    table.ReleaseUnusedSounds(); // the first pass after 20 s: nothing is idle yet
    EXPECT_TRUE(sound.released.empty());

    GameClock::gameTime = 150 * kSecond;
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundDeath, 0, 0)); // used 10 s before the next pass
    GameClock::gameTime = 161 * kSecond;
    table.ReleaseUnusedSounds();
    EXPECT_EQ(sound.released.size(), 2u) << "both variants of the hit, 61 s unused";
    EXPECT_EQ(type.soundHandles[kSoundHit][0], 0);
    // The death was last played at 150 s, only 11 s before this pass, so its handle stays.
    EXPECT_NE(type.soundHandles[kSoundDeath][0], 0);

    GameClock::gameTime = 230 * kSecond;
    table.ReleaseUnusedSounds();
    // Now the death is 80 s old and goes as well: two variants of the hit plus one of the death
    // make three.
    EXPECT_EQ(sound.released.size(), 3u);
    EXPECT_EQ(type.soundHandles[kSoundDeath][0], 0);

    // Passes come at most every 20 s; a released kind loads again when played.
    const int loads = sound.LoadCount();
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    EXPECT_EQ(sound.LoadCount(), loads + 2);
    GameClock::gameTime = 400 * kSecond;
    sound.lastUse[type.soundHandles[kSoundHit][0]] = 0;
    sound.lastUse[type.soundHandles[kSoundHit][1]] = 0;
    table.ReleaseUnusedSounds();
    EXPECT_EQ(sound.released.size(), 5u);
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    GameClock::gameTime = 419 * kSecond;
    // The variants look 419 s idle here, so only the 20 s between passes, counted from 400 s, can
    // hold back their release.
    sound.lastUse[type.soundHandles[kSoundHit][0]] = 0;
    sound.lastUse[type.soundHandles[kSoundHit][1]] = 0;
    table.ReleaseUnusedSounds();
    EXPECT_EQ(sound.released.size(), 5u) << "19 s after the last pass";
}

TEST_F(CharSounds, ReloadSoundsTakesTheNamesOfAnotherFile)
{
    CharType& type = TypeWithSounds({{u"hit", u"old"}, {u"Music_Fight", u"drums"}});
    LocalPlayerHere();
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    // Kept now, because the reload releases the sound and clears the handle in the type.
    const int oldHandle = type.soundHandles[kSoundHit][0];

    KitCharType other = NamedType(u"other");
    other.sounds = {{u"hit", u"new"}, {u"Music_Fight", u"flutes"}};
    CharTypeTableWriter writer;
    writer.Add(other);
    const std::string path = folder / "other.cht";
    ASSERT_TRUE(writer.Save(path));
    // The index is checked against the table, which holds one type: only index 0 is valid, and the
    // refused call changes nothing.
    EXPECT_FALSE(table.ReloadSounds(1, path.c_str()));
    ASSERT_TRUE(table.ReloadSounds(0, path.c_str()));
    EXPECT_EQ(sound.released, (std::vector<int>{oldHandle}));
    EXPECT_STREQ(type.soundNames[kSoundHit], "new");
    // Fight music is left out of the reload, so its old name stays although the other file has a
    // new one.
    EXPECT_STREQ(type.soundNames[kSoundMusicFight], "drums");
    EXPECT_EQ(type.soundHandles[kSoundHit][0], 0);
    ASSERT_TRUE(table.PlaySound(kLevel, 0, &type, kSoundHit, 0, 0));
    EXPECT_EQ(sound.PlayedNames().back(), "Characters\\new");

    KitCharType second = NamedType(u"second");
    // This replaces the table, so the earlier type reference must not be used from here on. Index
    // 1 now exists in the table but not in the other file.
    ASSERT_TRUE(LoadTypes({NamedType(u"first"), second}));
    EXPECT_FALSE(table.ReloadSounds(1, path.c_str())) << "the other file holds one type";
    EXPECT_FALSE(table.ReloadSounds(0, (folder / "missing.cht").c_str()));
}

TEST_F(CharSounds, ProjectileFileIsTriedOnce)
{
    KitCharType archer = NamedType(u"archer");
    archer.fields = {{u"MainLayer", u"archer"}};
    KitCharType ghost = NamedType(u"ghost");
    ghost.fields = {{u"MainLayer", u"ghost"}};
    ASSERT_TRUE(LoadTypes({archer, ghost}));
    testkit::TempFolder data("tm_prj_");
    ASSERT_TRUE(std::filesystem::create_directories(data / "Animations"));
    PrjFileWriter prj;
    prj.Add({u"archer", {{u"bow", {{u"arrow", {{40, 6, 10, -20}}}}}}});
    ASSERT_TRUE(prj.Save(data / "Animations/archer.prj"));
    const std::filesystem::path saved = std::filesystem::current_path();
    // The definitions are looked up relative to the current directory. Only EXPECT checks stand
    // between here and the restore: a failing ASSERT would return early and leave the following
    // tests in this folder.
    std::filesystem::current_path(data.path);

    scenekit::LogCapture log;
    CharType& a = *table.GetType(0);
    CharType& g = *table.GetType(1);
    EXPECT_TRUE(table.LoadProjectileDefs(a));
    EXPECT_EQ(projectiles.GetCharEntryCount(), 1);
    EXPECT_EQ(a.projectilesTried, 1);
    EXPECT_FALSE(table.LoadProjectileDefs(g));
    // The tried flag alone gives true here, so true does not mean that the type has definitions.
    // It also keeps the warning from being logged a second time.
    EXPECT_TRUE(table.LoadProjectileDefs(g)) << "tried already";
    EXPECT_TRUE(table.LoadProjectileDefs(a));
    EXPECT_EQ(projectiles.GetCharEntryCount(), 1);
    EXPECT_EQ(Count(log.Text(), "WARNING: Can't load projectiles definitions (Animations\\ghost.prj)"), 1u);

    // A file already in the table is not read again and the flag stays clear.
    uint8_t tried = 0;
    EXPECT_TRUE(table.LoadProjectileDefsByName("archer", tried));
    EXPECT_EQ(tried, 0);
    // A layer without a name is done at once.
    EXPECT_TRUE(table.LoadProjectileDefsByName("", tried));
    EXPECT_EQ(tried, 1);
    std::filesystem::current_path(saved);
}

TEST_F(CharSounds, MovesHousekeepingReachesEveryType)
{
    KitCharType a = NamedType(u"a");
    a.fields = {{u"MainLayer", u"alpha"}};
    ASSERT_TRUE(LoadTypes({a, NamedType(u"b")}));
    EXPECT_EQ(table.GetType(0)->moves->GetFileName(), "Animations\\alpha.mve");
    // One released move set per type (no moves files: the default actions).
    BMAction* actions[2] = {};
    for (int i = 0; i < 2; ++i) {
        MovesDatabase& moves = *table.GetType(i)->moves;
        actions[i] = moves.FindSpellAction(3, nullptr, -1);
        // Acquiring builds the set and releasing it leaves it cached but unused, which is the only
        // state that trimming may remove.
        moves.ReleaseMoveSet(moves.AcquireMoveSet(actions[i], nullptr, nullptr), false);
        ASSERT_NE(actions[i]->moveSet, nullptr);
    }
    table.TrimMoves(); // released just now: kept
    EXPECT_NE(actions[0]->moveSet, nullptr);
    // The age is in milliseconds and the clock in microseconds, hence the factor. The clock moves
    // by exactly the age, so reaching it is enough.
    GameClock::gameTime = GameClock::gameTime + MovesDatabase::kOldSetAge * 1000;
    table.TrimMoves();
    EXPECT_EQ(actions[0]->moveSet, nullptr);
    EXPECT_EQ(actions[1]->moveSet, nullptr);

    MovesDatabase& moves = *table.GetType(1)->moves;
    moves.ReleaseMoveSet(moves.AcquireMoveSet(actions[1], nullptr, nullptr), false);
    // The clock has not moved since the release, so this call frees unused sets whatever their
    // age, where TrimMoves would have kept them.
    table.FreeUnusedMoves();
    EXPECT_EQ(actions[1]->moveSet, nullptr);
}
