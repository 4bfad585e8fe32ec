// The POSIX layer's output: every byte the run asks for, and the old file replaced only
// when the run succeeds, through links and keeping its mode, whatever fails or ends it.

#include "platform/posix/FileSystemFixture.h"
#include "FakeFileSystem.h"
#include "varnel/JoinRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {
namespace {

using testing::ElementsAre;

TEST_F(PosixFileSystemTest, WritesTheSameBytesAsTheRunAsksForWhateverTheSizes)
{
    // Sizes around the block size, so that gathered, split and passed-through writes
    // all happen, behind a directory whose size is no multiple of a page.
    std::vector<std::string> paths;
    std::string expected;
    FakeFileSystem fake;
    int seed = 0;
    for (std::size_t size : {0, 1, 65535, 65536, 65537, 200000, 7, 131072}) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(seed++ * 31 % 251);
        paths.push_back(dir.Write("in" + std::to_string(paths.size()), bytes));
        fake.Add(paths.back(), bytes);
    }
    for (Layout layout : {Layout::Vid, Layout::Snd}) {
        RecordingObserver real(paths, dir / "out", layout);
        ASSERT_TRUE(Join(real).ok());
        RecordingObserver inMemory(paths, dir / "out", layout);
        ASSERT_TRUE(inMemory.Run(fake, *codec).ok());
        EXPECT_TRUE(ReadFile(dir / "out") == fake.files[dir / "out"].bytes);
    }
}

TEST_F(PosixFileSystemTest, CopyInsideTheKernelBeatsBetweenItsSteps)
{
    // Sparse, so the kernel copies it at once where the file system can; where it
    // cannot, the buffer's blocks beat instead.
    const std::string in = dir.Write("large", "x");
    std::filesystem::resize_file(in, 3 * kKernelCopyStep + 5);
    RecordingObserver observer({in}, dir / "out");
    ASSERT_TRUE(Join(observer).ok());
    // One for the scan, then at least one for each step and the rest: a kernel copy
    // of the whole input at once would give three.
    EXPECT_GE(observer.heartbeats, 4u);
    EXPECT_EQ(std::filesystem::file_size(dir / "out"), 48 + 3 * kKernelCopyStep + 5);
}

TEST_F(PosixFileSystemTest, SuccessfulRunReplacesTheOutputAndKeepsItsMode)
{
    const std::string in = dir.Write("in.bin", "payload");
    const std::string out = dir.Write("out.bin", "old content");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    RecordingObserver observer({in}, out);
    ASSERT_TRUE(Join(observer).ok());
    EXPECT_EQ(ReadFile(out).substr(4 + 44), "payload");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_THAT(dir.Names(), ElementsAre("in.bin", "out.bin"));
}

TEST_F(PosixFileSystemTest, OutputThroughASymlinkReplacesTheLinkedFile)
{
    const std::string in = dir.Write("in.bin", "payload");
    const std::string target = dir.Write("target", "old");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    RecordingObserver observer({in}, dir / "link");
    ASSERT_TRUE(Join(observer).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(target).substr(48), "payload");
}

TEST_F(PosixFileSystemTest, DanglingLinkAsOutputCreatesItsTarget)
{
    const std::string in = dir.Write("in", "payload");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("no-folder/target", (dir / "broken").c_str()), 0);

    RecordingObserver observer({in}, dir / "link");
    ASSERT_TRUE(Join(observer).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "target").substr(48), "payload");

    // Where the link cannot be followed, it is refused, never replaced.
    RecordingObserver unresolved({in}, dir / "broken");
    const Status status = Join(unresolved);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::OutputNotCreated);
    EXPECT_EQ(status.error().code, IoCode::InvalidFilename);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "broken"));
    EXPECT_THAT(dir.Names(), ElementsAre("broken", "in", "link", "target"));
}

TEST_F(PosixFileSystemTest, LinkBelowAFolderDeeperThanPathMaxIsStillFollowed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Some 5,000 bytes deep: no absolute path of it fits PATH_MAX.
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(10);
        const std::string step(200, 'd');
        for (int i = 0; i < 25; ++i) {
            if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0)
                ::_exit(11);
        }
        std::ofstream("in") << "payload";
        if (::symlink("target", "link") != 0)
            ::_exit(12);
        RecordingObserver observer({"in"}, "link");
        if (!Join(observer).ok())
            ::_exit(13);
        struct stat st {};
        if (::lstat("link", &st) != 0 || !S_ISLNK(st.st_mode))
            ::_exit(14);
        ::_exit(ReadFile("target").substr(48) == "payload" ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFileSystemTest, OutputNeverReplacesAnInputThatALinkSwappedInLeadsTo)
{
    const std::string a = dir.Write("a", "input a");
    // Pointed at the input before the output is created: the output knows its target.
    ASSERT_EQ(::symlink("a", (dir / "out").c_str()), 0);
    auto created = DefaultFileSystem().CreateOutput(dir / "out");
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value()->Target(), DefaultFileSystem().Identify(a));
    created.value()->Discard();
    std::filesystem::remove(dir / "out");

    // Pointed at the input after the output was created: the link itself is replaced.
    dir.Write("out", "old");
    RecordingObserver observer({a}, dir / "out");
    observer.onCopied = [&](std::size_t index) {
        if (index != 0)
            return;
        std::filesystem::remove(dir / "out");
        std::filesystem::create_symlink("a", dir / "out");
    };
    ASSERT_TRUE(Join(observer).ok());
    EXPECT_EQ(ReadFile(a), "input a");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out"));
    EXPECT_EQ(ReadFile(dir / "out").substr(48), "input a");
}

TEST_F(PosixFileSystemTest, OutputThatIsAnInputIsRefusedByAnyName)
{
    const std::string a = dir.Write("a", "aaaa");
    const std::string b = dir.Write("b", "bbbb");
    ASSERT_EQ(::symlink("b", (dir / "soft").c_str()), 0);
    ASSERT_EQ(::link(b.c_str(), (dir / "hard").c_str()), 0);
    ::mkdir((dir / "sub").c_str(), 0700);
    for (const std::string& output : {b, dir / "soft", dir / "hard", dir / "sub/../b"}) {
        RecordingObserver observer({a, b}, output);
        const Status status = Join(observer);
        ASSERT_FALSE(status.ok()) << output;
        EXPECT_EQ(status.error().kind, ErrorKind::OutputIsInput) << output;
        EXPECT_EQ(status.error().path, b);
        EXPECT_EQ(ReadFile(b), "bbbb");
    }
    EXPECT_THAT(dir.Names(), ElementsAre("a", "b", "hard", "soft", "sub"));
}

TEST_F(PosixFileSystemTest, OutputsThatCannotBeCreatedFailAtCreation)
{
    const std::string in = dir.Write("in", "x");
    const std::string file = dir.Write("file", "x");
    struct Case {
        std::string output;
        int code;
    };
    for (const Case& c : {Case{"", IoCode::InvalidFilename}, Case{dir / "no-folder/out", IoCode::InvalidFilename},
                          Case{file + "/out", IoCode::InvalidFilename}, Case{dir.path().string(), IoCode::AccessDenied}}) {
        RecordingObserver observer({in}, c.output);
        const Status status = Join(observer);
        ASSERT_FALSE(status.ok()) << c.output;
        EXPECT_EQ(status.error().kind, ErrorKind::OutputNotCreated) << c.output;
        EXPECT_EQ(status.error().code, c.code) << c.output;
        EXPECT_EQ(observer.sizes[0], 1u);
    }
    EXPECT_THAT(dir.Names(), ElementsAre("file", "in"));
}

TEST_F(PosixFileSystemTest, FailedWriteLeavesTheOldOutputAndNoTemporaryFile)
{
    const std::string in = dir.Write("in", std::string(300000, 'z'));
    const std::string out = dir.Write("out", "precious");
    const pid_t child = ::fork();
    if (child == 0) {
        // The file-size limit makes the disk "full" part way through the data.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordingObserver observer({in}, out);
        const Status status = Join(observer);
        const bool done = std::find(observer.events.begin(), observer.events.end(), "done") != observer.events.end();
        ::_exit(status.ok() || done ? 0 : status.error().code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), IoCode::DiskFull);
    EXPECT_EQ(ReadFile(out), "precious");
    EXPECT_THAT(dir.Names(), ElementsAre("in", "out"));
}

TEST_F(PosixFileSystemTest, OutputBeingWrittenHasNoNameOrOneASignalHandlerCanRemove)
{
    auto created = DefaultFileSystem().CreateOutput(dir / "out");
    ASSERT_TRUE(created.ok());
    // Anonymous where the file system allows; else one hidden name beside the output.
    const std::vector<std::string> names = dir.Names();
    ASSERT_LE(names.size(), 1u);
    if (!names.empty()) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / names[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    RemovePendingOutput();
    EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace varnel::test
