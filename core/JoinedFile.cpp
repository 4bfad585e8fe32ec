#include "varnel/JoinedFile.h"

#include "varnel/Coding.h"

#include <algorithm>
#include <cstring>

namespace varnel {

std::string_view FileNamePart(std::string_view path)
{
#ifdef _WIN32
    // Windows takes "/" as well as "\", and a drive's name ends in ":" ("C:a.txt").
    const auto slash = path.find_last_of("\\:/");
#else
    const auto slash = path.rfind('/');
#endif
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

NameField MakeNameField(std::string_view encodedName, Layout layout)
{
    NameField field{};
    const std::size_t count = std::min(encodedName.size(), field.size());
    std::memcpy(field.data(), encodedName.data(), count);
    if (layout == Layout::Snd) {
        // Only the extension is hidden from a reader that stops at the first zero byte;
        // the characters behind the dot stay in the field as they were.
        const auto dot = encodedName.find('.');
        if (dot != std::string_view::npos && dot < field.size())
            field[dot] = 0;
    }
    return field;
}

void EncodeEntry(unsigned char* dst, const NameField& name, std::uint32_t offset, std::uint32_t size,
                 Layout layout)
{
    std::memcpy(dst, name.data(), name.size());
    EncodeFixed32(dst + kNameFieldSize, offset);
    if (layout == Layout::Snd)
        EncodeFixed32(dst + kNameFieldSize + 4, size);
}

}  // namespace varnel
