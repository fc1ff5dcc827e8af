#include "check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandLineCase {
    const char* name;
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
        CommandLineCase{
            "link", {"link"}, CommandAction::kRunTest, CheckTest::kLink, "COM2:", false},
        CommandLineCase{
            "status", {"status"}, CommandAction::kRunTest, CheckTest::kStatus, "COM2:", false},
        CommandLineCase{"port_json_status",
                        {"--port", "COM7:", "--json", "status"},
                        CommandAction::kRunTest,
                        CheckTest::kStatus,
                        "COM7:",
                        true},
        CommandLineCase{"port_after_test",
                        {"link", "--port=com3:"},
                        CommandAction::kRunTest,
                        CheckTest::kLink,
                        "com3:",
                        false},
        // A port name that looks like an option still is one, after --port.
        CommandLineCase{"port_that_looks_like_an_option",
                        {"--port", "--json", "link"},
                        CommandAction::kRunTest,
                        CheckTest::kLink,
                        "--json",
                        false},
        CommandLineCase{"empty_port",
                        {"--port", "", "link"},
                        CommandAction::kRunTest,
                        CheckTest::kLink,
                        "",
                        false},
        CommandLineCase{"end_of_options",
                        {"--", "link"},
                        CommandAction::kRunTest,
                        CheckTest::kLink,
                        "COM2:",
                        false},
        CommandLineCase{"help", {"--help"}, CommandAction::kShowHelp, CheckTest::kLink, "", false},
        CommandLineCase{"version_wins",
                        {"link", "--version", "--bogus"},
                        CommandAction::kShowVersion,
                        CheckTest::kLink,
                        "",
                        false},
        CommandLineCase{
            "list_ports", {"--list-ports"}, CommandAction::kListPorts, CheckTest::kLink, "", false},
        CommandLineCase{"list_ports_json",
                        {"--json", "--list-ports"},
                        CommandAction::kListPorts,
                        CheckTest::kLink,
                        "",
                        true},
        CommandLineCase{"short_help_wins",
                        {"link", "-h", "--bogus"},
                        CommandAction::kShowHelp,
                        CheckTest::kLink,
                        "",
                        false}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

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
    const char* name;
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
        RefusedCase{"nothing", {}, "no test given: say link or status"},
        RefusedCase{"json_alone", {"--json"}, "no test given: say link or status"},
        RefusedCase{"unknown_test", {"ping"}, "unknown test 'ping': say link or status"},
        RefusedCase{"test_in_capitals", {"LINK"}, "unknown test 'LINK': say link or status"},
        RefusedCase{
            "two_tests", {"link", "status"}, "unexpected argument 'status': give one test only"},
        RefusedCase{"unknown_option", {"--bogus", "link"}, "unknown option '--bogus'"},
        RefusedCase{"port_without_name", {"--port"}, "--port needs a port name, such as COM2:"},
        RefusedCase{"port_twice",
                    {"--port", "COM2:", "--port=COM3:", "link"},
                    "--port given more than once"},
        RefusedCase{"dash_as_test", {"-", "link"}, "unknown test '-': say link or status"},
        RefusedCase{"option_after_end_of_options",
                    {"--", "--json"},
                    "unknown test '--json': say link or status"},
        RefusedCase{"json_and_openmetrics",
                    {"--json", "--openmetrics", "link"},
                    "--json and --openmetrics exclude each other"},
        RefusedCase{"textfile_dir_without_folder",
                    {"link", "--textfile-dir"},
                    "--textfile-dir needs a folder"},
        RefusedCase{
            "textfile_dir_empty", {"--textfile-dir=", "link"}, "--textfile-dir needs a folder"},
        RefusedCase{"textfile_dir_twice",
                    {"--textfile-dir=/a", "--textfile-dir", "/b", "link"},
                    "--textfile-dir given more than once"},
        RefusedCase{"json_with_value", {"--json=yes", "link"}, "unknown option '--json=yes'"},
        RefusedCase{"list_ports_with_test", {"--list-ports", "link"}, kListPortsAlone},
        RefusedCase{"list_ports_with_port", {"--port", "COM3:", "--list-ports"}, kListPortsAlone},
        RefusedCase{"list_ports_with_metrics", {"--list-ports", "--openmetrics"}, kListPortsAlone},
        RefusedCase{
            "list_ports_with_value", {"--list-ports=all"}, "unknown option '--list-ports=all'"},
        RefusedCase{"unknown_short_option", {"-xh", "link"}, "unknown option '-xh'"},
        RefusedCase{"option_with_control_characters",
                    {"--x\nsecond line\x1b[2J"},
                    "unknown option '--x?second line?[2J'"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

} // namespace
