// File names on POSIX systems: any single path component, told apart byte by byte.

#include "FileNameRules.h"

namespace varnel {

bool IsUsableFileName(std::string_view name)
{
    return IsSinglePathComponent(name);
}

bool FileNamesIgnoreCase()
{
    return false;
}

std::string FileNameKey(std::string_view name)
{
    return std::string(name);
}

}  // namespace varnel
