#include "JoinCommand.h"

#include "CliJoinObserver.h"
#include "Console.h"
#include "LayoutNames.h"
#include "ListFile.h"
#include "Manifest.h"
#include "Messages.h"
#include "QuotePath.h"

#include "varnel/FileNameRules.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinRun.h"
#include "varnel/JoinedFile.h"
#include "varnel/Try.h"

#include <cstddef>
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

// The manifest's text, whatever kind of file holds it.
ErrorOr<std::string> ReadWhole(const std::string& path)
{
    const std::unique_ptr<InputFile> file = TRY(DefaultFileSystem().OpenStream(path));
    std::string text;
    std::vector<std::byte> block(kCopyBufferSize);
    for (;;) {
        const std::size_t got = TRY(file->Read(block));
        text.append(reinterpret_cast<const char*>(block.data()), got);
        if (got < block.size())
            break;
    }
    TRY(file->Close());
    return text;
}

// A line for the user, closed as every line is.
std::string Sentence(std::string line)
{
    if (!line.ends_with('.'))
        line += '.';
    return line;
}

// A manifest's entries lead only to files within its folder, however their paths are
// written and whatever links stand on the way: one received with the files of an
// archive may hold a link to the user's own files, which must not end up in the joined
// file. The form of each path has been checked already; this follows where it leads.
// The field beside a name must still be that name's, or the user's edit would be lost.
// Returns what is wrong, as the line to tell.
std::optional<std::string> CheckEntries(const Manifest& manifest, const std::string& shown,
                                        const std::string& folder, const NameCodec& codec)
{
    FileSystem& files = DefaultFileSystem();
    const auto realFolder = files.RealPath(folder);
    if (!realFolder.ok())
        return DescribeError(realFolder.error(), manifest.codepage);
    std::unique_ptr<NameDecoder> decoder;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const ManifestEntry& entry = manifest.entries[i];
        const auto wrong = [&](const std::string& reason) {
            return Sentence(shown + ": " + DescribeManifestProblem(ManifestProblem{i, entry.name, reason}));
        };
        if (!entry.field && !codec.Encode(entry.name))
            return wrong("the name has no form in code page " + manifest.codepage);
        if (entry.field) {
            if (!decoder)
                decoder = NameDecoder::Open(manifest.codepage);
            // Without a decoder nothing shows the name is still the field's: refuse, never assume.
            if (!decoder)
                return wrong("code page " + manifest.codepage + " cannot show the name its \"field\" holds");
            const std::string held = NameShownFor(*entry.field, manifest.layout, *decoder);
            if (held != entry.name)
                return wrong("the name is not the one its \"field\" holds (\"" + Printable(held) +
                             "\"); remove \"field\" to store the new name");
        }
        const auto real = files.RealPath(PathOfFile(folder, entry.file));
        if (!real.ok())
            return wrong(DescribeError(real.error(), manifest.codepage));
        if (!PathBelow(realFolder.value(), real.value()))
            return wrong("\"file\" " + QuotePath(entry.file) + " leads to " + QuotePath(real.value()) +
                         ", outside the manifest's folder");
    }
    return std::nullopt;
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

    std::optional<Error> loadFailure;
    const auto codec = NameCodec::Open(options_.codepage, &loadFailure);
    if (!codec && loadFailure) {
        Complain(DescribeCodecFailure(*loadFailure));
        return kExitFailure;
    }
    if (!codec) {
        Complain("unknown code page: " + options_.codepage);
        return kExitUsage;
    }

    RemoveOutputOnInterrupt();
    JoinRequest request;
    // "-" is standard output, as for every Unix tool.
    request.outputPath = options_.output == "-" ? StandardOutputPath() : options_.output;
    request.layout = LayoutFromName(options_.layout).value_or(Layout::Vid);
    for (const auto& input : inputs_->results())
        request.inputs.Add(input);
    for (const auto& list : options_.lists) {
        if (auto error = AddLinesOf(request.inputs, list, options_.nullSeparated, LongestPath())) {
            Complain(DescribeListError(*error, options_.codepage));
            return kExitFailure;
        }
    }
    if (const Status joined = Join(request, *codec); !joined.ok()) {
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
    const std::string shown = QuotePath(path);
    auto text = ReadWhole(path);
    if (!text.ok()) {
        Complain(DescribeError(text.error(), NameCodec::kDefaultCodepage));
        return kExitFailure;
    }
    auto read = ReadManifest(text.value());
    text.value() = {};
    if (const auto* problem = std::get_if<ManifestProblem>(&read)) {
        Complain(Sentence(shown + ": " + DescribeManifestProblem(*problem)));
        return kExitFailure;
    }
    Manifest& manifest = std::get<Manifest>(read);

    std::optional<Error> loadFailure;
    const auto codec = NameCodec::Open(manifest.codepage, &loadFailure);
    if (!codec) {
        Complain(loadFailure ? DescribeCodecFailure(*loadFailure)
                             : shown + ": \"codepage\" is \"" + Printable(manifest.codepage) +
                                   "\", which names no code page known here.");
        return kExitFailure;
    }
    const std::string folder = ManifestFolder(path);
    if (const auto problem = CheckEntries(manifest, shown, folder, *codec)) {
        Complain(*problem);
        return kExitFailure;
    }

    RemoveOutputOnInterrupt();
    JoinRequest request;
    request.outputPath = options_.output == "-" ? StandardOutputPath() : options_.output;
    request.layout = manifest.layout;
    request.names.reserve(manifest.entries.size());
    for (ManifestEntry& entry : manifest.entries) {
        request.inputs.Add(PathOfFile(folder, entry.file));
        request.names.push_back(EntryName{std::move(entry.name), entry.field});
    }
    // The request holds all of it now.
    manifest.entries = {};
    const Status joined = Join(request, *codec);
    if (joined.ok())
        return kExitSuccess;
    // A failure at an input is told as the entry's: the first with that path, which is
    // where the run, going in order, met it.
    const Error& failure = joined.error();
    std::string line = DescribeError(failure, manifest.codepage);
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        if (request.inputs.View(i) == failure.path) {
            line = Sentence(shown + ": " + DescribeManifestProblem(ManifestProblem{i, request.names[i].name, line}));
            break;
        }
    }
    Complain(line);
    return kExitFailure;
}

}  // namespace varnel::cli
