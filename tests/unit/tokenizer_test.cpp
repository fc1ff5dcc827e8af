#include "modem/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts the nothrow array allocations made while a watch is alive, and refuses the one
// numbered `refuse` (counting from 1) so that the splitter's recovery can be seen.
struct AllocationWatch {
    static AllocationWatch* active;
    int made = 0;
    int refuse = 0;

    explicit AllocationWatch(int refuseNumber = 0) : refuse(refuseNumber) { active = this; }
    ~AllocationWatch() { active = nullptr; }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
};

AllocationWatch* AllocationWatch::active = nullptr;

} // namespace

// Forwards to the ordinary array allocation, so that delete[] (and a sanitizer) match it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    AllocationWatch* watch = AllocationWatch::active;
    if (watch != nullptr && ++watch->made == watch->refuse) {
        return nullptr;
    }
    return ::operator new[](size);
}

namespace {

std::vector<std::wstring> TokensOf(const CTokenizer& splitter) {
    std::vector<std::wstring> tokens;
    for (std::int32_t i = 0; i < splitter.GetCount(); ++i) {
        tokens.emplace_back(splitter.GetToken(i));
    }
    return tokens;
}

struct SplitCase {
    const wchar_t* text;
    const wchar_t* delimiters;
    std::vector<std::wstring> dropEmpty;
    std::vector<std::wstring> keepEmpty;
};

void ExpectSplits(const std::vector<SplitCase>& cases) {
    for (const SplitCase& c : cases) {
        const std::wstring shown = c.text != nullptr ? c.text : L"(null)";
        const CTokenizer dropping(c.text, c.delimiters, false);
        EXPECT_EQ(TokensOf(dropping), c.dropEmpty) << "keepEmpty clear: [" << shown << "]";
        const CTokenizer keeping(c.text, c.delimiters, true);
        EXPECT_EQ(TokensOf(keeping), c.keepEmpty) << "keepEmpty set: [" << shown << "]";
    }
}

TEST(TokenizerTest, SplitsTheCommaExamples) {
    ExpectSplits({
        {L"a,b", L",", {L"a", L"b"}, {L"a", L"b"}},
        {L",a", L",", {L"a"}, {L"", L"a"}},
        {L"a,", L",", {L"a"}, {L"a", L""}},
        {L"a,,b", L",", {L"a", L"b"}, {L"a", L"", L"b"}},
        {L"", L",", {}, {}},
        {L"abc", L",", {L"abc"}, {L"abc"}},
        {L",", L",", {}, {L"", L""}},
        {L",,", L",", {}, {L"", L"", L""}},
    });
}

TEST(TokenizerTest, EveryCharacterOfTheSetDelimitsOnItsOwn) {
    ExpectSplits({
        {L"a, b", L", ", {L"a", L"b"}, {L"a", L"", L"b"}},
        {L"a, b", L",,  ,", {L"a", L"b"}, {L"a", L"", L"b"}},
        {L"a, b", L"", {L"a, b"}, {L"a, b"}},
        {L"", L"", {}, {}},
        {L"x\ty\r\nz w", L" ", {L"x\ty\r\nz", L"w"}, {L"x\ty\r\nz", L"w"}},
        // Wide characters whose low byte is a blank, and other spaces, are no blank.
        {L"a\u0120b\u3000c\u00a0d e",
         L" ",
         {L"a\u0120b\u3000c\u00a0d", L"e"},
         {L"a\u0120b\u3000c\u00a0d", L"e"}},
        {L"ab;cd", L"dc", {L"ab;"}, {L"ab;", L"", L""}},
        {nullptr, L",", {}, {}},
        {L"a,b", nullptr, {L"a,b"}, {L"a,b"}},
    });
}

TEST(TokenizerTest, AnyIndexOutOfRangeGivesTheSharedEmptyText) {
    const CTokenizer splitter(L"a,b", L",", false);
    const CTokenizer empty(L"", L",", true);
    const wchar_t* shared = empty.GetToken(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(*shared, L'\0');
    for (std::int32_t index : {-1, 2, 3, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(splitter.GetToken(index), shared) << index;
        EXPECT_EQ(empty.GetToken(index), shared) << index;
    }
}

TEST(TokenizerTest, KeepsCopiesThatOutliveTheText) {
    std::wstring text = L"first second";
    const CTokenizer splitter(text.c_str(), L" ", false);
    text.assign(text.size(), L'#');
    EXPECT_EQ(TokensOf(splitter), (std::vector<std::wstring>{L"first", L"second"}));
}

TEST(TokenizerTest, AllocatesTheArrayOnceAndEachTokenOnce) {
    struct Case {
        const wchar_t* text;
        bool keepEmpty;
        int allocations;
    };
    for (const Case& c : {Case{L"", false, 1}, Case{L",,", false, 1}, Case{L",,", true, 4},
                          Case{L"a,bb,,ccc", false, 4}, Case{L"a,bb,,ccc", true, 5}}) {
        AllocationWatch watch;
        const CTokenizer splitter(c.text, L",", c.keepEmpty);
        EXPECT_EQ(watch.made, c.allocations) << c.text << " keepEmpty " << c.keepEmpty;
    }
}

TEST(TokenizerTest, HoldsNoTokenWhenAnAllocationFails) {
    // Allocation 1 is the array, 2 to 5 the tokens; every refusal leaves an empty splitter,
    // and the sanitizer build sees any token left behind.
    for (int refused = 1; refused <= 5; ++refused) {
        AllocationWatch watch(refused);
        const CTokenizer splitter(L"a,bb,,ccc", L",", true);
        EXPECT_EQ(splitter.GetCount(), 0) << "refused allocation " << refused;
        EXPECT_EQ(*splitter.GetToken(0), L'\0') << "refused allocation " << refused;
        EXPECT_EQ(watch.made, refused) << "no allocation after the refused one";
    }
}

} // namespace
