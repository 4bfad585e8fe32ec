#include "Console.h"

#include "FileSystem.h"
#include "win32/Utf16.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

namespace varnel::cli {

namespace {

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

void WriteStderr(std::string_view text)
{
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(handle)) {
        const std::wstring wide = win32::Widen(text).value_or(L"?");
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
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

}  // namespace varnel::cli
