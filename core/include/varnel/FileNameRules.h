#pragma once

// Which names a file may be given as they stand, when the name comes from elsewhere
// (an entry of a joined file) and must not reach outside its folder or mean something
// other than a plain file there.

#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// One path component on any system: not empty, ".", "..", and holding no "/" or zero
// byte.
bool IsSinglePathComponent(std::string_view name);

// One that Windows also keeps as it is: no "\", no ":" (a drive or a stream), none of
// *?"<>| nor a control character (C0 or C1), no trailing dot or space (Windows drops
// them), and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9), with an extension or
// without.
bool IsWindowsFileName(std::string_view name);

// The names a folder keeps as they stand, and which names it takes for one file.
struct NameRules {
    // Only names Windows keeps as they stand (IsWindowsFileName), not just any one
    // path component.
    bool windowsNames = false;
    // Names that differ in case alone are one file.
    bool ignoreCase = false;

    bool Usable(std::string_view name) const;
    // What two names share when the folder takes them for the same file: the name
    // itself, or where case tells no names apart, its upper case.
    std::string Key(std::string_view name) const;
};

// The rules of the system this program was built for: on Windows both, elsewhere
// neither (a folder there that ignores case is found by trial: Folder::NamesIgnoreCase).
NameRules PlatformNameRules();

// The path of `name` in `folder` as the user is shown it, in the system's own form.
std::string PathInFolder(std::string_view folder, std::string_view name);

// Where `path` lies below `folder`, both as FileSystem::RealPath gives them: the path
// from the folder to it with "/" between its parts on every system, "" for the folder
// itself, and nothing when it lies outside.
std::optional<std::string> PathBelow(std::string_view folder, std::string_view path);

// The name in upper case, character by character, as folders that ignore case compare
// names (close enough to pick out the names a folder might take for one).
std::string UpperCaseName(std::string_view name);

}  // namespace varnel
