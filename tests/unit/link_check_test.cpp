#include "modem/link_check.h"

#include "port/port_name.h"
#include "tests/fakes/fake_system.h"
#include "tests/support/test_owner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

const std::wstring kMismatch = L"Communication error! Sensor output:\r\n";

std::vector<std::uint8_t> Pattern() {
    return {LinkTestPattern(), LinkTestPattern() + kLinkPatternLength};
}

std::wstring AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class LinkCheckTest : public testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        owner.m_portName = L"COM2:";
    }

    bool Logged(const std::string& line) const {
        const auto& log = fake::Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TestOwner owner;
};

TEST_F(LinkCheckTest, PatternLinesCountInBinary) {
    const std::string pattern(LinkTestPattern(), LinkTestPattern() + kLinkPatternLength);
    EXPECT_EQ(pattern.substr(0, 18), "0000000000000000x\n");
    EXPECT_EQ(pattern.substr(18, 18), "0000000000000001x\n");
    EXPECT_EQ(pattern.substr(342, 18), "0000000000010011x\n");
    EXPECT_EQ(pattern.find('\r'), std::string::npos);
}

TEST_F(LinkCheckTest, ConfirmedLinkShowsProgressAndLeavesThePortClosed) {
    fake::Configure().reply = Pattern();
    const TestOutcome outcome = RunLinkCheck(owner);
    EXPECT_EQ(outcome.verdict, TestVerdict::kLinkConfirmed);
    EXPECT_THAT(owner.shown, ElementsAre(L"Opening port...", L"Sending command...",
                                         L"Communication confirmed!"));
    EXPECT_TRUE(Logged("WritePort 7 ~%TWUWM.COMD56"));
    EXPECT_TRUE(Logged("ReadPort 7 511"));
    EXPECT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle);
    const sys::PortTimeouts& t = fake::AppliedTimeouts();
    EXPECT_EQ(std::vector<std::uint32_t>({t.readInterval, t.readTotalPerByte, t.readTotalConstant,
                                          t.writeTotalPerByte, t.writeTotalConstant}),
              std::vector<std::uint32_t>({100, 0, 10000, 0, 1000}));
    EXPECT_EQ(fake::AppliedLineSettings().baudRate, 9600u);
}

TEST_F(LinkCheckTest, RepliesAreJudgedOnTheirFirst360Bytes) {
    std::vector<std::uint8_t> longer = Pattern();
    longer.insert(longer.end(), {'\r', '\n', 'z'});
    std::vector<std::uint8_t> short359 = Pattern();
    short359.pop_back();
    std::vector<std::uint8_t> zeroAt5 = Pattern();
    zeroAt5[5] = 0;
    std::vector<std::uint8_t> latin = {'a', 0x80, 0xE9, 0x9F};

    const struct {
        const char* what;
        std::vector<std::uint8_t> reply;
        std::wstring result;
    } cases[] = {
        {"pattern and more", longer, L"Communication confirmed!"},
        {"359 bytes", short359, kMismatch + AsText(short359)},
        {"zero byte at 5", zeroAt5, kMismatch + L"00000"},
        {"zero first byte", {0, 'x'}, kMismatch},
        {"bytes through Windows-1252", latin, kMismatch + L"a\u20AC\u00E9\u0178"},
    };
    for (const auto& c : cases) {
        fake::Reset();
        fake::Configure().reply = c.reply;
        owner.shown.clear();
        RunLinkCheck(owner);
        EXPECT_EQ(owner.m_result, c.result) << c.what;
    }
}

TEST_F(LinkCheckTest, FailedOpenGivesOnlyTheOpenMessageAndNoClose) {
    fake::Configure().deviceHandle = sys::kInvalidHandle;
    EXPECT_EQ(RunLinkCheck(owner).verdict, TestVerdict::kOpenFailed);
    EXPECT_THAT(owner.shown,
                ElementsAre(L"Opening port...",
                            L"Failed opening port. Be sure the Morvane has the port closed!"));
    EXPECT_FALSE(Logged("PurgePort 7 4"));
}

TEST_F(LinkCheckTest, ShortWriteSkipsTheReadAndClosesThePort) {
    fake::Configure().writeLimit = 13;
    EXPECT_EQ(RunLinkCheck(owner).verdict, TestVerdict::kWriteFailed);
    EXPECT_EQ(owner.m_result, L"Failed writing command to port. ");
    EXPECT_FALSE(Logged("ReadPort 7 511"));
    EXPECT_TRUE(Logged("CloseHandle 7"));
}

TEST_F(LinkCheckTest, NoReplyIsACommunicationError) {
    EXPECT_EQ(RunLinkCheck(owner).verdict, TestVerdict::kNoData);
    EXPECT_EQ(owner.m_result, L"Communication error! No data received from sensor!");
    EXPECT_TRUE(Logged("CloseHandle 7"));
}

TEST_F(LinkCheckTest, EachRunStartsFromAFreshResult) {
    owner.m_result = L"typed by the user";
    RunLinkCheck(owner);
    EXPECT_EQ(owner.shown.front(), L"Opening port...");
}

TEST(PortNameTest, NamesThatDoNotFitAreRefusedNotCut) {
    const struct {
        std::wstring name;
        std::u16string stored;
    } cases[] = {
        {L"COM2:", u"COM2:"},
        {L"", u""},
        {L"COM123:", u"COM123:"},
        {L"COM1234:", u""},
        {std::wstring(100, L'A'), u""},
        {std::wstring(L"COM2:\0junk", 10), u"COM2:"},
        {L"\U0001F600\U0001F600\U0001F600", u"\U0001F600\U0001F600\U0001F600"},
        {L"\U0001F600\U0001F600\U0001F600\U0001F600", u""},
        {L"C\xD800M", u"C\xD800M"},
    };
    for (const auto& c : cases) {
        char16_t field[CComPort::kNameUnits + 1];
        std::fill(std::begin(field), std::end(field), u'#');
        StorePortName(field, CComPort::kNameUnits, c.name);
        EXPECT_EQ(std::u16string(field), c.stored);
        EXPECT_EQ(field[CComPort::kNameUnits], u'#') << "wrote past the field";
    }
}

} // namespace
