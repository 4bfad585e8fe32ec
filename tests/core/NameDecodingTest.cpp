// Names read back from the directory: the extension SND cut off put back, and the code
// page's bytes decoded, with bytes that have no character in it marked.

#include "varnel/CodePage.h"
#include "varnel/JoinedFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnel::test {
namespace {

TEST(NameDecodingTest, RestoresNames)
{
    struct Case {
        std::string field;
        Layout layout;
        std::string name;
    };
    const std::string forty(40, 'n');
    for (const Case& c : std::vector<Case>{
             {"a.b", Layout::Vid, "a.b"},
             {std::string("track01\0wav", 11), Layout::Snd, "track01.wav"},
             {std::string("\0profile", 8), Layout::Snd, ".profile"},
             {std::string("a\0b.c", 5), Layout::Snd, "a.b.c"},
             {std::string("a\0", 2), Layout::Snd, "a"},
             {forty, Layout::Vid, forty},
             {forty, Layout::Snd, forty},
             {"", Layout::Snd, ""},
         }) {
        NameField field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        EXPECT_EQ(RestoreName(field, c.layout), c.name) << c.field;
    }
}

TEST(NameDecodingTest, DecodesTheCodePageAndMarksBytesWithoutACharacter)
{
    const auto decoder = NameDecoder::Open();
    ASSERT_TRUE(decoder);
    const DecodedName cyrillic = decoder->Decode("\xCF\xF0\xE8\xE2\xE5\xF2.txt");
    EXPECT_EQ(cyrillic.text, "Привет.txt");
    EXPECT_TRUE(cyrillic.complete);
    // 0x98 has no character in Windows-1251.
    const DecodedName stray = decoder->Decode("a\x98\xE0");
    EXPECT_EQ(stray.text, "a\\x98а");
    EXPECT_FALSE(stray.complete);
    EXPECT_EQ(NameDecoder::Open("NO-SUCH-CODEPAGE"), nullptr);

    // Other code pages, and characters of more than one byte cut short or broken.
    struct Case {
        const char* codepage;
        std::string bytes;
        std::string text;
        bool complete;
    };
    for (const Case& c : std::vector<Case>{
             {"KOI8-R", "x\x98y", "x≤y", true},
             {"windows-1252", "\x81\x80", "\\x81€", false},
             {"UTF-8", "\xD0\x9F\xF0\x9F\x98\x80", "П😀", true},
             {"UTF-8", "\xFF" "b", "\\xffb", false},
             {"UTF-8", "a\xE2\x82", "a\\xe2\\x82", false},
             // What UTF-8 forbids is no name even where the converter passes it on:
             // past U+10FFFF, a surrogate, an overlong "/".
             {"UTF-8", "a\xF4\x90\x80\x80", "a\\xf4\\x90\\x80\\x80", false},
             {"UTF-8", "\xED\xA0\x80z", "\\xed\\xa0\\x80z", false},
             {"UTF-8", "\xC0\xAF", "\\xc0\\xaf", false},
             // C1 controls are characters of Latin-1; they are shown escaped, not lost.
             {"ISO-8859-1", "\x9B\x85", "\xC2\x9B\xC2\x85", true},
         }) {
        const auto other = NameDecoder::Open(c.codepage);
        ASSERT_TRUE(other) << c.codepage;
        const DecodedName name = other->Decode(c.bytes);
        EXPECT_EQ(name.text, c.text) << c.codepage;
        EXPECT_EQ(name.complete, c.complete) << c.codepage;
    }
}

}  // namespace
}  // namespace varnel::test
