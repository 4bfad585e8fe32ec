#include "JoinCommand.h"

#include "CliJoinObserver.h"
#include "Console.h"
#include "LayoutNames.h"
#include "ListFile.h"
#include "ManifestJoin.h"
#include "Messages.h"
#include "OpenCodec.h"
#include "QuotePath.h"

#include "varnel/FileSystem.h"
#include "varnel/JoinRun.h"
#include "varnel/JoinedFile.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnel::cli {

namespace {

// "Usage: varnel-cli join [OPTIONS] inputs...", without the positional that only
// keeps "--" within the subcommand.
class UsageFormatter final : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* option) const override
    {
        return option->get_group().empty() ? std::string() : CLI::Formatter::make_option_usage(option);
    }
};

std::string DescribeListError(const ListError& error, const std::string& codepage)
{
    if (error.kind == ListError::Kind::Io)
        return DescribeError(error.io, codepage);
    const std::string line =
        QuotePath(error.list == "-" ? std::string("standard input") : error.list) + ": line " + std::to_string(error.line);
    if (error.kind == ListError::Kind::ZeroByte)
        return line + " holds a zero byte, which no path can; a list whose lines end in zero bytes needs --null.";
    return line + " is longer than " + std::to_string(error.limit) + " bytes, more than any path here can be.";
}

// Whether `output` names the file at `input`, compared as the join compares its inputs
// with its output: by the files' identity, whatever paths reach them.
bool IsOutput(const std::string& input, const std::string& output)
{
    FileSystem& files = DefaultFileSystem();
    const std::optional<FileId> target = files.Identify(output);
    return target && files.Identify(input) == target;
}

// The manifest and the lists are inputs of the join too, which the user may have written
// by hand: an output that is one of them is refused as one that is a file to join is,
// before it is read. Standard input ("-" for a list) is no file to replace.
bool RefusedAsOutput(const std::string& input, const std::string& output, const std::string& codepage)
{
    if (!IsOutput(input, output))
        return false;
    Complain(DescribeError(Error{ErrorKind::OutputIsInput, input, 0, 0}, codepage));
    return true;
}

// "-" is standard output, as for every Unix tool.
std::string OutputPathOf(const std::string& output)
{
    return output == "-" ? StandardOutputPath() : output;
}

}  // namespace

JoinCommand::JoinCommand(CLI::App& app) : Command(app, "join", "Join INPUT files, in order, into OUTPUT.")
{
    options_.codepage = NameCodec::kDefaultCodepage;
    command_->add_option("--layout", options_.layout, "Directory layout: vid (name, offset) or snd (name, offset, size)")
        ->check(CLI::IsMember(LayoutOptionNames(false)))
        ->capture_default_str();
    command_->add_option("--codepage", options_.codepage, "Code page of the names in the directory")
        ->capture_default_str();
    command_->add_option("-o,--output", options_.output, "The joined file to write")->required();
    inputs_ = command_->add_option("inputs", "Files to join, in this order")->expected(CLI::detail::expected_max_vector_size);
    inputs_->type_name("INPUT");
    // The parser hands "--" back to the top level once the inputs have their first
    // value, and then "a -- -b" fails; a positional that never fills keeps the inputs
    // open, so that every argument behind "--" is one.
    command_->add_option("after-dashes")->expected(1)->group("");
    command_->formatter(std::make_shared<UsageFormatter>());
    // One list per -T, as tar takes it: the arguments behind it are inputs.
    command_->add_option("-T,--files-from", options_.lists, "Join the files named in LIST too, one per line (- for stdin)")
        ->type_name("LIST")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    command_->add_flag("-0,--null", options_.nullSeparated, "The lines of each LIST end in a zero byte (find -print0)");
    command_->add_flag("-v,--verbose", options_.verbose, "Say how the files are read");
    // The manifest says all that these would.
    command_
        ->add_option("--manifest", options_.manifest,
                     "Join the files MANIFEST lists, in its order, layout and code page, under its names")
        ->type_name("MANIFEST")
        ->excludes(inputs_)
        ->excludes("-T")
        ->excludes("--layout")
        ->excludes("--codepage");
}

int JoinCommand::Run()
{
    if (!options_.manifest.empty())
        return RunManifest();
    if (inputs_->results().empty() && options_.lists.empty()) {
        Complain("join: no inputs; name them, or give a list with -T");
        return kExitUsage;
    }

    auto opened = OpenCodec(options_.codepage);
    if (const auto* refusal = std::get_if<CodecRefusal>(&opened)) {
        Complain(refusal->line);
        return refusal->unknown ? kExitUsage : kExitFailure;
    }
    const NameCodec& codec = *std::get<std::unique_ptr<NameCodec>>(opened);

    RemoveOutputOnInterrupt();
    JoinRequest request;
    request.outputPath = OutputPathOf(options_.output);
    request.layout = LayoutFromName(options_.layout).value_or(Layout::Vid);
    for (const auto& input : inputs_->results())
        request.inputs.Add(input);
    for (const auto& list : options_.lists) {
        if (list != "-" && RefusedAsOutput(list, request.outputPath, options_.codepage))
            return kExitFailure;
    }
    for (const auto& list : options_.lists) {
        if (auto error = AddLinesOf(request.inputs, list, options_.nullSeparated, LongestPath())) {
            Complain(DescribeListError(*error, options_.codepage));
            return kExitFailure;
        }
    }
    if (const Status joined = Join(request, codec); !joined.ok()) {
        Complain(DescribeError(joined.error(), options_.codepage));
        return kExitFailure;
    }
    return kExitSuccess;
}

Status JoinCommand::Join(const JoinRequest& request, const NameCodec& codec)
{
    if (options_.verbose) {
        if (const std::string method = ReadingMethod(); !method.empty())
            Complain("files are read with " + method);
    }
    CliJoinObserver observer(StderrIsTerminal());
    Status status = JoinFiles(request, codec, observer);
    observer.EndProgress();
    return status;
}

int JoinCommand::RunManifest()
{
    const std::string& path = options_.manifest;
    const std::string outputPath = OutputPathOf(options_.output);
    if (RefusedAsOutput(path, outputPath, NameCodec::kDefaultCodepage))
        return kExitFailure;
    auto text = ReadManifestFile(path);
    if (!text.ok()) {
        Complain(DescribeError(text.error(), NameCodec::kDefaultCodepage));
        return kExitFailure;
    }
    auto prepared = PrepareManifestJoin(std::move(text.value()), path);
    if (const auto* refusal = std::get_if<std::string>(&prepared)) {
        Complain(*refusal);
        return kExitFailure;
    }
    ManifestJoin& join = std::get<ManifestJoin>(prepared);

    RemoveOutputOnInterrupt();
    join.request.outputPath = outputPath;
    if (const Status joined = Join(join.request, *join.codec); !joined.ok()) {
        Complain(DescribeManifestJoinFailure(joined.error(), join, path));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace varnel::cli
