/*
 * Turns an I/O error code into a message by searching a small fixed table from the front.
 */
#include "varnel/Error.h"

#include <array>

namespace varnel {

namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr std::array kIoErrorTexts{
    CodeText{IoCode::FileNotFound, "File not found"},
    CodeText{IoCode::InvalidFilename, "Invalid filename"},
    CodeText{IoCode::TooManyOpenFiles, "Too many open files"},
    CodeText{IoCode::AccessDenied, "File access denied"},
    CodeText{IoCode::ReadBeyondEnd, "Read beyond end of file"},
    CodeText{IoCode::DiskFull, "Disk full"},
    CodeText{IoCode::InvalidNumericInput, "Invalid numeric input"},
};

}  // namespace

std::string IoErrorText(int code)
{
    for (const auto& entry : kIoErrorTexts) {
        if (entry.code == code)
            return entry.text;
    }
    // A code without a row still yields a message that carries its number, so a new code needs no
    // row to be reportable.
    return "I/O error " + std::to_string(code);
}

}  // namespace varnel
