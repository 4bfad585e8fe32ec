// The view over a document: the filter, the sort, rows to entries and back, and the
// selection kept as identities through all of them and through edits.

#include "DocumentView.h"

#include "varnel/FileNameRules.h"

#include "FakeFileSystem.h"
#include "JoinedFileBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varnel::view {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Names in windows-1251: "Звук.wav", "звук2.wav", "Ёлка.snd", "ёж", "music.mp3".
const std::vector<std::pair<std::string, std::string>> kEntries{
    {"\xC7\xE2\xF3\xEA.wav", "1234"},
    {"\xE7\xE2\xF3\xEA\x32.wav", "1"},
    {"\xA8\xEB\xEA\xE0.snd", "12345"},
    {"\xB8\xE6", "12"},
    {"music.mp3", "123"},
};

class DocumentViewTest : public testing::Test {
protected:
    DocumentViewTest()
    {
        fs.Add("j", test::BuildJoined(Layout::Vid, kEntries));
        doc = std::move(Document::Open("j", {}, NoProgress(), fs).document);
        view = std::make_unique<DocumentView>(*doc);
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> names;
        for (std::size_t row = 0; row < view->RowCount(); ++row)
            names.push_back(view->EntryAt(row).name);
        return names;
    }
    EntryId Id(std::size_t position) const { return doc->At(position).id; }

    test::FakeFileSystem fs;
    std::unique_ptr<Document> doc;
    std::unique_ptr<DocumentView> view;
};

TEST_F(DocumentViewTest, FilterIsAFixedStringMatchedWithoutCaseInCyrillicToo)
{
    EXPECT_EQ(view->RowCount(), 5u);
    struct Case {
        std::string filter;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"ЗВУК", {"Звук.wav", "звук2.wav"}},
        {"ёл", {"Ёлка.snd"}},
        {"Ё", {"Ёлка.snd", "ёж"}},
        {".WAV", {"Звук.wav", "звук2.wav"}},
        // A fixed string: no pattern characters.
        {"*.wav", {}},
        {"", {"Звук.wav", "звук2.wav", "Ёлка.snd", "ёж", "music.mp3"}},
    };
    for (const auto& c : cases) {
        view->SetFilter(c.filter);
        EXPECT_EQ(Rows(), c.rows) << c.filter;
    }
}

TEST_F(DocumentViewTest, SortsByEachColumnBothWaysAndMapsRowsToEntries)
{
    struct Case {
        Column column;
        bool descending;
        std::vector<std::size_t> positions;
    };
    const std::vector<Case> cases{
        {Column::Number, false, {0, 1, 2, 3, 4}},
        {Column::Number, true, {4, 3, 2, 1, 0}},
        {Column::Size, false, {1, 3, 4, 0, 2}},
        {Column::Size, true, {2, 0, 4, 3, 1}},
        {Column::Offset, true, {4, 3, 2, 1, 0}},
        // Upper case: MUSIC, ЁЖ, ЁЛКА, ЗВУК.WAV, ЗВУК2.WAV (Ё comes before А-Я).
        {Column::Name, false, {4, 3, 2, 0, 1}},
        {Column::Name, true, {1, 0, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        view->SetSort(c.column, c.descending);
        std::vector<std::size_t> positions;
        for (std::size_t row = 0; row < view->RowCount(); ++row) {
            positions.push_back(view->PositionAt(row));
            EXPECT_EQ(view->RowOf(view->EntryAt(row).id), row);
        }
        EXPECT_EQ(positions, c.positions) << static_cast<int>(c.column) << c.descending;
    }
}

TEST_F(DocumentViewTest, SelectionFollowsTheEntriesThroughFilterSortAndEdits)
{
    view->Select({Id(0), Id(2)});
    view->SetSort(Column::Size, true);
    EXPECT_THAT(view->SelectedRows(), ElementsAre(0, 1));
    EXPECT_THAT(view->Selection(), ElementsAre(Id(2), Id(0)));

    // An entry the filter hides leaves the selection; one still shown stays in it.
    view->SetFilter("звук");
    EXPECT_THAT(view->Selection(), ElementsAre(Id(0)));
    EXPECT_EQ(view->RowOf(Id(2)), std::nullopt);

    // Edits move entries; the selection stays with them.
    view->SetFilter("");
    view->SetSort(Column::Number, false);
    const EntryId selected = Id(0);
    ASSERT_TRUE(doc->MoveDown(std::vector<EntryId>{selected}));
    doc->Remove(std::vector<EntryId>{Id(4)});
    view->Refresh();
    EXPECT_EQ(view->RowCount(), 4u);
    EXPECT_THAT(view->Selection(), ElementsAre(selected));
    EXPECT_THAT(view->SelectedRows(), ElementsAre(1));
    EXPECT_EQ(view->ShownSize(), 4u + 1 + 5 + 2);

    doc->Remove(std::vector<EntryId>{selected});
    view->Refresh();
    EXPECT_THAT(view->Selection(), IsEmpty());
    view->SelectAll();
    EXPECT_EQ(view->Selection().size(), 3u);
}

// The quick folding of Cyrillic and ASCII agrees with the platform's for every letter.
TEST(FoldCaseTest, AgreesWithThePlatformsUpperCase)
{
    std::string all = "azAZ09._ ";
    for (char32_t code = 0x400; code <= 0x45F; ++code) {
        all += static_cast<char>(0xC0 | (code >> 6));
        all += static_cast<char>(0x80 | (code & 0x3F));
    }
    EXPECT_EQ(FoldCase(all), UpperCaseName(all));
    EXPECT_EQ(FoldCase("ÄÖü ж"), UpperCaseName("ÄÖü ж"));
    EXPECT_EQ(FoldCase(std::string("\xD1", 1)), std::string("\xD1", 1));
}

}  // namespace
}  // namespace varnel::view
