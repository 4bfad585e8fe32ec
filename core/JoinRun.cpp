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

    Status ScanSizes();
    // Scans the inputs from `first` on, as many as one batch holds, and takes what the
    // scan learnt of them in the list's order.
    Status ScanBatch(std::size_t first, std::vector<InputScan>& batch, std::uint64_t& offset);
    // What the scan learnt of input `index`, which starts `offset` bytes into the file.
    Status Take(std::size_t index, InputScan& scan, std::uint64_t& offset);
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
    // Appends one input to the output.
    Status CopyFileData(std::size_t index);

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
    std::vector<InputRead> batchReads_;
    // Whether the observer has heard that the copy began, and must hear how it ends.
    bool started_ = false;
};

void JoinRun::AlignedDelete::operator()(std::byte* p) const
{
    ::operator delete[](p, std::align_val_t{kBufferAlignment});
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
    for (std::size_t first = 0; first < count; first += kScanBatch) {
        if (auto scanned = ScanBatch(first, batch, offset); !scanned.ok())
            return scanned;
    }
    return {};
}

Status JoinRun::ScanBatch(std::size_t first, std::vector<InputScan>& batch, std::uint64_t& offset)
{
    batch.clear();
    batch.resize(std::min(kScanBatch, inputs_.size() - first));
    for (std::size_t k = 0; k < batch.size(); ++k)
        batch[k].path = inputs_[first + k];
    fileSystem_.ScanInputs(batch);
    for (std::size_t k = 0; k < batch.size(); ++k) {
        if (auto taken = Take(first + k, batch[k], offset); !taken.ok())
            return taken;
    }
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
    if (!scan.status.ok())
        return std::move(scan.status);  // measured, and then its close failed
    if (scan.kept)
        kept_.emplace_back(index, std::move(scan.kept));
    const std::string_view name = NameOf(index, path);
    if (ExactField(index) != nullptr) {
        // Nothing to encode; the entry still takes its bit, so that the rest line up.
        names_.Add(name, name);
    } else {
        const auto encoded = codec_.Encode(name);
        if (!encoded)
            return Refusal(ErrorKind::NameNotEncodable, path);
        names_.Add(name, *encoded);
    }
    offset += scan.size;
    observer_.Heartbeat();
    return {};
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
    const ScopeGuard releaseKept([this] { kept_.clear(); });

    if (auto scanned = ScanSizes(); !scanned.ok())
        return scanned;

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
    if (auto written = WriteDirectory(output); !written.ok())
        return written;

    const std::size_t count = inputs_.size();
    started_ = true;
    observer_.Started(count, std::accumulate(sizes_.begin(), sizes_.end(), std::uint64_t{0}));
    for (std::size_t i = 0; i < count;) {
        Status copied;
        if (sizes_[i] < kBatchedInputLimit) {
            copied = CopyBatch(i);
        } else if (copied = CopyFileData(i); copied.ok()) {
            observer_.Copied(i, sizes_[i]);
            ++i;
        }
        if (!copied.ok())
            return copied;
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
    if (auto written = flush(kCountSize); !written.ok())
        return written;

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
            if (auto written = flush(used); !written.ok())
                return written;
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
        if (size >= kBatchedInputLimit || used + size > kBatchBufferSize)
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
    if (auto written = output_->Write(std::span(batchBuffer_.get(), goodBytes)); !written.ok())
        return written;
    observer_.Heartbeat();
    for (std::size_t k = 0; k < good; ++k) {
        observer_.Copied(index, sizes_[index]);
        ++index;
    }
    if (good < reads.size())
        return std::move(reads[good].status);
    return {};
}

Status JoinRun::CopyFileData(std::size_t index)
{
    const std::string& path = inputs_[index];
    std::unique_ptr<InputFile> kept = TakeKept(index);
    if (!kept) {
        kept = TRY(fileSystem_.OpenForCopy(path, scannedIds_[index], sizes_[index]));
    }
    InputFile& input = *kept;

    const std::uint32_t size = sizes_[index];
    // Inside the kernel as far as it goes; whatever it leaves goes through the buffer.
    std::uint64_t moved = 0;
    while (moved < size) {
        const std::uint64_t step = TRY(output_->CopyFrom(input, std::min<std::uint64_t>(size - moved, kKernelCopyStep)));
        if (step == 0)
            break;
        moved += step;
        observer_.Heartbeat();
    }
    const std::uint64_t rest = size - std::min<std::uint64_t>(moved, size);
    // Page-aligned, so the kernel copies whole pages in and out of it.
    const std::unique_ptr<std::byte[], AlignedDelete> buffer(
        new (std::align_val_t{kBufferAlignment}) std::byte[kCopyBufferSize]);
    // Whole blocks, then the rest (possibly nothing). Exactly the recorded bytes are
    // copied: an input that grew since the scan is cut there, one that shrank is an
    // error, so the directory always matches the data.
    auto copy = [&](std::size_t count) -> Status {
        const std::span<std::byte> block(buffer.get(), count);
        if (auto read = ReadExactly(input, block, path); !read.ok())
            return read;
        auto written = output_->Write(block);
        observer_.Heartbeat();
        return written;
    };
    for (std::uint64_t i = 0; i < rest / kCopyBufferSize; ++i) {
        if (auto copied = copy(kCopyBufferSize); !copied.ok())
            return copied;
    }
    if (auto copied = copy(rest % kCopyBufferSize); !copied.ok())
        return copied;
    return input.Close();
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
