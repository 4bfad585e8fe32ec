/*
 * Composes the Russian wording the window shows: fixed captions and answers, and sentences filled
 * in with file names and counts. A count passes through Plural, which picks the noun form that
 * agrees with it and has Number group its digits. The noun forms reach Plural as narrow UTF-8
 * strings, hence the fromUtf8 there.
 */
#include "ViewWindowTexts.h"

#include <QLocale>
#include <QStringList>

namespace varnel::texts {

namespace {

// Russian plural forms: 1, 21 запись; 2-4, 22-24 записи; 0, 5-20, 25-30 записей.
QString Plural(qint64 count, const char* one, const char* few, const char* many)
{
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    const char* form = many;
    // The last two digits overrule the last one: 101 gives last 1 and lastTwo 1, so `one`, but 111
    // gives lastTwo 11 and stays `many`. In the same way 122 takes `few` and 112 stays `many`.
    if (last == 1 && lastTwo != 11)
        form = one;
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        form = few;
    return Number(count) + QLatin1Char(' ') + QString::fromUtf8(form);
}


}  // namespace

QString OpenCaption() { return QStringLiteral("Открыть склеенный файл"); }
QString AddCaption() { return QStringLiteral("Добавить файлы"); }
QString ReplaceCaption() { return QStringLiteral("Заменить запись файлом"); }
QString ReplaceFolderCaption() { return QStringLiteral("Заменить записи файлами из папки"); }
QString ExtractCaption() { return QStringLiteral("Извлечь в папку"); }
QString SaveAsCaption() { return QStringLiteral("Сохранить как"); }
// Qt splits the filters at ";;" and reads the patterns from the parentheses.
QString JoinedFileFilter() { return QStringLiteral("Склеенные файлы (*.snd *.vid);;Все файлы (*)"); }

QString ColumnTitle(int column)
{
    switch (column) {
    case 0: return QStringLiteral("№");
    case 1: return QStringLiteral("Имя");
    case 2: return QStringLiteral("Размер");
    case 3: return QStringLiteral("Смещение");
    // A column outside 0 to 3 gets a null string.
    default: return {};
    }
}

QString Number(qint64 value)
{
    // The locale is named outright, so the grouping does not follow the system's settings.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value);
}

QString FilesCount(qint64 count) { return Plural(count, "файл", "файла", "файлов"); }

QString SaveAnswer() { return QStringLiteral("Сохранить"); }
QString DontSaveAnswer() { return QStringLiteral("Не сохранять"); }
QString CancelAnswer() { return QStringLiteral("Отмена"); }
QString YesAnswer() { return QStringLiteral("Да"); }
QString NoAnswer() { return QStringLiteral("Нет"); }
QString ReplaceAnswer() { return QStringLiteral("Заменить"); }
QString KeepAnswer() { return QStringLiteral("Оставить"); }

QString LayoutQuestion(const QString& fileName)
{
    return QStringLiteral("«%1» не читается ни как VID, ни как SND сам собой. В каком формате его открыть?")
        .arg(fileName);
}

QString ChangedOnDiskQuestion(const QString& fileName)
{
    return QStringLiteral("Файл «%1» изменён другой программой после открытия и не сохранён. "
                          "Сохранить изменения в другой файл?")
        .arg(fileName);
}
QString SaveAsAnswer() { return QStringLiteral("Сохранить как…"); }

QString Opening() { return QStringLiteral("Открытие…"); }
QString Saving() { return QStringLiteral("Сохранение…"); }
QString Extracting() { return QStringLiteral("Извлечение…"); }
QString ReplacingFromFolder() { return QStringLiteral("Замена из папки…"); }

QString Cancelled() { return QStringLiteral("Отменено"); }

QString Extracted(qint64 count, const QString& folder)
{
    // The two-argument arg() fills both places in one pass, so a folder whose name contains "%1"
    // is shown as it is.
    return QStringLiteral("Извлечено: %1 в «%2»").arg(FilesCount(count), folder);
}

QString Saved(const QString& fileName) { return QStringLiteral("Сохранено: %1").arg(fileName); }

}  // namespace varnel::texts
