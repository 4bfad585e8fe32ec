#include "RingInputs.h"

#include "DescriptorFile.h"
#include "Errno.h"
#include "FileSystemKind.h"
#include "InputRules.h"
#include "varnel/InputsOneByOne.h"
#include "Ring.h"
#include "SystemCalls.h"
#include "varnel/Try.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnel::posix {

namespace {

// Three operations per file fit the ring's 1,024 with room to spare.
constexpr std::size_t kChunk = 256;

// One input of a scan on its way through the ring.
struct ScanState {
    InputScan* scan = nullptr;
    int fd = -1;
    bool budgeted = false;
    Measure measure;
    struct statx st {};
};

void ScanChunk(Ring& ring, std::span<ScanState> states)
{
    // The first step opens the files to keep and measures the others by path; the second
    // measures the opened ones through their descriptors.
    for (std::size_t i = 0; i < states.size(); ++i) {
        ScanState& s = states[i];
        s.budgeted = DescriptorBudget::TakeOne();
        if (s.budgeted)
            ring.Open(s.scan->path.c_str(), kInputFlags, i);
        else
            ring.Stat(-1, s.scan->path.c_str(), &s.st, i);
    }
    ring.Complete([&](std::uint64_t i, int result) {
        ScanState& s = states[i];
        if (result < 0)
            s.measure.error = -result;
        else if (s.budgeted)
            s.fd = result;
    });
    bool opened = false;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].fd >= 0) {
            ring.Stat(states[i].fd, "", &states[i].st, i);
            opened = true;
        }
    }
    if (opened) {
        ring.Complete([&](std::uint64_t i, int result) {
            if (result < 0)
                states[i].measure.error = -result;
        });
    }
}

void TakeScanned(ScanState& s)
{
    InputScan& scan = *s.scan;
    const int error = s.measure.error;
    if (error == 0)
        s.measure = MeasureOf(s.st);
    scan.status = CheckScanned(s.measure, scan.path);
    if (!scan.status.ok()) {
        if (s.fd >= 0)
            ::close(s.fd);
        if (s.budgeted)
            DescriptorBudget::GiveBack();
        return;
    }
    scan.measured = true;
    scan.size = s.measure.size;
    scan.id = s.measure.id;
    if (s.fd >= 0)
        scan.kept = std::make_unique<DescriptorFile>(s.fd, scan.path, scan.id, scan.size, true);
    else if (s.budgeted)
        DescriptorBudget::GiveBack();
}

}  // namespace

void ScanThroughRing(Ring& ring, std::span<InputScan> scans)
{
    std::vector<ScanState> states;
    for (std::size_t first = 0; first < scans.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, scans.size() - first);
        states.assign(n, ScanState{});
        for (std::size_t i = 0; i < n; ++i)
            states[i].scan = &scans[first + i];
        ScanChunk(ring, states);
        for (ScanState& s : states)
            TakeScanned(s);
    }
}

namespace {

// One input of a read on its way through the ring. Its status is settled by the first
// failure in the plain calls' order: the open, its measure, a file that is not the one
// scanned, the read, a read that ended early, the close.
struct ReadState {
    InputRead* read = nullptr;
    int fd = -1;
    bool reopened = false;
    bool budgeted = false;
    int openError = 0;
    int statResult = 0;
    struct statx st {};
    int readResult = 0;
    // Refused a descriptor by the ring: read the one-by-one way once the round's are
    // closed, where it answers as it would have alone.
    bool oneByOne = false;
};

// Opens the inputs that the scan did not keep.
void OpenRound(Ring& ring, std::span<ReadState*> round)
{
    bool any = false;
    for (std::size_t i = 0; i < round.size(); ++i) {
        if (round[i]->reopened) {
            ring.Open(round[i]->read->path.c_str(), kInputFlags, i);
            any = true;
        }
    }
    if (!any)
        return;
    ring.Complete([&](std::uint64_t i, int result) {
        if (result >= 0)
            round[i]->fd = result;
        else if (OutOfDescriptors(-result))
            round[i]->oneByOne = true;
        else
            round[i]->openError = -result;
    });
}

// A file opened anew is measured through its descriptor in the same step as it is read;
// its bytes count only once it proves to be the file the scan saw.
void MeasureAndReadRound(Ring& ring, std::span<ReadState*> round)
{
    for (std::size_t i = 0; i < round.size(); ++i) {
        ReadState& s = *round[i];
        if (s.fd < 0)
            continue;
        if (s.reopened)
            ring.Stat(s.fd, "", &s.st, i * 2);
        if (!s.read->into.empty())
            ring.Read(s.fd, s.read->into.data(), static_cast<unsigned>(s.read->into.size()), 0, i * 2 + 1);
    }
    ring.Complete([&](std::uint64_t tag, int result) {
        ReadState& s = *round[tag / 2];
        if (tag % 2 == 0)
            s.statResult = result;
        else
            s.readResult = result;
    });
}

// What the open, the measure and the read came to, in the plain calls' order. A read
// that answered less than asked, or not at all for a passing reason, goes on plainly
// from where it stopped, as ReadUntilFull would; only a file that ends early is short.
Status Settle(ReadState& s)
{
    InputRead& read = *s.read;
    if (s.openError != 0)
        return ErrorFor(s.openError, read.path);
    if (s.reopened) {
        Measure measure;
        if (s.statResult >= 0)
            measure = MeasureOf(s.st);
        else
            measure.error = -s.statResult;
        TRY(CheckStillScanned(measure, read.path, read.scannedId, read.into.size()));
    }
    std::size_t got = 0;
    if (s.readResult >= 0)
        got = static_cast<std::size_t>(s.readResult);
    else if (s.readResult != -EINTR && s.readResult != -EAGAIN)
        return ErrorFor(-s.readResult, read.path);
    if (got < read.into.size()) {
        const std::uint64_t start = 0;
        got = TRY(ReadUntilFull(s.fd, read.into, got, &start, read.path));
    }
    if (got != read.into.size())
        return Error{ErrorKind::InputChanged, read.path, 0, 0};
    return {};
}

void CloseRound(Ring& ring, std::span<ReadState*> round)
{
    bool any = false;
    for (std::size_t i = 0; i < round.size(); ++i) {
        if (round[i]->fd >= 0) {
            ring.Close(round[i]->fd, i);
            any = true;
        }
    }
    if (any) {
        ring.Complete([&](std::uint64_t i, int result) {
            ReadState& s = *round[i];
            if (result < 0 && result != -EINTR && s.read->status.ok())
                s.read->status = ErrorFor(-result, s.read->path);
        });
    }
    for (ReadState* s : round) {
        s->fd = -1;
        if (s->budgeted)
            DescriptorBudget::GiveBack();
        s->budgeted = false;
    }
}

// One round: the inputs of `round` are read and closed, and those the ring could not
// open for want of a descriptor then read the one-by-one way.
void ReadRound(Ring& ring, std::span<ReadState*> round, FileSystem& fileSystem)
{
    OpenRound(ring, round);
    MeasureAndReadRound(ring, round);
    for (ReadState* s : round) {
        if (!s->oneByOne)
            s->read->status = Settle(*s);
    }
    CloseRound(ring, round);
    for (ReadState* s : round) {
        if (s->oneByOne)
            ReadOne(*s->read, fileSystem);
    }
}

// Each round opens no more files than the budget has room for, and no more than the
// ring holds.
void ReadInRounds(Ring& ring, std::vector<ReadState*> waiting, FileSystem& fileSystem)
{
    std::vector<ReadState*> round;
    std::vector<ReadState*> later;
    while (!waiting.empty()) {
        round.clear();
        later.clear();
        std::size_t opening = 0;
        const std::size_t room = DescriptorBudget::Free();
        for (ReadState* s : waiting) {
            if (round.size() < kChunk && (!s->reopened || opening < room)) {
                opening += s->reopened ? 1 : 0;
                round.push_back(s);
            } else {
                later.push_back(s);
            }
        }
        ReadRound(ring, round, fileSystem);
        std::swap(waiting, later);
    }
}

}  // namespace

void ReadThroughRing(Ring& ring, std::span<InputRead> reads, FileSystem& fileSystem)
{
    std::vector<ReadState> states(reads.size());
    std::vector<ReadState*> waiting;
    // Whether each device the inputs lie on is a local file system, learnt once a batch.
    std::vector<std::pair<std::uint64_t, bool>> local;
    const auto onLocal = [&](const InputRead& read, const DescriptorFile* kept) {
        const std::uint64_t device = read.scannedId.device;
        const auto known = std::find_if(local.begin(), local.end(), [&](const auto& d) { return d.first == device; });
        if (known != local.end())
            return known->second;
        const bool answer = kept != nullptr ? OnLocalFileSystem(kept->Descriptor()) : OnLocalFileSystem(read.path);
        local.emplace_back(device, answer);
        return answer;
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ReadState& s = states[i];
        s.read = &reads[i];
        auto* kept = dynamic_cast<DescriptorFile*>(reads[i].kept.get());
        if ((kept == nullptr && reads[i].kept) || !onLocal(reads[i], kept)) {
            ReadOne(reads[i], fileSystem);
            continue;
        }
        if (kept != nullptr) {
            s.budgeted = kept->Budgeted();
            s.fd = kept->Release();
            reads[i].kept.reset();
        } else {
            s.reopened = true;
        }
        waiting.push_back(&s);
    }
    ReadInRounds(ring, waiting, fileSystem);
}

}  // namespace varnel::posix
