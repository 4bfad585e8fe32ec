#pragma once

// Extracting a joined file's entries into a folder: which file each entry becomes, and
// the copy of one entry's bytes. The directory must have passed ReadDirectory's checks.

#include "CodePage.h"
#include "Error.h"
#include "FileSystem.h"
#include "JoinedFileReader.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

struct ExtractTarget {
    enum class Reason {
        AsStored,   // the entry's own name
        Unsafe,     // its name could not be used as it stands: entry-NNNN instead
        Duplicate,  // an earlier entry took the name: "name (2).ext" and on
        CaseTwin,   // likewise, in a folder that takes names differing in case alone for one
    };
    std::size_t index = 0;
    // The file to create in the folder (UTF-8, one path component).
    std::string fileName;
    // The entry's restored name as text, for messages; may hold \xNN for stray bytes.
    std::string storedName;
    Reason reason = Reason::AsStored;
};

struct ExtractPlan {
    std::vector<ExtractTarget> targets;
    // The selected names that no entry carries, in the order given.
    std::vector<std::string> unmatched;
};

// Names the file of every entry, or of the entries whose restored name is in
// `selection` when it is not empty. A name is used only when it is one safe path
// component: not empty, ".", "..", holding no "/" or zero byte, and fully decoded (on
// Windows, also none that Windows would read as another name: see FileNameRules.h);
// otherwise the entry becomes entry-NNNN (its index, padded to the width of the count,
// and the stored extension when that one is safe). Names already taken get " (2)",
// " (3)", ... before their extension.
ExtractPlan PlanExtraction(const JoinedDirectory& directory, const NameDecoder& decoder,
                           const std::vector<std::string>& selection);

// Where `folder` takes names that differ in case alone for one file, the later of two
// such names is numbered as a repeated name would be (reason CaseTwin), so that it does
// not replace the earlier one there. The folder is asked only when the plan holds such
// names; on Windows PlanExtraction has numbered them already.
Status NumberCaseTwinsFor(ExtractPlan& plan, Folder& folder);

// Copies entries out of one joined file through one buffer.
class Extractor {
public:
    Extractor(ReadableFile& joined, std::string joinedPath);
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Writes the entry's bytes into a new file `fileName` in `folder`, which takes its
    // name only once complete; a failure leaves nothing under that name.
    Status Extract(const DirectoryEntry& entry, Folder& folder, const std::string& fileName, bool replace);

private:
    Status CopySmall(const DirectoryEntry& entry, OutputFile& output);
    Status CopyLarge(const DirectoryEntry& entry, OutputFile& output);

    ReadableFile& joined_;
    std::string joinedPath_;
    std::unique_ptr<std::byte[]> buffer_;
    // The part of the file that the buffer holds, for small entries.
    std::uint64_t windowStart_ = 0;
    std::size_t windowSize_ = 0;
};

}  // namespace varnel
