#include "port_list_text.h"
#include "terminal_text.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::wstring text;
};

class Utf8Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, ReplacesWhatIsMalformed) {
    EXPECT_EQ(DecodeUtf8(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(DecodeCase{"ascii", "COM2:", L"COM2:"},
                    DecodeCase{"two_and_three_bytes", "\xC3\xA9\xE2\x82\xAC", L"\u00E9\u20AC"},
                    DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
                    DecodeCase{"invalid_byte", "COM2\xFF", L"COM2\uFFFD"},
                    DecodeCase{"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"}, // overlong '/'
                    DecodeCase{"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
                    DecodeCase{"past_the_last_code_point", "\xF4\x90\x80\x80",
                               L"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    DecodeCase{"cut_short", "\xE2\x82", L"\uFFFD\uFFFD"},
                    DecodeCase{"cut_by_ascii", "\xE2(", L"\uFFFD("}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Utf8Encoding, RoundTripsEveryKindOfCharacterAndReplacesNonCharacters) {
    const std::wstring text = L"a\u00E9\u20AC\U0001F600";
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(text)), text);
    const std::wstring loneSurrogates{static_cast<wchar_t>(0xD800), L'x',
                                      static_cast<wchar_t>(0xDC00)};
    EXPECT_EQ(EncodeUtf8(loneSurrogates), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    // Units beyond the last code point exist only where wchar_t has 32 bits.
    if constexpr (sizeof(wchar_t) == 4) {
        const std::wstring beyond{static_cast<wchar_t>(0x10FFFF + 1), static_cast<wchar_t>(-1)};
        EXPECT_EQ(EncodeUtf8(beyond), "\xEF\xBF\xBD\xEF\xBF\xBD");
    }
}

struct TerminalCase {
    const char* name;
    std::wstring result;
    std::string shown;
};

class TerminalOutput : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalOutput, EndsLinesTheLinuxWay) {
    EXPECT_EQ(TerminalText(GetParam().result), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalOutput,
    testing::Values(TerminalCase{"one_line", L"Communication confirmed!",
                                 "Communication confirmed!\n"},
                    TerminalCase{"crlf_lines", L"A\r\nB\r\n", "A\nB\n"},
                    TerminalCase{"empty", L"", "\n"},
                    TerminalCase{"empty_line", L"A\r\n\r\n", "A\n\n"},
                    // Lone carriage returns and line feeds are the modem's bytes.
                    TerminalCase{"lone_cr_and_lf_kept", L"A\rB\nC\r", "A\rB\nC\r\n"},
                    TerminalCase{"cr_before_crlf", L"\r\r\n", "\r\n"},
                    TerminalCase{"non_ascii", L"\u20AC 0", "\xE2\x82\xAC 0\n"}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

} // namespace

// For a terminal nothing from the line may drive it: every control character but line feed
// and tab shows as \xHH, C1 controls (which a Windows-1252 reply can hold) included.
TEST(TerminalOutputEscaped, ShowsEveryControlCharacterButLineFeedAndTab) {
    const std::wstring reply = L"A\x1b]52;c;eA==\x07\x1b[2J\rB\tC\x7f\u0081\u009b\u00a0\r\n";
    EXPECT_EQ(TerminalText(reply, ControlCharacters::kEscaped),
              "A\\x1b]52;c;eA==\\x07\\x1b[2J\\x0dB\tC\\x7f\\x81\\x9b\xC2\xA0\n");
    EXPECT_EQ(TerminalText(L"A\x1b", ControlCharacters::kKept), "A\x1b\n");
}

TEST(OneLineText, EscapesLineEndsTooAndReplacesMalformedBytes) {
    EXPECT_EQ(OneLine("cannot open /tmp/a\nb\x1b[2J\xff: x"),
              "cannot open /tmp/a\\x0ab\\x1b[2J\xEF\xBF\xBD: x");
}

namespace {

struct ListedTextCase {
    const char* name;
    std::string product;
    std::string shown;
};

class ListedDeviceText : public testing::TestWithParam<ListedTextCase> {};

// A product string is the device's own: what it holds must not drive the terminal that
// shows the listing, an 8-bit one included.
TEST_P(ListedDeviceText, ShowsEveryControlAndUndecodableByteAsAQuestionMark) {
    sys::SerialPortInfo port;
    port.device = "/dev/ttyUSB0";
    port.driver = "ftdi_sio";
    port.use = sys::PortUse::kFree;
    port.usb = sys::UsbIdentity{"0403", "6001", "FTDI", GetParam().product, "A1"};
    const std::string line = PortListText({port});
    EXPECT_NE(line.find(" product " + GetParam().shown + ", serial "), std::string::npos) << line;
    for (const unsigned char byte : line) {
        EXPECT_TRUE(byte >= 0x20 ? byte != 0x7F : byte == '\n') << int(byte) << " in " << line;
    }
    EXPECT_EQ(line.find("\xC2\x9D"), std::string::npos);
    EXPECT_EQ(line.find('\x9D'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedDeviceText,
    testing::Values(ListedTextCase{"c1_as_utf8",
                                   "Modem\xC2\x9D"
                                   "2;RETITLED\xC2\x9C",
                                   "Modem?2;RETITLED?"},
                    ListedTextCase{"c1_as_raw_bytes",
                                   "Modem\x9D"
                                   "2;RETITLED\x9C",
                                   "Modem?2;RETITLED?"},
                    ListedTextCase{"c0_and_del", "a\x1B]0;x\x07\x7F", "a?]0;x??"},
                    ListedTextCase{"cut_short", "UART\xE2\x82", "UART??"},
                    ListedTextCase{"overlong_and_surrogate",
                                   "a\xC0\xAF\xED\xA0\x80"
                                   "b",
                                   "a?????b"},
                    ListedTextCase{"past_the_last_code_point", "\xF4\x90\x80\x80", "????"},
                    ListedTextCase{"plain_unicode_kept", "Z\xC3\xA4hler \xE2\x82\xAC",
                                   "Z\xC3\xA4hler \xE2\x82\xAC"}),
    [](const testing::TestParamInfo<ListedTextCase>& info) { return info.param.name; });

} // namespace

namespace {

sys::SerialPortInfo Line(std::string name, std::string device, std::string driver,
                         sys::PortUse use) {
    sys::SerialPortInfo port;
    port.portName = std::move(name);
    port.device = std::move(device);
    port.driver = std::move(driver);
    port.use = use;
    return port;
}

// Given in the order a listing by device gives them, a network line and a USB adapter among
// them: the text has a header, counts port numbers as numbers and keeps every row of the
// table short, whatever a network line's note or a stable link holds.
TEST(PortListing, HeadedAndInNumberOrderWithLongTextsUnderTheirRows) {
    sys::SerialPortInfo first = Line("COM1:", "/dev/ttyS0", "serial", sys::PortUse::kFree);
    first.portNameRule = "default (/dev/ttyS<n-1>)";
    sys::SerialPortInfo unnamedTen = Line("", "/dev/ttyS10", "serial", sys::PortUse::kFree);
    sys::SerialPortInfo unnamedTwo = Line("", "/dev/ttyS2", "serial", sys::PortUse::kFree);
    sys::SerialPortInfo adapter = Line("COM12:", "/dev/ttyUSB0", "ftdi_sio", sys::PortUse::kBusy);
    adapter.portNameRule = "/home/ann/.config/tarrowin/ports.conf:2";
    adapter.holder = sys::PortHolder{4711, "picocom"};
    adapter.usb = sys::UsbIdentity{"0403", "6001", "FTDI", "FT232R USB UART", "A10K1234"};
    adapter.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"};
    adapter.byPath = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    sys::SerialPortInfo network =
        Line("COM2:", "rfc2217://gw-3.example.net:2217", "rfc2217", sys::PortUse::kUnknown);
    network.portNameRule = "/etc/tarrowin/ports.conf:7";
    network.useNote = "a network port: only the server knows whether its line is in use";
    sys::SerialPortInfo windows =
        Line("COM3:", "\\\\.\\COM3", "\\Device\\Serial2", sys::PortUse::kUnknown);
    windows.portNameRule = "the registry's SERIALCOMM";
    windows.description = "Communications Port (COM3)";
    windows.useNote = "Access is denied: the port's driver refused to say whether another "
                      "program has it open, which some drivers of virtual ports do for every "
                      "caller";

    const std::string text =
        PortListText({unnamedTen, adapter, unnamedTwo, first, network, windows});
    EXPECT_EQ(
        text,
        R"listing(PORT    DEVICE                           DRIVER           USE                       USB ID
COM1:   /dev/ttyS0                       serial           free                      -
        named by default (/dev/ttyS<n-1>)
COM2:   rfc2217://gw-3.example.net:2217  rfc2217          use unknown               -
        named by /etc/tarrowin/ports.conf:7
        (a network port: only the server knows whether its line is in use)
COM3:   \\.\COM3                         \Device\Serial2  use unknown               -
        named by the registry's SERIALCOMM
        (Access is denied: the port's driver refused to say whether another program has it open,
        which some drivers of virtual ports do for every caller)
        "Communications Port (COM3)"
COM12:  /dev/ttyUSB0                     ftdi_sio         busy (picocom, pid 4711)  0403:6001
        named by /home/ann/.config/tarrowin/ports.conf:2
        maker FTDI, product FT232R USB UART, serial A10K1234
        /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0
        /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0
-       /dev/ttyS2                       serial           free                      -
-       /dev/ttyS10                      serial           free                      -
)listing");
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        EXPECT_LE(end - at, 100u) << text.substr(at, end - at);
    }
}

TEST(PortListing, NothingListedIsNoText) {
    EXPECT_EQ(PortListText({}), "");
}

} // namespace
