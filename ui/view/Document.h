#pragma once

// A joined file opened to look inside and edit: its entries in the file's own order,
// the edits made to them (replace, add, remove, rename, move), and the operations that
// take the edits to disk (save, save as) or take entries out (extract). No toolkit: the
// Qt window and the Win32 window both stand on this, and the tests call it directly.
//
// An entry keeps its identity (EntryId) through every edit, so that a window's view
// and selection survive them; after a save the entries are those of the file on disk,
// in the same order and with the same identities.
//
// Threads: a long operation (Open, Save, SaveAs, Extract, ReplaceFromFolder) may run on
// a worker thread. While Extract runs, the window may read the document but not edit
// it; while Save, SaveAs or ReplaceFromFolder runs, which change it when they end, it
// may do neither until the call has returned.

#include "Progress.h"

#include "varnel/CodePage.h"
#include "varnel/Error.h"
#include "varnel/Extraction.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinedFile.h"
#include "varnel/JoinedFileReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnel::view {

using EntryId = std::uint64_t;

struct DocumentEntry {
    EntryId id = 0;
    // The 40 bytes the directory will store: the opened file's own, byte for byte, until
    // the entry is renamed.
    NameField field{};
    // The name as `list` shows it (UTF-8; \xNN for a byte the code page has no form for).
    std::string name;
    bool nameComplete = true;
    std::uint64_t size = 0;
    // Where the bytes are: the opened file from `sourceOffset`, or, once replaced or
    // added, the file at `file` (measured when it was chosen, checked again by the save).
    std::uint32_t sourceOffset = 0;
    std::optional<std::string> file;
};

struct OpenOptions {
    // Auto tells the layouts apart as `list --layout auto` does.
    LayoutOption layout = LayoutOption::Auto;
    // The names `--codepage` takes.
    std::string codepage = NameCodec::kDefaultCodepage;
};

class Document;

// What came of Open: the document, or why there is none.
struct OpenResult {
    std::unique_ptr<Document> document;
    // The file could not be read (missing, a folder, no permission, a read that failed),
    // the code page is unknown (below), or the user cancelled (ErrorKind::Cancelled).
    std::optional<Error> error;
    // The platform knows no such code page: `error` names it as its path.
    bool codepageUnknown = false;
    // The reader refused the directory: its first problem, as `list` refuses it.
    std::optional<Problem> problem;
    // The directory the problem was found in, for its words (its size, count, layout).
    JoinedDirectory directory;
    // The file fits neither layout: the window asks which, and opens it again with it.
    bool chooseLayout = false;
};

// verify's verdict on the opened file, for the status line: a file that opens has
// passed every check, so it is verify's "OK", with the layout, count and size.
struct Verdict {
    Layout layout = Layout::Vid;
    std::size_t count = 0;
    std::uint64_t fileSize = 0;
};

// Why a name was refused by Rename; none is ever cut to fit.
enum class NameRefusal {
    None,
    Empty,
    NoForm,   // a character has no form in the document's code page
    TooLong,  // longer than 40 bytes once encoded
};

struct RenameResult {
    NameRefusal refusal = NameRefusal::None;
    // TooLong: the encoded length.
    std::size_t encodedBytes = 0;
};

// What Replace from a folder matched, and what it left.
struct FolderReplaceResult {
    std::size_t replaced = 0;
    // The entries no file matched (their names as extract would write them), and the
    // files that matched no entry, each in its own order.
    std::vector<std::string> unmatchedEntries;
    std::vector<std::string> unmatchedFiles;
};

// How the entries to extract would be written, before anything is.
struct ExtractCheck {
    std::size_t count = 0;
    // The file names already taken in the folder: the window asks once for all of them,
    // replace or keep.
    std::vector<std::string> taken;
};

enum class WhenTaken {
    Refuse,   // fail with TargetExists before anything is written
    Replace,  // replace them (never a folder, never the joined file itself)
    Keep,     // leave them, and extract only the others
};

// One file an extract placed: the entry (its identity) and the file's name in the folder,
// what a manifest beside them records with the entry's field.
struct PlacedFile {
    EntryId id = 0;
    std::string fileName;
};

struct ExtractResult {
    std::size_t written = 0;
    std::size_t kept = 0;  // WhenTaken::Keep: the entries left out
    // Every file placed, in the order written.
    std::vector<PlacedFile> placed;
    // What stopped it; the files written before stay, and there is no partial file.
    Status status;
};

class Document {
public:
    // Opens the joined file at `path` and reads its directory, decoding the names.
    static OpenResult Open(const std::string& path, const OpenOptions& options = {},
                           Progress& progress = NoProgress(), FileSystem& fileSystem = DefaultFileSystem());

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& Path() const { return path_; }
    Layout GetLayout() const { return layout_; }
    const std::string& Codepage() const { return codepage_; }
    Verdict GetVerdict() const { return verdict_; }
    // Unsaved changes: an edit changed something since the file was opened or saved.
    bool Modified() const { return modified_; }

    // The entries in the order a save writes them.
    std::size_t Count() const { return entries_.size(); }
    const DocumentEntry& At(std::size_t position) const { return entries_[position]; }
    // Where the entry's bytes begin in the file (as a save would write it).
    std::uint64_t OffsetAt(std::size_t position) const { return offsets_[position]; }
    std::optional<std::size_t> PositionOf(EntryId id) const;
    std::uint64_t TotalSize() const;

    // Reads the names again in another code page (the entries' fields stay as they are).
    // Fails for a code page the platform does not know; the document is then unchanged.
    Status SetCodepage(const std::string& codepage);

    // Edits. None touches the disk; each marks the document modified when it changes it.

    // The entry takes the bytes of the file at `path`, keeping its name field and its place.
    Status Replace(EntryId id, const std::string& path);
    // Each entry whose name, as extract would write it into `folder`, is one of
    // `fileNames` (names in that folder, see ListFileNames) takes that file's bytes.
    ErrorOr<FolderReplaceResult> ReplaceFromFolder(const std::string& folder, const std::vector<std::string>& fileNames,
                                                   Progress& progress = NoProgress());
    // Adds the files after the entry `after` (at the end when none), named by the join's
    // own rules; returns their identities. Nothing is added when one of them is refused.
    ErrorOr<std::vector<EntryId>> Add(const std::vector<std::string>& paths, std::optional<EntryId> after);
    void Remove(std::span<const EntryId> ids);
    RenameResult Rename(EntryId id, const std::string& name);
    // Moves the entries one place up or down, each past the nearest entry not moved; false
    // when none can move (the first is at the top, or the last at the bottom).
    bool MoveUp(std::span<const EntryId> ids);
    bool MoveDown(std::span<const EntryId> ids);

    // Writes the entries over the opened file: one join run, its output written aside and
    // put in place when whole. Refused with ErrorKind::SourceChanged (the file untouched)
    // when another program changed the file since it was opened, and with NoEntries when
    // no entry is left (a joined file holds at least one). After a save the
    // document is the saved file, read again from disk; on failure it is as it was.
    Status Save(Progress& progress = NoProgress());
    // The same into another file, in the document's layout; the document is then that file.
    Status SaveAs(const std::string& path, Progress& progress = NoProgress());

    // The file names `ids` would take in `folder` by extract's rules, and which of them
    // are taken there already.
    ErrorOr<ExtractCheck> CheckExtract(std::span<const EntryId> ids, const std::string& folder);
    // Writes each entry (as it stands in the document, edits included) into `folder`.
    ExtractResult Extract(std::span<const EntryId> ids, const std::string& folder, WhenTaken whenTaken,
                          Progress& progress = NoProgress());

private:
    Document(FileSystem& fileSystem, std::string path);
    // The offsets and the index of identities, after any change of the entries.
    void Renumber();
    // The entry's shown name, from its field.
    void Decode(DocumentEntry& entry) const;
    // The entries' positions, in order, once each.
    std::vector<std::size_t> SortedPositions(std::span<const EntryId> ids) const;
    // Every entry's file name in `folder` by extract's rules; target i is entry i.
    ErrorOr<ExtractPlan> PlanAll(Folder& folder) const;
    // Whether the opened file is still as it was read.
    Status CheckUnchanged() const;
    Status SaveTo(const std::string& path, bool overOpened, Progress& progress);
    Status ExtractInto(std::span<const EntryId> ids, const std::string& folder, WhenTaken whenTaken,
                       Progress& progress, ExtractResult& result);

    FileSystem& fileSystem_;
    std::string path_;
    std::string codepage_;
    Layout layout_ = Layout::Vid;
    Verdict verdict_;
    std::unique_ptr<ReadableFile> file_;
    FileTimes openedTimes_;
    std::unique_ptr<NameCodec> codec_;
    std::unique_ptr<NameDecoder> decoder_;
    std::vector<DocumentEntry> entries_;
    std::vector<std::uint64_t> offsets_;
    std::unordered_map<EntryId, std::size_t> positions_;
    EntryId nextId_ = 1;
    bool modified_ = false;
};

// The regular files in `folder` by name, for ReplaceFromFolder; sorted.
ErrorOr<std::vector<std::string>> ListFileNames(const std::string& folder);

}  // namespace varnel::view
