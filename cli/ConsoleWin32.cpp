#include "Console.h"

#include "varnel/FileSystem.h"
#include "varnel/win32/Utf16.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel::cli {

namespace {

// The first error met on stdout, kept until FinishStdout reports it: a Win32 error
// code for a console, an errno value for a file or pipe.
DWORD gConsoleError = 0;
int gStdoutErrno = 0;

BOOL WINAPI OnConsoleControl(DWORD)
{
    // Runs on a thread of its own; the pending output goes, then the default handler
    // ends the program.
    RemovePendingOutput();
    return FALSE;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool StderrIsTerminal()
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!IsConsole(handle))
        return false;
    // The progress line is redrawn with "\r" and an erase-line sequence.
    DWORD mode = 0;
    ::GetConsoleMode(handle, &mode);
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

// Text for a console goes as UTF-16, whatever its code page; false when it was not
// taken. It is converted a piece at a time on the stack, so that even the words for
// running out of memory need none.
bool WriteToConsole(HANDLE console, std::string_view text)
{
    constexpr std::size_t kPiece = 4096;
    wchar_t wide[kPiece];
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), kPiece);
        // A piece ends before a character's continuation bytes, never among them.
        while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
            --take;
        if (take == 0)
            take = std::min(text.size(), kPiece);
        int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), wide, static_cast<int>(kPiece));
        if (length <= 0) {
            wide[0] = L'?';
            length = 1;
        }
        for (int done = 0; done < length;) {
            DWORD written = 0;
            if (!::WriteConsoleW(console, wide + done, static_cast<DWORD>(length - done), &written, nullptr) || written == 0)
                return false;
            done += static_cast<int>(written);
        }
        text.remove_prefix(take);
    }
    return true;
}

}  // namespace

void WriteStdout(std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsConsole(handle)) {
        if (!WriteToConsole(handle, text) && gConsoleError == 0)
            gConsoleError = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && gStdoutErrno == 0)
        gStdoutErrno = errno != 0 ? errno : EIO;
}

bool FinishStdout(std::string& why)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && gStdoutErrno == 0)
        gStdoutErrno = errno != 0 ? errno : EIO;
    if (gStdoutErrno == 0 && std::ferror(stdout))
        gStdoutErrno = EIO;
    if (gConsoleError != 0) {
        why = SystemErrorText(static_cast<int>(gConsoleError));
        return false;
    }
    if (gStdoutErrno != 0) {
        why = std::strerror(gStdoutErrno);
        return false;
    }
    return true;
}

void WriteStderr(std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(handle)) {
        WriteToConsole(handle, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void RemoveOutputOnInterrupt()
{
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

std::string SystemErrorText(int error)
{
    LPWSTR buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    ::LocalFree(buffer);
    // The system's texts end in a full stop and a line break; the caller adds its own.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
        text.pop_back();
    return win32::Narrow(text);
}

std::size_t LongestPath()
{
    // 32,767 UTF-16 units for a long path, each at most 3 bytes of UTF-8.
    return 32767 * 3;
}

}  // namespace varnel::cli
