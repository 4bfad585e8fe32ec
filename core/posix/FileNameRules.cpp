// File names on POSIX systems: any single path component, told apart byte by byte.

#include "varnel/FileNameRules.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>

// The layer's answers to varnel/FileNameRules.h.
varnel::NameRules varnel::PlatformNameRules()
{
    return NameRules{false, false};
}

std::string varnel::UpperCaseName(std::string_view name)
{
    // Names are UTF-8 whatever the user's locale says.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string upper;
    upper.reserve(name.size());
    // Most names are ASCII, where no locale is needed.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || utf8 == static_cast<locale_t>(nullptr)) {
        for (const char c : name)
            upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return upper;
    }
    const locale_t previous = ::uselocale(utf8);
    std::mbstate_t state{};
    for (std::size_t i = 0; i < name.size();) {
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, name.data() + i, name.size() - i, &state);
        if (length == 0 || length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            // A stray byte stays as it is.
            upper += name[i++];
            state = {};
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t out{};
        const auto upperWide = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(wide), utf8));
        const std::size_t written = std::wcrtomb(bytes, upperWide, &out);
        if (written == static_cast<std::size_t>(-1))
            upper.append(name.substr(i, length));
        else
            upper.append(bytes, written);
        i += length;
    }
    ::uselocale(previous);
    return upper;
}
