// The joined file's bytes: whole files for small lists, and the name field's rules.

#include "varnel/CodePage.h"
#include "varnel/Coding.h"
#include "FakeFileSystem.h"
#include "varnel/JoinedFile.h"
#include "RecordingObserver.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

// Compares joined files byte for byte with expected ones put together by hand from a count, name
// fields, offsets and data. The small helpers make those pieces, and Join runs a real join on the
// fake file system and hands back the output's bytes. The later tests take the steps behind a name
// field one at a time: cutting the file name from its path, encoding it in the code page, and
// fitting it into 40 bytes for either layout.
std::string Fixed32(std::uint32_t value)
{
    unsigned char bytes[4];
    EncodeFixed32(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 4);
}

// Pads with zero bytes to the field's 40. Anything longer would be cut, so the cases about full
// fields write out their 40 bytes themselves.
std::string Name(std::string bytes)
{
    bytes.resize(kNameFieldSize, '\0');
    return bytes;
}

// "out" is written anew at each call, so one file system serves several joins. A failed run is
// reported here, and the caller's comparison still goes ahead.
std::string Join(FakeFileSystem& fs, const std::vector<std::string>& paths, Layout layout)
{
    RecordingObserver observer(paths, "out", layout);
    const auto codec = NameCodec::Open();
    const Status status = observer.Run(fs, *codec);
    EXPECT_TRUE(status.ok());
    return fs.files["out"].bytes;
}

TEST(JoinedFile, WorkedExampleInBothLayouts)
{
    FakeFileSystem fs;
    fs.Add("dir/a.wav", "0123456789");
    fs.Add("dir/b", "");
    fs.Add("c.x.y", "ABCDEFG");
    const std::vector<std::string> paths{"dir/a.wav", "dir/b", "c.x.y"};
    const std::string data = "0123456789ABCDEFG";

    const std::string snd = Join(fs, paths, Layout::Snd);
    EXPECT_EQ(snd.size(), 165u);
    // The data starts at 4 + 3 * 48 = 148 and "a.wav" takes 10 bytes, so "b" begins at 158. As "b"
    // is empty, "c.x.y" begins there too. The lengths given to std::string matter: without them it
    // would end at the zero that replaces the dot.
    EXPECT_EQ(snd, Fixed32(3) + Name(std::string("a\0wav", 5)) + Fixed32(148) + Fixed32(10) +  //
                       Name("b") + Fixed32(158) + Fixed32(0) +                                   //
                       Name(std::string("c\0x.y", 5)) + Fixed32(158) + Fixed32(7) + data);

    const std::string vid = Join(fs, paths, Layout::Vid);
    EXPECT_EQ(vid.size(), 153u);
    // Without the size field an entry is 44 bytes, so the same data starts at 4 + 3 * 44 = 136.
    EXPECT_EQ(vid, Fixed32(3) + Name("a.wav") + Fixed32(136) + Name("b") + Fixed32(146) + Name("c.x.y") +
                       Fixed32(146) + data);
}

TEST(JoinedFile, SingleEmptyInputIsCountEntryAndNothingElse)
{
    FakeFileSystem fs;
    fs.Add("empty", "");
    // An empty input still gets an offset, the place where its data would be, which here is the
    // end of the file: 4 + 44 = 48, or 4 + 48 = 52 with the size field.
    EXPECT_EQ(Join(fs, {"empty"}, Layout::Vid), Fixed32(1) + Name("empty") + Fixed32(48));
    EXPECT_EQ(Join(fs, {"empty"}, Layout::Snd), Fixed32(1) + Name("empty") + Fixed32(52) + Fixed32(0));
}

TEST(JoinedFile, SamePathTwiceGivesTwoEntriesAndItsBytesTwice)
{
    FakeFileSystem fs;
    fs.Add("x", "ab");
    // The data starts at 4 + 2 * 44 = 92, and the second copy follows the first one's two bytes at
    // 94.
    EXPECT_EQ(Join(fs, {"x", "x"}, Layout::Vid),
              Fixed32(2) + Name("x") + Fixed32(92) + Name("x") + Fixed32(94) + "abab");
}

struct NameCase {
    const char* label;
    std::string name;
    Layout layout;
    std::string field;  // the expected 40 bytes
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class NameFieldTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameFieldTest, FillsTheFortyBytes)
{
    const NameField field = MakeNameField(GetParam().name, GetParam().layout);
    EXPECT_EQ(std::string(field.begin(), field.end()), GetParam().field);
}

const std::string k40(40, 'n');
// Built from k40, which has to stay above it: within one source file such constants are
// initialised in the order they are written.
const std::string k41 = k40 + "X";
// The dot is at index 39, the last byte of the field, so a Snd field ends in a zero and nothing of
// "ext" remains.
const std::string k39dot = std::string(39, 'n') + ".ext";

INSTANTIATE_TEST_SUITE_P(
    Names, NameFieldTest,
    testing::Values(
        NameCase{"VidKeepsTheDot", "track01.wav", Layout::Vid, Name("track01.wav")},
        NameCase{"SndCutsAtTheDotAndKeepsTheRest", "track01.wav", Layout::Snd, Name(std::string("track01\0wav", 11))},
        NameCase{"SndLeadingDot", ".profile", Layout::Snd, Name(std::string("\0profile", 8))},
        NameCase{"SndOnlyTheFirstDot", "a.b.c", Layout::Snd, Name(std::string("a\0b.c", 5))},
        NameCase{"SndWithoutDotAsVid", "README", Layout::Snd, Name("README")},
        NameCase{"VidFortyBytesHasNoZero", k40, Layout::Vid, k40},
        NameCase{"SndFortyBytesWithoutDot", k40, Layout::Snd, k40},
        NameCase{"VidFortyOneBytesCut", k41, Layout::Vid, k40},
        NameCase{"SndFortyOneBytesCut", k41, Layout::Snd, k40},
        NameCase{"SndDotAtTheLastByte", k39dot, Layout::Snd, std::string(39, 'n') + std::string(1, '\0')},
        NameCase{"SndDotBeyondTheField", k40 + ".ext", Layout::Snd, k40},
        NameCase{"CaseAndBlanksKept", " Mixed Case.TXT ", Layout::Vid, Name(" Mixed Case.TXT ")}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(FileNamePart, TakesWhatFollowsTheLastSlash)
{
    EXPECT_EQ(FileNamePart("/home/u/music/a.wav"), "a.wav");
    EXPECT_EQ(FileNamePart("a.wav"), "a.wav");
    // A path that ends in a slash has an empty name, not the folder's.
    EXPECT_EQ(FileNamePart("dir/"), "");
#ifdef _WIN32
    // Windows separates with "\" and "/", and a drive's name ends in ":".
    EXPECT_EQ(FileNamePart("Z:\\dir\\a.txt"), "a.txt");
    EXPECT_EQ(FileNamePart("rel/dir\\odd:name"), "name");
    EXPECT_EQ(FileNamePart("C:a.txt"), "a.txt");
    EXPECT_EQ(FileNamePart("\\\\?\\C:\\long\\b.wav"), "b.wav");
#else
    // Elsewhere a backslash and a colon are ordinary characters of a name, and only the slash
    // separates.
    EXPECT_EQ(FileNamePart("rel/dir\\odd:name"), "dir\\odd:name");
#endif
}

TEST(NameCodec, WritesCyrillicAsWindows1251)
{
    const auto codec = NameCodec::Open();
    ASSERT_TRUE(codec);
    // One byte for each letter: the name shrinks from 16 bytes of UTF-8 to 10, and the field's 40
    // bytes are counted in the latter.
    EXPECT_EQ(codec->Encode("Привет.txt"), "\xCF\xF0\xE8\xE2\xE5\xF2.txt");
    EXPECT_EQ(codec->Encode("Ёж ё"), "\xA8\xE6 \xB8");
    EXPECT_EQ(codec->Encode("plain"), "plain");
}

TEST(NameCodec, RefusesWhatTheCodePageCannotHold)
{
    const auto codec = NameCodec::Open();
    ASSERT_TRUE(codec);
    EXPECT_FALSE(codec->Encode("日本.txt"));
    // Not "cafe": a near letter would name another file.
    EXPECT_FALSE(codec->Encode("café"));
    // The byte FF does not occur in UTF-8, so malformed text is refused like a letter the page
    // lacks.
    EXPECT_FALSE(codec->Encode("bad\xff" "utf8"));
    // A refusal leaves no state behind for the next name.
    EXPECT_EQ(codec->Encode("ok"), "ok");
}

TEST(NameCodec, OpensOtherCodePagesAndRefusesUnknownOnes)
{
    const auto koi8 = NameCodec::Open("KOI8-R");
    ASSERT_TRUE(koi8);
    // Windows-1251 has this letter at DF, so F1 shows that the page asked for is the one in use.
    EXPECT_EQ(koi8->Encode("Я"), "\xF1");
    // An unknown page gives an empty pointer, which is why the tests check the codec before using
    // it.
    EXPECT_FALSE(NameCodec::Open("NO-SUCH-CODEPAGE"));
}

}  // namespace
}  // namespace varnel::test
