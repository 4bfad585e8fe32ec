// The POSIX layer's inputs: what the scan refuses, too many open files, and inputs that
// shrink or are replaced after the scan, or are sparse and 4 GiB large.

#include "platform/posix/FileSystemFixture.h"
#include "platform/FileSystemContract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {
namespace {

using testing::ElementsAre;

TEST_F(PosixFileSystemTest, ScanRefusesWhatIsNotARegularFile)
{
    const std::string file = dir.Write("file", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int code;
    };
    for (const Case& c : {Case{dir / "missing", IoCode::FileNotFound}, Case{dir / "no-folder/x", IoCode::InvalidFilename},
                          Case{file + "/x", IoCode::InvalidFilename}, Case{dir.path().string(), IoCode::AccessDenied},
                          // Must answer at once, though no writer ever opens the FIFO.
                          Case{dir / "fifo", IoCode::AccessDenied}}) {
        const InputScan scanned = ScanOne(DefaultFileSystem(), c.path);
        ASSERT_FALSE(scanned.status.ok()) << c.path;
        EXPECT_EQ(scanned.status.error().code, c.code) << c.path;
        EXPECT_EQ(scanned.status.error().path, c.path);
    }
}

TEST_F(PosixFileSystemTest, TooManyOpenFilesHasItsOwnCode)
{
    const std::string file = dir.Write("file", "x");
    const pid_t child = ::fork();
    if (child == 0) {
        // One scan first, with descriptors to spare: what the process sets up once (the
        // ring, and under the sanitizers their checks of virtual calls, which need a
        // pipe) is then in place, and only the scan itself meets the limit.
        static_cast<void>(ScanOne(DefaultFileSystem(), file));
        const rlimit limit{3, 3};  // room for stdin, stdout and stderr only
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const InputScan scanned = ScanOne(DefaultFileSystem(), file);
        ::_exit(scanned.status.ok() ? 0 : scanned.status.error().code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), IoCode::TooManyOpenFiles);
}

TEST_F(PosixFileSystemTest, InputThatShrinksDuringTheRunLeavesNoOutput)
{
    const std::string a = dir.Write("a", "first");
    const std::string b = dir.Write("b", "second input");
    RecordingObserver observer({a, b}, dir / "out");
    // After the scan; small inputs may be read in one batch, before any progress.
    observer.onStarted = [&] { std::filesystem::resize_file(b, 3); };
    const Status status = Join(observer);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputChanged);
    EXPECT_EQ(status.error().path, b);
    EXPECT_THAT(dir.Names(), ElementsAre("a", "b"));
}

TEST_F(PosixFileSystemTest, SparseInputsMeetThe4GiBLimitsInTheScan)
{
    constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
    const std::string huge = dir.Write("huge", "");
    std::filesystem::resize_file(huge, k4G);
    const std::string big = dir.Write("big", "");
    std::filesystem::resize_file(big, k4G - 1);
    const std::string small = dir.Write("small", "s");

    RecordingObserver tooLarge({small, huge}, dir / "out");
    Status status = Join(tooLarge);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputTooLarge);
    EXPECT_EQ(status.error().path, huge);

    RecordingObserver beyond({big, small}, dir / "out");
    status = Join(beyond);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, ErrorKind::InputBeyond4GiB);
    EXPECT_EQ(status.error().path, small);
    EXPECT_THAT(dir.Names(), ElementsAre("big", "huge", "small"));
}

TEST_F(PosixFileSystemTest, InputReplacedAfterTheScanIsNotJoinedInItsPlace)
{
    // A larger file renamed over "b", or "b" swapped for a link to an endless device,
    // between the scan and the copy.
    const std::vector<std::function<void(const std::string&)>> swaps{
        [&](const std::string& b) {
            const std::string other = dir.Write("other", "a larger file than b was");
            std::filesystem::rename(other, b);
        },
        [&](const std::string& b) {
            std::filesystem::remove(b);
            std::filesystem::create_symlink("/dev/zero", b);
        },
    };
    ReopeningFileSystem reopening;
    for (const auto& swap : swaps) {
        for (FileSystem* fileSystem : {&DefaultFileSystem(), static_cast<FileSystem*>(&reopening)}) {
            // Larger than a block, so that it is copied alone and b after it.
            const std::string first(70000, 'f');
            const std::string a = dir.Write("a", first);
            const std::string b = dir.Write("b", "second");
            const std::string out = dir.Write("out", "old");
            RecordingObserver observer({a, b}, out);
            observer.onCopied = [&](std::size_t index) {
                if (index == 0)
                    swap(b);
            };
            const Status status = observer.Run(*fileSystem, *codec);
            if (fileSystem == &DefaultFileSystem()) {
                // The copy reads the file the scan left open: the one it measured.
                ASSERT_TRUE(status.ok()) << status.error().path;
                EXPECT_TRUE(ReadFile(out).ends_with(first + "second"));
            } else {
                ASSERT_FALSE(status.ok());
                EXPECT_EQ(status.error().kind, ErrorKind::InputChanged);
                EXPECT_EQ(status.error().path, b);
                EXPECT_EQ(ReadFile(out), "old");
            }
            EXPECT_THAT(dir.Names(), ElementsAre("a", "b", "out"));
            std::filesystem::remove(b);
        }
    }
}

}  // namespace
}  // namespace varnel::test
