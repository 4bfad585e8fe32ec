#include "Ring.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>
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

// The seam, like the ring, is used from one thread alone (see Ring.h).
Ring::Fault fault;
std::array<std::size_t, 6> faultCounts{};

// How many operations of the kind came before this one since the seam was set.
std::size_t Counted(Ring::Op op)
{
    return fault ? faultCounts[static_cast<std::size_t>(op)]++ : 0;
}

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

// Whether the ring does everything reading inputs takes; `writes` says whether it also
// writes and links files.
bool Probe(Ring::State& state)
{
    io_uring_probe* probe = io_uring_get_probe_ring(&state.ring);
    if (probe == nullptr)
        return false;
    const auto has = [probe](int op) { return io_uring_opcode_supported(probe, op) != 0; };
    const bool reads = has(IORING_OP_OPENAT) && has(IORING_OP_STATX) && has(IORING_OP_READ) && has(IORING_OP_CLOSE);
    state.writes = has(IORING_OP_WRITE) && has(IORING_OP_LINKAT);
    io_uring_free_probe(probe);
    return reads;
}

// Sets up the ring, or says why there is none.
void SetUp(Decision& decision)
{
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
        return;
    }
    if (!Probe(*state)) {
        io_uring_queue_exit(&state->ring);
        decision.description = Refused("io_uring lacks operations", ENOSYS);
        return;
    }
    state->queued.reserve(kEntries);
    decision.ring = Ring::Make(std::move(state));
    decision.description = "io_uring";
}

Decision& Decided()
{
    // One ring for the process (see Ring.h).
    static Decision decision;
    const pid_t self = ::getpid();
    if (decision.owner == self)
        return decision;
    decision.ring.reset();
    decision.owner = self;
    if (SwitchedOff())
        decision.description = "plain system calls (VARNEL_NO_IO_URING is set)";
    else
        SetUp(decision);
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

bool Ring::WritesFiles() const
{
    return state_->writes;
}

namespace {

io_uring_sqe* Take(io_uring* ring)
{
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    if (sqe == nullptr)
        std::abort();  // more queued than the ring holds: its callers queue far less
    return sqe;
}

void Finish(Ring::State& state, io_uring_sqe* sqe, const Queued& queued)
{
    io_uring_sqe_set_data64(sqe, state.queued.size());
    state.queued.push_back(queued);
}

}  // namespace

void Ring::Open(const char* path, int flags, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_openat(sqe, AT_FDCWD, path, flags, 0);
    Finish(*state_, sqe, {tag, Op::Open, Counted(Op::Open)});
}

void Ring::Stat(int fd, const char* path, struct statx* into, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    const bool self = path == nullptr || *path == '\0';
    io_uring_prep_statx(sqe, self ? fd : AT_FDCWD, self ? "" : path, self ? AT_EMPTY_PATH : 0,
                        STATX_TYPE | STATX_SIZE | STATX_INO, into);
    Finish(*state_, sqe, {tag, Op::Stat, Counted(Op::Stat)});
}

void Ring::Read(int fd, void* buffer, unsigned count, std::uint64_t offset, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_read(sqe, fd, buffer, count, offset);
    Finish(*state_, sqe, {tag, Op::Read, Counted(Op::Read)});
}

void Ring::Close(int fd, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_close(sqe, fd);
    Finish(*state_, sqe, {tag, Op::Close, Counted(Op::Close)});
}

void Ring::OpenNameless(int folder, mode_t mode, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_openat(sqe, folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    Finish(*state_, sqe, {tag, Op::Open, Counted(Op::Open)});
}

void Ring::Write(int fd, const void* data, unsigned count, std::uint64_t offset, std::uint64_t tag)
{
    io_uring_sqe* sqe = Take(&state_->ring);
    io_uring_prep_write(sqe, fd, data, count, offset);
    Finish(*state_, sqe, {tag, Op::Write, Counted(Op::Write)});
}

void Ring::Link(int fd, const char* procPath, int folder, const char* name, std::uint64_t tag, bool thenNext)
{
    const std::size_t nth = Counted(Op::Link);
    // Asked before it runs: a link the seam fails never gives its name.
    const int injected = fault ? fault(Op::Link, nth, 0) : 0;
    io_uring_sqe* sqe = Take(&state_->ring);
    if (injected != 0)
        io_uring_prep_nop(sqe);
    else if (procPath == nullptr || *procPath == '\0')
        io_uring_prep_linkat(sqe, fd, "", folder, name, AT_EMPTY_PATH);
    else
        io_uring_prep_linkat(sqe, AT_FDCWD, procPath, folder, name, AT_SYMLINK_FOLLOW);
    if (thenNext)
        io_uring_sqe_set_flags(sqe, IOSQE_IO_HARDLINK);
    Finish(*state_, sqe, {tag, Op::Link, nth, true, injected});
}

namespace {

// The kernel's answer to `q` as its caller hears it, through the seam where one is set.
int Answer(const Queued& q, int result)
{
    int answer = result;
    if (q.asked)
        answer = q.injected != 0 ? q.injected : result;
    else if (fault)
        answer = fault(q.op, q.nth, result);
    // A descriptor its caller never hears of would stay open.
    if (q.op == Ring::Op::Open && result >= 0 && answer < 0)
        ::close(result);
    return answer;
}

// Submits what is queued and passes each answer to `done` as it comes, until all have
// come; returns 0, or the ring's own error when it failed first.
int Reap(Ring::State& state, std::vector<bool>& answered, const std::function<void(std::uint64_t, int)>& done)
{
    std::size_t left = state.queued.size();
    while (left > 0) {
        // Waiting for all of it at once wakes this thread once rather than per answer.
        const int submitted = io_uring_submit_and_wait(&state.ring, static_cast<unsigned>(left));
        if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY)
            return submitted;
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_for_each_cqe(&state.ring, head, cqe)
        {
            const std::size_t index = io_uring_cqe_get_data64(cqe);
            answered[index] = true;
            done(state.queued[index].tag, Answer(state.queued[index], cqe->res));
            ++seen;
        }
        io_uring_cq_advance(&state.ring, seen);
        left -= seen;
    }
    return 0;
}

}  // namespace

void Ring::Complete(const std::function<void(std::uint64_t tag, int result)>& done)
{
    std::vector<Queued>& queued = state_->queued;
    std::vector<bool> answered(queued.size());
    if (const int broken = Reap(*state_, answered, done); broken < 0) {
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
    fault = std::move(f);
    faultCounts = {};
}

}  // namespace varnel::posix
