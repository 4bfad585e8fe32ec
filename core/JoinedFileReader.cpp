#include "varnel/JoinedFileReader.h"

#include "varnel/Coding.h"
#include "varnel/Try.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace varnel {

namespace {

// The directory is read in blocks of this many entries: 192 KiB of SND entries.
constexpr std::size_t kBlockEntries = 4096;

// The count and the first entry's offset, read at once: the layout is told apart by it.
constexpr std::size_t kHeadSize = kCountSize + kVidEntrySize;

// Reads exactly `buffer.size()` bytes at `offset`, which the caller has checked lie
// within the size the file had when opened: fewer mean the file shrank meanwhile.
Status ReadExactly(ReadableFile& file, const std::string& path, std::uint64_t offset, std::span<std::byte> buffer)
{
    if (TRY(file.ReadAt(offset, buffer)) != buffer.size())
        return Error{ErrorKind::DataMissing, path, 0, 0};
    return {};
}

const unsigned char* Bytes(const std::byte* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}

// Hands every entry to `take(index, entry, next)` in order, where `next` is where the
// following entry begins (for the last one, the file's end), and a VID entry's size is
// the distance to it. The entry before each block is the only one held across blocks.
// Stops early when `take` returns false.
template <typename Take>
Status WalkEntries(ReadableFile& file, const std::string& path, const JoinedDirectory& dir, Take&& take)
{
    const std::size_t entrySize = EntrySize(dir.layout);
    std::vector<std::byte> block(entrySize * std::min<std::size_t>(dir.count, kBlockEntries));
    DirectoryEntry previous;
    const auto hand = [&](std::size_t index, std::uint64_t next) {
        // Meaningless when the offsets are out of order; the checks say so.
        if (dir.layout == Layout::Vid)
            previous.size = next >= previous.offset ? next - previous.offset : 0;
        return take(index, previous, next);
    };
    for (std::size_t first = 0; first < dir.count; first += kBlockEntries) {
        const std::size_t n = std::min<std::size_t>(dir.count - first, kBlockEntries);
        const std::span<std::byte> part(block.data(), n * entrySize);
        TRY(ReadExactly(file, path, kCountSize + first * entrySize, part));
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* raw = Bytes(part.data() + k * entrySize);
            const std::uint32_t offset = DecodeFixed32(raw + kNameFieldSize);
            if (first + k > 0 && !hand(first + k - 1, offset))
                return {};
            std::memcpy(previous.name.data(), raw, kNameFieldSize);
            previous.offset = offset;
            previous.size = dir.layout == Layout::Snd ? DecodeFixed32(raw + kNameFieldSize + 4) : 0;
        }
    }
    hand(dir.count - 1, dir.fileSize);
    return {};
}

// Keeps the first kProblemsKept problems and counts the rest; false once no more are
// wanted.
bool Record(JoinedDirectory& dir, const Problem& problem, Checking checking)
{
    if (dir.problems.size() < kProblemsKept)
        dir.problems.push_back(problem);
    else
        ++dir.moreProblems;
    return checking == Checking::Everything;
}

Status CheckEntries(ReadableFile& file, const std::string& path, JoinedDirectory& dir, bool firstOffsetChecked,
                    Checking checking)
{
    const std::uint64_t dataStart = DataStart(dir.count, dir.layout);
    std::uint32_t previousOffset = 0;
    return WalkEntries(file, path, dir, [&](std::size_t i, const DirectoryEntry& entry, std::uint64_t next) {
        bool goOn = true;
        auto problem = [&](ProblemKind kind, std::uint64_t found, std::uint64_t expected) {
            goOn = goOn && Record(dir, Problem{kind, i, found, expected, 0, entry.offset}, checking);
        };
        const std::uint64_t offset = entry.offset;
        if (i == 0 && !firstOffsetChecked) {
            if (offset != dataStart)
                problem(ProblemKind::FirstOffset, offset, dataStart);
        } else if (offset < dataStart) {
            problem(ProblemKind::OffsetInDirectory, offset, dataStart);
        } else if (offset > dir.fileSize) {
            problem(ProblemKind::OffsetBeyondEnd, offset, dir.fileSize);
        }
        if (goOn && i > 0 && offset < previousOffset)
            problem(ProblemKind::OffsetDecreases, offset, previousOffset);
        previousOffset = entry.offset;

        if (!goOn || dir.layout != Layout::Snd)
            return goOn;
        const std::uint64_t end = offset + entry.size;
        if (end > dir.fileSize)
            problem(ProblemKind::SizeBeyondEnd, end, dir.fileSize);
        else if (end != next)
            problem(i + 1 < dir.count ? ProblemKind::SizeMismatch : ProblemKind::TrailingBytes, end, next);
        return goOn;
    });
}

}  // namespace

ErrorOr<JoinedDirectory> CheckDirectory(ReadableFile& file, const std::string& path, LayoutOption option,
                                        Checking checking)
{
    JoinedDirectory dir;
    dir.fileSize = file.Size();
    if (dir.fileSize < kCountSize) {
        dir.problems.push_back(Problem{ProblemKind::TooShort, 0, dir.fileSize, kCountSize, 0});
        return dir;
    }
    std::array<std::byte, kHeadSize> head{};
    const std::span<std::byte> headPart(head.data(), std::min<std::uint64_t>(dir.fileSize, kHeadSize));
    TRY(ReadExactly(file, path, 0, headPart));
    dir.count = DecodeFixed32(Bytes(head.data()));
    if (dir.count == 0) {
        dir.problems.push_back(Problem{ProblemKind::NoEntries, 0, 0, 1, 0});
        return dir;
    }

    // No layout's directory is smaller than VID's: a count whose VID directory cannot
    // fit is refused before anything in proportion to it is read.
    const std::uint64_t vidStart = DataStart(dir.count, Layout::Vid);
    const std::uint64_t sndStart = DataStart(dir.count, Layout::Snd);
    const std::uint64_t smallest = option == LayoutOption::Snd ? sndStart : vidStart;
    if (smallest > dir.fileSize) {
        dir.problems.push_back(Problem{ProblemKind::DirectoryTooLarge, 0, smallest, dir.fileSize, 0});
        return dir;
    }

    bool firstOffsetChecked = false;
    if (option == LayoutOption::Auto) {
        // The VID directory fits, so the head was read whole.
        const std::uint32_t first = DecodeFixed32(Bytes(head.data() + kCountSize + kNameFieldSize));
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
    if (dataStart > dir.fileSize) {
        dir.problems.push_back(Problem{ProblemKind::DirectoryTooLarge, 0, dataStart, dir.fileSize, 0});
        return dir;
    }
    TRY(CheckEntries(file, path, dir, firstOffsetChecked, checking));
    return dir;
}

Status ForEachEntry(ReadableFile& file, const std::string& path, const JoinedDirectory& directory,
                    const std::function<void(std::size_t index, const DirectoryEntry& entry)>& visit)
{
    return WalkEntries(file, path, directory, [&](std::size_t index, const DirectoryEntry& entry, std::uint64_t) {
        visit(index, entry);
        return true;
    });
}

ErrorOr<JoinedDirectory> ReadDirectory(ReadableFile& file, const std::string& path, LayoutOption option,
                                       Checking checking)
{
    auto checked = CheckDirectory(file, path, option, checking);
    if (!checked.ok() || !checked.value().Valid())
        return checked;
    JoinedDirectory& dir = checked.value();
    dir.entries.reserve(dir.count);
    TRY(ForEachEntry(file, path, dir, [&](std::size_t, const DirectoryEntry& entry) { dir.entries.push_back(entry); }));
    return checked;
}

std::string RestoreName(const NameField& field, Layout layout)
{
    const auto* begin = reinterpret_cast<const char*>(field.data());
    const std::string_view all(begin, field.size());
    const std::size_t zero = all.find('\0');
    std::string name(all.substr(0, zero));
    if (layout == Layout::Snd && zero != std::string_view::npos) {
        const std::string_view rest = all.substr(zero + 1);
        const std::string_view extension = rest.substr(0, rest.find('\0'));
        if (!extension.empty())
            name.append(".").append(extension);
    }
    return name;
}

}  // namespace varnel
