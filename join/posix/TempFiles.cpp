#include "TempFiles.h"

#include "FileSystem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <fstream>
#include <pthread.h>
#include <random>
#include <unistd.h>

namespace varnel {

namespace {

// The hidden name that a signal handler may have to remove, relative to its folder.
// Fixed storage, since a handler may neither allocate nor take a lock.
std::atomic<int> gPendingFolder{-1};
std::array<char, 64> gPendingName{};

// Linking by the descriptor itself (AT_EMPTY_PATH) skips a walk through /proc, but
// older kernels allow it only to privileged callers; after one refusal it is not tried
// again.
std::atomic<bool> gLinkByDescriptor{true};

// A hidden name for a file to be renamed later; nobody is expected to use it yet.
std::string TempName()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = ".varnel-";
    for (int i = 0; i < 10; ++i)
        name += kAlphabet[pick(generator)];
    return name + ".tmp";
}

}  // namespace

namespace posix {

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void SetPending(int folder, const std::string& name)
{
    std::snprintf(gPendingName.data(), gPendingName.size(), "%s", name.c_str());
    gPendingFolder.store(folder);
}

void ClearPending()
{
    gPendingFolder.store(-1);
}

mode_t CurrentUmask()
{
    // Reading it through umask() would change it for a moment under other threads.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

int OpenNameless(int folder, mode_t mode)
{
#ifdef O_TMPFILE
    // Without /proc only a privileged process could link the file in later.
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (!procMounted) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    static_cast<void>(folder);
    static_cast<void>(mode);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int LinkNameless(int fd, int folder, const std::string& name)
{
#ifdef AT_EMPTY_PATH
    if (gLinkByDescriptor.load()) {
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT)
            return -1;
        gLinkByDescriptor.store(false);
    }
#endif
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

int LinkHidden(int fd, int folder, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const SignalsHeld held;
        std::string temp = TempName();
        if (LinkNameless(fd, folder, temp) == 0) {
            name = std::move(temp);
            SetPending(folder, name);
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void RemoveHidden(int folder, const std::string& name)
{
    const SignalsHeld held;
    ::unlinkat(folder, name.c_str(), 0);
    ClearPending();
}

// What statfs calls FAT and exFAT (linux/magic.h).
constexpr decltype(statfs::f_type) kFatMagic = 0x4d44;
constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;

int GiveFinalMode(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    const int error = errno;
    if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
        // A mode other than the one asked for at creation shows that none is kept; FAT
        // and exFAT keep none even where the mount's mode happens to be 0600.
        struct stat st {};
        struct statfs fs {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600)
            return 0;
        if (::fstatfs(fd, &fs) == 0 && (fs.f_type == kFatMagic || fs.f_type == kExfatMagic))
            return 0;
    }
    errno = error;
    return -1;
}

int CreateHidden(int folder, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const SignalsHeld held;
        std::string temp = TempName();
        const int fd =
            ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = std::move(temp);
            SetPending(folder, name);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace posix

void RemovePendingOutput() noexcept
{
    const int folder = gPendingFolder.load();
    if (folder >= 0)
        ::unlinkat(folder, gPendingName.data(), 0);
}

}  // namespace varnel
