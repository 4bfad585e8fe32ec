// varnel-cli.exe end to end: its arguments arrive as UTF-16, whatever the code page;
// its files, exit status and the one line it prints match the Linux program's.

#include "TempDir.h"
#include "WidePath.h"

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
    // Standard output goes to `out` when given, else with standard error.
    Result Cli(const std::vector<std::string>& args, const std::string& out = {})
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
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process)) {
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

}  // namespace
}  // namespace varnel::test
