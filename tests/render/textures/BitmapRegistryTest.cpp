// The bitmap registry: lookup order and name folding, '*' names, groups,
// the bitmap-reference bytes, colour-key modes, the ZCBitmap fallback and the
// folder-read renames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "render/device/D3DParams.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/textures/TexelOps.h"
#include "render/images/ZBuffer.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

using testing_render::ReadFileBytes;
using testing_render::TempFolder;

namespace {

// A bitmap that only counts its deletions.
struct CountingBitmap : Bitmap {
    // The counter is borrowed, so it must outlive the bitmap. Here it is a member of the fixture.
    CountingBitmap(const char* name, int* deletions) : Bitmap(name), _deletions(deletions) {}
    ~CountingBitmap() override { ++*_deletions; }
    int* _deletions;
};

class BitmapRegistryTest : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so a bitmap deleted by the reset
    // still has a live counter to write to.
    void TearDown() override { ResetBitmapRegistryForTesting(); }
    int deletions = 0;
};

} // namespace

// Both names fold to the same text, so the order of registration decides which one a lookup finds.
// The older bitmap becomes reachable once the newer one is gone.
TEST_F(BitmapRegistryTest, GlobalArrayIsSearchedNewestFirstIgnoringCase)
{
    Bitmap* older = RegisterBitmap(new CountingBitmap("Hero.TGA", &deletions));
    Bitmap* newer = RegisterBitmap(new CountingBitmap("hero.tga", &deletions));
    EXPECT_EQ(FindBitmap("HERO.tga", nullptr), newer);
    EXPECT_EQ(FindBitmap("hero.tgb", nullptr), nullptr);
    EXPECT_EQ(FindBitmap(nullptr, nullptr), nullptr);

    // GetBitmap of a known name adds a reference; the last Release unregisters.
    EXPECT_EQ(GetBitmap("HeRo.TgA", 0, nullptr), newer);
    // A new bitmap starts with one reference and GetBitmap added the second. The first Release
    // below therefore leaves both bitmaps registered, and the second deletes this one.
    EXPECT_EQ(newer->GetRefCount(), 2);
    newer->Release();
    EXPECT_EQ(GetGlobalBitmapCount(), 2);
    newer->Release();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(GetGlobalBitmapCount(), 1);
    EXPECT_EQ(FindBitmap("hero.tga", nullptr), older);
}

TEST_F(BitmapRegistryTest, GroupsComeFirstThenGlobalThenOtherGroups)
{
    // Both groups live on the stack, so the test empties them through Release before they go out
    // of scope.
    BitmapGroup mine, other;
    Bitmap* global = RegisterBitmap(new CountingBitmap("shared.tga", &deletions));
    Bitmap* inMine = mine.Add(new CountingBitmap("SHARED.tga", &deletions));
    Bitmap* onlyOther = other.Add(new CountingBitmap("other.tga", &deletions));
    EXPECT_EQ(FindBitmap("shared.tga", &mine), inMine);
    EXPECT_EQ(FindBitmap("shared.tga", nullptr), global);
    // This group has no such name, and the global array is asked before the other groups, so the
    // copy in the first group is not reached.
    EXPECT_EQ(FindBitmap("shared.tga", &other), global);
    // Neither the given group nor the global array knows this name, so the search goes on to the
    // remaining groups.
    EXPECT_EQ(FindBitmap("OTHER.TGA", &mine), onlyOther);
    EXPECT_EQ(mine.Add(nullptr), nullptr);
    // A bitmap without a name has nothing to be sorted or found by, so Add refuses it with null.
    // The group therefore keeps no pointer to this stack object.
    Bitmap nameless(nullptr);
    EXPECT_EQ(mine.Add(&nameless), nullptr);

    // Sorted by name; equal names keep their order.
    Bitmap* second = mine.Add(new CountingBitmap("shared.TGA", &deletions));
    // Added last but expected at index 0, which shows that Add inserts by name instead of
    // appending. The folded name "shared.TGA" equals "SHARED.tga" and goes behind it.
    mine.Add(new CountingBitmap("alpha.tga", &deletions));
    ASSERT_EQ(mine.GetCount(), 3u);
    EXPECT_STREQ(mine.GetAt(0)->GetName(), "alpha.tga");
    EXPECT_EQ(mine.GetAt(1), inMine);
    EXPECT_EQ(mine.GetAt(2), second);
    // Among equal names Find returns the first entry, which is the one added earliest.
    EXPECT_EQ(mine.Find("Shared.tga"), inMine);

    // Releasing the second entry removes that very bitmap, not the first of its name.
    second->Release();
    EXPECT_EQ(mine.GetCount(), 2u);
    EXPECT_EQ(mine.Find("shared.tga"), inMine);
    // Each bitmap here holds a single reference, so Release deletes it and takes it out of the
    // group. Index 0 is then the next one, and the loop ends when none is left.
    while (mine.GetCount() > 0)
        mine.GetAt(0)->Release();
    while (other.GetCount() > 0)
        other.GetAt(0)->Release();
    global->Release();
    // Five counting bitmaps were made: the global one, three in the first group and one in the
    // second. The nameless one does not count.
    EXPECT_EQ(deletions, 5);
}

TEST_F(BitmapRegistryTest, StarNamesAndEmptyGroups)
{
    RegisterBitmap(new CountingBitmap("kept.tga", &deletions));
    Bitmap* star = new CountingBitmap("*scratch", &deletions);
    // This bitmap was never handed to the registry. Its release must delete it and leave the
    // registered "kept.tga" alone.
    star->Release();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(GetGlobalBitmapCount(), 1);

    // A private name is never registered, globally or in a group, so its
    // release leaves nothing behind that a later lookup could reach.
    Bitmap* first = RegisterBitmap(new CountingBitmap("*private", &deletions));
    // RegisterBitmap still returns the bitmap, but the count stays at 1 for "kept.tga". The
    // returned pointer is the way to reach it, so the caller must keep it for the Release.
    EXPECT_EQ(GetGlobalBitmapCount(), 1);
    EXPECT_EQ(FindBitmap("*private", nullptr), nullptr);
    BitmapGroup group;
    Bitmap* grouped = group.Add(new CountingBitmap("*private", &deletions));
    // Add also returns a private bitmap without storing it. Null is its answer to a missing bitmap
    // or a missing name, so a caller can tell these cases apart.
    EXPECT_NE(grouped, nullptr);
    EXPECT_EQ(group.GetCount(), 0u);
    first->Release();
    grouped->Release();
    EXPECT_EQ(deletions, 3);
    EXPECT_STREQ(FindBitmap("KEPT.tga", nullptr)->GetName(), "kept.tga");

    // The list of groups is shared by the whole program, so the checks compare with this starting
    // count instead of fixed numbers.
    const int groupsBefore = GetBitmapGroupCount();
    // The constructor's flag decides what happens when the last bitmap leaves: with true the group
    // drops out of the list, with false it stays listed while empty.
    BitmapGroup* dropping = new BitmapGroup(true);
    BitmapGroup* keeping = new BitmapGroup(false);
    EXPECT_EQ(GetBitmapGroupCount(), groupsBefore + 2);
    Bitmap* a = dropping->Add(new CountingBitmap("a.tga", &deletions));
    Bitmap* b = keeping->Add(new CountingBitmap("b.tga", &deletions));
    a->Release();
    b->Release();
    EXPECT_EQ(deletions, 5);
    EXPECT_EQ(GetBitmapGroupCount(), groupsBefore + 1);
    // The dropping group was listed first and held this index. Once it is unlisted, the keeping
    // group moves down into its place.
    EXPECT_EQ(GetBitmapGroupAt(groupsBefore), keeping);
    // Dropping out of the list does not delete the group, so the test still owns it. Its
    // destructor must cope with being unlisted already, and the final count shows that nothing
    // else was removed.
    delete dropping;
    delete keeping; // unlists itself
    EXPECT_EQ(GetBitmapGroupCount(), groupsBefore);
}

TEST_F(BitmapRegistryTest, BitmapReferenceBytes)
{
    TempFolder folder{"tm_test_", true};
    const std::string path = folder / "gfx.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Three bytes in front let the references start at offset 3, so writer and reader have to work
    // from the current file position.
    WriteFile(file, "xyz", 3, &written, nullptr);
    Bitmap named("abcde");
    Bitmap nameless(nullptr);
    // Three forms are written: a bitmap with a name, no bitmap at all, and a bitmap without a
    // name. The last two differ in their first two bytes, 0xFFFF against 0x7C1F.
    ASSERT_TRUE(WriteBitmapRef(&named, file));
    ASSERT_TRUE(WriteBitmapRef(nullptr, file));
    ASSERT_TRUE(WriteBitmapRef(&nameless, file));
    // A name longer than the format allows is refused and writes nothing.
    Bitmap tooLong(std::string(512, 'n').c_str());
    // With its terminator this name takes 512 bytes, the most the format allows. The 512 letters
    // of the other one would need 513.
    Bitmap longest(std::string(511, 'm').c_str());
    EXPECT_FALSE(WriteBitmapRef(&tooLong, file));
    // The offset adds up to 3 + (2 + 4 + 6) + 6 + 6 = 27, so the refused name has not moved the
    // file position.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 27u);
    CloseHandle(file);

    // Each reference is a two-byte marker, a four-byte number and, if there is a name, its letters
    // with a zero byte. For "abcde" the number is 9 although six bytes follow, so it cannot be
    // used as the count of bytes to step over.
    const std::vector<uint8_t> expected{'x', 'y', 'z', 0x1F, 0x7C, 9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0,
                                       0xFF, 0xFF, 0, 0, 0, 0, 0x1F, 0x7C, 0, 0, 0, 0};
    EXPECT_EQ(ReadFileBytes(path), expected);
    // The longest name the format holds is written whole.
    HANDLE more = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(more, INVALID_HANDLE_VALUE);
    SetFilePointer(more, 0, nullptr, FILE_END);
    ASSERT_TRUE(WriteBitmapRef(&longest, more));
    CloseHandle(more);
    // The file grows from 27 bytes by marker, number and 512 bytes of name to 545.
    EXPECT_EQ(ReadFileBytes(path).size(), expected.size() + 2 + 4 + 512);

    // Reading: the name resolves through the registry and carries a reference.
    Bitmap* registered = RegisterBitmap(new CountingBitmap("ABCDE", &deletions));
    // ReadBitmapRef works on a handle from LHFS, so the file is opened and positioned through LHFS
    // here, not through the plain calls used for writing.
    HANDLE in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    LHFS::SetFilePointer(in, 3, nullptr, FILE_BEGIN);
    // The file holds "abcde" and the registry "ABCDE", so the lookup ignores case here as well.
    // The caller receives a reference of its own and has to release it.
    EXPECT_EQ(ReadBitmapRef(in), registered);
    EXPECT_EQ(registered->GetRefCount(), 2);
    EXPECT_EQ(LHFS::SetFilePointer(in, 0, nullptr, FILE_CURRENT), 15u); // right after the terminator
    EXPECT_EQ(ReadBitmapRef(in), nullptr);                              // 0xFFFF
    EXPECT_EQ(ReadBitmapRef(in), nullptr);                              // 0x7C1F without a name
    EXPECT_EQ(LHFS::SetFilePointer(in, 0, nullptr, FILE_CURRENT), 27u);
    // With bitmaps suppressed the name resolves to nothing.
    g_SuppressBitmaps = true;
    // The seek goes back to the reference that resolved a moment ago, so the null can be put down
    // to the flag alone.
    LHFS::SetFilePointer(in, 3, nullptr, FILE_BEGIN);
    EXPECT_EQ(ReadBitmapRef(in), nullptr);
    // The flag is global and has to be put back for later tests. The check before it is an EXPECT,
    // which does not leave the test, so this line is reached even if it fails.
    g_SuppressBitmaps = false;
    LHFS::CloseHandle(in);
    EXPECT_EQ(ReadBitmapRef(INVALID_HANDLE_VALUE), nullptr);

    // A name without a terminator within 512 bytes is refused.
    std::vector<uint8_t> hostile{0x1F, 0x7C, 6, 0, 0, 0};
    // None of the 600 bytes is zero, so the reader has to stop at its limit of 512 instead of
    // searching on.
    hostile.insert(hostile.end(), 600, 'n');
    folder.Write("bad.bin", hostile);
    in = LHFS::CreateFile((folder / "bad.bin").c_str(), GENERIC_READ);
    EXPECT_EQ(ReadBitmapRef(in), nullptr);
    LHFS::CloseHandle(in);
    // This gives back the reference taken by the successful read. The refused and suppressed reads
    // added none.
    registered->Release();
}

TEST_F(BitmapRegistryTest, WithoutAnImageTheNameFallsBackToItsPlanes)
{
    // No device: no texture, not even the missing sprite.
    TempFolder folder{"tm_test_", true};
    // A raw frame of 2 x 1 texels: 9 bytes of encoding and size, 4 of format and 2 * 4 of pixels.
    // The depth plane below has no format, so it is 9 + 2 bytes long.
    std::vector<uint8_t> frm{0, 2, 0, 0, 0, 1, 0, 0, 0, 21, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> zb{0, 2, 0, 0, 0, 1, 0, 0, 0, 9, 9};
    // The plane names come from the requested "knight.tga": its extension is replaced by ".frm"
    // for the frame and by "zb.zb" for the depths.
    folder.Write("knight.frm", frm);
    folder.Write("knightzb.zb", zb);
    Bitmap* bitmap = LoadBitmapFile((folder / "knight.tga").c_str());
    ASSERT_NE(bitmap, nullptr);
    ZCFrame* frame = nullptr;
    ZCBuffer* depth = nullptr;
    // The result is 2 when both planes are present, and both pointers are filled in.
    EXPECT_EQ(bitmap->GetZCPlanes(&frame, &depth), 2);
    EXPECT_EQ(bitmap->width, 2);
    EXPECT_EQ(depth->bytes[1], 9);
    // LoadBitmapFile does not register what it returns, so the caller deletes it directly.
    delete bitmap;
    EXPECT_EQ(LoadBitmapFile((folder / "missing.tga").c_str()), nullptr);
    // Without an extension there is nothing to replace when the plane names are formed, and the
    // load must fail cleanly with null.
    EXPECT_EQ(LoadBitmapFile((folder / "nodot").c_str()), nullptr);
    // GetBitmap would register a bitmap it had loaded. The count of 0 below shows that a failed
    // load leaves no entry behind.
    EXPECT_EQ(GetBitmap((folder / "missing.tga").c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(GetGlobalBitmapCount(), 0);
}

// An unloaded bitmap is charged a fixed part and two bytes per texel, so 5 x 3 adds 30. A size of
// -1 means that it is not known yet and adds nothing.
TEST_F(BitmapRegistryTest, MemoryUsageOfAnUnloadedBitmapStopsAtTheLargestInt)
{
    // The size of a bitmap not loaded yet comes from a sprite record: it may
    // claim any size.
    CountingBitmap bitmap("big.tga", &deletions);
    const struct {
        int32_t width, height;
        int expected;
    } cases[] = {
        {-1, -1, 8 + 60},
        {5, 3, 8 + 60 + 30},
        {46341, 46341, INT32_MAX},  // twice the area passes 2^31
        {INT32_MAX, INT32_MAX, INT32_MAX},
    };
    // The area must be computed in more than 32 bits: 46341 * 46341 = 2147488281 is already above
    // INT32_MAX before it is doubled. A wrapped product would give a small or negative size
    // instead of the limit.
    for (const auto& c : cases) {
        bitmap.width = c.width;
        bitmap.height = c.height;
        EXPECT_EQ(bitmap.GetMemoryUsage(), c.expected) << c.width << " x " << c.height;
    }
}

TEST_F(BitmapRegistryTest, PrependCurrentDirectoryReplacesTheFolder)
{
    char current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    std::string expected = std::string(current);
    // The current directory ends in a backslash when it is the root of a drive and has none
    // otherwise. The expected path needs exactly one in both cases.
    if (expected.back() != '\\')
        expected += '\\';
    char path[MAX_PATH] = "some\\folder\\file.tga";
    // The buffer is rewritten in place and returned. The folder part is dropped and only the file
    // name is kept behind the current directory.
    ASSERT_EQ(PrependCurrentDirectory(MAX_PATH, path), path);
    EXPECT_EQ(std::string(path), expected + "file.tga");
    char bare[MAX_PATH] = "bare.tga";
    PrependCurrentDirectory(MAX_PATH, bare);
    EXPECT_EQ(std::string(bare), expected + "bare.tga");
    EXPECT_EQ(PrependCurrentDirectory(0, path), nullptr);
    EXPECT_EQ(PrependCurrentDirectory(MAX_PATH, nullptr), nullptr);
    // The buffer is exactly full with three letters and the terminator, so no directory can fit in
    // front.
    char tiny[4] = "a.t";
    EXPECT_EQ(PrependCurrentDirectory(4, tiny), nullptr); // no room: untouched
    EXPECT_STREQ(tiny, "a.t");
}

TEST(ViewToScreenTest, RoundsHalvesAwayFromZero)
{
    int x = 13, y = 7;
    // Each coordinate loses its origin and is then scaled: (13 - 10) * 0.5 = 1.5 becomes 2 and (7
    // - 10) * 0.5 = -1.5 becomes -2. Adding 0.5 and rounding down would give -1 for the second.
    ViewToScreen(&x, &y, 10, 10, 0.5f, 0.5f);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -2);
    x = 7;
    y = 13;
    // The return value equals the new y, (13 - 10) * 2 = 6.
    EXPECT_EQ(ViewToScreen(&x, &y, 10, 10, 0.5f, 2.0f), 6);
    EXPECT_EQ(x, -2);
}

// ---- with a device ------------------------------------------------------------------------

namespace {

class BitmapDeviceTest : public testing_render::RenderFixture {
protected:
    // The registry is reset while the base fixture is still up, since registered bitmaps may hold
    // textures of its device.
    void TearDown() override
    {
        ResetBitmapRegistryForTesting();
        RenderFixture::TearDown();
    }
    // Writes a BMP whose pixel value is x * 16 + y and returns its full path. While y stays below
    // 16 the value names its own position, so a test can tell which texel it got: (1, 2) reads as
    // 18.
    std::string Image(const std::string& name, uint32_t w, uint32_t h)
    {
        folder.Write(name, testing_render::MakeBmp(w, h, [](uint32_t x, uint32_t y) { return x * 16 + y; }));
        return folder / name;
    }
    TempFolder folder{"tm_test_", true};
};

// Reads one texel of a 16-bit texture. Pitch is in bytes, hence the division by 2 to step in
// texels.
uint16_t Texel16(IDirect3DTexture8* texture, int x, int y)
{
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    uint16_t value = static_cast<const uint16_t*>(locked.pBits)[size_t(y) * (locked.Pitch / 2) + x];
    texture->UnlockRect(0);
    return value;
}

} // namespace

TEST_F(BitmapDeviceTest, SameFileInAnotherCaseIsOneBitmap)
{
    const std::string path = Image("Tree.bmp", 6, 4);
    std::string upper = path;
    // The last eight characters are exactly "Tree.bmp", so the folder keeps its spelling and just
    // the file name changes case.
    upper.replace(upper.size() - 8, 8, "TREE.BMP");
    Bitmap* a = GetBitmap(path.c_str(), 0, nullptr);
    Bitmap* b = GetBitmap(upper.c_str(), 0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->width, 6);
    EXPECT_EQ(GetGlobalBitmapCount(), 1);
    // Both pointers name the same bitmap, so these two releases give back its two references and
    // the second one unregisters it.
    a->Release();
    b->Release();
    EXPECT_EQ(GetGlobalBitmapCount(), 0);
}

TEST_F(BitmapDeviceTest, ColourKeyModesOfTheLoader)
{
    // A1R5G5B5: transparent magenta, opaque magenta, transparent blue, opaque white.
    folder.Write("keyed.tga", testing_render::MakeTga16(4, 1, {0x7C1F, 0xFC1F, 0x001F, 0xFFFF}));
    const std::string path = folder / "keyed.tga";
    // Modes 1 and 3 give the same texels by different routes. Mode 1 compares the colour alone;
    // mode 3 clears alpha first, so the opaque magenta 0xFC1F turns into the key 0x7C1F. Mode 2
    // keeps it opaque, since the top-left texel it takes as key has alpha 0.
    struct Case {
        int mode;
        std::vector<uint16_t> expected;
    } cases[] = {
        {0, {0x7C1F, 0xFC1F, 0x001F, 0xFFFF}},
        {1, {0x7C1F, 0x7C1F, 0x801F, 0xFFFF}}, // magenta transparent, all else opaque
        {2, {0x7C1F, 0xFC1F, 0x801F, 0xFFFF}}, // the top-left texel's colour and alpha
        {3, {0x7C1F, 0x7C1F, 0x801F, 0xFFFF}}, // alpha cleared first, then as mode 2
        {9, {0x7C1F, 0xFC1F, 0x801F, 0xFFFF}}, // unknown: magenta with its alpha bit
    };
    // The mode takes effect while a file is loaded, so the image is loaded afresh for each case.
    // LoadBitmapFile does that without going through the registry.
    for (const Case& c : cases) {
        g_D3DSettings.ColorKeyingMode = c.mode;
        Bitmap* bitmap = LoadBitmapFile(path.c_str());
        ASSERT_NE(bitmap, nullptr);
        IDirect3DTexture8* texture = bitmap->GetTexPiece()->texture;
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Texel16(texture, x, 0), c.expected[size_t(x)]) << "mode " << c.mode << " texel " << x;
        delete bitmap;
    }
    // Without alpha bits the image is not keyed at all.
    g_D3DSettings.ColorKeyingMode = 1;
    Bitmap* plain = LoadBitmapFile(Image("plain.bmp", 2, 2).c_str());
    EXPECT_EQ(plain->GetFormat(), D3DFMT_X8R8G8B8);
    // The texel holds the value 0, yet it counts as a hit because this format has no alpha to make
    // it transparent.
    EXPECT_TRUE(plain->HitTest(0, 0, false));
    delete plain;
}

TEST_F(BitmapDeviceTest, LazyBitmapsLoadOnFirstUse)
{
    const std::string path = Image("lazy.bmp", 5, 3);
    // With this flag off, GetBitmap registers the name without reading the image, which leaves the
    // width at -1 until something needs the texels.
    g_LoadBitmapsAtOnce = false;
    Bitmap* bitmap = GetBitmap(path.c_str(), 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, -1);
    EXPECT_FALSE(bitmap->IsLoaded());
    // The columns run from 0 to 4, so 5 misses. That can be known only once the size has been
    // read, which is why even a miss triggers the load.
    EXPECT_FALSE(bitmap->HitTest(5, 0, true)); // loads first, then tests
    EXPECT_EQ(bitmap->width, 5);
    EXPECT_EQ(bitmap->height, 3);
    EXPECT_TRUE(bitmap->HitTest(4, 2, true));
    EXPECT_TRUE(bitmap->IsLoaded());
    bitmap->Unload();
    EXPECT_FALSE(bitmap->IsLoaded());
    DWORD argb = 0;
    EXPECT_TRUE(bitmap->GetPixel(1, 2, &argb)); // reloads into the same rectangle
    // The pixel function of Image gives 1 * 16 + 2 = 18 here. The mask drops the alpha byte.
    EXPECT_EQ(argb & 0xFFFFFF, 16u + 2u);
    EXPECT_FALSE(bitmap->GetPixel(5, 0, &argb));
    EXPECT_GT(bitmap->GetMemoryUsage(), 104 + 5 * 3);
    bitmap->Release();
}

TEST_F(BitmapDeviceTest, FolderReadsFeedRegisteredBitmaps)
{
    testing_render::CapturedLog log;
    g_LoadBitmapsAtOnce = false;
    // The bitmap is registered by name with nothing loaded. The callbacks below find it by joining
    // folder and file name.
    Bitmap* bitmap = GetBitmap("chars\\orc.tga", 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    std::vector<uint8_t> image = testing_render::MakeBmp(3, 2, [](uint32_t, uint32_t) { return 0x00FF00u; });
    SimpleTexD3D8* simple = dynamic_cast<SimpleTexD3D8*>(bitmap);
    ASSERT_NE(simple, nullptr);

    // The depth companion first ("orc.zb" and "orczb.tga" both name orc.tga).
    BitmapLoadFromMemoryCallback("chars", "orc.zb", image.data(), unsigned(image.size()));
    // The depth texture may arrive before the image. It must not fill the first texture, which is
    // checked on the next line.
    EXPECT_NE(simple->piece.secondTexture, nullptr);
    EXPECT_EQ(simple->piece.texture, nullptr);
    // A "zb" before the extension marks the depth companion just as the extension ".zb" does, and
    // case is ignored.
    BitmapLoadFromMemoryCallback("chars", "ORCzb.tga", image.data(), unsigned(image.size()));
    EXPECT_NE(simple->piece.secondTexture, nullptr);
    // Then the image itself.
    BitmapLoadFromMemoryCallback("chars", "orc.tga", image.data(), unsigned(image.size()));
    EXPECT_NE(simple->piece.texture, nullptr);
    EXPECT_EQ(bitmap->width, 3);
    // Unknown names and undecodable bytes change nothing.
    EXPECT_EQ(BitmapLoadFromMemoryCallback("chars", "elf.tga", image.data(), unsigned(image.size())), 0);
    // These bytes are no image. The log has to name the file with its folder, as the callback
    // receives the two separately.
    const uint8_t junk[4] = {1, 2, 3, 4};
    BitmapLoadFromMemoryCallback("chars", "orc.tga", junk, 4);
    EXPECT_TRUE(log.Has("Image decoding failed: "));
    EXPECT_TRUE(log.Has(" (file \"chars\\orc.tga\")"));
    bitmap->Release();
}

TEST_F(BitmapDeviceTest, TextureBitmapVariants)
{
    // LoadFromMemory as the second texture keeps size and rectangle.
    SimpleTexD3D8 bitmap("pic", SolidTexture(4, 2, 0xFF00FF00), 4, 2);
    std::vector<uint8_t> image = testing_render::MakeBmp(8, 8, [](uint32_t, uint32_t) { return 0u; });
    // With false the 8 x 8 image goes into the second texture, and the 4 x 2 size of the first
    // still describes the bitmap. With true, further down, it replaces the first texture and the
    // size follows it.
    ASSERT_TRUE(bitmap.LoadFromMemory(image.data(), unsigned(image.size()), false));
    EXPECT_EQ(bitmap.width, 4);
    EXPECT_EQ(bitmap.piece.rect, (Rect{0, 0, 4, 2}));
    EXPECT_NE(bitmap.piece.secondTexture, nullptr);
    ASSERT_TRUE(bitmap.LoadFromMemory(image.data(), unsigned(image.size()), true));
    EXPECT_EQ(bitmap.width, 8);

    // Cropping to the opaque box gives what to add to each edge.
    IDirect3DTexture8* sparse = SolidTexture(16, 16, 0x00000000);
    D3DLOCKED_RECT lockedSparse{};
    sparse->LockRect(0, &lockedSparse, nullptr, 0);
    // The single opaque texel is (3, 5), so the opaque box has the edges 3, 5, 4 and 6.
    static_cast<uint32_t*>(lockedSparse.pBits)[5 * (lockedSparse.Pitch / 4) + 3] = 0xFF102030;
    sparse->UnlockRect(0);
    SimpleTexD3D8 cropped("*crop", sparse, 16, 16);
    Rect margins{};
    ASSERT_TRUE(cropped.CropTransparent(&margins, false));
    // Added to the old edges 0, 0, 16, 16 these give the box 3, 5, 4, 6. The right and bottom
    // values are negative because those edges move inwards.
    EXPECT_EQ(margins, (Rect{3, 5, -12, -10}));
    EXPECT_EQ(cropped.width, 1);
    EXPECT_EQ(cropped.height, 1);
    DWORD texel = 0;
    EXPECT_TRUE(cropped.GetPixel(0, 0, &texel));
    EXPECT_EQ(texel, 0xFF102030u);

    // Drawing through a clip rectangle moved to the quad's corner; the
    // viewport comes back afterwards.
    {
        SimpleTexD3D8VP window("window", SolidTexture(4, 4, 0xFFFFFFFF), 4, 4);
        window.SetClipRect(Rect{1, 1, 3, 3});
        const D3DVIEWPORT8 before = g_Viewport;
        ClearTarget(0xFF000000);
        SpriteQuad at;
        at.Set(10, 10, 13, 10, 10, 13, 13, 13);
        window.Draw(&at, nullptr, false);
        EXPECT_EQ(g_Viewport.X, before.X);
        EXPECT_EQ(g_Viewport.Width, before.Width);
        // The scene is ended before the back buffer is read and begun again afterwards, so the
        // drawing below finds an open one.
        EndSceneD3D8();
        UINT w = 0;
        std::vector<DWORD> pixels = ReadBackBuffer(&w);
        BeginSceneD3D8();
        for (int y = 8; y < 16; ++y)
            for (int x = 8; x < 16; ++x) {
                // The quad starts at (10, 10) and the clip rectangle is relative to that corner,
                // so columns and rows 11 and 12 remain: four lit pixels in the block of 64.
                const bool inside = x >= 11 && x < 13 && y >= 11 && y < 13;
                EXPECT_EQ((pixels[size_t(y) * w + x] & 0xFFFFFF) != 0, inside) << x << "," << y;
            }
    }

    // A clip rectangle of zero width: no hits, no drawing.
    SimpleTexD3D8VP clipped("clip", SolidTexture(4, 4, 0xFFFFFFFF), 4, 4);
    EXPECT_TRUE(clipped.HitTest(1, 1, true));
    clipped.SetClipRect(Rect{2, 0, 2, 4});
    for (int x = 0; x < 4; ++x)
        EXPECT_FALSE(clipped.HitTest(x, 1, true));
    // Earlier draws are cleared from the recorder, so an empty list afterwards speaks for this
    // Draw alone.
    rec->Clear();
    SpriteQuad quad;
    quad.Set(0, 0, 3, 0, 0, 3, 3, 3);
    clipped.Draw(&quad, nullptr, false);
    EXPECT_TRUE(rec->draws.empty());

    // A standalone bitmap whose count is already 0 deletes itself.
    SimpleTexD3D8Standalone* alone = new SimpleTexD3D8Standalone("*alone", SolidTexture(2, 2, 0xFFFFFFFF), 2, 2);
    alone->AddRef();
    alone->Release();
    EXPECT_EQ(alone->GetRefCount(), 1);
    // The count is forced to 0 to reach the case where Release finds no reference left. The
    // pointer must not be used after the next line.
    alone->_refCount = 0;
    alone->Release(); // ASan reports a leak if this does not delete it

    // Pixel relations.
    auto two = [&](DWORD left, DWORD right) {
        // The texture is filled with the left colour and then its second texel is overwritten,
        // which gives a pair whose mirror image can be built by swapping the arguments.
        IDirect3DTexture8* t = SolidTexture(2, 1, left);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        static_cast<uint32_t*>(locked.pBits)[1] = right;
        t->UnlockRect(0);
        return new SimpleTexD3D8("*pair", t, 2, 1);
    };
    Bitmap* ab = two(0xFF112233, 0xFF445566);
    Bitmap* ab2 = two(0xFF112233, 0xFF445566);
    Bitmap* ba = two(0xFF445566, 0xFF112233);
    // Compare answers 1 for equal texels, 2 for the same pair in reverse order, 0 for different
    // pictures and -1 when there is nothing to compare with.
    EXPECT_EQ(ab->Compare(ab2), 1);
    EXPECT_EQ(ab->Compare(ba), 2);
    EXPECT_EQ(ab->Compare(&bitmap), 0);
    EXPECT_EQ(ab->Compare(nullptr), -1);
    delete ab;
    delete ab2;
    delete ba;
}
