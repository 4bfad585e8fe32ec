/*
 * Splits paths as text alone, without asking the file system.
 */
#include "PathParts.h"

namespace varnel::posix {

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Cutting "/a" at 0 would leave an empty string.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace varnel::posix
