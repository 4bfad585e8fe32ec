#pragma once

// One subcommand of varnel-cli: it registers itself and its options on the program's
// parser, and once the command line is parsed, the chosen one runs.

#include <CLI/CLI.hpp>

#include <string>

namespace varnel::cli {

class Command {
public:
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Chosen() const { return command_->parsed(); }
    // The exit status, one of ExitStatus. What goes to stdout is checked by the caller.
    virtual int Run() = 0;

protected:
    Command(CLI::App& app, const std::string& name, const std::string& description)
        : command_(app.add_subcommand(name, description))
    {
    }

    CLI::App* command_;
};

}  // namespace varnel::cli
