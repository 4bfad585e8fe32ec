// Fuzz target for join --manifest up to where the join would open the files: any bytes
// at all are read as the manifest /m/m.json and checked, through the same functions the
// command calls, in a small folder held in memory (a file, a folder below, a link that
// stays inside and one that leads out). Beyond the sanitizers' findings:
// - a manifest read is one a join could take: at least one entry, every path of a
//   form that stays in the folder; written out again, it reads back as the same
//   manifest, and is accepted or refused in the same words;
// - a manifest accepted asks for one input per entry, each within the folder, each
//   name one the code page can hold or carried by its field;
// - a manifest refused is told in one line with no control character in it, as every
//   line of varnel-cli is.

#include "Manifest.h"
#include "ManifestJoin.h"

#include "varnel/CodePage.h"
#include "varnel/FileNameRules.h"
#include "varnel/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The manifest's folder /m and, outside it, /elsewhere, as RealPath finds its way
// through them. Anything else a file system does is past where the target stops.
class ManifestFolder final : public varnel::FileSystem {
public:
    void ScanInputs(std::span<varnel::InputScan>) override { std::abort(); }
    void ReadInputs(std::span<varnel::InputRead>) override { std::abort(); }
    varnel::ErrorOr<std::unique_ptr<varnel::InputFile>> OpenForCopy(const std::string&, varnel::FileId,
                                                                    std::uint64_t) override
    {
        std::abort();
    }
    std::optional<varnel::FileId> Identify(const std::string&) override { std::abort(); }
    varnel::ErrorOr<std::unique_ptr<varnel::OutputFile>> CreateOutput(const std::string&) override { std::abort(); }

    varnel::ErrorOr<std::string> RealPath(const std::string& path) override
    {
        std::string real;
        for (std::size_t begin = 0; begin <= path.size();) {
            const std::size_t end = std::min(path.find('/', begin), path.size());
            const std::string part = path.substr(begin, end - begin);
            begin = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                real.erase(real.empty() ? 0 : real.rfind('/'));
                continue;
            }
            real += "/" + part;
            if (const auto link = kLinks.find(real); link != kLinks.end())
                real = link->second;
        }
        if (real.empty())
            real = "/";
        if (!kPresent.contains(real))
            return varnel::Error{varnel::ErrorKind::Io, path, varnel::IoCode::FileNotFound, ENOENT};
        return real;
    }

private:
    inline static const std::map<std::string, std::string> kLinks{{"/m/in", "/m/d"}, {"/m/up", "/elsewhere"}};
    inline static const std::set<std::string> kPresent{
        "/", "/m", "/m/m.json", "/m/a", "/m/d", "/m/d/b", "/m/d/c.wav", "/elsewhere", "/elsewhere/secret"};
};

const std::string kPath = "/m/m.json";

// One line of UTF-8, with no character a terminal would take for a control.
void RequireOneCleanLine(const std::string& line)
{
    Require(!line.empty() && line.back() == '.');
    for (std::size_t at = 0; at < line.size();) {
        char32_t code = 0;
        const std::size_t length = varnel::Utf8CharacterAt(line, at, code);
        Require(length > 0 && code >= 0x20 && !(code >= 0x7f && code <= 0x9f));
        at += length;
    }
}

bool SameEntries(const varnel::cli::Manifest& a, const varnel::cli::Manifest& b)
{
    if (a.layout != b.layout || a.codepage != b.codepage || a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        if (x.name != y.name || x.file != y.file || x.field != y.field)
            return false;
    }
    return true;
}

// The line a manifest's text is refused with, or "" for one accepted, whose request
// is checked on the way.
std::string Outcome(const std::string& text, std::size_t entries)
{
    ManifestFolder folder;
    auto prepared = varnel::cli::PrepareManifestJoin(text, kPath, folder);
    if (auto* refusal = std::get_if<std::string>(&prepared)) {
        RequireOneCleanLine(*refusal);
        return std::move(*refusal);
    }
    const auto& join = std::get<varnel::cli::ManifestJoin>(prepared);
    const varnel::JoinRequest& request = join.request;
    Require(join.codec != nullptr && request.inputs.size() == entries && request.names.size() == entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const auto real = folder.RealPath(request.inputs[i]);
        Require(real.ok() && varnel::PathBelow("/m", real.value()).has_value());
        const varnel::EntryName& name = request.names[i];
        Require(name.field.has_value() || join.codec->Encode(name.name).has_value());
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto read = varnel::cli::ReadManifest(text);
    if (const auto* problem = std::get_if<varnel::cli::ManifestProblem>(&read)) {
        Require(!problem->reason.empty());
        // Refused as it was read, in the same words.
        std::string line = kPath + ": " + varnel::cli::DescribeManifestProblem(*problem);
        if (!line.ends_with('.'))
            line += '.';
        Require(Outcome(text, 0) == line);
        return 0;
    }
    const auto& manifest = std::get<varnel::cli::Manifest>(read);
    Require(!manifest.entries.empty());
    for (const auto& entry : manifest.entries)
        Require(!varnel::cli::FilePathProblem(entry.file));

    const std::string written = varnel::cli::WriteManifest(manifest);
    auto again = varnel::cli::ReadManifest(written);
    Require(std::holds_alternative<varnel::cli::Manifest>(again) &&
            SameEntries(manifest, std::get<varnel::cli::Manifest>(again)));
    Require(Outcome(text, manifest.entries.size()) == Outcome(written, manifest.entries.size()));
    return 0;
}
