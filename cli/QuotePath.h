#pragma once

// Paths and names made safe for a terminal's line: every way varnel-cli escapes text.

#include <string>
#include <string_view>

namespace varnel::cli {

// A path made safe for one line of a terminal: one holding control characters
// (a newline, an escape sequence) or bytes that are no UTF-8 is written in shell
// quoting, as `ls --quoting-style=shell-escape` does ('a'$'\n''b'); any other path is
// written as it is.
std::string QuotePath(std::string_view path);

// A name fit for a line of text: C0 control characters are shown as \xNN, C1 ones
// (U+0080 to U+009F) as \u0080 to \u009f.
std::string Printable(std::string_view text);
// Only the C1 controls escaped, as \u0080 to \u009f: the same in JSON strings.
std::string EscapeC1Controls(std::string_view text);

}  // namespace varnel::cli
