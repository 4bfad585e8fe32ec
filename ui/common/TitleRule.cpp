/*
 * Narrows a view of the path step by step, then builds the title from its first character, kept as
 * it is, and the lowered rest.
 */
#include "TitleRule.h"

namespace varnel {

namespace {

#ifdef _WIN32
// A colon ends a folder too, so "C:app.exe" gives "app".
constexpr std::string_view kFolderSeparators = "\\/:";
#else
constexpr std::string_view kFolderSeparators = "/";
#endif

// The byte length of the UTF-8 character that starts with `lead`.
std::size_t CharacterLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

std::string ApplicationTitleFromPath(std::string_view programPath, const LowerCaseFn& toLower)
{
    std::string_view name = programPath;
    if (const auto folderEnd = name.find_last_of(kFolderSeparators); folderEnd != std::string_view::npos)
        name.remove_prefix(folderEnd + 1);
    // The first dot counts: "a.b.exe" gives "a", and ".exe" leaves nothing, so the title is empty.
    if (const auto dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);
    if (name.empty())
        return {};
    // Without the cap, a character cut short at the end would make substr(first) throw.
    const std::size_t first = std::min(CharacterLength(static_cast<unsigned char>(name.front())), name.size());
    return std::string(name.substr(0, first)) + toLower(name.substr(first));
}

}  // namespace varnel
