// Which names a file may be written under as they stand: on Windows, and anywhere.

#include "varnel/FileNameRules.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varnel::test
