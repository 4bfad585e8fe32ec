#pragma once

// The subcommands that read joined files back: list, verify and extract. They register
// their options on the program's parser; once it has parsed the command line, Run
// carries out whichever of them was chosen.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace varnel::cli {

struct ReaderOptions {
    std::string layout = "auto";
    std::string codepage;
    std::string file;
    // list
    bool json = false;
    bool names = false;
    // extract
    std::string folder = ".";
    bool overwrite = false;
    // Windows: the extracted files do not carry the joined file's mark of the web.
    bool noZoneMark = false;
    std::vector<std::string> selection;
};

class ReaderCommands {
public:
    explicit ReaderCommands(CLI::App& app);

    // The exit status of the chosen command; nothing when none of these was chosen.
    std::optional<int> Run();

private:
    ReaderOptions options_;
    CLI::App* list_ = nullptr;
    CLI::App* verify_ = nullptr;
    CLI::App* extract_ = nullptr;
};

int RunList(const ReaderOptions& options);
int RunVerify(const ReaderOptions& options);
int RunExtract(const ReaderOptions& options);

}  // namespace varnel::cli
