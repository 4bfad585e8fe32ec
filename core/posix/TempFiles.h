#pragma once

// Files written beside their final place, for the join's output and for the files an
// extraction writes. Where the kernel and the file system allow, such a file has no
// name until it is complete (O_TMPFILE), so that nothing is left behind by any end of
// the process; elsewhere it has a hidden name, readable by its owner only, that the
// signal handlers know and remove.

#include "varnel/Error.h"

#include <csignal>
#include <optional>
#include <string>
#include <sys/types.h>

namespace varnel::posix {

// Holds every signal back while a temporary name comes into being or goes away
// together with its record, so that a handler never runs between the two and misses a
// name it should remove.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// A name in a folder that is ours alone until it is placed or removed, and that the
// signal handlers remove (RemovePendingOutput) should the process end meanwhile. Several
// may be pending at once, so that files can be written side by side.
struct PendingName {
    std::string name;
    int slot = -1;  // the handlers' record of it; -1 when there is none
    bool empty() const { return slot < 0; }
};

// Forgets the record of a name that has been placed under its final name or that is
// gone. Call with signals held, in the same step as the rename or removal.
void Forget(PendingName& pending);

// Removes a pending name and its record, with signals held.
void RemovePending(int folder, PendingName& pending);

// The process's umask, read without changing it.
mode_t CurrentUmask();

// Whether nameless files may be made at all: the system has them, and /proc to link
// them in by.
bool NamelessPossible();

// A nameless file in `folder` with `mode` (as the umask and the folder's default ACL
// leave it), open for writing; nothing where this file system or kernel has none, or
// could not link it in later (EOPNOTSUPP, EISDIR, EINVAL): the caller then takes a
// hidden name instead. Errors name `shownPath`, judged by `judgedPath`.
ErrorOr<std::optional<int>> OpenNameless(int folder, mode_t mode, const std::string& shownPath,
                                         const std::string& judgedPath);

// The path in /proc through which the file open as `fd` is reached.
std::string DescriptorPath(int fd);

// A nameless file takes its name through its descriptor itself (AT_EMPTY_PATH) wherever
// the kernel allows it, and else through its path in /proc (DescriptorPath): many
// kernels allow the first to privileged callers alone, and it spares a walk through
// /proc, 6 to 7 % of a small file's CPU time with plain calls (bench/README.md).
// LinksByDescriptor says whether it is the descriptor still; the first refusal, ENOENT,
// switches that off for good, and LinkByPathInstead says whether `error` was it.
bool LinksByDescriptor();
bool LinkByPathInstead(int error);

// Gives a nameless file (or a handle on one) the name `name` in `folder`. A link never
// replaces what stands there: TargetExists then (see NamingFailed).
Status LinkNameless(int fd, int folder, const std::string& name, const std::string& shownPath);

// Gives a nameless file a hidden name in `folder` and records it in `pending`.
Status LinkHidden(int fd, int folder, PendingName& pending, const std::string& shownPath);

// Creates a hidden file readable and writable by its owner only, records it in
// `pending` and returns its descriptor. Errors name `shownPath`, judged by `judgedPath`.
ErrorOr<int> CreateHidden(int folder, PendingName& pending, const std::string& shownPath,
                          const std::string& judgedPath);

// Creates `name` itself, which must not exist (TargetExists), readable and writable by
// its owner only, records it in `pending` and returns its descriptor: from then on the
// name is ours, to be removed should the file fail. For folders that can place a file
// neither by an exclusive rename nor by a link.
ErrorOr<int> CreateExclusive(int folder, const std::string& name, PendingName& pending,
                             const std::string& shownPath, const std::string& judgedPath);

// Gives a complete file made with mode 0600 its final `mode`. File systems that keep no
// modes (FAT, exFAT, many FUSE ones) refuse every change and show the mount's mode
// whatever the file was created with: there a refusal is no failure, since no mode could
// be given anyway.
Status GiveFinalMode(int fd, mode_t mode, const std::string& shownPath);

}  // namespace varnel::posix
