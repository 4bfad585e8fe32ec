// Names read back from a code page with MultiByteToWideChar: a byte the code page has
// no character for (or that begins no whole character) is shown as \xNN and marks the
// name incomplete, the same bytes as where iconv gives up on Linux.

#include "JoinedFileReader.h"

#include "Errors.h"
#include "Utf16.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace varnel {

namespace {

// Windows' ANSI code pages leave a few bytes between 0x80 and 0x9F without a
// character (0x98 in Windows-1251), yet Windows reads each of them as the control
// character of the same number, and MB_ERR_INVALID_CHARS lets that pass. Those bytes
// are no characters, so they are undecodable here as they are everywhere else.
bool IsAnsiCodePage(UINT codePage)
{
    return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

bool IsOneCharacter(const std::wstring& wide)
{
    // A surrogate alone is no character, whatever the code page claims.
    return (wide.size() == 1 && !IS_HIGH_SURROGATE(wide[0]) && !IS_LOW_SURROGATE(wide[0])) ||
           (wide.size() == 2 && IS_HIGH_SURROGATE(wide[0]) && IS_LOW_SURROGATE(wide[1]));
}

class Win32NameDecoder final : public NameDecoder {
public:
    Win32NameDecoder(UINT codePage, std::size_t longest)
        : codePage_(codePage), longest_(longest), ansi_(IsAnsiCodePage(codePage))
    {
    }

    DecodedName Decode(std::string_view encoded) const override
    {
        DecodedName result;
        std::size_t at = 0;
        std::wstring wide;
        while (at < encoded.size()) {
            // The shortest run of bytes from here that is one whole character.
            std::size_t length = 1;
            while (length <= longest_ && at + length <= encoded.size() && !Character(encoded.substr(at, length), wide))
                ++length;
            if (length <= longest_ && at + length <= encoded.size()) {
                result.text += win32::Narrow(wide);
                at += length;
                continue;
            }
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(encoded[at]));
            result.text += escaped;
            result.complete = false;
            ++at;
        }
        return result;
    }

private:
    bool Character(std::string_view bytes, std::wstring& wide) const
    {
        const int size = static_cast<int>(bytes.size());
        const int count = ::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
        if (count <= 0)
            return false;
        wide.assign(static_cast<std::size_t>(count), L'\0');
        if (::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), count) != count ||
            !IsOneCharacter(wide))
            return false;
        const auto byte = static_cast<unsigned char>(bytes[0]);
        return !(ansi_ && bytes.size() == 1 && byte >= 0x80 && byte <= 0x9F && wide[0] == byte);
    }

    UINT codePage_;
    std::size_t longest_;
    bool ansi_;
};

}  // namespace

std::unique_ptr<NameDecoder> NameDecoder::Open(const std::string& codepage)
{
    const auto number = CodePageFromName(codepage);
    CPINFO info{};
    if (!number || !::IsValidCodePage(*number) || !::GetCPInfo(*number, &info))
        return nullptr;
    return std::make_unique<Win32NameDecoder>(*number, std::max<std::size_t>(1, info.MaxCharSize));
}

}  // namespace varnel
