// The Win32 main window as made from its description: every control at the table's
// pixels, at 96 DPI and scaled at 144, the window's size and place, its fonts, the tab
// order with its one radio stop, the labels a screen reader names the controls by,
// the count text once shown, the delete command on an empty list, and a long run
// that keeps the window answering while its input waits.

#include "Application.h"
#include "Dpi.h"
#include "FakeFileSystem.h"
#include "varnel/JoinRun.h"
#include "MainUnit.h"
#include "MessageBoxes.h"
#include "Resource.h"
#include "ScreenReader.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Place {
    int id;
    RECT rect;  // left, top, right, bottom in the client area
};

RECT At(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height};
}

const std::vector<Place> kTable = {
    {IDC_LABEL1, At(16, 16, 92, 13)},       {IDC_LISTBOX, At(8, 32, 345, 217)},
    {IDC_ADDBUTTON, At(8, 256, 65, 25)},    {IDC_DELBUTTON, At(80, 256, 65, 25)},
    {IDC_STATICTEXT, At(152, 264, 81, 17)}, {IDC_RADIOGROUP, At(248, 256, 105, 65)},
    {IDC_LABEL2, At(16, 288, 93, 13)},      {IDC_EDIT, At(8, 304, 233, 21)},
    {IDC_SELECTBUTTON, At(8, 328, 75, 25)}, {IDC_GOBUTTON, At(152, 328, 75, 25)},
    {IDC_EXITBUTTON, At(272, 328, 75, 25)}, {IDC_PROGRESSBAR, At(8, 360, 345, 16)},
    {IDC_ABOUTBUTTON, At(272, 4, 75, 25)},
};

std::wstring Text(HWND window)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

LOGFONTW FontOf(HWND window)
{
    LOGFONTW face{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)), sizeof face, &face);
    return face;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Under Wine, where a process takes its DPI from the prefix's registry when it starts.
bool UnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The DPI the parent test asked this process to be laid out at, or 0.
UINT DpiAsked()
{
    const char* asked = std::getenv("VARNEL_TEST_DPI");
    return asked != nullptr ? static_cast<UINT>(std::atoi(asked)) : 0;
}

// Runs `action` on every box the thread shows over `owner` (a message loop of that box
// runs the timer), then dismisses it with its "OK".
class OnBoxes {
public:
    OnBoxes(HWND owner, std::function<void(HWND)> action)
    {
        owner_ = owner;
        action_ = std::move(action);
        timer_ = ::SetTimer(nullptr, 0, 20, Tick);
    }
    ~OnBoxes() { ::KillTimer(nullptr, timer_); }
    static inline int seen = 0;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        ::EnumThreadWindows(::GetCurrentThreadId(), Each, 0);
    }
    static BOOL CALLBACK Each(HWND window, LPARAM)
    {
        if (window != owner_ && ::IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            ::GetPropW(window, L"varnel-seen") == nullptr) {
            ::SetPropW(window, L"varnel-seen", window);
            ++seen;
            if (action_)
                action_(window);
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    static inline HWND owner_ = nullptr;
    static inline std::function<void(HWND)> action_;
    UINT_PTR timer_ = 0;
};

// What the accessibility services call a window, or "<none>".
std::wstring AccessibleName(HWND window)
{
    IAccessible* accessible = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&accessible))))
        return L"<none>";
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring result = L"<none>";
    if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
        result = name;
        ::SysFreeString(name);
    }
    accessible->Release();
    return result;
}

class MainFormWin32Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        varnel::win32::DeclareDpiAware();
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        varnel::win32::CreateApplication(::GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    }

    // Handles what waits in the thread's queue, for a while.
    static void Pump(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        MSG message;
        while (std::chrono::steady_clock::now() < end) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message != WM_QUIT) {
                    ::TranslateMessage(&message);
                    ::DispatchMessageW(&message);
                }
            }
            ::Sleep(5);
        }
    }

    // A window closed by an earlier test ended the program's message loop: a box's own
    // loop would meet that end at once.
    void SetUp() override
    {
        MSG quit;
        while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    HWND Control(int id) const { return ::GetDlgItem(form_.Handle(), id); }

    // The tab stops from the list on, as Tab visits them, until it comes round.
    std::vector<int> TabCycle() const
    {
        std::vector<int> order;
        HWND at = Control(IDC_LISTBOX);
        do {
            order.push_back(::GetDlgCtrlID(at));
            at = ::GetNextDlgTabItem(form_.Handle(), at, FALSE);
        } while (at != Control(IDC_LISTBOX) && order.size() < 20);
        return order;
    }

    TMainForm form_;
};

TEST_F(MainFormWin32Test, ControlsStandAtTheTablesPixels)
{
    if (DpiAsked() != 0)
        GTEST_SKIP() << "laid out at " << DpiAsked() << " DPI";
    for (const Place& place : kTable) {
        RECT rect{};
        ::GetWindowRect(Control(place.id), &rect);
        ::MapWindowPoints(nullptr, form_.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, place.rect.left) << place.id;
        EXPECT_EQ(rect.top, place.rect.top) << place.id;
        EXPECT_EQ(rect.right, place.rect.right) << place.id;
        EXPECT_EQ(rect.bottom, place.rect.bottom) << place.id;
    }
    RECT client{}, window{};
    ::GetClientRect(form_.Handle(), &client);
    ::GetWindowRect(form_.Handle(), &window);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 384);
    EXPECT_EQ(window.left, 221);
    EXPECT_EQ(window.top, 122);
    EXPECT_EQ(Text(form_.Handle()), L"Varnel");
    // A dialog frame with a close box only, owned by the application's window.
    const LONG style = ::GetWindowLongW(form_.Handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_EQ(::GetWindow(form_.Handle(), GW_OWNER), varnel::win32::ApplicationWindow());
}

TEST_F(MainFormWin32Test, FontsAreMsSansSerifEightPoint)
{
    if (DpiAsked() != 0)
        GTEST_SKIP() << "laid out at " << DpiAsked() << " DPI";
    const LOGFONTW face = FontOf(form_.Handle());
    EXPECT_STREQ(face.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(face.lfHeight, -11);
    EXPECT_EQ(FontOf(Control(IDC_ADDBUTTON)).lfWeight, FW_NORMAL);
    EXPECT_EQ(FontOf(Control(IDC_LABEL1)).lfWeight, FW_BOLD);
    EXPECT_EQ(FontOf(Control(IDC_LABEL2)).lfWeight, FW_BOLD);
    EXPECT_EQ(::SendMessageW(Control(IDC_LISTBOX), LB_GETITEMHEIGHT, 0, 0), 13);
}

TEST_F(MainFormWin32Test, TabOrderPassesTheGoButtonFirstAndOnlyTheCheckedRadioItem)
{
    const std::vector<int> withVid = {IDC_LISTBOX, IDC_ADDBUTTON,  IDC_DELBUTTON,  IDC_EDIT,       IDC_GOBUTTON,
                                      IDC_SELECTBUTTON, IDC_VIDITEM, IDC_EXITBUTTON, IDC_ABOUTBUTTON};
    EXPECT_EQ(TabCycle(), withVid);

    ::SendMessageW(Control(IDC_SNDITEM), BM_CLICK, 0, 0);
    EXPECT_EQ(::IsDlgButtonChecked(form_.Handle(), IDC_VIDITEM), BST_UNCHECKED);
    std::vector<int> withSnd = withVid;
    withSnd[6] = IDC_SNDITEM;
    EXPECT_EQ(TabCycle(), withSnd);
}

TEST_F(MainFormWin32Test, ShownWindowCountsAndDeleteOnAnEmptyListDoesNothing)
{
    EXPECT_EQ(Text(Control(IDC_STATICTEXT)), L"");
    ::ShowWindow(form_.Handle(), SW_SHOWNORMAL);
    EXPECT_EQ(Text(Control(IDC_STATICTEXT)), L"Кол-во: 0");
    EXPECT_EQ(::IsDlgButtonChecked(form_.Handle(), IDC_VIDITEM), BST_CHECKED);
    EXPECT_EQ(Text(Control(IDC_EDIT)), L"");

    ::SendMessageW(Control(IDC_DELBUTTON), BM_CLICK, 0, 0);
    EXPECT_EQ(Text(Control(IDC_STATICTEXT)), L"Кол-во: 0");
    EXPECT_TRUE(::IsWindow(form_.Handle()));
    // Enter on the list and Esc reach the window as IDOK and IDCANCEL: neither acts.
    ::SendMessageW(form_.Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ::SendMessageW(form_.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(::IsWindow(form_.Handle()));
}

// Windows names a box, a list or a bar from the static text just before it among the
// dialog's children; the statics stand there without changing the tab order (above).
TEST_F(MainFormWin32Test, EachNamelessControlFollowsItsLabel)
{
    const struct {
        int id;
        const wchar_t* label;
    } cases[] = {
        {IDC_LISTBOX, L"Список файлов"},
        {IDC_EDIT, L"Выходной файл"},
        {IDC_PROGRESSBAR, L"Ход склейки"},
    };
    for (const auto& c : cases) {
        const HWND before = ::GetWindow(Control(c.id), GW_HWNDPREV);
        ASSERT_NE(before, nullptr) << c.id;
        EXPECT_EQ(ClassOf(before), L"Static") << c.id;
        EXPECT_EQ(Text(before), c.label) << c.id;
    }
    // The bar's label is never seen, and the labels over the list and the box are.
    ::ShowWindow(form_.Handle(), SW_SHOWNORMAL);
    EXPECT_FALSE(::IsWindowVisible(::GetWindow(Control(IDC_PROGRESSBAR), GW_HWNDPREV)));
    EXPECT_TRUE(::IsWindowVisible(Control(IDC_LABEL2)));
    // Every other control a screen reader visits names itself: buttons by caption.
    for (HWND child = ::GetWindow(form_.Handle(), GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring kind = ClassOf(child);
        if (kind == L"Button") {
            EXPECT_NE(Text(child), L"") << ::GetDlgCtrlID(child);
        } else if (kind != L"Static") {
            EXPECT_TRUE(kind == L"ListBox" || kind == L"Edit" || kind == PROGRESS_CLASSW) << ::GetDlgCtrlID(child);
        }
    }
    // Wine's accessibility layer answers for a button by its caption.
    EXPECT_EQ(AccessibleName(Control(IDC_GOBUTTON)), L"Слепить");
}

TEST_F(MainFormWin32Test, ErrorBoxShowsItsStopIconForANameToBeGiven)
{
    HWND icon = nullptr;
    {
        OnBoxes boxes(form_.Handle(), [&](HWND box) { icon = varnel::win32::MessageBoxIcon(box); });
        varnel::win32::ShowErrorBox("File not found");
    }
    ASSERT_NE(icon, nullptr);
    const std::wstring name = AccessibleName(icon);
    // Wine keeps no names given through the accessibility services; Windows does.
    if (name != L"<none>" && name != L"")
        EXPECT_EQ(name, L"Ошибка");
    else
        std::printf("the accessibility services gave the icon no name here (%ls)\n", name.c_str());
}

// The list's paints, counted before its own window procedure paints.
int listPaints = 0;
WNDPROC listProc = nullptr;

LRESULT CALLBACK CountListPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        ++listPaints;
    return ::CallWindowProcW(listProc, window, message, wParam, lParam);
}

// A run of about a second, slowed block by block: meanwhile the list is uncovered and
// must repaint, another thread asks the window whether it is hung (as Windows does),
// "Слепить" gets a click and the window a request to close.
TEST_F(MainFormWin32Test, LongRunPaintsAndAnswersButLeavesInputAndCloseForItsEnd)
{
    constexpr int kBlocks = 80;
    varnel::test::FakeFileSystem files;
    files.Add("in", std::string(kBlocks * varnel::kCopyBufferSize, 'x'));
    form_.UseFileSystem(files);
    form_.AddPaths({"in"});
    ::SetDlgItemTextW(form_.Handle(), IDC_EDIT, L"out");
    ::ShowWindow(form_.Handle(), SW_SHOWNORMAL);
    Pump(100);

    listPaints = 0;
    listProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(Control(IDC_LISTBOX), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountListPaints)));

    std::atomic<bool> answered{false};
    std::thread asker;
    int reads = 0, creates = 0;
    bool paintedInTime = false, answeredInTime = false, openDuringRun = false, inputWaited = false;
    const HWND form = form_.Handle(), go = Control(IDC_GOBUTTON);
    files.onRead = [&] {
        ::Sleep(10);
        ++reads;
        if (reads == 2) {
            listPaints = 0;
            ::InvalidateRect(Control(IDC_LISTBOX), nullptr, TRUE);
            asker = std::thread([&] {
                DWORD_PTR result = 0;
                answered = ::SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
            });
            ::PostMessageW(go, WM_KEYDOWN, VK_SPACE, 0x00390001);
            ::PostMessageW(go, WM_KEYUP, VK_SPACE, 0xC0390001);
            ::PostMessageW(form, WM_CLOSE, 0, 0);
        }
        // At least 10 ms a block: 25 blocks on is at least 250 ms later.
        if (reads == 27) {
            paintedInTime = listPaints > 0;
            answeredInTime = answered;
        }
        if (reads == kBlocks) {
            creates = static_cast<int>(std::count(files.log.begin(), files.log.end(), "create out"));
            openDuringRun = ::IsWindow(form) && ::IsWindowVisible(form);
            // The keys still wait; taken away here, or the "OK" box would get them.
            MSG key;
            inputWaited = ::PeekMessageW(&key, go, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != 0;
            ::PeekMessageW(&key, go, WM_KEYUP, WM_KEYUP, PM_REMOVE);
        }
    };

    OnBoxes::seen = 0;
    {
        OnBoxes boxes(form, nullptr);
        ::SendMessageW(go, BM_CLICK, 0, 0);
    }
    if (asker.joinable())
        asker.join();
    EXPECT_TRUE(paintedInTime);
    EXPECT_TRUE(answeredInTime);
    EXPECT_TRUE(inputWaited);
    EXPECT_EQ(creates, 1) << "a click during the run started another";
    EXPECT_TRUE(openDuringRun);
    // The run went to its end and said so; then the window closed.
    EXPECT_EQ(reads, kBlocks + 1);
    EXPECT_EQ(files.files["out"].bytes.size(), 4 + 44 + kBlocks * varnel::kCopyBufferSize);
    EXPECT_EQ(OnBoxes::seen, 1);
    EXPECT_FALSE(::IsWindow(form));
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// Started by the test below in a process of its own, at the DPI it asks for.
TEST_F(MainFormWin32Test, AtTheAskedDpiEveryNumberScales)
{
    const UINT dpi = DpiAsked();
    if (dpi == 0)
        GTEST_SKIP() << "runs inside LaysOutSharpAt144Dpi";
    ASSERT_EQ(varnel::win32::DpiOf(form_.Handle()), dpi);
    auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); };
    for (const Place& place : kTable) {
        RECT rect{};
        ::GetWindowRect(Control(place.id), &rect);
        ::MapWindowPoints(nullptr, form_.Handle(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, scaled(place.rect.left)) << place.id;
        EXPECT_EQ(rect.top, scaled(place.rect.top)) << place.id;
        EXPECT_EQ(rect.right - rect.left, scaled(place.rect.right - place.rect.left)) << place.id;
        EXPECT_EQ(rect.bottom - rect.top, scaled(place.rect.bottom - place.rect.top)) << place.id;
    }
    RECT client{}, window{};
    ::GetClientRect(form_.Handle(), &client);
    ::GetWindowRect(form_.Handle(), &window);
    EXPECT_EQ(client.right, scaled(360));
    EXPECT_EQ(client.bottom, scaled(384));
    EXPECT_EQ(window.left, scaled(221));
    EXPECT_EQ(window.top, scaled(122));
    for (const int id : {IDC_ADDBUTTON, IDC_EDIT, IDC_LABEL1}) {
        EXPECT_STREQ(FontOf(Control(id)).lfFaceName, L"MS Sans Serif");
        EXPECT_EQ(FontOf(Control(id)).lfHeight, -scaled(11)) << id;
    }
    EXPECT_EQ(FontOf(Control(IDC_LABEL1)).lfWeight, FW_BOLD);
    EXPECT_EQ(::SendMessageW(Control(IDC_LISTBOX), LB_GETITEMHEIGHT, 0, 0), scaled(13));

    // Moved to a monitor of another DPI, the window lays itself out for that one (its
    // frame stays drawn at the process's DPI here, so only the corner is checked).
    RECT suggested{10, 20, 500, 500};
    ::SendMessageW(form_.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    ::GetWindowRect(form_.Handle(), &window);
    EXPECT_EQ(window.left, 10);
    EXPECT_EQ(window.top, 20);
    EXPECT_EQ(FontOf(Control(IDC_ADDBUTTON)).lfHeight, -11);
    ::GetWindowRect(Control(IDC_GOBUTTON), &window);
    ::MapWindowPoints(nullptr, form_.Handle(), reinterpret_cast<POINT*>(&window), 2);
    EXPECT_EQ(window.left, 152);
    EXPECT_EQ(window.top, 328);
}

// Windows takes the DPI from the monitor, Wine from its registry as a process starts:
// this test sets it there, runs the one above in a new process, and puts it back.
TEST_F(MainFormWin32Test, LaysOutSharpAt144Dpi)
{
    if (DpiAsked() != 0)
        GTEST_SKIP() << "this is the process it starts";
    if (!UnderWine())
        GTEST_SKIP() << "Windows takes its DPI from the monitor";
    HKEY desktop = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before, type = 0;
    const bool hadOne = ::RegQueryValueExW(desktop, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&before),
                                           &size) == ERROR_SUCCESS;
    const DWORD dpi = 144;
    ASSERT_EQ(::RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
              ERROR_SUCCESS);

    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=MainFormWin32Test.AtTheAskedDpiEveryNumberScales";
    ::SetEnvironmentVariableW(L"VARNEL_TEST_DPI", L"144");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::SetEnvironmentVariableW(L"VARNEL_TEST_DPI", nullptr);
    DWORD exitCode = 1;
    if (started) {
        ::WaitForSingleObject(process.hProcess, 120000);
        ::GetExitCodeProcess(process.hProcess, &exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (hadOne)
        ::RegSetValueExW(desktop, L"LogPixels", 0, type, reinterpret_cast<const BYTE*>(&before), sizeof before);
    else
        ::RegDeleteValueW(desktop, L"LogPixels");
    ::RegCloseKey(desktop);
    ASSERT_TRUE(started);
    EXPECT_EQ(exitCode, 0u) << "the window at 144 DPI failed its checks (see above)";
}

}  // namespace
