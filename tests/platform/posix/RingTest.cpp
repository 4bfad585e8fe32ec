// io_uring under the POSIX layer: a join's inputs and a folder's batch of new files end
// on the ring as the plain calls would, with faults in its results and without.

#include "platform/posix/FileSystemFixture.h"
#include "posix/Errno.h"
#include "posix/Folder.h"
#include "posix/Ring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace varnel::test {
namespace {

using posix::kUnlistedErrnoBase;
using testing::ElementsAre;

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
        {"b refused a descriptor at its reopening", true,
         [](Op op, std::size_t nth, int r) { return op == Op::Open && nth == 1 ? -EMFILE : r; }, std::nullopt},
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
