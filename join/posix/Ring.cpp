#include "Ring.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnel::posix {

namespace {

// Room for a few hundred small files' open, size query, read and close per call; the
// ring's memory is about 100 KiB.
constexpr unsigned kEntries = 1024;

struct Queued {
    std::uint64_t tag;
    Ring::Op op;
    std::size_t nth;
    // Asked of the seam already, before it ran; `injected` is its answer when it failed.
    bool asked = false;
    int injected = 0;
};

std::mutex faultMutex;
Ring::Fault fault;
std::array<std::size_t, 6> faultCounts{};

std::string Refused(const char* what, int error)
{
    return std::string("plain system calls (") + what + ": " + std::strerror(error) + ")";
}

}  // namespace

struct Ring::State {
    io_uring ring{};
    std::vector<Queued> queued;
    // A ring whose submission failed is used no more: what it still holds must never
    // reach the kernel, since its buffers are gone.
    bool broken = false;
    // Whether it writes and links files (kernels from 5.15 on), beside reading them.
    bool writes = false;
};

Ring::Ring(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Ring> Ring::Make(std::unique_ptr<State> state)
{
    return std::unique_ptr<Ring>(new Ring(std::move(state)));
}

Ring::~Ring()
{
    io_uring_queue_exit(&state_->ring);
}

namespace {

struct Decision {
    std::unique_ptr<Ring> ring;
    std::string description;
    // A child made by fork() shares the ring's memory with its parent, and the two
    // would trample each other's queues: it decides anew, with a ring of its own.
    pid_t owner = 0;
};

bool SwitchedOff()
{
    const char* value = std::getenv("VARNEL_NO_IO_URING");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

Decision& Decided()
{
    // One ring per thread: a ring is not to be fed from two threads at once, and the
    // window runs its joins on a thread of their own.
    thread_local Decision decision;
    const pid_t self = ::getpid();
    if (decision.owner == self)
        return decision;
    decision.ring.reset();
    decision.owner = self;
    if (SwitchedOff()) {
        decision.description = "plain system calls (VARNEL_NO_IO_URING is set)";
        return decision;
    }
    auto state = std::make_unique<Ring::State>();
    io_uring_params params{};
    // Completions are taken only when asked for, which saves interrupting the process;
    // kernels before 5.19 refuse the flag and run without it.
    params.flags = IORING_SETUP_COOP_TASKRUN;
    int made = io_uring_queue_init_params(kEntries, &state->ring, &params);
    if (made == -EINVAL) {
        params = io_uring_params{};
        made = io_uring_queue_init_params(kEntries, &state->ring, &params);
    }
    if (made < 0) {
        // ENOSYS: no io_uring in this kernel, or a seccomp filter answering so; EPERM:
        // kernel.io_uring_disabled or a filter; anything else: its set-up failed.
        decision.description = Refused("io_uring refused", -made);
        return decision;
    }
    io_uring_probe* probe = io_uring_get_probe_ring(&state->ring);
    const bool complete = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                          io_uring_opcode_supported(probe, IORING_OP_STATX) &&
                          io_uring_opcode_supported(probe, IORING_OP_READ) &&
                          io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    state->writes = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_WRITE) &&
                    io_uring_opcode_supported(probe, IORING_OP_LINKAT);
    if (probe != nullptr)
        io_uring_free_probe(probe);
    if (!complete) {
        io_uring_queue_exit(&state->ring);
        decision.description = Refused("io_uring lacks operations", ENOSYS);
        return decision;
    }
    state->queued.reserve(kEntries);
    decision.ring = Ring::Make(std::move(state));
    decision.description = "io_uring";
    return decision;
}

}  // namespace

Ring* Ring::Get()
{
    Ring* ring = Decided().ring.get();
    return ring != nullptr && !ring->state_->broken ? ring : nullptr;
}

std::string Ring::Describe()
{
    return Decided().description;
}

std::size_t Ring::Room() const
{
    return kEntries - state_->queued.size();
}

bool Ring::WritesFiles() const
{
    return state_->writes;
}

namespace {

io_uring_sqe* Take(io_uring* ring)
{
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    if (sqe == nullptr)
        std::abort();  // Room() keeps callers within the ring
    return sqe;
}

void Finish(io_uring_sqe* sqe, std::vector<Queued>& queued, Ring::Op op, std::uint64_t tag, bool thenNext)
{
    std::size_t nth = 0;
    {
        const std::lock_guard lock(faultMutex);
        if (fault)
            nth = faultCounts[static_cast<std::size_t>(op)]++;
    }
    io_uring_sqe_set_data64(sqe, queued.size());
    if (thenNext)
        io_uring_sqe_set_flags(sqe, IOSQE_IO_HARDLINK);
    queued.push_back({tag, op, nth});
}

}  // namespace

void Ring::Open(const char* path, int flags, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_openat(sqe, AT_FDCWD, path, flags, 0);
    Finish(sqe, state_->queued, Op::Open, tag, false);
}

void Ring::Stat(int fd, const char* path, struct statx* into, std::uint64_t tag, bool thenNext)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    const bool self = path == nullptr || *path == '\0';
    io_uring_prep_statx(sqe, self ? fd : AT_FDCWD, self ? "" : path, self ? AT_EMPTY_PATH : 0,
                        STATX_TYPE | STATX_SIZE | STATX_INO, into);
    Finish(sqe, state_->queued, Op::Stat, tag, thenNext);
}

void Ring::Read(int fd, void* buffer, unsigned count, std::uint64_t offset, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_read(sqe, fd, buffer, count, offset);
    Finish(sqe, state_->queued, Op::Read, tag, false);
}

void Ring::Close(int fd, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_close(sqe, fd);
    Finish(sqe, state_->queued, Op::Close, tag, false);
}

void Ring::OpenNameless(int folder, mode_t mode, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_openat(sqe, folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    Finish(sqe, state_->queued, Op::Open, tag, false);
}

void Ring::Write(int fd, const void* data, unsigned count, std::uint64_t offset, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_write(sqe, fd, data, count, offset);
    Finish(sqe, state_->queued, Op::Write, tag, false);
}

void Ring::Link(int fd, const char* procPath, int folder, const char* name, std::uint64_t tag, bool thenNext)
{
    std::optional<int> injected;
    std::size_t nth = 0;
    {
        const std::lock_guard lock(faultMutex);
        if (fault) {
            nth = faultCounts[static_cast<std::size_t>(Op::Link)]++;
            if (const int result = fault(Op::Link, nth, 0); result != 0)
                injected = result;
        }
    }
    io_uring_sqe* sqe = Take(&state_->ring);
    if (injected) {
        io_uring_prep_nop(sqe);
    } else if (procPath == nullptr || *procPath == '\0') {
        io_uring_prep_linkat(sqe, fd, "", folder, name, AT_EMPTY_PATH);
    } else {
        io_uring_prep_linkat(sqe, AT_FDCWD, procPath, folder, name, AT_SYMLINK_FOLLOW);
    }
    io_uring_sqe_set_data64(sqe, state_->queued.size());
    if (thenNext)
        io_uring_sqe_set_flags(sqe, IOSQE_IO_HARDLINK);
    state_->queued.push_back({tag, Op::Link, nth, true, injected.value_or(0)});
}

void Ring::Complete(const std::function<void(std::uint64_t tag, int result)>& done)
{
    std::vector<Queued>& queued = state_->queued;
    std::vector<bool> answered(queued.size());
    std::size_t left = queued.size();
    int broken = 0;
    while (left > 0) {
        // Waiting for all of it at once wakes this thread once rather than per answer.
        const int submitted = io_uring_submit_and_wait(&state_->ring, static_cast<unsigned>(left));
        if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) {
            broken = submitted;
            break;
        }
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_for_each_cqe(&state_->ring, head, cqe)
        {
            const std::size_t index = io_uring_cqe_get_data64(cqe);
            const Queued& q = queued[index];
            int result = cqe->res;
            if (q.asked) {
                if (q.injected != 0)
                    result = q.injected;
            } else {
                const std::lock_guard lock(faultMutex);
                if (fault)
                    result = fault(q.op, q.nth, result);
            }
            // A descriptor its caller never hears of would stay open.
            if (q.op == Op::Open && cqe->res >= 0 && result < 0)
                ::close(cqe->res);
            answered[index] = true;
            done(q.tag, result);
            ++seen;
        }
        io_uring_cq_advance(&state_->ring, seen);
        left -= seen;
    }
    if (broken < 0) {
        // The ring itself failed and nothing more will complete: whatever is still out
        // answers with that error, which its caller reports for its file.
        for (std::size_t i = 0; i < queued.size(); ++i) {
            if (!answered[i])
                done(queued[i].tag, broken);
        }
        state_->broken = true;
    }
    queued.clear();
}

void Ring::SetFaultForTests(Fault f)
{
    const std::lock_guard lock(faultMutex);
    fault = std::move(f);
    faultCounts = {};
}

}  // namespace varnel::posix
