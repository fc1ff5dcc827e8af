// The ports file's lines: what maps a port, what is skipped, and the line numbers reported.

#include "platform/shared/ports_file_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform_shared::ParsePortsFile;
using platform_shared::PortsFileContent;

TEST(PlatformPortsFile, LinesThatMapAPort) {
    struct Case {
        std::string line;
        std::uint32_t port;
        std::string path;
    };
    const Case cases[] = {
        {"COM5:  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", 5,
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
        {"com12:/dev/ttyUSB1", 12, "/dev/ttyUSB1"},
        {"\t cOm3:\t/dev/ttyACM0  # the modem", 3, "/dev/ttyACM0"},
        {"COM7: /dev/serial/by-path/pci-0000:00:14.0-usb-0:2#1", 7,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2#1"},
        {"COM2: /dev/ttyS1\r", 2, "/dev/ttyS1"},
        {"COM999999999: /dev/ttyS0", 999999999, "/dev/ttyS0"},
        {"COM8: rfc2217://gateway-3.example:2217 # the roof", 8,
         "rfc2217://gateway-3.example:2217"},
        {"COM9:socket://[fe80::1]:4001", 9, "socket://[fe80::1]:4001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const PortsFileContent content = ParsePortsFile(c.line);
        ASSERT_EQ(content.entries.size(), 1u);
        EXPECT_TRUE(content.faults.empty());
        EXPECT_EQ(content.entries[0].port, c.port);
        EXPECT_EQ(content.entries[0].path, c.path);
        EXPECT_EQ(content.entries[0].line, 1);
    }
}

TEST(PlatformPortsFile, LinesThatAreSkippedSayWhy) {
    struct Case {
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"COM5 /dev/ttyUSB0", "port name"},
        {"/dev/ttyUSB0", "port name"},
        {": /dev/ttyUSB0", "port name"},
        {"COM0: /dev/ttyUSB0", "port name"},
        {"COM05: /dev/ttyUSB0", "port name"},
        {"LPT1: /dev/ttyUSB0", "port name"},
        {"COM1234567890: /dev/ttyUSB0", "port name"},
        {"COM5 : /dev/ttyUSB0", "port name"},
        {"COM5:", "no device path after COM5:"},
        {"COM5:   # not yet plugged", "no device path after COM5:"},
        {"COM5: ttyUSB0", "does not start with /"},
        {"COM5: ~/ports/modem", "does not start with /"},
        {"COM5: /dev/ttyUSB0 /dev/ttyUSB1", "more than one device path"},
        {"COM5: /dev/my modem", "more than one device path"},
        {std::string("COM5: /dev/tty\0USB0", 19), "zero byte"},
        {"COM5: rfc2217://gateway:65536", "the port is not a number"},
        {"COM5: telnet://gateway:23", "unknown scheme"},
        {"COM5: rfc2217://127.0.0.1: 43600", "a URL with a blank in it"},
        {"COM5: socket:// gateway:4001", "a URL with a blank in it"},
        {"COM5: socket://gateway:4001 COM6:", "a URL with a blank in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const PortsFileContent content = ParsePortsFile(c.line);
        EXPECT_TRUE(content.entries.empty());
        ASSERT_EQ(content.faults.size(), 1u);
        EXPECT_EQ(content.faults[0].line, 1);
        EXPECT_NE(content.faults[0].message.find(c.why), std::string::npos)
            << content.faults[0].message;
        // A line that names its port keeps it named, so that nothing else stands in for it.
        EXPECT_EQ(content.faults[0].port, c.why == "port name" ? 0u : 5u);
    }
}

TEST(PlatformPortsFile, ThePortsFirstLineDecidesEvenWhenItIsSkipped) {
    const PortsFileContent content = ParsePortsFile("COM5: rfc2217://gateway:0\n"
                                                    "COM5: /dev/ttyUSB0\n"
                                                    "COM6: /dev/ttyUSB1\n"
                                                    "COM6: modem\n");
    ASSERT_EQ(content.entries.size(), 1u);
    EXPECT_EQ(content.entries[0].port, 6u);
    ASSERT_EQ(content.faults.size(), 3u);
    EXPECT_EQ(content.faults[0].port, 5u);
    EXPECT_EQ(content.faults[1].message, "COM5: is already named on line 1");
    EXPECT_EQ(content.faults[1].port, 0u); // the port's line is the first
    EXPECT_EQ(content.faults[2].message, "COM6: is already mapped on line 3");
}

TEST(PlatformPortsFile, AWholeFileKeepsItsLineNumbersAndTheFirstMappingOfAPort) {
    const PortsFileContent content = ParsePortsFile("# the bench\n"
                                                    "\n"
                                                    "COM5: /dev/ttyUSB0\r\n"
                                                    "COM5 /dev/ttyUSB9\n"
                                                    "   \t\n"
                                                    "COM6: /dev/ttyACM0\n"
                                                    "com5: /dev/ttyUSB1\n"
                                                    "COM7: /dev/ttyS0");
    ASSERT_EQ(content.entries.size(), 3u);
    EXPECT_EQ(content.entries[0].path, "/dev/ttyUSB0");
    EXPECT_EQ(content.entries[0].line, 3);
    EXPECT_EQ(content.entries[1].port, 6u);
    EXPECT_EQ(content.entries[1].line, 6);
    EXPECT_EQ(content.entries[2].port, 7u); // the last line has no line end
    EXPECT_EQ(content.entries[2].line, 8);
    ASSERT_EQ(content.faults.size(), 2u);
    EXPECT_EQ(content.faults[0].line, 4);
    EXPECT_EQ(content.faults[1].line, 7);
    EXPECT_EQ(content.faults[1].message, "com5: is already mapped on line 3");
    EXPECT_TRUE(ParsePortsFile("").entries.empty());
}

} // namespace
