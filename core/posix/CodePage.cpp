// Names converted with iconv, both ways.

#include "varnel/CodePage.h"

#include "varnel/JoinedFile.h"

#include "Errno.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <unistd.h>

namespace varnel::posix {

namespace {

class IconvNameCodec final : public ConvertingNameCodec {
public:
    explicit IconvNameCodec(iconv_t cd) : cd_(cd) { ProbeAscii(); }
    ~IconvNameCodec() override { iconv_close(cd_); }
    IconvNameCodec(const IconvNameCodec&) = delete;
    IconvNameCodec& operator=(const IconvNameCodec&) = delete;

private:
    std::optional<std::string> Convert(std::string_view utf8Name) const override
    {
        // Back to the initial shift state: a failed name must not leak into the next.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);

        std::string out(utf8Name.size() * 4 + 16, '\0');
        // iconv takes a non-const input pointer but does not write through it.
        char* in = const_cast<char*>(utf8Name.data());
        std::size_t inLeft = utf8Name.size();
        char* dst = out.data();
        std::size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        out.resize(out.size() - outLeft);
        return out;
    }

    iconv_t cd_;
};

// iconv answers EINVAL also for a known code page whose converter could not be
// loaded, so ask the process itself whether it has run out of descriptors or memory.
int ResourceShortage()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return OutOfDescriptors(errno) ? errno : 0;
    ::close(fd);
    void* probe = std::malloc(std::size_t{1} << 20);
    if (probe == nullptr)
        return ENOMEM;
    std::free(probe);
    return 0;
}

class IconvNameDecoder final : public NameDecoder {
public:
    explicit IconvNameDecoder(iconv_t cd) : cd_(cd) {}
    ~IconvNameDecoder() override { iconv_close(cd_); }
    IconvNameDecoder(const IconvNameDecoder&) = delete;
    IconvNameDecoder& operator=(const IconvNameDecoder&) = delete;

    DecodedName Decode(std::string_view encoded) const override
    {
        // Nearly every name converts whole, and is checked once.
        std::string whole;
        if (Convert(encoded, whole) && IsStrictUtf8(whole))
            return DecodedName{std::move(whole), true};
        // Otherwise character by character: the shortest run of bytes from here that
        // gives UTF-8 fit to be a name; a byte that begins none is shown as \xNN. Some
        // converters hand back what they were given (UTF-8 to UTF-8 passes F4 90 80 80,
        // past U+10FFFF), so their output is checked rather than trusted.
        return DecodeByCharacters(encoded, kLongestCharacter, [this](std::string_view bytes, std::string& utf8) {
            return Convert(bytes, utf8) && !utf8.empty() && IsStrictUtf8(utf8);
        });
    }

private:
    // No code page iconv knows takes more bytes than this for one character.
    static constexpr std::size_t kLongestCharacter = 4;

    // The whole of `encoded` as UTF-8, from the initial shift state; false when some
    // byte has no character or a character is cut short at the end.
    bool Convert(std::string_view encoded, std::string& out) const
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const input pointer but does not write through it.
        char* in = const_cast<char*>(encoded.data());
        std::size_t inLeft = encoded.size();
        // A name field holds at most 40 bytes; no character becomes more than 4 bytes.
        char buffer[kNameFieldSize * 4 + 16];
        out.clear();
        while (inLeft > 0) {
            char* dst = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t done = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (done != static_cast<std::size_t>(-1))
                break;
            if (errno != E2BIG)
                return false;
        }
        char* dst = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd_, nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return true;
    }

    iconv_t cd_;
};

}  // namespace

}  // namespace varnel::posix

// The layer's answers to varnel/CodePage.h.
std::unique_ptr<varnel::NameCodec> varnel::NameCodec::Open(const std::string& codepage,
                                                           std::optional<Error>* loadFailure)
{
    iconv_t cd = iconv_open(codepage.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1))
        return std::make_unique<posix::IconvNameCodec>(cd);
    if (loadFailure != nullptr) {
        const int error = errno == EINVAL ? posix::ResourceShortage() : errno;
        if (error != 0)
            *loadFailure = posix::ErrorFor(error, codepage);
    }
    return nullptr;
}

std::unique_ptr<varnel::NameDecoder> varnel::NameDecoder::Open(const std::string& codepage)
{
    iconv_t cd = iconv_open("UTF-8", codepage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<posix::IconvNameDecoder>(cd);
}
