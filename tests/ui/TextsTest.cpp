// The window's fixed rules: the application title, the error box's full stop, line
// breaks in the boxes, the texts of a failed join, and the program's icon.

#include "ApplicationTitle.h"
#include "Error.h"
#include "MessageBoxes.h"
#include "Texts.h"

#include <QIcon>
#include <QImage>
#include <QSet>
#include <QTest>

#include "Application.h"

// Compares the window's text functions with the exact strings they should give, then examines the
// icon as an image. For a table-driven test, Qt Test first runs the slot ending in _data, then
// runs its namesake once per row. The columns are fetched by name and type, so addColumn and
// QFETCH must agree on both. The class holds no data of its own.
class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void titleComesFromTheProgramFile_data();
    void titleComesFromTheProgramFile();
    void fullStopFollowsTheLastCharacter_data();
    void fullStopFollowsTheLastCharacter();
    void carriageReturnsBreakLines();
    void failedJoinsAreWorded_data();
    void failedJoinsAreWorded();
    void mainIconIs32PixelsIn16Colours();
};

// The directory goes, the name is cut at its first dot, its first character stays and the rest is
// lowered: FILEJOIN.EXE becomes FILEJOIN, then Filejoin. A small first letter is not raised.
void TextsTest::titleComesFromTheProgramFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("cut at the first dot") << "/opt/tools/tool.new.exe" << "tool";
    QTest::newRow("upper case") << "FILEJOIN.EXE" << "Filejoin";
    QTest::newRow("mixed case") << "/usr/bin/FileJoin.exe" << "Filejoin";
    QTest::newRow("first kept as it is") << "varnel" << "varnel";
    QTest::newRow("installed name") << "/usr/local/bin/varnel" << "varnel";
    // Lowering has to reach beyond ASCII: changing only A to Z would leave this name as it is.
    QTest::newRow("Cyrillic") << "/tmp/СКЛЕЙКА" << "Склейка";
    QTest::newRow("nothing before the dot") << "/tmp/.hidden" << "";
}

void TextsTest::titleComesFromTheProgramFile()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(varnel::TitleFromProgramPath(path), title);
}

void TextsTest::fullStopFollowsTheLastCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found" << "File not found.";
    QTest::newRow("digit") << "I/O error 32" << "I/O error 32.";
    // The slash marks the edge: the endings left alone lie between the blank (0x20) and the full
    // stop (0x2E), while the slash (0x2F), digits and letters get a stop.
    QTest::newRow("slash") << "a/" << "a/.";
    QTest::newRow("Cyrillic") << "Сбой" << "Сбой.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("bang") << "Stop!" << "Stop!";
    QTest::newRow("paren") << "(x)" << "(x)";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("hyphen") << "a-" << "a-";
    QTest::newRow("blank") << "a " << "a ";
    QTest::newRow("empty") << "" << "";
}

void TextsTest::fullStopFollowsTheLastCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(varnel::WithFullStop(text), shown);
}

void TextsTest::carriageReturnsBreakLines()
{
    // A carriage return with its line feed makes one break; turning each into its own would put an
    // empty line between "two" and "three".
    QCOMPARE(varnel::WithLineBreaks("one\rtwo\r\nthree\nfour"), QStringLiteral("one\ntwo\nthree\nfour"));
    QCOMPARE(varnel::WithLineBreaks(QString::fromUtf8(varnel::kAboutText)).count(QLatin1Char('\n')), 1);
}

void TextsTest::failedJoinsAreWorded_data()
{
    using varnel::ErrorKind;
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, ErrorKind kind, int code, const QString& text) {
        QTest::newRow(name) << int(kind) << code << text;
    };
    row("not found", ErrorKind::Io, 2, "File not found");
    row("access", ErrorKind::Io, 5, "File access denied");
    // Code 32 is shown by its number, unlike 2, 5 and 101, which have words.
    row("sharing", ErrorKind::Io, 32, "I/O error 32");
    row("disk full", ErrorKind::Io, 101, "Disk full");
    row("no output", ErrorKind::OutputNotCreated, 3, "");
    row("output is input", ErrorKind::OutputIsInput, 0, "Выходной файл совпадает с входным: /d/файл");
    row("too large", ErrorKind::InputTooLarge, 0, "Файл больше 4 ГБ: /d/файл");
    row("beyond 4 GiB", ErrorKind::InputBeyond4GiB, 0, "Данные файла начинаются дальше 4 ГБ: /d/файл");
    row("changed", ErrorKind::InputChanged, 0, "Файл изменился во время склейки: /d/файл");
    row("unencodable", ErrorKind::NameNotEncodable, 0, "Имя нельзя записать в кодировке Windows-1251: /d/файл");
}

void TextsTest::failedJoinsAreWorded()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, text);
    // Every row gets the same path, so the Io rows also check that their texts leave it out.
    const varnel::JoinError error{static_cast<varnel::ErrorKind>(kind), "/d/файл", code, 0};
    QCOMPARE(varnel::JoinErrorText(error), text);
}

void TextsTest::mainIconIs32PixelsIn16Colours()
{
    varnel::SetUpApplication(QStringLiteral("Varneltest"));
    // An image that fails to load is null and measures 0 by 0, so the size check also catches a
    // missing resource.
    const QImage icon(QStringLiteral(":/icons/MAINICON"));
    QCOMPARE(icon.size(), QSize(32, 32));
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // A fully transparent pixel shows no colour, so the value it carries must not count
            // towards the 16.
            if (qAlpha(icon.pixel(x, y)) != 0)
                colours.insert(icon.pixel(x, y));
        }
    }
    QVERIFY(colours.size() <= 16);
    // The upper bound alone would pass a wholly transparent picture, which leaves the set empty.
    QVERIFY(colours.size() >= 4);
}

QTEST_MAIN(TextsTest)
#include "TextsTest.moc"
