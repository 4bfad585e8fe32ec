// extract --manifest, then join --manifest, end to end: every joined file verify accepts
// comes back byte for byte whatever its names, an edited manifest rebuilds as edited,
// and a manifest that is wrong, or reaches outside its folder, is refused in one line
// with nothing written.

#include "CliFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace varnel::test {
namespace {

using Inputs = std::vector<std::pair<std::string, std::string>>;

// Writes each byte as two lowercase hex digits, so "a\xff" becomes "61ff".
// RandomJoinedFilesRebuildExactly uses it to print a failing joined file, whose raw bytes would be
// unreadable in a test log.
std::string Hex(const std::string& bytes)
{
    std::string hex;
    char digits[3];
    // The byte must be unsigned: where char is signed, 0x98 would be passed as a negative int,
    // formatted as ffffff98 and cut to "ff" by the three-byte buffer.
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// RoundTrip carries the round trip tests. The refusal suites derive from this class too, but lay
// out their own folders and call Cli directly.
class ManifestTest : public CliFixture {
protected:
    // Extracts `joined` in `folder` into `into` with the manifest m.json beside it, and
    // joins it again from another folder: the bytes that join wrote, or what went wrong.
    // extract refuses whatever verify would, with the same checks.
    std::string RoundTrip(const std::string& joined, const std::string& codepage = "windows-1251",
                          const std::string& into = "parts", const std::string& folder = "rt")
    {
        // Everything for one round trip lies under this folder: joined, m.json, the extracted
        // files in `into`, the empty elsewhere/ and the result, again. A test that calls this more
        // than once needs a new `folder` each time, since extract without --overwrite refuses a
        // manifest that already exists.
        const std::string base = dir / folder;
        std::filesystem::create_directories(base + "/" + into);
        std::filesystem::create_directories(base + "/elsewhere");
        dir.Write(folder + "/joined", joined);
        CliResult r = Cli({"extract", "--codepage", codepage, "--manifest", "m.json", "-C", into, "joined"}, InDir(base));
        // A failure comes back as text in place of the rebuilt bytes, so the caller's comparison
        // with `joined` fails and its message shows which command stopped and why.
        if (r.exitCode != 0)
            return "extract: " + r.err;
        // Running from elsewhere/ shows that the paths in the manifest count from the manifest's
        // folder: "parts/a.txt" does not exist below the working directory. The -o path does count
        // from the working directory, so ../again lands in base. No code page is passed, because
        // the manifest has to supply it.
        r = Cli({"join", "--manifest", "../m.json", "-o", "../again"}, InDir(base + "/elsewhere"));
        if (r.exitCode != 0)
            return "join: " + r.err;
        return ReadFile(base + "/again");
    }
};

// Names as a join stores them, or (`fields`) name fields exactly as given, as another
// program may have filled them.
struct RoundTripCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other labels.
    const char* label;
    std::vector<std::string> names;  // in the code page's bytes
    // Chooses the builder: BuildJoined when false, BuildJoinedFields when true.
    bool fields = false;
    const char* codepage = "windows-1251";
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of a dump of
    // the struct's bytes.
    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }
};

// The parameter is a tuple because testing::Combine pairs every case with every layout.
class ManifestRoundTripTest : public ManifestTest,
                              public testing::WithParamInterface<std::tuple<RoundTripCase, Layout>> {};

// Builds a joined file from the case's names, sends it through RoundTrip and compares whole files,
// so a change to an offset, a size or the padding of a name field counts as much as a change to
// the contents.
TEST_P(ManifestRoundTripTest, RebuildsTheSameBytes)
{
    const auto& [c, layout] = GetParam();
    Inputs inputs;
    // The sizes run 0, 7, 2, 9, 4, 11, 6, 1, 8 and stay distinct for up to twelve entries, as 7
    // and 12 share no factor; the fill letter changes as well. Entries with the same name
    // therefore differ in content, and swapping two of them would show. Entry 0 is always empty.
    for (std::size_t i = 0; i < c.names.size(); ++i)
        inputs.emplace_back(c.names[i], std::string(i * 7 % 12, static_cast<char>('a' + i)));
    const std::string joined = c.fields ? BuildJoinedFields(layout, inputs) : BuildJoined(layout, inputs);
    const std::string again = RoundTrip(joined, c.codepage);
    EXPECT_TRUE(again == joined) << again << "\n" << ReadFile(dir / "rt/m.json");
}

// Exactly as long as the 40-byte name field, so it leaves no room for a NUL behind it.
const std::string k40(40, 'n');

// Names that contain a NUL are built with an explicit length, since a plain literal would end at
// the first one; keep the number in step when editing such a literal. Literals such as "a\x01" "b"
// are split because a hex escape takes in every hex digit that follows it. In Undecodable, 0x98 is
// the byte that windows-1251 gives no character, so the name alone cannot bring it back.
INSTANTIATE_TEST_SUITE_P(
    Names, ManifestRoundTripTest,
    testing::Combine(
        testing::Values(
            RoundTripCase{"Repeated", {"a.txt", "a.txt", "b", "a.txt", "a (2).txt"}},
            RoundTripCase{"CaseTwins", {"Readme.txt", "README.txt", "readme.TXT"}},
            RoundTripCase{"Separators", {"x/y", "a\\b", "c:d", "/abs", "../up", "a/../../b"}},
            RoundTripCase{"DeviceNames", {"con", "lpt1.txt", "NUL", "com1.wav", "aux", "CON .txt"}},
            RoundTripCase{"EmptyAndDots", {"", ".", "..", "...", "a", ""}},
            RoundTripCase{"FortyBytesAndLonger",
                          {k40, k40, std::string(41, 'm') + ".x", std::string(39, 'k') + ".ext",
                           std::string(200, 'z'), std::string(38, 'p') + ".w"}},
            RoundTripCase{"Cyrillic", {kPrivet, "\xC0\xE1\xE2.wav", "\xB8\xE6", "\xA8\xC6"}},
            RoundTripCase{"ControlCharacters", {"a\x01" "b", "tab\there", "\x1b[31mred", "new\nline", "del\x7f"}},
            RoundTripCase{"C1Controls", {"\x85x", "\x9b[1m", "\xb0\xb1"}, false, "iso-8859-5"},
            RoundTripCase{"Koi8", {"\xf0\xd2\xc9\xd7\xc5\xd4.txt", "\xe1"}, false, "koi8-r"},
            RoundTripCase{"SndDots", {"a.b.c", ".profile", "..x", "a..b", "trailing.", "x.tar.gz", "."}},
            RoundTripCase{"Undecodable", {"x\x98y", "\x98", "x\x98y"}},
            RoundTripCase{"FieldsOfOtherPrograms",
                          {std::string("abc\0junk", 8), "a.b", std::string("a\0b\0junk", 8), std::string(40, 'x'),
                           std::string("\0\0tail", 6), std::string("a\0b.c\0d", 7), std::string("e.f\0\0\0.g", 9),
                           std::string(39, 'y') + ".", std::string("\0", 1) + std::string(39, '\xff')},
                          true}),
        testing::Values(Layout::Vid, Layout::Snd)),
    [](const auto& param) {
        // Combine yields each label once per layout, and GoogleTest requires unique names, so the
        // layout is appended: "RepeatedVid" and "RepeatedSnd".
        return std::string(std::get<0>(param.param).label) + (std::get<1>(param.param) == Layout::Snd ? "Snd" : "Vid");
    });

// Into the manifest's own folder: names that Linux takes as they stand but Windows would
// read as a drive or a separator are plain names in a path here.
TEST_F(ManifestTest, FilesBesideTheManifestRebuildToo)
{
    // C:x occurs twice, so the second one needs another file name on disk while the manifest keeps
    // its real name. The last entry is \\srv\s with no contents.
    const std::string joined =
        BuildJoined(Layout::Snd, {{"C:x", "1"}, {"a\\b", "2"}, {".hidden", "3"}, {"C:x", "4"}, {"\\\\srv\\s", ""}});
    // With "." the extracted files share a folder with joined, m.json and elsewhere, so no entry
    // here may have one of those names.
    EXPECT_EQ(RoundTrip(joined, "windows-1251", "."), joined);
    // The closing quote and the missing folder prefix matter: the path is the bare name, neither
    // ./C:x nor an escaped form.
    EXPECT_NE(ReadFile(dir / "rt/m.json").find("\"file\": \"C:x\""), std::string::npos);
}

// Random name fields, mostly from the bytes names go wrong on, in random valid files:
// every one that verify accepts rebuilds exactly.
TEST_F(ManifestTest, RandomJoinedFilesRebuildExactly)
{
    // The fixed seed makes a build draw the same files on every run. The failure message gives the
    // seed, the file's number and its bytes, so a case can be picked out and turned into a test of
    // its own.
    constexpr unsigned kSeed = 20240611;
    std::mt19937 random(kSeed);
    // Characters written twice are drawn twice as often. The two NULs at the end are part of the
    // set: sizeof minus 1 drops only the literal's own terminator, and the constructor that takes
    // a length keeps embedded NULs.
    static constexpr char kTricky[] = "..//\\\\::  aAbBcC\x01\x1f\x7f\x98\xc0\xe0\xff\xa8\xb8\0\0";
    const std::string tricky(kTricky, sizeof kTricky - 1);
    // Draws one of three kinds of name field with equal weight: tricky bytes, a full field of
    // arbitrary bytes, or a short ordinary name.
    const auto field = [&] {
        std::string name;
        switch (random() % 3) {
        case 0:
            // Gives lengths 0 to 45, so the empty name and names longer than the 40-byte field
            // both turn up.
            name.resize(random() % 46);
            for (char& c : name)
                c = tricky[random() % tricky.size()];
            break;
        case 1:
            // Fills the field to its last byte, with no guaranteed NUL anywhere.
            name.resize(40);
            for (char& c : name)
                c = static_cast<char>(random());
            break;
        default:
            // Only eight names are possible, n0 to n3 with or without .wav, so entries of one file
            // often repeat a name.
            name = "n" + std::to_string(random() % 4) + (random() % 2 ? ".wav" : "");
        }
        return name;
    };
    for (int file = 0; file < 200; ++file) {
        const Layout layout = random() % 2 ? Layout::Snd : Layout::Vid;
        // One to six entries: a joined file has at least one, and join refuses a manifest whose
        // list is empty.
        Inputs inputs(1 + random() % 6);
        for (auto& [name, bytes] : inputs) {
            name = field();
            bytes.resize(random() % 40);
            for (char& c : bytes)
                c = static_cast<char>(random());
        }
        const std::string joined = BuildJoinedFields(layout, inputs);
        // Each file gets a folder of its own, f0 to f199, because extract would refuse to replace
        // the m.json of the round before.
        const std::string again = RoundTrip(joined, "windows-1251", "parts", "f" + std::to_string(file));
        ASSERT_TRUE(again == joined) << "seed " << kSeed << ", file " << file << ": " << Hex(joined) << "\n"
                                     << again;
    }
}

// What extract writes for the README's kind of file, one entry per line.
TEST_F(ManifestTest, ExtractWritesTheDocumentedForm)
{
    // In this layout a NUL in the field stands where the name has its dot, so "a\0txt" is listed
    // as a.txt. The four entries cover a plain name, a repeat of it, a name that cannot be a file
    // name, and a field with a stray byte after the name's end.
    dir.Write("f.snd", BuildJoinedFields(Layout::Snd, {{std::string("a\0txt", 5), "1"},
                                                        {std::string("a\0txt", 5), "2"},
                                                        {"x/y", "3"},
                                                        {std::string("b\0wav\0x", 7), "4"}}));
    std::filesystem::create_directory(dir / "parts");
    const CliResult r = Cli({"extract", "--manifest", "m.json", "-C", "parts", "f.snd"}, InDir(dir / "."));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The text is compared exactly, so spacing and key order count too. Only the last entry
    // carries "field", as its name b.wav would not bring back the trailing x: 7 bytes make 14
    // digits, and 66 zeros fill them up to the 80 digits of a 40-byte field. The entry-2 in the
    // third path is that entry's index, counted from 0.
    EXPECT_EQ(ReadFile(dir / "m.json"),
              "{\n"
              "  \"varnel-manifest\": 1,\n"
              "  \"layout\": \"snd\",\n"
              "  \"codepage\": \"windows-1251\",\n"
              "  \"entries\": [\n"
              "    {\"name\": \"a.txt\", \"file\": \"parts/a.txt\"},\n"
              "    {\"name\": \"a.txt\", \"file\": \"parts/a (2).txt\"},\n"
              "    {\"name\": \"x/y\", \"file\": \"parts/entry-2\"},\n"
              "    {\"name\": \"b.wav\", \"file\": \"parts/b.wav\", \"field\": "
              "\"62007761760078" + std::string(66, '0') + "\"}\n"
              "  ]\n"
              "}\n");
}

// Entries reordered, one removed, one renamed, one added from a folder of its own, a
// file's bytes changed (every later offset moves), and the code page left to its
// default: the file rebuilt is the one edited.
TEST_F(ManifestTest, AnEditedManifestRebuildsAsEdited)
{
    dir.Write("f.snd", BuildJoined(Layout::Snd, {{"a.txt", "AAAA"}, {"b.txt", "BB"}, {"c.txt", "C"}}));
    std::filesystem::create_directory(dir / "parts");
    CliResult r = Cli({"extract", "--manifest", "m.json", "-C", "parts", "f.snd"}, InDir(dir / "."));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    nlohmann::json manifest = nlohmann::json::parse(ReadFile(dir / "m.json"));
    // Without the key, join falls back to windows-1251, which the expected bytes A8 E6 for "Ёж"
    // confirm.
    manifest.erase("codepage");
    nlohmann::json& entries = manifest["entries"];
    // Only "name" changes; "file" still points to parts/a.txt, so AAAA is stored under the new
    // name. This has to come before the reordering, while index 0 is still a.txt.
    entries[0]["name"] = "renamed.wav";
    // `entries` refers into `manifest`, so the assignment edits the document itself. The
    // right-hand side is built from copies first, which is why the old elements can be used in it.
    // b.txt is left out, though its extracted file stays on disk.
    entries = nlohmann::json::array({entries[2], entries[0], {{"name", "Ёж.bin"}, {"file", "more/deep/n.bin"}}});
    dir.Write("m.json", manifest.dump());
    // Grows the first entry from 1 byte to 7, so join has to take sizes from the files as they are
    // now.
    dir.Write("parts/c.txt", "CCCCCCC");
    std::filesystem::create_directories(dir / "more/deep");
    dir.Write("more/deep/n.bin", "nn");

    r = Cli({"join", "--manifest", dir / "m.json", "-o", dir / "again.snd"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "again.snd"),
              BuildJoined(Layout::Snd, {{"c.txt", "CCCCCCC"}, {"renamed.wav", "AAAA"}, {"\xA8\xE6.bin", "nn"}}));
}

// One manifest that join must refuse. The label names the test, so it follows the same rules as in
// RoundTripCase.
struct JoinRefusal {
    const char* label;
    std::string manifest;  // "{DIR}" stands for the test's folder, where it really is
    std::string line;      // what follows "varnel-cli: m.json: "
    friend void PrintTo(const JoinRefusal& c, std::ostream* os) { *os << c.label; }
};

class ManifestJoinRefusalTest : public ManifestTest, public testing::WithParamInterface<JoinRefusal> {};

// Each is one line naming the entry and what is wrong, exit status 1, the old output
// as it was and nothing new anywhere.
TEST_P(ManifestJoinRefusalTest, RefusesInOneLineAndWritesNothing)
{
    // The manifest's folder is in/; beside it, a folder of the user's own.
    std::filesystem::create_directories(dir / "in/parts");
    std::filesystem::create_directories(dir / "outside");
    dir.Write("in/parts/a.txt", "A");
    dir.Write("outside/secret", "S");
    // A relative link target counts from the folder that holds the link, so ../../outside/secret
    // leads from in/parts to outside/secret beside in/. Paths through `link` and `up` contain no
    // ".." themselves; only following the links shows that they leave the manifest's folder.
    std::filesystem::create_symlink("../../outside/secret", dir / "in/parts/link");
    std::filesystem::create_symlink("../../outside", dir / "in/parts/up");
    dir.Write("in/out", "old");
    // The message names the place a link really leads to. If the temporary folder is itself
    // reached through a link, its unresolved path would not match, so the expected text uses the
    // canonical one.
    const std::string real = Utf8Of(std::filesystem::canonical(dir.path()));
    std::string manifest = GetParam().manifest;
    std::string line = GetParam().line;
    // Replaces every "{DIR}" in both texts; 5 is its length. The search starts over after each
    // replacement, so the loop ends only because the real path does not contain "{DIR}" itself.
    for (std::string* text : {&manifest, &line}) {
        for (std::size_t at; (at = text->find("{DIR}")) != std::string::npos;)
            text->replace(at, 5, real);
    }
    dir.Write("in/m.json", manifest);
    // Taken after m.json and out are written, so any name that appears later, such as a leftover
    // temporary file, was put there by join.
    const std::vector<std::string> before = NamesIn(dir / "in");

    const CliResult r = Cli({"join", "--manifest", "m.json", "-o", "out"}, InDir(dir / "in"));
    EXPECT_EQ(r.exitCode, 1);
    // Compares the whole of stderr, so a second line would fail the test as well.
    EXPECT_EQ(r.err, "varnel-cli: m.json: " + line + "\n");
    EXPECT_EQ(ReadFile(dir / "in/out"), "old");
    EXPECT_EQ(NamesIn(dir / "in"), before);
}

// Wraps entries in an otherwise valid snd manifest, so that a case differs from a good one in a
// single point. `more` goes in front of "entries" and must bring its own trailing comma, as
// "codepage": "martian", does.
std::string Entries(const std::string& entries, const std::string& more = "")
{
    return R"({"varnel-manifest": 1, "layout": "snd", )" + more + R"("entries": [)" + entries + "]}";
}

// A valid entry: RefusesInOneLineAndWritesNothing creates parts/a.txt. Put in front of a bad
// entry, it makes that one entry 1, so the message has to count correctly.
const std::string kA = R"({"name": "a", "file": "parts/a.txt"})";
// The full 40-byte field for the name "a": 61 and 39 zero bytes, 80 digits in all.
const std::string kFieldA = "61" + std::string(78, '0');

// The NotJson text after "column 23" is the JSON library's own wording and may change with the
// library; the input is 22 characters long, so its end is column 23. ClimbsAndComesBack would end
// up inside the folder, yet is refused: a ".." part is enough, wherever the path leads. LinkOut
// and FolderLinkOut pass that rule and are refused for where they lead.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestJoinRefusalTest,
    testing::Values(
        JoinRefusal{"NotJson", R"({"varnel-manifest": 1,)",
                    "not JSON: line 1, column 23: syntax error while parsing object key - unexpected end of input; "
                    "expected string literal."},
        JoinRefusal{"NoVersion", R"({"layout": "snd", "entries": []})",
                    "not a manifest: no \"varnel-manifest\" version."},
        JoinRefusal{"UnknownVersion", R"({"varnel-manifest": 2, "layout": "snd", "entries": []})",
                    "manifest version 2 is unknown here; this program reads version 1."},
        JoinRefusal{"UnknownLayout", R"({"varnel-manifest": 1, "layout": "zip", "entries": []})",
                    "\"layout\" is \"zip\"; it must be \"vid\" or \"snd\"."},
        JoinRefusal{"UnknownCodePage", Entries(kA, R"("codepage": "martian", )"),
                    "\"codepage\" is \"martian\", which names no code page known here."},
        JoinRefusal{"NoEntries", Entries(""),
                    "\"entries\" must be a list of at least one entry, as every joined file has."},
        JoinRefusal{"EntryNotAnObject", Entries(kA + ", 7"), "entry 1: not an object with a \"name\" and a \"file\"."},
        JoinRefusal{"EntryWithoutFile", Entries(kA + R"(, {"name": "b"})"), "entry 1 \"b\": no \"file\" (a string)."},
        JoinRefusal{"NameWithoutForm", Entries(R"({"name": "日本", "file": "parts/a.txt"})"),
                    "entry 0 \"日本\": the name has no form in code page windows-1251."},
        JoinRefusal{"MissingFile", Entries(kA + R"(, {"name": "b", "file": "parts/b"})"),
                    "entry 1 \"b\": parts/b: File not found."},
        JoinRefusal{"Folder", Entries(R"({"name": "p", "file": "parts"})"), "entry 0 \"p\": parts: File access denied."},
        JoinRefusal{"Absolute", Entries(R"({"name": "a", "file": "/etc/passwd"})"),
                    "entry 0 \"a\": \"file\" /etc/passwd is absolute; it must lie in the manifest's folder."},
        JoinRefusal{"TwoSlashes", Entries(R"({"name": "a", "file": "//server/share/a"})"),
                    "entry 0 \"a\": \"file\" //server/share/a is absolute; it must lie in the manifest's folder."},
        JoinRefusal{"Climbs", Entries(R"({"name": "a", "file": "../outside/secret"})"),
                    "entry 0 \"a\": \"file\" ../outside/secret holds a \"..\" part; a manifest's paths only lead "
                    "down from its folder."},
        JoinRefusal{"ClimbsAndComesBack", Entries(R"({"name": "a", "file": "parts/../parts/a.txt"})"),
                    "entry 0 \"a\": \"file\" parts/../parts/a.txt holds a \"..\" part; a manifest's paths only "
                    "lead down from its folder."},
        JoinRefusal{"Empty", Entries(R"({"name": "a", "file": ""})"), "entry 0 \"a\": \"file\" is empty."},
        JoinRefusal{"LinkOut", Entries(R"({"name": "a", "file": "parts/link"})"),
                    "entry 0 \"a\": \"file\" parts/link leads to {DIR}/outside/secret, outside the manifest's "
                    "folder."},
        JoinRefusal{"FolderLinkOut", Entries(R"({"name": "a", "file": "parts/up/secret"})"),
                    "entry 0 \"a\": \"file\" parts/up/secret leads to {DIR}/outside/secret, outside the "
                    "manifest's folder."},
        JoinRefusal{"NameChangedBesideField",
                    Entries(R"({"name": "b", "file": "parts/a.txt", "field": ")" + kFieldA + "\"}"),
                    "entry 0 \"b\": the name is not the one its \"field\" holds (\"a\"); remove \"field\" to store "
                    "the new name."},
        JoinRefusal{"FieldNotHex", Entries(R"({"name": "a", "file": "parts/a.txt", "field": "61"})"),
                    "entry 0 \"a\": \"field\" is not the name field's 40 bytes as 80 hex digits."}),
    [](const auto& param) { return std::string(param.param.label); });

// Neither a.txt, list nor parts/a.txt exists here. A missing input would give status 1, as in the
// MissingFile case, so status 2 shows that the combination of options is turned down as a usage
// error.
TEST_F(ManifestTest, TheManifestTakesThePlaceOfInputsLayoutAndCodePage)
{
    dir.Write("m.json", Entries(kA));
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"a.txt"}, {"-T", "list"}, {"--layout", "vid"}, {"--codepage", "koi8-r"}}) {
        std::vector<std::string> args{"join", "--manifest", "m.json", "-o", "out"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliResult r = Cli(args, InDir(dir / "."));
        EXPECT_EQ(r.exitCode, 2) << extra[0];
        EXPECT_NE(r.err.find("excludes --manifest"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"m.json"});
}

// One extract that must end without a manifest. `err` is the whole of stderr, program name and
// final newline included, since NameNotFound prints two lines.
struct ExtractRefusal {
    const char* label;
    std::vector<std::string> args;  // behind "extract", in the test's folder
    std::string err;
    std::vector<std::string> parts;  // what parts/ holds afterwards
    friend void PrintTo(const ExtractRefusal& c, std::ostream* os) { *os << c.label; }
};

class ManifestExtractRefusalTest : public ManifestTest, public testing::WithParamInterface<ExtractRefusal> {};

// A manifest is never half there: refused before anything is extracted where it could
// not be written, and not written when the extract fails.
TEST_P(ManifestExtractRefusalTest, LeavesNoManifest)
{
    // The second entry is called m.json so that AnEntrysName can ask for a manifest at the very
    // path where that entry would be extracted.
    dir.Write("f.snd", BuildJoined(Layout::Snd, {{"a.txt", "A"}, {"m.json", "M"}}));
    dir.Write("old.json", "old");
    std::filesystem::create_directories(dir / "parts");
    // The label is a const char*, so comparing it with a std::string compares the text, not the
    // pointers. Only this case finds a.txt already in parts/, which makes the extraction itself
    // fail after the manifest's path has been accepted.
    if (GetParam().label == std::string("FailedExtract"))
        dir.Write("parts/a.txt", "mine");
    const std::vector<std::string> before = dir.Names();
    std::vector<std::string> args{"extract"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

    const CliResult r = Cli(args, InDir(dir / "."));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().err);
    // A manifest left at new.json, or a temporary file beside it, would show up here; parts/ is
    // checked separately below.
    EXPECT_EQ(dir.Names(), before);
    EXPECT_EQ(ReadFile(dir / "old.json"), "old");
    EXPECT_EQ(NamesIn(dir / "parts"), GetParam().parts);
}

// The first four cases are refused because of the manifest's place, so parts/ stays empty.
// TheJoinedFile passes --overwrite to show that it does not allow replacing the file being read.
// NameNotFound differs from the rest: a.txt is extracted, and only the manifest is held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestExtractRefusalTest,
    testing::Values(
        ExtractRefusal{"FolderOutside",
                       {"--manifest", "parts/m.json", "-C", ".", "f.snd"},
                       "varnel-cli: .: lies outside the manifest's folder, and a manifest names only files within its "
                       "own folder; nothing was extracted.\n",
                       {}},
        ExtractRefusal{"ManifestExists",
                       {"--manifest", "old.json", "-C", "parts", "f.snd"},
                       "varnel-cli: old.json: already exists; nothing was extracted (--overwrite replaces it).\n",
                       {}},
        ExtractRefusal{"AnEntrysName",
                       {"--manifest", "parts/m.json", "-C", "parts", "f.snd"},
                       "varnel-cli: parts/m.json: entry 1 \"m.json\" would be extracted under this name too; nothing "
                       "was extracted.\n",
                       {}},
        ExtractRefusal{"TheJoinedFile",
                       {"--overwrite", "--manifest", "f.snd", "-C", "parts", "f.snd"},
                       "varnel-cli: f.snd: is the joined file being read; nothing was extracted.\n",
                       {}},
        ExtractRefusal{"FailedExtract",
                       {"--manifest", "new.json", "-C", "parts", "f.snd"},
                       "varnel-cli: parts/a.txt: already exists; nothing was extracted (--overwrite replaces it).\n",
                       {"a.txt"}},
        ExtractRefusal{"NameNotFound",
                       {"--manifest", "new.json", "-C", "parts", "f.snd", "a.txt", "nope"},
                       "varnel-cli: f.snd: no entry is named \"nope\".\n"
                       "varnel-cli: new.json: not written, as a NAME matched no entry.\n",
                       {"a.txt"}}),
    [](const auto& param) { return std::string(param.param.label); });

// With NAMEs, the manifest lists the entries extracted, in the file's order.
TEST_F(ManifestTest, ASelectionMakesAManifestOfItsEntries)
{
    // The names are given as c, a, against the file's order, and a matches two entries. The result
    // must hold both in file order, then c, without b; the contents 1 and 333 tell the two a
    // entries apart.
    dir.Write("f.vid", BuildJoined(Layout::Vid, {{"a", "1"}, {"b", "22"}, {"a", "333"}, {"c", ""}}));
    std::filesystem::create_directory(dir / "parts");
    CliResult r = Cli({"extract", "--manifest", "m.json", "-C", "parts", "f.vid", "c", "a"}, InDir(dir / "."));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"join", "--manifest", "m.json", "-o", "again"}, InDir(dir / "."));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "again"), BuildJoined(Layout::Vid, {{"a", "1"}, {"a", "333"}, {"c", ""}}));
}

}  // namespace
}  // namespace varnel::test
