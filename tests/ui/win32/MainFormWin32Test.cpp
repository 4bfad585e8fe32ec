// The Win32 main window as made from its description: every control at the table's
// pixels, the window's size and place, its fonts, the tab order with its one radio
// stop, the count text once shown, and the delete command on an empty list.

#include "Application.h"
#include "MainUnit.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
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

class MainFormWin32Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        varnel::win32::CreateApplication(::GetModuleHandleW(nullptr), SW_SHOWNORMAL);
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

}  // namespace
