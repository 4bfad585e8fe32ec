#pragma once

// The texts varnel-view shows of its own, besides the captions in its form.

#include <QString>

namespace varnel::texts {

// Dialog captions and the file filter of the open and save dialogs.
QString OpenCaption();
QString AddCaption();
QString ReplaceCaption();
QString ReplaceFolderCaption();
QString ExtractCaption();
QString SaveAsCaption();
QString JoinedFileFilter();

// The table's column headers: the file's own order, the name, the size, the offset.
QString ColumnTitle(int column);

// A number with its digits grouped, as Russian writes it.
QString Number(qint64 value);

// "1 файл", "2 файла", "5 файлов".
QString FilesCount(qint64 count);

QString SaveAnswer();
QString DontSaveAnswer();
QString CancelAnswer();

// The answers of the questions on close and on removing.
QString YesAnswer();
QString NoAnswer();

// Extract: the answers to the one question for all the names the folder already holds.
QString ReplaceAnswer();
QString KeepAnswer();

// A file whose layout the reader cannot tell by itself.
QString LayoutQuestion(const QString& fileName);

// A save refused because another program changed the file.
QString ChangedOnDiskQuestion(const QString& fileName);
QString SaveAsAnswer();

// What runs in the background, shown beside the progress bar.
QString Opening();
QString Saving();
QString Extracting();
QString ReplacingFromFolder();

// After work: how it ended, in the status line.
QString Cancelled();
QString Extracted(qint64 count, const QString& folder);
QString Saved(const QString& fileName);

}  // namespace varnel::texts
