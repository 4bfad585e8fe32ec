// The POSIX file layer on real files: error codes, refused inputs, and an output that
// only replaces the old file when the run succeeds.

#include "posix/Errno.h"
#include "posix/Folder.h"
#include "posix/InputRules.h"
#include "posix/Ring.h"
#include "posix/TempFiles.h"
#include "FakeFileSystem.h"
#include "varnel/FileSystem.h"
#include "varnel/InputsOneByOne.h"
#include "platform/FileSystemContract.h"
#include "varnel/JoinRun.h"
#include "RecordingObserver.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::test {
namespace {

using testing::ElementsAre;

class PosixSetup final : public FileSystemSetup {
public:
    FileSystem& Files() override { return DefaultFileSystem(); }
    std::string Folder() override { return dir_.path().string(); }
    std::string PathOf(const std::string& name) override { return dir_ / name; }
    void Put(const std::string& name, const std::string& bytes) override { dir_.Write(name, bytes); }
    std::optional<std::string> Get(const std::string& name) override
    {
        if (!std::filesystem::is_regular_file(dir_ / name))
            return std::nullopt;
        return ReadFile(dir_ / name);
    }
    std::vector<std::string> Names() override { return dir_.Names(); }

private:
    TempDir dir_;
};

std::unique_ptr<FileSystemSetup> MakePosixSetup()
{
    return std::make_unique<PosixSetup>();
}

INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract, testing::Values(&MakePosixSetup));

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class PosixFileSystemTest : public testing::Test {
protected:
    Status Join(RecordingObserver& observer) { return observer.Run(DefaultFileSystem(), *codec); }

    TempDir dir;
    std::unique_ptr<NameCodec> codec = NameCodec::Open();
};

struct ErrnoCase {
    int error;
    int code;
};

TEST(ErrnoCodes, MapsErrnoOntoTheKnownCodesAndKeepsOthersClear)
{
    TempDir dir;
    const std::string inExistingFolder = dir / "missing";
    for (const ErrnoCase& c : {ErrnoCase{ENOTDIR, 3}, ErrnoCase{EMFILE, 4}, ErrnoCase{ENFILE, 4}, ErrnoCase{EACCES, 5},
                               ErrnoCase{EPERM, 5}, ErrnoCase{EROFS, 5}, ErrnoCase{ENOSPC, 101},
                               ErrnoCase{EDQUOT, 101}, ErrnoCase{EFBIG, 101}, ErrnoCase{EIO, 1000 + EIO},
                               ErrnoCase{EBUSY, 1000 + EBUSY}}) {
        EXPECT_EQ(IoCodeForErrno(c.error, inExistingFolder), c.code) << "errno " << c.error;
    }
    EXPECT_EQ(IoCodeForErrno(ENOENT, inExistingFolder), IoCode::FileNotFound);
    EXPECT_EQ(IoCodeForErrno(ENOENT, dir / "no-folder/file"), IoCode::InvalidFilename);
    EXPECT_EQ(IoCodeForErrno(ENOENT, ""), IoCode::InvalidFilename);
    EXPECT_EQ(IoErrorText(1000 + EIO), "I/O error 1005");
}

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

// The POSIX layer with every file opened anew for the copy, as when more inputs are
// listed than the scan may keep open.
class ReopeningFileSystem final : public FileSystem {
public:
    // With `batched`, small inputs are read as the layer reads them (through the ring,
    // where there is one), else with plain calls one by one.
    explicit ReopeningFileSystem(bool batched = false) : batched_(batched) {}
    void ScanInputs(std::span<InputScan> scans) override
    {
        posix::DescriptorBudget::KeepNoneForTests(true);
        DefaultFileSystem().ScanInputs(scans);
        posix::DescriptorBudget::KeepNoneForTests(false);
    }
    void ReadInputs(std::span<InputRead> reads) override
    {
        if (batched_)
            DefaultFileSystem().ReadInputs(reads);
        else
            ReadOneByOne(reads, *this);
    }
    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        return DefaultFileSystem().OpenForCopy(path, scannedId, scannedSize);
    }
    std::optional<FileId> Identify(const std::string& path) override { return DefaultFileSystem().Identify(path); }
    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        return DefaultFileSystem().CreateOutput(path);
    }

private:
    bool batched_;
};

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

// Faults injected into the ring's results, where strace cannot reach.
class RingFault {
public:
    explicit RingFault(posix::Ring::Fault fault) { posix::Ring::SetFaultForTests(std::move(fault)); }
    ~RingFault() { posix::Ring::SetFaultForTests(nullptr); }
    RingFault(const RingFault&) = delete;
    RingFault& operator=(const RingFault&) = delete;
};

TEST_F(PosixFileSystemTest, FailuresOnTheRingAnswerAsThePlainCallsWould)
{
    if (posix::Ring::Get() == nullptr)
        GTEST_SKIP() << "no io_uring here: " << posix::Ring::Describe();
    using Op = posix::Ring::Op;
    // Three inputs; the second one's operations (the second of their kind in each
    // step) are the ones tampered with. With `reopen`, no file is kept from the scan,
    // so each is measured by its path and opened anew for its copy.
    struct Case {
        const char* label;
        bool reopen;
        std::function<int(Op, std::size_t, int)> fault;
        std::optional<ErrorKind> kind;  // nothing: the run succeeds with every byte
        int code = 0;
    };
    std::string b;
    const std::string other = dir / "other";
    auto swapB = [&](Op op, std::size_t nth, int result) {
        // After the scan measured b: another file renamed over it.
        if (op == Op::Stat && nth == 1)
            std::filesystem::rename(other, b);
        return result;
    };
    const std::vector<Case> cases{
        {"EIO reading b", false, [](Op op, std::size_t nth, int r) { return op == Op::Read && nth == 1 ? -EIO : r; },
         ErrorKind::Io, kUnlistedErrnoBase + EIO},
        {"EIO reading b opened anew", true,
         [](Op op, std::size_t nth, int r) { return op == Op::Read && nth == 1 ? -EIO : r; }, ErrorKind::Io,
         kUnlistedErrnoBase + EIO},
        {"short read of b", false,
         [](Op op, std::size_t nth, int r) { return op == Op::Read && nth == 1 ? r / 2 : r; }, std::nullopt},
        {"EIO closing b", true, [](Op op, std::size_t nth, int r) { return op == Op::Close && nth == 1 ? -EIO : r; },
         ErrorKind::Io, kUnlistedErrnoBase + EIO},
        {"b refused at its reopening", true,
         [](Op op, std::size_t nth, int r) { return op == Op::Open && nth == 1 ? -EACCES : r; }, ErrorKind::Io,
         IoCode::AccessDenied},
        {"b replaced, kept from the scan", false, swapB, std::nullopt},
        {"b replaced, opened anew", true, swapB, ErrorKind::InputChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string a = dir.Write("a", std::string(3000, 'a'));
        b = dir.Write("b", std::string(5000, 'b'));
        const std::string d = dir.Write("d", "third");
        dir.Write("other", "another, larger file than b: " + std::string(6000, 'o'));
        const std::string out = dir.Write("out", "old");
        ReopeningFileSystem reopening(true);
        FileSystem& fileSystem = c.reopen ? static_cast<FileSystem&>(reopening) : DefaultFileSystem();
        RecordingObserver observer({a, b, d}, out);
        Status status;
        {
            const RingFault fault(c.fault);
            status = observer.Run(fileSystem, *codec);
        }
        if (!c.kind) {
            ASSERT_TRUE(status.ok()) << status.error().path;
            EXPECT_EQ(ReadFile(out).substr(4 + 3 * 44), std::string(3000, 'a') + std::string(5000, 'b') + "third");
        } else {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().kind, *c.kind);
            EXPECT_EQ(status.error().code, c.code);
            EXPECT_EQ(status.error().path, b);
            EXPECT_EQ(ReadFile(out), "old");
            // Copied as far as a, and stopped there.
            EXPECT_THAT(observer.events, ElementsAre("started 3 8005", "copied 0 3000", "stopped " + b));
        }
        std::filesystem::remove(dir / "other");
        EXPECT_THAT(dir.Names(), ElementsAre("a", "b", "d", "out"));
    }
}

// What a batch of new files left in a folder, and how the batch ended.
struct BatchFile {
    std::string name;
    std::string bytes;
    Placing placing = Placing::NeverReplace;
};

struct BatchOutcome {
    std::size_t made = 0;
    std::optional<Error> error;  // its path without the folder's
    std::map<std::string, std::string> folder;  // a file's mode and bytes, a link's target
    std::size_t descriptorsLeft = 0;
    bool operator==(const BatchOutcome& other) const
    {
        const auto fields = [](const std::optional<Error>& e) {
            return e ? std::tuple(e->kind, e->path, e->code, e->sysErrno) : std::tuple(ErrorKind::Io, std::string("-"), 0, 0);
        };
        return made == other.made && fields(error) == fields(other.error) && folder == other.folder &&
               descriptorsLeft == other.descriptorsLeft;
    }
};

void PrintTo(const BatchOutcome& o, std::ostream* out)
{
    *out << "made " << o.made << ", error " << (o.error ? o.error->path + " " + std::to_string(o.error->code) : "none")
         << ", descriptors left " << o.descriptorsLeft << ", folder:";
    for (const auto& [name, what] : o.folder)
        *out << " " << name << "=" << what.substr(0, 20);
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Makes the files in `path` through the folder's own batch (the ring's, where it takes
// them) or, with `plain`, through the plain calls one file at a time.
BatchOutcome MakeBatch(const std::string& path, const std::vector<BatchFile>& files, bool plain)
{
    posix::Ring::Get();  // the ring's own descriptor, made on first use, stays
    const std::size_t before = OpenDescriptors();
    BatchOutcome outcome;
    {
        auto folder = posix::PosixFolder::Open(path);
        EXPECT_TRUE(folder.ok());
        std::vector<NewFile> batch;
        for (const BatchFile& file : files)
            batch.push_back(NewFile{file.name, std::as_bytes(std::span(file.bytes)), file.placing, {}});
        outcome.made = plain ? folder.value()->varnel::Folder::MakeFiles(batch) : folder.value()->MakeFiles(batch);
        if (outcome.made < batch.size() && !batch[outcome.made].status.ok()) {
            outcome.error = batch[outcome.made].status.error();
            outcome.error->path = outcome.error->path.substr(path.size());
        }
    }
    outcome.descriptorsLeft = OpenDescriptors() - before;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        if (S_ISLNK(st.st_mode))
            outcome.folder[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISDIR(st.st_mode))
            outcome.folder[name] = "folder";
        else
            outcome.folder[name] = std::to_string(st.st_mode & 07777) + " " + ReadFile(entry.path());
    }
    return outcome;
}

// Counts the links the ring is asked for, to tell whether it made the files at all.
class RingWatch {
public:
    explicit RingWatch(posix::Ring::Fault fault = nullptr)
        : seam_([this, fault](posix::Ring::Op op, std::size_t nth, int result) {
              links += op == posix::Ring::Op::Link ? 1 : 0;
              return fault ? fault(op, nth, result) : result;
          })
    {
    }
    std::size_t links = 0;

private:
    RingFault seam_;
};

// A batch of new files made through the ring and made by the plain calls one at a time
// leaves the same files with the same modes, and stops at the same file with the same
// error; nothing under a name is replaced or followed, and no descriptor stays open.
TEST_F(PosixFileSystemTest, ABatchOfNewFilesEndsAsThePlainCallsWouldEnd)
{
    const std::string outside = dir / "outside";
    struct Case {
        const char* label;
        std::function<void(const std::string& folder)> before;
        std::size_t made;
        Placing secondPlacing = Placing::NeverReplace;
        std::string secondName = "b";
    };
    const std::vector<Case> cases{
        {"every file new", [](const std::string&) {}, 4},
        {"a file under a name", [](const std::string& f) { std::ofstream(f + "/b") << "old"; }, 1},
        {"a symbolic link under a name",
         [&](const std::string& f) { std::filesystem::create_symlink(outside, f + "/b"); }, 1},
        {"a folder under a name", [](const std::string& f) { std::filesystem::create_directory(f + "/b"); }, 1},
        {"a name that is no single component", [](const std::string&) {}, 1, Placing::NeverReplace, "x/b"},
        {"a file replaced", [](const std::string& f) { std::ofstream(f + "/b") << "old"; }, 4, Placing::Replace},
    };
    const mode_t mask = ::umask(027);
    bool ringTookAny = false;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::vector<BatchFile> files{{"a", ""},
                                           {c.secondName, std::string(1000, 'b'), c.secondPlacing},
                                           {"c", std::string(70000, 'c')},
                                           {"d", "tail"}};
        std::map<bool, BatchOutcome> outcomes;
        for (const bool plain : {false, true}) {
            const std::string folder = dir / (std::to_string(i) + (plain ? "-plain" : "-ring"));
            std::filesystem::create_directory(folder);
            c.before(folder);
            const RingWatch watch;
            outcomes[plain] = MakeBatch(folder, files, plain);
            ringTookAny = ringTookAny || watch.links > 0;
        }
        EXPECT_EQ(outcomes[false], outcomes[true]);
        EXPECT_EQ(outcomes[false].made, c.made);
        EXPECT_FALSE(std::filesystem::exists(outside));
    }
    ::umask(mask);
    if (!ringTookAny)
        std::cout << "(the ring made none of these files here: " << posix::Ring::Describe() << ")\n";
}

// Failures met on the ring end the batch as the plain calls' would: the files before
// stay complete, the failed one and those after it are under no name, and none is left
// open. Short writes and a folder without nameless files are no failures.
TEST_F(PosixFileSystemTest, FailuresInABatchOnTheRingAnswerAsThePlainCallsWould)
{
    using Op = posix::Ring::Op;
    struct Case {
        const char* label;
        Op op;
        int result;  // 0: half of what was asked (a short write)
        std::optional<ErrorKind> kind;
        int code = 0;
        int sysErrno = 0;
    };
    const std::vector<Case> cases{
        {"a full disk writing b", Op::Write, -ENOSPC, ErrorKind::Io, IoCode::DiskFull, ENOSPC},
        {"EIO writing b", Op::Write, -EIO, ErrorKind::Io, kUnlistedErrnoBase + EIO, EIO},
        {"a short write of b", Op::Write, 0, std::nullopt},
        {"b refused at its making", Op::Open, -EACCES, ErrorKind::Io, IoCode::AccessDenied, EACCES},
        {"the folder takes no nameless files", Op::Open, -EOPNOTSUPP, std::nullopt},
        {"too many files open for the whole batch", Op::Open, -EMFILE, std::nullopt},
        {"b's name taken before its link", Op::Link, -EEXIST, ErrorKind::TargetExists, 0, EEXIST},
        {"EIO linking b", Op::Link, -EIO, ErrorKind::Io, kUnlistedErrnoBase + EIO, EIO},
    };
    const std::vector<BatchFile> files{{"a", std::string(3000, 'a')}, {"b", std::string(5000, 'b')}, {"c", "third"}};
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string mode = std::to_string(0666 & ~mask) + " ";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string folder = dir / std::to_string(i);
        std::filesystem::create_directory(folder);
        const RingWatch watch([&c](Op op, std::size_t nth, int result) {
            if (op != c.op || nth != 1)
                return result;
            return c.result != 0 ? c.result : result / 2;
        });
        const BatchOutcome outcome = MakeBatch(folder, files, false);
        if (watch.links == 0)
            GTEST_SKIP() << "the ring makes no files here: " << posix::Ring::Describe();
        EXPECT_EQ(outcome.descriptorsLeft, 0u);
        if (c.kind) {
            EXPECT_EQ(outcome.made, 1u);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, *c.kind);
            EXPECT_EQ(outcome.error->code, c.code);
            EXPECT_EQ(outcome.error->sysErrno, c.sysErrno);
            EXPECT_EQ(outcome.error->path, "/b");
            EXPECT_EQ(outcome.folder, (std::map<std::string, std::string>{{"a", mode + files[0].bytes}}));
        } else {
            EXPECT_EQ(outcome.made, 3u);
            EXPECT_EQ(outcome.folder, (std::map<std::string, std::string>{{"a", mode + files[0].bytes},
                                                                         {"b", mode + files[1].bytes},
                                                                         {"c", mode + files[2].bytes}}));
        }
    }
}

}  // namespace
}  // namespace varnel::test
