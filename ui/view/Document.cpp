/*
 * Holds an opened joined file as a list of entries that can be edited, saved and extracted. An
 * entry's bytes are not loaded: they stay in the opened file at sourceOffset, or in a file of
 * their own when `file` is set, until a save or an extraction reads them. Callers name entries by
 * EntryId, which Renumber maps to places after a change of order, size or number. Edits check
 * their input before they touch entries_, so a refused one changes nothing. A save writes the
 * joined file, reads it back through Open and takes over the result.
 */
#include "Document.h"

#include "varnel/Extraction.h"
#include "varnel/FileNameRules.h"
#include "varnel/JoinRun.h"
#include "varnel/Try.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace varnel::view {

namespace {

// Adds nothing to Progress, so whatever the base class does by default is what a caller without a
// progress bar gets.
class SilentProgress final : public Progress {};

// For errors found by the document's own checks, which have no system code to carry: both code
// fields stay zero.
Error Refusal(ErrorKind kind, std::string path = {})
{
    return Error{kind, std::move(path), 0, 0};
}

// Open tells its progress, and looks for a cancel, once per this many entries.
constexpr std::size_t kOpenStep = 4096;

// The join's events as the document's progress: bytes copied of all, and a cancel
// looked for between every block.
class SaveObserver final : public JoinObserver {
public:
    explicit SaveObserver(Progress& progress) : progress_(progress) {}
    void Started(std::size_t count, std::uint64_t totalBytes) override
    {
        static_cast<void>(count);
        total_ = totalBytes;
        progress_.Advanced(0, total_);
    }
    void Copying(std::size_t index, std::uint64_t bytes) override
    {
        static_cast<void>(index);
        partial_ += bytes;
        progress_.Advanced(done_ + partial_, total_);
    }
    // Ends one input: its full size moves into done_ and the blocks counted so far are dropped, or
    // they would count twice. An input of 100 bytes copied as 60 and 40 reports 60, then 100, and
    // after this call still 100, now held in done_ alone.
    void Copied(std::size_t index, std::uint32_t bytes) override
    {
        static_cast<void>(index);
        done_ += bytes;
        partial_ = 0;
        progress_.Advanced(done_, total_);
    }
    bool Cancelled() override { return progress_.Cancelled(); }

private:
    Progress& progress_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    // Of the input being copied block by block.
    std::uint64_t partial_ = 0;
};

// An extraction's blocks as the document's progress.
class ExtractProgress final : public ExtractObserver {
public:
    ExtractProgress(Progress& progress, std::uint64_t total) : progress_(progress), total_(total) {}
    void Copying(std::uint64_t bytes) override
    {
        partial_ += bytes;
        progress_.Advanced(done_ + partial_, total_);
    }
    bool Cancelled() override { return progress_.Cancelled(); }
    // Not part of the observer interface: ExtractInto calls it for each entry written, since
    // Copying tells only of blocks and not of where an entry ends.
    void EntryDone(std::uint64_t size)
    {
        done_ += size;
        partial_ = 0;
        progress_.Advanced(done_, total_);
    }

private:
    Progress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t partial_ = 0;
};

// Measures files as the join's scan will: a regular file under 4 GiB.
ErrorOr<std::vector<std::uint64_t>> Measure(FileSystem& fileSystem, const std::vector<std::string>& paths)
{
    // Sizes come back in the order of `paths`, which lets callers pair them by index. The first
    // file that fails decides the error, and no sizes are returned then.
    std::vector<InputScan> scans(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        scans[i].path = paths[i];
    fileSystem.ScanInputs(scans);
    std::vector<std::uint64_t> sizes;
    sizes.reserve(paths.size());
    for (auto& scan : scans) {
        if (!scan.measured || !scan.status.ok())
            return std::move(scan.status.error());
        if (scan.size >= kFieldLimit)
            return Refusal(ErrorKind::InputTooLarge, scan.path);
        sizes.push_back(scan.size);
    }
    return sizes;
}

}  // namespace

Progress& NoProgress()
{
    // One shared object that lives until the program ends, so the reference may be kept by any
    // caller.
    static SilentProgress progress;
    return progress;
}

Document::Document(FileSystem& fileSystem, std::string path) : fileSystem_(fileSystem), path_(std::move(path)) {}
Document::~Document() = default;

OpenResult Document::Open(const std::string& path, const OpenOptions& options, Progress& progress,
                          FileSystem& fileSystem)
{
    OpenResult result;
    std::unique_ptr<NameDecoder> decoder = NameDecoder::Open(options.codepage);
    std::unique_ptr<NameCodec> codec = NameCodec::Open(options.codepage);
    // Both directions are needed: the decoder turns stored fields into shown names, the codec
    // turns typed names and file names into bytes. The error carries the code page's name in place
    // of a path, and codepageUnknown lets the caller tell this case from a file that cannot be
    // read.
    if (!decoder || !codec) {
        result.error = Error{ErrorKind::Io, options.codepage, FileSystem::kNotSupportedCode, 0};
        result.codepageUnknown = true;
        return result;
    }
    auto opened = fileSystem.OpenReadable(path);
    if (!opened.ok()) {
        result.error = std::move(opened.error());
        return result;
    }
    std::unique_ptr<ReadableFile> file = std::move(opened.value());
    // Taken before anything is read, so that a write while the directory is read shows.
    const FileTimes times = file->Times();
    // As list: the first problem refuses the file, so the check stops there.
    auto checked = CheckDirectory(*file, path, options.layout, Checking::UntilFirstProblem);
    if (!checked.ok()) {
        result.error = std::move(checked.error());
        return result;
    }
    JoinedDirectory& directory = checked.value();
    if (!directory.Valid()) {
        // The problem is copied out before the directory is moved into the result below. A refused
        // directory sets `problem` and leaves `error` empty, so a caller has to look at both when
        // there is no document.
        result.problem = directory.problems.front();
        result.chooseLayout =
            options.layout == LayoutOption::Auto && result.problem->kind == ProblemKind::UnknownLayout;
        result.directory = std::move(directory);
        return result;
    }

    // Filled on the side and put into the result only at the end, so a failure or a cancel halfway
    // leaves the caller with no document instead of a partial one.
    std::unique_ptr<Document> document(new Document(fileSystem, path));
    Document& doc = *document;
    doc.layout_ = directory.layout;
    doc.codepage_ = options.codepage;
    doc.verdict_ = Verdict{directory.layout, directory.count, directory.fileSize};
    doc.entries_.reserve(directory.count);
    bool cancelled = false;
    // The callback cannot stop the walk, so after a cancel it only skips the remaining entries,
    // and the flag is turned into an error once the walk is over. Index 0 is a multiple of
    // kOpenStep too, so a cancel is noticed before the first entry is taken.
    auto visited = ForEachEntry(*file, path, directory, [&](std::size_t index, const DirectoryEntry& entry) {
        if (cancelled)
            return;
        if (index % kOpenStep == 0) {
            progress.Advanced(index, directory.count);
            cancelled = progress.Cancelled();
        }
        DocumentEntry& shown = doc.entries_.emplace_back();
        shown.id = doc.nextId_++;
        shown.field = entry.name;
        DecodedName name = decoder->Decode(RestoreName(entry.name, directory.layout));
        shown.name = std::move(name.text);
        shown.nameComplete = name.complete;
        shown.size = entry.size;
        shown.sourceOffset = entry.offset;
    });
    if (!visited.ok()) {
        result.error = std::move(visited.error());
        return result;
    }
    if (cancelled) {
        result.error = Refusal(ErrorKind::Cancelled);
        return result;
    }
    progress.Advanced(directory.count, directory.count);
    doc.file_ = std::move(file);
    doc.openedTimes_ = times;
    doc.codec_ = std::move(codec);
    doc.decoder_ = std::move(decoder);
    doc.Renumber();
    result.document = std::move(document);
    return result;
}

// Rebuilds what is derived from entries_: the offset each entry would have if the document were
// saved now, and the place of each id. The data start depends on the number of entries, so adding
// or removing one shifts all the offsets, even those before it. With a data start of 100 and sizes
// 10 and 20, the offsets are 100 and 110. These are not the sourceOffset values, which go on
// pointing into the opened file.
void Document::Renumber()
{
    offsets_.resize(entries_.size());
    positions_.clear();
    positions_.reserve(entries_.size());
    std::uint64_t offset = DataStart(entries_.size(), layout_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        offsets_[i] = offset;
        offset += entries_[i].size;
        positions_.emplace(entries_[i].id, i);
    }
}

std::optional<std::size_t> Document::PositionOf(EntryId id) const
{
    const auto found = positions_.find(id);
    if (found == positions_.end())
        return std::nullopt;
    return found->second;
}

std::uint64_t Document::TotalSize() const
{
    std::uint64_t total = 0;
    for (const auto& entry : entries_)
        total += entry.size;
    return total;
}

// The shown name is always derived from the stored field, never kept as typed, so a name cut to
// fit its field appears cut. Call it after a change of the field or of decoder_.
void Document::Decode(DocumentEntry& entry) const
{
    DecodedName name = decoder_->Decode(RestoreName(entry.field, layout_));
    entry.name = std::move(name.text);
    entry.nameComplete = name.complete;
}

Status Document::SetCodepage(const std::string& codepage)
{
    // Both are opened before either member is replaced, so an unknown code page leaves the old
    // pair working together. The stored fields do not change, only how they are shown, and so
    // modified_ is left alone.
    std::unique_ptr<NameDecoder> decoder = NameDecoder::Open(codepage);
    std::unique_ptr<NameCodec> codec = NameCodec::Open(codepage);
    if (!decoder || !codec)
        return Error{ErrorKind::Io, codepage, FileSystem::kNotSupportedCode, 0};
    decoder_ = std::move(decoder);
    codec_ = std::move(codec);
    codepage_ = codepage;
    for (auto& entry : entries_)
        Decode(entry);
    return {};
}

Status Document::Replace(EntryId id, const std::string& path)
{
    // An id that is no longer in the document is not an error: the call does nothing and reports
    // success.
    const std::optional<std::size_t> position = PositionOf(id);
    if (!position)
        return {};
    const std::vector<std::uint64_t> sizes = TRY(Measure(fileSystem_, {path}));
    DocumentEntry& entry = entries_[*position];
    // Only the size and path are recorded; the contents are read at the next save or extraction.
    // The entry keeps its id and its name field, and the offset becomes 0 because the whole file
    // is now its data.
    entry.size = sizes.front();
    entry.file = path;
    entry.sourceOffset = 0;
    modified_ = true;
    Renumber();
    return {};
}

ErrorOr<ExtractPlan> Document::PlanAll(Folder& folder) const
{
    // The names extract writes for every entry of the file as it would be saved, so that
    // an entry is named the same however many are chosen.
    JoinedDirectory directory;
    directory.layout = layout_;
    // Built from the current entries, in their order, so that target positions match places in
    // entries_. CheckExtract and ExtractInto rely on this when they index plan.targets by
    // position.
    directory.count = static_cast<std::uint32_t>(entries_.size());
    directory.entries.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        directory.entries.push_back(DirectoryEntry{entries_[i].field, entries_[i].sourceOffset, entries_[i].size});
    ExtractPlan plan = PlanExtraction(directory, *decoder_, {});
    // The numbering depends on the folder, so a plan made for one folder should not be used for
    // another.
    TRY(NumberCaseTwinsFor(plan, folder));
    return plan;
}

ErrorOr<FolderReplaceResult> Document::ReplaceFromFolder(const std::string& folder,
                                                         const std::vector<std::string>& fileNames, Progress& progress)
{
    const std::unique_ptr<Folder> opened = TRY(fileSystem_.OpenFolder(folder));
    const ExtractPlan plan = TRY(PlanAll(*opened));
    const NameRules rules = PlatformNameRules();
    std::unordered_map<std::string, std::size_t> files;
    // File names are compared by the platform's key. When two of them share a key, emplace keeps
    // the first; the second is never marked used and ends up in unmatchedFiles.
    for (std::size_t i = 0; i < fileNames.size(); ++i)
        files.emplace(rules.Key(fileNames[i]), i);

    FolderReplaceResult result;
    std::vector<bool> used(fileNames.size(), false);
    std::vector<std::size_t> positions;
    std::vector<std::string> paths;
    for (const ExtractTarget& target : plan.targets) {
        const auto found = files.find(rules.Key(target.fileName));
        if (found == files.end()) {
            result.unmatchedEntries.push_back(target.fileName);
            continue;
        }
        used[found->second] = true;
        positions.push_back(target.index);
        // The path uses the file's own spelling, not the target's, since the two may differ while
        // having the same key.
        paths.push_back(PathInFolder(folder, fileNames[found->second]));
    }
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        if (!used[i])
            result.unmatchedFiles.push_back(fileNames[i]);
    }
    // Every file is measured before any entry changes: one that fails leaves them all.
    std::vector<std::uint64_t> sizes;
    // Measured in batches so that a cancel is noticed between them: 10000 files go as 0 to 4095,
    // 4096 to 8191 and 8192 to 9999.
    for (std::size_t first = 0; first < paths.size(); first += kOpenStep) {
        progress.Advanced(first, paths.size());
        if (progress.Cancelled())
            return Refusal(ErrorKind::Cancelled);
        const std::size_t end = std::min(first + kOpenStep, paths.size());
        const std::vector<std::string> some(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                            paths.begin() + static_cast<std::ptrdiff_t>(end));
        const std::vector<std::uint64_t> measured = TRY(Measure(fileSystem_, some));
        sizes.insert(sizes.end(), measured.begin(), measured.end());
    }
    progress.Advanced(paths.size(), paths.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
        DocumentEntry& entry = entries_[positions[k]];
        entry.size = sizes[k];
        entry.file = paths[k];
        entry.sourceOffset = 0;
    }
    result.replaced = positions.size();
    if (result.replaced > 0) {
        modified_ = true;
        Renumber();
    }
    return result;
}

ErrorOr<std::vector<EntryId>> Document::Add(const std::vector<std::string>& paths, std::optional<EntryId> after)
{
    // Measuring and encoding come first, on a separate list. One path that fails either step
    // refuses the whole call, with entries_ untouched and no id used up.
    const std::vector<std::uint64_t> sizes = TRY(Measure(fileSystem_, paths));
    std::vector<DocumentEntry> added;
    added.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The join's own name: the file's name, encoded, made into a field (cut at 40
        // bytes, and in SND with its first "." made a zero).
        const std::optional<std::string> encoded = codec_->Encode(FileNamePart(paths[i]));
        if (!encoded)
            return Refusal(ErrorKind::NameNotEncodable, paths[i]);
        DocumentEntry& entry = added.emplace_back();
        entry.field = MakeNameField(*encoded, layout_);
        Decode(entry);
        entry.size = sizes[i];
        entry.file = paths[i];
    }
    std::vector<EntryId> ids;
    for (auto& entry : added) {
        entry.id = nextId_++;
        ids.push_back(entry.id);
    }
    // Without `after`, or when that entry has gone, the new ones go to the end. Otherwise they
    // follow it in the order of `paths`: after the entry at place 2, the first new one gets place
    // 3.
    std::size_t at = entries_.size();
    if (after) {
        if (const auto position = PositionOf(*after))
            at = *position + 1;
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    if (!ids.empty())
        modified_ = true;
    Renumber();
    return ids;
}

void Document::Remove(std::span<const EntryId> ids)
{
    // Ids that are not in the document are ignored, and if none match, the document is not marked
    // as modified.
    const std::unordered_set<EntryId> gone(ids.begin(), ids.end());
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const DocumentEntry& entry) { return gone.contains(entry.id); });
    if (entries_.size() != before) {
        modified_ = true;
        Renumber();
    }
}

RenameResult Document::Rename(EntryId id, const std::string& name)
{
    const std::optional<std::size_t> position = PositionOf(id);
    if (!position)
        return {};
    if (name.empty())
        return {NameRefusal::Empty, 0};
    const std::optional<std::string> encoded = codec_->Encode(name);
    // A zero byte would end the name where a reader looks for its end.
    if (!encoded || encoded->find('\0') != std::string::npos)
        return {NameRefusal::NoForm, 0};
    // The limit is on encoded bytes, not on characters. Add cuts a long file name to fit, while a
    // typed name is refused, and the size goes back so that the caller can tell how long it was. A
    // name that fills the field exactly is accepted.
    if (encoded->size() > kNameFieldSize)
        return {NameRefusal::TooLong, encoded->size()};
    DocumentEntry& entry = entries_[*position];
    const NameField field = MakeNameField(*encoded, layout_);
    // Compared as stored bytes, so a rename that leads to the same field does not mark the
    // document as modified.
    if (field != entry.field) {
        entry.field = field;
        Decode(entry);
        modified_ = true;
    }
    return {};
}

std::vector<std::size_t> Document::SortedPositions(std::span<const EntryId> ids) const
{
    // Ids may come in any order, repeated or out of date: the result is ascending, holds each
    // place once and skips ids that are not found.
    std::vector<std::size_t> positions;
    positions.reserve(ids.size());
    for (const EntryId id : ids) {
        if (const auto position = PositionOf(id))
            positions.push_back(*position);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

bool Document::MoveUp(std::span<const EntryId> ids)
{
    // Entries already at the top stay; each other one changes places with the entry
    // above it, which is not one of them.
    bool moved = false;
    // The highest place that is not already held by a handled entry. For places 0, 2 and 3: 0
    // stays and `free` becomes 1; 2 swaps with 1 and `free` becomes 2; 3 swaps with 2. The chosen
    // entries keep their order, and a block against the top does not shuffle within itself.
    std::size_t free = 0;
    for (const std::size_t position : SortedPositions(ids)) {
        if (position > free) {
            std::swap(entries_[position - 1], entries_[position]);
            moved = true;
            free = position;
        } else {
            free = position + 1;
        }
    }
    if (moved) {
        modified_ = true;
        Renumber();
    }
    return moved;
}

bool Document::MoveDown(std::span<const EntryId> ids)
{
    bool moved = false;
    const std::vector<std::size_t> positions = SortedPositions(ids);
    std::size_t free = entries_.size();  // one past the lowest place an entry may take
    // Goes from the bottom up, the mirror of MoveUp, so that the lower entry has made room before
    // the one above it moves. With five entries and places 2 and 3 chosen, 3 moves to 4, then 2
    // moves to 3; with 3 and 4 chosen, neither moves.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const std::size_t position = *it;
        if (position + 1 < free) {
            std::swap(entries_[position + 1], entries_[position]);
            moved = true;
            free = position + 1;
        } else {
            free = position;
        }
    }
    if (moved) {
        modified_ = true;
        Renumber();
    }
    return moved;
}

Status Document::Save(Progress& progress)
{
    return SaveTo(path_, true, progress);
}

Status Document::SaveAs(const std::string& path, Progress& progress)
{
    // Another name for the opened file is a save over it, with its check.
    const std::optional<FileId> there = fileSystem_.Identify(path);
    // Compared by file identity and not by path text, because one file can be reached by several
    // paths. A default FileId identifies nothing, so it never counts as a match.
    const bool overOpened = there && file_->Id() != FileId{} && *there == file_->Id();
    return SaveTo(path, overOpened, progress);
}

Status Document::CheckUnchanged() const
{
    // The identity and the size show a file replaced or cut; a rewrite in place of the
    // same size shows only in its change times (FileTimes).
    auto reopened = fileSystem_.OpenReadable(path_);
    // The path is opened afresh because file_ may still refer to the old file after another has
    // taken its name. A file that can no longer be opened counts as changed as well.
    if (!reopened.ok())
        return Refusal(ErrorKind::SourceChanged, path_);
    const ReadableFile& now = *reopened.value();
    if (now.Id() != file_->Id() || now.Size() != file_->Size() || now.Times() != openedTimes_)
        return Refusal(ErrorKind::SourceChanged, path_);
    return {};
}

Status Document::SaveTo(const std::string& path, bool overOpened, Progress& progress)
{
    if (entries_.empty())
        return Refusal(ErrorKind::NoEntries, path);
    if (overOpened)
        TRY(CheckUnchanged());

    JoinRequest request;
    request.outputPath = path;
    request.layout = layout_;
    request.source = JoinSource{path_, file_->Id(), file_->Size()};
    request.names.reserve(entries_.size());
    request.ranges.reserve(entries_.size());
    // Inputs, names and ranges run in parallel, one of each per entry. An entry with its own file
    // gets an empty range, meaning the whole file; the others name the opened file and their slice
    // of it. The stored field is passed on as it is, so unedited names keep their exact bytes.
    for (const auto& entry : entries_) {
        request.inputs.Add(entry.file ? *entry.file : path_);
        request.names.push_back(EntryName{{}, entry.field});
        if (entry.file)
            request.ranges.emplace_back();
        else
            request.ranges.emplace_back(InputRange{entry.sourceOffset, entry.size});
    }
    SaveObserver observer(progress);
    TRY(JoinFiles(request, fileSystem_, *codec_, observer));

    // The document is now the file on disk, read again; its entries keep their
    // identities, place by place.
    OpenOptions options;
    // The layout is stated and not detected, since Auto may be unable to tell it for some files.
    options.layout = layout_ == Layout::Snd ? LayoutOption::Snd : LayoutOption::Vid;
    options.codepage = codepage_;
    // Read back without the caller's progress: the file is already written, so a cancel can no
    // longer stop the save.
    OpenResult reopened = Open(path, options, NoProgress(), fileSystem_);
    if (!reopened.document) {
        if (reopened.error)
            return std::move(*reopened.error);
        return Refusal(ErrorKind::SourceChanged, path);
    }
    Document& saved = *reopened.document;
    // Ids are copied by place, which only makes sense if both lists are equally long. Up to this
    // check no member of this document has changed.
    if (saved.entries_.size() != entries_.size())
        return Refusal(ErrorKind::SourceChanged, path);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        saved.entries_[i].id = entries_[i].id;
    path_ = path;
    verdict_ = saved.verdict_;
    file_ = std::move(saved.file_);
    openedTimes_ = saved.openedTimes_;
    // The entries read back have no files of their own, so from here on all the data comes from
    // the saved file, at its new offsets.
    entries_ = std::move(saved.entries_);
    modified_ = false;
    Renumber();
    return {};
}

ErrorOr<ExtractCheck> Document::CheckExtract(std::span<const EntryId> ids, const std::string& folder)
{
    const std::unique_ptr<Folder> opened = TRY(fileSystem_.OpenFolder(folder));
    const ExtractPlan plan = TRY(PlanAll(*opened));
    ExtractCheck check;
    for (const std::size_t position : SortedPositions(ids)) {
        const ExtractTarget& target = plan.targets[position];
        // Counts the entries found in the document, so repeated or outdated ids do not add to it.
        ++check.count;
        const NameInFolder there = TRY(opened->Lookup(target.fileName));
        if (there.kind != NameInFolder::Kind::Nothing)
            check.taken.push_back(target.fileName);
    }
    return check;
}

ExtractResult Document::Extract(std::span<const EntryId> ids, const std::string& folder, WhenTaken whenTaken,
                                Progress& progress)
{
    ExtractResult result;
    // The result is filled through a reference, so when the work fails or is cancelled, the counts
    // and the list of files already placed still reach the caller along with the error.
    auto written = ExtractInto(ids, folder, whenTaken, progress, result);
    if (!written.ok())
        result.status = std::move(written);
    return result;
}

Status Document::ExtractInto(std::span<const EntryId> ids, const std::string& folder, WhenTaken whenTaken,
                             Progress& progress, ExtractResult& result)
{
    const std::unique_ptr<Folder> opened = TRY(fileSystem_.OpenFolder(folder));
    Folder& into = *opened;
    const ExtractPlan plan = TRY(PlanAll(into));
    // Files from a downloaded file stay downloaded files, as the command line keeps them.
    if (auto mark = file_->ZoneMark())
        into.MarkNewFiles(*mark);

    // Every target is looked at before anything is written.
    std::vector<ExtractTarget> targets;
    std::uint64_t total = 0;
    const FileId sourceId = file_->Id();
    for (const std::size_t position : SortedPositions(ids)) {
        const ExtractTarget& target = plan.targets[position];
        const NameInFolder there = TRY(into.Lookup(target.fileName));
        if (there.kind != NameInFolder::Kind::Nothing) {
            const std::string path = PathInFolder(folder, target.fileName);
            if (whenTaken == WhenTaken::Refuse)
                return Refusal(ErrorKind::TargetExists, path);
            // Asked before the two checks below, so with Keep a folder of that name is counted as
            // kept and is no error. Only Replace gets past this point with a name that is taken.
            if (whenTaken == WhenTaken::Keep) {
                ++result.kept;
                continue;
            }
            if (there.kind == NameInFolder::Kind::Folder)
                return Refusal(ErrorKind::FolderInTheWay, path);
            // Replacing the opened file would destroy the data that is still being read from it.
            if (sourceId != FileId{} && there.id == sourceId)
                return Refusal(ErrorKind::TargetIsSource, path);
        }
        targets.push_back(target);
        total += entries_[position].size;
    }

    // Holds all entries, not just the chosen ones, because a target's index is a place in the
    // whole document.
    std::vector<DirectoryEntry> directory;
    directory.reserve(entries_.size());
    for (const auto& entry : entries_)
        directory.push_back(DirectoryEntry{entry.field, entry.sourceOffset, entry.size});
    const bool replace = whenTaken == WhenTaken::Replace;
    ExtractProgress watcher(progress, total);
    progress.Advanced(0, total);
    Extractor extractor(*file_, path_);
    extractor.WatchedBy(watcher);
    const std::span<const ExtractTarget> all(targets);
    // Targets are taken in runs: for A and B in the opened file, C with its own file and D in the
    // opened one, the rounds are A with B, then C, then D. Each round moves `next` past what was
    // written.
    for (std::size_t next = 0; next < all.size();) {
        if (progress.Cancelled())
            return Refusal(ErrorKind::Cancelled);
        const DocumentEntry& entry = entries_[all[next].index];
        if (entry.file) {
            // An entry replaced or added since the file was opened is still its file.
            std::unique_ptr<ReadableFile> file = TRY(fileSystem_.OpenReadable(*entry.file));
            Extractor own(*file, *entry.file);
            own.WatchedBy(watcher);
            TRY(own.Extract(DirectoryEntry{entry.field, 0, entry.size}, into, all[next].fileName, replace));
            ++result.written;
            result.placed.push_back(PlacedFile{entry.id, all[next].fileName});
            watcher.EntryDone(entry.size);
            ++next;
            continue;
        }
        // Entries of the opened file go as the command line writes them, the small ones
        // many at a time, up to the next one that is a file of its own.
        std::size_t end = next;
        while (end < all.size() && !entries_[all[end].index].file)
            ++end;
        auto done = extractor.ExtractFrom(directory, all.subspan(next, end - next), into, replace);
        // Counted before the status is looked at, so the entries written ahead of a failure in the
        // same run are still reported as placed.
        for (std::size_t i = 0; i < done.count; ++i, ++next) {
            ++result.written;
            result.placed.push_back(PlacedFile{entries_[all[next].index].id, all[next].fileName});
            watcher.EntryDone(entries_[all[next].index].size);
        }
        TRY(std::move(done.status));
    }
    return {};
}

ErrorOr<std::vector<std::string>> ListFileNames(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // The path is built from char8_t, which makes std::filesystem read the bytes as UTF-8 whatever
    // the system's narrow encoding is. The names are turned back to UTF-8 in the same way below.
    const fs::path where(std::u8string(folder.begin(), folder.end()));
    auto failed = [&](const std::error_code& code) {
        int shown = code.value();
        if (code == std::errc::no_such_file_or_directory)
            shown = IoCode::FileNotFound;
        else if (code == std::errc::permission_denied)
            shown = IoCode::AccessDenied;
        // Carries two codes: the common one for a missing folder or denied access, and the
        // system's own value beside it. For other failures both are the same.
        return Error{ErrorKind::Io, folder, shown, code.value()};
    };
    fs::directory_iterator it(where, error);
    if (error)
        return failed(error);
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return failed(error);
        // An entry whose kind cannot be determined is skipped and does not fail the listing.
        std::error_code kindError;
        if (!it->is_regular_file(kindError))
            continue;
        const std::u8string name = it->path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // A failed increment turns the iterator into the end one and so leaves the loop; this check
    // tells that from a listing that is complete.
    if (error)
        return failed(error);
    // The order in which a directory is read is unspecified, so sorting by bytes makes the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace varnel::view
