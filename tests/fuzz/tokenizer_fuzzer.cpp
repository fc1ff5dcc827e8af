// The splitter against the splitting rule written the plain way, on arbitrary wide texts
// and delimiter sets, with empty tokens kept and dropped.

#include "fuzz_check.h"
#include "modem/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kWideEscape = 0xFF;
constexpr std::size_t kWideBytes = sizeof(wchar_t);
constexpr std::uint8_t kMaxDelimiters = 8;

// One byte is one character, except that kWideEscape and the bytes after it give any
// wchar_t value; zero characters stay in and end the text where the splitter sees it end.
class WideReader {
  public:
    WideReader(const std::uint8_t* data, std::size_t size) : m_at(data), m_end(data + size) {}

    bool AtEnd() const { return m_at == m_end; }
    std::uint8_t Byte() { return AtEnd() ? 0 : *m_at++; }

    std::wstring Characters(std::size_t limit) {
        std::wstring text;
        while (!AtEnd() && text.size() < limit) {
            text.push_back(Character());
        }
        return text;
    }

  private:
    wchar_t Character() {
        const std::uint8_t first = *m_at++;
        if (first != kWideEscape || static_cast<std::size_t>(m_end - m_at) < kWideBytes) {
            return static_cast<wchar_t>(first);
        }
        wchar_t wide = 0;
        std::memcpy(&wide, m_at, kWideBytes);
        m_at += kWideBytes;
        return wide;
    }

    const std::uint8_t* m_at;
    const std::uint8_t* m_end;
};

std::vector<std::wstring> ReferenceSplit(const std::wstring& text, const std::wstring& delimiters,
                                         bool keepEmpty) {
    std::vector<std::wstring> tokens;
    if (text.empty()) {
        return tokens;
    }
    std::vector<std::wstring> segments(1);
    for (wchar_t character : text) {
        if (delimiters.find(character) != std::wstring::npos) {
            segments.emplace_back();
        } else {
            segments.back().push_back(character);
        }
    }
    for (const std::wstring& segment : segments) {
        if (keepEmpty || !segment.empty()) {
            tokens.push_back(segment);
        }
    }
    return tokens;
}

void CheckSplit(const std::wstring& text, const std::wstring& delimiters, bool keepEmpty) {
    const CTokenizer splitter(text.c_str(), delimiters.c_str(), keepEmpty);
    const std::vector<std::wstring> expected =
        ReferenceSplit(text.c_str(), delimiters.c_str(), keepEmpty);
    FUZZ_CHECK(static_cast<std::size_t>(splitter.GetCount()) == expected.size());
    for (std::int32_t i = 0; i < splitter.GetCount(); ++i) {
        FUZZ_CHECK(splitter.GetToken(i) == expected[static_cast<std::size_t>(i)]);
    }
    FUZZ_CHECK(*splitter.GetToken(-1) == 0);
    FUZZ_CHECK(*splitter.GetToken(splitter.GetCount()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WideReader reader(data, size);
    const std::size_t delimiterCount = reader.Byte() % (kMaxDelimiters + 1);
    const std::wstring delimiters = reader.Characters(delimiterCount);
    const std::wstring text = reader.Characters(size);
    CheckSplit(text, delimiters, false);
    CheckSplit(text, delimiters, true);
    return 0;
}
