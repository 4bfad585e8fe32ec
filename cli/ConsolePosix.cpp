#include "Console.h"

#include "varnel/FileSystem.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varnel::cli {

namespace {

// Every signal that ends a process by default and that a handler can catch.
constexpr std::array kTerminatingSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// The first error met on stdout, kept until FinishStdout reports it.
int gStdoutError = 0;

void OnTerminatingSignal(int signal)
{
    // An interrupted run must not leave its half-written output behind.
    RemovePendingOutput();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

void WriteStdout(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && gStdoutError == 0)
        gStdoutError = errno != 0 ? errno : EIO;
}

bool FinishStdout(std::string& why)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && gStdoutError == 0)
        gStdoutError = errno != 0 ? errno : EIO;
    if (gStdoutError == 0 && std::ferror(stdout))
        gStdoutError = EIO;
    if (gStdoutError == 0)
        return true;
    why = SystemErrorText(gStdoutError);
    return false;
}

void WriteStderr(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void RemoveOutputOnInterrupt()
{
    struct sigaction handler {};
    handler.sa_handler = OnTerminatingSignal;
    // One clean-up at a time, whichever signals come.
    ::sigfillset(&handler.sa_mask);
    for (int signal : kTerminatingSignals) {
        // A signal ignored from the start (nohup, a script's background job) is meant
        // to stay ignored.
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &handler, nullptr);
    }
    // A file-size limit then shows as a failed write, reported and cleaned up, rather
    // than as a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

std::size_t LongestPath()
{
    return PATH_MAX;
}

}  // namespace varnel::cli
