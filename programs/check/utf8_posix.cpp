#include "utf8.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;
constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);
constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
constexpr std::uint32_t kFirstSurrogate = 0xD800;
constexpr std::uint32_t kLastSurrogate = 0xDFFF;

// The C library takes code points past Unicode's last one; a surrogate it refuses already,
// but on the way out it is tested here too, as nothing below depends on that.
// wchar_t is signed on x86 and unsigned on ARM: the test is made on the unsigned wint_t, where
// a negative one is past the last code point.
bool IsScalarValue(wchar_t c) {
    const std::uint32_t code = std::char_traits<wchar_t>::to_int_type(c);
    return code <= kLastCodePoint && (code < kFirstSurrogate || code > kLastSurrogate);
}

// A UTF-8 locale of our own, made once: making one reads the locale files, which costs
// hundreds of times what a short text's decoding does.
class Utf8Locale {
  public:
    Utf8Locale() : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {}
    ~Utf8Locale() {
        if (m_locale != nullptr) {
            freelocale(m_locale);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

    locale_t Get() const { return m_locale; }

  private:
    locale_t m_locale;
};

// The C library's UTF-8 codec on this thread for the life of the object, whatever the
// user's locale says; the caller's own locale comes back afterwards.
class Utf8Scope {
  public:
    Utf8Scope() : m_previous(Utf8() != nullptr ? uselocale(Utf8()) : nullptr) {}
    ~Utf8Scope() {
        if (m_previous != nullptr) {
            uselocale(m_previous);
        }
    }
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

  private:
    static locale_t Utf8() {
        static const Utf8Locale kLocale;
        return kLocale.Get();
    }

    locale_t m_previous;
};

// One character at `at`, moving `at` past it. A malformed sequence yields the replacement
// character and moves past its first byte only, so that decoding resynchronises.
wchar_t DecodeOne(std::string_view bytes, std::size_t& at) {
    std::mbstate_t state{};
    wchar_t c = 0;
    const std::size_t used = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (used == kInvalid || used == kIncomplete || !IsScalarValue(c)) {
        ++at;
        return kReplacement;
    }
    at += used == 0 ? 1 : used; // 0: a zero byte, one byte long
    return c;
}

void AppendEncoded(std::string& out, wchar_t c) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t length = IsScalarValue(c) ? std::wcrtomb(bytes, c, &state) : kInvalid;
    if (length == kInvalid) {
        length = std::wcrtomb(bytes, kReplacement, &state);
    }
    out.append(bytes, length == kInvalid ? 0 : length);
}

constexpr std::uint32_t kAsciiEnd = 0x80;

// ASCII is the same in every encoding: a port name or a reply of it needs no locale, whose
// files would otherwise be read before the command goes out.
bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < kAsciiEnd; });
}

bool IsAscii(std::wstring_view text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return std::char_traits<wchar_t>::to_int_type(c) < kAsciiEnd;
    });
}

} // namespace

std::wstring DecodeUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) {
        return std::wstring(bytes.begin(), bytes.end());
    }
    const Utf8Scope utf8;
    std::wstring text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        text.push_back(DecodeOne(bytes, at));
    }
    return text;
}

std::string EncodeUtf8(std::wstring_view text) {
    if (IsAscii(text)) {
        return std::string(text.begin(), text.end());
    }
    const Utf8Scope utf8;
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        AppendEncoded(out, c);
    }
    return out;
}
