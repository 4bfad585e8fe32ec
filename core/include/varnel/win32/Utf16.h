#pragma once

// Paths are UTF-8 inside the program and UTF-16 only where Windows is called.

#include <optional>
#include <string>
#include <string_view>

namespace varnel::win32 {

// The UTF-16 form of a UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::wstring> Widen(std::string_view utf8);

// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view wide);

// The path to hand to the file API: a path of MAX_PATH characters or more is made
// absolute and given the "\\?\" prefix, which lifts the limit; shorter ones, device
// names and paths that already carry a prefix are left as they are.
std::optional<std::wstring> ApiPath(std::string_view utf8Path);

// The absolute form of a path, in the same long-path form ApiPath gives; `reserve`
// characters are kept free below the limit for a name to be added to its folder.
std::wstring FullApiPath(const std::wstring& path, std::size_t reserve = 0);

// The folder part of a path (everything before its last "\" or "/").
std::wstring FolderOf(const std::wstring& path);

}  // namespace varnel::win32
