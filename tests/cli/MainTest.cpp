// varnel-cli as a whole: what main does for every command (the usage errors, a report
// that cannot be written, memory running out), and the commands together: the round
// trip through list, extract and join, and the copies inside the kernel.

#include "CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {
namespace {

using testing::HasSubstr;

class MainTest : public CliFixture {};

TEST_F(MainTest, UsageErrorsExitWithTwo)
{
    const std::string a = dir.Write("a", "x");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"join", "-o", dir / "out"}, {"join", a}, {"join", "--layout", "zip", "-o", dir / "out", a},
             {"join", "--codepage", "NO-SUCH", "-o", dir / "out", a}, {"split", a}}) {
        const CliResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    const CliResult help = Cli({"join", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--layout"), std::string::npos);
    EXPECT_EQ(Cli({"--version"}).out.rfind("varnel-cli ", 0), 0u);
}

TEST_F(MainTest, AnyMemoryLimitEndsInOneLineOrSuccessNeverALeftover)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any such limit";
#endif
    std::filesystem::create_directory(dir / "in");
    // Long names, so that holding the list takes a good part of the memory.
    for (int i = 0; i < 1000; ++i)
        dir.Write("in/" + std::string(200, 'n') + std::to_string(i), std::string(100, 'x'));
    bool ranOut = false;
    // From too little to start at all up to plenty, in steps of 256 KiB.
    for (int limit = 4096; limit <= 16384; limit += 256) {
        dir.Write("out", "old");
        const CliResult r = Shell("ulimit -v " + std::to_string(limit) + "; \"$CLI\" join -o out -- in/*");
        // The loader (127) or the C++ runtime's own start-up (an abort before main,
        // when its first allocation fails) gave up: the program never ran.
        if (r.exitCode == 127 || (r.exitCode == 128 + SIGABRT && !r.err.starts_with("varnel-cli:")))
            continue;
        ranOut = ranOut || r.err == "varnel-cli: out of memory.\n";
        if (r.exitCode == 0) {
            EXPECT_EQ(ReadFile(dir / "out").size(), 4 + 1000 * (44 + 100)) << limit;
        } else {
            EXPECT_EQ(r.exitCode, 1) << limit << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << limit << ": " << r.err;
            EXPECT_EQ(ReadFile(dir / "out"), "old") << limit;
        }
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"})) << limit;
    }
    EXPECT_TRUE(ranOut);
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
TEST_F(MainTest, ReportThatCannotBeWrittenFailsTheCommand)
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

// list --names, extract and join -T give back the very file, for any joined file whose
// names are distinct and shorter than 40 bytes.
TEST_F(MainTest, ListExtractAndJoinRoundTrip)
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
TEST_F(MainTest, CopiesInsideTheKernelOrThroughTheBufferAlike)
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

}  // namespace
}  // namespace varnel::test
