// The status reply's split and evaluation, and the splitter on a large text beside two
// standard-library peers doing the same split. Bytes processed count text characters, which
// are the reply's bytes one for one.

#include "modem/code_page.h"
#include "modem/status_query.h"
#include "modem/tokenizer.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLargeText = std::size_t{1} << 20;

// The worked example's fields, then more of the same until a full 78-byte read.
std::vector<std::uint8_t> FullStatusReply() {
    std::string reply = "3000 0 5 6 7 -0001 1 8 9 10 123";
    while (reply.size() < kStatusMaxReply - 2) {
        reply += " 4095 -17";
    }
    reply.resize(kStatusMaxReply - 2);
    reply += "\r\n";
    return {reply.begin(), reply.end()};
}

// Status-like fields with single and double blanks, 1 Mi characters in all.
std::wstring LargeText() {
    std::wstring text;
    while (text.size() < kLargeText) {
        text += L"3000 0  5 6 7 -0001 1 8  9 10 123 ";
    }
    text.resize(kLargeText, L'x');
    return text;
}

const std::wstring& SharedLargeText() {
    static const std::wstring text = LargeText();
    return text;
}

std::vector<std::wstring> SplitWithStream(const std::wstring& text) {
    std::wistringstream in(text);
    std::vector<std::wstring> tokens;
    std::wstring token;
    while (in >> token) {
        tokens.push_back(token);
    }
    return tokens;
}

std::vector<std::wstring> SplitWithFindFirstOf(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(L' ', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        if (end > start) {
            tokens.emplace_back(text, start, end - start);
        }
        start = end + 1;
    }
    return tokens;
}

void BM_SplitStatusReply(benchmark::State& state) {
    const std::vector<std::uint8_t> reply = FullStatusReply();
    const std::wstring text = ReplyText(reply.data(), reply.size());
    for (auto _ : state) {
        const CTokenizer fields(text.c_str(), L" ", false);
        benchmark::DoNotOptimize(fields.GetToken(10));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitStatusReply);

void BM_EvaluateStatusReply(benchmark::State& state) {
    std::vector<std::uint8_t> buffer = FullStatusReply();
    const std::size_t count = buffer.size();
    buffer.push_back(0);
    std::wstring result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EvaluateStatusReply(buffer.data(), count, result));
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_EvaluateStatusReply);

void BM_SplitLargeText_CTokenizer(benchmark::State& state) {
    const std::wstring& text = SharedLargeText();
    if (CTokenizer(text.c_str(), L" ", false).GetCount() !=
        static_cast<std::int32_t>(SplitWithStream(text).size())) {
        state.SkipWithError("the splitter and the peers disagree on the tokens");
        return;
    }
    for (auto _ : state) {
        const CTokenizer tokens(text.c_str(), L" ", false);
        benchmark::DoNotOptimize(tokens.GetToken(0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLargeText_CTokenizer)->Unit(benchmark::kMillisecond);

void BM_SplitLargeText_WIstringstream(benchmark::State& state) {
    const std::wstring& text = SharedLargeText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SplitWithStream(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLargeText_WIstringstream)->Unit(benchmark::kMillisecond);

void BM_SplitLargeText_FindFirstOf(benchmark::State& state) {
    const std::wstring& text = SharedLargeText();
    if (SplitWithFindFirstOf(text) != SplitWithStream(text)) {
        state.SkipWithError("the peers disagree on the tokens");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SplitWithFindFirstOf(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLargeText_FindFirstOf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
