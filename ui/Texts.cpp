#include "Texts.h"

#include <QFile>

#include <array>

namespace varnel {

const char* const kCountPrefix = "Кол-во: ";
const char* const kAboutText = "Varnel, склейка файлов: сделано командой Varnel\r"
                               "Программа была изготовлена за 30 мин.";
const char* const kUnknownErrorText = "Unknown error";
const char* const kNoCodePageText = "Кодировка Windows-1251 недоступна";

namespace {

// Refusals of the run are named by the file they concern; the path follows the text.
struct RefusalText {
    ErrorKind kind;
    const char* prefix;
};

constexpr std::array kRefusalTexts{
    RefusalText{ErrorKind::OutputIsInput, "Выходной файл совпадает с входным: "},
    RefusalText{ErrorKind::InputTooLarge, "Файл больше 4 ГБ: "},
    RefusalText{ErrorKind::InputBeyond4GiB, "Данные файла начинаются дальше 4 ГБ: "},
    RefusalText{ErrorKind::InputChanged, "Файл изменился во время склейки: "},
    RefusalText{ErrorKind::NameNotEncodable, "Имя нельзя записать в кодировке Windows-1251: "},
};

}  // namespace

QString JoinErrorText(const JoinError& error)
{
    switch (error.kind) {
    case ErrorKind::Io:
        return QString::fromStdString(IoErrorText(error.code));
    case ErrorKind::OutputNotCreated:
        // An output that cannot be created ends the run without a word.
        return {};
    default:
        break;
    }
    for (const auto& entry : kRefusalTexts) {
        if (entry.kind == error.kind)
            return QString::fromUtf8(entry.prefix) + QFile::decodeName(QByteArray::fromStdString(error.path));
    }
    return QString::fromStdString(IoErrorText(error.code));
}

}  // namespace varnel
