// Renaming a TrueType font, and the demo data set that uses it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/Glyphs.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/render/TrueTypeName.h"
#include "tools/kit/demo/DemoData.h"

namespace {

// Runs the font renamer on a real system font, then checks what the demo data writer puts on disk.
// The rename is proved twice: by reading the family name back from the new bytes, and by
// registering the file and measuring text with a face created under the new name. The refusal
// cases damage one property of the same good font at a time, so that a refusal can be traced to
// that property. Both font tests need the file at this path and stop early without it.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(TrueTypeName, RenamedFontKeepsItsGlyphsUnderTheNewFamily)
{
    const std::vector<uint8_t> font = testkit::ReadFileBytes(kDejaVu);
    ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is installed by the install script";
    EXPECT_EQ(kit::ReadTrueTypeFamily(font), "DejaVu Sans");
    std::vector<uint8_t> renamed;
    std::string error;
    ASSERT_TRUE(kit::RenameTrueTypeFamily(font, "Quillmark", renamed, &error)) << error;
    EXPECT_EQ(kit::ReadTrueTypeFamily(renamed), "Quillmark");
    // Tables in a TrueType file are padded to four bytes, and the rebuilt file has to keep that to
    // its end.
    EXPECT_EQ(renamed.size() % 4, 0u);

    // The face is found under its new name and draws.
    testkit::TempFolder folder("tm_ttf_");
    const std::string path = folder / "quillmark.ttf";
    ASSERT_TRUE(testkit::WriteFileBytes(path, renamed));
    // The file has to be on disk and registered before CreateFontA can find the face by its family
    // name; the result is the number of fonts added.
    ASSERT_EQ(AddFontResourceA(path.c_str()), 1);
    HDC dc = CreateCompatibleDC(nullptr);
    // The negative height asks for a character height of 16 pixels, not a cell height.
    HFONT face = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Quillmark");
    ASSERT_NE(face, nullptr);
    SelectObject(dc, face);
    SIZE extent{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "Mm", 2, &extent));
    EXPECT_GT(extent.cx, 10);
    DeleteObject(face);
    DeleteDC(dc);
    RemoveFontResourceA(path.c_str());
}

TEST(TrueTypeName, BadFilesAndNamesAreRefused)
{
    std::vector<uint8_t> font = testkit::ReadFileBytes(kDejaVu);
    // The cases below copy the first 8 and 64 bytes by iterator and write to byte 24, which would
    // run past the end of a shorter vector.
    ASSERT_GT(font.size(), 64u);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(kit::RenameTrueTypeFamily(font, "", out, &error));
    EXPECT_FALSE(kit::RenameTrueTypeFamily(font, "Bad\nName", out, &error));
    // Eight bytes are fewer than the 12 of the font header, so the error has to name the header.
    EXPECT_FALSE(kit::RenameTrueTypeFamily(std::vector<uint8_t>(font.begin(), font.begin() + 8), "X", out, &error));
    EXPECT_NE(error.find("header"), std::string::npos);
    std::vector<uint8_t> notFont(font);
    // Only the four-byte tag at the start changes; the tables behind it stay intact, so the tag
    // alone must cause the refusal.
    std::memcpy(notFont.data(), "wOFF", 4);
    EXPECT_FALSE(kit::RenameTrueTypeFamily(notFont, "X", out, &error));
    // A table that claims to reach past the end of the file.
    std::vector<uint8_t> lying(font);
    // The header takes 12 bytes, and a table record holds tag, checksum, offset and length at 4
    // bytes each, so the first length starts at byte 24. It is big-endian: 0x7F in front claims at
    // least 2130706432 bytes.
    lying[12 + 12] = 0x7F; // the first table's length, high byte
    EXPECT_FALSE(kit::RenameTrueTypeFamily(lying, "X", out, &error));
    EXPECT_NE(error.find("outside"), std::string::npos);
    EXPECT_EQ(kit::ReadTrueTypeFamily(lying), "");
    // Too many tables for the file.
    std::vector<uint8_t> many(font.begin(), font.begin() + 64);
    // Byte 4 is the high byte of the table count, so at least 16384 tables are claimed. Their
    // 16-byte records alone would need 262144 bytes, and 64 are there.
    many[4] = 0x40;
    EXPECT_FALSE(kit::RenameTrueTypeFamily(many, "X", out, &error));
}

TEST(DemoData, HoldsTheFilesTheGameStartsWith)
{
    testkit::TempFolder folder("tm_demo_");
    std::string error;
    ASSERT_TRUE(demo::WriteDemoData(folder.path, &error)) << error;
    for (const char* loose : {"d3dparams.ini", "gfx.ini", "start.cfg", "Local/nosferatu.ttf"})
        EXPECT_FALSE(testkit::ReadFileBytes(folder / loose).empty()) << loose;
    EXPECT_EQ(kit::ReadTrueTypeFamily(testkit::ReadFileBytes(folder / "Local/nosferatu.ttf")), "Nosferatu");
    std::vector<kit::ArchiveListing> listing;
    ASSERT_TRUE(kit::ListArchive(folder / "main.dat", &listing, &error)) << error;
    std::vector<std::string> names;
    for (const kit::ArchiveListing& entry : listing)
        names.push_back(entry.path);
    for (const char* packed : {"Local\\texts.txt", "Local\\nosferatu.tga", "Local\\fnt\\nosferatu.bfi",
                               "Local\\fnt\\nosferatu.bmp", "Local\\fnt\\nosferatus.bfi", "Local\\fnt\\nosferatus.bmp",
                               "Local\\fnt\\nosferatusblack.bfi", "Data\\SndEffs.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), packed), names.end()) << packed;
    std::string bfi;
    ASSERT_TRUE(kit::ReadArchiveEntry(folder / "main.dat", "Local\\fnt\\nosferatus.bfi", &bfi));
    // The entry is read as UTF-16 code units, two bytes each, hence the halved size.
    const std::u16string text(reinterpret_cast<const char16_t*>(bfi.data()), bfi.size() / 2);
    // The line end is part of the search, so a longer font name that merely begins this way does
    // not match.
    EXPECT_NE(text.find(u"FontName=NosferatuS\r\n"), std::u16string::npos);
}

} // namespace
