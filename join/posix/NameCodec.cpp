#include "JoinedFile.h"

#include "Errno.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

namespace varnel {

namespace {

class IconvNameCodec final : public NameCodec {
public:
    explicit IconvNameCodec(iconv_t cd) : cd_(cd)
    {
        std::string ascii;
        for (int c = 1; c < 0x80; ++c)
            ascii += static_cast<char>(c);
        asciiUnchanged_ = Convert(ascii) == ascii;
    }
    ~IconvNameCodec() override { iconv_close(cd_); }
    IconvNameCodec(const IconvNameCodec&) = delete;
    IconvNameCodec& operator=(const IconvNameCodec&) = delete;

    std::optional<std::string> Encode(std::string_view utf8Name) const override
    {
        // Most names are plain ASCII, which most code pages keep as it is; converting
        // them would be most of the work of a join over many small files. The bytes are
        // looked at unsigned, as plain char is on ARM.
        const auto ascii = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
        if (asciiUnchanged_ && std::all_of(utf8Name.begin(), utf8Name.end(), ascii))
            return std::string(utf8Name);
        return Convert(utf8Name);
    }

private:
    std::optional<std::string> Convert(std::string_view utf8Name) const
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
    bool asciiUnchanged_ = false;
};

// iconv answers EINVAL also for a known code page whose converter could not be
// loaded, so ask the process itself whether it has run out of descriptors or memory.
int ResourceShortage()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE ? errno : 0;
    ::close(fd);
    void* probe = std::malloc(std::size_t{1} << 20);
    if (probe == nullptr)
        return ENOMEM;
    std::free(probe);
    return 0;
}

}  // namespace

std::unique_ptr<NameCodec> NameCodec::Open(const std::string& codepage, std::optional<JoinError>* loadFailure)
{
    iconv_t cd = iconv_open(codepage.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1))
        return std::make_unique<IconvNameCodec>(cd);
    if (loadFailure != nullptr) {
        const int error = errno == EINVAL ? ResourceShortage() : errno;
        if (error != 0)
            *loadFailure = ErrorFor(error, codepage);
    }
    return nullptr;
}

}  // namespace varnel
