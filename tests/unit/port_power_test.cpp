#include "port/com_port.h"
#include "port/port_power.h"
#include "tests/fakes/fake_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class PortPowerTest : public testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }

    static void Name(CComPort& port, const std::u16string& name) {
        std::copy(name.begin(), name.end(), port.m_szName);
        port.m_szName[name.size()] = 0;
        fake::Reset();
    }
};

TEST_F(PortPowerTest, DeviceBitOfPortNames) {
    const struct {
        const char16_t* name;
        std::uint32_t bit;
    } cases[] = {
        {u"COM1:", 32},       {u"com2:", 64},       {u"CoM9:", 8192},
        {u"COM12:", 32},      {u"COM0:", 0},        {u"COM::", 16384},
        {u"COM", 0},          {u"CON2:", 0},        {u"", 0},
        {u"XCOM2", 0},        {u"COMA", 32u << 16}, {u"COM\u0132", 64},
        {u"COM;", 32u << 10}, {u"COMK", 32u << 26}, {u"COML", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortDeviceBit(c.name), c.bit)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

TEST_F(PortPowerTest, SetToTheCachedStateCallsNothing) {
    CComPort port;
    Name(port, u"COM2:");
    port.m_nPowerState = 4;
    EXPECT_EQ(port.SetPowerState(4), 4);
    EXPECT_THAT(fake::Log(), IsEmpty());
}

TEST_F(PortPowerTest, SwitchUsesTheDeviceBitOfALowerCaseName) {
    CComPort port;
    Name(port, u"com2:");
    port.m_nPowerState = 4;
    EXPECT_EQ(port.SetPowerState(0), 4);
    EXPECT_THAT(fake::Log(), ElementsAre("LoggerSetDevicePower 64 0 32"));
    EXPECT_EQ(port.m_nPowerState, 0);
}

TEST_F(PortPowerTest, NameWithoutComNeitherQueriesNorSwitchesButCaches) {
    CComPort port;
    Name(port, u"TTY2:");
    port.m_nPowerState = 0;
    EXPECT_EQ(port.QueryPowerState(), 0);
    EXPECT_EQ(port.SetPowerState(4), 0);
    EXPECT_THAT(fake::Log(), IsEmpty());
    EXPECT_EQ(port.m_nPowerState, 4);
}

TEST_F(PortPowerTest, BitsThatMatchNoDeviceQueryAsZeroButStillSwitch) {
    for (const auto& [name, bit] : {std::pair{u"COM0:", 0u}, std::pair{u"COM::", 16384u}}) {
        CComPort port;
        Name(port, name);
        std::int32_t state = 3;
        EXPECT_FALSE(QueryDevicePower(bit, state));
        EXPECT_EQ(state, 0);
        EXPECT_EQ(port.QueryPowerState(), 0);
        port.m_nPowerState = 0;
        port.SetPowerState(4);
        if (bit != 0) {
            EXPECT_THAT(fake::Log(), ElementsAre("LoggerSetDevicePower 16384 4 32"));
        } else {
            EXPECT_THAT(fake::Log(), IsEmpty());
        }
    }
}

TEST_F(PortPowerTest, FailedQueryReadsAsOnSoOpenDoesNotSwitchButCloseDoes) {
    CComPort port;
    Name(port, u"COM3:");
    fake::Configure().powerQueryResult = 2;
    fake::Configure().powerQueryState = 4;
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.m_nPowerState, 0);
    for (const auto& line : fake::Log()) {
        EXPECT_EQ(line.rfind("LoggerSetDevicePower", 0), std::string::npos) << line;
    }
    fake::Reset();
    port.Close();
    EXPECT_EQ(fake::Log().back(), "LoggerSetDevicePower 128 4 32");
}

TEST_F(PortPowerTest, QueryByNameUsesTheLowerCaseDeviceNames) {
    fake::Configure().powerQueryState = 2;
    std::int32_t state = -1;
    EXPECT_TRUE(QueryDevicePower(8, state));
    EXPECT_TRUE(QueryDevicePower(8192, state));
    EXPECT_EQ(state, 2);
    EXPECT_THAT(fake::Log(),
                ElementsAre("GetDevicePowerByName led1: 1", "GetDevicePowerByName com9: 1"));
}

TEST_F(PortPowerTest, Device4ReadsBit19OfTheStatusWord) {
    std::int32_t state = -1;
    fake::Configure().device4StatusWord = 0x80000;
    EXPECT_TRUE(QueryDevicePower(4, state));
    EXPECT_EQ(state, 0);
    fake::Configure().device4StatusWord = ~0x80000u;
    EXPECT_TRUE(QueryDevicePower(4, state));
    EXPECT_EQ(state, 4);
}

} // namespace
