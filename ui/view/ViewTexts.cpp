/*
 * Builds the Russian texts the viewer shows: its title, failures, verdict, row counts and
 * questions. The functions keep no state and put each text together from their arguments, sharing
 * helpers that choose the plural form and shorten lists of names. For a failed open,
 * OpenFailureText passes a read error to DocumentErrorText and a refused directory to ProblemText.
 * DocumentErrorText looks the kind up in kKindTexts and falls back on the words for the error code
 * when the table has no row for it.
 */
#include "ViewTexts.h"

#include "varnel/JoinedFile.h"

#include <array>

namespace varnel::view {

const char* const kViewerName = "varnel-view";

namespace {

// How many names a message lists before it only counts the rest.
constexpr std::size_t kNamesShown = 5;

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

// "1 запись", "2 записи", "5 записей".
std::string Counted(std::uint64_t count, const char* one, const char* few, const char* many)
{
    const std::uint64_t tens = count % 100;
    const std::uint64_t units = count % 10;
    const char* word = many;
    // The last digit chooses the form, except that 11 to 14 take the third whatever their last
    // digit: 21 gives "21 запись", 112 gives "112 записей", and 0 also takes the third.
    if (tens < 11 || tens > 14) {
        if (units == 1)
            word = one;
        else if (units >= 2 && units <= 4)
            word = few;
    }
    return Number(count) + " " + word;
}

std::string Entries(std::uint64_t count)
{
    return Counted(count, "запись", "записи", "записей");
}

std::string Bytes(std::uint64_t count)
{
    return Counted(count, "байт", "байта", "байт");
}

std::string Files(std::uint64_t count)
{
    return Counted(count, "файл", "файла", "файлов");
}

const char* LayoutShown(Layout layout)
{
    return layout == Layout::Snd ? "SND" : "VID";
}

// The first few names, one a line, and how many more there are.
std::string NameList(const std::vector<std::string>& names)
{
    // Each line starts with its own line break, so the result goes straight behind a heading, and
    // an empty list adds nothing. Seven names give five lines and "… и ещё 2"; exactly five give
    // no closing line.
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
        text += "\n  " + names[i];
    if (names.size() > kNamesShown)
        text += "\n  … и ещё " + Number(names.size() - kNamesShown);
    return text;
}

// A row of the table below. The text must end with a colon and a space, since DocumentErrorText
// puts the path directly behind it.
struct KindText {
    ErrorKind kind;
    const char* text;
};

// Each failure names its file behind its text.
constexpr std::array kKindTexts{
    KindText{ErrorKind::OutputIsInput, "Файл совпадает с одним из добавленных файлов: "},
    KindText{ErrorKind::InputTooLarge, "Файл больше 4 ГБ: "},
    KindText{ErrorKind::InputBeyond4GiB, "Данные файла начинались бы дальше 4 ГБ: "},
    KindText{ErrorKind::InputChanged, "Файл изменился, пока его читали: "},
    KindText{ErrorKind::NameNotEncodable, "Имя нельзя записать в выбранной кодировке: "},
    KindText{ErrorKind::TargetExists, "Файл уже существует: "},
    KindText{ErrorKind::FolderInTheWay, "На месте файла находится папка: "},
    KindText{ErrorKind::TargetIsSource, "Это открытый файл, его нельзя заменить: "},
    KindText{ErrorKind::DataMissing, "Файл кончается раньше, чем данные записей: "},
    KindText{ErrorKind::SourceChanged,
             "Файл изменён другой программой после открытия; он не тронут. Сохраните изменения в другой файл: "},
    KindText{ErrorKind::NoEntries, "В файле должна остаться хотя бы одна запись: "},
};

// Words a refused directory as one sentence. What `found`, `expected` and `other` hold depends on
// the kind (an offset, an end, a size), so a new kind needs its own case that reads them its own
// way. A value no case handles gets the general text at the end.
std::string ProblemText(const Problem& problem, const JoinedDirectory& directory)
{
    // The index is shown as it is, counted from 0, in keeping with the texts that say "запись 0"
    // outright.
    const std::string entry = "запись " + Number(problem.index);
    const std::string fileEnd = "за концом файла (" + Bytes(directory.fileSize) + ")";
    switch (problem.kind) {
    case ProblemKind::TooShort:
        // Here `found` is the size of the whole file, not an offset.
        return "Это не склеенный файл: в нём " + Bytes(problem.found) + ", меньше 4-байтового счётчика";
    case ProblemKind::NoEntries:
        return "Это не склеенный файл: счётчик записей равен 0";
    case ProblemKind::DirectoryTooLarge:
        return "Это не склеенный файл: каталог из " + Entries(directory.count) + " кончался бы на байте " +
               Number(problem.found) + ", " + fileEnd;
    case ProblemKind::UnknownLayout:
        // This kind carries two candidates: `expected` is where entry 0 would begin under VID,
        // `other` where it would under SND.
        return "Формат не распознан: запись 0 начинается с байта " + Number(problem.found) + ", а при " +
               Entries(directory.count) + " должна начинаться с байта " + Number(problem.expected) + " (VID) или " +
               Number(problem.other) + " (SND)";
    case ProblemKind::FirstOffset:
        return "Запись 0 начинается с байта " + Number(problem.found) + ", а при " + Entries(directory.count) +
               " формата " + LayoutShown(directory.layout) + " должна начинаться с байта " +
               Number(problem.expected);
    case ProblemKind::OffsetInDirectory:
        return "Ошибка в каталоге: " + entry + " начинается с байта " + Number(problem.found) +
               ", внутри каталога, который кончается на байте " + Number(problem.expected);
    case ProblemKind::OffsetBeyondEnd:
        return "Ошибка в каталоге: " + entry + " начинается с байта " + Number(problem.found) + ", " + fileEnd;
    case ProblemKind::OffsetDecreases:
        // Names the entry before this one, so the kind presupposes an index of at least 1;
        // `expected` is that earlier entry's offset.
        return "Ошибка в каталоге: " + entry + " начинается с байта " + Number(problem.found) +
               ", раньше записи " + Number(problem.index - 1) + " (байт " + Number(problem.expected) + ")";
    case ProblemKind::SizeBeyondEnd:
        return "Ошибка в каталоге: " + entry + " (смещение " + Number(problem.entryOffset) + ") кончается на байте " +
               Number(problem.found) + ", " + fileEnd;
    case ProblemKind::SizeMismatch:
        // Names the entry after this one, so the kind presupposes that one follows; `expected` is
        // where it begins.
        return "Ошибка в каталоге: " + entry + " (смещение " + Number(problem.entryOffset) + ") кончается на байте " +
               Number(problem.found) + ", а запись " + Number(problem.index + 1) + " начинается с байта " +
               Number(problem.expected);
    case ProblemKind::TrailingBytes:
        // Here `expected` is the file's size and `found` the end of the last entry, so their
        // difference is the number of stray bytes: 1000 and 900 leave "100 байт". It relies on
        // `expected` not being the smaller, as Bytes takes an unsigned count.
        return "Ошибка в каталоге: последняя запись кончается на байте " + Number(problem.found) + ", а в файле " +
               Bytes(problem.expected) + "; " + Bytes(problem.expected - problem.found) +
               " в конце не принадлежат ни одной записи";
    }
    return "Неизвестная ошибка в каталоге";
}

std::string FileName(const std::string& path)
{
    return std::string(FileNamePart(path));
}

}  // namespace

std::vector<std::string> CommonCodepages()
{
    // Nothing here asks whether the platform knows these names; Open reports an unknown one
    // through codepageUnknown.
    return {"windows-1251", "cp866", "koi8-r", "koi8-u", "iso-8859-5", "windows-1252", "windows-1250", "utf-8"};
}

std::string ViewerTitle(const Document* document)
{
    if (document == nullptr)
        return kViewerName;
    // A leading asterisk marks unsaved changes, and only the file's name is shown, without its
    // folder.
    return (document->Modified() ? "*" : "") + FileName(document->Path()) + " — " + kViewerName;
}

std::string OpenFailureText(const OpenResult& result, const std::string& path)
{
    // Must be tested before the general error: the error is set in this case too, but its path
    // holds the code page's name, which would otherwise be worded as a file.
    if (result.codepageUnknown && result.error)
        return "Кодировка " + result.error->path + " недоступна";
    if (result.error)
        return DocumentErrorText(*result.error);
    if (result.problem)
        return path + ": " + ProblemText(*result.problem, result.directory);
    // With neither an error nor a problem the text is empty.
    return {};
}

std::string DocumentErrorText(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::Io:
    case ErrorKind::OutputNotCreated:
        // For these kinds the reason lies in the code, so its words follow the path.
        return error.path + ": " + IoErrorText(error.code);
    case ErrorKind::Cancelled:
        // A stop the user asked for names no file.
        return "Отменено";
    default:
        break;
    }
    // The first row of the same kind wins, so a kind should stand in the table once.
    for (const auto& entry : kKindTexts) {
        if (entry.kind == error.kind)
            return entry.text + error.path;
    }
    // Reached by a kind without a row in the table: the path and the code's words still say
    // something.
    return error.path + ": " + IoErrorText(error.code);
}

std::string VerdictText(const Verdict& verdict)
{
    // Gives, for example, "OK (VID, 3 записи, 2048 байт)". The explicit std::string starts the
    // chain, because two plain character pointers cannot be added.
    return std::string("OK (") + LayoutShown(verdict.layout) + ", " + Entries(verdict.count) + ", " +
           Bytes(verdict.fileSize) + ")";
}

std::string RowsText(std::size_t shown, std::size_t all, std::uint64_t shownBytes)
{
    return "Показано " + Number(shown) + " из " + Number(all) + ", " + Bytes(shownBytes);
}

std::string RenameRefusalText(const RenameResult& result, const std::string& codepage)
{
    switch (result.refusal) {
    case NameRefusal::None:
        // An accepted name has no refusal to word, so the text is empty.
        return {};
    case NameRefusal::Empty:
        return "Имя не может быть пустым";
    case NameRefusal::NoForm:
        return "Имя нельзя записать в кодировке " + codepage;
    case NameRefusal::TooLong:
        // The only case that reads encodedBytes: 43 gives "(43 байта)".
        return "Имя длиннее 40 байт в кодировке " + codepage + " (" + Bytes(result.encodedBytes) +
               "); сократите его";
    }
    return {};
}

std::string FolderReplaceText(const FolderReplaceResult& result)
{
    // The first line is there even when nothing was replaced; the two below appear only when
    // something was left over. Their counts cover the full lists, though NameList shows just the
    // first few names.
    std::string text = "Заменено: " + Entries(result.replaced);
    if (!result.unmatchedEntries.empty())
        text += "\nБез файла в папке: " + Entries(result.unmatchedEntries.size()) + NameList(result.unmatchedEntries);
    if (!result.unmatchedFiles.empty())
        text += "\nФайлы без записи: " + Files(result.unmatchedFiles.size()) + NameList(result.unmatchedFiles);
    return text;
}

std::string TakenNamesQuestion(const ExtractCheck& check)
{
    // Makes sense only when `taken` holds a name; for an empty list it would still ask, about "0
    // файлов".
    return "В папке уже есть " + Files(check.taken.size()) + " с такими именами:" + NameList(check.taken) +
           "\nЗаменить их?";
}

std::string RemoveQuestion(std::size_t count)
{
    // The counted forms serve here unchanged, since the accusative of this noun is the same as its
    // nominative.
    return "Удалить " + Entries(count) + "?";
}

std::string UnsavedQuestion(const std::string& fileName)
{
    // The name is put in as given, so a full path would be shown whole.
    return "Сохранить изменения в файле " + fileName + "?";
}

}  // namespace varnel::view
