// The files a POSIX folder makes for an extraction: their owner's alone until complete,
// then of the mode they are due, and gone with a run that a signal ends.

#include "platform/posix/FileSystemFixture.h"
#include "posix/TempFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace varnel::test {
namespace {

using testing::ElementsAre;

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A folder's file is its owner's alone until complete, whatever its placing; then a new
// file takes what the umask allows, and only a join's output keeps the mode of the file
// it replaces.
TEST_F(PosixFileSystemTest, FolderFilesTakeTheirModeOnlyWhenComplete)
{
    const mode_t umaskMode = 0666 & ~posix::CurrentUmask();
    struct Case {
        Placing placing;
        bool existing;
        mode_t expected;
    };
    auto folder = DefaultFileSystem().OpenFolder(dir.path().string());
    ASSERT_TRUE(folder.ok());
    for (const Case& c : {Case{Placing::NeverReplace, false, umaskMode}, Case{Placing::Replace, false, umaskMode},
                          Case{Placing::Replace, true, umaskMode},
                          Case{Placing::ReplaceKeepingAttributes, false, umaskMode},
                          Case{Placing::ReplaceKeepingAttributes, true, 0640}}) {
        const std::string label = std::to_string(static_cast<int>(c.placing)) + (c.existing ? " existing" : "");
        if (c.existing) {
            dir.Write("f", "old");
            ASSERT_EQ(::chmod((dir / "f").c_str(), 0640), 0);
        }
        auto created = folder.value()->MakeFile("f", c.placing);
        ASSERT_TRUE(created.ok()) << label;
        for (const std::string& name : dir.Names()) {
            if (name != "f") {
                EXPECT_EQ(ModeOf(dir / name), 0600u) << label << " " << name;
            }
        }
        ASSERT_TRUE(created.value()->Commit().ok()) << label;
        EXPECT_EQ(ModeOf(dir / "f"), c.expected) << label;
        EXPECT_THAT(dir.Names(), ElementsAre("f")) << label;
        std::filesystem::remove(dir / "f");
    }
}

// A file being written has no name, or a hidden one that the signal handlers remove;
// several files of a folder may be pending at once.
TEST_F(PosixFileSystemTest, FolderFilesBeingWrittenGoWithAnInterruptedRun)
{
    auto folder = DefaultFileSystem().OpenFolder(dir.path().string());
    ASSERT_TRUE(folder.ok());
    auto first = folder.value()->MakeFile("a", Placing::NeverReplace);
    auto second = folder.value()->MakeFile("b", Placing::Replace);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_LE(dir.Names().size(), 2u);
    RemovePendingOutput();
    EXPECT_THAT(dir.Names(), testing::IsEmpty());
}

}  // namespace
}  // namespace varnel::test
