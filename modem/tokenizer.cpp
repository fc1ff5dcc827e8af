#include "tokenizer.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr wchar_t kEmptyToken[] = L"";

bool IsDelimiter(wchar_t character, const wchar_t* delimiters) {
    for (const wchar_t* at = delimiters; *at != 0; ++at) {
        if (*at == character) {
            return true;
        }
    }
    return false;
}

const wchar_t* SegmentEnd(const wchar_t* segment, const wchar_t* delimiters) {
    while (*segment != 0 && !IsDelimiter(*segment, delimiters)) {
        ++segment;
    }
    return segment;
}

wchar_t* CopyOf(const wchar_t* segment, std::size_t length) {
    wchar_t* token = new (std::nothrow) wchar_t[length + 1];
    if (token != nullptr) {
        std::copy(segment, segment + length, token);
        token[length] = 0;
    }
    return token;
}

} // namespace

CTokenizer::CTokenizer(const wchar_t* text, const wchar_t* delimiters, bool keepEmpty)
    : m_keepEmpty(keepEmpty), m_count(0), m_tokens(nullptr) {
    const wchar_t* source = text != nullptr ? text : kEmptyToken;
    const wchar_t* delimiterSet = delimiters != nullptr ? delimiters : kEmptyToken;
    const std::size_t count = CountTokens(source, delimiterSet);
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return;
    }
    m_tokens = new (std::nothrow) wchar_t*[count];
    if (m_tokens == nullptr) {
        return;
    }
    m_count = static_cast<std::int32_t>(count);
    StoreTokens(source, delimiterSet);
}

CTokenizer::~CTokenizer() {
    DropTokens(m_count);
}

const wchar_t* CTokenizer::GetToken(std::int32_t index) const {
    if (index < 0 || index >= m_count) {
        return kEmptyToken;
    }
    return m_tokens[index];
}

std::size_t CTokenizer::CountTokens(const wchar_t* text, const wchar_t* delimiters) const {
    std::size_t count = 0;
    std::size_t length = 0;
    for (const wchar_t* at = text; *at != 0; ++at) {
        if (!IsDelimiter(*at, delimiters)) {
            ++length;
            continue;
        }
        if (length > 0 || m_keepEmpty) {
            ++count;
        }
        length = 0;
    }
    // The segment after the last delimiter; empty and kept only behind a delimiter.
    if (length > 0 || (m_keepEmpty && count > 0)) {
        ++count;
    }
    return count;
}

void CTokenizer::StoreTokens(const wchar_t* text, const wchar_t* delimiters) {
    std::int32_t stored = 0;
    const wchar_t* segment = text;
    while (stored < m_count) {
        const wchar_t* end = SegmentEnd(segment, delimiters);
        const auto length = static_cast<std::size_t>(end - segment);
        if (length > 0 || m_keepEmpty) {
            wchar_t* token = CopyOf(segment, length);
            if (token == nullptr) {
                DropTokens(stored);
                return;
            }
            m_tokens[stored++] = token;
        }
        segment = end + 1;
    }
}

// Frees the first `stored` tokens and the array; afterwards the splitter holds no token.
void CTokenizer::DropTokens(std::int32_t stored) {
    for (std::int32_t i = 0; i < stored; ++i) {
        delete[] m_tokens[i];
    }
    delete[] m_tokens;
    m_tokens = nullptr;
    m_count = 0;
}
