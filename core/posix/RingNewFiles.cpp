#include "RingNewFiles.h"

#include "posix/BlockWriter.h"
#include "Errno.h"
#include "SystemCalls.h"
#include "varnel/FileNameRules.h"
#include "NewFileRules.h"
#include "Ring.h"
#include "TempFiles.h"
#include "varnel/Try.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnel::posix {

namespace {

// Files handed to the ring at once: a few hundred share each call, and the largest
// batch of 1 KiB files fills the extractor's buffer long before that.
constexpr std::size_t kRingBatch = 256;

// Whether the ring may make the file: a nameless one that the plain calls, too, would
// name before closing it. A name that is no single component gets its error from them.
bool RingMakes(FolderHandle& folder, const NewFile& file)
{
    return folder.nameless && NamelessPossible() && IsSinglePathComponent(file.name) &&
           NamedBeforeClosing(folder, file.placing);
}

// What the ring's write left of a file's bytes, from `done` on, by plain calls.
Status WriteRest(int fd, std::span<const std::byte> bytes, std::size_t done, const std::string& shownPath)
{
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        done += TRY(BytesWritten(n < 0 ? -errno : n, shownPath));
    }
    return {};
}

// A file named after one whose link failed loses its name again, as the plain calls
// would never have given it; only while the name is still that very file's.
void Unname(int folder, const std::string& name, int fd)
{
    struct stat named {};
    struct stat own {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &own) == 0 &&
        IdOf(named) == IdOf(own))
        ::unlinkat(folder, name.c_str(), 0);
}

// One batch: four calls for all of its files, each waiting for the one before. The
// nameless files are made (with their final mode: nobody can open them meanwhile), their
// bytes written, the complete ones named in order, and all of them closed. A file is
// named before it is closed, which a close on a network or FUSE file system could belie
// by reporting a write lost; that is why the ring only makes files where the plain calls
// name them in that order too (RingMakes).
class RingBatch {
public:
    RingBatch(Ring& ring, FolderHandle& folder, const std::string& path, std::span<NewFile> files)
        : ring_(ring), folder_(folder), path_(path), files_(files), fds_(files.size(), -1),
          results_(files.size(), 0), stop_(files.size())
    {
    }

    // How many of the files, from the first, were made. The one it stopped at has its
    // status set, unless it goes the one-by-one way (`leftOver`): the folder turned out
    // to take no nameless files, or there was no descriptor left for it while the
    // batch's were open. Alone it answers as it would have anyway.
    std::size_t Run(bool& leftOver)
    {
        Make();
        if (healthy_)
            Write();
        if (healthy_)
            Name();
        Close();
        return Settle(leftOver);
    }

private:
    enum class Left { Failed, OneByOne };

    void Make();
    void Write();
    void Name();
    void Close();
    std::size_t Settle(bool& leftOver);
    void Complete();
    void StopAt(std::size_t i, Left left, std::optional<Error> why = std::nullopt);
    std::string Shown(std::size_t i) const { return PathInFolder(path_, files_[i].name); }

    Ring& ring_;
    FolderHandle& folder_;
    const std::string& path_;
    std::span<NewFile> files_;
    std::vector<int> fds_;
    // Each file's answer to the step last taken.
    std::vector<int> results_;
    // The first file that failed or is left over, and why.
    std::size_t stop_;
    Left left_ = Left::Failed;
    std::optional<Error> why_;
    // The folder answered that it takes no nameless files.
    bool folderTakesNone_ = false;
    // A ring whose call failed takes nothing more: the steps left are skipped, and the
    // files' descriptors closed plainly.
    bool healthy_ = true;
};

void RingBatch::Complete()
{
    std::fill(results_.begin(), results_.end(), 0);
    ring_.Complete([this](std::uint64_t i, int result) { results_[i] = result; });
    healthy_ = Ring::Get() != nullptr;
}

// Ends the batch at file `i`, unless it ended before it.
void RingBatch::StopAt(std::size_t i, Left left, std::optional<Error> why)
{
    if (i >= stop_)
        return;
    stop_ = i;
    left_ = left;
    why_ = std::move(why);
}

void RingBatch::Make()
{
    for (std::size_t i = 0; i < files_.size(); ++i)
        ring_.OpenNameless(folder_.fd, folder_.fileMode, i);
    Complete();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const int result = results_[i];
        switch (JudgeNameless(result)) {
        case NamelessMade::Made:
            fds_[i] = result;
            break;
        case NamelessMade::NoneHere:
            folderTakesNone_ = true;
            StopAt(i, Left::OneByOne);
            break;
        case NamelessMade::Failed:
            if (OutOfDescriptors(-result))
                StopAt(i, Left::OneByOne);
            else
                StopAt(i, Left::Failed, ErrorFor(-result, Shown(i)));
            break;
        }
    }
}

void RingBatch::Write()
{
    for (std::size_t i = 0; i < stop_; ++i) {
        const std::span<const std::byte> bytes = files_[i].bytes;
        if (!bytes.empty())
            ring_.Write(fds_[i], bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0,
                        i);
    }
    Complete();
    for (std::size_t i = 0; i < stop_; ++i) {
        const std::span<const std::byte> bytes = files_[i].bytes;
        if (bytes.empty())
            continue;
        auto took = BytesWritten(results_[i], Shown(i));
        if (!took.ok()) {
            StopAt(i, Left::Failed, std::move(took.error()));
        } else if (Status rest = WriteRest(fds_[i], bytes, took.value(), Shown(i)); !rest.ok()) {
            StopAt(i, Left::Failed, std::move(rest.error()));
        }
    }
}

// Names the files in one chain, in order, as LinkNameless would. The kernel goes on
// after a link that failed, so the files named after it lose their names again. Where
// the kernel refuses a link by the descriptor, every link of the chain fails: the first
// file goes the one-by-one way, which links by the path from then on, and the others are
// made again after it.
void RingBatch::Name()
{
    const std::size_t end = stop_;
    const bool byDescriptor = LinksByDescriptor();
    std::vector<std::string> selves;
    if (!byDescriptor) {
        selves.reserve(end);
        for (std::size_t i = 0; i < end; ++i)
            selves.push_back(DescriptorPath(fds_[i]));
    }
    for (std::size_t i = 0; i < end; ++i)
        ring_.Link(fds_[i], byDescriptor ? "" : selves[i].c_str(), folder_.fd, files_[i].name.c_str(), i,
                   i + 1 < end);
    Complete();
    for (std::size_t i = 0; i < end; ++i) {
        const int result = results_[i];
        if (result == 0)
            continue;
        for (std::size_t after = i + 1; after < end; ++after) {
            if (results_[after] == 0)
                Unname(folder_.fd, files_[after].name, fds_[after]);
        }
        if (byDescriptor && LinkByPathInstead(-result))
            StopAt(i, Left::OneByOne);
        else
            StopAt(i, Left::Failed, NamingFailed(-result, Shown(i)));
        break;
    }
}

// Named or not, none keeps its descriptor; a nameless one is gone with it.
void RingBatch::Close()
{
    std::vector<bool> closed(files_.size(), false);
    if (healthy_) {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (fds_[i] >= 0)
                ring_.Close(fds_[i], i);
        }
        ring_.Complete([&](std::uint64_t i, int result) {
            // On these file systems a close fails only where the ring never ran it.
            closed[i] = result == 0;
        });
        healthy_ = Ring::Get() != nullptr;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (fds_[i] >= 0 && !closed[i] && !healthy_)
            ::close(fds_[i]);
    }
}

std::size_t RingBatch::Settle(bool& leftOver)
{
    leftOver = false;
    if (stop_ == files_.size())
        return stop_;
    if (folderTakesNone_)
        folder_.nameless = false;
    if (left_ == Left::Failed)
        files_[stop_].status = std::move(*why_);
    else
        leftOver = true;
    return stop_;
}

}  // namespace

std::size_t CreateNewFiles(FolderHandle& folder, const std::string& path, std::span<NewFile> files,
                           const MakeOneByOne& oneByOne)
{
    Ring* ring = Ring::Get();
    if (ring == nullptr || !ring->WritesFiles())
        return oneByOne(files);
    std::size_t made = 0;
    while (made < files.size()) {
        std::size_t run = 0;
        while (ring != nullptr && made + run < files.size() && run < kRingBatch && RingMakes(folder, files[made + run]))
            ++run;
        if (run == 0) {
            // Anything else is made as ever, one file at a time.
            if (oneByOne(files.subspan(made, 1)) == 0)
                return made;
            ++made;
            continue;
        }
        bool leftOver = false;
        const std::size_t done = RingBatch(*ring, folder, path, files.subspan(made, run)).Run(leftOver);
        ring = Ring::Get();  // none once its call failed
        made += done;
        if (done < run && !leftOver)
            return made;
        if (done < run) {
            if (oneByOne(files.subspan(made, 1)) == 0)
                return made;
            ++made;
        }
    }
    return made;
}

std::string DescribeNewFiles(FolderHandle& folder, Placing placing)
{
    const Ring* ring = Ring::Get();
    if (ring == nullptr)
        return Ring::Describe();
    if (!ring->WritesFiles())
        return "plain system calls (io_uring writes files from Linux 5.15 on)";
    if (placing != Placing::NeverReplace)
        return "plain system calls (io_uring makes no file that replaces another)";
    if (!NamelessPossible())
        return "plain system calls (io_uring makes only files without a name, which this system lacks)";
    if (!NamedBeforeClosing(folder, placing))
        return "plain system calls (io_uring writes no files on this folder's file system)";
    return "io_uring";
}

}  // namespace varnel::posix
