// Checks every row of the demo's reach table (DemoReach.h) on the demo data
// of one started game.
#include "tests/app/demoreach/DemoReach.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "foundation/Archive/LHFS.h"
#include "foundation/LocalizedTexts.h"
#include "tests/app/AppFixture.h"
#include "world/chartypes/CharType.h"
#include "world/chartypes/CharTypeTable.h"

namespace demoreach {

std::vector<Row>& AllRows()
{
    static std::vector<Row> rows;
    return rows;
}

const CharType* Demo::Type(const char* name) const
{
    return app.charTypes ? app.charTypes->GetType(app.charTypes->FindByName(name)) : nullptr;
}

std::string Demo::Dialogue(const std::string& name) const
{
    void* data = nullptr;
    DWORD size = 0;
    if (!LHFS::LoadFile(("Local\\dlg\\" + name + "_pri.dlg").c_str(), &data, &size) || !data)
        return "";
    // UTF-16 little-endian: the demo's dialogues are plain ASCII.
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const unsigned c = bytes[i] | (unsigned(bytes[i + 1]) << 8);
        if (c != 0xFEFF)
            text += c < 0x80 ? char(c) : '?';
    }
    return text;
}

namespace {

std::vector<std::string> Attributes(const std::string& text, const char* attribute)
{
    std::vector<std::string> values;
    const std::regex pattern(std::string("<action>([^<]*)</action>"));
    const std::regex quoted(std::string(attribute) + "=\"([^\"]*)\"");
    const std::regex& used = std::strcmp(attribute, "action") == 0 ? pattern : quoted;
    for (std::sregex_iterator it(text.begin(), text.end(), used), end; it != end; ++it)
        values.push_back((*it)[1]);
    return values;
}

} // namespace

std::vector<std::string> Demo::Actions(const std::string& name) const
{
    return Attributes(Dialogue(name), "action");
}

std::vector<std::string> Demo::Conditions(const std::string& name) const
{
    return Attributes(Dialogue(name), "cond");
}

bool Demo::HasStatement(const std::string& name, const std::string& statement) const
{
    for (const std::string& action : Actions(name)) {
        size_t start = 0;
        while (start < action.size()) {
            const size_t end = action.find(';', start);
            std::string one = action.substr(start, end == std::string::npos ? std::string::npos : end - start);
            one.erase(0, one.find_first_not_of(' '));
            if (one == statement)
                return true;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return false;
}

long Demo::StatementValue(const std::string& name, const std::string& word) const
{
    const std::regex pattern("(^|[; ])" + word + " +(-?[0-9]+) *;");
    for (const std::string& action : Actions(name)) {
        std::smatch match;
        if (std::regex_search(action, match, pattern))
            return std::stol(match[2]);
    }
    return -1;
}

std::string Demo::Text(const char* id) const
{
    const char16_t* text = app.texts ? app.texts->Get(id, false) : nullptr;
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace demoreach

namespace {

class DemoReach : public apptest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        Start();
        ASSERT_NE(app->charTypes, nullptr);
        ASSERT_NE(app->items, nullptr);
        ASSERT_NE(app->texts, nullptr);
    }
};

TEST_F(DemoReach, EveryRuleHasDemoContentThatReachesIt)
{
    ASSERT_FALSE(demoreach::AllRows().empty());
    demoreach::Demo demo(*app);
    for (const demoreach::Row& row : demoreach::AllRows()) {
        SCOPED_TRACE(std::string(row.rule) + ": " + row.content);
        EXPECT_EQ(row.check(demo), "");
    }
}

} // namespace
