#pragma once

// Which names a file may be given as they stand, when the name comes from elsewhere
// (an entry of a joined file) and must not reach outside its folder or mean something
// other than a plain file there.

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

// The rule of the system this program was built for.
bool IsUsableFileName(std::string_view name);

// Whether the system's folders take names that differ in case alone for one file, as
// Windows does.
bool FileNamesIgnoreCase();

// What two names share when the system's folders take them for the same file: the
// name itself, or where case tells no names apart, its upper case.
std::string FileNameKey(std::string_view name);

// The name in upper case, character by character, as folders that ignore case compare
// names (close enough to pick out the names a folder might take for one).
std::string UpperCaseName(std::string_view name);

}  // namespace varnel
