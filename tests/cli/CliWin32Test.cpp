// varnel-cli.exe end to end: its arguments arrive as UTF-16, whatever the code page;
// its files, exit status and the lines it prints match the Linux program's.

#include "JoinedFileBuilder.h"
#include "TempDir.h"
#include "varnel/win32/Utf16.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace varnel::test {
namespace {

struct Result {
    DWORD exitCode = 0xFFFFFFFF;
    std::string err;
};

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CliPath()
{
    // The program sits in the build tree at a fixed place from this test.
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return win32::FolderOf(self) + L"\\" + win32::Widen(VARNEL_CLI_FROM_TESTS).value();
}

class CliWin32Test : public testing::Test {
protected:
    // Standard output goes to `out` when given, else with standard error; the program
    // runs in the folder `cwd` when given.
    Result Cli(const std::vector<std::string>& args, const std::string& out = {}, const std::string& cwd = {})
    {
        std::wstring command = Quote(CliPath());
        for (const auto& arg : args)
            command += L" " + Quote(win32::Widen(arg).value());

        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // A new file each run: the last run's may not be gone yet.
        const std::string errName = dir / (".stderr" + std::to_string(++runs_));
        const std::wstring errPath = win32::Widen(errName).value();
        HANDLE err = ::CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE outHandle = out.empty() ? err
                                       : ::CreateFileW(win32::Widen(out).value().c_str(), GENERIC_WRITE,
                                                       FILE_SHARE_READ, &inherit, OPEN_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = outHandle;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        Result result;
        const std::wstring folder = cwd.empty() ? std::wstring() : win32::Widen(cwd).value();
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             cwd.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            ::WaitForSingleObject(process.hProcess, INFINITE);
            ::GetExitCodeProcess(process.hProcess, &result.exitCode);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
        ::CloseHandle(err);
        if (outHandle != err)
            ::CloseHandle(outHandle);
        // Written in text mode, as a Windows program does: lines end in "\r\n".
        for (char c : ReadFile(errName)) {
            if (c != '\r')
                result.err += c;
        }
        ::DeleteFileW(errPath.c_str());
        return result;
    }

    TempDir dir;
    int runs_ = 0;
};

TEST_F(CliWin32Test, JoinsCyrillicNamesGivenInUtf16)
{
    const std::string a = dir.Write("Привет.wav", "0123456789");
    const std::string b = dir.Write("ёж.txt", "AB");

    const Result r = Cli({"join", "--layout", "snd", "-o", dir / "вывод.snd", a, b});
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string joined = ReadFile(dir / "вывод.snd");
    ASSERT_EQ(joined.size(), 4 + 2 * 48 + 12U);
    // Only the name behind the last "\" is kept, in code page 1251.
    EXPECT_EQ(joined.substr(4, 11), std::string("\xCF\xF0\xE8\xE2\xE5\xF2\0wav\0", 11));
    EXPECT_EQ(joined.substr(52, 7), std::string("\xB8\xE6\0txt\0", 7));
    EXPECT_EQ(joined.substr(100), "0123456789AB");
}

TEST_F(CliWin32Test, FailuresSayWhichFileAndWhyInUtf8)
{
    const std::string a = dir.Write("a.txt", "abc");
    const std::string held = dir.Write("занят.txt", "x");
    HANDLE other = ::CreateFileW(win32::Widen(held).value().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    struct Case {
        std::vector<std::string> args;
        DWORD exitCode;
        std::string err;
    };
    const std::string out = dir / "out.vid";
    for (const Case& c : {
             Case{{"join", "-o", out, dir / "нет.txt"}, 1, "varnel-cli: " + dir / "нет.txt" + ": File not found.\n"},
             Case{{"join", "-o", out, a, held}, 1, "varnel-cli: " + held + ": I/O error 32"},
             Case{{"join", "-o", out, dir.Write("日本.txt", "")}, 1, ": name cannot be written in code page windows-1251.\n"},
             Case{{"join", "-o", out}, 2, ""},
             Case{{"join", "--codepage", "NO-SUCH", "-o", out, a}, 2, "varnel-cli: unknown code page: NO-SUCH\n"},
         }) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << "wanted: " << c.err << "\ngot: " << r.err;
    }
    ::CloseHandle(other);
    EXPECT_FALSE(std::filesystem::exists(PathOf(out)));
}

TEST_F(CliWin32Test, DashWritesToStandardOutputButNeverOverAnInput)
{
    const std::string a = dir.Write("a.txt", "abc");
    ASSERT_EQ(Cli({"join", "-o", dir / "file.vid", a}).exitCode, 0U);

    Result r = Cli({"join", "-o", "-", a}, dir / "piped.vid");
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(ReadFile(dir / "piped.vid"), ReadFile(dir / "file.vid"));

    // "varnel-cli join -o - a.txt >>a.txt" must not read its own output.
    r = Cli({"join", "-o", "-", a}, a);
    EXPECT_EQ(r.exitCode, 1U);
    EXPECT_NE(r.err.find("the output is this input"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(a), "abc");
}

TEST_F(CliWin32Test, NameAfterTheLastBackslashColonOrSlash)
{
    const std::string a = dir.Write("a.txt", "x");
    // "C:a.txt" is a.txt in the current folder of drive C:, which this test cannot
    // count on; a forward slash shows the rule as well.
    std::string forward = a;
    forward.replace(forward.rfind('\\'), 1, "/");
    const Result r = Cli({"join", "-o", dir / "out.vid", forward});
    ASSERT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.vid").substr(4, 6), std::string("a.txt\0", 6));
}

// Lines as a Windows program writes them, "\r\n" read as "\n".
std::string Lines(const std::string& text)
{
    std::string lines;
    for (char c : text) {
        if (c != '\r')
            lines += c;
    }
    return lines;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder)))
        names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// "Привет.txt" in Windows-1251, and a name with a byte that has no character there.
const std::string kSnd = BuildJoined(Layout::Snd, {{"a.wav", "0123456789"},
                                                   {"b", ""},
                                                   {"\xCF\xF0\xE8\xE2\xE5\xF2.txt", "ABCDEFG"},
                                                   {"x\x98y", "!"}});

TEST_F(CliWin32Test, ListsAndVerifiesAsOnLinux)
{
    const std::string file = dir.Write("f.snd", kSnd);
    Result r = Cli({"list", file}, dir / "table");
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(Lines(ReadFile(dir / "table")), file + ": SND, 4 entries, 214 bytes\n"
                                                      "index  offset  size  name\n"
                                                      "    0     196    10  a.wav\n"
                                                      "    1     206     0  b\n"
                                                      "    2     206     7  Привет.txt\n"
                                                      "    3     213     1  x\\x98y\n");
    r = Cli({"list", "--codepage", "KOI8-R", "--names", file}, dir / "koi8");
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(Lines(ReadFile(dir / "koi8")), "a.wav\nb\nоПХБЕР.txt\nx≤y\n");
    r = Cli({"verify", file}, dir / "verdict");
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(Lines(ReadFile(dir / "verdict")), file + ": OK (SND, 4 entries, 214 bytes)\n");
}

TEST_F(CliWin32Test, JoinExtractAndJoinAgainGiveTheSameFile)
{
    const std::string a = dir.Write("Привет.wav", std::string(70000, 'p'));
    const std::string b = dir.Write("ёж.txt", "AB");
    const std::string c = dir.Write("empty", "");
    for (const std::string layout : {"vid", "snd"}) {
        const std::string out = dir / ("out-" + layout);
        const std::string joined = dir / ("joined." + layout);
        const std::string names = dir / ("имена-" + layout);
        std::filesystem::create_directory(PathOf(out));
        ASSERT_EQ(Cli({"join", "--layout", layout, "-o", joined, a, b, c}).exitCode, 0U);
        ASSERT_EQ(Cli({"list", "--names", joined}, names).exitCode, 0U);
        Result r = Cli({"extract", "-C", out, joined});
        ASSERT_EQ(r.exitCode, 0U) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"empty", "Привет.wav", "ёж.txt"}));
        // The names as list wrote them, lines ending in "\r\n", from a list whose own
        // name is not ASCII.
        r = Cli({"join", "--layout", layout, "-T", names, "-o", dir / ("again." + layout)}, {}, out);
        ASSERT_EQ(r.exitCode, 0U) << r.err;
        EXPECT_TRUE(ReadFile(dir / ("again." + layout)) == ReadFile(joined)) << layout;
    }
}

// Names Windows would misread come out as files of other names; the manifest keeps the
// names, so the rebuild is the same file, joined from another folder.
TEST_F(CliWin32Test, ExtractWithAManifestAndJoinItAgainGiveTheSameFile)
{
    const std::vector<std::pair<std::string, std::string>> inputs{
        {"a\\b.txt", "1"}, {"CON", "22"}, {"x:y", ""}, {"ok", "4"}, {"OK", "55"}, {"\xCF\xF0\xE8\xE2\xE5\xF2.txt", "6"},
        {"dot.", "7"}, {std::string(45, 'n'), "8"}, {std::string("a\0junk", 6), "9"}};
    std::filesystem::create_directory(PathOf(dir / "elsewhere"));
    for (const Layout layout : {Layout::Vid, Layout::Snd}) {
        const std::string joined = BuildJoinedFields(layout, inputs);
        dir.Write("joined", joined);
        std::filesystem::remove_all(PathOf(dir / "parts"));
        std::filesystem::create_directory(PathOf(dir / "parts"));
        Result r = Cli({"extract", "--overwrite", "--manifest", "m.json", "-C", "parts", "joined"}, {}, dir / ".");
        ASSERT_EQ(r.exitCode, 0U) << r.err;
        EXPECT_NE(ReadFile(dir / "m.json").find("\"file\": \"parts/entry-1\""), std::string::npos);
        r = Cli({"join", "--manifest", "..\\m.json", "-o", "..\\again"}, {}, dir / "elsewhere");
        ASSERT_EQ(r.exitCode, 0U) << r.err;
        EXPECT_TRUE(ReadFile(dir / "again") == joined) << (layout == Layout::Snd ? "snd" : "vid");
    }
}

// A manifest's paths lead down from its folder, "/" between folders: a drive, a share,
// a backslash, a stream or ".." is refused in one line, and the old output stays.
TEST_F(CliWin32Test, ManifestPathsThatLeaveTheFolderOrUseBackslashesAreRefused)
{
    std::filesystem::create_directory(PathOf(dir / "parts"));
    dir.Write("parts\\a.txt", "A");
    dir.Write("out", "old");
    struct Case {
        std::string file;  // as JSON writes it
        std::string why;
    };
    for (const Case& c : {
             Case{"C:x", "\"file\" C:x holds \":\" (a drive or a file's stream); it must lie in the manifest's folder."},
             Case{"parts/a.txt:s", "\"file\" parts/a.txt:s holds \":\" (a drive or a file's stream); it must lie in "
                                   "the manifest's folder."},
             Case{"C:\\\\x", "\"file\" C:\\x holds \"\\\"; a manifest separates folders with \"/\"."},
             Case{"\\\\\\\\server\\\\share\\\\x", "\"file\" \\\\server\\share\\x holds \"\\\"; a manifest separates folders with \"/\"."},
             Case{"parts\\\\a.txt", "\"file\" parts\\a.txt holds \"\\\"; a manifest separates folders with \"/\"."},
             Case{"//server/share/x", "\"file\" //server/share/x is absolute; it must lie in the manifest's folder."},
             Case{"/x", "\"file\" /x is absolute; it must lie in the manifest's folder."},
             Case{"../x", "\"file\" ../x holds a \"..\" part; a manifest's paths only lead down from its folder."},
         }) {
        dir.Write("m.json", R"({"varnel-manifest": 1, "layout": "vid", "entries": [{"name": "a", "file": "parts/a.txt"},
                               {"name": "b", "file": ")" + c.file + "\"}]}");
        const Result r = Cli({"join", "--manifest", "m.json", "-o", "out"}, {}, dir / ".");
        EXPECT_EQ(r.exitCode, 1U) << c.file;
        EXPECT_EQ(r.err, "varnel-cli: m.json: entry 1 \"b\": " + c.why + "\n");
        EXPECT_EQ(ReadFile(dir / "out"), "old");
    }
    // Nothing new beside them but the runs' own stderr files, which may outlive a run.
    std::vector<std::string> names = NamesIn(Utf8Of(dir.path()));
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".stderr"); });
    EXPECT_EQ(names, (std::vector<std::string>{"m.json", "out", "parts"}));
    EXPECT_EQ(NamesIn(dir / "parts"), std::vector<std::string>{"a.txt"});
}

TEST_F(CliWin32Test, NamesWindowsWouldMisreadOrMixUpGetNamesOfTheirOwn)
{
    const std::string file = dir.Write(
        "f.vid", BuildJoined(Layout::Vid, {{"a\\b.txt", "1"}, {"CON", "2"}, {"x:y", "3"}, {"dot.", "4"}, {"ok", "5"}, {"OK", "6"}}));
    std::filesystem::create_directory(PathOf(dir / "out"));
    const Result r = Cli({"extract", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(NamesIn(dir / "out"),
              (std::vector<std::string>{"OK (2)", "entry-0.txt", "entry-1", "entry-2", "entry-3", "ok"}));
    EXPECT_EQ(ReadFile(dir / "out\\entry-1"), "2");
    EXPECT_EQ(ReadFile(dir / "out\\OK (2)"), "6");
    EXPECT_EQ(r.err, "varnel-cli: entry 0 \"a\\b.txt\": not usable as a file name here; written as entry-0.txt\n"
                     "varnel-cli: entry 1 \"CON\": not usable as a file name here; written as entry-1\n"
                     "varnel-cli: entry 2 \"x:y\": not usable as a file name here; written as entry-2\n"
                     "varnel-cli: entry 3 \"dot.\": not usable as a file name here; written as entry-3\n"
                     "varnel-cli: entry 5 \"OK\": an earlier entry has this name; written as OK (2)\n");
}

TEST_F(CliWin32Test, ExistingFilesAreKeptUnlessOverwriteIsGiven)
{
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"first", "new 1"}, {"taken", "new 2"}}));
    std::filesystem::create_directory(PathOf(dir / "out"));
    dir.Write("out\\taken", "old");

    Result r = Cli({"extract", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 1U);
    EXPECT_EQ(r.err, "varnel-cli: " + dir / "out" + "\\taken: already exists; nothing was extracted (--overwrite "
                                                    "replaces it).\n");
    EXPECT_EQ(NamesIn(dir / "out"), (std::vector<std::string>{"taken"}));
    EXPECT_EQ(ReadFile(dir / "out\\taken"), "old");

    r = Cli({"extract", "--overwrite", "-C", dir / "out", file});
    EXPECT_EQ(r.exitCode, 0U) << r.err;
    EXPECT_EQ(ReadFile(dir / "out\\first"), "new 1");
    EXPECT_EQ(ReadFile(dir / "out\\taken"), "new 2");
    EXPECT_EQ(NamesIn(dir / "out"), (std::vector<std::string>{"first", "taken"}));
}

// Where the file system keeps named streams, a downloaded joined file's mark goes with
// each extracted file unless --no-zone-mark is given. Wine keeps none and shows the mark
// as a file of its own beside the joined file: there no file gets a mark, or such a file.
TEST_F(CliWin32Test, ExtractedFilesKeepTheJoinedFilesZoneMarkUnlessTold)
{
    const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const std::string file = dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a.txt", "1"}}));
    dir.Write("f.vid:Zone.Identifier", mark);
    const bool streams = NamesIn(Utf8Of(dir.path())) == std::vector<std::string>{"f.vid"};

    for (const bool keep : {true, false}) {
        const std::string out = dir / (keep ? "kept" : "left");
        std::filesystem::create_directory(PathOf(out));
        std::vector<std::string> args{"extract", "-C", out, file};
        if (!keep)
            args.insert(args.begin() + 1, "--no-zone-mark");
        const Result r = Cli(args);
        ASSERT_EQ(r.exitCode, 0U) << r.err;
        EXPECT_EQ(NamesIn(out), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(ReadFile(out + "\\a.txt"), "1");
        if (streams) {
            EXPECT_EQ(ReadFile(out + "\\a.txt:Zone.Identifier"), keep ? mark : "") << keep;
        }
    }
}

}  // namespace
}  // namespace varnel::test
