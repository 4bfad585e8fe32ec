#pragma once

// Names between UTF-8 and the byte code page a joined file stores them in: encoding on
// the way in, decoding on the way back. Each platform converts with its own means.

#include "varnel/Error.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Converts file names from UTF-8 to a byte code page, refusing characters the code
// page has no form for (nothing is transliterated or dropped).
class NameCodec {
public:
    static constexpr const char* kDefaultCodepage = "windows-1251";

    // nullptr when the platform knows no such code page, or could not load it. A load
    // that failed for want of memory or descriptors says nothing about the name, so it
    // is set in `loadFailure` (kind Io, the code page as path) when one is given; that
    // stays empty for a code page the platform does not know.
    static std::unique_ptr<NameCodec> Open(const std::string& codepage = kDefaultCodepage,
                                           std::optional<Error>* loadFailure = nullptr);

    virtual ~NameCodec() = default;
    // The name's bytes in the code page, or nothing when it cannot be written there.
    virtual std::optional<std::string> Encode(std::string_view utf8Name) const = 0;
};

// A codec that converts with the platform's means. Most names are plain ASCII, which
// most code pages keep as it is; converting them would be most of the work of a join
// over many small files, so where the code page keeps every ASCII character they pass
// through as they are.
class ConvertingNameCodec : public NameCodec {
public:
    std::optional<std::string> Encode(std::string_view utf8Name) const final;

protected:
    // Learns whether the code page keeps ASCII as it is; call once Convert works.
    void ProbeAscii();
    // The name's bytes in the code page, or nothing when it cannot be written there.
    virtual std::optional<std::string> Convert(std::string_view utf8Name) const = 0;

private:
    bool asciiUnchanged_ = false;
};

// Names in the code page, as text.
struct DecodedName {
    // UTF-8. A byte without a character in the code page is shown as \xNN.
    std::string text;
    // False when some byte had no character: the text is then no faithful name.
    bool complete = true;
};

// Whether `text` is UTF-8 as the standard has it: no code point past U+10FFFF, no
// surrogate, no overlong form, no sequence cut short. A converter that hands back
// anything else has not produced a name.
bool IsStrictUtf8(std::string_view text);
// The length (1 to 4) of the well-formed UTF-8 character at `at`, its code point in
// `code`; 0 for a stray or cut-off byte, an overlong form, a surrogate or anything past
// U+10FFFF.
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& code);

// Decodes a name one character at a time: from each byte on, the shortest run of at
// most `longest` bytes that `character` can turn into one UTF-8 character is taken; a
// byte that begins none is shown as \xNN, and the name is then incomplete.
DecodedName DecodeByCharacters(std::string_view encoded, std::size_t longest,
                               const std::function<bool(std::string_view bytes, std::string& utf8)>& character);

// Converts names from a byte code page back to UTF-8, the reverse of NameCodec.
class NameDecoder {
public:
    // nullptr when the platform knows no such code page.
    static std::unique_ptr<NameDecoder> Open(const std::string& codepage = NameCodec::kDefaultCodepage);

    virtual ~NameDecoder() = default;
    virtual DecodedName Decode(std::string_view encoded) const = 0;
};

}  // namespace varnel
