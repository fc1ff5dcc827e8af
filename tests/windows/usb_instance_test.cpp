#include "platform/win32/discovery/port_discovery_setupapi.h"

#include <gtest/gtest.h>

namespace {

struct InstanceCase {
    const wchar_t* instanceId;
    bool usb;
    const char* vendorId;
    const char* productId;
    const char* serial;
};

TEST(UsbInstanceId, GivesTheIdsAndTheSerialThatTheDeviceReported) {
    const InstanceCase cases[] = {
        {L"USB\\VID_2341&PID_0043\\85734323430351D0F0E1", true, "2341", "0043",
         "85734323430351D0F0E1"},
        // Without a serial number of its own the device gets an id made up by Windows.
        {L"USB\\VID_1A86&PID_7523\\5&2E0A4F8&0&2", true, "1a86", "7523", ""},
        // FTDI's bus driver: the serial, then the channel letter.
        {L"FTDIBUS\\VID_0403+PID_6001+A10K1234A\\0000", true, "0403", "6001", "A10K1234"},
        {L"usb\\vid_10c4&pid_ea60\\0001", true, "10c4", "ea60", "0001"},
        {L"ACPI\\PNP0501\\0", false, "", "", ""},
        {L"USB\\VID_12&PID_0043\\1", false, "", "", ""},
        {L"", false, "", "", ""},
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendorId << ":" << c.productId << " " << c.serial);
        const auto usb = win32_platform::UsbIdentityOfInstance(c.instanceId);
        ASSERT_EQ(usb.has_value(), c.usb);
        if (usb) {
            EXPECT_EQ(usb->vendorId, c.vendorId);
            EXPECT_EQ(usb->productId, c.productId);
            EXPECT_EQ(usb->serial, c.serial);
        }
    }
}

} // namespace
