/*
 * Asks a question with up to three labelled buttons, and shows error and information boxes.
 * AskQuestion hands a Question on its own stack to the dialog procedure, which fills the controls,
 * keeps the pointer in the dialog's DWLP_USER slot and ends the dialog with the index of the
 * chosen answer. The pointer stays good throughout because DialogBoxParamW returns only once the
 * dialog has ended.
 */
#include "ViewQuestion.h"

#include "ViewResource.h"
#include "ViewTexts.h"

#include "varnel/win32/Utf16.h"

namespace varnel::win32 {

namespace {

struct Question {
    std::wstring text;
    // Borrowed from AskQuestion's caller, not copied.
    const std::vector<std::wstring>* answers;
    // The result for Esc and the close box, and when the dialog cannot be made.
    int escape;
};

constexpr int kAnswerIds[] = {IDC_ANSWER1, IDC_ANSWER2, IDC_ANSWER3};

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto* question = reinterpret_cast<const Question*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        ::SetDlgItemTextW(dialog, IDC_QUESTIONTEXT, question->text.c_str());
        ::SetWindowTextW(dialog, Widen(view::kViewerName).value_or(L"").c_str());
        // The answers stand at the right, in order: the unused first places are hidden.
        const std::size_t count = question->answers->size();
        for (std::size_t i = 0; i < 3; ++i) {
            const HWND button = ::GetDlgItem(dialog, kAnswerIds[i]);
            ::ShowWindow(button, SW_HIDE);
        }
        // All places are read before any button moves, since a moved button would give a wrong
        // place afterwards. They are converted from screen to dialog coordinates, which
        // SetWindowPos expects for a child.
        RECT places[3];
        for (int i = 0; i < 3; ++i) {
            ::GetWindowRect(::GetDlgItem(dialog, kAnswerIds[i]), &places[i]);
            ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&places[i]), 2);
        }
        for (std::size_t i = 0; i < count && i < 3; ++i) {
            const HWND button = ::GetDlgItem(dialog, kAnswerIds[i]);
            // With two answers, the first takes place 3 - 2 + 0 = 1 and the second place 2, so
            // place 0 stays blank.
            const RECT& place = places[3 - count + i];
            ::SetWindowPos(button, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ::SetWindowTextW(button, (*question->answers)[i].c_str());
            ::ShowWindow(button, SW_SHOW);
        }
        ::SetFocus(::GetDlgItem(dialog, IDC_ANSWER1));
        // FALSE keeps the dialog manager from moving the focus that was just set.
        return FALSE;
    }
    case WM_COMMAND: {
        const auto* question = reinterpret_cast<const Question*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        const int id = LOWORD(wParam);
        if (id == IDCANCEL) {
            ::EndDialog(dialog, question->escape);
            return TRUE;
        }
        // The dialog manager sends IDOK for Enter when no button is the default; it counts as the
        // first answer.
        if (id == IDOK) {
            ::EndDialog(dialog, 0);
            return TRUE;
        }
        for (int i = 0; i < 3; ++i) {
            if (id == kAnswerIds[i]) {
                ::EndDialog(dialog, i);
                return TRUE;
            }
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

HINSTANCE ThisModule()
{
    return ::GetModuleHandleW(nullptr);
}

}  // namespace

int AskQuestion(HWND owner, const std::string& text, const std::vector<std::wstring>& answers, int escape)
{
    Question question{Widen(text).value_or(L""), &answers, escape};
    const INT_PTR answer = ::DialogBoxParamW(ThisModule(), MAKEINTRESOURCEW(IDD_VIEWQUESTION), owner, QuestionProc,
                                             reinterpret_cast<LPARAM>(&question));
    // DialogBoxParamW gives -1 on failure, which becomes the escape answer.
    return answer < 0 ? escape : static_cast<int>(answer);
}

void ShowViewError(HWND owner, const std::string& text)
{
    std::string sentence = text;
    // "Cannot open" becomes "Cannot open."; text that already ends a sentence, or is empty, stays
    // as it is.
    if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '?' && sentence.back() != '!')
        sentence += '.';
    ::MessageBoxW(owner, Widen(sentence).value_or(L"").c_str(), Widen(view::kViewerName).value_or(L"").c_str(),
                  MB_OK | MB_ICONSTOP);
}

void ShowViewMessage(HWND owner, const std::string& text)
{
    ::MessageBoxW(owner, Widen(text).value_or(L"").c_str(), Widen(view::kViewerName).value_or(L"").c_str(),
                  MB_OK | MB_ICONINFORMATION);
}

}  // namespace varnel::win32
