#pragma once

#include <string>
#include <string_view>

namespace varnel::cli {

// A path made safe for one line of a terminal: one holding control characters
// (a newline, an escape sequence) or bytes that are no UTF-8 is written in shell
// quoting, as `ls --quoting-style=shell-escape` does ('a'$'\n''b'); any other path is
// written as it is.
std::string QuotePath(std::string_view path);

}  // namespace varnel::cli
