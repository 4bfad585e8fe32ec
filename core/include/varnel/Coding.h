#pragma once

// Fields of the joined file are written byte by byte in little-endian order, so the
// layout never depends on the host's byte order or on how a compiler packs a struct.

#include <cstdint>

namespace varnel {

inline void EncodeFixed32(unsigned char* dst, std::uint32_t value)
{
    dst[0] = static_cast<unsigned char>(value);
    dst[1] = static_cast<unsigned char>(value >> 8);
    dst[2] = static_cast<unsigned char>(value >> 16);
    dst[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint32_t DecodeFixed32(const unsigned char* src)
{
    return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
           (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

}  // namespace varnel
