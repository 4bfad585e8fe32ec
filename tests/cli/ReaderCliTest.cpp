// varnel-cli list, verify and extract end to end, join -T, and the round trip through
// all of them.

#include "CliRunner.h"
#include "JoinedFileBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool CanTrace()
{
    return std::system("strace -o /dev/null true 2>/dev/null") == 0;
}

// Runs `script` in a shell of its own; the caller waits for the returned child.
pid_t StartScript(const std::string& script)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits up to four seconds for a hidden file of ours in `folder`.
bool HiddenFileAppears(const std::string& folder)
{
    for (int i = 0; i < 200; ++i) {
        for (const auto& name : NamesIn(folder)) {
            if (name.starts_with(".varnel-"))
                return true;
        }
        ::usleep(20000);
    }
    return false;
}

class ReaderCliTest : public testing::Test {
protected:
    CliResult Cli(const std::vector<std::string>& args, const std::string& prefix = "",
                  const std::string& input = "/dev/null")
    {
        return RunCli(dir, args, prefix, input);
    }
    std::string InDir(const std::string& folder) { return "cd " + ShellQuote(folder) + " &&"; }

    TempDir dir;
};

// "Привет.txt" in Windows-1251, and a name with a byte that has no character there.
const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2.txt";
const std::string kSnd =
    BuildJoined(Layout::Snd, {{"a.wav", "0123456789"}, {"b", ""}, {kPrivet, "ABCDEFG"}, {"x\x98y", "!"}});

TEST_F(ReaderCliTest, ListsAsATableAsJsonAndAsNames)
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
TEST_F(ReaderCliTest, C1ControlsInNamesAreShownEscaped)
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

TEST_F(ReaderCliTest, VerifySaysOkOrNamesEveryProblem)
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
TEST_F(ReaderCliTest, AHugeClaimedCountIsCheckedInLittleMemory)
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

// Runs varnel-cli with `out` as its stdout and SIGPIPE ignored, as a script's nohup or
// a Python parent leaves it; returns the exit status, stderr in `err`.
int RunWithStdout(int out, const std::vector<std::string>& args, const std::string& errFile, std::string& err)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_IGN);
        const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(VARNEL_CLI)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VARNEL_CLI, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    err = ReadFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A report that never reached its reader is a failure, said in one line, by every
// command that writes one: to a full disk, and to a pipe whose reader has gone.
TEST_F(ReaderCliTest, ReportThatCannotBeWrittenFailsTheCommand)
{
    const std::string file = dir.Write("sound", kSnd);
    const std::vector<std::vector<std::string>> commands{
        {"verify", file}, {"list", file}, {"list", "--json", file}, {"list", "--names", file}, {"--help"}};
    for (const auto& args : commands) {
        std::string err;
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        EXPECT_EQ(RunWithStdout(full, args, dir / "err", err), 1) << args[0];
        EXPECT_EQ(err, "varnel-cli: cannot write to standard output: No space left on device.\n") << args[0];
        ::close(full);

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        EXPECT_EQ(RunWithStdout(ends[1], args, dir / "err", err), 1) << args[0];
        EXPECT_EQ(err, "varnel-cli: cannot write to standard output: Broken pipe.\n") << args[0];
        ::close(ends[1]);
    }
}

TEST_F(ReaderCliTest, ExtractsEveryEntryOrTheNamedOnes)
{
    const std::string file = dir.Write("f.snd", kSnd);
    std::filesystem::create_directory(dir / "all");
    CliResult r = Cli({"extract", "../f.snd"}, InDir(dir / "all"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "all/a.wav"), "0123456789");
    EXPECT_EQ(ReadFile(dir / "all/b"), "");
    EXPECT_EQ(ReadFile(dir / "all/Привет.txt"), "ABCDEFG");
    // Undecodable: written under a name of its own, and said so.
    EXPECT_EQ(ReadFile(dir / "all/entry-3"), "!");
    EXPECT_EQ(r.err, "varnel-cli: entry 3 \"x\\x98y\": not usable as a file name here; written as entry-3\n");
    EXPECT_EQ(NamesIn(dir / "all"), (std::vector<std::string>{"a.wav", "b", "entry-3", "Привет.txt"}));

    std::filesystem::create_directory(dir / "some");
    r = Cli({"extract", "-C", dir / "some", file, "Привет.txt", "nope", "a.wav"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + file + ": no entry is named \"nope\".\n");
    EXPECT_EQ(NamesIn(dir / "some"), (std::vector<std::string>{"a.wav", "Привет.txt"}));

    r = Cli({"extract", "-C", dir / "no-such-folder", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("no-such-folder: File not found."));
}

// Through the ring, where the kernel offers one, or with the plain calls: the same files,
// and -v says which way they went.
TEST_F(ReaderCliTest, ExtractWritesTheSameFilesEitherWayAndSaysWhich)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 300; ++i)
        entries.emplace_back("f" + std::to_string(i), std::string(static_cast<std::size_t>(i * 37 % 2000), 'a' + i % 26));
    entries.emplace_back("large", std::string(200000, 'L'));
    entries.emplace_back("f7", "the same name again");
    entries.emplace_back("last", "");
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, entries));
    std::map<std::string, std::string> seen[2];
    const char* prefixes[2] = {"unset VARNEL_NO_IO_URING;", "VARNEL_NO_IO_URING=1"};
    for (int plain = 0; plain < 2; ++plain) {
        const std::string x = dir / (plain ? "plain" : "ring");
        std::filesystem::create_directory(x);
        const CliResult r = Cli({"extract", "-v", "-C", x, file}, prefixes[plain]);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string renamed = "varnel-cli: entry 301 \"f7\": an earlier entry has this name; written as f7 (2)\n";
        if (plain)
            EXPECT_EQ(r.err, "varnel-cli: files are written with plain system calls (VARNEL_NO_IO_URING is set)\n" + renamed);
        else
            EXPECT_TRUE(r.err.starts_with("varnel-cli: files are written with ") && r.err.ends_with("\n" + renamed))
                << r.err;
        for (const auto& name : NamesIn(x)) {
            struct stat st {};
            ::stat((x + "/" + name).c_str(), &st);
            seen[plain][name] = std::to_string(st.st_mode) + " " + ReadFile(x + "/" + name);
        }
    }
    EXPECT_EQ(seen[0].size(), 303u);
    EXPECT_EQ(seen[0]["f7 (2)"], seen[1]["f7 (2)"]);
    EXPECT_TRUE(seen[0] == seen[1]);
}

TEST_F(ReaderCliTest, NamesThatWouldLeaveTheFolderAreReplaced)
{
    const std::string file = dir.Write(
        "f.vid", BuildJoined(Layout::Vid,
                             {{"..", "1"}, {"../../evil.sh", "2"}, {"", "3"}, {".", "4"}, {"same", "5"}, {"same", "6"}}));
    std::filesystem::create_directory(dir / "out");
    const CliResult r = Cli({"extract", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(NamesIn(dir / "out"),
              (std::vector<std::string>{"entry-0", "entry-1.sh", "entry-2", "entry-3", "same", "same (2)"}));
    EXPECT_EQ(ReadFile(dir / "out/entry-1.sh"), "2");
    EXPECT_EQ(ReadFile(dir / "out/same (2)"), "6");
    EXPECT_THAT(r.err, HasSubstr("entry 1 \"../../evil.sh\": not usable as a file name here; written as entry-1.sh"));
    EXPECT_THAT(r.err, HasSubstr("entry 5 \"same\": an earlier entry has this name; written as same (2)"));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f.vid", "out"}));
}

TEST_F(ReaderCliTest, ExistingFilesAndLinksAreKeptUnlessOverwriteIsGiven)
{
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"first", "new 1"}, {"link", "new 2"}}));
    std::filesystem::create_directory(dir / "out");
    const std::string outside = dir.Write("outside", "outside");
    std::filesystem::create_symlink(outside, dir / "out/link");

    CliResult r = Cli({"extract", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "out" + "/link: already exists; nothing was extracted (--overwrite "
                                                    "replaces it).\n");
    // Checked before anything was written: not even the first entry came out.
    EXPECT_EQ(NamesIn(dir / "out"), (std::vector<std::string>{"link"}));

    r = Cli({"extract", "--overwrite", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/link"));
    EXPECT_EQ(ReadFile(dir / "out/link"), "new 2");
    EXPECT_EQ(ReadFile(outside), "outside");

    // A dangling link counts as taken too, and is never followed.
    std::filesystem::remove(dir / "out/first");
    std::filesystem::create_symlink(dir / "created-through-link", dir / "out/first");
    r = Cli({"extract", "-C", dir / "out", file, "first"});
    EXPECT_EQ(r.exitCode, 1);
    r = Cli({"extract", "--overwrite", "-C", dir / "out", file, "first"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/first"), "new 1");
    EXPECT_FALSE(std::filesystem::exists(dir / "created-through-link"));
}

// --overwrite replaces files, never a folder, nor the joined file being read: either is
// refused before any file is written, so no entry ends up replaced and the rest not.
TEST_F(ReaderCliTest, OverwriteRefusesAFolderOrTheJoinedFileItselfBeforeWriting)
{
    const std::string joined = BuildJoined(Layout::Vid, {{"a.txt", "new a"}, {"b", "new b"}, {"f.vid", "last"}});
    const std::string file = dir.Write("f.vid", joined);
    std::filesystem::create_directory(dir / "out");
    dir.Write("out/a.txt", "old a");
    std::filesystem::create_directory(dir / "out/b");

    CliResult r = Cli({"extract", "--overwrite", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "out" + "/b: a folder is in the way; nothing was extracted.\n");
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "old a");

    // The source's own folder, where the last entry bears the source's name.
    std::filesystem::remove(dir / "out/b");
    r = Cli({"extract", "--overwrite", "-C", dir.path().string(), file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "f.vid" + ": is the joined file being read; nothing was extracted.\n");
    EXPECT_EQ(ReadFile(file), joined);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));

    // Reached through another name, it is still the same file.
    std::filesystem::create_hard_link(file, dir / "out/f.vid");
    r = Cli({"extract", "--overwrite", "-C", dir / "out", file, "f.vid"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("is the joined file being read"));
    EXPECT_EQ(ReadFile(file), joined);

    // A link named like it is replaced itself, the joined file untouched.
    std::filesystem::remove(dir / "out/f.vid");
    std::filesystem::create_symlink(file, dir / "out/f.vid");
    r = Cli({"extract", "--overwrite", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/f.vid"), "last");
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "new a");
    EXPECT_EQ(ReadFile(file), joined);
}

TEST_F(ReaderCliTest, DiskFullLeavesNoHalfWrittenFile)
{
    const std::string file =
        dir.Write("f.vid", BuildJoined(Layout::Vid, {{"small", "s"}, {"large", std::string(256 * 1024, 'L')}}));
    std::filesystem::create_directory(dir / "small-disk");
    // A private mount namespace for a 64 KiB tmpfs; where none can be had, there is no test.
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; \"$2\" extract -C \"$1\" \"$3\"; "
                               "echo \"exit $?\"; ls -A \"$1\"";
    const std::string command = "unshare -rm sh -c " + ShellQuote(script) + " sh " + ShellQuote(dir / "small-disk") +
                                " " + ShellQuote(VARNEL_CLI) + " " + ShellQuote(file) + " >" +
                                ShellQuote(dir / "log") + " 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no tmpfs in a private mount namespace here: " << ReadFile(dir / "log");
    EXPECT_EQ(ReadFile(dir / "log"),
              "varnel-cli: " + dir / "small-disk" + "/large: Disk full.\nexit 1\nsmall\n");
}

// Network file systems report a full disk or a lost write when the file is closed: the
// entry is then under no name, neither its own nor a hidden one.
TEST_F(ReaderCliTest, EntryWhoseCloseFailsLeavesNothing)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace cannot trace here";
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a.txt", "first"}}));
    const std::string x = dir / "x";
    std::filesystem::create_directory(x);
    // Which close is the file's: a traced run shows the descriptor its open handed out.
    // The plain calls alone close a file before it is named, and strace sees no further
    // than them: the ring is taken only where a close cannot fail.
    const std::string plain = "VARNEL_NO_IO_URING=1 ASAN_OPTIONS=detect_leaks=0 ";
    CliResult r = Cli({"extract", "-C", x, file}, plain + "strace -o " + ShellQuote(dir / "trace") + " -e trace=openat,close ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string fd;
    int closes = 0;
    int fileClose = 0;
    std::istringstream lines(ReadFile(dir / "trace"));
    for (std::string line; std::getline(lines, line) && fileClose == 0;) {
        if (line.starts_with("openat(") && fd.empty() &&
            (line.find("O_TMPFILE") != std::string::npos || line.find(".varnel-") != std::string::npos))
            fd = line.substr(line.rfind("= ") + 2);
        if (line.starts_with("close(")) {
            ++closes;
            if (!fd.empty() && line.starts_with("close(" + fd + ")"))
                fileClose = closes;
        }
    }
    ASSERT_GT(fileClose, 0) << ReadFile(dir / "trace");
    std::filesystem::remove_all(x);
    std::filesystem::create_directory(x);

    r = Cli({"extract", "-C", x, file}, plain + "strace -o /dev/null -e trace=close -e inject=close:error=ENOSPC:when=" +
                                            std::to_string(fileClose) + " ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + x + "/a.txt: Disk full.\n");
    EXPECT_THAT(NamesIn(x), testing::IsEmpty());
}

// Entries whose names differ in case alone make extract try whether the folder takes
// them for one file, with a hidden file; an interrupt then takes that file away too.
TEST_F(ReaderCliTest, InterruptDuringTheCaseTrialLeavesNoHiddenFile)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace cannot trace here";
    dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a", "1"}, {"A", "2"}}));
    const std::string x = dir / "x";
    std::filesystem::create_directory(x);
    // Held in the trial's look-up, the first look-up that names the folder.
    const pid_t child = StartScript(
        "cd " + ShellQuote(dir.path()) +
        " && ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -P x -e trace=newfstatat "
        "-e inject=newfstatat:delay_enter=3000000:when=1 sh -c 'echo $$ >pid; exec \"$0\" extract -C x f.vid' " +
        ShellQuote(VARNEL_CLI) + " 2>/dev/null; echo $? >status");
    const bool hidden = HiddenFileAppears(x);
    const std::string pid = ReadFile(dir / "pid");
    ASSERT_TRUE(hidden && pid.ends_with("\n"));
    ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(128 + SIGTERM) + "\n");
    EXPECT_THAT(NamesIn(x), testing::IsEmpty());
}

// A FAT file system, as on a memory stick, mounted through FUSE: it keeps no modes and no
// hard links, and takes names that differ in case alone for one file.
class FatFolderTest : public ReaderCliTest {
protected:
    void SetUp() override
    {
        fat = dir / "fat";
        std::filesystem::create_directory(fat);
        const std::string image = ShellQuote(dir / "fat.img");
        const std::string command = "(truncate -s 8M " + image + " && mkfs.vfat " + image + " && fusefat -o rw+ " +
                                    image + " " + ShellQuote(fat) + ") >" + ShellQuote(dir / "log") + " 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "no FAT through FUSE here: " << ReadFile(dir / "log");
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(std::system(("fusermount -u " + ShellQuote(fat)).c_str()), 0);
        }
    }

    std::string fat;
    bool mounted = false;
};

TEST_F(FatFolderTest, JoinsAndExtractsThere)
{
    const std::string a = dir.Write("a", "first");
    const std::string b = dir.Write("b", "second");
    ASSERT_EQ(Cli({"join", "-o", dir / "here.vid", a, b}).exitCode, 0);
    // A new output, then one that replaces it.
    for (int run = 0; run < 2; ++run) {
        const CliResult r = Cli({"join", "-o", fat + "/out.vid", a, b});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(fat + "/out.vid"), ReadFile(dir / "here.vid"));
    }

    const std::string file =
        dir.Write("twins.snd", BuildJoined(Layout::Snd, {{"a.txt", "0"}, {"A.TXT", "1"}, {"b", "2"}}));
    const std::string into = fat + "/x";
    std::filesystem::create_directory(into);
    CliResult r = Cli({"extract", "-C", into, file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "varnel-cli: entry 1 \"A.TXT\": this folder takes it for an earlier entry's name, which differs "
                     "in case alone; written as A (2).TXT\n");
    EXPECT_THAT(NamesIn(into), ElementsAre("A (2).TXT", "a.txt", "b"));
    EXPECT_EQ(ReadFile(into + "/a.txt"), "0");
    EXPECT_EQ(ReadFile(into + "/A (2).TXT"), "1");

    // Without links to place files exclusively, an existing one is still kept...
    r = Cli({"extract", "-C", into, file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("a.txt: already exists; nothing was extracted"));
    // ...and replaced when asked, twins still apart.
    ASSERT_EQ(Cli({"extract", "--overwrite", "-C", into, file}).exitCode, 0);
    EXPECT_THAT(NamesIn(into), ElementsAre("A (2).TXT", "a.txt", "b"));
    EXPECT_EQ(ReadFile(into + "/a.txt"), "0");
}

// Where a folder can place a file neither by a rename that never replaces nor by a link,
// a name another program takes while extract writes is never renamed over: extract
// creates the name itself, exclusively, and whoever comes second is refused.
TEST_F(FatFolderTest, NameTakenMeanwhileIsNeverDestroyed)
{
    if (!CanTrace())
        GTEST_SKIP() << "strace cannot trace here";
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a.txt", "ours"}}));
    const std::string into = fat + "/y";
    std::filesystem::create_directory(into);
    // Any look-up of a name in the folder after the plan's is held for three seconds.
    const pid_t child = StartScript("ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -P " + ShellQuote(into) +
                                    " -e trace=newfstatat -e inject=newfstatat:delay_exit=3000000:when=2+ " +
                                    ShellQuote(VARNEL_CLI) + " extract -C " + ShellQuote(into) + " " +
                                    ShellQuote(file) + " 2>" + ShellQuote(dir / "err"));
    ::sleep(1);
    const int fd = ::open((into + "/a.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool theirs = fd >= 0;
    if (theirs) {
        EXPECT_EQ(::write(fd, "theirs", 6), 6);
        ::close(fd);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (theirs) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadFile(into + "/a.txt"), "theirs");
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "err");
        EXPECT_EQ(ReadFile(into + "/a.txt"), "ours");
    }
    EXPECT_THAT(NamesIn(into), ElementsAre("a.txt"));
}

TEST_F(ReaderCliTest, JoinTakesInputsFromListFiles)
{
    const std::string a = dir.Write("a", "A");
    const std::string b = dir.Write("b", "BB");
    std::string list;
    for (int i = 0; i < 50000; ++i)
        list += a + "\n" + b + "\n";
    dir.Write("list", list);
    dir.Write("short-list", "\n" + b + "\n\n" + a);  // empty lines name nothing; no final newline

    CliResult r = Cli({"join", "-o", dir / "out", b, "-T", dir / "list", "--files-from", "-"}, "",
                      dir / "short-list");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string out = ReadFile(dir / "out");
    const std::size_t count = 1 + 100000 + 2;
    ASSERT_EQ(out.size(), 4 + count * 44 + 2 + 50000 * 3 + 2 + 1);
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const unsigned char*>(out.data())), count);
    EXPECT_EQ(out.substr(4 + count * 44, 5), "BBABB");
    EXPECT_EQ(out.substr(out.size() - 3), "BBA");

    r = Cli({"join", "-o", dir / "out2", "-T", dir / "no-list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "no-list" + ": File not found.\n");
    EXPECT_EQ(Cli({"join", "-o", dir / "out2"}).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

// One list per -T, as tar reads it: every other argument is an input, and the inputs
// named on the command line come first, then each list's in turn.
TEST_F(ReaderCliTest, EachListOptionTakesOneListTheRestAreInputs)
{
    for (const char* name : {"a", "b", "c", "y", "z"})
        dir.Write(name, name);
    const std::string ab = dir.Write("ab-list", dir / "a" + "\n" + dir / "b" + "\n");
    const std::string c = dir.Write("c-list", dir / "c" + "\n");

    CliResult r = Cli({"join", "-o", dir / "out", "-T", ab, dir / "y", "--files-from", c, dir / "z"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Cli({"list", "--names", dir / "out"}).out, "y\nz\na\nb\nc\n");

    r = Cli({"join", "-o", dir / "out", "--files-from", "-", dir / "y"}, "", ab);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Cli({"list", "--names", dir / "out"}).out, "y\na\nb\n");
}

// A line no path can be stops the join before anything is written, named by its list
// and line: one holding a zero byte (the system would read "a\0/etc/passwd" as "a"),
// and one longer than any path, which an endless source must not make the join hold.
TEST_F(ReaderCliTest, ListLinesThatCanNameNoFileStopTheJoin)
{
    const std::string a = dir.Write("a", "A");
    const std::string tooLong(4097, 'x');
    struct Case {
        std::string list;
        std::vector<std::string> options;
        std::string error;
    };
    const Case cases[] = {
        {a + "\n" + std::string("a\0/etc/passwd\n", 14), {},
         "line 2 holds a zero byte, which no path can; a list whose lines end in zero bytes needs --null."},
        {a + "\n\n" + tooLong + "\n" + a + "\n", {}, "line 3 is longer than 4096 bytes, more than any path here can be."},
        {a + std::string(1, '\0') + tooLong, {"-0"}, "line 2 is longer than 4096 bytes, more than any path here can be."},
    };
    for (const Case& c : cases) {
        const std::string list = dir.Write("list", c.list);
        std::vector<std::string> args{"join", "-o", dir / "out", "-T", list};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_EQ(r.err, "varnel-cli: " + list + ": " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.error;
    }

    // An endless source ends the join at its first line, in little memory.
    std::string limit = "timeout 60";
#if !defined(__SANITIZE_ADDRESS__)
    limit = "ulimit -v 200000; " + limit;
#endif
    const CliResult r = Cli({"join", "-o", dir / "out", "-T", "/dev/zero"}, limit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: /dev/zero: line 1 is longer than 4096 bytes, more than any path here can be.\n");
}

// With --null, lines end in zero bytes, as find -print0 writes them, so a newline is
// part of a name.
TEST_F(ReaderCliTest, NullSeparatedListsTakeNamesWithNewlines)
{
    const std::string odd = dir.Write("a\nb", "AB");
    const std::string c = dir.Write("c", "C");
    const std::string list = dir.Write("list", odd + std::string(2, '\0') + c + std::string(1, '\0'));
    const CliResult r = Cli({"join", "-o", dir / "out", "--null", "-T", list});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out").substr(4 + 2 * 44), "ABC");
}

// list --names, extract and join -T give back the very file, for any joined file whose
// names are distinct and shorter than 40 bytes.
TEST_F(ReaderCliTest, ListExtractAndJoinRoundTrip)
{
    std::mt19937 random(20261215);
    const std::vector<std::string> syllables{"\xEF\xF0\xE8", "\xE2\xE5\xF2", "\xCC\xC8\xD0", "\xB8\xE6", "ab",
                                             "Q7", "-", "_", " ", "\xE9"};
    const std::vector<std::string> extensions{"", ".wav", ".txt", ".\xF2\xE5\xEA\xF1\xF2", ".tar.gz"};
    const std::vector<std::size_t> sizes{0, 1, 65536, 65537, 3000};
    for (int round = 0; round < 8; ++round) {
        const Layout layout = round % 2 == 0 ? Layout::Vid : Layout::Snd;
        std::set<std::string> names;
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 12)(random);
        std::vector<std::pair<std::string, std::string>> inputs;
        while (inputs.size() < count) {
            std::string name;
            for (std::size_t k = std::uniform_int_distribution<std::size_t>(1, 6)(random); k > 0; --k)
                name += syllables[random() % syllables.size()];
            name += extensions[random() % extensions.size()];
            if (name.size() >= 40 || !names.insert(name).second)
                continue;
            std::string bytes(sizes[random() % sizes.size()], '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            inputs.emplace_back(name, std::move(bytes));
        }
        const std::string original = BuildJoined(layout, inputs);
        const std::string folder = dir / ("round" + std::to_string(round));
        std::filesystem::create_directory(folder);
        dir.Write("joined", original);

        CliResult r = Cli({"list", "--names", dir / "joined"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        dir.Write("names", r.out);
        r = Cli({"extract", "-C", folder, dir / "joined"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Cli({"join", "--layout", layout == Layout::Snd ? "snd" : "vid", "-T", dir / "names", "-o", dir / "again"},
                InDir(folder));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir / "again") == original) << "round " << round;
    }
}

// Join and extract copy inside the kernel; where it refuses (other file systems, old
// kernels) they copy through their buffer, and the files come out the same.
TEST_F(ReaderCliTest, CopiesInsideTheKernelOrThroughTheBufferAlike)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    std::string data(300000, '\0');
    std::mt19937 random(7);
    for (char& c : data)
        c = static_cast<char>(random());
    const std::string small = dir.Write("small", "abc");
    const std::string in = dir.Write("in", data);
    const std::string expected = BuildJoined(Layout::Vid, {{"small", "abc"}, {"in", data}});
    std::filesystem::create_directory(dir / "x");
    // The leak checker cannot work under a tracer.
    const std::string strace =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=copy_file_range -o " + ShellQuote(dir / "trace") + " ";

    for (const std::string refusal : {"", "EXDEV", "EINVAL", "EOPNOTSUPP", "ENOSYS"}) {
        const std::string inject = refusal.empty() ? "" : "-e inject=copy_file_range:error=" + refusal + " ";
        CliResult r = Cli({"join", "-o", dir / "out", small, in}, strace + inject);
        ASSERT_EQ(r.exitCode, 0) << refusal << r.err;
        EXPECT_TRUE(ReadFile(dir / "out") == expected) << refusal;
        const std::string joinTrace = ReadFile(dir / "trace");
        r = Cli({"extract", "--overwrite", "-C", dir / "x", dir / "out"}, strace + inject);
        ASSERT_EQ(r.exitCode, 0) << refusal << r.err;
        EXPECT_TRUE(ReadFile(dir / "x/in") == data) << refusal;
        EXPECT_EQ(ReadFile(dir / "x/small"), "abc");
        for (const std::string& trace : {joinTrace, ReadFile(dir / "trace")}) {
            EXPECT_THAT(trace, HasSubstr("copy_file_range(")) << refusal;
            if (refusal.empty()) {
                EXPECT_THAT(trace, testing::Not(HasSubstr("= -1"))) << trace;
            }
        }
    }

    // A full disk is no refusal: the run fails and the old output stays.
    const CliResult r =
        Cli({"join", "-o", dir / "out", small, in}, strace + "-e inject=copy_file_range:error=ENOSPC ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "out" + ": Disk full.\n");
    EXPECT_TRUE(ReadFile(dir / "out") == expected);
}

// Where the file system has no nameless files, each file is written under a hidden
// name first; the files come out the same, and an interrupt takes the hidden one away.
TEST_F(ReaderCliTest, HiddenFilesOfAnExtractDoNotOutliveIt)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a", "first"}, {"b", "second"}}));
    const std::string x = dir / "x";
    std::filesystem::create_directory(x);
    // Among the calls that name the folder, the second open is the nameless file's (with
    // the plain calls: strace sees nothing the ring does).
    const std::string noNameless = "VARNEL_NO_IO_URING=1 ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P " + ShellQuote(x) +
                                   " -e trace=openat,renameat2 -e inject=openat:error=EOPNOTSUPP:when=2 ";
    const mode_t mask = ::umask(022);
    ::umask(mask);

    CliResult r = Cli({"extract", "-C", x, file}, noNameless);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(NamesIn(x), ElementsAre("a", "b"));
    EXPECT_EQ(ReadFile(x + "/b"), "second");
    struct stat st {};
    ASSERT_EQ(::stat((x + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

    // Interrupted once the first entry's hidden file is made, as it tries whether the
    // folder takes hard links: the opens that name the joined file or the folder are the
    // joined file's, the folder's and the nameless file's.
    std::filesystem::remove_all(x);
    std::filesystem::create_directory(x);
    const std::string script = "cd " + ShellQuote(dir.path()) +
                               " && VARNEL_NO_IO_URING=1 ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P x -P f.vid "
                               "-e trace=openat,linkat -e inject=openat:error=EOPNOTSUPP:when=3 "
                               "-e inject=linkat:delay_enter=3000000:when=1 sh -c 'echo $$ >pid; exec \"$0\" "
                               "extract -C x f.vid' " + ShellQuote(VARNEL_CLI) + " 2>/dev/null; echo $? >status";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool hidden = false;
    for (int i = 0; i < 200 && !hidden; ++i) {
        ::usleep(20000);
        for (const auto& name : NamesIn(x))
            hidden = hidden || name.starts_with(".varnel-");
    }
    const std::string pid = ReadFile(dir / "pid");
    ASSERT_TRUE(hidden && pid.ends_with("\n"));
    ASSERT_EQ(::kill(std::stoi(pid), SIGINT), 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(128 + SIGINT) + "\n");
    EXPECT_THAT(NamesIn(x), testing::IsEmpty());
}

}  // namespace
}  // namespace varnel::test
