#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace varnel {

// Lowers the case of a UTF-8 text; each window takes its platform's own rule.
using LowerCaseFn = std::function<std::string(std::string_view)>;

// The application's title, made from the program file's path (UTF-8): the folder is
// dropped, the name is cut at its first ".", and every character after the first is
// lowered ("FILEJOIN.EXE" and "FileJoin.exe" both give "Filejoin").
std::string ApplicationTitleFromPath(std::string_view programPath, const LowerCaseFn& toLower);

}  // namespace varnel
