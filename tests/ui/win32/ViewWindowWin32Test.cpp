// varnel-view's Win32 window driven as a user drives it, under Wine: its keys and
// menus, the virtual list's rows and selection through a sort and a filter, the
// title's "*" and the question on close, a save over the file the window holds, a
// save that the window answers through and that Отмена stops, files dropped on it,
// and its scaling to a new DPI. The window's questions are answered
// through its `ask` seam; everything else goes through its messages.

#include "Dpi.h"
#include "JoinedFileBuilder.h"
#include "TempDir.h"
#include "ViewResource.h"
#include "ViewWindow.h"

#include "varnel/win32/Utf16.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using varnel::Layout;
using varnel::test::BuildJoined;
using varnel::win32::ViewWindow;

// "Альфа" in windows-1251.
const std::string kAlpha = "\xC0\xEB\xFC\xF4\xE0";
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"c.wav", "333"}, {"b.wav", "22"}, {kAlpha + ".wav", "1"}};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(varnel::test::PathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::wstring Text(HWND window)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

std::wstring Cell(HWND list, int row, int column)
{
    wchar_t text[256] = {};
    ListView_GetItemText(list, row, column, text, 256);
    return text;
}

// The names as the list shows them, top to bottom.
std::vector<std::wstring> Names(HWND list)
{
    std::vector<std::wstring> names;
    for (int row = 0; row < ListView_GetItemCount(list); ++row)
        names.push_back(Cell(list, row, 0));
    return names;
}

std::vector<int> SelectedRows(HWND list)
{
    std::vector<int> rows;
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

class ViewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        window = std::make_unique<ViewWindow>(::GetModuleHandleW(nullptr));
        window->ask = [this](const std::string& text, const std::vector<std::wstring>& answers, int) {
            questions.push_back(text);
            asked.push_back(answers);
            return answer;
        };
        window->showError = [this](const std::string& text) { errors.push_back(text); };
        window->tell = [](const std::string&) {};
        ::ShowWindow(window->Handle(), SW_SHOW);
        joined = dir.Write("sounds.snd", BuildJoined(Layout::Snd, kEntries));
    }
    void TearDown() override
    {
        window.reset();
        ::CoUninitialize();
    }

    // Runs the window's messages, its keys included, until `done` or ten seconds.
    template <typename Done>
    bool Pump(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MSG message{};
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT)
                    continue;
                if (window && ::IsWindow(window->Handle()) && window->PreTranslate(message))
                    continue;
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            ::Sleep(1);
        }
        return true;
    }
    void OpenAndWait(const std::string& path)
    {
        window->Open(path);
        ASSERT_TRUE(Pump([&] { return !window->Working(); }));
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    void Command(UINT id) { ::SendMessageW(window->Handle(), WM_COMMAND, id, 0); }
    HWND List() const { return window->List(); }

    varnel::test::TempDir dir;
    std::string joined;
    std::unique_ptr<ViewWindow> window;
    int answer = 2;
    std::vector<std::string> questions;
    std::vector<std::vector<std::wstring>> asked;
    std::vector<std::string> errors;
};

// The Qt window's menus, item for item, with the keys they show.
TEST_F(ViewWindowTest, MenusAreTheQtWindowsWithTheirKeys)
{
    const HMENU bar = ::GetMenu(window->Handle());
    std::vector<std::wstring> tops;
    for (int i = 0; i < ::GetMenuItemCount(bar); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(bar, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        tops.push_back(text);
    }
    EXPECT_EQ(tops, (std::vector<std::wstring>{L"&Файл", L"&Правка", L"&Извлечь", L"&Вид"}));

    const struct {
        UINT id;
        const wchar_t* text;
    } items[] = {
        {IDM_OPEN, L"&Открыть…\tCtrl+O"},
        {IDM_SAVE, L"&Сохранить\tCtrl+S"},
        {IDM_SAVEAS, L"Сохранить &как…\tCtrl+Shift+S"},
        {IDM_CLOSE, L"&Закрыть\tCtrl+W"},
        {IDM_ADD, L"&Добавить файлы…\tIns"},
        {IDM_REPLACE, L"&Заменить…\tCtrl+R"},
        {IDM_REPLACEFOLDER, L"Заменить из &папки…"},
        {IDM_RENAME, L"Пере&именовать\tF2"},
        {IDM_REMOVE, L"&Удалить\tDel"},
        {IDM_MOVEUP, L"&Вверх\tAlt+Up"},
        {IDM_MOVEDOWN, L"Вн&из\tAlt+Down"},
        {IDM_SELECTALL, L"Выделить &всё\tCtrl+A"},
        {IDM_EXTRACTSELECTED, L"&Выбранные…\tCtrl+E"},
        {IDM_EXTRACTALL, L"В&се…\tCtrl+Shift+E"},
        {IDM_LAYOUT_VID, L"VID формат"},
        {IDM_LAYOUT_SND, L"SND формат"},
        {IDM_CODEPAGE_FIRST, L"windows-1251"},
    };
    for (const auto& item : items) {
        wchar_t text[128] = {};
        ::GetMenuStringW(bar, item.id, text, 128, MF_BYCOMMAND);
        EXPECT_STREQ(text, item.text);
    }
}

// The commands the window is sent, none of them run.
std::vector<UINT>* recorded = nullptr;

LRESULT CALLBACK RecordCommands(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) >= IDM_OPEN && LOWORD(wParam) <= IDM_CODEPAGE_LAST)
        recorded->push_back(LOWORD(wParam));
    return 0;
}

// Each key reaches its command through the accelerators, from the list; in the filter
// the keys the field edits with stay the field's.
TEST_F(ViewWindowTest, KeysRunTheirCommandsAndLeaveTheFilterItsOwn)
{
    OpenAndWait(joined);
    std::vector<UINT> ran;
    recorded = &ran;
    const auto original =
        ::SetWindowLongPtrW(window->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordCommands));
    const struct {
        bool inFilter;
        UINT key;
        bool ctrl, shift, alt;
        UINT command;  // 0: none
    } keys[] = {
        {false, 'O', true, false, false, IDM_OPEN},
        {false, 'S', true, false, false, IDM_SAVE},
        {false, 'S', true, true, false, IDM_SAVEAS},
        {false, 'W', true, false, false, IDM_CLOSE},
        {false, 'F', true, false, false, IDM_FILTER},
        {false, VK_INSERT, false, false, false, IDM_ADD},
        {false, 'R', true, false, false, IDM_REPLACE},
        {false, VK_F2, false, false, false, IDM_RENAME},
        {false, VK_DELETE, false, false, false, IDM_REMOVE},
        {false, VK_UP, false, false, true, IDM_MOVEUP},
        {false, VK_DOWN, false, false, true, IDM_MOVEDOWN},
        {false, 'A', true, false, false, IDM_SELECTALL},
        {false, 'E', true, false, false, IDM_EXTRACTSELECTED},
        {false, 'E', true, true, false, IDM_EXTRACTALL},
        {true, 'S', true, false, false, IDM_SAVE},
        {true, VK_DELETE, false, false, false, 0},
        {true, 'A', true, false, false, 0},
        {true, VK_INSERT, false, false, false, 0},
    };
    for (const auto& key : keys) {
        ran.clear();
        const HWND target = key.inFilter ? window->FilterField() : List();
        ::SetFocus(target);
        BYTE state[256] = {};
        state[VK_CONTROL] = key.ctrl ? 0x80 : 0;
        state[VK_SHIFT] = key.shift ? 0x80 : 0;
        state[VK_MENU] = key.alt ? 0x80 : 0;
        ::SetKeyboardState(state);
        MSG message{target, key.alt ? static_cast<UINT>(WM_SYSKEYDOWN) : static_cast<UINT>(WM_KEYDOWN), key.key,
                    key.alt ? (1 << 29) : 0, 0, {}};
        window->PreTranslate(message);
        EXPECT_EQ(ran, key.command ? std::vector<UINT>{key.command} : std::vector<UINT>{})
            << "key " << key.key << (key.inFilter ? " in the filter" : "");
    }
    BYTE none[256] = {};
    ::SetKeyboardState(none);
    ::SetWindowLongPtrW(window->Handle(), GWLP_WNDPROC, original);
}

// Rows come from the document: the file's order first with the first row chosen, then
// a sort by name and a filter, the chosen entry staying chosen wherever it goes.
TEST_F(ViewWindowTest, RowsAndSelectionFollowTheSortAndTheFilter)
{
    OpenAndWait(joined);
    const HWND list = List();
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"c.wav", L"b.wav", L"Альфа.wav"}));
    EXPECT_EQ(Cell(list, 0, 1), L"1");
    EXPECT_EQ(Cell(list, 2, 2), L"1");
    EXPECT_EQ(SelectedRows(list), std::vector<int>{0});
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 0);
    EXPECT_EQ(::GetFocus(), list);

    // b.wav chosen; sorted by name it moves to the top, and the arrow shows on Имя.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    NMLISTVIEW click{};
    click.hdr = {list, IDC_ENTRIES, LVN_COLUMNCLICK};
    click.iItem = -1;
    click.iSubItem = 0;
    ::SendMessageW(window->Handle(), WM_NOTIFY, IDC_ENTRIES, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"b.wav", L"c.wav", L"Альфа.wav"}));
    EXPECT_EQ(SelectedRows(list), std::vector<int>{0});
    HDITEMW header{};
    header.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), 0, &header);
    EXPECT_TRUE(header.fmt & HDF_SORTUP);
    ::SendMessageW(window->Handle(), WM_NOTIFY, IDC_ENTRIES, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Альфа.wav", L"c.wav", L"b.wav"}));
    EXPECT_EQ(SelectedRows(list), std::vector<int>{2});
    Header_GetItem(ListView_GetHeader(list), 0, &header);
    EXPECT_TRUE(header.fmt & HDF_SORTDOWN);

    // Type-to-find names the row whose name begins with the letters, in any case.
    LVFINDINFOW find{};
    find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
    find.psz = L"АЛЬ";
    EXPECT_EQ(ListView_FindItem(list, -1, &find), 0);

    // A filter hides rows; the chosen entry stays chosen, and the status counts the rows.
    ::SetWindowTextW(window->FilterField(), L"B.W");
    EXPECT_EQ(Names(list), std::vector<std::wstring>{L"b.wav"});
    EXPECT_EQ(SelectedRows(list), std::vector<int>{0});
    ::SetWindowTextW(window->FilterField(), L"");
    EXPECT_EQ(Names(list).size(), 3u);
    EXPECT_EQ(SelectedRows(list), std::vector<int>{2});

    Command(IDM_SELECTALL);
    EXPECT_EQ(SelectedRows(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(window->View()->Selection().size(), 3u);
}

// F2 renames in place: a name the code page holds is taken, one longer than 40 bytes is
// refused with the limit named and the entry keeps its name.
TEST_F(ViewWindowTest, F2RenamesInPlaceAndRefusesWhatCannotBeStored)
{
    const struct {
        const wchar_t* typed;
        const wchar_t* shown;
        bool refused;
    } cases[] = {
        {L"Дом.wav", L"Дом.wav", false},
        {L"a-name-of-forty-one-bytes-which-is-1-too!", L"c.wav", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        window.reset();
        errors.clear();
        SetUp();
        OpenAndWait(joined);
        Command(IDM_RENAME);
        const HWND field = ListView_GetEditControl(List());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(Text(field), L"c.wav");
        ::SetWindowTextW(field, c.typed);
        ::SendMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(ListView_GetEditControl(List()), nullptr);
        EXPECT_EQ(Cell(List(), 0, 0), c.shown);
        EXPECT_EQ(errors.size(), c.refused ? 1u : 0u);
        if (c.refused && !errors.empty()) {
            EXPECT_NE(errors[0].find("40"), std::string::npos) << errors[0];
        }
        EXPECT_EQ(Text(window->Handle()), c.refused ? L"sounds.snd — varnel-view" : L"*sounds.snd — varnel-view");
    }
}

// An edit puts "*" in the title; closing then asks, and Отмена keeps the window,
// Не сохранять closes it, Сохранить saves over the held file first.
TEST_F(ViewWindowTest, TheTitleMarksEditsAndClosingAsksFirst)
{
    const struct {
        int answer;
        bool closes;
        bool saved;
    } cases[] = {{2, false, false}, {1, true, false}, {0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        if (&c != cases) {
            window.reset();
            SetUp();
        }
        OpenAndWait(joined);
        EXPECT_EQ(Text(window->Handle()), L"sounds.snd — varnel-view");
        Command(IDM_MOVEDOWN);
        EXPECT_EQ(Text(window->Handle()), L"*sounds.snd — varnel-view");

        answer = c.answer;
        asked.clear();
        ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(Pump([&] { return !::IsWindow(window->Handle()) || !window->Working(); }));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], (std::vector<std::wstring>{L"Сохранить", L"Не сохранять", L"Отмена"}));
        EXPECT_EQ(::IsWindow(window->Handle()) != FALSE, !c.closes);
        EXPECT_EQ(ReadFile(joined), BuildJoined(Layout::Snd, c.saved ? std::vector<std::pair<std::string, std::string>>{
                                                                           kEntries[1], kEntries[0], kEntries[2]}
                                                                     : kEntries));
    }
}

// A save over the opened file while the window holds it replaces it and leaves the
// window on the saved file; a file another program changed meanwhile is refused, left
// as that program wrote it, and Save As is offered.
TEST_F(ViewWindowTest, SavesOverTheFileItHoldsAndRefusesAChangedOne)
{
    OpenAndWait(joined);
    Command(IDM_MOVEDOWN);
    Command(IDM_SAVE);
    ASSERT_TRUE(Pump([&] { return !window->Working(); }));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadFile(joined), BuildJoined(Layout::Snd, {kEntries[1], kEntries[0], kEntries[2]}));
    EXPECT_EQ(Text(window->Handle()), L"sounds.snd — varnel-view");
    EXPECT_EQ(Names(List()), (std::vector<std::wstring>{L"b.wav", L"c.wav", L"Альфа.wav"}));

    Command(IDM_MOVEDOWN);
    const std::string other = BuildJoined(Layout::Snd, {{"x", "other program"}});
    dir.Write("sounds.snd", other);
    answer = 1;
    Command(IDM_SAVE);
    ASSERT_TRUE(Pump([&] { return !window->Working(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::vector<std::wstring>{L"Сохранить как…", L"Отмена"}));
    EXPECT_EQ(ReadFile(joined), other);
    EXPECT_EQ(Text(window->Handle()), L"*sounds.snd — varnel-view");
}

// A save held at its first step (a slowed save) while the window answers the system's
// hung-window probe; Отмена stops it within a block, and the file and the edits stay
// as they were.
TEST_F(ViewWindowTest, ASaveAnswersTheProbeAndStopsOnCancel)
{
    const std::vector<std::pair<std::string, std::string>> entries = {{"big.bin", std::string(16 << 20, 'x')},
                                                                      {"a.wav", "1"}};
    const std::string original = BuildJoined(Layout::Snd, entries);
    dir.Write("sounds.snd", original);
    OpenAndWait(joined);
    const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    window->PaceWork([release] { ::WaitForSingleObject(release, 10000); });
    Command(IDM_MOVEDOWN);
    Command(IDM_SAVE);
    ASSERT_TRUE(window->Working());
    EXPECT_TRUE(::IsWindowVisible(window->ProgressBar()));

    std::atomic<bool> probed{false};
    LRESULT answered = 0;
    std::thread probe([&] {
        DWORD_PTR result = 0;
        answered = ::SendMessageTimeoutW(window->Handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        probed = true;
    });
    ASSERT_TRUE(Pump([&] { return probed.load(); }));
    probe.join();
    EXPECT_NE(answered, 0);

    ::SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_WORKCANCEL, BN_CLICKED), 0);
    ::SetEvent(release);
    ASSERT_TRUE(Pump([&] { return !window->Working(); }));
    ::CloseHandle(release);
    EXPECT_TRUE(errors.empty());
    wchar_t said[128] = {};
    ::SendMessageW(window->StatusBar(), SB_GETTEXTW, 2, reinterpret_cast<LPARAM>(said));
    EXPECT_STREQ(said, L"Отменено");
    EXPECT_TRUE(ReadFile(joined) == original);
    EXPECT_EQ(Text(window->Handle()), L"*sounds.snd — varnel-view");
    EXPECT_FALSE(::IsWindowVisible(window->ProgressBar()));
}

HDROP DropOf(const std::vector<std::string>& paths)
{
    std::wstring list;
    for (const std::string& path : paths)
        list += varnel::win32::Widen(path).value() + L'\0';
    list += L'\0';
    const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Files dropped from Explorer: other files are added after the selection; a joined
// file opens in place of the one shown.
TEST_F(ViewWindowTest, DroppedFilesAreAddedAndAJoinedFileOpens)
{
    OpenAndWait(joined);
    const std::string loose = dir.Write("new.wav", "4444");
    ::SendMessageW(window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({loose})), 0);
    EXPECT_EQ(Names(List()), (std::vector<std::wstring>{L"c.wav", L"new.wav", L"b.wav", L"Альфа.wav"}));
    EXPECT_EQ(SelectedRows(List()), std::vector<int>{1});
    EXPECT_EQ(Text(window->Handle()), L"*sounds.snd — varnel-view");

    const std::string second = dir.Write("second.vid", BuildJoined(Layout::Vid, {{"one.bmp", "1"}}));
    answer = 1;  // Не сохранять
    ::SendMessageW(window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({second})), 0);
    ASSERT_TRUE(Pump([&] { return !window->Working(); }));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(Names(List()), std::vector<std::wstring>{L"one.bmp"});
    EXPECT_EQ(Text(window->Handle()), L"second.vid — varnel-view");
}

// Moved to a monitor of 144 DPI the window lays itself out again: the filter field's
// height and the columns' widths grow by half, sharp rather than stretched.
TEST_F(ViewWindowTest, ScalesToTheNewDpi)
{
    const UINT start = varnel::win32::DpiOf(window->Handle());
    const auto height = [&] {
        RECT rect{};
        ::GetWindowRect(window->FilterField(), &rect);
        return static_cast<int>(rect.bottom - rect.top);
    };
    EXPECT_EQ(height(), varnel::win32::Scaled(23, start));
    const int nameWidth = ListView_GetColumnWidth(List(), 0);
    for (const UINT dpi : {144u, 192u}) {
        RECT suggested{0, 0, varnel::win32::Scaled(720, dpi), varnel::win32::Scaled(520, dpi)};
        ::SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(height(), varnel::win32::Scaled(23, dpi));
        EXPECT_NEAR(ListView_GetColumnWidth(List(), 0), ::MulDiv(nameWidth, static_cast<int>(dpi), static_cast<int>(start)),
                    1);
    }
}

}  // namespace
