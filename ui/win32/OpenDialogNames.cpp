/*
 * Cuts the dialog's NUL-separated buffer into strings, then turns a folder followed by names into
 * full paths.
 */
#include "OpenDialogNames.h"

namespace varnel::win32 {

std::vector<std::wstring> ChosenPaths(std::wstring_view buffer)
{
    std::vector<std::wstring> strings;
    while (!buffer.empty() && buffer.front() != L'\0') {
        const std::size_t end = buffer.find(L'\0');
        strings.emplace_back(buffer.substr(0, end));
        buffer.remove_prefix(end == std::wstring_view::npos ? buffer.size() : end + 1);
    }
    if (strings.size() <= 1)
        return strings;

    const std::wstring folder = strings.front();
    // A drive's root already ends in its separator: "C:\" and "a.snd" give "C:\a.snd", while
    // "C:\in" and "a.snd" give "C:\in\a.snd".
    const bool endsInSeparator = !folder.empty() && folder.back() == L'\\';
    std::vector<std::wstring> paths;
    paths.reserve(strings.size() - 1);
    for (std::size_t i = 1; i < strings.size(); ++i)
        paths.push_back(endsInSeparator ? folder + strings[i] : folder + L'\\' + strings[i]);
    return paths;
}

}  // namespace varnel::win32
