#include "JoinedFile.h"

#include <cerrno>
#include <iconv.h>

namespace varnel {

namespace {

class IconvNameCodec final : public NameCodec {
public:
    explicit IconvNameCodec(iconv_t cd) : cd_(cd) {}
    ~IconvNameCodec() override { iconv_close(cd_); }
    IconvNameCodec(const IconvNameCodec&) = delete;
    IconvNameCodec& operator=(const IconvNameCodec&) = delete;

    std::optional<std::string> Encode(std::string_view utf8Name) const override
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

private:
    iconv_t cd_;
};

}  // namespace

std::unique_ptr<NameCodec> NameCodec::Open(const std::string& codepage)
{
    iconv_t cd = iconv_open(codepage.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvNameCodec>(cd);
}

}  // namespace varnel
