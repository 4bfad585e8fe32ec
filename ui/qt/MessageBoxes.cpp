#include "MessageBoxes.h"

#include "WindowTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

namespace varnel {

namespace {

// QMessageBox centres itself over its owner; these boxes go to the centre of the
// screen. The box knows its size only once it is being shown.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (event->spontaneous())
            return;
        const QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
        if (where == nullptr)
            return;
        // The window manager frames the box only once it is on screen, so its frame
        // is not known yet and moving it now places its inner area; the owner's
        // frame, drawn by the same manager, tells what the frame will add.
        QSize outer = frameGeometry().size();
        QPoint frameToInner;
        if (outer == size() && parentWidget() != nullptr) {
            const QWidget* owner = parentWidget()->window();
            outer += owner->frameGeometry().size() - owner->size();
            frameToInner = owner->geometry().topLeft() - owner->frameGeometry().topLeft();
        }
        move(where->geometry().center() - QPoint((outer.width() - 1) / 2, (outer.height() - 1) / 2) + frameToInner);
    }
};

void RunBox(QWidget* owner, QMessageBox::Icon icon, const QString& text)
{
    CentredMessageBox box(owner);
    box.setIcon(icon);
    // The picture alone says "stop"; a screen reader needs it in words.
    if (icon == QMessageBox::Critical) {
        if (auto* picture = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            picture->setAccessibleName(QString::fromUtf8(kErrorIconName));
    }
    box.setWindowTitle(ApplicationTitle());
    box.setTextFormat(Qt::PlainText);
    box.setText(WithLineBreaks(text));
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

QString WithLineBreaks(const QString& text)
{
    QStringList lines;
    for (const std::string& line : SplitLines(text.toStdString()))
        lines << QString::fromStdString(line);
    return lines.join(QLatin1Char('\n'));
}

void ShowMessage(QWidget* owner, const QString& text)
{
    RunBox(owner, QMessageBox::NoIcon, text);
}

void ShowErrorBox(QWidget* owner, const QString& text)
{
    // A drag that was under way when the error struck must not hold the mouse.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    RunBox(owner, QMessageBox::Critical, QString::fromStdString(WithFullStop(text.toStdString())));
}

}  // namespace varnel
