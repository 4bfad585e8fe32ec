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

// Records the one hidden name a signal handler is to remove (RemovePendingOutput), or
// forgets it. Call both with signals held.
void SetPending(int folder, const std::string& name);
void ClearPending();

// The process's umask, read without changing it.
mode_t CurrentUmask();

// A nameless file in `folder` with `mode`, or -1 with errno. EOPNOTSUPP, EISDIR and
// EINVAL mean that this file system or kernel has none, or that it could not be linked
// in later: the caller then takes a hidden name instead.
int OpenNameless(int folder, mode_t mode);

// Removes a hidden file made by CreateHidden or LinkHidden, and its record, with
// signals held.
void RemoveHidden(int folder, const std::string& name);

// Gives a nameless file the name `name` in `folder`; 0, or -1 with errno (EEXIST when
// something stands there: a link never replaces).
int LinkNameless(int fd, int folder, const std::string& name);

// Gives a nameless file a hidden name in `folder`, records it as pending and stores
// it in `name`; 0, or -1 with errno.
int LinkHidden(int fd, int folder, std::string& name);

// Creates a hidden file readable and writable by its owner only, records its name as
// pending and stores it in `name`; returns the descriptor, or -1 with errno.
int CreateHidden(int folder, std::string& name);

// Gives a complete file made by CreateHidden, or made nameless with mode 0600, its final
// `mode`; 0, or -1 with errno. File systems that keep no modes (FAT, exFAT, many FUSE
// ones) refuse every change and show the mount's mode whatever the file was created
// with: there a refusal is no failure, since no mode could be given anyway.
int GiveFinalMode(int fd, mode_t mode);

}  // namespace varnel::posix
