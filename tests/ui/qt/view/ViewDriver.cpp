// Runs varnel-view's real window for its benchmark and its screenshot; no user reaches it.
//
//   varnel-view-driver open FILE               opens FILE, exits once its first rows are painted
//   varnel-view-driver filter FILE TEXT        types TEXT into the filter, a key at a time
//   varnel-view-driver sort FILE               sorts by name, down and up again
//   varnel-view-driver save FILE REPLACEMENT   replaces the second entry from REPLACEMENT, saves
//   varnel-view-driver extract FILE FOLDER     extracts every entry into FOLDER
//   varnel-view-driver screenshot PNG FILE     the window with FILE open, a few rows selected
//
// Each prints on standard error what it timed ("view open: 412 ms"), and the process's
// peak memory as the kernel counted it ("view peak memory: 61 MiB").

#include "EntryTableModel.h"
#include "FileChooser.h"
#include "ViewApplication.h"
#include "ViewUnit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers every dialog with the one path it was given.
class FixedChooser : public varnel::FileChooser {
public:
    explicit FixedChooser(QString path) : path_(std::move(path)) {}
    QStringList Choose(varnel::ChooserKind, const QString&) override { return {path_}; }

private:
    QString path_;
};

// Quits the loop at the table's first paint that shows rows.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(QTableView* table) : table_(table) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && table_->model()->rowCount() > 0) {
            painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
    bool painted = false;

private:
    QTableView* table_;
};

long PeakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    }
    return -1;
}

void Report(const char* what, qint64 milliseconds)
{
    std::fprintf(stderr, "view %s: %lld ms\n", what, static_cast<long long>(milliseconds));
}

int Usage()
{
    std::fprintf(stderr, "usage: varnel-view-driver open FILE | filter FILE TEXT | sort FILE | "
                         "save FILE REPLACEMENT | extract FILE FOLDER | screenshot PNG FILE\n");
    return 2;
}

QTableView* Table(TViewForm& form)
{
    return form.findChild<QTableView*>(QStringLiteral("EntryTable"));
}

// Opens FILE and waits until its rows are painted.
bool OpenAndPaint(TViewForm& form, const QString& file)
{
    QTableView* table = Table(form);
    FirstRowsPainted painted(table);
    table->viewport()->installEventFilter(&painted);
    form.OpenFile(QFile::encodeName(file).toStdString(), "windows-1251");
    QApplication::exec();
    table->viewport()->removeEventFilter(&painted);
    return table->model()->rowCount() > 0;
}

// Sleeps in the event loop until the window's work has ended.
void WaitForWork(TViewForm& form)
{
    QEventLoop loop;
    QObject::connect(&form, &TViewForm::WorkEnded, &loop, &QEventLoop::quit);
    if (form.Busy())
        loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2)
        return Usage();
    varnel::SetUpViewApplication();
    const QString mode = args[0];
    const QString file = mode == QLatin1String("screenshot") ? args.value(2) : args[1];
    const QString extra = args.value(2);

    TViewForm form(std::make_unique<FixedChooser>(mode == QLatin1String("screenshot") ? QString() : extra));
    form.resize(760, 520);
    form.show();
    if (!OpenAndPaint(form, file)) {
        std::fprintf(stderr, "varnel-view-driver: %s did not open\n", qPrintable(file));
        return 1;
    }
    int status = 0;
    if (mode == QLatin1String("open")) {
        Report("open, start to first rows painted", sinceStart.elapsed());
    } else if (mode == QLatin1String("filter")) {
        auto* filter = form.findChild<QLineEdit*>(QStringLiteral("FilterEdit"));
        std::vector<qint64> times;
        for (const QChar c : extra) {
            QElapsedTimer timer;
            timer.start();
            filter->setText(filter->text() + c);
            QCoreApplication::processEvents();
            times.push_back(timer.elapsed());
        }
        Report("filter keystroke (slowest)", *std::max_element(times.begin(), times.end()));
        std::fprintf(stderr, "view filter rows: %d\n", Table(form)->model()->rowCount());
    } else if (mode == QLatin1String("sort")) {
        QElapsedTimer timer;
        timer.start();
        Table(form)->sortByColumn(1, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        Report("sort by name", timer.elapsed());
    } else if (mode == QLatin1String("save")) {
        // The second entry: every offset after it is written anew.
        Table(form)->selectRow(1);
        form.ReplaceActionExecute();
        QElapsedTimer timer;
        timer.start();
        form.SaveActionExecute();
        WaitForWork(form);
        Report("save after replacing one entry", timer.elapsed());
        status = form.windowTitle().startsWith(QLatin1Char('*')) ? 1 : 0;
    } else if (mode == QLatin1String("extract")) {
        QElapsedTimer timer;
        timer.start();
        form.ExtractAllActionExecute();
        WaitForWork(form);
        Report("extract all", timer.elapsed());
    } else if (mode == QLatin1String("screenshot")) {
        QTableView* table = Table(form);
        table->selectRow(2);
        table->selectionModel()->select(table->model()->index(3, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::qWait(200);
        status = form.grab().save(args[1]) ? 0 : 1;
    } else {
        return Usage();
    }
    std::fprintf(stderr, "view peak memory: %ld MiB\n", PeakMemoryMiB());
    return status;
}
