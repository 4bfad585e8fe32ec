#include "OpenDialog.h"

#include "OpenDialogNames.h"
#include "varnel/win32/Utf16.h"

#include <commdlg.h>

#include <algorithm>

namespace varnel::win32 {

namespace {

// Room for thousands of names from the start; the hook below grows it further as the
// choice grows, and a dialog that still finds it too small is run again with more.
constexpr std::size_t kInitialChars = 1 << 16;
constexpr std::size_t kMostChars = std::size_t{1} << 26;

using NameBuffer = std::vector<wchar_t>;

// Makes room for the whole choice before the dialog writes it: the folder and the
// names box, with room for the separating NULs, which the names box's quotes and
// blanks outnumber.
void FitBuffer(HWND hookWindow, OPENFILENAMEW& ofn)
{
    const HWND dialog = ::GetParent(hookWindow);
    const LRESULT names = ::SendMessageW(dialog, CDM_GETSPEC, 0, 0);
    const LRESULT folder = ::SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    if (names < 0 || folder < 0)
        return;
    const std::size_t needed = static_cast<std::size_t>(names) + static_cast<std::size_t>(folder) + 2;
    if (needed <= ofn.nMaxFile || needed > kMostChars)
        return;
    auto& buffer = *reinterpret_cast<NameBuffer*>(ofn.lCustData);
    try {
        buffer.resize(needed * 2);
    } catch (const std::bad_alloc&) {
        return;  // the dialog then reports the buffer as too small
    }
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
}

UINT_PTR CALLBACK Hook(HWND hookWindow, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        auto* notify = reinterpret_cast<OFNOTIFYW*>(lParam);
        if (notify->hdr.code == CDN_SELCHANGE || notify->hdr.code == CDN_FILEOK)
            FitBuffer(hookWindow, *notify->lpOFN);
    }
    return 0;
}

}  // namespace

bool OpenDialog::Execute(HWND owner)
{
    files_.clear();
    NameBuffer buffer(std::max(kInitialChars, lastName_.size() + 2), L'\0');
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), L'\0');
        std::copy(lastName_.begin(), lastName_.end(), buffer.begin());

        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFile = buffer.data();
        ofn.nMaxFile = static_cast<DWORD>(buffer.size());
        // No filter, title, default extension or folder of its own, and no check that
        // a file or its folder exists. The hook keeps the old explorer look, which
        // is the one that sizes with OFN_ENABLESIZING.
        ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_ENABLEHOOK;
        ofn.lpfnHook = Hook;
        ofn.lCustData = reinterpret_cast<LPARAM>(&buffer);
        if (::GetOpenFileNameW(&ofn)) {
            const std::vector<std::wstring> paths = ChosenPaths({ofn.lpstrFile, ofn.nMaxFile});
            if (paths.empty())
                return false;
            for (const std::wstring& path : paths)
                files_.push_back(Narrow(path));
            lastName_ = paths.front();
            return true;
        }
        if (::CommDlgExtendedError() != FNERR_BUFFERTOOSMALL || buffer.size() >= kMostChars)
            return false;
        buffer.resize(std::min(buffer.size() * 4, kMostChars));
    }
}

}  // namespace varnel::win32
