#include "varnel/FileNameRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace varnel {

namespace {

// Windows opens these as devices in every folder, whatever follows the first dot.
bool IsDeviceName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    // "NUL .txt" is the device as well.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end())
        return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT"))
        return false;
    const std::string_view number = std::string_view(upper).substr(3);
    // The digits 1 to 9, and the superscripts ¹ ² ³, which Windows takes for them.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool IsSinglePathComponent(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsWindowsFileName(std::string_view name)
{
    if (!IsSinglePathComponent(name) || name.back() == '.' || name.back() == ' ')
        return false;
    const bool forbidden = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos;
    });
    // C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8) are control characters
    // too, though Windows itself would take them.
    const bool c1 = std::adjacent_find(name.begin(), name.end(), [](char a, char b) {
        return static_cast<unsigned char>(a) == 0xc2 && static_cast<unsigned char>(b) >= 0x80 &&
               static_cast<unsigned char>(b) <= 0x9f;
    }) != name.end();
    return !forbidden && !c1 && !IsDeviceName(name);
}

bool NameRules::Usable(std::string_view name) const
{
    return windowsNames ? IsWindowsFileName(name) : IsSinglePathComponent(name);
}

std::string NameRules::Key(std::string_view name) const
{
    return ignoreCase ? UpperCaseName(name) : std::string(name);
}

std::string PathInFolder(std::string_view folder, std::string_view name)
{
    std::string path(folder);
#ifdef _WIN32
    // "C:" and "C:\" already end where a name may follow.
    const bool ends = path.empty() || path.ends_with('\\') || path.ends_with('/') || path.ends_with(':');
    if (!ends)
        path += '\\';
#else
    if (!path.empty() && !path.ends_with('/'))
        path += '/';
#endif
    path.append(name);
    return path;
}

std::optional<std::string> PathBelow(std::string_view folder, std::string_view path)
{
#ifdef _WIN32
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    if (!path.starts_with(folder))
        return std::nullopt;
    std::string_view rest = path.substr(folder.size());
    // "/a" holds "/a/b", not "/ab"; a root ("/", "\\?\C:\") ends in its separator.
    if (!rest.empty() && !folder.ends_with(kSeparator)) {
        if (rest.front() != kSeparator)
            return std::nullopt;
        rest.remove_prefix(1);
    }
    std::string below(rest);
    std::replace(below.begin(), below.end(), kSeparator, '/');
    return below;
}

}  // namespace varnel
