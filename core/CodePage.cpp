/*
 * Encodes names through a codec's Convert, skipping it for plain ASCII where a probe has shown
 * that it changes nothing, and decodes names character by character. Utf8CharacterAt is the strict
 * UTF-8 reader on which IsStrictUtf8 rests.
 */
#include "varnel/CodePage.h"

#include <algorithm>
#include <cstdio>

namespace varnel {

namespace {

// Looked at unsigned, as plain char is on ARM; the zero byte is no name's.
bool IsAscii(char c)
{
    return c != 0 && static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

void ConvertingNameCodec::ProbeAscii()
{
    std::string ascii;
    // The probe covers just the characters IsAscii accepts, 1 to 0x7f; the shortcut in Encode
    // relies on the two ranges agreeing.
    for (int c = 1; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    asciiUnchanged_ = Convert(ascii) == ascii;
}

std::optional<std::string> ConvertingNameCodec::Encode(std::string_view utf8Name) const
{
    if (asciiUnchanged_ && std::all_of(utf8Name.begin(), utf8Name.end(), IsAscii))
        return std::string(utf8Name);
    return Convert(utf8Name);
}

// Returns the character's length, or 0 where none is well formed; `at` must lie inside the text.
// After a 0, `code` may hold a partial value.
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t count = 0;
    if (byte < 0x80) {
        code = byte;
        return 1;
    }
    if ((byte & 0xe0) == 0xc0) {
        count = 2;
        code = byte & 0x1f;
    } else if ((byte & 0xf0) == 0xe0) {
        count = 3;
        code = byte & 0x0f;
    } else if ((byte & 0xf8) == 0xf0) {
        count = 4;
        code = byte & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < count)
        return 0;
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3f);
    }
    // Indexed by length, the smallest code that needs it: c0 af decodes to 0x2f, below 0x80, and
    // is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[count] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return count;
}

bool IsStrictUtf8(std::string_view text)
{
    char32_t code = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
        length = Utf8CharacterAt(text, at, code);
        if (length == 0)
            return false;
    }
    return true;
}

DecodedName DecodeByCharacters(std::string_view encoded, std::size_t longest,
                               const std::function<bool(std::string_view bytes, std::string& utf8)>& character)
{
    DecodedName result;
    std::string part;
    for (std::size_t at = 0; at < encoded.size();) {
        std::size_t length = 1;
        // Shorter lengths are tried first. `part` is not cleared between tries, so `character`
        // must set it rather than append.
        while (length <= longest && at + length <= encoded.size() && !character(encoded.substr(at, length), part))
            ++length;
        if (length <= longest && at + length <= encoded.size()) {
            result.text += part;
            at += length;
            continue;
        }
        // One byte is escaped and decoding resumes at the next. The cleared `complete` makes
        // IsSafeComponent refuse the name.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(encoded[at]));
        result.text += escaped;
        result.complete = false;
        ++at;
    }
    return result;
}

}  // namespace varnel
