#include "JoinedFile.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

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
        // them would be most of the work of a join over many small files.
        if (asciiUnchanged_ && std::all_of(utf8Name.begin(), utf8Name.end(), [](char c) { return c > 0; }))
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

}  // namespace

std::unique_ptr<NameCodec> NameCodec::Open(const std::string& codepage)
{
    iconv_t cd = iconv_open(codepage.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvNameCodec>(cd);
}

}  // namespace varnel
