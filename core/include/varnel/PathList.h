#pragma once

// The inputs of a join, end to end in one buffer: a list of a million short paths
// (join -T) costs little more than their bytes, where a vector of strings would add a
// string and an allocation to each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class PathList {
public:
    PathList() = default;
    PathList(const std::vector<std::string>& paths)  // NOLINT: a list of strings is a list of paths
    {
        for (const auto& path : paths)
            Add(path);
    }

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string operator[](std::size_t index) const { return std::string(View(index)); }
    std::string_view View(std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(bytes_).substr(begin, ends_[index] - begin);
    }

    void Add(std::string_view path)
    {
        bytes_.append(path);
        ends_.push_back(bytes_.size());
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

}  // namespace varnel
