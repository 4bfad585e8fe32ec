#pragma once

// varnel-cli join: joins the files named on the command line and in list files, or
// the files a manifest lists, under its names, in its layout and code page.

#include "Command.h"

#include "varnel/CodePage.h"
#include "varnel/JoinRun.h"

#include <string>
#include <vector>

namespace varnel::cli {

struct JoinOptions {
    std::string layout = "vid";
    std::string codepage;
    std::string output;
    // -T: list files, each read in turn behind the inputs named on the command line.
    std::vector<std::string> lists;
    // --null: the lists' lines end in a zero byte rather than a newline.
    bool nullSeparated = false;
    // --verbose: say how the files are read.
    bool verbose = false;
    // --manifest: the files, names, layout and code page come from this manifest.
    std::string manifest;
};

class JoinCommand final : public Command {
public:
    explicit JoinCommand(CLI::App& app);
    int Run() override;

private:
    // join --manifest: the manifest read and checked (ManifestJoin.h), then its join run.
    int RunManifest();
    // The run itself, with its progress line; the caller words a failure.
    Status Join(const JoinRequest& request, const NameCodec& codec);

    JoinOptions options_;
    // The inputs are read in place from the parser's results: a batch of many inputs
    // is kept once.
    CLI::Option* inputs_ = nullptr;
};

}  // namespace varnel::cli
