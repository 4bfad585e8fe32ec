// varnel-cli list end to end: the entries as a table, as JSON and as names, and names
// that hold control characters.

#include "CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {
namespace {

using testing::HasSubstr;

class ListCommandTest : public CliFixture {};

TEST_F(ListCommandTest, ListsAsATableAsJsonAndAsNames)
{
    const std::string file = dir.Write("f.snd", kSnd);
    CliResult r = Cli({"list", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, file + ": SND, 4 entries, 214 bytes\n"
                            "index  offset  size  name\n"
                            "    0     196    10  a.wav\n"
                            "    1     206     0  b\n"
                            "    2     206     7  Привет.txt\n"
                            "    3     213     1  x\\x98y\n");

    r = Cli({"list", "--names", file});
    EXPECT_EQ(r.out, "a.wav\nb\nПривет.txt\nx\\x98y\n");

    r = Cli({"list", "--json", "--layout", "snd", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["layout"], "SND");
    EXPECT_EQ(json["count"], 4);
    EXPECT_EQ(json["file_size"], 214);
    ASSERT_EQ(json["entries"].size(), 4u);
    EXPECT_EQ(json["entries"][2]["name"], "Привет.txt");
    EXPECT_EQ(json["entries"][2]["offset"], 206);
    EXPECT_EQ(json["entries"][2]["size"], 7);
    EXPECT_EQ(json["entries"][3]["name_decoded"], false);
    EXPECT_EQ(json["entries"][0]["name_field"], "61007761760000000000000000000000000000000000000000000000000000000000000000000000");

    // The same bytes read in KOI8-R, where 0x98 is a character.
    r = Cli({"list", "--codepage", "KOI8-R", "--names", file});
    EXPECT_EQ(r.out, "a.wav\nb\nоПХБЕР.txt\nx≤y\n");
}

// U+009B (which starts a terminal's control sequence) and U+0085 (a line break for
// Unicode-aware readers) come from ISO-8859-1's 0x9B and 0x85; they are never written raw.
TEST_F(ListCommandTest, C1ControlsInNamesAreShownEscaped)
{
    const std::string file =
        dir.Write("c1.vid", BuildJoined(Layout::Vid, {{"a\x9b[2J.txt", "1"}, {"b\x85" "c.txt", "2"}}));

    CliResult r = Cli({"list", "--codepage", "iso-8859-1", "--names", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "a\\u009b[2J.txt\nb\\u0085c.txt\n");

    r = Cli({"list", "--codepage", "iso-8859-1", file});
    EXPECT_THAT(r.out, HasSubstr("a\\u009b[2J.txt\n"));

    r = Cli({"list", "--codepage", "iso-8859-1", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"a\\u009b[2J.txt\""));
    EXPECT_EQ(nlohmann::json::parse(r.out)["entries"][1]["name"], "b\u0085c.txt");

    for (const std::string& output : {r.out, Cli({"list", "--codepage", "iso-8859-1", file}).out})
        EXPECT_EQ(output.find("\xC2\x9B"), std::string::npos) << output;
}

}  // namespace
}  // namespace varnel::test
