#pragma once

// Joined files made byte by byte for the reader's tests: any count, any offsets and
// sizes, valid or broken.

#include "varnel/Coding.h"
#include "varnel/JoinedFile.h"

#include <string>
#include <vector>

namespace varnel::test {

struct BuiltEntry {
    std::string name;  // in the code page's bytes
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // SND only
};

inline std::string BuildDirectory(Layout layout, std::uint32_t count, const std::vector<BuiltEntry>& entries)
{
    std::string bytes(kCountSize + entries.size() * EntrySize(layout), '\0');
    auto* raw = reinterpret_cast<unsigned char*>(bytes.data());
    EncodeFixed32(raw, count);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EncodeEntry(raw + kCountSize + i * EntrySize(layout), MakeNameField(entries[i].name, layout),
                    entries[i].offset, entries[i].size, layout);
    return bytes;
}

// A sound joined file of these names and contents, laid out as the join lays it out.
inline std::string BuildJoined(Layout layout, const std::vector<std::pair<std::string, std::string>>& inputs)
{
    std::vector<BuiltEntry> entries;
    auto offset = static_cast<std::uint32_t>(DataStart(inputs.size(), layout));
    std::string data;
    for (const auto& [name, bytes] : inputs) {
        entries.push_back({name, offset, static_cast<std::uint32_t>(bytes.size())});
        offset += static_cast<std::uint32_t>(bytes.size());
        data += bytes;
    }
    return BuildDirectory(layout, static_cast<std::uint32_t>(inputs.size()), entries) + data;
}

// A sound joined file whose name fields hold exactly these bytes (each cut or padded
// with zero bytes to 40), as another program may have filled them.
inline std::string BuildJoinedFields(Layout layout, const std::vector<std::pair<std::string, std::string>>& inputs)
{
    std::string joined = BuildJoined(layout, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string field = inputs[i].first.substr(0, kNameFieldSize);
        field.resize(kNameFieldSize, '\0');
        joined.replace(kCountSize + i * EntrySize(layout), kNameFieldSize, field);
    }
    return joined;
}

}  // namespace varnel::test
