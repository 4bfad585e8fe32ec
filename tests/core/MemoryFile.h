#pragma once

// A readable file over bytes held in memory, for the reader's tests and fuzzing.

#include "varnel/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace varnel::test {

class MemoryFile final : public ReadableFile {
public:
    // The bytes, and the times when given, are read where they stand, as a file open
    // elsewhere sees another program's writes.
    explicit MemoryFile(std::string_view bytes, FileId id = {}, const FileTimes* times = nullptr)
        : bytes_(bytes), id_(id), times_(times)
    {
    }

    std::uint64_t Size() const override { return bytes_.size(); }
    FileId Id() const override { return id_; }
    FileTimes Times() const override { return times_ != nullptr ? *times_ : FileTimes{}; }

    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        if (offset >= bytes_.size())
            return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return n;
    }

private:
    std::string_view bytes_;
    FileId id_;
    const FileTimes* times_;
};

}  // namespace varnel::test
