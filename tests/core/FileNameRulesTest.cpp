// Which names a file may be written under as they stand: on Windows, and anywhere.

#include "varnel/FileNameRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel::test {
namespace {

TEST(FileNameRulesTest, WindowsKeepsOnlyNamesItReadsAsTheyStand)
{
    for (const char* name : {"a.txt", "Привет.txt", ".profile", "a b", "x..y", "CONSOLE", "COM10",
                             "LPT0", "NULL.txt", "con-tents", "a.con"}) {
        EXPECT_TRUE(IsWindowsFileName(name)) << name;
        EXPECT_TRUE(IsSinglePathComponent(name)) << name;
    }
    // Folders and drives, streams, wildcards, names Windows trims, and devices.
    for (const char* name : {"a\\b", "x:y", "C:", "a*", "a?", "\"q\"", "<a>", "a|b", "tab\there", "\x1f", "a.", "a ",
                             "...", "CON", "con.txt", "Nul.tar.gz", "aux", "PRN", "COM1", "lpt9.log", "NUL .txt",
                             "COM\xC2\xB9", "", ".", "..", "a/b", "csi\xC2\x9B", "\xC2\x85nel"}) {
        EXPECT_FALSE(IsWindowsFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "a/b", "/"})
        EXPECT_FALSE(IsSinglePathComponent(name)) << name;
}

// What keeps a manifest's files within its folder: a folder holds what lies below it,
// not a sibling whose name begins with its own.
TEST(FileNameRulesTest, PathBelowAFolderOnlyWhereItLiesWithin)
{
#ifdef _WIN32
    const std::string root = "\\\\?\\C:\\";
    const std::string folder = "\\\\?\\C:\\m";
    const char separator = '\\';
#else
    const std::string root = "/";
    const std::string folder = "/m";
    const char separator = '/';
#endif
    const auto in = [&](const std::string& path) { return folder + separator + path; };
    EXPECT_EQ(PathBelow(folder, folder), "");
    EXPECT_EQ(PathBelow(folder, in("parts")), "parts");
    EXPECT_EQ(PathBelow(folder, in(std::string("parts") + separator + "a b")), "parts/a b");
    EXPECT_EQ(PathBelow(root, in("x")), "m/x");
    EXPECT_EQ(PathBelow(folder, folder + "x"), std::nullopt);
    EXPECT_EQ(PathBelow(folder, root + "n"), std::nullopt);
    EXPECT_EQ(PathBelow(in("a"), folder), std::nullopt);
}

}  // namespace
}  // namespace varnel::test
