// varnel-cli: joins files from the command line, over the same run as the window, and
// reads joined files back.
//
// This file only parses the command line and hands it to the chosen command; what each
// command takes is told by --help alone, and the exit statuses are those of Messages.h.

#include "Console.h"
#include "ExtractCommand.h"
#include "JoinCommand.h"
#include "ListCommand.h"
#include "Messages.h"
#include "VerifyCommand.h"

#include "varnel/FileSystem.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdlib>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace varnel::cli;

// A report that did not reach its reader is no success, whatever it said.
int Finished(int status)
{
    if (std::string why; !FinishStdout(why)) {
        Complain("cannot write to standard output: " + why + ".");
        return kExitFailure;
    }
    return status;
}

int Run(int argc, char** argv)
{
    CLI::App app{"Joins files into one, behind a directory of their names and offsets.", "varnel-cli"};
    app.set_version_flag("--version", std::string("varnel-cli ") + VARNEL_VERSION);
    app.require_subcommand(1);

    JoinCommand join(app);
    ListCommand list(app);
    VerifyCommand verify(app);
    ExtractCommand extract(app);
    const std::array<Command*, 4> commands{&join, &list, &verify, &extract};

    // CLI11 reads the arguments as given; they are handed over in UTF-8 everywhere.
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // The help, the version and the parser's complaints go out as every other text.
        std::ostringstream out;
        std::ostringstream err;
        const int status = app.exit(e, out, err);
        WriteStdout(out.str());
        WriteStderr(err.str());
        return Finished(status == 0 ? kExitSuccess : kExitUsage);
    }

    int status = kExitUsage;
    for (Command* command : commands) {
        if (command->Chosen())
            status = command->Run();
    }
    return Finished(status);
}

// The runtime ends the process without unwinding when it cannot even make an
// exception: with memory nearly gone, a throw finds no room for the exception itself.
[[noreturn]] void OnTerminate()
{
    varnel::RemovePendingOutput();
    WriteStderr("varnel-cli: out of memory.\n");
    std::_Exit(kExitFailure);
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_terminate(OnTerminate);
    // Whatever escapes still gets one line and a failure status, and unwinding removes
    // the output being written; fixed texts, since memory may be what ran out.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        WriteStderr("varnel-cli: out of memory.\n");
    } catch (const std::exception& e) {
        Complain(std::string(e.what()) + ".");
    } catch (...) {
        WriteStderr("varnel-cli: unexpected failure.\n");
    }
    return kExitFailure;
}
