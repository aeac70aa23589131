// Loading character types by path with the pictures of the character folder
// read through the archive's folder reads: load flags 0, 1 and 2 with folder
// reads on and off, background reads completed, cancelled and failed, the
// mapping of delivered files to bitmaps, the switches put back on every way
// out, and the preload handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/moves/MovesDatabase.h"
#include "chargfx/types/BatchReadContext.h"
#include "chargfx/types/CharGfxTypePreload.h"
#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "render/images/ZBuffer.h"
#include "scene/Interactive.h"
#include "render/textures/SimpleTexD3D8.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/LayerPartCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/demo/DemoData.h"

namespace {

// Cache lookups further down spell this path in other cases, CHARS\ORC.CHR and Chars\Orc.chr, and
// still expect the same type.
constexpr const char* kPath = "chars\\orc.chr";

// Each test starts with chars.dat mounted and the graphics services registered. The tests share
// global switches, caches and the bitmap registry, so a test that changes one of them depends on
// TearDown or on its own last lines to put it back.
class CharLoad : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        log = std::make_unique<scenekit::LogCapture>();
        ErrorLog::SaveFlags(); // the loose reader puts the saved flags back
        // A packed and a loose character, each with its folder of pictures and
        // one picture no sprite uses.
        std::vector<kit::ArchiveFile> files{{kPath, Str(kit::PackedChr(kit::SyntheticChar(5, "chars\\orc", 2), 1))},
                                            {"chars\\lo.chr", Str(kit::LooseChr(kit::SyntheticChar(5, "chars\\lo", 2), 3, 4))}};
        // A character whose sprites show the pictures of another's folder.
        files.push_back({"chars\\mixed.chr", Str(kit::PackedChr(kit::SyntheticChar(5, "chars\\orc", 2), 1))});
        // Folders are written for orc and lo but not for mixed, so chars\mixed.chr has no folder
        // of its own and its sprites name files under chars\orc.
        for (const char* folder : {"chars\\orc", "chars\\lo"}) {
            for (const kit::CharPicture& p : kit::SyntheticCharPictures(folder, 2, 32, 0xFF40C040u))
                files.push_back({p.path, Str(p.bytes)});
            // A 4 x 4 picture needs the 16 pixels given here. With it each folder holds 17
            // pictures, 16 of them shown by sprites, so a count of 16 or 17 tells whether the
            // unused one was dropped.
            files.push_back({std::string(folder) + "\\unused.tga", Str(kit::TgaImage(4, 4, std::vector<uint32_t>(16, ~0u)))});
        }
        std::string error;
        // The archive must be complete on disk before LHFS::Open mounts it. ASSERT ends SetUp here
        // if writing fails, with the kit's error text in the message.
        ASSERT_TRUE(kit::WriteArchive("chars.dat", files, &error)) << error;
        ASSERT_TRUE(LHFS::Open());
        RegisterCharacterGfxServices();
    }
    void TearDown() override
    {
        // The caches are emptied before the services, the archive and the bitmap registry go,
        // because cached types still hold sprites whose bitmaps come from there.
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        LayerPartCache::Cache().ResetForTesting(LayerPartCache::kBudget);
        SetCharacterGfxServices(nullptr);
        LHFS::Close();
        LHFS::GetArchive().SetAsynchronous(true);
        // Puts back settings that a test switched off, such as BatchLoadCharacterGfx, which would
        // otherwise stay off for the tests that follow in the same process.
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
        g_DeferredFolderLoading = true;
        log.reset();
        RenderFixture::TearDown();
    }
    // Built from the iterator range, so zero bytes in the binary data are kept and the length
    // stays exact.
    static std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // The switches a load must leave as it found them.
    void ExpectSwitches(bool immediate, BitmapGroup* group, bool deferred)
    {
        EXPECT_EQ(g_LoadBitmapsAtOnce, immediate);
        EXPECT_EQ(g_pCurrentBitmapGroup, group);
        EXPECT_EQ(g_DeferredFolderLoading, deferred);
    }
    // Polls until the background reads are done (each poll after the read in flight ended).
    static void PollAll()
    {
        // The bound turns a read that never finishes into a test failure instead of an endless
        // loop.
        for (int i = 0; i < 100; ++i) {
            LHFS::GetArchive().CheckBatchRead(true);
            // A true result means reads are still under way; the first false ends the wait.
            if (!LHFS::PollBatchReads())
                return;
        }
        ADD_FAILURE() << "the reads did not end";
    }
    // Moves 0 to 7 are the eight directions, so move 3 at frame 1 shows d3_1.tga. Gives null when
    // the move or the sprite is missing. The caller gets no reference, so the pointer is good only
    // while something else holds the bitmap.
    static Bitmap* SpriteBitmap(const CharGfxType& type, int32_t move, int frame = 0)
    {
        const Animation* a = type.GetMoveAnimation(move);
        return a && a->GetSprite(frame) ? a->GetSprite(frame)->GetBitmap() : nullptr;
    }

    charkit::WorkingFolder work;
    // Held by pointer so that the capture begins after the base SetUp and ends before the base
    // TearDown.
    std::unique_ptr<scenekit::LogCapture> log;
};

} // namespace

TEST_F(CharLoad, FlagsOneReadTheFolderFirstAndKeepOnlyThePicturesInUse)
{
    const int32_t flags = 1;
    CharGfxType type(kPath, &flags);
    // These are the values in force before the load. The load may change them while it works but
    // has to put them back before the constructor returns.
    ExpectSwitches(true, nullptr, true);
    ASSERT_TRUE(type.IsUsable());
    EXPECT_EQ(type.loaded, 1);
    EXPECT_EQ(type.GetLoadState(), 2);
    ASSERT_NE(type.bitmapGroup, nullptr);
    // 8 directions x 2 frames; the unused picture was let go.
    EXPECT_EQ(type.bitmapGroup->GetCount(), 16u);
    EXPECT_EQ(type.bitmapGroup->Find("chars\\orc\\unused.tga"), nullptr);
    Bitmap* bitmap = SpriteBitmap(type, 3, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap, type.bitmapGroup->Find("chars\\orc\\d3_1.tga"));
    EXPECT_TRUE(bitmap->IsLoaded()); // the pixels came with the folder
    // With flags 1 the pictures belong to the type's own group, so the global registry stays
    // empty. With flags 2 there is no group and the same 16 are counted globally.
    EXPECT_EQ(GetGlobalBitmapCount(), 0);

    // A null flag pointer means 1.
    CharGfxType same(kPath, nullptr);
    EXPECT_EQ(same.bitmapGroup->GetCount(), 16u);
}

TEST_F(CharLoad, FlagsTwoCreatePicturesEmptyAndTheBackgroundReadFillsThem)
{
    const int32_t flags = 2;
    CharGfxType type(kPath, &flags);
    ExpectSwitches(true, nullptr, true);
    ASSERT_TRUE(type.IsUsable());
    EXPECT_EQ(type.loaded, 0);
    EXPECT_EQ(type.bitmapGroup, nullptr);
    Bitmap* bitmap = SpriteBitmap(type, 3, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->IsLoaded()); // created without pixels
    EXPECT_EQ(GetGlobalBitmapCount(), 16);

    type.RequestFolderFiles(true, nullptr);
    EXPECT_NE(type.pendingRead, -1);
    // The load state is 1 while pendingRead holds a key and 2 once the files are in; a type that
    // never asked reports 0. A pendingRead of -1 means no read is under way.
    EXPECT_EQ(type.GetLoadState(), 1);
    type.RequestFolderFiles(true, nullptr); // already pending: nothing more
    // Asking for the files does not fill the bitmap; its pixels are expected after polling has
    // delivered them.
    EXPECT_FALSE(bitmap->IsLoaded());
    PollAll();
    EXPECT_EQ(type.pendingRead, -1);
    EXPECT_EQ(type.GetLoadState(), 2);
    EXPECT_TRUE(bitmap->IsLoaded());
    EXPECT_EQ(GetGlobalBitmapCount(), 16); // the unused picture found no bitmap
    // With the files already in, this has nothing left to wait for and simply reports success.
    EXPECT_TRUE(type.EnsureFilesLoaded());
}

TEST_F(CharLoad, FlagsZeroReadNoFolderAndLeaveTheTypeUnloaded)
{
    const int32_t flags = 0;
    CharGfxType type(kPath, &flags);
    ExpectSwitches(true, nullptr, true);
    // Usable and loaded are separate answers: the character file was read and its sprites exist,
    // while their pictures still have no pixels.
    ASSERT_TRUE(type.IsUsable());
    EXPECT_EQ(type.loaded, 0);
    EXPECT_EQ(type.bitmapGroup, nullptr);
    EXPECT_FALSE(SpriteBitmap(type, 0)->IsLoaded());
    EXPECT_EQ(type.GetLoadState(), 0);
}

TEST_F(CharLoad, WithoutFolderReadsPicturesLoadOneByOne)
{
    g_GfxSettings.BatchLoadCharacterGfx = false;
    // With folder reads off, flags 1 still gets its pixels, file by file during the load. Flags 2
    // leaves the bitmaps empty, and the later request starts no read that could fill them.
    for (int32_t flags : {1, 2}) {
        CharGfxType type(kPath, &flags);
        ExpectSwitches(true, nullptr, true);
        EXPECT_EQ(type.bitmapGroup, nullptr) << flags;
        EXPECT_EQ(type.loaded, flags == 1 ? 1 : 0);
        type.RequestFolderFiles(true, nullptr);
        EXPECT_EQ(type.pendingRead, -1);
        // For flags 2 this returns false: nothing is loaded and no read is pending that could be
        // completed.
        EXPECT_EQ(type.EnsureFilesLoaded(), flags == 1);
        EXPECT_EQ(SpriteBitmap(type, 5)->IsLoaded(), flags == 1) << flags;
    }
}

TEST_F(CharLoad, SwitchesArePutBackOnEveryWayOut)
{
    // A group that is not null shows that a load restores the earlier pointer and does not just
    // clear it. It is declared outside the loops so that it outlives each type made in them.
    BitmapGroup outer;
    for (bool immediate : {true, false}) {
        for (bool deferred : {true, false}) {
            // One path for each way through the load: a packed file, a loose file, a missing file
            // and a path that cannot be opened. With 2 x 2 switch settings and 3 flags that makes
            // 48 loads.
            for (const char* path : {kPath, "chars\\lo.chr", "chars\\missing.chr", "..\\chars\\orc.chr"}) {
                for (int32_t flags : {0, 1, 2}) {
                    g_LoadBitmapsAtOnce = immediate;
                    g_DeferredFolderLoading = deferred;
                    g_pCurrentBitmapGroup = &outer;
                    CharGfxType type(path, &flags);
                    ExpectSwitches(immediate, &outer, deferred);
                }
            }
        }
    }
    // The last pass leaves both switches false and the group pointing at a local of this test, so
    // they are set back by hand before that local goes away.
    g_pCurrentBitmapGroup = nullptr;
    g_LoadBitmapsAtOnce = true;
    g_DeferredFolderLoading = true;
    EXPECT_TRUE(log->Contains("ERROR: Can't open file: chars\\missing.chr"));
    EXPECT_TRUE(log->Contains("ERROR: Can't open file: ..\\chars\\orc.chr"));
}

TEST_F(CharLoad, PicturesFromOutsideTheFolderStayWithTheirSprites)
{
    // Null flags mean 1, so a folder read is tried first. It brings none of these pictures, since
    // they lie in the orc folder and not in one named after mixed.
    std::unique_ptr<CharGfxType> mixed(CreateCharGfxType("chars\\mixed.chr", nullptr));
    ASSERT_TRUE(mixed->IsUsable());
    ASSERT_NE(mixed->bitmapGroup, nullptr);
    // Loaded one by one into the group, held only by the sprites.
    EXPECT_EQ(mixed->bitmapGroup->GetCount(), 16u);
    Bitmap* bitmap = SpriteBitmap(*mixed, 4, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(bitmap->IsLoaded());
    // Move 4, a walking step, shows it at its frames 1, 3 and 5; moves 12
    // and 20 once each.
    EXPECT_EQ(bitmap->GetRefCount(), 5);
}

TEST_F(CharLoad, LooseFilesAndFailedLoads)
{
    CharGfxType loose("chars\\lo.chr", nullptr);
    EXPECT_TRUE(loose.IsUsable());
    EXPECT_EQ(loose.loaded, 1);
    // After a loose read the folder's pictures stay in the group.
    EXPECT_EQ(loose.bitmapGroup->GetCount(), 17u);

    CharGfxType missing("chars\\missing.chr", nullptr);
    EXPECT_FALSE(missing.IsUsable());
    EXPECT_EQ(missing.loaded, 0);
    EXPECT_EQ(missing.GetLoadState(), 0);
    EXPECT_FALSE(missing.EnsureFilesLoaded());
    // The factory returns an object even when the file is missing. Callers have to ask IsUsable; a
    // null check alone does not detect the failure.
    std::unique_ptr<CharGfxType> made(CreateCharGfxType("chars\\missing.chr", nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsUsable());
}

TEST_F(CharLoad, BackgroundReadsCancelledFailedAndCompletedUpToAFile)
{
    const int32_t flags = 2;
    {
        // Both types show the same global bitmaps. Keeper holds them after the other type is
        // deleted, so the check below can tell whether a cancelled read still delivered pixels.
        CharGfxType keeper(kPath, &flags); // holds the empty pictures
        auto* type = new CharGfxType(kPath, &flags);
        type->RequestFolderFiles(true, nullptr);
        // The key is copied because the type is gone by the time the archive is asked about it.
        const int key = type->pendingRead;
        ASSERT_NE(key, -1);
        EXPECT_TRUE(LHFS::PollBatchReads()); // a read in flight
        delete type;                         // cancels it
        EXPECT_FALSE(LHFS::GetArchive().HasBatchRead(key));
        PollAll();
        EXPECT_FALSE(SpriteBitmap(keeper, 0)->IsLoaded());
    }
    {
        // Through the batch-read context a picture about to be drawn completes
        // the read up to its file; the rest stays queued.
        CharGfxType type(kPath, &flags);
        Bitmap* wanted = SpriteBitmap(type, 1, 0);
        {
            // The inner block ends the context before the hook is checked: its destructor has to
            // clear g_pTextureLoaderHook, or later texture requests would still go through it.
            BatchReadContext context(&type);
            ASSERT_NE(wanted->GetTexPiece(), nullptr); // asks for its texture
        }
        EXPECT_EQ(g_pTextureLoaderHook, nullptr);
        EXPECT_TRUE(wanted->IsLoaded());
        // The read stopped at d1_0.tga, so d7_1.tga is still empty and the load state stays 1.
        EXPECT_FALSE(SpriteBitmap(type, 7, 1)->IsLoaded());
        EXPECT_EQ(type.GetLoadState(), 1);
        // Completes what is left of the read by itself, without the polling that PollAll does.
        EXPECT_TRUE(type.EnsureFilesLoaded());
        EXPECT_EQ(type.GetLoadState(), 2);
        EXPECT_TRUE(SpriteBitmap(type, 7, 1)->IsLoaded());
    }
    {
        // The archive loses its data after mounting: the read fails and is reported.
        CharGfxType type(kPath, &flags);
        type.RequestFolderFiles(true, nullptr);
        ASSERT_NE(type.pendingRead, -1);
        // Cut down after the type was built and its read requested, so that the failure hits the
        // folder read and not the character file. This block comes last because the archive stays
        // damaged for the rest of the test.
        std::filesystem::resize_file("chars.dat", 100);
        PollAll();
        EXPECT_TRUE(log->Contains("Asynchronous read failed!"));
        EXPECT_EQ(type.pendingRead, -1); // the request ended
    }
}

TEST_F(CharLoad, DeliveredFilesMapToBitmaps)
{
    const std::vector<uint8_t> picture = kit::TgaImage(8, 4, std::vector<uint32_t>(32, 0xFF0000FFu));
    // This constructor reads no file, so the test can call OnFile itself and see what each name
    // turns into.
    CharGfxType type(uint16_t(5));
    type.bitmapGroup = new BitmapGroup;
    // Each name is delivered with the same TGA bytes, so the kind of bitmap made depends on the
    // name and not on the content. Ignored names return 0 as well.
    auto deliver = [&](const char* file) {
        EXPECT_EQ(type.OnFile("x", file, picture.data(), DWORD(picture.size()), 0, -1), 0) << file;
    };
    // The order matters for z data: abczb.zb and piczb.tga follow the pictures they belong to,
    // while lonezb.tga has none to attach to.
    for (const char* file : {"abc.frm", "abczb.zb", "pic.TGA", "piczb.tga", "b.bmp", "c.jpg", "d.png", "e.dds",
                             "f.dib", "notes.txt", "a.tg", "zb.zb", "lonezb.tga"})
        deliver(file);
    BitmapGroup* group = type.bitmapGroup;
    // .frm pictures become z-combine bitmaps named with .tga; the others texture bitmaps.
    EXPECT_NE(dynamic_cast<ZCBitmap*>(group->Find("x\\abc.tga")), nullptr);
    auto* texture = dynamic_cast<SimpleTexD3D8*>(group->Find("x\\pic.TGA"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 8);
    EXPECT_NE(texture->piece.secondTexture, nullptr); // piczb.tga: its z data
    for (const char* name : {"x\\b.bmp", "x\\c.jpg", "x\\d.png", "x\\e.dds", "x\\f.dib"})
        EXPECT_NE(group->Find(name), nullptr) << name;
    // Ignored names and z data without a picture make no bitmap.
    EXPECT_EQ(group->GetCount(), 7u);
    EXPECT_EQ(group->Find("x\\lone.tga"), nullptr);

    // Without a group a picture only fills a bitmap that exists already.
    CharGfxType plain(uint16_t(5));
    // Registered globally and without pixels, the way flags 2 leaves a picture that waits for its
    // file.
    auto* empty = new SimpleTexD3D8("x\\late.tga", nullptr, -1, -1);
    RegisterBitmap(empty);
    plain.OnFile("x", "late.tga", picture.data(), DWORD(picture.size()), 0, -1);
    plain.OnFile("x", "nobody.tga", picture.data(), DWORD(picture.size()), 0, -1);
    EXPECT_TRUE(empty->IsLoaded());
    EXPECT_EQ(FindBitmap("x\\nobody.tga", nullptr), nullptr);
    // The end of the read marks the type as loaded, even though nobody.tga found no bitmap.
    plain.OnFinished(5);
    EXPECT_EQ(plain.loaded, 1);
}

TEST_F(CharLoad, ShortNamesStartNoFolderRead)
{
    CharGfxType type(uint16_t(5));
    // Both names here are four characters long, exactly what separates chars\orc.chr from its
    // folder chars\orc. Nothing is left to name a folder, so no read may start.
    type.SetName(".chr");
    type.RequestFolderFiles(true, nullptr);
    type.RequestFolderFiles(false, "a.ch");
    EXPECT_EQ(type.pendingRead, -1);
    EXPECT_EQ(type.loaded, 0);
    // With no read pending there is nothing to complete, and the call must leave pendingRead at
    // -1.
    type.CompleteRead(nullptr);
    EXPECT_EQ(type.pendingRead, -1);
}

TEST_F(CharLoad, PreloadStartsTheFolderReadAndTakeFinishesTheType)
{
    CharGfxTypePreloadHandle* handle = CharGfxTypePreload::Get(kPath, 0);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->type, nullptr);
    EXPECT_EQ(handle->inCache, 0);
    auto* started = static_cast<CharGfxType*>(handle->type);
    EXPECT_NE(started->pendingRead, -1);
    EXPECT_STREQ(started->GetName(), kPath);
    // The group has to exist while the read is pending. Without one, a delivered picture could
    // only fill a bitmap that already exists, and no sprite has created any yet.
    ASSERT_NE(started->bitmapGroup, nullptr);

    // Taking the type completes the pending read, loads the character into that same object and
    // enters it in the cache.
    CharGfxType* type = TakePreloadedCharGfxType(handle);
    EXPECT_EQ(type, started);
    EXPECT_EQ(type->pendingRead, -1);
    EXPECT_TRUE(type->IsUsable());
    EXPECT_EQ(type->loaded, 1);
    EXPECT_TRUE(SpriteBitmap(*type, 2, 1)->IsLoaded());
    EXPECT_EQ(handle->inCache, 1);
    EXPECT_EQ(type->refCount, 2); // the handle's and the taker's
    EXPECT_EQ(CharGfxTypeCache::Find("CHARS\\ORC.CHR"), type);
    CharGfxTypeCache::ReleaseKeep(type);
    CharGfxTypePreload::Release(handle);
    // Two releases from a count of 2 leave 1 and not 0, so the type stays in the cache, where the
    // next handle finds it.
    EXPECT_EQ(type->refCount, 1);

    // A new handle finds the type in the cache: taking it only adds a reference.
    CharGfxTypePreloadHandle* cached = CharGfxTypePreload::Get(kPath, 0);
    EXPECT_EQ(cached->type, type);
    EXPECT_EQ(cached->inCache, 1);
    EXPECT_EQ(TakePreloadedCharGfxType(cached), type);
    // From the 1 left over, the new handle and the taking add one each: 1 + 1 + 1 = 3.
    EXPECT_EQ(type->refCount, 3);
    CharGfxTypeCache::ReleaseKeep(type);
    CharGfxTypeCache::ReleaseKeep(type);
    CharGfxTypePreload::Release(cached);

    // Without folder reads a handle holds no type.
    g_GfxSettings.BatchLoadCharacterGfx = false;
    CharGfxTypePreloadHandle* none = CharGfxTypePreload::Get("chars\\lo.chr", 0);
    EXPECT_EQ(none->type, nullptr);
    // Null tells the caller that nothing was preloaded. The handle itself still has to be
    // released.
    EXPECT_EQ(TakePreloadedCharGfxType(none), nullptr);
    CharGfxTypePreload::Release(none);
}

TEST_F(CharLoad, CacheLoadsTypesAndLayerPartsThroughTheCharacterGraphics)
{
    CharGfxTypeCacheElement* type = CharGfxTypeCache::Get(kPath, 1);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(static_cast<CharGfxType*>(type)->IsUsable());
    // Read once through the base and once through the derived type. A second memorySize declared
    // in CharGfxType would hide the one in the cache element, and the two could differ.
    EXPECT_EQ(type->memorySize, static_cast<CharGfxType*>(type)->memorySize);
    EXPECT_GT(type->memorySize, 2400u);
    EXPECT_EQ(CharGfxTypeCache::Get("Chars\\Orc.chr", 1), type);
    // Each Get took a reference, including the one that found the type under another spelling, so
    // two releases are due.
    CharGfxTypeCache::ReleaseKeep(type);
    CharGfxTypeCache::ReleaseKeep(type);

    // Written as a plain file into the working folder, not into the archive. Its chunk 207 carries
    // a packed character that shows the orc pictures.
    work.Write("part.lp2", kit::Container({0}, {{207, kit::PackedChr(kit::SyntheticChar(5, "chars\\orc", 2), 1)}}));
    LayerPartEntry* entry = LayerPartCache::Get("part.lp2");
    ASSERT_NE(entry, nullptr);
    LayerPartFile file(*entry);
    std::unique_ptr<CharacterGfx> character(file.CreateCharacterGfx(nullptr));
    ASSERT_NE(character, nullptr);
    EXPECT_TRUE(character->type->IsUsable());
    LayerPartCache::Release(entry);
    // A missing layer part gives null, unlike a missing character type, which gives an object that
    // is not usable.
    EXPECT_EQ(LayerPartCache::Get("missing.lp2"), nullptr);
}

namespace {

// Runs against archives built from the demo data. The services are not registered here; a test
// that needs them registers them, and must empty the type cache and unset them before TearDown
// closes the archives.
class DemoCharacters : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        demo::DemoSet set(work.folder.path);
        std::string error;
        // The archives are written only if adding the characters succeeded; either failure ends
        // SetUp with the text in error.
        ASSERT_TRUE(demo::AddDemoCharacters(set, &error) && set.WriteArchives(&error)) << error;
        ASSERT_TRUE(LHFS::Open());
    }
    void TearDown() override
    {
        LHFS::Close();
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }

    charkit::WorkingFolder work;
    // A plain member, so it exists before SetUp runs, and the checks for ERROR also cover building
    // and mounting the archives.
    scenekit::LogCapture log;
};

} // namespace

TEST_F(DemoCharacters, LoadWithTheirPicturesInEveryDirection)
{
    for (const char* path : {"Graphics\\Characters\\slime.chr", "Graphics\\Characters\\walker.chr"}) {
        std::unique_ptr<CharGfxType> type(CreateCharGfxType(path, nullptr));
        ASSERT_TRUE(type->IsUsable()) << path;
        // Goes through the moves the type reports, so a direction without an animation or without
        // pixels in its first picture is named by path and move number.
        for (int32_t m = 0; m < type->GetMoveCount(); ++m) {
            const Animation* a = type->GetMoveAnimation(m);
            ASSERT_NE(a, nullptr) << path << m;
            EXPECT_TRUE(a->GetSprite(0)->GetBitmap()->IsLoaded()) << path << m;
        }
    }
    std::unique_ptr<CharGfxType> slime(CreateCharGfxType("Graphics\\Characters\\slime.chr", nullptr));
    ASSERT_NE(slime->deathGraphic, nullptr);
    EXPECT_EQ(slime->deathGraphic->GetAnimation(1)->GetSpriteCount(), 1); // the light

    std::unique_ptr<LayerPartFile> wisp(LoadLayerPartFile("Graphics\\Characters\\wisp.lp2"));
    ASSERT_NE(wisp, nullptr);
    std::unique_ptr<CharacterGfx> character(wisp->CreateCharacterGfx(nullptr));
    ASSERT_NE(character, nullptr);
    // Creating the character does not apply the file's chunks. That takes this second call, made
    // before the type's values are checked.
    wisp->ApplyChunks(character.get());
    EXPECT_EQ(character->type->GetCreatureType(), 1);
    EXPECT_EQ(character->type->eventFrames.count, 8);
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
}

TEST_F(DemoCharacters, StandOnACentredShadowAndFindTheDefaultMoves)
{
    // Registered before the walker is created, because CreateCharacterGfx is given just a path and
    // has to find its type through the shared services and cache.
    RegisterCharacterGfxServices();
    {
        std::unique_ptr<CharacterGfx> walker(CreateCharacterGfx("Graphics\\Characters\\walker.chr", 1));
        ASSERT_NE(walker, nullptr);
        ASSERT_NE(walker->shadow, nullptr);
        ASSERT_EQ(walker->shadow->GetSpriteCount(), 1);
        Rect r{};
        ASSERT_TRUE(walker->shadow->GetBoundingRect(r));
        // The shadow is 40 wide and 20 high, from -20 to 20 and from -10 to 10, so its centre lies
        // on the character's origin.
        EXPECT_EQ(r, (Rect{-20, -10, 20, 10}));
    }
    CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
    SetCharacterGfxServices(nullptr);

    // A type without a moves file of its own (no demo type wears the slime)
    // reads the default one.
    MovesDatabase moves;
    moves.SetFileName("Animations\\slime.mve");
    EXPECT_TRUE(moves.EnsureLoaded());
    EXPECT_EQ(moves.GetActionCount(), 2);
    EXPECT_EQ(moves.FindSpellAction(254, nullptr, 4)->name, "Seal*");
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
}
