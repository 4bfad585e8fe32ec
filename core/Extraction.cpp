#include "varnel/Extraction.h"

#include "varnel/FileNameRules.h"
#include "varnel/JoinRun.h"
#include "varnel/Try.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace varnel {

namespace {

bool IsSafeComponent(const DecodedName& name, const NameRules& rules)
{
    return name.complete && rules.Usable(name.text);
}

std::string FallbackName(std::size_t index, std::size_t count, const std::string& stored,
                         const NameDecoder& decoder, const NameRules& rules)
{
    const std::size_t width = std::to_string(count).size();
    std::string number = std::to_string(index);
    number.insert(0, width > number.size() ? width - number.size() : 0, '0');
    std::string name = "entry-" + number;
    // The extension is kept when it is itself a harmless piece of a name.
    const std::size_t dot = stored.rfind('.');
    if (dot != std::string::npos) {
        const DecodedName extension = decoder.Decode(std::string_view(stored).substr(dot + 1));
        if (IsSafeComponent(extension, rules))
            name += "." + extension.text;
    }
    return name;
}

// "name (2).ext"; a leading dot starts no extension, so ".profile" gives ".profile (2)".
std::string Numbered(const std::string& name, std::size_t number)
{
    const std::size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(number) + ")";
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Every name an entry brings is reserved first, so that a numbered name never takes one
// that a later entry carries itself. Names are compared by `key`, as the folder compares
// them: on Windows "A.txt" takes "a.txt" too.
void NumberRepeatedNames(std::vector<ExtractTarget>& targets, const std::function<std::string(std::string_view)>& key,
                         ExtractTarget::Reason reason)
{
    std::unordered_set<std::string> taken;
    for (const auto& target : targets)
        taken.insert(key(target.fileName));
    std::unordered_set<std::string> used;
    // Per name, the first number not yet tried: a number found taken stays taken, so a
    // name repeated a hundred thousand times costs as many tries, not their square.
    std::unordered_map<std::string, std::size_t> nextNumber;
    for (auto& target : targets) {
        std::string base = key(target.fileName);
        if (used.insert(base).second)
            continue;
        std::size_t& number = nextNumber.try_emplace(std::move(base), 2).first->second;
        std::string candidate = Numbered(target.fileName, number);
        std::string candidateKey = key(candidate);
        while (taken.contains(candidateKey) || used.contains(candidateKey)) {
            candidate = Numbered(target.fileName, ++number);
            candidateKey = key(candidate);
        }
        ++number;
        target.fileName = std::move(candidate);
        target.reason = reason;
        used.insert(std::move(candidateKey));
    }
}

// Names are nearly always distinct; a sorted list of views shows that at a fraction of
// the memory that numbering repeated names takes. Where case tells no names apart, the
// names' keys are compared instead.
bool AllDistinct(const std::vector<ExtractTarget>& targets, const NameRules& rules)
{
    if (rules.ignoreCase) {
        std::unordered_set<std::string> keys;
        for (const auto& target : targets) {
            if (!keys.insert(rules.Key(target.fileName)).second)
                return false;
        }
        return true;
    }
    std::vector<std::string_view> sorted;
    sorted.reserve(targets.size());
    for (const auto& target : targets)
        sorted.emplace_back(target.fileName);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

}  // namespace

ExtractPlan PlanExtraction(const JoinedDirectory& directory, const NameDecoder& decoder,
                           const std::vector<std::string>& selection, const NameRules& rules)
{
    ExtractPlan plan;
    const std::unordered_set<std::string> wanted(selection.begin(), selection.end());
    std::unordered_set<std::string> matched;
    if (selection.empty())
        plan.targets.reserve(directory.entries.size());

    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const std::string stored = RestoreName(directory.entries[i].name, directory.layout);
        DecodedName decoded = decoder.Decode(stored);
        if (!wanted.empty()) {
            if (!wanted.contains(decoded.text))
                continue;
            matched.insert(decoded.text);
        }
        ExtractTarget target;
        target.index = i;
        if (IsSafeComponent(decoded, rules)) {
            target.fileName = decoded.text;
        } else {
            target.fileName = FallbackName(i, directory.entries.size(), stored, decoder, rules);
            target.reason = ExtractTarget::Reason::Unsafe;
        }
        target.storedName = std::move(decoded.text);
        plan.targets.push_back(std::move(target));
    }

    if (!AllDistinct(plan.targets, rules)) {
        const auto key = [&rules](std::string_view name) { return rules.Key(name); };
        NumberRepeatedNames(plan.targets, key, ExtractTarget::Reason::Duplicate);
    }

    for (const auto& name : selection) {
        if (!matched.contains(name) &&
            std::find(plan.unmatched.begin(), plan.unmatched.end(), name) == plan.unmatched.end())
            plan.unmatched.push_back(name);
    }
    return plan;
}

namespace {

bool MayHaveCaseTwins(const ExtractPlan& plan)
{
    // Hashes are enough: one shared by two names that are no twins costs only a trial
    // of the folder.
    std::vector<std::size_t> hashes;
    hashes.reserve(plan.targets.size());
    for (const auto& target : plan.targets)
        hashes.push_back(std::hash<std::string>{}(UpperCaseName(target.fileName)));
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

}  // namespace

Status NumberCaseTwinsFor(ExtractPlan& plan, Folder& folder, const NameRules& rules)
{
    if (rules.ignoreCase || !MayHaveCaseTwins(plan))
        return {};
    if (TRY(folder.NamesIgnoreCase()))
        NumberRepeatedNames(plan.targets, UpperCaseName, ExtractTarget::Reason::CaseTwin);
    return {};
}

Extractor::Extractor(ReadableFile& joined, std::string joinedPath)
    : joined_(joined), joinedPath_(std::move(joinedPath)), buffer_(new std::byte[kCopyBufferSize])
{
}

Extractor::~Extractor() = default;

Status Extractor::Extract(const DirectoryEntry& entry, Folder& folder, const std::string& fileName, bool replace)
{
    const std::unique_ptr<OutputFile> output =
        TRY(folder.MakeFile(fileName, replace ? Placing::Replace : Placing::NeverReplace));
    Status copied = entry.size < kCopyBufferSize ? CopySmall(entry, *output) : CopyLarge(entry, *output);
    if (!copied.ok()) {
        output->Discard();
        return copied;
    }
    return output->Commit();
}

Extractor::Written Extractor::ExtractFrom(const std::vector<DirectoryEntry>& entries,
                                          std::span<const ExtractTarget> targets, Folder& folder, bool replace)
{
    const DirectoryEntry& first = entries[targets.front().index];
    const auto alone = [&]() -> Written {
        Status status = Extract(first, folder, targets.front().fileName, replace);
        return {status.ok() ? 1U : 0U, std::move(status)};
    };
    if (first.size >= kCopyBufferSize)
        return alone();
    // A read that failed or a file cut short: the entry fails as it would alone, once
    // its file is made.
    if (!FillWindow(first).ok() || !InWindow(first))
        return alone();

    const Placing placing = replace ? Placing::Replace : Placing::NeverReplace;
    batch_.clear();
    for (const ExtractTarget& target : targets) {
        const DirectoryEntry& entry = entries[target.index];
        if (!batch_.empty() && target.reason != ExtractTarget::Reason::AsStored)
            break;
        if (!InWindow(entry))
            break;
        batch_.push_back(NewFile{target.fileName, WindowBytes(entry), placing, {}});
    }
    Written written{folder.MakeFiles(batch_), {}};
    if (written.count < batch_.size())
        written.status = std::move(batch_[written.count].status);
    return written;
}

bool Extractor::InWindow(const DirectoryEntry& entry) const
{
    return entry.offset >= windowStart_ && entry.offset + entry.size <= windowStart_ + windowSize_;
}

std::span<const std::byte> Extractor::WindowBytes(const DirectoryEntry& entry) const
{
    // Within the window, so its size fits the buffer's.
    return {buffer_.get() + (entry.offset - windowStart_), static_cast<std::size_t>(entry.size)};
}

Status Extractor::FillWindow(const DirectoryEntry& entry)
{
    // Small entries lie side by side: one read fills the buffer with the next entries
    // too, so that many small files cost one read for a buffer's worth of them.
    if (InWindow(entry))
        return {};
    windowSize_ = 0;
    const std::uint64_t size = joined_.Size();
    const std::uint64_t wanted = std::min<std::uint64_t>(kCopyBufferSize, size - std::min<std::uint64_t>(entry.offset, size));
    const std::size_t read =
        TRY(joined_.ReadAt(entry.offset, std::span<std::byte>(buffer_.get(), static_cast<std::size_t>(wanted))));
    windowStart_ = entry.offset;
    windowSize_ = read;
    return {};
}

Status Extractor::CopySmall(const DirectoryEntry& entry, OutputFile& output)
{
    TRY(FillWindow(entry));
    if (!InWindow(entry))
        return Error{ErrorKind::DataMissing, joinedPath_, 0, 0};
    return output.Write(WindowBytes(entry));
}

Status Extractor::CopyLarge(const DirectoryEntry& entry, OutputFile& output)
{
    windowSize_ = 0;
    // Between steps the observer hears how far the copy is, and may stop it.
    const auto step = [this](std::uint64_t bytes) -> Status {
        if (observer_ == nullptr)
            return {};
        observer_->Copying(bytes);
        if (observer_->Cancelled())
            return Error{ErrorKind::Cancelled, {}, 0, 0};
        return {};
    };
    // Inside the kernel as far as it goes; whatever it leaves goes through the buffer.
    std::uint64_t done = 0;
    while (done < entry.size) {
        const std::uint64_t want = std::min<std::uint64_t>(entry.size - done, kKernelCopyStep);
        const std::uint64_t moved = TRY(output.CopyFromAt(joined_, entry.offset + done, want));
        if (moved == 0)
            break;
        done += std::min(moved, want);
        TRY(step(moved));
    }
    std::uint64_t offset = entry.offset + done;
    std::uint64_t left = entry.size - done;
    while (left > 0) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferSize));
        const std::span<std::byte> block(buffer_.get(), size);
        // Fewer bytes: the file was cut short since its directory was read.
        if (TRY(joined_.ReadAt(offset, block)) != size)
            return Error{ErrorKind::DataMissing, joinedPath_, 0, 0};
        TRY(output.Write(block));
        offset += size;
        left -= size;
        TRY(step(size));
    }
    return {};
}

namespace {

// Every target is looked at before anything is written.
Status CheckTargets(const ExtractPlan& plan, Folder& folder, const ExtractSource& source,
                    const ExtractRequest& request)
{
    const FileId sourceId = source.file.Id();
    for (const auto& target : plan.targets) {
        const NameInFolder there = TRY(folder.Lookup(target.fileName));
        if (there.kind == NameInFolder::Kind::Nothing)
            continue;
        const std::string path = PathInFolder(request.folder, target.fileName);
        if (!request.overwrite)
            return Error{ErrorKind::TargetExists, path, 0, 0};
        // A file cannot take a folder's place; finding that out at its turn would leave
        // the entries before it written and the rest not.
        if (there.kind == NameInFolder::Kind::Folder)
            return Error{ErrorKind::FolderInTheWay, path, 0, 0};
        if (sourceId != FileId{} && there.id == sourceId)
            return Error{ErrorKind::TargetIsSource, path, 0, 0};
    }
    return {};
}

}  // namespace

ErrorOr<std::vector<std::string>> ExtractEntries(FileSystem& files, const ExtractSource& source,
                                                 const ExtractRequest& request, ExtractObserver& observer)
{
    ExtractPlan plan = PlanExtraction(source.directory, source.decoder, request.selection, request.rules);
    const std::unique_ptr<Folder> opened = TRY(files.OpenFolder(request.folder));
    Folder& folder = *opened;
    if (request.keepZoneMark) {
        if (auto mark = source.file.ZoneMark())
            folder.MarkNewFiles(*mark);
    }
    TRY(NumberCaseTwinsFor(plan, folder, request.rules));
    TRY(CheckTargets(plan, folder, source, request));

    observer.Started(plan.targets.size());
    Extractor extractor(source.file, source.path);
    extractor.WatchedBy(observer);
    const std::span<const ExtractTarget> targets(plan.targets);
    for (std::size_t next = 0; next < targets.size();) {
        if (observer.Cancelled())
            return Error{ErrorKind::Cancelled, {}, 0, 0};
        if (targets[next].reason != ExtractTarget::Reason::AsStored)
            observer.Renamed(targets[next]);
        auto done = extractor.ExtractFrom(source.directory.entries, targets.subspan(next), folder, request.overwrite);
        for (std::size_t i = 0; i < done.count; ++i, ++next)
            observer.Extracted(targets[next], source.directory.entries[targets[next].index].size);
        TRY(std::move(done.status));
    }
    return std::move(plan.unmatched);
}

}  // namespace varnel
