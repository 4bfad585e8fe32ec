#pragma once

// The joined file, byte for byte:
//
//   count       4 bytes, N
//   directory   N entries of EntrySize(layout) bytes, in list order
//   data        every input's bytes end to end, in list order
//
// A VID entry is a 40-byte name and a 4-byte offset; an SND entry adds a 4-byte size
// and stores the name with its first "." turned into a zero byte. All integers are
// 32-bit unsigned little-endian; offsets count from the file's first byte.

#include "varnel/Error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

enum class Layout { Vid, Snd };

inline constexpr std::size_t kCountSize = 4;
inline constexpr std::size_t kNameFieldSize = 40;
inline constexpr std::size_t kVidEntrySize = 44;
inline constexpr std::size_t kSndEntrySize = 48;

constexpr std::size_t EntrySize(Layout layout)
{
    return layout == Layout::Snd ? kSndEntrySize : kVidEntrySize;
}

// Where the first input's bytes begin: behind the count and the whole directory.
constexpr std::uint64_t DataStart(std::uint64_t entryCount, Layout layout)
{
    return kCountSize + entryCount * EntrySize(layout);
}

// Offsets and sizes must fit the 32-bit fields.
inline constexpr std::uint64_t kFieldLimit = std::uint64_t{1} << 32;

using NameField = std::array<unsigned char, kNameFieldSize>;

// The file name part of a path: everything behind its last "/", and on Windows behind
// its last "/", "\" or ":".
std::string_view FileNamePart(std::string_view path);

// Fills the 40-byte name field from a name already in the target code page.
NameField MakeNameField(std::string_view encodedName, Layout layout);

// Writes one directory entry of EntrySize(layout) bytes to dst.
void EncodeEntry(unsigned char* dst, const NameField& name, std::uint32_t offset, std::uint32_t size,
                 Layout layout);

}  // namespace varnel
