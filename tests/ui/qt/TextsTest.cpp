// The Qt window's side of the fixed rules: the application title with Qt's case rules,
// line breaks in the boxes, and the program's icon.

#include "ApplicationTitle.h"
#include "MessageBoxes.h"
#include "WindowTexts.h"

#include <QIcon>
#include <QImage>
#include <QSet>
#include <QTest>

#include "Application.h"

class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void titleComesFromTheProgramFile_data();
    void titleComesFromTheProgramFile();
    void carriageReturnsBreakLines();
    void mainIconIs32PixelsIn16Colours();
};

// The rows fix the rule: drop the folder, cut at the first dot, keep the first character and lower
// the rest. So /usr/bin/FileJoin.exe becomes FileJoin and then Filejoin, while varnel keeps its
// small v.
void TextsTest::titleComesFromTheProgramFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("cut at the first dot") << "/opt/tools/tool.new.exe" << "tool";
    QTest::newRow("upper case") << "FILEJOIN.EXE" << "Filejoin";
    QTest::newRow("mixed case") << "/usr/bin/FileJoin.exe" << "Filejoin";
    QTest::newRow("first kept as it is") << "varnel" << "varnel";
    QTest::newRow("installed name") << "/usr/local/bin/varnel" << "varnel";
    QTest::newRow("Cyrillic") << "/tmp/СКЛЕЙКА" << "Склейка";
    // The name starts with its dot, so the cut leaves an empty title.
    QTest::newRow("nothing before the dot") << "/tmp/.hidden" << "";
}

void TextsTest::titleComesFromTheProgramFile()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(varnel::TitleFromProgramPath(path), title);
}

void TextsTest::carriageReturnsBreakLines()
{
    // A carriage return with its line feed counts as one break, not two; a lone one becomes a line
    // feed.
    QCOMPARE(varnel::WithLineBreaks("one\rtwo\r\nthree\nfour"), QStringLiteral("one\ntwo\nthree\nfour"));
    QCOMPARE(varnel::WithLineBreaks(QString::fromUtf8(varnel::kAboutText)).count(QLatin1Char('\n')), 1);
}

void TextsTest::mainIconIs32PixelsIn16Colours()
{
    varnel::SetUpApplication(QStringLiteral("Varneltest"));
    const QImage icon(QStringLiteral(":/icons/MAINICON"));
    // A resource that fails to load gives a null image of size 0 by 0, so this check catches it
    // too.
    QCOMPARE(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // Fully transparent pixels show no colour and are not counted.
            if (qAlpha(icon.pixel(x, y)) != 0)
                colours.insert(icon.pixel(x, y));
        }
    }
    QVERIFY(colours.size() <= 16);
    // The lower bound keeps a blank or single-coloured picture from passing.
    QVERIFY(colours.size() >= 4);
}

QTEST_MAIN(TextsTest)
#include "TextsTest.moc"
