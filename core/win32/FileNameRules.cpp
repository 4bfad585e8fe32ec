// File names on Windows: only those it keeps as they stand, and names that differ only
// in case are one file.

#include "varnel/FileNameRules.h"

#include "varnel/win32/Utf16.h"

#include <windows.h>

namespace varnel {

NameRules PlatformNameRules()
{
    return NameRules{true, true};
}

std::string UpperCaseName(std::string_view name)
{
    auto wide = win32::Widen(name);
    if (!wide || wide->empty())
        return std::string(name);
    // The invariant upper case, one character for one, as the file systems compare.
    std::wstring upper(wide->size(), L'\0');
    const int size = static_cast<int>(wide->size());
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide->c_str(), size, upper.data(), size) != size)
        return std::string(name);
    return win32::Narrow(upper);
}

}  // namespace varnel
