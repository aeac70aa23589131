// ParamList settings files: loading through the interpreter, lookups, saving.
#include "foundation/ParamList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Settings/SettingsScript.h"
#include "tests/common/TempFolder.h"

namespace {

class ParamListTest : public testing::Test
{
protected:
    std::string Write(const char* name, const std::string& content)
    {
        std::string path = _dir / name;
        std::ofstream f(path, std::ios::binary);
        f << content;
        return path;
    }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static std::vector<std::pair<std::string, int32_t>> Pairs(const ParamList& list)
    {
        std::vector<std::pair<std::string, int32_t>> pairs;
        for (int i = 0; i < list.GetCount(); ++i) {
            int32_t value = 0;
            EXPECT_TRUE(list.GetValue(i, &value));
            pairs.emplace_back(list.GetName(i), value);
        }
        return pairs;
    }

    // Loads with the interpreter's messages captured.
    static bool Load(ParamList& list, const std::string& path, std::string* output = nullptr)
    {
        testing::internal::CaptureStdout();
        bool ok = list.Load(path.c_str());
        std::string text = testing::internal::GetCapturedStdout();
        if (output)
            *output = text;
        return ok;
    }

    testkit::TempFolder _dir{"params"};
};

using PairList = std::vector<std::pair<std::string, int32_t>>;

TEST_F(ParamListTest, LoadCollectsEveryVariableInOrder)
{
    std::string path = Write("a.ini", "[Display]\r\n\r\nWidth = 1024\r\nHeight = 768\r\n"
                                      "Width = 800\r\nDepth = Bits * 2\r\nNegative = -5\r\n");
    ParamList list;
    ASSERT_TRUE(Load(list, path));
    // Assigned twice: one pair with the last value; only read: a pair with 0.
    EXPECT_EQ(Pairs(list), (PairList{{"Width", 800}, {"Height", 768}, {"Depth", 0}, {"Bits", 0}, {"Negative", -5}}));
    EXPECT_EQ(GetVariableCount(), 0); // the interpreter's table is emptied

    // A second load appends everything again; Get finds the first.
    ASSERT_TRUE(Load(list, path));
    EXPECT_EQ(list.GetCount(), 10);
    ASSERT_TRUE(list.Set("Width", 640));
    int32_t value = 0;
    EXPECT_TRUE(list.Get("Width", &value));
    EXPECT_EQ(value, 640);
    EXPECT_TRUE(list.GetValue(5, &value));
    EXPECT_EQ(value, 800);
    EXPECT_FALSE(list.Get("width", &value)); // case matters
}

TEST_F(ParamListTest, LookupsAndSet)
{
    ParamList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetName(0), nullptr);
    EXPECT_TRUE(list.Set("A", 1));
    EXPECT_TRUE(list.Set("B", 2));
    EXPECT_TRUE(list.Set("A", 3)); // in place
    EXPECT_FALSE(list.Set(nullptr, 4));
    EXPECT_EQ(Pairs(list), (PairList{{"A", 3}, {"B", 2}}));

    int32_t value = 77;
    EXPECT_FALSE(list.GetValue(-1, &value));
    EXPECT_FALSE(list.GetValue(2, &value));
    EXPECT_EQ(value, 77);
    EXPECT_EQ(list.GetName(-1), nullptr);
    EXPECT_EQ(list.GetName(2), nullptr);
    EXPECT_FALSE(list.Get("C", &value));
    EXPECT_FALSE(list.Get(nullptr, &value));
}

TEST_F(ParamListTest, SaveRoundTrip)
{
    std::string path = Write("d3dparams.ini", "[Section]\n\nStartWindowed = 1\nRenderState_Lighting = 35072\n"
                                              "MotionBlurRatio = -2130706433\n");
    ParamList list;
    ASSERT_TRUE(Load(list, path));
    ASSERT_TRUE(list.Set("InitialScreenWidth", 1280));

    std::string saved = _dir / "saved.ini";
    ASSERT_TRUE(list.Save(saved.c_str()));
    EXPECT_EQ(ReadAll(saved), "StartWindowed=1\r\nRenderState_Lighting=35072\r\n"
                              "MotionBlurRatio=-2130706433\r\nInitialScreenWidth=1280\r\n");

    ParamList again;
    ASSERT_TRUE(Load(again, saved));
    EXPECT_EQ(Pairs(again), Pairs(list));

    // Saving replaces the file; an empty list writes an empty file.
    ParamList empty;
    ASSERT_TRUE(empty.Save(saved.c_str()));
    EXPECT_EQ(ReadAll(saved), "");
    EXPECT_FALSE(empty.Save(nullptr));
}

TEST_F(ParamListTest, Failures)
{
    ParamList list;
    std::string output;
    EXPECT_FALSE(list.Load(nullptr));
    EXPECT_FALSE(Load(list, _dir / "missing.ini", &output));
    EXPECT_NE(output.find("ERROR: Can't open file"), std::string::npos);

    // A faulty first line: nothing parsed.
    EXPECT_FALSE(Load(list, Write("bad.ini", "= 3\nA = 1\n"), &output));
    EXPECT_EQ(list.GetCount(), 0);

    // The lines before the first faulty one load.
    ASSERT_TRUE(Load(list, Write("partial.ini", "A = 1\nB = (2\nC = 3\n"), &output));
    EXPECT_NE(output.find("unexpected symbol"), std::string::npos);
    int32_t value = 0;
    EXPECT_TRUE(list.Get("A", &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(list.Get("C", &value));

    // The variables a failed parse created do not leak into the next load.
    EXPECT_FALSE(Load(list, Write("failed.ini", "Ghost = (\n"), &output));
    ParamList next;
    ASSERT_TRUE(Load(next, Write("ok.ini", "X = 9\n")));
    EXPECT_EQ(Pairs(next), (PairList{{"X", 9}}));

    // A file that never ends is stopped and loads nothing.
    ParamList endless;
    EXPECT_FALSE(Load(endless, Write("endless.ini", "Height = 768\nwhile (1) Width = 1\n"), &output));
    EXPECT_NE(output.find("ERROR: Script stopped after"), std::string::npos);
    EXPECT_EQ(endless.GetCount(), 0);
    ASSERT_TRUE(Load(endless, Write("after.ini", "Y = 2\n")));
    EXPECT_EQ(Pairs(endless), (PairList{{"Y", 2}}));

    // An empty settings file (or one of only headers) loads as an empty list.
    ParamList none;
    EXPECT_TRUE(Load(none, Write("empty.ini", "[Only]\n\n")));
    EXPECT_EQ(none.GetCount(), 0);

    // An unwritable destination.
    std::string folder = _dir / "missing-folder/x.ini";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(next.Save(folder.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Can't open file"), std::string::npos);
}

} // namespace
