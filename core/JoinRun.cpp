#include "varnel/JoinRun.h"

#include "varnel/Coding.h"
#include "varnel/InputsOneByOne.h"
#include "varnel/ScopeGuard.h"
#include "varnel/Try.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

Error Refusal(ErrorKind kind, std::string path)
{
    return Error{kind, std::move(path), 0, 0};
}

// The directory is gathered into blocks of this size, so that many small entries
// cost a few large writes.
constexpr std::size_t kDirectoryBlockEntries = 1024;

// Inputs smaller than one block of the copy are read whole, many at a time, into one
// buffer that goes out in one write: up to this many at once and as many as fill it.
// How the platform reads them (one by one, or in one call to the system) is its own
// business. Larger ones are copied one by one, inside the kernel or block by block.
constexpr std::uint32_t kBatchedInputLimit = kCopyBufferSize;
constexpr std::size_t kReadBatch = 256;
constexpr std::size_t kScanBatch = 256;

constexpr std::size_t kBufferAlignment = 4096;
// The batch of small inputs read at once.
constexpr std::size_t kBatchBufferSize = std::size_t{1} << 20;

// The names as the directory stores them, each encoded once by the scan and cut to the
// name field, since nothing behind its 40 bytes reaches the file. They lie end to end in
// one buffer, each behind its length in one byte, and the directory's write reads them
// back in order. A name the code page leaves as it was (plain ASCII, in every code page
// offered) is only marked as such, in a bit, and taken from its path again: a million
// such inputs cost 125 KiB here, where their names would add a third to the paths.
class EncodedNames {
public:
    struct Cursor {
        std::size_t entry = 0;
        std::size_t byte = 0;
    };

    void Clear()
    {
        bytes_.clear();
        encodedApart_.clear();
    }
    void Add(std::string_view fileName, std::string_view encoded)
    {
        encoded = encoded.substr(0, kNameFieldSize);
        const bool apart = encoded != fileName.substr(0, kNameFieldSize);
        encodedApart_.push_back(apart);
        if (apart) {
            bytes_ += static_cast<char>(encoded.size());
            bytes_.append(encoded);
        }
    }
    // The name at `cursor` of the input named `fileName`, and the cursor moves on.
    std::string_view Next(Cursor& cursor, std::string_view fileName) const
    {
        if (!encodedApart_[cursor.entry++])
            return fileName.substr(0, kNameFieldSize);
        const auto size = static_cast<unsigned char>(bytes_[cursor.byte]);
        const std::string_view name = std::string_view(bytes_).substr(cursor.byte + 1, size);
        cursor.byte += 1 + size;
        return name;
    }

private:
    std::string bytes_;
    std::vector<bool> encodedApart_;
};

class JoinRun {
public:
    JoinRun(const JoinRequest& request, FileSystem& fileSystem, const NameCodec& codec, JoinObserver& observer)
        : request_(request), inputs_(request.inputs), fileSystem_(fileSystem), codec_(codec), observer_(observer)
    {
    }

    Status JoinFiles();

private:
    struct AlignedDelete {
        void operator()(std::byte* p) const;
    };

    // The heartbeat, and the end of the run where the observer says cancelled.
    Status Beat();
    Status ScanSizes();
    // Scans the inputs from `first` on, as many as one batch holds, and takes what the
    // scan learnt of them in the list's order.
    Status ScanBatch(std::size_t first, std::vector<InputScan>& batch, std::uint64_t& offset);
    // What the scan learnt of input `index`, which starts `offset` bytes into the file.
    Status Take(std::size_t index, InputScan& scan, std::uint64_t& offset);
    // The same for an input that is a range of the source.
    Status TakeRange(std::size_t index, const InputRange& range, std::uint64_t& offset);
    // Stores the name of input `index`, encoded unless the request gives its exact field.
    Status TakeName(std::size_t index, const std::string& path);
    const InputRange* RangeOf(std::size_t index) const;
    // The source, opened at its first read and checked to be the file the request read.
    ErrorOr<ReadableFile*> Source();
    // Reads `into.size()` bytes of the source from `offset`; fewer mean it changed.
    Status ReadSource(std::uint64_t offset, std::span<std::byte> into);
    // The file the scan kept open for input `index`, if any.
    std::unique_ptr<InputFile> TakeKept(std::size_t index);
    // The name input `index` is stored under, before it is encoded: its file name,
    // unless the request names it otherwise.
    std::string_view NameOf(std::size_t index, std::string_view path) const;
    // The entry's exact name field, where the request gives one.
    const NameField* ExactField(std::size_t index) const;
    // Everything from the directory to the commit; the caller discards on failure.
    Status WriteOutput(OutputFile& output);
    Status WriteDirectory(OutputFile& output);
    // Appends the small inputs from `index` on that the file system reads in one batch,
    // moving `index` and the progress past each one written.
    Status CopyBatch(std::size_t& index);
    // Appends small inputs from `index` on that are ranges of the source, in one write.
    Status CopyRangeBatch(std::size_t& index);
    // Appends one input to the output.
    Status CopyFileData(std::size_t index);
    Status CopyRangeData(std::size_t index);
    // Appends the recorded bytes of input `index` from `input` or, when it is null, from
    // the source at `offset`: inside the kernel as far as it goes, the rest through a buffer.
    Status CopyBytes(std::size_t index, InputFile* input, std::uint64_t offset, const std::string& path);

    const JoinRequest& request_;
    const PathList& inputs_;
    FileSystem& fileSystem_;
    const NameCodec& codec_;
    JoinObserver& observer_;
    OutputFile* output_ = nullptr;
    // What the scan found of each entry: its size, and which file its path named (the
    // copy reads that one or none).
    std::vector<std::uint32_t> sizes_;
    std::vector<FileId> scannedIds_;
    EncodedNames names_;
    // Files the scan left open for the copy, by index in increasing order; the copy
    // takes them in turn.
    std::vector<std::pair<std::size_t, std::unique_ptr<InputFile>>> kept_;
    std::size_t nextKept_ = 0;
    std::optional<FileId> outputId_;
    std::unique_ptr<std::byte[], AlignedDelete> batchBuffer_;
    std::unique_ptr<ReadableFile> source_;
    std::vector<InputRead> batchReads_;
    // Whether the observer has heard that the copy began, and must hear how it ends.
    bool started_ = false;
};

void JoinRun::AlignedDelete::operator()(std::byte* p) const
{
    ::operator delete[](p, std::align_val_t{kBufferAlignment});
}

Status JoinRun::Beat()
{
    observer_.Heartbeat();
    if (observer_.Cancelled())
        return Error{ErrorKind::Cancelled, {}, 0, 0};
    return {};
}

const InputRange* JoinRun::RangeOf(std::size_t index) const
{
    if (index >= request_.ranges.size() || !request_.ranges[index] || !request_.source)
        return nullptr;
    return &*request_.ranges[index];
}

Status JoinRun::ScanSizes()
{
    const std::size_t count = inputs_.size();
    // Whatever the output names now must not be read as an input: replacing it would
    // destroy the very bytes being joined.
    outputId_ = fileSystem_.Identify(request_.outputPath);
    sizes_.assign(count, 0);
    scannedIds_.assign(count, FileId{});
    names_.Clear();
    kept_.clear();
    nextKept_ = 0;
    std::uint64_t offset = DataStart(count, request_.layout);
    std::vector<InputScan> batch;
    for (std::size_t first = 0; first < count; first += kScanBatch)
        TRY(ScanBatch(first, batch, offset));
    return {};
}

Status JoinRun::ScanBatch(std::size_t first, std::vector<InputScan>& batch, std::uint64_t& offset)
{
    // Ranges of the source have nothing to scan: the request knows their sizes.
    const std::size_t end = std::min(first + kScanBatch, inputs_.size());
    batch.clear();
    for (std::size_t i = first; i < end; ++i) {
        if (RangeOf(i) == nullptr)
            batch.emplace_back().path = inputs_[i];
    }
    fileSystem_.ScanInputs(batch);
    std::size_t k = 0;
    for (std::size_t i = first; i < end; ++i) {
        if (const InputRange* range = RangeOf(i))
            TRY(TakeRange(i, *range, offset));
        else
            TRY(Take(i, batch[k++], offset));
    }
    return {};
}

Status JoinRun::TakeRange(std::size_t index, const InputRange& range, std::uint64_t& offset)
{
    const std::string& path = request_.source->path;
    if (range.size >= kFieldLimit)
        return Refusal(ErrorKind::InputTooLarge, path);
    if (offset >= kFieldLimit)
        return Refusal(ErrorKind::InputBeyond4GiB, path);
    // A range the source, as the request read it, does not hold cannot be its bytes.
    if (range.offset + range.size > request_.source->size)
        return Refusal(ErrorKind::InputChanged, path);
    sizes_[index] = static_cast<std::uint32_t>(range.size);
    observer_.Scanned(index, sizes_[index]);
    TRY(TakeName(index, path));
    offset += range.size;
    return Beat();
}

Status JoinRun::TakeName(std::size_t index, const std::string& path)
{
    const std::string_view name = NameOf(index, inputs_.View(index));
    if (ExactField(index) != nullptr) {
        // Nothing to encode; the entry still takes its bit, so that the rest line up.
        names_.Add(name, name);
        return {};
    }
    const auto encoded = codec_.Encode(name);
    if (!encoded)
        return Refusal(ErrorKind::NameNotEncodable, path);
    names_.Add(name, *encoded);
    return {};
}

ErrorOr<ReadableFile*> JoinRun::Source()
{
    if (!source_) {
        const JoinSource& source = *request_.source;
        std::unique_ptr<ReadableFile> file = TRY(fileSystem_.OpenReadable(source.path));
        // Another file under its name, or the file cut short, holds none of the entries.
        if (file->Id() != source.id || file->Size() < source.size)
            return Refusal(ErrorKind::InputChanged, source.path);
        source_ = std::move(file);
    }
    return source_.get();
}

Status JoinRun::ReadSource(std::uint64_t offset, std::span<std::byte> into)
{
    ReadableFile* source = TRY(Source());
    if (TRY(source->ReadAt(offset, into)) != into.size())
        return Refusal(ErrorKind::InputChanged, request_.source->path);
    return {};
}

Status JoinRun::Take(std::size_t index, InputScan& scan, std::uint64_t& offset)
{
    if (!scan.measured)
        return std::move(scan.status);
    const std::string& path = scan.path;
    if (scan.size >= kFieldLimit)
        return Refusal(ErrorKind::InputTooLarge, path);
    if (offset >= kFieldLimit)
        return Refusal(ErrorKind::InputBeyond4GiB, path);
    sizes_[index] = static_cast<std::uint32_t>(scan.size);
    observer_.Scanned(index, sizes_[index]);
    scannedIds_[index] = scan.id;
    if (outputId_ && scan.id == *outputId_)
        return Refusal(ErrorKind::OutputIsInput, path);
    TRY(std::move(scan.status));  // measured, and then its close failed
    if (scan.kept)
        kept_.emplace_back(index, std::move(scan.kept));
    TRY(TakeName(index, path));
    offset += scan.size;
    return Beat();
}

std::string_view JoinRun::NameOf(std::size_t index, std::string_view path) const
{
    return index < request_.names.size() ? std::string_view(request_.names[index].name) : FileNamePart(path);
}

const NameField* JoinRun::ExactField(std::size_t index) const
{
    if (index >= request_.names.size() || !request_.names[index].field)
        return nullptr;
    return &*request_.names[index].field;
}

std::unique_ptr<InputFile> JoinRun::TakeKept(std::size_t index)
{
    if (nextKept_ < kept_.size() && kept_[nextKept_].first == index)
        return std::move(kept_[nextKept_++].second);
    return nullptr;
}

Status JoinRun::JoinFiles()
{
    if (inputs_.empty())
        return {};

    // Whatever the scan left open is closed when the run ends, however it ends.
    const ScopeGuard releaseKept([this] {
        kept_.clear();
        source_.reset();
    });

    TRY(ScanSizes());

    auto created = fileSystem_.CreateOutput(request_.outputPath);
    if (!created.ok()) {
        created.error().kind = ErrorKind::OutputNotCreated;
        return std::move(created.error());
    }
    std::unique_ptr<OutputFile> output = std::move(created.value());
    // The path may have been pointed at an input since the scan looked at it.
    if (const std::optional<FileId> target = output->Target()) {
        const auto input = std::find(scannedIds_.begin(), scannedIds_.end(), *target);
        if (input != scannedIds_.end()) {
            output->Discard();
            const auto index = static_cast<std::size_t>(input - scannedIds_.begin());
            return Refusal(ErrorKind::OutputIsInput, inputs_[index]);
        }
    }
    output_ = output.get();
    Status written = WriteOutput(*output);
    output_ = nullptr;
    if (!written.ok()) {
        // Until Commit a file output only exists aside: dropping it leaves the path as it
        // was. A stream keeps what it was given, and the user must hear so.
        output->Discard();
        written.error().partialOutput = output->WroteInPlace();
        if (started_)
            observer_.Stopped(written.error());
        return written;
    }
    observer_.Done();
    return {};
}

Status JoinRun::WriteOutput(OutputFile& output)
{
    TRY(WriteDirectory(output));

    const std::size_t count = inputs_.size();
    started_ = true;
    observer_.Started(count, std::accumulate(sizes_.begin(), sizes_.end(), std::uint64_t{0}));
    for (std::size_t i = 0; i < count;) {
        const bool range = RangeOf(i) != nullptr;
        if (sizes_[i] < kBatchedInputLimit) {
            TRY(range ? CopyRangeBatch(i) : CopyBatch(i));
        } else {
            TRY(range ? CopyRangeData(i) : CopyFileData(i));
            observer_.Copied(i, sizes_[i]);
            ++i;
        }
    }
    return output.Commit();
}

Status JoinRun::WriteDirectory(OutputFile& output)
{
    const Layout layout = request_.layout;
    const std::size_t entrySize = EntrySize(layout);
    const std::size_t count = inputs_.size();

    std::vector<unsigned char> block(std::max(kCountSize, entrySize * std::min(count, kDirectoryBlockEntries)));
    auto flush = [&](std::size_t used) {
        return output.Write(std::as_bytes(std::span(block.data(), used)));
    };

    EncodeFixed32(block.data(), static_cast<std::uint32_t>(count));
    TRY(flush(kCountSize));

    // The scan has made sure every offset fits 32 bits.
    auto offset = static_cast<std::uint32_t>(DataStart(count, layout));
    std::size_t used = 0;
    EncodedNames::Cursor name;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t size = sizes_[i];
        const std::string_view stored = names_.Next(name, NameOf(i, inputs_.View(i)));
        const NameField* exact = ExactField(i);
        EncodeEntry(block.data() + used, exact != nullptr ? *exact : MakeNameField(stored, layout), offset, size,
                    layout);
        used += entrySize;
        offset += size;
        if (used + entrySize > block.size()) {
            TRY(flush(used));
            used = 0;
        }
    }
    if (used > 0)
        return flush(used);
    return {};
}

Status JoinRun::CopyBatch(std::size_t& index)
{
    // The small inputs from `index` on, as many as fill the buffer, read in one go.
    const std::size_t count = inputs_.size();
    if (!batchBuffer_)
        batchBuffer_.reset(new (std::align_val_t{kBufferAlignment}) std::byte[kBatchBufferSize]);
    std::vector<InputRead>& reads = batchReads_;
    reads.clear();
    std::size_t used = 0;
    for (std::size_t i = index; i < count && reads.size() < kReadBatch; ++i) {
        const std::uint32_t size = sizes_[i];
        if (size >= kBatchedInputLimit || used + size > kBatchBufferSize || RangeOf(i) != nullptr)
            break;
        InputRead& read = reads.emplace_back();
        read.path = inputs_[i];
        read.scannedId = scannedIds_[i];
        read.kept = TakeKept(i);
        read.into = std::span(batchBuffer_.get() + used, size);
        used += size;
    }
    fileSystem_.ReadInputs(reads);

    // Every input read whole goes out in one write, then each is told copied in turn;
    // the first one that failed ends the run there, as it would have one by one.
    std::size_t good = 0;
    std::size_t goodBytes = 0;
    while (good < reads.size() && reads[good].status.ok())
        goodBytes += reads[good++].into.size();
    TRY(output_->Write(std::span(batchBuffer_.get(), goodBytes)));
    TRY(Beat());
    for (std::size_t k = 0; k < good; ++k) {
        observer_.Copied(index, sizes_[index]);
        ++index;
    }
    if (good < reads.size())
        return std::move(reads[good].status);
    return {};
}

Status JoinRun::CopyRangeBatch(std::size_t& index)
{
    // Entries kept from the source mostly lie side by side there as here: each stretch of
    // them is one read.
    const std::size_t count = inputs_.size();
    if (!batchBuffer_)
        batchBuffer_.reset(new (std::align_val_t{kBufferAlignment}) std::byte[kBatchBufferSize]);
    std::size_t used = 0;
    std::size_t end = index;
    std::uint64_t stretchStart = 0;
    std::size_t stretchUsed = 0;
    for (; end < count && end - index < kReadBatch; ++end) {
        const InputRange* range = RangeOf(end);
        const std::uint32_t size = sizes_[end];
        if (range == nullptr || size >= kBatchedInputLimit || used + size > kBatchBufferSize)
            break;
        if (stretchStart + (used - stretchUsed) != range->offset) {
            TRY(ReadSource(stretchStart, std::span(batchBuffer_.get() + stretchUsed, used - stretchUsed)));
            stretchStart = range->offset;
            stretchUsed = used;
        }
        used += size;
    }
    TRY(ReadSource(stretchStart, std::span(batchBuffer_.get() + stretchUsed, used - stretchUsed)));
    TRY(output_->Write(std::span(batchBuffer_.get(), used)));
    TRY(Beat());
    for (; index < end; ++index)
        observer_.Copied(index, sizes_[index]);
    return {};
}

Status JoinRun::CopyFileData(std::size_t index)
{
    const std::string& path = inputs_[index];
    std::unique_ptr<InputFile> kept = TakeKept(index);
    if (!kept) {
        kept = TRY(fileSystem_.OpenForCopy(path, scannedIds_[index], sizes_[index]));
    }
    TRY(CopyBytes(index, kept.get(), 0, path));
    return kept->Close();
}

Status JoinRun::CopyRangeData(std::size_t index)
{
    TRY(Source());
    return CopyBytes(index, nullptr, RangeOf(index)->offset, request_.source->path);
}

Status JoinRun::CopyBytes(std::size_t index, InputFile* input, std::uint64_t offset, const std::string& path)
{
    const std::uint64_t size = sizes_[index];
    // Inside the kernel as far as it goes; whatever it leaves goes through the buffer.
    std::uint64_t moved = 0;
    while (moved < size) {
        const std::uint64_t want = std::min<std::uint64_t>(size - moved, kKernelCopyStep);
        const std::uint64_t step = TRY(input != nullptr ? output_->CopyFrom(*input, want)
                                                        : output_->CopyFromAt(*source_, offset + moved, want));
        if (step == 0)
            break;
        moved += step;
        observer_.Copying(index, step);
        TRY(Beat());
    }
    const std::uint64_t rest = size - std::min<std::uint64_t>(moved, size);
    // Page-aligned, so the kernel copies whole pages in and out of it.
    const std::unique_ptr<std::byte[], AlignedDelete> buffer(
        new (std::align_val_t{kBufferAlignment}) std::byte[kCopyBufferSize]);
    // Whole blocks, then the rest (possibly nothing). Exactly the recorded bytes are
    // copied: an input that grew since the scan is cut there, one that shrank is an
    // error, so the directory always matches the data.
    std::uint64_t at = offset + moved;
    auto copy = [&](std::size_t count) -> Status {
        const std::span<std::byte> block(buffer.get(), count);
        if (input != nullptr)
            TRY(ReadExactly(*input, block, path));
        else
            TRY(ReadSource(at, block));
        at += count;
        TRY(output_->Write(block));
        observer_.Copying(index, count);
        return Beat();
    };
    for (std::uint64_t i = 0; i < rest / kCopyBufferSize; ++i)
        TRY(copy(kCopyBufferSize));
    return copy(rest % kCopyBufferSize);
}

}  // namespace

Status JoinFiles(const JoinRequest& request, FileSystem& fileSystem, const NameCodec& codec, JoinObserver& observer)
{
    return JoinRun(request, fileSystem, codec, observer).JoinFiles();
}

Status JoinFiles(const JoinRequest& request, const NameCodec& codec, JoinObserver& observer)
{
    return JoinFiles(request, DefaultFileSystem(), codec, observer);
}

}  // namespace varnel
