#pragma once

// What the suites of varnel-cli's commands share: a folder per test, the program run
// in a shell, a joined file to read, and the helpers for traced and interrupted runs.

#include "CliRunner.h"
#include "JoinedFileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace varnel::test {

class CliFixture : public testing::Test {
protected:
    // `prefix` runs before the program in the same shell (a limit, a change of user);
    // `input` is its stdin.
    CliResult Cli(const std::vector<std::string>& args, const std::string& prefix = "",
                  const std::string& input = "/dev/null")
    {
        return RunCli(dir, args, prefix, input, program_);
    }

    // A shell script run in the test's folder, with its stderr kept; `$CLI` is the program.
    CliResult Shell(const std::string& script)
    {
        const std::string command = "cd " + ShellQuote(dir.path()) + " && export CLI=" + ShellQuote(program_) +
                                    " && { " + script + "\n} 2>" + ShellQuote(dir / ".stderr") + " </dev/null";
        const int status = std::system(command.c_str());
        CliResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = ReadFile(dir / ".stderr");
        std::filesystem::remove(dir / ".stderr");
        return result;
    }

    std::string InDir(const std::string& folder) { return "cd " + ShellQuote(folder) + " &&"; }

    TempDir dir;
    std::string program_ = VARNEL_CLI;
};

// "Привет.txt" in Windows-1251, and a name with a byte that has no character there.
inline const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2.txt";
inline const std::string kSnd =
    BuildJoined(Layout::Snd, {{"a.wav", "0123456789"}, {"b", ""}, {kPrivet, "ABCDEFG"}, {"x\x98y", "!"}});

inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool CanTrace()
{
    return std::system("strace -o /dev/null true 2>/dev/null") == 0;
}

// Runs `script` in a shell of its own; the caller waits for the returned child.
inline pid_t StartScript(const std::string& script)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits up to four seconds for a hidden file of ours in `folder`.
inline bool HiddenFileAppears(const std::string& folder)
{
    for (int i = 0; i < 200; ++i) {
        for (const auto& name : NamesIn(folder)) {
            if (name.starts_with(".varnel-"))
                return true;
        }
        ::usleep(20000);
    }
    return false;
}

}  // namespace varnel::test
