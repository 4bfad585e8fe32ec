#include "InputRules.h"

#include "Errno.h"
#include "SystemCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varnel::posix {

Measure MeasureOf(const struct stat& st)
{
    return Measure{0, st.st_mode, static_cast<std::uint64_t>(st.st_size), IdOf(st)};
}

Measure MeasureOf(const struct statx& st)
{
    return Measure{0, st.stx_mode, st.stx_size, IdOf(st)};
}

Status CheckScanned(const Measure& measure, const std::string& path)
{
    if (measure.error != 0)
        return ErrorFor(measure.error, path);
    if (!S_ISREG(measure.mode))
        return ErrorFor(EACCES, path);
    return {};
}

Status CheckStillScanned(const Measure& measure, const std::string& path, FileId scannedId,
                         std::uint64_t scannedSize)
{
    if (measure.error != 0)
        return ErrorFor(measure.error, path);
    if (!S_ISREG(measure.mode) || measure.id != scannedId || measure.size < scannedSize)
        return Error{ErrorKind::InputChanged, path, 0, 0};
    return {};
}

ErrorOr<std::size_t> ReadUntilFull(int fd, std::span<std::byte> buffer, std::size_t done, const std::uint64_t* offset,
                                   const std::string& path)
{
    while (done < buffer.size()) {
        const ssize_t n = RetryInterrupted([&] {
            return offset != nullptr
                       ? ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(*offset + done))
                       : ::read(fd, buffer.data() + done, buffer.size() - done);
        });
        // EAGAIN: the path has become a FIFO or device with nothing to read.
        if (n < 0)
            return ErrorFor(errno, path);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Opening a small file costs as much as reading it, so the scan keeps many open for the
// copy, up to a bound that keeps the kernel's share of a long list modest; the rest of
// the limit (a quarter of it, up to 256) stays for everything else the process opens,
// a window's fonts and icons included.
constexpr rlim_t kWanted = 131072;
constexpr rlim_t kReserve = 256;

std::size_t ComputeLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted + kReserve) {
        const rlim_t raised =
            limit.rlim_max == RLIM_INFINITY ? kWanted + kReserve : std::min(limit.rlim_max, kWanted + kReserve);
        if (raised > limit.rlim_cur) {
            const struct rlimit wanted {raised, limit.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0)
                limit.rlim_cur = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return kWanted;
    const rlim_t reserve = std::min(kReserve, limit.rlim_cur / 4);
    return static_cast<std::size_t>(std::min(limit.rlim_cur - reserve, kWanted));
}

std::size_t Limit()
{
    static const std::size_t limit = ComputeLimit();
    return limit;
}

std::atomic<std::size_t> held{0};
std::atomic<bool> keepNone{false};

}  // namespace

bool DescriptorBudget::TakeOne()
{
    if (keepNone.load())
        return false;
    std::size_t now = held.load();
    while (now < Limit()) {
        if (held.compare_exchange_weak(now, now + 1))
            return true;
    }
    return false;
}

void DescriptorBudget::GiveBack()
{
    held.fetch_sub(1);
}

std::size_t DescriptorBudget::Free()
{
    const std::size_t now = held.load();
    return now < Limit() ? std::max<std::size_t>(Limit() - now, 1) : 1;
}

void DescriptorBudget::KeepNoneForTests(bool none)
{
    keepNone.store(none);
}

}  // namespace varnel::posix
