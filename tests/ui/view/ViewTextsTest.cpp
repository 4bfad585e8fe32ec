// The viewer's texts: the title rule, the counted words, and the code pages offered.

#include "ViewTexts.h"

#include "FakeFileSystem.h"
#include "JoinedFileBuilder.h"

#include <gtest/gtest.h>

namespace varnel::view {
namespace {

// Compares the title and the Russian texts with fixed strings for a document, a count and a
// verdict, and tries each offered code page in both name converters.
TEST(ViewTextsTest, TitleMarksUnsavedChangesAndNamesTheProgramAlone)
{
    EXPECT_EQ(ViewerTitle(nullptr), "varnel-view");
    test::FakeFileSystem fs;
    fs.Add("dir/sounds.snd", test::BuildJoined(Layout::Snd, {{"a", "1"}, {"b", "2"}}));
    auto doc = std::move(Document::Open("dir/sounds.snd", {}, NoProgress(), fs).document);
    ASSERT_TRUE(doc);
    EXPECT_EQ(ViewerTitle(doc.get()), "sounds.snd — varnel-view");
    doc->Remove(std::vector<EntryId>{doc->At(0).id});
    EXPECT_EQ(ViewerTitle(doc.get()), "*sounds.snd — varnel-view");
}

TEST(ViewTextsTest, CountsTakeTheirRussianForms)
{
    // The last digit picks the form: 21 goes with 1, while 2 and 5 have forms of their own.
    // Numbers whose remainder by 100 is 11 to 14 override this, so 11 and 112 take the form of 5.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {1, "Удалить 1 запись?"},  {2, "Удалить 2 записи?"},    {5, "Удалить 5 записей?"},
        {11, "Удалить 11 записей?"}, {21, "Удалить 21 запись?"}, {112, "Удалить 112 записей?"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(RemoveQuestion(count), text);
    EXPECT_EQ(VerdictText({Layout::Snd, 3, 165}), "OK (SND, 3 записи, 165 байт)");
}

TEST(ViewTextsTest, EveryCodePageOfferedOpensHere)
{
    const auto offered = CommonCodepages();
    EXPECT_EQ(offered.front(), "windows-1251");
    for (const auto& codepage : offered) {
        // Both converters must open for a page on offer; a failure names the page and the loop
        // goes on.
        EXPECT_TRUE(NameDecoder::Open(codepage)) << codepage;
        EXPECT_TRUE(NameCodec::Open(codepage)) << codepage;
    }
}

}  // namespace
}  // namespace varnel::view
