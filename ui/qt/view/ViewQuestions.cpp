/*
 * Builds the questions and the report box through one helper, Ask, which returns the index of the
 * pressed button in the list it was given. Callers turn that index into their own answer, so the
 * order of a button list, its enter and escape indexes and the mapping after the call have to
 * change together. In each question the escape button is the answer that changes nothing.
 */
#include "ViewQuestions.h"

#include "MessageBoxes.h"
#include "ViewWindowTexts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace varnel {

namespace {

struct Button {
    QString text;
    QMessageBox::ButtonRole role;
};

// Runs a box with these buttons, in this order; returns the index of the one pressed,
// or `escape` when the box was closed.
int Ask(QWidget* owner, QMessageBox::Icon icon, const QString& text, const std::vector<Button>& buttons, int enter,
        int escape)
{
    QMessageBox box(owner);
    box.setIcon(icon);
    box.setWindowTitle(QCoreApplication::applicationName());
    // The texts can hold file names; as plain text a name with < or & in it appears as it is and
    // is not taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    std::vector<QPushButton*> made;
    for (const Button& button : buttons) {
        QPushButton* added = box.addButton(button.text, button.role);
        // The ampersand marks the shortcut letter on screen; a screen reader gets the word without
        // it, so "&OK" is read as "OK".
        added->setAccessibleName(QString(button.text).remove(QLatin1Char('&')));
        made.push_back(added);
    }
    // Both indexes must lie within `buttons`, 0 to 2 for three of them, as neither is checked
    // here.
    box.setDefaultButton(made[static_cast<std::size_t>(enter)]);
    box.setEscapeButton(made[static_cast<std::size_t>(escape)]);
    box.exec();
    // The platform may arrange the buttons by their roles, not in the order they were added, so
    // the pressed one is found by its pointer.
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (box.clickedButton() == made[i])
            return static_cast<int>(i);
    }
    return escape;
}

}  // namespace

SaveChoice AskSaveChanges(QWidget* owner, const QString& question)
{
    const int answer = Ask(owner, QMessageBox::Question, question,
                           {{texts::SaveAnswer(), QMessageBox::AcceptRole},
                            {texts::DontSaveAnswer(), QMessageBox::DestructiveRole},
                            {texts::CancelAnswer(), QMessageBox::RejectRole}},
                           0, 2);
    return answer == 0 ? SaveChoice::Save : answer == 1 ? SaveChoice::DontSave : SaveChoice::Cancel;
}

bool AskRemove(QWidget* owner, const QString& question)
{
    // Index 0 alone counts as yes; closing the box gives 1, and nothing is removed.
    return Ask(owner, QMessageBox::Question, question,
               {{texts::YesAnswer(), QMessageBox::YesRole}, {texts::NoAnswer(), QMessageBox::NoRole}}, 0, 1) == 0;
}

TakenChoice AskNamesTaken(QWidget* owner, const QString& question)
{
    const int answer = Ask(owner, QMessageBox::Question, question,
                           {{texts::ReplaceAnswer(), QMessageBox::DestructiveRole},
                            {texts::KeepAnswer(), QMessageBox::AcceptRole},
                            {texts::CancelAnswer(), QMessageBox::RejectRole}},
                           1, 2);
    return answer == 0 ? TakenChoice::Replace : answer == 1 ? TakenChoice::Keep : TakenChoice::Cancel;
}

LayoutChoice AskLayout(QWidget* owner, const QString& fileName)
{
    const int answer = Ask(owner, QMessageBox::Question, texts::LayoutQuestion(fileName),
                           {{QStringLiteral("VID формат"), QMessageBox::AcceptRole},
                            {QStringLiteral("SND формат"), QMessageBox::AcceptRole},
                            {texts::CancelAnswer(), QMessageBox::RejectRole}},
                           0, 2);
    return answer == 0 ? LayoutChoice::Vid : answer == 1 ? LayoutChoice::Snd : LayoutChoice::Cancel;
}

bool AskSaveElsewhere(QWidget* owner, const QString& fileName)
{
    return Ask(owner, QMessageBox::Warning, texts::ChangedOnDiskQuestion(fileName),
               {{texts::SaveAsAnswer(), QMessageBox::AcceptRole}, {texts::CancelAnswer(), QMessageBox::RejectRole}},
               0, 1) == 0;
}

void ShowViewError(QWidget* owner, const QString& text)
{
    ShowErrorBox(owner, text);
}

void ShowReport(QWidget* owner, const QString& text)
{
    // The one button is both the Enter and the Esc button, so the answer is 0 in either case and
    // is dropped.
    Ask(owner, QMessageBox::Information, text, {{QStringLiteral("OK"), QMessageBox::AcceptRole}}, 0, 0);
}

}  // namespace varnel
