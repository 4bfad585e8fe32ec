/*
 * Reads the directory at the head of a joined file and reports what does not add up in it.
 * ReadDirectory checks the count against the file size, settles the layout, loads the entries in
 * blocks, then hands them to CheckEntries. Two channels stay apart: a failed or short read comes
 * back as an error, while bad contents are recorded in the directory's problem list and the
 * directory is still returned. RestoreName works separately, turning an entry's raw name field
 * into a name still in the file's own code page.
 */
#include "JoinedFileReader.h"

#include "Coding.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnel {

namespace {

// The directory is read in blocks of this many entries.
constexpr std::size_t kBlockEntries = 1024;

// Reads exactly `buffer.size()` bytes at `offset`, which the caller has checked lie
// within the size the file had when opened: fewer mean the file shrank meanwhile.
Status ReadExactly(ReadableFile& file, const std::string& path, std::uint64_t offset, std::span<std::byte> buffer)
{
    auto read = file.ReadAt(offset, buffer);
    if (!read.ok())
        return std::move(read.error());
    if (read.value() != buffer.size())
        return Error{ErrorKind::DataMissing, path, 0, 0};
    return {};
}

const unsigned char* Bytes(const std::byte* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}

// Goes through the entries in order and appends to the problem list without stopping, so one entry
// can be reported more than once. It expects the sizes to be filled in already and dataStart to
// lie within the file.
void CheckEntries(JoinedDirectory& dir, std::uint64_t dataStart, bool firstOffsetChecked)
{
    const auto& entries = dir.entries;
    auto problem = [&](ProblemKind kind, std::size_t index, std::uint64_t found, std::uint64_t expected) {
        dir.problems.push_back(Problem{kind, index, found, expected, 0});
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t offset = entries[i].offset;
        // With a layout given by the caller, the first offset has not been compared with anything
        // yet and must match exactly. After detection it is known to equal dataStart, so the range
        // tests below pass for it.
        if (i == 0 && !firstOffsetChecked) {
            if (offset != dataStart)
                problem(ProblemKind::FirstOffset, 0, offset, dataStart);
        } else if (offset < dataStart) {
            problem(ProblemKind::OffsetInDirectory, i, offset, dataStart);
        } else if (offset > dir.fileSize) {
            // An offset equal to the file size is accepted: an empty last entry starts there.
            problem(ProblemKind::OffsetBeyondEnd, i, offset, dir.fileSize);
        }
        if (i > 0 && offset < entries[i - 1].offset)
            problem(ProblemKind::OffsetDecreases, i, offset, entries[i - 1].offset);

        // VID sizes were derived from the offsets, so comparing them with the offsets again would
        // prove nothing.
        if (dir.layout != Layout::Snd)
            continue;
        // The sum is taken in 64 bits, so a large offset plus a large size cannot wrap around and
        // look valid. For example, offset 100 and size 50 end at 150; if the next entry starts at
        // 160, SizeMismatch records 150 found and 160 expected.
        const std::uint64_t end = offset + entries[i].size;
        if (end > dir.fileSize)
            problem(ProblemKind::SizeBeyondEnd, i, end, dir.fileSize);
        else if (i + 1 < entries.size() && end != entries[i + 1].offset)
            problem(ProblemKind::SizeMismatch, i, end, entries[i + 1].offset);
        else if (i + 1 == entries.size() && end != dir.fileSize)
            problem(ProblemKind::TrailingBytes, i, end, dir.fileSize);
    }
}

}  // namespace

ErrorOr<JoinedDirectory> ReadDirectory(ReadableFile& file, const std::string& path, LayoutOption option)
{
    JoinedDirectory dir;
    // This one size is the bound for every later check, even if the file changes while it is read.
    dir.fileSize = file.Size();
    if (dir.fileSize < kCountSize) {
        dir.problems.push_back(Problem{ProblemKind::TooShort, 0, dir.fileSize, kCountSize, 0});
        return dir;
    }
    std::array<std::byte, kCountSize> countField{};
    if (auto read = ReadExactly(file, path, 0, countField); !read.ok())
        return std::move(read.error());
    dir.count = DecodeFixed32(Bytes(countField.data()));
    if (dir.count == 0) {
        dir.problems.push_back(Problem{ProblemKind::NoEntries, 0, 0, 1, 0});
        return dir;
    }

    // No layout's directory is smaller than VID's: a count whose VID directory cannot
    // fit is refused before anything in proportion to it exists.
    const std::uint64_t vidStart = DataStart(dir.count, Layout::Vid);
    const std::uint64_t sndStart = DataStart(dir.count, Layout::Snd);
    const std::uint64_t smallest = option == LayoutOption::Snd ? sndStart : vidStart;
    if (smallest > dir.fileSize) {
        dir.problems.push_back(Problem{ProblemKind::DirectoryTooLarge, 0, smallest, dir.fileSize, 0});
        return dir;
    }

    bool firstOffsetChecked = false;
    if (option == LayoutOption::Auto) {
        std::array<std::byte, 4> offsetField{};
        if (auto read = ReadExactly(file, path, kCountSize + kNameFieldSize, offsetField); !read.ok())
            return std::move(read.error());
        const std::uint32_t first = DecodeFixed32(Bytes(offsetField.data()));
        // The first entry's data follows the directory directly, so its offset gives away the
        // directory's length and with it the layout. When neither matches, the problem carries
        // both candidate starts.
        if (first == vidStart) {
            dir.layout = Layout::Vid;
        } else if (first == sndStart) {
            dir.layout = Layout::Snd;
        } else {
            dir.problems.push_back(Problem{ProblemKind::UnknownLayout, 0, first, vidStart, sndStart});
            return dir;
        }
        firstOffsetChecked = true;
    } else {
        dir.layout = option == LayoutOption::Snd ? Layout::Snd : Layout::Vid;
    }

    const std::uint64_t dataStart = DataStart(dir.count, dir.layout);
    // Still needed after detection: the earlier test used the smaller VID size, and the layout
    // found may be SND.
    if (dataStart > dir.fileSize) {
        dir.problems.push_back(Problem{ProblemKind::DirectoryTooLarge, 0, dataStart, dir.fileSize, 0});
        return dir;
    }

    const std::size_t entrySize = EntrySize(dir.layout);
    // The count comes from the file, so this allocation must stay behind the size checks above.
    dir.entries.resize(dir.count);
    std::vector<std::byte> block(entrySize * std::min<std::size_t>(dir.count, kBlockEntries));
    // 2500 entries, for example, are read as 1024, 1024 and 452.
    for (std::size_t first = 0; first < dir.count; first += kBlockEntries) {
        const std::size_t n = std::min<std::size_t>(dir.count - first, kBlockEntries);
        const std::span<std::byte> part(block.data(), n * entrySize);
        if (auto read = ReadExactly(file, path, kCountSize + first * entrySize, part); !read.ok())
            return std::move(read.error());
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* raw = Bytes(part.data() + k * entrySize);
            DirectoryEntry& entry = dir.entries[first + k];
            std::memcpy(entry.name.data(), raw, kNameFieldSize);
            entry.offset = DecodeFixed32(raw + kNameFieldSize);
            if (dir.layout == Layout::Snd)
                entry.size = DecodeFixed32(raw + kNameFieldSize + 4);
        }
    }
    if (dir.layout == Layout::Vid) {
        // Offsets 100, 250 and 200 in a file of 300 bytes give sizes 150, 0 and 100.
        for (std::size_t i = 0; i < dir.entries.size(); ++i) {
            const std::uint64_t next = i + 1 < dir.entries.size() ? dir.entries[i + 1].offset : dir.fileSize;
            // Meaningless when the offsets are out of order; the checks below say so.
            dir.entries[i].size = next >= dir.entries[i].offset ? next - dir.entries[i].offset : 0;
        }
    }
    CheckEntries(dir, dataStart, firstOffsetChecked);
    return dir;
}

std::string RestoreName(const NameField& field, Layout layout)
{
    const auto* begin = reinterpret_cast<const char*>(field.data());
    const std::string_view all(begin, field.size());
    const std::size_t zero = all.find('\0');
    // Without a zero byte the whole field is the name.
    std::string name(all.substr(0, zero));
    if (layout == Layout::Snd && zero != std::string_view::npos) {
        const std::string_view rest = all.substr(zero + 1);
        const std::string_view extension = rest.substr(0, rest.find('\0'));
        // In SND, "intro", a zero, "wav" and a zero give "intro.wav"; VID stops at "intro". An
        // empty extension adds no dot.
        if (!extension.empty())
            name.append(".").append(extension);
    }
    return name;
}

}  // namespace varnel
