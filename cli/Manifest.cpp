#include "Manifest.h"

#include "LayoutNames.h"
#include "QuotePath.h"

#include "varnel/FileNameRules.h"
#include "varnel/JoinedFileReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnel::cli {

namespace {

using Json = nlohmann::json;

constexpr const char* kVersionKey = "varnel-manifest";

std::string Quoted(std::string_view text)
{
    // As list writes its JSON: C1 controls escaped too, so that the file reads safely in
    // a terminal; in a JSON string \u0080 means what the raw character does.
    return EscapeC1Controls(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<NameField> FieldOfHex(std::string_view hex)
{
    NameField field{};
    if (hex.size() != field.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        field[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return field;
}

// Words about the document for one line of a terminal: the parser's, which quote the
// bytes it stopped at as they stand, and the values it holds. A control character is
// shown as a name's would be (Printable), a byte that begins no character as \xNN.
std::string SafeText(std::string_view text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8CharacterAt(text, at, code);
        if (length == 0) {
            static constexpr char kDigits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[at++]);
            shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
            continue;
        }
        shown += Printable(text.substr(at, length));
        at += length;
    }
    return shown;
}

// A value of the document as JSON writes it, for the line that says what is wrong.
std::string Shown(const Json& value)
{
    return SafeText(value.dump());
}

ManifestProblem Problem(std::string reason)
{
    return ManifestProblem{std::nullopt, {}, std::move(reason)};
}

// One entry of the document, or why it is none.
std::variant<ManifestEntry, ManifestProblem> ReadEntry(const Json& item, std::size_t index)
{
    ManifestProblem problem{index, {}, {}};
    if (!item.is_object()) {
        problem.reason = "not an object with a \"name\" and a \"file\"";
        return problem;
    }
    const auto name = item.find("name");
    if (name == item.end() || !name->is_string()) {
        problem.reason = "no \"name\" (a string)";
        return problem;
    }
    ManifestEntry entry;
    entry.name = name->get<std::string>();
    problem.name = entry.name;
    const auto file = item.find("file");
    if (file == item.end() || !file->is_string()) {
        problem.reason = "no \"file\" (a string)";
        return problem;
    }
    entry.file = file->get<std::string>();
    if (auto wrong = FilePathProblem(entry.file)) {
        problem.reason = "\"file\" " + (entry.file.empty() ? std::string() : QuotePath(entry.file) + " ") + *wrong;
        return problem;
    }
    if (const auto field = item.find("field"); field != item.end()) {
        if (field->is_string())
            entry.field = FieldOfHex(field->get<std::string>());
        if (!entry.field) {
            problem.reason = "\"field\" is not the name field's 40 bytes as 80 hex digits";
            return problem;
        }
    }
    return entry;
}

}  // namespace

std::string WriteManifest(const Manifest& manifest)
{
    std::string text = "{\n  \"" + std::string(kVersionKey) + "\": " + std::to_string(kManifestVersion) +
                       ",\n  \"layout\": \"" + LayoutName(manifest.layout) + "\",\n  \"codepage\": " +
                       Quoted(manifest.codepage) + ",\n  \"entries\": [";
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const ManifestEntry& entry = manifest.entries[i];
        text += i == 0 ? "\n" : ",\n";
        text += "    {\"name\": " + Quoted(entry.name) + ", \"file\": " + Quoted(entry.file);
        if (entry.field)
            text += ", \"field\": \"" + FieldHex(*entry.field) + "\"";
        text += "}";
    }
    text += "\n  ]\n}\n";
    return text;
}

std::variant<Manifest, ManifestProblem> ReadManifest(std::string_view text)
{
    // Each entry is taken as soon as it is parsed and dropped from the document, so a
    // manifest of a million entries is held once, as entries, and not as JSON values
    // too. Only its first problem is kept, and told once the document as a whole has
    // turned out to be a manifest of this version.
    Manifest manifest;
    std::optional<ManifestProblem> entryProblem;
    std::size_t entryCount = 0;
    std::string topKey;
    const Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key)
            topKey = parsed.get<std::string>();
        const bool element = event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end ||
                             event == Json::parse_event_t::value;
        if (depth != 2 || topKey != "entries" || !element)
            return true;
        auto entry = ReadEntry(parsed, entryCount++);
        if (auto* problem = std::get_if<ManifestProblem>(&entry)) {
            if (!entryProblem)
                entryProblem = std::move(*problem);
        } else if (!entryProblem) {
            manifest.entries.push_back(std::move(std::get<ManifestEntry>(entry)));
        }
        return false;
    };
    Json document;
    try {
        document = Json::parse(text, take);
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ...": the
        // place and the reason are what the user can act on. A number too large for
        // any ("[json.exception.out_of_range.406] number overflow parsing '1e999'")
        // has no place: its reason is told.
        std::string what = e.what();
        if (const std::size_t at = what.find(" at "); at != std::string::npos)
            what.erase(0, at + 4);
        else if (const std::size_t id = what.find("] "); what.starts_with("[json.exception.") && id != std::string::npos)
            what.erase(0, id + 2);
        return Problem("not JSON: " + SafeText(what));
    }
    if (!document.is_object() || !document.contains(kVersionKey))
        return Problem(std::string("not a manifest: no \"") + kVersionKey + "\" version");
    const Json& version = document[kVersionKey];
    if (!version.is_number_integer() || version.get<std::int64_t>() != kManifestVersion)
        return Problem("manifest version " + Shown(version) + " is unknown here; this program reads version " +
                       std::to_string(kManifestVersion));

    const auto layout = document.find("layout");
    const std::optional<Layout> known =
        layout != document.end() && layout->is_string() ? LayoutFromName(layout->get<std::string>()) : std::nullopt;
    if (!known)
        return Problem("\"layout\" is " + (layout == document.end() ? std::string("missing") : Shown(*layout)) +
                       "; it must be \"vid\" or \"snd\"");
    manifest.layout = *known;
    if (const auto codepage = document.find("codepage"); codepage != document.end()) {
        if (!codepage->is_string())
            return Problem("\"codepage\" is " + Shown(*codepage) + ", not the name of a code page");
        manifest.codepage = codepage->get<std::string>();
    }
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array() || entryCount == 0)
        return Problem("\"entries\" must be a list of at least one entry, as every joined file has");
    if (entryProblem)
        return std::move(*entryProblem);
    return manifest;
}

std::optional<std::string> FilePathProblem(std::string_view file)
{
    if (file.empty())
        return "is empty";
    if (file.find('\0') != std::string_view::npos)
        return "holds a zero byte";
    // "/x" and "//server/share" alike.
    if (file.front() == '/')
        return "is absolute; it must lie in the manifest's folder";
#ifdef _WIN32
    if (file.find('\\') != std::string_view::npos)
        return "holds \"\\\"; a manifest separates folders with \"/\"";
    if (file.find(':') != std::string_view::npos)
        return "holds \":\" (a drive or a file's stream); it must lie in the manifest's folder";
#endif
    for (std::size_t begin = 0;;) {
        const std::size_t end = file.find('/', begin);
        const std::string_view part = file.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (part.empty())
            return "has an empty part between two \"/\" or at its end";
        if (part == "..")
            return "holds a \"..\" part; a manifest's paths only lead down from its folder";
        if (end == std::string_view::npos)
            return std::nullopt;
        begin = end + 1;
    }
}

std::string FieldHex(const NameField& field)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(field.size() * 2);
    for (const unsigned char byte : field) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string ManifestFolder(std::string_view manifestPath)
{
    const std::string_view folder = manifestPath.substr(0, manifestPath.size() - FileNamePart(manifestPath).size());
    return folder.empty() ? std::string(".") : std::string(folder);
}

std::string PathOfFile(std::string_view folder, std::string_view file)
{
    std::string path(file);
#ifdef _WIN32
    // No "\" gets this far, so each "/" is a separator, shown as Windows shows them.
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return folder == "." ? path : PathInFolder(folder, path);
}

std::optional<NameField> FieldToKeep(const NameField& stored, const std::string& name, Layout layout,
                                     const NameCodec& codec)
{
    const std::optional<std::string> encoded = codec.Encode(name);
    if (encoded && MakeNameField(*encoded, layout) == stored)
        return std::nullopt;
    return stored;
}

std::string NameShownFor(const NameField& field, Layout layout, const NameDecoder& decoder)
{
    return decoder.Decode(RestoreName(field, layout)).text;
}

std::string DescribeManifestProblem(const ManifestProblem& problem)
{
    if (!problem.entry)
        return problem.reason;
    std::string entry = "entry " + std::to_string(*problem.entry);
    if (problem.name)
        entry += " \"" + Printable(*problem.name) + "\"";
    return entry + ": " + problem.reason;
}

}  // namespace varnel::cli
