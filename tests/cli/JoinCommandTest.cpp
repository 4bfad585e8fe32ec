// varnel-cli join end to end: its files, its exit status and the one line it prints,
// the inputs it takes from list files, and what it keeps safe under faults, signals
// and permissions.

#include "CliFixture.h"

#include "varnel/Coding.h"
#include "varnel/ScopeGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::test {
namespace {

class JoinCommandTest : public CliFixture {};

TEST_F(JoinCommandTest, JoinsSilentlyInTheChosenLayout)
{
    const std::string a = dir.Write("a.wav", "0123456789");
    const std::string b = dir.Write("b", "");
    const std::string c = dir.Write("Привет.txt", "ABCDEFG");

    CliResult r = Cli({"join", "--layout", "snd", "-o", dir / "out.snd", a, b, c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string snd = ReadFile(dir / "out.snd");
    ASSERT_EQ(snd.size(), 165u);
    EXPECT_EQ(snd.substr(4 + 96, 12), std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0txt\0\0", 12));
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const unsigned char*>(snd.data()) + 4 + 96 + 40), 158u);
    EXPECT_EQ(snd.substr(148), "0123456789ABCDEFG");

    r = Cli({"join", "-o", dir / "out.vid", "--", a, b, c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.vid").size(), 153u);

    r = Cli({"join", "--codepage", "KOI8-R", "-o", dir / "out.koi", c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.koi").substr(4, 7), "\xF0\xD2\xC9\xD7\xC5\xD4.");
}

TEST_F(JoinCommandTest, FailureNamesTheFileAndLeavesTheOutputAlone)
{
    const std::string a = dir.Write("a", "x");
    const std::string out = dir.Write("out", "keep me");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases{
        {{"join", "-o", out, a, dir / "missing.bin"}, dir / "missing.bin" + ": File not found."},
        {{"join", "-o", out, a, dir / "gone/x"}, dir / "gone/x" + ": Invalid filename."},
        {{"join", "-o", out, a, out}, out + ": the output is this input; nothing was written."},
        {{"join", "-o", out, dir.Write("日本", "j")}, dir / "日本" + ": name cannot be written in code page windows-1251."},
        {{"join", "-o", dir / "no-folder/out", a}, dir / "no-folder/out" + ": cannot create the output: Invalid filename."},
    };
    for (const Case& c : cases) {
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varnel-cli: " + c.line + "\n");
        EXPECT_EQ(ReadFile(out), "keep me");
    }
}

TEST_F(JoinCommandTest, FileSizeLimitKeepsTheOldOutputAndLeavesNoTemporaryFile)
{
    const std::string in = dir.Write("in", std::string(1 << 20, 'd'));
    const std::string out = dir.Write("out", "precious");
    // A file-size limit in blocks of 512 bytes: the write fails part way.
    const CliResult r = Cli({"join", "-o", out, in}, "ulimit -f 100;");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + out + ": File too large for this file system or limit.\n");
    EXPECT_EQ(ReadFile(out), "precious");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

TEST_F(JoinCommandTest, StreamOutputsAreWrittenInPlaceNeverReplaced)
{
    dir.Write("a", "AAA");
    const std::string joined = std::string("\1\0\0\0a", 5) + std::string(39, '\0') + std::string("0\0\0\0AAA", 7);
    struct Case {
        std::string script;
        std::string expected;
    };
    for (const Case& c : {Case{"printf 'log\\n' >f; \"$CLI\" join -o /dev/stdout a >>f", "log\n" + joined},
                          Case{"{ echo hdr; \"$CLI\" join -o - a; echo end; } >f", "hdr\n" + joined + "end\n"},
                          Case{"{ echo hdr; \"$CLI\" join -o /dev/fd/1 a; } >f", "hdr\n" + joined},
                          Case{"{ echo hdr; \"$CLI\" join -o /proc/self/fd/1 a; } >f", "hdr\n" + joined},
                          Case{"\"$CLI\" join -o /dev/stdout a | cat >f", joined}}) {
        const CliResult r = Shell(c.script);
        ASSERT_EQ(r.exitCode, 0) << c.script << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.script;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "f"})) << c.script;
    }
}

TEST_F(JoinCommandTest, FailureInAStreamSaysWhetherItHoldsAPartialFile)
{
    dir.Write("in", std::string(1 << 20, 'd'));
    dir.Write("f", "log\n");
    // One block of 512 bytes: the first write goes out in part, the next one fails.
    CliResult r = Shell("ulimit -f 1; \"$CLI\" join -o - in >>f");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "f").size(), 512u);
    EXPECT_EQ(r.err, "varnel-cli: /dev/stdout: File too large for this file system or limit; the output stream "
                     "holds a partial file.\n");

    r = Shell("\"$CLI\" join -o /dev/full in");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: /dev/full: Disk full.\n");
}

TEST_F(JoinCommandTest, EveryArgumentAfterDoubleDashIsAnInput)
{
    dir.Write("a", "A");
    dir.Write("-b", "B");
    dir.Write("--", "C");
    const CliResult r = Cli({"join", "-o", "out", "a", "--", "-b", "--"}, "cd " + ShellQuote(dir.path()) + " &&");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out").substr(4 + 3 * 44), "ABC");
}

TEST_F(JoinCommandTest, PathsWithControlCharactersArePrintedQuoted)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    for (const Case& c : {Case{"a\nb", "'a'$'\\n''b'"}, Case{"red\x1b[31m", "'red'$'\\033''[31m'"},
                          Case{"it's\t", "'it'\\''s'$'\\t'"}, Case{"\xff", "$'\\377'"},
                          Case{"c1\xc2\x9b", "'c1'$'\\302\\233'"}, Case{"plain name", "plain name"},
                          Case{"Привет", "Привет"}}) {
        const CliResult r = Cli({"join", "-o", "out", c.name}, "cd " + ShellQuote(dir.path()) + " &&");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "varnel-cli: " + c.shown + ": File not found.\n");
    }
}

TEST_F(JoinCommandTest, JoinTakesInputsFromListFiles)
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

// The manifest and each -T list are inputs of the join as much as the files they name,
// and may have been written by hand: an output that is one of them, by whatever name,
// is refused as an input named as the output is, and the file kept. Standard input is
// no file, so "-T -" fed from the output is the user's to choose.
TEST_F(JoinCommandTest, OutputThatIsTheManifestOrAListIsRefused)
{
    const std::string a = dir.Write("a", "A");
    const std::string listText = a + "\n";
    const std::string list = dir.Write("list", listText);
    const std::string manifestText =
        R"({"varnel-manifest": 1, "layout": "vid", "entries": [{"name": "a", "file": "a"}]})";
    const std::string manifest = dir.Write("m.json", manifestText);
    std::filesystem::create_symlink(list, dir / "list-link");
    std::filesystem::create_hard_link(manifest, dir / "m-link.json");
    const std::vector<std::string> names = dir.Names();
    struct Case {
        std::vector<std::string> args;  // behind "join"
        std::string refused;
    };
    const std::vector<Case> cases{
        {{"-T", list, "-o", list}, list},
        {{a, "-T", "-", "-T", list, "-o", dir / "list-link"}, list},
        {{"--manifest", manifest, "-o", manifest}, manifest},
        {{"--manifest", manifest, "-o", dir / "m-link.json"}, manifest},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"join"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.refused;
        EXPECT_EQ(r.err, "varnel-cli: " + c.refused + ": the output is this input; nothing was written.\n");
        EXPECT_EQ(ReadFile(list), listText);
        EXPECT_EQ(ReadFile(manifest), manifestText);
        EXPECT_EQ(dir.Names(), names);
    }

    const CliResult r = Cli({"join", "-T", "-", "-o", list}, "", list);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(list), BuildJoined(Layout::Vid, {{"a", "A"}}));
}

// One list per -T, as tar reads it: every other argument is an input, and the inputs
// named on the command line come first, then each list's in turn.
TEST_F(JoinCommandTest, EachListOptionTakesOneListTheRestAreInputs)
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
TEST_F(JoinCommandTest, ListLinesThatCanNameNoFileStopTheJoin)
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
TEST_F(JoinCommandTest, NullSeparatedListsTakeNamesWithNewlines)
{
    const std::string odd = dir.Write("a\nb", "AB");
    const std::string c = dir.Write("c", "C");
    const std::string list = dir.Write("list", odd + std::string(2, '\0') + c + std::string(1, '\0'));
    const CliResult r = Cli({"join", "-o", dir / "out", "--null", "-T", list});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out").substr(4 + 2 * 44), "ABC");
}

// strace injects faults and delays into system calls where a real file system cannot
// be made to fail on cue.
class JoinCommandStraceTest : public JoinCommandTest {
protected:
    void SetUp() override
    {
        if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
            GTEST_SKIP() << "strace cannot trace here";
    }
    // The leak checker cannot work under a tracer.
    static constexpr const char* kStrace = "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null ";

    struct HeldRun {
        pid_t pid = 0;
        std::string output;  // the descriptor of the file being written, under /proc
    };

    // Starts a join of in/in (1 MiB) over out/out (3 bytes) in the background, its first
    // write held back for a second and a half, and returns once the output is open.
    // `setup` runs in the shell first.
    HeldRun StartHeld(const std::string& setup)
    {
        std::filesystem::create_directory(dir / "in");
        std::filesystem::create_directory(dir / "out");
        dir.Write("in/in", std::string(1 << 20, 'i'));
        dir.Write("out/out", "old");
        std::filesystem::remove(dir / "pid");
        std::filesystem::remove(dir / "status");
        // Started apart from any shell's job control, which would have the run ignore
        // SIGINT and SIGQUIT as a background job.
        const std::string script = "exec 2>/dev/null; ulimit -c 0; " + std::string(kStrace) +
                                   "-e trace=writev -e inject=writev:delay_enter=1500000:when=1 sh -c '" + setup +
                                   " echo $$ >pid; exec \"$0\" join -o out/out in/in' " + ShellQuote(program_) +
                                   "; echo $? >status";
        child_ = ::fork();
        if (child_ == 0) {
            if (::chdir(dir.path().c_str()) == 0)
                ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            const std::string pid = ReadFile(dir / "pid");
            if (pid.ends_with("\n")) {
                const std::string fds = "/proc/" + pid.substr(0, pid.size() - 1) + "/fd";
                std::error_code ignored;
                for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
                    if (std::filesystem::read_symlink(fd.path(), ignored).string().find("/out/") != std::string::npos)
                        return HeldRun{std::stoi(pid), fd.path().string()};
                }
            }
            ::usleep(50000);
        }
        return {};
    }

    // The status of the run StartHeld began, as its shell saw it.
    int AwaitStatus()
    {
        std::string status;
        for (int i = 0; i < 400 && !status.ends_with("\n"); ++i) {
            ::usleep(50000);
            status = ReadFile(dir / "status");
        }
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
        child_ = 0;
        return status.empty() ? -1 : std::stoi(status);
    }

    void TearDown() override
    {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }

    pid_t child_ = 0;

    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(JoinCommandStraceTest, CodePageThatCannotBeLoadedSaysWhy)
{
    // Every descriptor taken: the converter's module and anything else fail to open.
    const CliResult r = Cli({"join", "-o", dir / "out", dir.Write("a", "x")},
                         std::string(kStrace) + "-e trace=openat,open -e inject=openat,open:error=EMFILE:when=1+ " +
                             "-P /dev/null $(find /usr/lib* -name CP1251.so -printf '-P %p ')");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: cannot load code page windows-1251: Too many open files.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

// Where the kernel refuses io_uring (a seccomp filter or kernel.io_uring_disabled
// answers EPERM, an old kernel or a filter ENOSYS) or the user switches it off, the run
// takes the plain calls, says so when asked, and writes the same file.
TEST_F(JoinCommandStraceTest, RingRefusedOrSwitchedOffGivesTheSameFileThroughPlainCalls)
{
    std::vector<std::string> args{"join", "-v", "-o", dir / "first.vid"};
    for (int i = 0; i < 40; ++i)
        args.push_back(dir.Write("in" + std::to_string(i), std::string(static_cast<std::size_t>(i) * 97, 'x')));
    const CliResult first = Cli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string expected = ReadFile(dir / "first.vid");

    struct Case {
        std::string prefix;
        std::string method;
    };
    // Whatever the tests as a whole run with.
    const std::string ringOn = "unset VARNEL_NO_IO_URING;";
    const std::string inject = ringOn + kStrace + "-e trace=io_uring_setup -e inject=io_uring_setup:error=";
    std::vector<Case> cases{
        {"VARNEL_NO_IO_URING=1", "plain system calls (VARNEL_NO_IO_URING is set)"},
        {inject + "EPERM", "plain system calls (io_uring refused: Operation not permitted)"},
        {inject + "ENOSYS", "plain system calls (io_uring refused: Function not implemented)"},
    };
    // The system-wide switch, where the tests may turn it (and turn it back).
    const std::string sysctl = "/proc/sys/kernel/io_uring_disabled";
    const std::string wasDisabled = ReadFile(sysctl);
    const bool mayDisable = ::access(sysctl.c_str(), W_OK) == 0 && wasDisabled == "0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        args[3] = dir / "plain.vid";
        const CliResult r = Cli(args, c.prefix);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "varnel-cli: files are read with " + c.method + "\n");
        EXPECT_EQ(ReadFile(dir / "plain.vid"), expected);
        std::filesystem::remove(dir / "plain.vid");
    }
    if (mayDisable) {
        const ScopeGuard restore([&] { std::ofstream(sysctl) << "0\n"; });
        std::ofstream(sysctl) << "2\n";
        args[3] = dir / "plain.vid";
        const CliResult r = Cli(args, ringOn);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "varnel-cli: files are read with plain system calls (io_uring refused: Operation not "
                         "permitted)\n");
        EXPECT_EQ(ReadFile(dir / "plain.vid"), expected);
    }
}

TEST_F(JoinCommandStraceTest, FullDiskWhileReadingInBatchesKeepsTheOldOutput)
{
    std::vector<std::string> args{"join", "-o", dir.Write("out", "precious")};
    for (int i = 0; i < 300; ++i)
        args.push_back(dir.Write("in" + std::to_string(i), std::string(1000, 'y')));
    const CliResult r = Cli(args, std::string(kStrace) + "-e trace=writev -e inject=writev:error=ENOSPC:when=2");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + (dir / "out") + ": Disk full.\n");
    EXPECT_EQ(ReadFile(dir / "out"), "precious");
    EXPECT_EQ(dir.Names().size(), 301u);
}

TEST_F(JoinCommandStraceTest, SignalsEndTheRunWithoutLeftoversUnlessIgnoredFromTheStart)
{
    struct Case {
        int signal;
        std::string setup;
        int status;  // the shell's status for the run
    };
    for (const Case& c : {Case{SIGINT, "", 128 + SIGINT}, Case{SIGTERM, "", 128 + SIGTERM},
                          Case{SIGHUP, "", 128 + SIGHUP}, Case{SIGQUIT, "", 128 + SIGQUIT},
                          Case{SIGXCPU, "", 128 + SIGXCPU}, Case{SIGKILL, "", 128 + SIGKILL},
                          // nohup, or a script's background job: the run goes on to the end.
                          Case{SIGHUP, "trap \"\" HUP;", 0}, Case{SIGINT, "trap \"\" INT;", 0}}) {
        const HeldRun run = StartHeld(c.setup);
        ASSERT_NE(run.pid, 0) << "the run never opened its output";
        ASSERT_EQ(::kill(run.pid, c.signal), 0);
        EXPECT_EQ(AwaitStatus(), c.status) << "signal " << c.signal << " " << c.setup;
        EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"out"}) << "signal " << c.signal;
        EXPECT_EQ(ReadFile(dir / "out/out").size(), c.status == 0 ? 48 + (1u << 20) : 3u) << "signal " << c.signal;
    }
}

TEST_F(JoinCommandStraceTest, OutputIsOnlyTheOwnersUntilCompleteThenTakesTheOldMode)
{
    const HeldRun run = StartHeld("chmod 0644 out/out;");
    ASSERT_NE(run.pid, 0) << "the run never opened its output";
    struct stat st {};
    ASSERT_EQ(::stat(run.output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(AwaitStatus(), 0);
    ASSERT_EQ(::stat((dir / "out/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(JoinCommandStraceTest, ModeThatCannotBeGivenFailsTheRun)
{
    const std::string in = dir.Write("in", "x");
    const std::string out = dir.Write("out", "old");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    const CliResult r = Cli({"join", "-o", out, in}, std::string(kStrace) + "-e trace=fchmod -e inject=fchmod:error=EPERM");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + out + ": File access denied.\n");
    EXPECT_EQ(ReadFile(out), "old");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

TEST_F(JoinCommandStraceTest, OldOutputIsReplacedOnlyOnceTheNewOneIsOnDisk)
{
    const std::string in = dir.Write("in", "x");
    const std::string log = dir / "calls";
    const std::string trace = "ASAN_OPTIONS=detect_leaks=0 strace -f -o " + ShellQuote(log) +
                              " -e trace=fsync,fdatasync,rename,renameat,renameat2 -e signal=none";
    // A new file has nothing to lose to a crash; a replaced one has.
    for (const bool replacing : {false, true}) {
        const CliResult r = Cli({"join", "-o", dir / "out", in}, trace);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string calls;
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);) {
            for (const char* call : {"fdatasync(", "fsync(", "rename"}) {
                if (line.find(call) != std::string::npos && line.find(" = 0") != std::string::npos)
                    calls += std::string(call).substr(0, 5) + " ";
            }
        }
        EXPECT_EQ(calls, replacing ? "fdata renam " : "renam ") << ReadFile(log);
    }
}

// Permissions stop nobody who is root, so these run as an unprivileged user there.
class JoinCommandPermissionTest : public JoinCommandTest {
protected:
    void SetUp() override
    {
        if (::geteuid() == 0) {
            prefix_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
            ASSERT_EQ(std::system("command -v setpriv >/dev/null"), 0) << "setpriv is needed to drop root";
        }
        // The unprivileged user must reach the folder and write its output there, and
        // run a program that may lie in a folder only root can enter.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::copy_file(program_, dir / "bin/varnel-cli");
        std::filesystem::permissions(dir / "bin", std::filesystem::perms::all);
        program_ = dir / "bin/varnel-cli";
    }
    CliResult CliAsUser(const std::vector<std::string>& args) { return Cli(args, prefix_); }

    std::string prefix_;
};

TEST_F(JoinCommandPermissionTest, ReadOnlyInputJoinsAndUnreadableInputIsDenied)
{
    const std::string readOnly = dir.Write("read-only", "ro");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    CliResult r = CliAsUser({"join", "-o", dir / "out", readOnly});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out").substr(48), "ro");

    const std::string secret = dir.Write("secret", "no");
    ASSERT_EQ(::chmod(secret.c_str(), 0000), 0);
    r = CliAsUser({"join", "-o", dir / "out2", secret});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + secret + ": File access denied.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

TEST_F(JoinCommandPermissionTest, OutputThatMayNotBeWrittenIsReportedAndKept)
{
    const std::string in = dir.Write("in", "x");
    const std::string out = dir.Write("out", "not yours");
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    const CliResult r = CliAsUser({"join", "-o", out, in});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + out + ": cannot create the output: File access denied.\n");
    EXPECT_EQ(ReadFile(out), "not yours");
}

TEST_F(JoinCommandPermissionTest, ReplacementKeepsTheGroupWhereTheUserMay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to other users";
    constexpr gid_t kShared = 4321;  // a group the user may or may not be in
    const std::string in = dir.Write("in", "x");
    std::filesystem::create_directory(dir / "sgid");
    ASSERT_EQ(::chown((dir / "sgid").c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod((dir / "sgid").c_str(), 02777), 0);
    struct Case {
        std::string output;
        uid_t owner;        // of the old output, if there is one
        mode_t mode;        // of the old output
        bool member;        // the user is in kShared
        gid_t group;        // of the new output
        mode_t finalMode;   // of the new output
    };
    for (const Case& c : {// A group member replacing another member's shared file.
                          Case{dir / "shared", 0, 0660, true, kShared, 0660},
                          // The owner, but not in the file's group: that group cannot be
                          // kept, and the user's own group gets no more than others had.
                          Case{dir / "own", 65534, 0664, false, 65534, 0644},
                          // A new file in a set-group-ID folder takes the folder's group.
                          Case{dir / "sgid/new", 0, 0, false, kShared, 0644}}) {
        if (c.mode != 0) {
            dir.Write(c.output.substr(dir.path().string().size() + 1), "old");
            ASSERT_EQ(::chown(c.output.c_str(), c.owner, kShared), 0);
            ASSERT_EQ(::chmod(c.output.c_str(), c.mode), 0);
        }
        const std::string user = "setpriv --reuid=65534 --regid=65534 " +
                                 std::string(c.member ? "--groups=4321" : "--clear-groups") + " sh -c 'umask 022; exec \"$0\" \"$@\"'";
        const CliResult r = Cli({"join", "-o", c.output, in}, user);
        ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
        struct stat st {};
        ASSERT_EQ(::stat(c.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << c.output;
        EXPECT_EQ(st.st_gid, c.group) << c.output;
        EXPECT_EQ(st.st_mode & 07777, c.finalMode) << c.output;
    }
}

}  // namespace
}  // namespace varnel::test
