#pragma once

// Extracting a joined file's entries into a folder: which file each entry becomes, the
// check of every target before anything is written, and the copy of each entry's bytes.
// The directory must have passed ReadDirectory's checks.

#include "varnel/CodePage.h"
#include "varnel/Error.h"
#include "varnel/FileNameRules.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinedFileReader.h"

#include <cstddef>
#include <memory>
#include <span>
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
// component: not empty, ".", "..", holding no "/" or zero byte, and fully decoded (with
// `rules.windowsNames`, also none that Windows would read as another name);
// otherwise the entry becomes entry-NNNN (its index, padded to the width of the count,
// and the stored extension when that one is safe). Names already taken get " (2)",
// " (3)", ... before their extension.
ExtractPlan PlanExtraction(const JoinedDirectory& directory, const NameDecoder& decoder,
                           const std::vector<std::string>& selection,
                           const NameRules& rules = PlatformNameRules());

// Where `folder` takes names that differ in case alone for one file, the later of two
// such names is numbered as a repeated name would be (reason CaseTwin), so that it does
// not replace the earlier one there. The folder is asked only when the plan holds such
// names; where `rules` ignore case, PlanExtraction has numbered them already.
Status NumberCaseTwinsFor(ExtractPlan& plan, Folder& folder, const NameRules& rules = PlatformNameRules());

// Whether a new file may take `name` in `folder`, as every file an extraction writes is
// checked before the first is: a name that is free may be taken; a taken one only with
// `overwrite`, and even then not where a folder stands (FolderInTheWay) nor where the
// file being read (`source`, unless empty) does (TargetIsSource), as replacing it would
// lose what is not yet read. A taken name fails with TargetExists. The errors name the
// target by `path`, as the user is shown it.
Status CheckTarget(Folder& folder, const std::string& name, const std::string& path, FileId source, bool overwrite);

class ExtractObserver;

// Copies entries out of one joined file through one buffer.
class Extractor {
public:
    Extractor(ReadableFile& joined, std::string joinedPath);
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    // Tells `observer` of the blocks of large entries, and stops when it says cancelled.
    void WatchedBy(ExtractObserver& observer) { observer_ = &observer; }

    // Writes the entry's bytes into a new file `fileName` in `folder`, which takes its
    // name only once complete; a failure leaves nothing under that name.
    Status Extract(const DirectoryEntry& entry, Folder& folder, const std::string& fileName, bool replace);

    // How far ExtractFrom went: the files it wrote, and why it stopped short of the rest.
    struct Written {
        std::size_t count = 0;
        Status status;
    };
    // Writes the entries of `targets` from the first on, each as Extract would, and
    // stops at the first that fails. A large entry goes alone; small ones go together
    // to Folder::MakeFiles, as many as one read of the joined file holds, where only
    // the first may be one whose name is not the stored one, so that it is announced
    // just before it is written. At least one target is written or fails.
    Written ExtractFrom(const std::vector<DirectoryEntry>& entries, std::span<const ExtractTarget> targets,
                        Folder& folder, bool replace);

private:
    // Whether the buffer holds all of a small entry, and its bytes there.
    bool InWindow(const DirectoryEntry& entry) const;
    std::span<const std::byte> WindowBytes(const DirectoryEntry& entry) const;
    // Reads the joined file from a small entry on into the buffer, unless the buffer
    // holds that entry already; a file cut short leaves the entry outside it.
    Status FillWindow(const DirectoryEntry& entry);
    Status CopySmall(const DirectoryEntry& entry, OutputFile& output);
    Status CopyLarge(const DirectoryEntry& entry, OutputFile& output);

    ReadableFile& joined_;
    std::string joinedPath_;
    std::unique_ptr<std::byte[]> buffer_;
    // The part of the file that the buffer holds, for small entries.
    std::uint64_t windowStart_ = 0;
    std::size_t windowSize_ = 0;
    std::vector<NewFile> batch_;
    ExtractObserver* observer_ = nullptr;
};

struct ExtractRequest {
    std::string folder = ".";
    // The restored names of the entries to extract; all of them when empty.
    std::vector<std::string> selection;
    // Replace the files that stand under the targets' names.
    bool overwrite = false;
    // Files from a downloaded file stay downloaded files (see Folder::MarkNewFiles), so
    // that the system still warns before running or opening them.
    bool keepZoneMark = true;
    NameRules rules = PlatformNameRules();
};

// The joined file to extract from, its directory read and checked.
struct ExtractSource {
    ReadableFile& file;
    std::string path;
    const JoinedDirectory& directory;
    const NameDecoder& decoder;
};

class ExtractObserver {
public:
    virtual ~ExtractObserver() = default;
    // Every target has passed its check; `count` files follow.
    virtual void Started(std::size_t count) { static_cast<void>(count); }
    // Just before an entry that could not keep its name as it stands is written.
    virtual void Renamed(const ExtractTarget& target) { static_cast<void>(target); }
    virtual void Extracted(const ExtractTarget& target, std::uint64_t size)
    {
        static_cast<void>(target);
        static_cast<void>(size);
    }
    // `bytes` more of the current entry are written (between the blocks of a large one).
    virtual void Copying(std::uint64_t bytes) { static_cast<void>(bytes); }
    // Asked before each entry and between the blocks of a large one: true stops the
    // extraction there with ErrorKind::Cancelled. The files written stay; the one being
    // written is dropped.
    virtual bool Cancelled() { return false; }
};

// The whole extraction: plans the targets, then looks at every one of them before
// anything is written, so that a run that would have to stop part way does not start.
// A target whose name is taken fails with TargetExists, unless `overwrite`; even then
// one where a folder stands fails with FolderInTheWay, and one that is the joined file
// itself with TargetIsSource, as replacing it would lose the entries not yet read. An
// error met while writing leaves the files extracted before it in place, and nothing
// under the name being written. Returns the selected names that no entry carries.
ErrorOr<std::vector<std::string>> ExtractEntries(FileSystem& files, const ExtractSource& source,
                                                 const ExtractRequest& request, ExtractObserver& observer);

}  // namespace varnel
