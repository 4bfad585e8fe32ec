#include "JoinedFileReader.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace varnel {

namespace {

class IconvNameDecoder final : public NameDecoder {
public:
    explicit IconvNameDecoder(iconv_t cd) : cd_(cd) {}
    ~IconvNameDecoder() override { iconv_close(cd_); }
    IconvNameDecoder(const IconvNameDecoder&) = delete;
    IconvNameDecoder& operator=(const IconvNameDecoder&) = delete;

    DecodedName Decode(std::string_view encoded) const override
    {
        DecodedName result;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const input pointer but does not write through it.
        char* in = const_cast<char*>(encoded.data());
        std::size_t inLeft = encoded.size();
        // A name field holds at most 40 bytes; no character becomes more than 4 bytes.
        char out[kNameFieldSize * 4 + 16];
        while (inLeft > 0) {
            char* dst = out;
            std::size_t outLeft = sizeof out;
            const std::size_t done = iconv(cd_, &in, &inLeft, &dst, &outLeft);
            result.text.append(out, static_cast<std::size_t>(dst - out));
            if (done != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ: a byte with no character; EINVAL: an incomplete sequence at the
            // end. Either way the byte is shown, marked, and decoding goes on behind it.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(*in));
            result.text += escaped;
            result.complete = false;
            ++in;
            --inLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return result;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::unique_ptr<NameDecoder> NameDecoder::Open(const std::string& codepage)
{
    iconv_t cd = iconv_open("UTF-8", codepage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvNameDecoder>(cd);
}

}  // namespace varnel
