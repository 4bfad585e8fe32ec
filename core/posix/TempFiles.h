#pragma once

// Files written beside their final place, for the join's output and for the files an
// extraction writes. Where the kernel and the file system allow, such a file has no
// name until it is complete (O_TMPFILE), so that nothing is left behind by any end of
// the process; elsewhere it has a hidden name, readable by its owner only, that the
// signal handlers know and remove.

#include <csignal>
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

// A nameless file in `folder` with `mode` (as the umask and the folder's default ACL
// leave it), or -1 with errno. EOPNOTSUPP, EISDIR and EINVAL mean that this file system
// or kernel has none, or that it could not be linked in later: the caller then takes a
// hidden name instead.
int OpenNameless(int folder, mode_t mode);

// Whether OpenNameless may succeed at all: the system has such files, and /proc to
// link them in by.
bool NamelessPossible();

// Whether LinkNameless links by the descriptor itself (AT_EMPTY_PATH) rather than by
// its path in /proc (DescriptorPath).
bool LinksByDescriptor();
// Whether a link by the descriptor that failed with `error` is to be made again by the
// path: ENOENT is the kernel's refusal of that way to an unprivileged caller, and it
// switches linking by the descriptor off for good.
bool LinkByPathInstead(int error);
// The path in /proc through which the file open as `fd` is reached.
std::string DescriptorPath(int fd);

// Gives a nameless file (or a handle on one) the name `name` in `folder`; 0, or -1 with
// errno (EEXIST when something stands there: a link never replaces).
int LinkNameless(int fd, int folder, const std::string& name);

// Gives a nameless file a hidden name in `folder` and records it in `pending`; 0, or -1
// with errno.
int LinkHidden(int fd, int folder, PendingName& pending);

// Creates a hidden file readable and writable by its owner only and records it in
// `pending`; returns the descriptor, or -1 with errno.
int CreateHidden(int folder, PendingName& pending);

// Creates `name` itself, which must not exist (EEXIST), readable and writable by its
// owner only, and records it in `pending`: from then on the name is ours, to be removed
// should the file fail. For folders that can place a file neither by an exclusive rename
// nor by a link.
int CreateExclusive(int folder, const std::string& name, PendingName& pending);

// Gives a complete file made with mode 0600 its final `mode`; 0, or -1 with errno. File
// systems that keep no modes (FAT, exFAT, many FUSE ones) refuse every change and show
// the mount's mode whatever the file was created with: there a refusal is no failure,
// since no mode could be given anyway.
int GiveFinalMode(int fd, mode_t mode);

}  // namespace varnel::posix
