#include "check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandLineCase {
    std::vector<std::string> args;
    CommandAction action;
    CheckTest test;
    std::string portName;
    bool json;
};

class CommandLineAccepted : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineAccepted, GivesTheOptions) {
    const CommandLineCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.action, c.action) << parsed.error;
    if (c.action == CommandAction::kRunTest) {
        EXPECT_EQ(parsed.options.test, c.test);
        EXPECT_EQ(parsed.options.portName, c.portName);
    }
    if (c.action == CommandAction::kRunTest || c.action == CommandAction::kListPorts) {
        EXPECT_EQ(parsed.options.json, c.json);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAccepted,
    testing::Values(
        CommandLineCase{{"link"}, CommandAction::kRunTest, CheckTest::kLink, "COM2:", false},
        CommandLineCase{{"status"}, CommandAction::kRunTest, CheckTest::kStatus, "COM2:", false},
        CommandLineCase{{"--port", "COM7:", "--json", "status"},
                        CommandAction::kRunTest,
                        CheckTest::kStatus,
                        "COM7:",
                        true},
        CommandLineCase{
            {"link", "--port=com3:"}, CommandAction::kRunTest, CheckTest::kLink, "com3:", false},
        // A port name that looks like an option still is one, after --port.
        CommandLineCase{{"--port", "--json", "link"},
                        CommandAction::kRunTest,
                        CheckTest::kLink,
                        "--json",
                        false},
        CommandLineCase{
            {"--port", "", "link"}, CommandAction::kRunTest, CheckTest::kLink, "", false},
        CommandLineCase{{"--", "link"}, CommandAction::kRunTest, CheckTest::kLink, "COM2:", false},
        CommandLineCase{{"--help"}, CommandAction::kShowHelp, CheckTest::kLink, "", false},
        CommandLineCase{{"link", "--version", "--bogus"},
                        CommandAction::kShowVersion,
                        CheckTest::kLink,
                        "",
                        false},
        CommandLineCase{{"--list-ports"}, CommandAction::kListPorts, CheckTest::kLink, "", false},
        CommandLineCase{
            {"--json", "--list-ports"}, CommandAction::kListPorts, CheckTest::kLink, "", true},
        CommandLineCase{
            {"link", "-h", "--bogus"}, CommandAction::kShowHelp, CheckTest::kLink, "", false}));

TEST(CommandLineMetrics, TakesTheExpositionAndItsFolder) {
    const ParsedCommandLine parsed =
        ParseCommandLine({"--openmetrics", "--textfile-dir", "/var/lib/x", "status"});
    ASSERT_EQ(parsed.action, CommandAction::kRunTest) << parsed.error;
    EXPECT_TRUE(parsed.options.openMetrics);
    EXPECT_FALSE(parsed.options.json);
    EXPECT_EQ(parsed.options.textfileDir, "/var/lib/x");
}

const char* const kListPortsAlone = "--list-ports takes --json alone: no test, --port or metrics";

struct RefusedCase {
    std::vector<std::string> args;
    std::string error;
};

class CommandLineRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(CommandLineRefused, SaysWhyOnOneLine) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().args);
    EXPECT_EQ(parsed.action, CommandAction::kUsageError);
    EXPECT_EQ(parsed.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefused,
    testing::Values(
        RefusedCase{{}, "no test given: say link or status"},
        RefusedCase{{"--json"}, "no test given: say link or status"},
        RefusedCase{{"ping"}, "unknown test 'ping': say link or status"},
        RefusedCase{{"LINK"}, "unknown test 'LINK': say link or status"},
        RefusedCase{{"link", "status"}, "unexpected argument 'status': give one test only"},
        RefusedCase{{"--bogus", "link"}, "unknown option '--bogus'"},
        RefusedCase{{"--port"}, "--port needs a port name, such as COM2:"},
        RefusedCase{{"--port", "COM2:", "--port=COM3:", "link"}, "--port given more than once"},
        RefusedCase{{"-", "link"}, "unknown test '-': say link or status"},
        RefusedCase{{"--", "--json"}, "unknown test '--json': say link or status"},
        RefusedCase{{"--json", "--openmetrics", "link"},
                    "--json and --openmetrics exclude each other"},
        RefusedCase{{"link", "--textfile-dir"}, "--textfile-dir needs a folder"},
        RefusedCase{{"--textfile-dir=", "link"}, "--textfile-dir needs a folder"},
        RefusedCase{{"--textfile-dir=/a", "--textfile-dir", "/b", "link"},
                    "--textfile-dir given more than once"},
        RefusedCase{{"--json=yes", "link"}, "unknown option '--json=yes'"},
        RefusedCase{{"--list-ports", "link"}, kListPortsAlone},
        RefusedCase{{"--port", "COM3:", "--list-ports"}, kListPortsAlone},
        RefusedCase{{"--list-ports", "--openmetrics"}, kListPortsAlone},
        RefusedCase{{"--list-ports=all"}, "unknown option '--list-ports=all'"},
        RefusedCase{{"-xh", "link"}, "unknown option '-xh'"},
        RefusedCase{{"--x\nsecond line\x1b[2J"}, "unknown option '--x?second line?[2J'"}));

} // namespace
