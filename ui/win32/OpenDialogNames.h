#pragma once

// What the explorer-style open dialog leaves in its name buffer, as full paths. Plain
// C++, so it is tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace varnel::win32 {

// `buffer` holds strings each ended by a NUL, the last followed by a second NUL: one
// full path, or a folder and the names chosen in it. Each name is joined to the folder
// with a "\" between them, unless the folder already ends in one.
std::vector<std::wstring> ChosenPaths(std::wstring_view buffer);

}  // namespace varnel::win32
