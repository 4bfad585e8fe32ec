#pragma once

// Many small files cost system calls more than bytes: an open, a size query, a read and
// a close apiece for an input, a make, a write, a link and a close for an extracted
// file. An io_uring hands the kernel hundreds of those in one call. This is the one ring
// of the process, made on first use (and made anew in a child made by fork()); where
// the kernel has none, refuses it (kernel.io_uring_disabled, a seccomp filter answering
// EPERM or ENOSYS) or fails to set it up, or where VARNEL_NO_IO_URING asks so, there is
// no ring and every file is handled with plain system calls, one call per step and file.
//
// A ring is not to be fed from two threads at once, and nothing here locks: the front
// ends run every join and extract on their main thread (the window paints between the
// copy's blocks rather than run them aside), so that one thread alone feeds it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

struct statx;

namespace varnel::posix {

class Ring {
public:
    enum class Op : std::uint8_t { Open, Stat, Read, Close, Write, Link };

    // The process's ring, or null when there is none; decided on the first call.
    static Ring* Get();
    // Which way files are read, for --verbose: the ring, or plain calls and why.
    static std::string Describe();

    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Whether it also writes and links files (kernels from 5.15 on).
    bool WritesFiles() const;

    // Queue one operation each; `tag` comes back with its result. The ring holds 1024
    // between two Completes; its callers queue a few hundred at most.
    void Open(const char* path, int flags, std::uint64_t tag);
    // statx of `path` (following links), or of `fd` itself when `path` is empty.
    void Stat(int fd, const char* path, struct statx* into, std::uint64_t tag);
    // `count` bytes at `offset` of the file, whatever its position.
    void Read(int fd, void* buffer, unsigned count, std::uint64_t offset, std::uint64_t tag);
    void Close(int fd, std::uint64_t tag);
    // A file without a name in `folder`, open for writing, with `mode` (as the umask
    // leaves it); an Open for the seam.
    void OpenNameless(int folder, mode_t mode, std::uint64_t tag);
    // `count` bytes at `offset` of the file.
    void Write(int fd, const void* data, unsigned count, std::uint64_t offset, std::uint64_t tag);
    // Gives the file open as `fd` the name `name` in `folder`: through the descriptor
    // itself where `procPath` is empty, else through that path, /proc/self/fd/N (see
    // LinkNameless in TempFiles.h). A link never replaces what stands there. With
    // `thenNext`, the next operation queued runs only after this one, whatever its
    // result: the kernel goes on after a link that failed even in a chain that should
    // stop there, so a chain of links merely keeps them in order.
    void Link(int fd, const char* procPath, int folder, const char* name, std::uint64_t tag, bool thenNext);

    // Submits everything queued and waits for all of it, calling `done` with each tag
    // and its result (a count or descriptor, or minus an errno), in no set order.
    void Complete(const std::function<void(std::uint64_t tag, int result)>& done);

    // A seam for tests: every result passes through `fault` first, with its operation
    // and how many of that kind came before it since the seam was set (counting from 0).
    // A descriptor that an Open made and the fault turns into an error is closed. A Link
    // is asked before it runs (with result 0): one turned into an error never runs, so
    // that no file takes a name that its result denies.
    using Fault = std::function<int(Op op, std::size_t nth, int result)>;
    static void SetFaultForTests(Fault fault);

    // Its set-up, in Ring.cpp alone.
    struct State;
    static std::unique_ptr<Ring> Make(std::unique_ptr<State> state);

private:
    explicit Ring(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace varnel::posix
