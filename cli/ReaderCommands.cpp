/*
 * Registers three subcommands on the parser and, once it has parsed, runs the first one found
 * chosen, in the order list, verify, extract. All three write into the one options_ object, so a
 * handler sees defaults in the fields its subcommand does not offer. The parser keeps references
 * into options_, so this object has to stay where it is from construction until the parse is over.
 */
#include "ReaderCommands.h"

#include "JoinedFile.h"

namespace varnel::cli {

namespace {

void AddLayoutOption(CLI::App* command, std::string& layout)
{
    command->add_option("--layout", layout, "Directory layout: auto (told apart by the first offset), vid or snd")
        ->check(CLI::IsMember({"auto", "vid", "snd"}))
        ->capture_default_str();
}

void AddCodepageOption(CLI::App* command, std::string& codepage)
{
    command->add_option("--codepage", codepage, "Code page of the names in the directory")->capture_default_str();
}

}  // namespace

ReaderCommands::ReaderCommands(CLI::App& app)
{
    // capture_default_str takes the value a field has at registration, so the default code page
    // must be in place before the options are added. verify offers no --codepage and runs with
    // this value.
    options_.codepage = NameCodec::kDefaultCodepage;

    list_ = app.add_subcommand("list", "List the entries of a joined FILE.");
    AddLayoutOption(list_, options_.layout);
    AddCodepageOption(list_, options_.codepage);
    auto* json = list_->add_flag("--json", options_.json, "One JSON document, for scripts");
    auto* names = list_->add_flag("--names", options_.names, "The names alone, one per line");
    // CLI11 applies the exclusion both ways: --json and --names together are a parse error,
    // whichever comes first.
    json->excludes(names);
    list_->add_option("file", options_.file, "The joined file")->required()->type_name("FILE");

    verify_ = app.add_subcommand("verify", "Check a joined FILE's count and directory; write nothing.");
    AddLayoutOption(verify_, options_.layout);
    verify_->add_option("file", options_.file, "The joined file")->required()->type_name("FILE");

    extract_ = app.add_subcommand("extract", "Write the entries of a joined FILE, or the NAMEd ones, into files.");
    extract_->add_option("-C,--directory", options_.folder, "The folder to write into")->capture_default_str();
    extract_->add_flag("--overwrite", options_.overwrite, "Replace files that exist already");
    extract_->add_flag("--no-zone-mark", options_.noZoneMark,
                       "Windows: do not give the files the joined file's downloaded-from-the-internet mark");
    AddLayoutOption(extract_, options_.layout);
    AddCodepageOption(extract_, options_.codepage);
    extract_->add_option("file", options_.file, "The joined file")->required()->type_name("FILE");
    // Positionals fill in the order they are registered, so this one must follow FILE: "extract
    // a.vid x y" gives the file a.vid and the selection x, y.
    extract_->add_option("names", options_.selection, "Extract only the entries of these names")->type_name("NAME");
}

std::optional<int> ReaderCommands::Run()
{
    if (list_->parsed())
        return RunList(options_);
    if (verify_->parsed())
        return RunVerify(options_);
    if (extract_->parsed())
        return RunExtract(options_);
    return std::nullopt;
}

}  // namespace varnel::cli
