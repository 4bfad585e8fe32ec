#pragma once

// The base of the commands that read a joined file back (list, verify, extract): it
// takes FILE and how to read it, opens the file and checks its directory, and only
// then hands the command the file, so that a command's body holds what it does with
// one and nothing of getting there.

#include "Command.h"

#include "varnel/CodePage.h"
#include "varnel/JoinedFileReader.h"

#include <string>

namespace varnel::cli {

// A joined file opened for a command, its directory read and checked as it asked.
struct OpenedJoinedFile {
    const std::string& path;  // as the command line named it
    const std::string& codepage;
    ReadableFile& file;
    const JoinedDirectory& directory;
    // The code page's; null for a command that decodes no names.
    const NameDecoder* decoder;
};

// Whether a valid directory's entries are held in memory (extract plans with them all)
// or read again, a block at a time, by ForEachEntry (list writes them as they come).
enum class Entries { Held, Streamed };

class ReaderCommand : public Command {
public:
    // Opens and checks the file, then hands it to RunWithFile; what kept it from there
    // has been told, and its status is returned.
    int Run() final;

protected:
    // What a command asks of the joined file before it is handed over.
    struct Reading {
        // The command shows names: it takes --codepage, and is handed the decoder.
        bool decodesNames = true;
        // Only a directory without problems is handed over; for any other, its first
        // problem is told with `afterProblem` behind it, and the command fails. Without
        // this, any directory is, checked throughout.
        bool validOnly = true;
        std::string afterProblem = ".";
        Entries entries = Entries::Streamed;
    };

    ReaderCommand(CLI::App& app, const std::string& name, const std::string& description)
        : Command(app, name, description)
    {
    }

    // Registers --layout, --codepage where names are decoded, and FILE; each command
    // calls it where these stand among its own options.
    void AddJoinedFileOptions(const Reading& reading);

    virtual int RunWithFile(const OpenedJoinedFile& joined) = 0;

private:
    // The joined file a reader command reads, and how.
    struct JoinedFileOptions {
        std::string file;
        std::string layout = "auto";
        std::string codepage = NameCodec::kDefaultCodepage;
    };

    JoinedFileOptions options_;
    Reading reading_;
};

}  // namespace varnel::cli
