// Fuzz target for the reader: any bytes at all are read as a joined file in every
// layout. Beyond the sanitizers' findings, what the reader accepts must hold up: every
// entry's bytes lie inside the file, in order, and extraction names only safe, distinct
// files. A file that passes is then extracted for real, into a scratch folder: nothing
// beside that folder may change, no hidden file may stay behind, and every file in it
// must be exactly one entry's bytes.

#include "varnel/CodePage.h"
#include "varnel/Extraction.h"
#include "varnel/FileNameRules.h"
#include "varnel/FileSystem.h"
#include "varnel/JoinedFileReader.h"
#include "MemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <unistd.h>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

namespace fs = std::filesystem;

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One scratch folder per process: "out" to extract into, beside a file nothing may touch.
struct Scratch {
    Scratch()
    {
        root = fs::temp_directory_path() / ("varnel-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "out");
        std::ofstream(root / "beside") << "untouched";
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path root;
};

void CheckExtraction(std::string_view bytes, const varnel::JoinedDirectory& dir, const varnel::NameDecoder& decoder,
                     const varnel::NameRules& rules)
{
    static Scratch scratch;
    const fs::path out = scratch.root / "out";
    varnel::test::MemoryFile file(bytes);
    varnel::ExtractRequest request;
    request.folder = out.string();
    request.rules = rules;
    varnel::ExtractObserver quiet;
    auto done = varnel::ExtractEntries(varnel::DefaultFileSystem(), varnel::ExtractSource{file, "fuzz", dir, decoder},
                                       request, quiet);
    Require(done.ok());

    const varnel::ExtractPlan plan = varnel::PlanExtraction(dir, decoder, {}, rules);
    std::map<std::string, std::string> expected;
    for (const auto& target : plan.targets) {
        const auto& entry = dir.entries[target.index];
        expected[target.fileName] = std::string(bytes.substr(entry.offset, entry.size));
    }
    std::map<std::string, std::string> found;
    for (const auto& item : fs::directory_iterator(out)) {
        Require(item.is_regular_file() && !item.is_symlink());
        found[item.path().filename().string()] = Contents(item.path());
    }
    Require(found == expected);
    std::set<std::string> beside;
    for (const auto& item : fs::directory_iterator(scratch.root))
        beside.insert(item.path().filename().string());
    Require(beside == std::set<std::string>{"beside", "out"} && Contents(scratch.root / "beside") == "untouched");
    for (const auto& item : expected)
        fs::remove(out / item.first);
}

void CheckValidDirectory(std::string_view bytes, const varnel::JoinedDirectory& dir,
                         const varnel::NameDecoder& decoder)
{
    Require(dir.count >= 1 && dir.entries.size() == dir.count);
    std::uint64_t previousEnd = varnel::DataStart(dir.count, dir.layout);
    Require(dir.entries.front().offset == previousEnd);
    // The entries tile the data exactly: no gaps, no overlaps, nothing left over.
    for (const auto& entry : dir.entries) {
        Require(entry.offset == previousEnd);
        previousEnd = entry.offset + entry.size;
    }
    Require(previousEnd == dir.fileSize);

    const varnel::ExtractPlan plan = varnel::PlanExtraction(dir, decoder, {});
    std::set<std::string> files;
    for (const auto& target : plan.targets) {
        const std::string& name = target.fileName;
        Require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                name.find('\0') == std::string::npos);
        Require(files.insert(name).second);
    }
    // Both systems' rules, whatever the system: the first byte picks.
    const auto pick = bytes.empty() ? 0u : static_cast<unsigned char>(bytes[0]);
    CheckExtraction(bytes, dir, decoder, varnel::NameRules{(pick & 1) != 0, (pick & 2) != 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto decoder = varnel::NameDecoder::Open();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    varnel::test::MemoryFile file(bytes);
    for (const auto option : {varnel::LayoutOption::Auto, varnel::LayoutOption::Vid, varnel::LayoutOption::Snd}) {
        auto read = varnel::ReadDirectory(file, "fuzz", option);
        // Bytes in memory never shrink, so reading cannot fail.
        Require(read.ok());
        const varnel::JoinedDirectory& dir = read.value();
        if (dir.Valid())
            CheckValidDirectory(bytes, dir, *decoder);
        else
            Require(!dir.problems.empty());
    }
    return 0;
}
