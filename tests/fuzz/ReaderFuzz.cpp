// Fuzz target for the reader: any bytes at all are read as a joined file in every
// layout. Beyond the sanitizers' findings, what the reader accepts must hold up: every
// entry's bytes lie inside the file, in order, and extraction names only safe, distinct
// files.

#include "CodePage.h"
#include "Extraction.h"
#include "JoinedFileReader.h"
#include "MemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckValidDirectory(const varnel::JoinedDirectory& dir, const varnel::NameDecoder& decoder)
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
            CheckValidDirectory(dir, *decoder);
        else
            Require(!dir.problems.empty());
    }
    return 0;
}
