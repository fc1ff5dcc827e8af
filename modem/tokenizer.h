#pragma once

#include <cstddef>
#include <cstdint>

// Splits a wide text at any character of a delimiter set and owns copies of the tokens.
// When memory for the array or a token runs out, the splitter holds no token at all: a
// partial split would renumber the fields that follow the missing one.
class CTokenizer {
  public:
    CTokenizer(const wchar_t* text, const wchar_t* delimiters, bool keepEmpty);
    ~CTokenizer();
    CTokenizer(const CTokenizer&) = delete;
    CTokenizer& operator=(const CTokenizer&) = delete;

    std::int32_t GetCount() const { return m_count; }
    // The token at `index`, or a shared empty text for any index out of range; never null.
    const wchar_t* GetToken(std::int32_t index) const;

  private:
    std::size_t CountTokens(const wchar_t* text, const wchar_t* delimiters) const;
    void StoreTokens(const wchar_t* text, const wchar_t* delimiters);
    void DropTokens(std::int32_t stored);

    bool m_keepEmpty;
    std::int32_t m_count;
    wchar_t** m_tokens;
};
