#include "JoinRun.h"

#include "Coding.h"

#include <algorithm>
#include <memory>
#include <new>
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

// Inputs below this size are read in batches where the file system offers it (larger
// ones are copied inside the kernel or through the copy buffer one by one), up to this
// many at once and as many as fill the buffer.
constexpr std::uint32_t kBatchedInputLimit = 128 * 1024;
constexpr std::size_t kReadBatch = 256;
constexpr std::size_t kScanBatch = 256;

}  // namespace

void JoinRun::AlignedDelete::operator()(std::byte* p) const
{
    ::operator delete[](p, std::align_val_t{kBufferAlignment});
}

JoinRun::JoinRun(JoinHost& host, FileSystem& fileSystem, const NameCodec& codec)
    : host_(host), fileSystem_(fileSystem), codec_(codec)
{
}

Status JoinRun::ScanSizes(Layout layout)
{
    const std::size_t count = host_.EntryCount();
    // Whatever the output names now must not be read as an input: replacing it would
    // destroy the very bytes being joined.
    const std::optional<FileId> outputId = fileSystem_.Identify(host_.OutputPath());

    scannedIds_.assign(count, FileId{});
    // The files kept are always the first ones, so the list holds no more than those.
    kept_.clear();
    const std::size_t keepable = fileSystem_.ScanFilesKeptForCopy();
    std::uint64_t offset = DataStart(count, layout);
    // What the scan learnt of one input, in the list's order.
    auto take = [&](std::size_t i, const std::string& path, std::uint64_t size, FileId id) -> Status {
        if (size >= kFieldLimit)
            return Refusal(ErrorKind::InputTooLarge, path);
        if (offset >= kFieldLimit)
            return Refusal(ErrorKind::InputBeyond4GiB, path);
        host_.SetEntrySize(i, static_cast<std::uint32_t>(size));
        scannedIds_[i] = id;
        if (outputId && id == *outputId)
            return Refusal(ErrorKind::OutputIsInput, path);
        return {};
    };
    auto named = [&](const std::string& path, std::uint64_t size) -> Status {
        if (!codec_.Encode(FileNamePart(path)))
            return Refusal(ErrorKind::NameNotEncodable, path);
        offset += size;
        host_.Heartbeat();
        return {};
    };

    if (fileSystem_.BatchesSmallFiles()) {
        std::vector<InputScan> batch;
        for (std::size_t first = 0; first < count; first += kScanBatch) {
            batch.clear();
            batch.resize(std::min(kScanBatch, count - first));
            for (std::size_t k = 0; k < batch.size(); ++k) {
                batch[k].path = host_.EntryPath(first + k);
                batch[k].keep = first + k < keepable;
            }
            fileSystem_.ScanInputs(batch);
            for (std::size_t k = 0; k < batch.size(); ++k) {
                InputScan& scan = batch[k];
                if (!scan.status.ok())
                    return std::move(scan.status);
                if (auto taken = take(first + k, scan.path, scan.size, scan.id); !taken.ok())
                    return taken;
                if (scan.file)
                    kept_.push_back(std::move(scan.file));
                if (auto checked = named(scan.path, scan.size); !checked.ok())
                    return checked;
            }
        }
        return {};
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = host_.EntryPath(i);
        auto opened = fileSystem_.OpenForScan(path);
        if (!opened.ok())
            return std::move(opened.error());
        InputFile& file = *opened.value();

        const std::uint64_t size = file.Size();
        if (auto taken = take(i, path, size, file.Id()); !taken.ok())
            return taken;
        if (kept_.size() < keepable) {
            kept_.push_back(std::move(opened.value()));
        } else if (auto closed = file.Close(); !closed.ok()) {
            return closed;
        }
        if (auto checked = named(path, size); !checked.ok())
            return checked;
    }
    return {};
}

Status JoinRun::JoinFiles()
{
    const std::size_t count = host_.EntryCount();
    if (count == 0)
        return {};

    // Whatever the scan left open is closed when the run ends, however it ends.
    struct ReleaseKept {
        std::vector<std::unique_ptr<InputFile>>& kept;
        ~ReleaseKept() { kept.clear(); }
    } releaseKept{kept_};

    if (auto scanned = ScanSizes(LayoutFromChoice(host_.LayoutChoice())); !scanned.ok())
        return scanned;

    auto created = fileSystem_.CreateOutput(host_.OutputPath());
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
            return Refusal(ErrorKind::OutputIsInput, host_.EntryPath(index));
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
        return written;
    }
    host_.Message(kDoneMessage);
    host_.SetProgressPosition(0);
    return {};
}

Status JoinRun::WriteOutput(OutputFile& output)
{
    if (auto written = WriteDirectory(output); !written.ok())
        return written;

    const std::size_t count = host_.EntryCount();
    host_.SetProgressMaximum(count);
    const bool batches = fileSystem_.BatchesSmallFiles();
    for (std::size_t i = 0; i < count;) {
        Status copied;
        if (batches && host_.EntrySize(i) < kBatchedInputLimit) {
            copied = CopyBatch(i);
        } else if (copied = CopyFileData(i); copied.ok()) {
            ++i;
            host_.SetProgressPosition(i);
            host_.Repaint();
        }
        if (!copied.ok()) {
            // A bar left part way would read as a run that is still going.
            if (i > 0)
                host_.SetProgressPosition(0);
            return copied;
        }
    }
    if (auto committed = output.Commit(); !committed.ok()) {
        host_.SetProgressPosition(0);
        return committed;
    }
    return {};
}

Status JoinRun::WriteDirectory(OutputFile& output)
{
    const Layout layout = LayoutFromChoice(host_.LayoutChoice());
    const std::size_t entrySize = EntrySize(layout);
    const std::size_t count = host_.EntryCount();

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
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = host_.EntryPath(i);
        const auto encoded = codec_.Encode(FileNamePart(path));
        if (!encoded)
            return Refusal(ErrorKind::NameNotEncodable, path);
        const std::uint32_t size = host_.EntrySize(i);
        EncodeEntry(block.data() + used, MakeNameField(*encoded, layout), offset, size, layout);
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
    const std::size_t count = host_.EntryCount();
    if (!batchBuffer_)
        batchBuffer_.reset(new (std::align_val_t{kBufferAlignment}) std::byte[kBatchBufferSize]);
    std::vector<InputRead>& reads = batchReads_;
    reads.clear();
    std::size_t used = 0;
    for (std::size_t i = index; i < count && reads.size() < kReadBatch; ++i) {
        const std::uint32_t size = host_.EntrySize(i);
        if (size >= kBatchedInputLimit || used + size > kBatchBufferSize || i >= scannedIds_.size())
            break;
        InputRead& read = reads.emplace_back();
        read.path = host_.EntryPath(i);
        read.scannedId = scannedIds_[i];
        if (i < kept_.size())
            read.kept = std::move(kept_[i]);
        read.into = std::span(batchBuffer_.get() + used, size);
        used += size;
    }
    fileSystem_.ReadInputs(reads);

    // Every input read whole goes out in one write, then progress moves once per input;
    // the first one that failed ends the run there, as it would have one by one.
    std::size_t good = 0;
    std::size_t goodBytes = 0;
    while (good < reads.size() && reads[good].status.ok())
        goodBytes += reads[good++].into.size();
    if (auto written = output_->Write(std::span(batchBuffer_.get(), goodBytes)); !written.ok())
        return written;
    host_.Heartbeat();
    for (std::size_t k = 0; k < good; ++k) {
        ++index;
        host_.SetProgressPosition(index);
        host_.Repaint();
    }
    if (good < reads.size())
        return std::move(reads[good].status);
    return {};
}

Status JoinRun::CopyFileData(std::size_t index)
{
    const std::string path = host_.EntryPath(index);
    if (index >= scannedIds_.size())
        return Refusal(ErrorKind::InputChanged, path);
    std::unique_ptr<InputFile> kept = index < kept_.size() ? std::move(kept_[index]) : nullptr;
    if (!kept) {
        auto opened = fileSystem_.OpenForCopy(path, scannedIds_[index], host_.EntrySize(index));
        if (!opened.ok())
            return std::move(opened.error());
        kept = std::move(opened.value());
    }
    InputFile& input = *kept;

    const std::uint32_t size = host_.EntrySize(index);
    // Inside the kernel as far as it goes; whatever it leaves goes through the buffer.
    std::uint64_t moved = 0;
    while (moved < size) {
        auto step = output_->CopyFrom(input, std::min<std::uint64_t>(size - moved, kKernelCopyStep));
        if (!step.ok())
            return std::move(step.error());
        if (step.value() == 0)
            break;
        moved += step.value();
        host_.Heartbeat();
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
        auto read = input.Read(block);
        if (!read.ok())
            return std::move(read.error());
        if (read.value() != count)
            return Refusal(ErrorKind::InputChanged, path);
        auto written = output_->Write(block);
        host_.Heartbeat();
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

Status JoinFiles(JoinHost& host, const NameCodec& codec)
{
    return JoinRun(host, DefaultFileSystem(), codec).JoinFiles();
}

}  // namespace varnel
