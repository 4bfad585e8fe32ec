#pragma once

// Reading a joined file back (see JoinedFile.h for the layout): its count and
// directory, checked before any entry is used, and the entries' names restored. The
// data is never read here, so a file of 1 GiB costs what its directory costs.
//
// Nobody checked the bytes a reader is given: every number is tested against the file
// before it is used. The directory is read and checked a block of entries at a time,
// holding only the entry before the block, so a count of a hundred million costs a
// block's memory until the directory has passed; only then may a caller hold it whole,
// and a directory that passed is no larger than the file.

#include "varnel/Error.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinedFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// `Auto` tells the layouts apart by the first entry's offset, which is 4 + N × 44 for
// VID and 4 + N × 48 for SND; for N ≥ 1 both cannot hold at once.
enum class LayoutOption { Auto, Vid, Snd };

struct DirectoryEntry {
    NameField name{};
    std::uint32_t offset = 0;
    // Stored in SND; in VID the distance to the next entry's offset, or for the last
    // entry to the end of the file.
    std::uint64_t size = 0;
};

enum class ProblemKind {
    TooShort,           // the file (found bytes) cannot hold the 4-byte count
    NoEntries,          // the count is 0
    DirectoryTooLarge,  // the directory would end at `found`, behind the file's end (`expected`)
    UnknownLayout,      // the first offset (`found`) is neither VID's (`expected`) nor SND's (`other`)
    FirstOffset,        // with a given layout: the first offset (`found`) is not the directory's end
    OffsetInDirectory,  // entry `index` begins at `found`, inside the directory ending at `expected`
    OffsetBeyondEnd,    // entry `index` begins at `found`, behind the file's end (`expected`)
    OffsetDecreases,    // entry `index` begins at `found`, before the previous entry (`expected`)
    SizeBeyondEnd,      // SND: entry `index` ends at `found`, behind the file's end (`expected`)
    SizeMismatch,       // SND: entry `index` ends at `found`, but the next one begins at `expected`
    TrailingBytes,      // SND: the last entry ends at `found`, before the file's end (`expected`)
};

struct Problem {
    ProblemKind kind;
    std::size_t index = 0;
    std::uint64_t found = 0;
    std::uint64_t expected = 0;
    std::uint64_t other = 0;
    // SizeBeyondEnd and SizeMismatch: the entry's own offset, which its message names
    // beside its size (`found` less this), as the entries are not kept to look it up.
    std::uint32_t entryOffset = 0;

    // Two problems are the same when they found the same; `entryOffset` only repeats
    // the directory.
    friend bool operator==(const Problem& a, const Problem& b)
    {
        return a.kind == b.kind && a.index == b.index && a.found == b.found && a.expected == b.expected &&
               a.other == b.other;
    }
};

// How many problems a check keeps, in the order of the file; any further ones are
// counted only, so that a directory broken throughout costs no more than these.
inline constexpr std::size_t kProblemsKept = 100;

// Whether a check looks on past the first problem, to count every one.
enum class Checking { UntilFirstProblem, Everything };

struct JoinedDirectory {
    Layout layout = Layout::Vid;
    std::uint64_t fileSize = 0;
    std::uint32_t count = 0;
    // Every entry, in directory order, held by ReadDirectory once the directory has
    // passed every check; empty otherwise, and after CheckDirectory alone.
    std::vector<DirectoryEntry> entries;
    // The problems found, in the order of the file: the first kProblemsKept of them,
    // with the number of further ones in `moreProblems`. The entries may only be used
    // when there is none.
    std::vector<Problem> problems;
    std::uint64_t moreProblems = 0;

    bool Valid() const { return problems.empty(); }
};

// Reads the count and checks the directory, a block of entries at a time, without
// keeping any entry. I/O failures (and a file that shrank while it was read) are errors
// for `path`; a file that is not a valid joined file is not an error but a directory
// with problems.
ErrorOr<JoinedDirectory> CheckDirectory(ReadableFile& file, const std::string& path, LayoutOption option,
                                        Checking checking = Checking::Everything);

// Hands every entry of a directory that passed CheckDirectory to `visit`, in order, with
// its size worked out, reading a block of entries at a time. Reading fails as
// CheckDirectory's does.
Status ForEachEntry(ReadableFile& file, const std::string& path, const JoinedDirectory& directory,
                    const std::function<void(std::size_t index, const DirectoryEntry& entry)>& visit);

// CheckDirectory, and then, for a directory that passed, every entry held in `entries`.
ErrorOr<JoinedDirectory> ReadDirectory(ReadableFile& file, const std::string& path, LayoutOption option,
                                       Checking checking = Checking::Everything);

// The name an entry was joined under, in the code page's bytes. VID: the bytes up to
// the first zero byte. SND: the same, then "." and the extension behind that zero byte
// when there is one, so that "track01", 0, "wav" reads "track01.wav".
std::string RestoreName(const NameField& field, Layout layout);

}  // namespace varnel
