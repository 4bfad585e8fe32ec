// Runs the real window for the benchmark and the screenshot; no user reaches it.
//
//   varnel-window-driver startup               shows the window, exits once it is painted
//   varnel-window-driver join OUTPUT INPUT...  adds the inputs, joins, presses "OK"
//   varnel-window-driver screenshot PNG OUTPUT INPUT...  a few entries, the bar half full
//   varnel-window-driver framed PNG            the empty window with the frame that the
//                                              window manager draws around it
//   varnel-window-driver dialog PNG FOLDER     the add command's dialog open on FOLDER,
//                                              the screen around it (with the frames
//                                              a window manager draws)
//
// "join" prints on standard error the milliseconds of adding the inputs and of the
// run (from the press of "Слепить" until the "OK" box shows).

#include "Application.h"
#include "MainUnit.h"
#include "OpenFileDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Hands the inputs to the add command as a dialog would.
class FixedChoice : public varnel::OpenFileDialog {
public:
    explicit FixedChoice(QStringList files) : files_(std::move(files)) {}
    bool Execute() override { return true; }
    QStringList Files() const override { return files_; }

private:
    QStringList files_;
};

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
    bool painted = false;
};

int Usage()
{
    std::fprintf(stderr, "usage: varnel-window-driver startup | join OUTPUT INPUT... | screenshot PNG OUTPUT INPUT... | "
                         "framed PNG | dialog PNG FOLDER\n");
    return 2;
}

// Opens the real dialog through "Добавить..." and saves the part of the screen that
// shows it and the main window.
int ShootDialog(const QString& png, const QString& folder)
{
    // The dialog opens on the current folder.
    if (!QDir::setCurrent(folder))
        return 1;
    TMainForm form;
    form.show();
    bool saved = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        poll.stop();
        // Time for the folder to be read and the window manager to frame the dialog.
        QTimer::singleShot(1000, dialog, [&, dialog] {
            const QRect area = form.frameGeometry().united(dialog->frameGeometry()).adjusted(-8, -8, 8, 8);
            saved = dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(png, "PNG");
            static_cast<QDialog*>(dialog)->reject();
        });
    });
    QTimer::singleShot(300, [&] {
        poll.start();
        form.findChild<QPushButton*>(QStringLiteral("AddButton"))->click();
        QCoreApplication::quit();
    });
    QApplication::exec();
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    varnel::SetUpApplication(QStringLiteral("Varnel"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString mode = args.first();

    if (mode == QLatin1String("framed") && args.size() == 2) {
        TMainForm form;
        form.show();
        bool saved = false;
        QTimer::singleShot(1000, [&] {
            const QRect area = form.frameGeometry().adjusted(-4, -4, 4, 4);
            saved = form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(args[1], "PNG");
            QCoreApplication::quit();
        });
        QApplication::exec();
        return saved ? 0 : 1;
    }
    if (mode == QLatin1String("dialog") && args.size() == 3)
        return ShootDialog(args[1], args[2]);
    if (mode == QLatin1String("startup") && args.size() == 1) {
        TMainForm form;
        FirstPaint watch;
        form.installEventFilter(&watch);
        form.show();
        QApplication::exec();
        return watch.painted ? 0 : 1;
    }
    const bool screenshot = mode == QLatin1String("screenshot");
    const qsizetype firstInput = screenshot ? 3 : 2;
    if (args.size() <= firstInput)
        return Usage();

    TMainForm form(std::make_unique<FixedChoice>(args.mid(firstInput)));
    QElapsedTimer addClock;
    addClock.start();
    form.findChild<QPushButton*>(QStringLiteral("AddButton"))->click();
    const qint64 addMs = addClock.elapsed();
    form.findChild<QLineEdit*>(QStringLiteral("Edit"))->setText(args[firstInput - 1]);
    form.show();

    if (mode == QLatin1String("join")) {
        QElapsedTimer clock;
        qint64 runMs = -1;
        // The "OK" box runs its own loop: press its button as soon as it shows.
        QTimer dismiss;
        dismiss.setInterval(0);
        QObject::connect(&dismiss, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                runMs = clock.elapsed();
                dismiss.stop();
                box->buttons().first()->click();
            }
        });
        QTimer::singleShot(0, [&] {
            dismiss.start();
            clock.start();
            form.findChild<QPushButton*>(QStringLiteral("GoButton"))->click();
            QCoreApplication::quit();
        });
        QApplication::exec();
        std::fprintf(stderr, "window add: %lld ms\nwindow join: %lld ms\n", static_cast<long long>(addMs),
                     static_cast<long long>(runMs));
        return runMs >= 0 ? 0 : 1;
    }
    if (screenshot) {
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
        bar->setMaximum(2);
        bar->setValue(1);
        auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox"));
        list->setCurrentRow(1);
        QTimer::singleShot(300, [&] {
            const bool saved = form.grab().save(args[1], "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
        return QApplication::exec();
    }
    return Usage();
}
