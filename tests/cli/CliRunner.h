#pragma once

// Runs varnel-cli in a shell and collects its exit status, stdout and stderr.

#include "TempDir.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace varnel::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// `prefix` runs before the program in the same shell (a "cd", a limit); the output files
// are kept in `scratch`. `program` is varnel-cli, or a copy of it elsewhere.
inline CliResult RunCli(const TempDir& scratch, const std::vector<std::string>& args, const std::string& prefix = "",
                        const std::string& input = "/dev/null", const std::string& program = VARNEL_CLI)
{
    std::string command = prefix + " " + ShellQuote(program);
    for (const auto& arg : args)
        command += " " + ShellQuote(arg);
    command += " >" + ShellQuote(scratch / ".stdout") + " 2>" + ShellQuote(scratch / ".stderr") + " <" +
               ShellQuote(input);
    const int status = std::system(command.c_str());
    CliResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(scratch / ".stdout");
    result.err = ReadFile(scratch / ".stderr");
    std::filesystem::remove(scratch / ".stdout");
    std::filesystem::remove(scratch / ".stderr");
    return result;
}

}  // namespace varnel::test
