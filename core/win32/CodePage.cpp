// Names converted with the code pages Windows knows, both ways.

#include "varnel/CodePage.h"

#include "varnel/JoinedFile.h"

#include "Errors.h"
#include "varnel/win32/Utf16.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace varnel {

namespace {

struct NamedCodePage {
    const char* name;
    UINT codePage;
};

// The names iconv knows the common ones by, so that a --codepage option reads the same
// on every platform; "windows-N", "cpN" and a bare number name any other.
constexpr std::array kNamedCodePages{
    NamedCodePage{"koi8-r", 20866},     NamedCodePage{"koi8-u", 21866},
    NamedCodePage{"ibm866", 866},       NamedCodePage{"iso-8859-1", 28591},
    NamedCodePage{"iso-8859-2", 28592}, NamedCodePage{"iso-8859-5", 28595},
    NamedCodePage{"latin1", 28591},     NamedCodePage{"us-ascii", 20127},
    NamedCodePage{"ascii", 20127},      NamedCodePage{"utf-8", CP_UTF8},
    NamedCodePage{"utf8", CP_UTF8},
};

// The Windows code page a name stands for: "windows-1251", "cp866", "1251", or one of
// the names iconv knows the common ones by ("koi8-r", "utf-8"); nothing for others.
std::optional<unsigned> CodePageFromName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& entry : kNamedCodePages) {
        if (name == entry.name)
            return entry.codePage;
    }
    std::string_view digits = name;
    for (std::string_view prefix : {"windows-", "cp"}) {
        if (digits.starts_with(prefix)) {
            digits.remove_prefix(prefix.size());
            break;
        }
    }
    UINT number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

class Win32NameCodec final : public ConvertingNameCodec {
public:
    explicit Win32NameCodec(UINT codePage) : codePage_(codePage) { ProbeAscii(); }

private:
    std::optional<std::string> Convert(std::string_view utf8Name) const override
    {
        const auto wide = win32::Widen(utf8Name);
        if (!wide)
            return std::nullopt;
        if (wide->empty() || codePage_ == CP_UTF8)
            return std::string(utf8Name);

        // No best fit ("ё" must not quietly become "е") and no default character: a name
        // the code page cannot hold is refused, never written with "?".
        std::optional<std::string> encoded = Narrow(*wide, WC_NO_BEST_FIT_CHARS, true);
        if (!encoded && ::GetLastError() == ERROR_INVALID_FLAGS)
            encoded = Narrow(*wide, 0, false);  // code pages that take neither
        if (!encoded)
            return std::nullopt;
        // Whatever did not come back unchanged was not really held.
        if (Widen(*encoded) != wide)
            return std::nullopt;
        return encoded;
    }

    std::optional<std::string> Narrow(const std::wstring& wide, DWORD flags, bool askDefault) const
    {
        const int size = static_cast<int>(wide.size());
        BOOL usedDefault = FALSE;
        BOOL* used = askDefault ? &usedDefault : nullptr;
        const int count = ::WideCharToMultiByte(codePage_, flags, wide.data(), size, nullptr, 0, nullptr, used);
        if (count <= 0 || usedDefault)
            return std::nullopt;
        std::string out(static_cast<std::size_t>(count), '\0');
        if (::WideCharToMultiByte(codePage_, flags, wide.data(), size, out.data(), count, nullptr, used) != count ||
            usedDefault)
            return std::nullopt;
        return out;
    }

    std::optional<std::wstring> Widen(const std::string& encoded) const
    {
        const int size = static_cast<int>(encoded.size());
        const int count = ::MultiByteToWideChar(codePage_, 0, encoded.data(), size, nullptr, 0);
        if (count <= 0)
            return std::nullopt;
        std::wstring wide(static_cast<std::size_t>(count), L'\0');
        ::MultiByteToWideChar(codePage_, 0, encoded.data(), size, wide.data(), count);
        return wide;
    }

    UINT codePage_;
};

}  // namespace

std::unique_ptr<NameCodec> NameCodec::Open(const std::string& codepage, std::optional<Error>*)
{
    // Windows' code pages are built in: none fails to load, it is known or it is not.
    const auto number = CodePageFromName(codepage);
    if (!number || !::IsValidCodePage(*number))
        return nullptr;
    return std::make_unique<Win32NameCodec>(*number);
}

// Names read back from a code page with MultiByteToWideChar: a byte the code page has
// no character for (or that begins no whole character) is shown as \xNN and marks the
// name incomplete, the same bytes as where iconv gives up on Linux.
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
        // The shortest run of bytes from each one on that is one whole character.
        return DecodeByCharacters(encoded, longest_, [this](std::string_view bytes, std::string& utf8) {
            std::wstring wide;
            if (!Character(bytes, wide))
                return false;
            utf8 = win32::Narrow(wide);
            return true;
        });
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
