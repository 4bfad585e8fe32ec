/*
 * Escapes text for display in two ways. QuotePath decodes UTF-8 through UnsafeLength and writes
 * shell quoting, with Escape for each unsafe byte. Printable and EscapeC1Controls walk the bytes
 * instead and share IsC1Control and C1Escape, differing in whether C0 controls are escaped as
 * well.
 */
#include "QuotePath.h"

#include "varnel/CodePage.h"
#include "varnel/JoinedFileReader.h"

#include <cstdio>

namespace varnel::cli {

namespace {

// How many bytes at `at` to escape: 0 when they form a printable character (or a run
// of plain bytes), else the length of the control character or invalid sequence.
std::size_t UnsafeLength(std::string_view text, std::size_t at, std::size_t& length)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) {
        length = 1;
        return 1;
    }
    if (byte < 0x80) {
        length = 1;
        return 0;
    }
    char32_t code = 0;
    length = Utf8CharacterAt(text, at, code);
    // An invalid byte counts as one, so the loops that step by `length` always move on and
    // decoding starts afresh at the next byte.
    if (length == 0) {
        length = 1;
        return 1;
    }
    // The C1 controls, which terminals obey like the C0 ones.
    return code >= 0x80 && code <= 0x9f ? length : 0;
}

std::string Escape(unsigned char byte)
{
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
        // Three digits always, so that a digit following in the path is not taken into the escape:
        // byte 0x1b before "7" gives \0337. Five chars hold the backslash, the digits and the
        // ending zero.
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        return octal;
    }
    }
}

// U+0080 to U+009F: a terminal obeys these as it does the C0 controls (U+009B starts a
// control sequence), and U+0085 breaks a line for Unicode-aware readers.
bool IsC1Control(std::string_view text, std::size_t at)
{
    // In valid UTF-8 the byte 0xc2 only ever begins a character, so testing at each byte cannot
    // match in the middle of another one.
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xc2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

std::string C1Escape(char second)
{
    char escaped[7];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(second));
    return escaped;
}

}  // namespace

std::string QuotePath(std::string_view path)
{
    bool unsafe = false;
    // Only an unsafe character brings on quoting; a space or an apostrophe alone leaves the path
    // as it is.
    for (std::size_t at = 0, length = 0; at < path.size() && !unsafe; at += length)
        unsafe = UnsafeLength(path, at, length) > 0;
    if (!unsafe)
        return std::string(path);

    std::string quoted;
    bool inPlain = false;    // within '...'
    bool inEscapes = false;  // within $'...'
    // At most one of the two quotes is open at a time, and changing kind closes the other first.
    // The path it's followed by a tab becomes 'it'\''s'$'\t'.
    for (std::size_t at = 0, length = 0; at < path.size(); at += length) {
        const std::size_t bad = UnsafeLength(path, at, length);
        if (bad > 0) {
            if (inPlain)
                quoted += '\'';
            inPlain = false;
            if (!inEscapes)
                quoted += "$'";
            inEscapes = true;
            // Every byte of the character is escaped: U+0085, stored as 0xc2 0x85, becomes
            // \302\205.
            for (std::size_t i = 0; i < bad; ++i)
                quoted += Escape(static_cast<unsigned char>(path[at + i]));
            continue;
        }
        if (inEscapes)
            quoted += '\'';
        inEscapes = false;
        if (!inPlain)
            quoted += '\'';
        inPlain = true;
        // An apostrophe cannot stand within '...', so the quote is closed, an escaped one written
        // and the quote opened again. A backslash needs nothing there, as the shell takes it
        // literally.
        if (path[at] == '\'')
            quoted += "'\\''";
        else
            quoted.append(path.substr(at, length));
    }
    if (inPlain || inEscapes)
        quoted += '\'';
    return quoted;
}

std::string EscapeC1Controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The increment steps over the second byte, which the escape already covers.
        if (IsC1Control(text, at))
            out += C1Escape(text[++at]);
        else
            out += text[at];
    }
    return out;
}

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Tested before the C1 pair; a tab, for one, comes out as \x09.
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else if (IsC1Control(text, at)) {
            out += C1Escape(text[++at]);
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace varnel::cli
