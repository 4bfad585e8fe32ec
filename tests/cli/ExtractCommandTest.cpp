// varnel-cli extract end to end: the files it writes and the names it gives them, what
// it never replaces or leaves behind, either way of writing, and a FAT folder.

#include "CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ExtractCommandTest : public CliFixture {};

TEST_F(ExtractCommandTest, ExtractsEveryEntryOrTheNamedOnes)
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
TEST_F(ExtractCommandTest, ExtractWritesTheSameFilesEitherWayAndSaysWhich)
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

TEST_F(ExtractCommandTest, NamesThatWouldLeaveTheFolderAreReplaced)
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

TEST_F(ExtractCommandTest, ExistingFilesAndLinksAreKeptUnlessOverwriteIsGiven)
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
TEST_F(ExtractCommandTest, OverwriteRefusesAFolderOrTheJoinedFileItselfBeforeWriting)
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

TEST_F(ExtractCommandTest, DiskFullLeavesNoHalfWrittenFile)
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
TEST_F(ExtractCommandTest, EntryWhoseCloseFailsLeavesNothing)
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
TEST_F(ExtractCommandTest, InterruptDuringTheCaseTrialLeavesNoHiddenFile)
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

// Where the file system has no nameless files, each file is written under a hidden
// name first; the files come out the same, and an interrupt takes the hidden one away.
TEST_F(ExtractCommandTest, HiddenFilesOfAnExtractDoNotOutliveIt)
{
    if (!CanTrace())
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
    const pid_t child = StartScript(script);
    const bool hidden = HiddenFileAppears(x);
    const std::string pid = ReadFile(dir / "pid");
    ASSERT_TRUE(hidden && pid.ends_with("\n"));
    ASSERT_EQ(::kill(std::stoi(pid), SIGINT), 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadFile(dir / "status"), std::to_string(128 + SIGINT) + "\n");
    EXPECT_THAT(NamesIn(x), testing::IsEmpty());
}

// A FAT file system, as on a memory stick, mounted through FUSE: it keeps no modes and no
// hard links, and takes names that differ in case alone for one file.
class FatFolderTest : public ExtractCommandTest {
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

}  // namespace
}  // namespace varnel::test
