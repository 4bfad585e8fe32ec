// varnel-cli verify end to end, and how list and extract refuse the files it finds
// wrong: each problem told, and a huge claimed count checked in little memory.

#include "CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace varnel::test {
namespace {

using testing::HasSubstr;

class VerifyCommandTest : public CliFixture {};

TEST_F(VerifyCommandTest, VerifySaysOkOrNamesEveryProblem)
{
    const std::string sound = dir.Write("sound", kSnd);
    CliResult r = Cli({"verify", sound});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, sound + ": OK (SND, 4 entries, 214 bytes)\n");

    std::string bytes = kSnd + "zz";
    bytes[4 + 40 + 4] = 9;  // entry 0's size: 9 where 10 were joined
    const std::string broken = dir.Write("broken", bytes);
    r = Cli({"verify", broken});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, broken + ": entry 0 (offset 196, size 9) ends at byte 205, but entry 1 begins at byte 206\n" +
                         broken + ": the last entry, entry 3, ends at byte 214, but the file has 216 bytes: 2 bytes "
                                  "behind it belong to no entry\n");

    const std::string notJoined = dir.Write("text", "hello, world");
    r = Cli({"verify", notJoined});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, HasSubstr("not a joined file"));

    // list and extract refuse such files with the first problem.
    std::filesystem::create_directory(dir / "out");
    for (const auto& args : std::vector<std::vector<std::string>>{{"list", broken},
                                                                  {"extract", "-C", dir / "out", broken}}) {
        r = Cli(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(broken + ": entry 0 (offset 196, size 9) ends at byte 205"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));

    r = Cli({"verify", dir / "missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "missing" + ": File not found.\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"verify", "--layout", "zip", sound}, {"verify"}, {"list", "--json", "--names", sound},
             {"list", "--codepage", "NO-SUCH", sound}}) {
        EXPECT_EQ(Cli(args).exitCode, 2) << testing::PrintToString(args);
    }
}

// A sparse file of 1 GiB claiming as many VID entries as fit, 24,403,223, of which entry
// 1 is already wrong: each command says so within 32 MiB, as it would for a count of 3,
// where holding the entries would take gigabytes. verify names the first 100 problems
// and counts the rest.
TEST_F(VerifyCommandTest, AHugeClaimedCountIsCheckedInLittleMemory)
{
    constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
    constexpr std::uint32_t kCount = (kSize - 4) / 44;
    const auto dataStart = static_cast<std::uint32_t>(DataStart(kCount, Layout::Vid));
    const std::string file = dir.Write("huge.vid", BuildDirectory(Layout::Vid, kCount, {{"a", dataStart}, {"b", 0}}));
    std::filesystem::resize_file(file, kSize);
    std::string limit;
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than this for itself.
    limit = "ulimit -v 32768;";
#endif
    const std::string first = file + ": entry 1 begins at byte 0, inside the directory, which ends at byte 1073741816";
    std::filesystem::create_directory(dir / "out");
    for (const auto& [args, after] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"list", file}, "."},
             {{"list", "--json", file}, "."},
             {{"list", "--names", file}, "."},
             {{"extract", "-C", dir / "out", file}, "; nothing was extracted."}}) {
        const CliResult r = Cli(args, limit);
        EXPECT_EQ(r.exitCode, 1) << args[1];
        EXPECT_EQ(r.err, "varnel-cli: " + first + after + "\n") << args[1];
        EXPECT_EQ(r.out, "") << args[1];
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));

    // Entry 1 has two problems, every later one (at byte 0 too) one: as many as entries.
    const CliResult r = Cli({"verify", file}, limit);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 101u) << r.err;
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], file + ": entry 1 begins at byte 0, before entry 0 (byte 1073741816)");
    EXPECT_EQ(lines[99], file + ": entry 99 begins at byte 0, inside the directory, which ends at byte 1073741816");
    EXPECT_EQ(lines[100], file + ": and 24403123 more problems");
}

}  // namespace
}  // namespace varnel::test
