/*
 * Converts text between UTF-8 and UTF-16 and puts paths into a form the Windows file API takes
 * beyond MAX_PATH. ApiPath widens a path and hands only long ones without a prefix to FullApiPath,
 * which makes them absolute before prefixing them. Invalid UTF-8 yields nothing, while a path that
 * cannot be made absolute comes back unchanged.
 */
#include "varnel/win32/Utf16.h"

#include <windows.h>

namespace varnel::win32 {

std::optional<std::wstring> Widen(std::string_view utf8)
{
    // MultiByteToWideChar fails on a zero length, so without this an empty string would pass for
    // invalid text.
    if (utf8.empty())
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count);
    return wide;
}

std::string Narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

namespace {

bool HasPrefix(const std::wstring& path)
{
    return path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)");
}

}  // namespace

std::optional<std::wstring> ApiPath(std::string_view utf8Path)
{
    auto wide = Widen(utf8Path);
    if (!wide || wide->size() < MAX_PATH || HasPrefix(*wide))
        return wide;
    return FullApiPath(*wide);
}

std::wstring FullApiPath(const std::wstring& path, std::size_t reserve)
{
    if (path.empty() || HasPrefix(path))
        return path;
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // On success the length leaves out the closing zero that `needed` counts; `needed` or more
    // means the full path grew between the calls.
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    // With a reserve of 20, a full path of 245 characters goes on to be prefixed, since 265 is not
    // below 260.
    if (HasPrefix(full) || full.size() + reserve < MAX_PATH)
        return full;
    // \\server\share\f becomes \\?\UNC\server\share\f.
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

std::wstring FolderOf(const std::wstring& path)
{
    const auto separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return L".";
    return path.substr(0, separator);
}

}  // namespace varnel::win32
