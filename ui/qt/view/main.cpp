// varnel-view [--codepage NAME] [FILE]: a joined file in a window of its own.

#include "ViewApplication.h"
#include "ViewUnit.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QFile>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

struct Arguments {
    std::string file;
    std::string codepage = "windows-1251";
};

// Reads the program's own arguments; an exit status when it is to end at once (its
// help, its version, or a command line it does not take).
std::optional<int> ReadArguments(int argc, char** argv, Arguments& arguments)
{
    CLI::App app{"Opens a joined file in a window: look inside, take entries out, replace, add, "
                 "remove, rename and reorder them, and save.",
                 "varnel-view"};
    app.set_version_flag("--version", std::string("varnel-view ") + VARNEL_VERSION);
    app.add_option("FILE", arguments.file, "The joined file to open; without it the window opens empty.");
    app.add_option("--codepage", arguments.codepage,
                   "The code page of the names in the file (windows-1251 unless named), as varnel-cli takes it.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, std::cout, std::cerr);
    }
    return std::nullopt;
}

bool AsksForHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    // The help and the version need no display (the manual page is made from them).
    if (AsksForHelpOrVersion(argc, argv)) {
        if (const auto status = ReadArguments(argc, argv, arguments))
            return *status;
    }
    // The toolkit takes its own arguments (-platform, -style...) out of argv first.
    QApplication application(argc, argv);
    if (const auto status = ReadArguments(argc, argv, arguments))
        return *status;
    varnel::SetUpViewApplication();

    TViewForm form;
    form.show();
    if (!arguments.file.empty())
        form.OpenFile(arguments.file, arguments.codepage);
    else
        form.UseCodePage(arguments.codepage);
    return QApplication::exec();
}
