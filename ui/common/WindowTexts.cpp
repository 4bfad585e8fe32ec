/*
 * Holds the fixed window texts and builds the variable ones. JoinErrorText words a failed join by
 * its error kind, and WithFullStop is a separate later step that the error box applies to whatever
 * it shows. SplitLines cuts a text so that a box can rejoin it with its own line break.
 */
#include "WindowTexts.h"

#include <array>

namespace varnel {

const char* const kCountPrefix = "Кол-во: ";
const char* const kAboutText = "Varnel, склейка файлов: сделано командой Varnel\r"
                               "Программа была изготовлена за 30 мин.";
const char* const kOkCaption = "OK";
const char* const kDoneText = "OK";
const char* const kProgressBarName = "Ход склейки";
const char* const kErrorIconName = "Ошибка";
const char* const kUnknownErrorText = "Unknown error";
const char* const kNoCodePageText = "Кодировка Windows-1251 недоступна";
const char* const kInsertFailedText = "Unable to insert a line";

namespace {

// Refusals of the run are named by the file they concern; the path follows the text.
struct RefusalText {
    ErrorKind kind;
    const char* prefix;
};

// Each prefix ends in a colon and a blank because the path is appended directly.
constexpr std::array kRefusalTexts{
    RefusalText{ErrorKind::OutputIsInput, "Выходной файл совпадает с входным: "},
    RefusalText{ErrorKind::InputTooLarge, "Файл больше 4 ГБ: "},
    RefusalText{ErrorKind::InputBeyond4GiB, "Данные файла начинаются дальше 4 ГБ: "},
    RefusalText{ErrorKind::InputChanged, "Файл изменился во время склейки: "},
    RefusalText{ErrorKind::NameNotEncodable, "Имя нельзя записать в кодировке Windows-1251: "},
};

}  // namespace

std::string CountText(std::size_t count)
{
    return kCountPrefix + std::to_string(count);
}

std::string JoinErrorText(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::Io:
        return IoErrorText(error.code);
    case ErrorKind::OutputNotCreated:
        // An output that cannot be created ends the run without a word.
        return {};
    default:
        break;
    }
    for (const auto& entry : kRefusalTexts) {
        if (entry.kind == error.kind)
            return entry.prefix + error.path;
    }
    // A kind with neither a case nor a row above falls back to the wording for its code.
    return IoErrorText(error.code);
}

std::string WithFullStop(std::string_view text)
{
    std::string shown(text);
    // Compared unsigned: where char is signed, bytes above 0x7F would be negative and Cyrillic
    // texts would lose their stop. "я" ends in 0x8F, above 0x2E, so it gets one.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > static_cast<unsigned char>('.'))
        shown += '.';
    return shown;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    // Starting with one line makes empty text give one empty line, and "a\n" give "a" and an empty
    // one.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            lines.back() += c;
            continue;
        }
        // Steps over the second half of a "\r\n" pair; "\n\r" still counts as two breaks.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.emplace_back();
    }
    return lines;
}

}  // namespace varnel
