// varnel-cli end to end: its files, its exit status and the one line it prints.

#include "Coding.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::test {
namespace {

// What one run left behind. exitCode is -1 unless the shell exited normally, so a shell ended by a
// signal cannot pass for success. Only Cli fills out; Shell leaves stdout to the script.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Inside single quotes the shell treats nothing but the quote itself as special, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class CliTest : public testing::Test {
protected:
    // `prefix` runs before the program in the same shell (a limit, a change of user).
    Result Cli(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        // The prefix goes in unquoted, as shell syntax, while the program and its arguments become
        // quoted words. The redirections come last, so after a prefix ending in ";" or "&&" they
        // bind to the program alone.
        std::string command = prefix + " " + Quote(program_);
        for (const auto& arg : args)
            command += " " + Quote(arg);
        command += " >" + Quote(dir / ".stdout") + " 2>" + Quote(dir / ".stderr") + " </dev/null";
        const int status = std::system(command.c_str());
        Result result;
        // std::system returns a wait status, from which the exit code has to be unpacked.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(dir / ".stdout");
        result.err = ReadFile(dir / ".stderr");
        // Both are removed before returning, so that a test comparing dir.Names() sees only its
        // own files and what the program left.
        std::filesystem::remove(dir / ".stdout");
        std::filesystem::remove(dir / ".stderr");
        return result;
    }

    // A shell script run in the test's folder, with its stderr kept; `$CLI` is the program.
    Result Shell(const std::string& script)
    {
        // The braces make one group of the script: its last command sets the exit code, and the
        // stderr of all its commands lands in one file. The "cd" lets scripts use bare names such
        // as f.
        const std::string command = "cd " + Quote(dir.path()) + " && CLI=" + Quote(program_) + " && { " + script +
                                    "; } 2>" + Quote(dir / ".stderr") + " </dev/null";
        const int status = std::system(command.c_str());
        Result result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = ReadFile(dir / ".stderr");
        std::filesystem::remove(dir / ".stderr");
        return result;
    }

    TempDir dir;
    std::string program_ = VARNEL_CLI;
};

TEST_F(CliTest, JoinsSilentlyInTheChosenLayout)
{
    const std::string a = dir.Write("a.wav", "0123456789");
    const std::string b = dir.Write("b", "");
    const std::string c = dir.Write("Привет.txt", "ABCDEFG");

    Result r = Cli({"join", "--layout", "snd", "-o", dir / "out.snd", a, b, c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string snd = ReadFile(dir / "out.snd");
    // 4 bytes in front, three records of 48 bytes and 10 + 0 + 7 bytes of data: 4 + 144 + 17 =
    // 165.
    ASSERT_EQ(snd.size(), 165u);
    // The third record starts behind two others, at 4 + 96. This layout stores a zero byte where
    // the name has its dot; the explicit length 12 keeps such zeros in the comparison.
    EXPECT_EQ(snd.substr(4 + 96, 12), std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0txt\0\0", 12));
    // The data offset follows the 40-byte name. Data starts at 148, and the inputs before this one
    // take 10 and 0 bytes, which gives 158.
    EXPECT_EQ(DecodeFixed32(reinterpret_cast<const unsigned char*>(snd.data()) + 4 + 96 + 40), 158u);
    EXPECT_EQ(snd.substr(148), "0123456789ABCDEFG");

    r = Cli({"join", "-o", dir / "out.vid", "--", a, b, c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Without --layout a record takes 44 bytes: 4 + 3 * 44 + 17 = 153.
    EXPECT_EQ(ReadFile(dir / "out.vid").size(), 153u);

    r = Cli({"join", "--codepage", "KOI8-R", "-o", dir / "out.koi", c});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Here the dot stays in the name, and the same letters get their KOI8-R bytes.
    EXPECT_EQ(ReadFile(dir / "out.koi").substr(4, 7), "\xF0\xD2\xC9\xD7\xC5\xD4.");
}

TEST_F(CliTest, FailureNamesTheFileAndLeavesTheOutputAlone)
{
    const std::string a = dir.Write("a", "x");
    const std::string out = dir.Write("out", "keep me");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // A missing file and a missing folder on the way to it are told apart. The third case gives
    // one existing file as both input and output. The fourth creates its input while the list is
    // built, so the name is at fault, not the file's absence.
    const std::vector<Case> cases{
        {{"join", "-o", out, a, dir / "missing.bin"}, dir / "missing.bin" + ": File not found."},
        {{"join", "-o", out, a, dir / "gone/x"}, dir / "gone/x" + ": Invalid filename."},
        {{"join", "-o", out, a, out}, out + ": the output is this input; nothing was written."},
        {{"join", "-o", out, dir.Write("日本", "j")}, dir / "日本" + ": name cannot be written in code page windows-1251."},
        {{"join", "-o", dir / "no-folder/out", a}, dir / "no-folder/out" + ": cannot create the output: Invalid filename."},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varnel-cli: " + c.line + "\n");
        EXPECT_EQ(ReadFile(out), "keep me");
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    const std::string a = dir.Write("a", "x");
    // In turn: no command, no input, no output, an unknown layout, an unknown code page and an
    // unknown command. The input exists, so exit status 2 cannot come from a file that is missing.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"join", "-o", dir / "out"}, {"join", a}, {"join", "--layout", "zip", "-o", dir / "out", a},
             {"join", "--codepage", "NO-SUCH", "-o", dir / "out", a}, {"split", a}}) {
        const Result r = Cli(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));

    const Result help = Cli({"join", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--layout"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix and leaves the version open.
    EXPECT_EQ(Cli({"--version"}).out.rfind("varnel-cli ", 0), 0u);
}

TEST_F(CliTest, FileSizeLimitKeepsTheOldOutputAndLeavesNoTemporaryFile)
{
    // 1 MiB of input against a limit of 100 * 512 = 51200 bytes, so the output cannot fit.
    const std::string in = dir.Write("in", std::string(1 << 20, 'd'));
    const std::string out = dir.Write("out", "precious");
    // A file-size limit in blocks of 512 bytes: the write fails part way.
    const Result r = Cli({"join", "-o", out, in}, "ulimit -f 100;");
    // Passing the limit raises SIGXFSZ, which by default ends the process; an exit status of 1
    // with a message needs a program that survives it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + out + ": File too large for this file system or limit.\n");
    EXPECT_EQ(ReadFile(out), "precious");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

TEST_F(CliTest, StreamOutputsAreWrittenInPlaceNeverReplaced)
{
    dir.Write("a", "AAA");
    // One record and its data, 51 bytes: the count 1, the name "a" padded to 40 bytes, the offset
    // and "AAA". The "0" is the character, whose code 48 is the offset 4 + 44.
    const std::string joined = std::string("\1\0\0\0a", 5) + std::string(39, '\0') + std::string("0\0\0\0AAA", 7);
    struct Case {
        std::string script;
        std::string expected;
    };
    // Text before and after the joined bytes shows that the program writes at the shell's current
    // position. On Linux, opening /dev/fd/1 afresh for a regular file starts at offset 0, which
    // would overwrite "hdr".
    for (const Case& c : {Case{"printf 'log\\n' >f; \"$CLI\" join -o /dev/stdout a >>f", "log\n" + joined},
                          Case{"{ echo hdr; \"$CLI\" join -o - a; echo end; } >f", "hdr\n" + joined + "end\n"},
                          Case{"{ echo hdr; \"$CLI\" join -o /dev/fd/1 a; } >f", "hdr\n" + joined},
                          Case{"{ echo hdr; \"$CLI\" join -o /proc/self/fd/1 a; } >f", "hdr\n" + joined},
                          Case{"\"$CLI\" join -o /dev/stdout a | cat >f", joined}}) {
        const Result r = Shell(c.script);
        // In the piped case this is the status of cat, so there only the comparison of the
        // contents below tests the program.
        ASSERT_EQ(r.exitCode, 0) << c.script << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.script;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "f"})) << c.script;
    }
}

TEST_F(CliTest, FailureInAStreamSaysWhetherItHoldsAPartialFile)
{
    dir.Write("in", std::string(1 << 20, 'd'));
    dir.Write("f", "log\n");
    // One block of 512 bytes: the first write goes out in part, the next one fails.
    Result r = Shell("ulimit -f 1; \"$CLI\" join -o - in >>f");
    EXPECT_EQ(r.exitCode, 1);
    // The 4 bytes of "log\n" count towards the limit, so 508 bytes of the joined file went out.
    EXPECT_EQ(ReadFile(dir / "f").size(), 512u);
    EXPECT_EQ(r.err, "varnel-cli: /dev/stdout: File too large for this file system or limit; the output stream "
                     "holds a partial file.\n");

    // /dev/full refuses every write, so nothing was written and the message must not speak of a
    // partial file.
    r = Shell("\"$CLI\" join -o /dev/full in");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: /dev/full: Disk full.\n");
}

TEST_F(CliTest, EveryArgumentAfterDoubleDashIsAnInput)
{
    dir.Write("a", "A");
    dir.Write("-b", "B");
    dir.Write("--", "C");
    // The names have to be relative, since an absolute path would not start with a dash. The first
    // "--" ends the options; the second is the file of that name.
    const Result r = Cli({"join", "-o", "out", "a", "--", "-b", "--"}, "cd " + Quote(dir.path()) + " &&");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The data follows three 44-byte records, in the order of the arguments.
    EXPECT_EQ(ReadFile(dir / "out").substr(4 + 3 * 44), "ABC");
}

// Permissions stop nobody who is root, so these run as an unprivileged user there.
class CliPermissionTest : public CliTest {
protected:
    void SetUp() override
    {
        if (::geteuid() == 0) {
            prefix_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
            // A fatal failure in SetUp makes the test framework skip the test body, so nothing
            // runs as root by mistake.
            ASSERT_EQ(std::system("command -v setpriv >/dev/null"), 0) << "setpriv is needed to drop root";
        }
        // The unprivileged user must reach the folder and write its output there, and
        // run a program that may lie in a folder only root can enter.
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::copy_file(program_, dir / "bin/varnel-cli");
        std::filesystem::permissions(dir / "bin", std::filesystem::perms::all);
        // Cli reads program_ on each run, so from here on it starts the copy.
        program_ = dir / "bin/varnel-cli";
    }
    // For a user other than root prefix_ is empty, and the program runs as that user.
    Result CliAsUser(const std::vector<std::string>& args) { return Cli(args, prefix_); }

    std::string prefix_;
};

TEST_F(CliPermissionTest, ReadOnlyInputJoinsAndUnreadableInputIsDenied)
{
    const std::string readOnly = dir.Write("read-only", "ro");
    // The mode changes only after the content is written, as an ordinary user could not write it
    // afterwards.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    Result r = CliAsUser({"join", "-o", dir / "out", readOnly});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out").substr(48), "ro");

    const std::string secret = dir.Write("secret", "no");
    ASSERT_EQ(::chmod(secret.c_str(), 0000), 0);
    r = CliAsUser({"join", "-o", dir / "out2", secret});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + secret + ": File access denied.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

TEST_F(CliPermissionTest, OutputThatMayNotBeWrittenIsReportedAndKept)
{
    const std::string in = dir.Write("in", "x");
    const std::string out = dir.Write("out", "not yours");
    // The folder is open to all, so a rename over this file would succeed; the refusal has to come
    // from the file's own mode.
    ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
    const Result r = CliAsUser({"join", "-o", out, in});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "varnel-cli: " + out + ": cannot create the output: File access denied.\n");
    EXPECT_EQ(ReadFile(out), "not yours");
}

}  // namespace
}  // namespace varnel::test
