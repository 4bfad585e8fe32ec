// varnel-cli: joins files from the command line, over the same run as the window.
//
//   varnel-cli join [--layout vid|snd] [--codepage NAME] [-T LIST] -o OUTPUT|- [--] INPUT...
//   varnel-cli list [--layout auto|vid|snd] [--codepage NAME] [--json | --names] FILE
//   varnel-cli verify [--layout auto|vid|snd] FILE
//   varnel-cli extract [-C DIR] [--overwrite] [--no-zone-mark] [--layout ...] [--codepage NAME] FILE [NAME...]
//
// Exit status: 0 when the output was written, 1 when the join failed (one line on
// stderr says which file and why), 2 for a usage error.

#include "CliHost.h"
#include "Console.h"
#include "Messages.h"
#include "PathList.h"
#include "ReaderCommands.h"

#include "FileSystem.h"
#include "JoinRun.h"
#include "JoinedFile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Complain(const std::string& line)
{
    varnel::cli::WriteStderr("varnel-cli: " + line + "\n");
}

}  // namespace

// "Usage: varnel-cli join [OPTIONS] inputs...", without the positional that only
// keeps "--" within the subcommand.
class UsageFormatter final : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* option) const override
    {
        return option->get_group().empty() ? std::string() : CLI::Formatter::make_option_usage(option);
    }
};

int Run(int argc, char** argv)
{
    CLI::App app{"Joins files into one, behind a directory of their names and offsets.", "varnel-cli"};
    app.set_version_flag("--version", std::string("varnel-cli ") + VARNEL_VERSION);
    app.require_subcommand(1);

    std::string layoutName = "vid";
    std::string codepage = varnel::NameCodec::kDefaultCodepage;
    std::string output;
    CLI::App* join = app.add_subcommand("join", "Join INPUT files, in order, into OUTPUT.");
    join->add_option("--layout", layoutName, "Directory layout: vid (name, offset) or snd (name, offset, size)")
        ->check(CLI::IsMember({"vid", "snd"}))
        ->capture_default_str();
    join->add_option("--codepage", codepage, "Code page of the names in the directory")->capture_default_str();
    join->add_option("-o,--output", output, "The joined file to write")->required();
    // Read in place from the parser's results: a batch of many inputs is kept once.
    CLI::Option* inputsOption = join->add_option("inputs", "Files to join, in this order")->expected(CLI::detail::expected_max_vector_size);
    inputsOption->type_name("INPUT");
    // The parser hands "--" back to the top level once the inputs have their first
    // value, and then "a -- -b" fails; a positional that never fills keeps the inputs
    // open, so that every argument behind "--" is one.
    join->add_option("after-dashes")->expected(1)->group("");
    join->formatter(std::make_shared<UsageFormatter>());
    std::vector<std::string> listFiles;
    join->add_option("-T,--files-from", listFiles, "Join the files named in LIST too, one per line (- for stdin)")
        ->type_name("LIST");
    bool verbose = false;
    join->add_flag("-v,--verbose", verbose, "Say how the files are read");
    varnel::cli::ReaderCommands readers(app);

    // CLI11 reads the arguments as given; they are handed over in UTF-8 everywhere.
    std::vector<std::string> arguments = varnel::cli::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : kExitUsage;
    }

    if (auto status = readers.Run())
        return *status;
    if (inputsOption->results().empty() && listFiles.empty()) {
        Complain("join: no inputs; name them, or give a list with -T");
        return kExitUsage;
    }

    std::optional<varnel::JoinError> loadFailure;
    const auto codec = varnel::NameCodec::Open(codepage, &loadFailure);
    if (!codec && loadFailure) {
        Complain(varnel::cli::DescribeCodecFailure(*loadFailure));
        return kExitFailure;
    }
    if (!codec) {
        Complain("unknown code page: " + codepage);
        return kExitUsage;
    }

    // "-" is standard output, as for every Unix tool.
    if (output == "-")
        output = varnel::StandardOutputPath();

    varnel::cli::RemoveOutputOnInterrupt();
    const varnel::Layout layout = layoutName == "snd" ? varnel::Layout::Snd : varnel::Layout::Vid;
    varnel::cli::PathList listed;
    for (const auto& list : listFiles) {
        if (auto read = listed.AddLinesOf(list); !read.ok()) {
            Complain(varnel::cli::DescribeError(read.error(), codepage));
            return kExitFailure;
        }
    }
    if (verbose) {
        if (const std::string method = varnel::DefaultFileSystem().ReadingMethod(); !method.empty())
            Complain("files are read with " + method);
    }
    varnel::cli::CliHost host(inputsOption->results(), listed, output, layout, varnel::cli::StderrIsTerminal());
    const varnel::Status status = varnel::JoinFiles(host, *codec);
    host.EndProgress();
    if (!status.ok()) {
        Complain(varnel::cli::DescribeError(status.error(), codepage));
        return kExitFailure;
    }
    return 0;
}

// The runtime ends the process without unwinding when it cannot even make an
// exception: with memory nearly gone, a throw finds no room for the exception itself.
[[noreturn]] void OnTerminate()
{
    varnel::RemovePendingOutput();
    std::fputs("varnel-cli: out of memory.\n", stderr);
    std::_Exit(kExitFailure);
}

int main(int argc, char** argv)
{
    std::set_terminate(OnTerminate);
    // Whatever escapes still gets one line and a failure status, and unwinding removes
    // the output being written; plain strings, since memory may be what ran out.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("varnel-cli: out of memory.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnel-cli: %s.\n", e.what());
    } catch (...) {
        std::fputs("varnel-cli: unexpected failure.\n", stderr);
    }
    return kExitFailure;
}
