// varnel: the window that joins files. It reads no argument, variable or setting of
// its own; everything it does starts from the window.

#include "Application.h"
#include "ApplicationTitle.h"
#include "MainUnit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    varnel::SetUpApplication(varnel::TitleFromProgramPath(QCoreApplication::applicationFilePath()));

    TMainForm MainForm;
    MainForm.show();
    QApplication::exec();
    return 0;
}
