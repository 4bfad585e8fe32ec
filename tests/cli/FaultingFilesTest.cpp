// Files that answer as network and FUSE file systems may (short reads, EIO part-way, a
// size their bytes do not fill), read by varnel-cli both ways: through io_uring where the
// kernel offers it, and with VARNEL_NO_IO_URING=1 through plain calls. Both ways must end
// alike, to the byte, and as each case expects.

#include "CliRunner.h"
#include "platform/posix/FaultFsMount.h"
#include "posix/FileSystemKind.h"
#include "posix/Ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace varnel::test {
namespace {

enum class Command { Join, Extract };

struct Case {
    std::string label;
    Command command = Command::Join;
    // The inputs' sizes (join), or the entries' of the joined file (extract); they are
    // named in0001, in0002, ... and their bytes differ from one another.
    std::vector<std::size_t> sizes;
    // The faults file: "NAME KIND VALUE" lines; the joined file is "joined.vid".
    std::string faults;
    int exitCode = 0;
    // The one line on stderr, "{mount}" standing for the mount's path; empty for none.
    std::string line;
    // Extract: the names placed in the target folder when the run fails.
    std::vector<std::string> placed;
    // Inputs from the FUSE mount, or plain files in the test's folder.
    bool fuse = true;
    // Shell words run before the program (a limit).
    std::string prefix;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.label;
}

std::vector<std::size_t> Sizes(std::size_t count, std::size_t size)
{
    return std::vector<std::size_t>(count, size);
}

std::vector<std::size_t> operator+(std::vector<std::size_t> a, const std::vector<std::size_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kLarge = 300 * kKiB;  // beyond the 64 KiB read in batches

const char* const kEio = ": I/O error 1005 (Input/output error).";
const char* const kChanged = ": file changed during the join.";

// GCC asks for every member in a designated initializer; the defaults are meant here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
const std::vector<Case> kCases{
    {.label = "EveryInputShortReadsOf300",
     .sizes = {3000, 4500, 1, 4096, 2222},
     .faults = "in0001 short 300\nin0002 short 300\nin0003 short 300\nin0004 short 300\nin0005 short 300\n"},
    {.label = "InputFailingWithEioAfter600Bytes",
     .sizes = Sizes(4, 3000),
     .faults = "in0002 eio 600\n",
     .exitCode = 1, .line = std::string("{mount}/in0002") + kEio},
    {.label = "InputReporting5000BytesServing2000",
     .sizes = {3000, 2000, 3000},
     .faults = "in0002 size 5000\n",
     .exitCode = 1, .line = std::string("{mount}/in0002") + kChanged},
    {.label = "EioOnThe1177thOf1500TinyInputs",
     .sizes = Sizes(1500, 20),
     .faults = "in1177 eio 10\n",
     .exitCode = 1, .line = std::string("{mount}/in1177") + kEio},
    {.label = "LargeInputShortReadsOf300",
     .sizes = Sizes(2, 2000) + Sizes(1, kLarge) + Sizes(1, 1000),
     .faults = "in0003 short 300\n"},
    {.label = "LargeInputFailingWithEioPartWay",
     .sizes = Sizes(2, 2000) + Sizes(1, kLarge) + Sizes(1, 1000),
     .faults = "in0003 eio 200000\n",
     .exitCode = 1, .line = std::string("{mount}/in0003") + kEio},
    {.label = "LargeInputReportingMoreThanItServes",
     .sizes = Sizes(2, 2000) + Sizes(1, kLarge) + Sizes(1, 1000),
     .faults = "in0003 size 400000\n",
     .exitCode = 1, .line = std::string("{mount}/in0003") + kChanged},
    {.label = "ExtractWithShortReadsOf300",
     .command = Command::Extract,
     .sizes = Sizes(4, 3000) + Sizes(1, kLarge) + Sizes(1, 500),
     .faults = "joined.vid short 300\n"},
    {.label = "ExtractFailingWithEioPartWay",
     .command = Command::Extract,
     .sizes = Sizes(4, 3000) + Sizes(1, kLarge) + Sizes(1, 500),
     .faults = "joined.vid eio 7000\n",
     .exitCode = 1, .line = std::string("{mount}/joined.vid") + kEio},
    {.label = "ExtractFailingWithEioInALargeEntry",
     .command = Command::Extract,
     .sizes = Sizes(4, 3000) + Sizes(1, kLarge) + Sizes(1, 500),
     .faults = "joined.vid eio 100000\n",
     .exitCode = 1, .line = std::string("{mount}/joined.vid") + kEio,
     .placed = {"in0001", "in0002", "in0003", "in0004"}},
    {.label = "ExtractFromAFileReportingMoreThanItServes",
     .command = Command::Extract,
     .sizes = Sizes(4, 3000) + Sizes(1, kLarge) + Sizes(1, 500),
     .faults = "joined.vid size 600000\n",
     .exitCode = 1, .line = "{mount}/joined.vid: file ends before the bytes its directory promises; it changed or was cut short.",
     .placed = {"in0001", "in0002", "in0003", "in0004", "in0005"}},
    {.label = "ThousandTwoHundredInputsUnderUlimit256",
     .sizes = Sizes(1200, 20),
     .fuse = false,
     .prefix = "ulimit -n 256;"},
};
// clang-format on
#pragma GCC diagnostic pop

std::string NameOf(std::size_t index)
{
    const std::string number = std::to_string(index + 1);
    return "in" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
}

std::string BytesOf(std::size_t index, std::size_t size)
{
    std::mt19937 random(static_cast<unsigned>(index) + 1);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// What a run left: its status, its words, and every file of the folder it wrote to.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;

    bool operator==(const Outcome&) const = default;
};

std::map<std::string, std::string> FilesIn(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

std::string Describe(const std::map<std::string, std::string>& files)
{
    std::ostringstream text;
    for (const auto& [name, bytes] : files) {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        text << "  " << name << ": " << bytes.size() << " bytes, FNV-1a " << std::hex << hash << std::dec << "\n";
    }
    return text.str();
}

std::string Describe(const Outcome& o)
{
    std::ostringstream text;
    text << "  exit " << o.exitCode << "\n  stdout: \"" << o.out << "\"\n  stderr: \"" << o.err << "\"\n"
         << Describe(o.files);
    return text.str();
}

// Where two sets of files part, for the message of a failed comparison.
std::string Difference(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want)
{
    std::ostringstream text;
    for (const auto& [name, bytes] : want) {
        const auto found = got.find(name);
        if (found == got.end()) {
            text << "  " << name << " is missing\n";
            continue;
        }
        const std::string& have = found->second;
        std::size_t at = 0;
        while (at < have.size() && at < bytes.size() && have[at] == bytes[at])
            ++at;
        if (at < have.size() || at < bytes.size())
            text << "  " << name << ": " << have.size() << " bytes where " << bytes.size()
                 << " were expected; first difference at byte " << at << "\n";
    }
    for (const auto& [name, bytes] : got) {
        if (!want.contains(name))
            text << "  " << name << " is left over (" << bytes.size() << " bytes)\n";
    }
    return text.str();
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class FaultingFilesTest : public FaultFsTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (GetParam().fuse)
            FaultFsTest::SetUp();
    }

    // The run's folder holds only what the run made of it: the old output, or nothing.
    Outcome Run(const std::vector<std::string>& args, const std::string& prefix, const std::string& folder,
                const std::map<std::string, std::string>& before)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const auto& [name, bytes] : before)
            dir.Write(std::filesystem::path(folder).filename().string() + "/" + name, bytes);
        const CliResult r = RunCli(dir, args, prefix);
        return Outcome{r.exitCode, r.out, r.err, FilesIn(folder)};
    }
};

TEST_P(FaultingFilesTest, BothWaysEndAlike)
{
    if (IsSkipped())
        return;
    const Case& c = GetParam();
    const std::string inputs = c.fuse ? source : dir / "inputs";
    const std::string readFrom = c.fuse ? mount : inputs;
    const std::string plain = dir / "plain";
    std::filesystem::create_directories(inputs);
    std::filesystem::create_directories(plain);
    std::vector<std::string> plainPaths;
    std::vector<std::string> paths;
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const std::string name = NameOf(i);
        entries[name] = BytesOf(i, c.sizes[i]);
        dir.Write("plain/" + name, entries[name]);
        std::filesystem::copy_file(plain + "/" + name, inputs + "/" + name);
        plainPaths.push_back(plain + "/" + name);
        paths.push_back(readFrom + "/" + name);
    }
    // The same join of the same files, from plain files with no fault.
    std::ofstream(PathOf(dir / "plain.list")) << [&] {
        std::string list;
        for (const auto& path : plainPaths)
            list += path + "\n";
        return list;
    }();
    const CliResult reference = RunCli(dir, {"join", "-o", dir / "reference.vid", "-T", dir / "plain.list"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string joined = ReadFile(dir / "reference.vid");

    std::vector<std::string> args;
    std::string folder;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> expected;
    if (c.command == Command::Join) {
        std::string list;
        for (const auto& path : paths)
            list += path + "\n";
        dir.Write("inputs.list", list);
        folder = dir / "out";
        args = {"join", "-o", folder + "/joined.vid", "-T", dir / "inputs.list"};
        before = {{"joined.vid", "the old output, to be kept unless the join succeeds"}};
        expected = c.exitCode == 0 ? std::map<std::string, std::string>{{"joined.vid", joined}} : before;
    } else {
        std::filesystem::copy_file(dir / "reference.vid", inputs + "/joined.vid");
        folder = dir / "x";
        args = {"extract", "-C", folder, readFrom + "/joined.vid"};
        if (c.exitCode == 0) {
            expected = entries;
        } else {
            for (const auto& name : c.placed)
                expected[name] = entries[name];
        }
    }
    if (c.fuse)
        SetFaults(c.faults);

    const Outcome ring = Run(args, "unset VARNEL_NO_IO_URING; " + c.prefix, folder, before);
    const Outcome plainCalls = Run(args, c.prefix + " VARNEL_NO_IO_URING=1", folder, before);

    EXPECT_TRUE(ring == plainCalls) << "the two ways part:\nthrough io_uring:\n"
                                    << Describe(ring) << "through plain calls:\n"
                                    << Describe(plainCalls);
    const std::string line = c.line.empty() ? "" : "varnel-cli: " + Replace(c.line, "{mount}", readFrom) + "\n";
    for (const auto& [way, o] : {std::pair{"through io_uring", &ring}, std::pair{"through plain calls", &plainCalls}}) {
        EXPECT_EQ(o->exitCode, c.exitCode) << way;
        EXPECT_EQ(o->out, "") << way;
        EXPECT_EQ(o->err, line) << way;
        EXPECT_TRUE(o->files == expected) << way << ", the files differ from those expected:\n"
                                          << Difference(o->files, expected);
    }
    if (c.fuse) {
        EXPECT_EQ(Log(), "") << "varnel_faultfs complained";
    }
}

INSTANTIATE_TEST_SUITE_P(FaultingFiles, FaultingFilesTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.label; });

// extract -v says how this extract's files are written: through the ring only where it
// makes them, new files on a file system the kernel serves itself.
using ExtractCommandWritingTest = FaultFsTest;

TEST_F(ExtractCommandWritingTest, VerboseSaysHowTheseFilesAreWritten)
{
    const std::string input = dir.Write("a.txt", "a few bytes");
    const CliResult joined = RunCli(dir, {"join", "-o", dir / "a.vid", input});
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    std::filesystem::create_directory(dir / "x");
    std::filesystem::create_directory(source + "/x");
    const posix::Ring* ring = posix::Ring::Get();
    // Without a ring that writes files, every row says why there is none.
    const std::string noRing = ring == nullptr         ? posix::Ring::Describe()
                               : !ring->WritesFiles() ? "plain system calls (io_uring writes files from Linux 5.15 on)"
                                                      : "";
    const std::string elsewhere = "plain system calls (io_uring writes no files on this folder's file system)";
    struct Row {
        const char* label;
        std::string folder;
        bool overwrite;
        std::string method;
    };
    const std::vector<Row> rows{
        {"new files", dir / "x", false, posix::OnLocalFileSystem(dir / "x") ? "io_uring" : elsewhere},
        {"--overwrite", dir / "x", true, "plain system calls (io_uring makes no file that replaces another)"},
        {"a FUSE folder", mount + "/x", false, elsewhere},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> args{"extract", "-v", "-C", row.folder, dir / "a.vid"};
        if (row.overwrite)
            args.push_back("--overwrite");
        const CliResult r = RunCli(dir, args);
        // The first line; varnel_faultfs makes no files, so there the extract goes no further.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
                  "varnel-cli: files are written with " + (noRing.empty() ? row.method : noRing) + "\n");
    }
    EXPECT_EQ(ReadFile(dir / "x/a.txt"), "a few bytes");
}

}  // namespace
}  // namespace varnel::test
