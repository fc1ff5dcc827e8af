#include "app/dialog_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TraceCase {
    std::vector<std::string> args;
    std::string traceFile; // empty: no trace
    bool usageError;
};

// --trace takes its file in either spelling and only with one; help and version answer alone.
TEST(DialogCommandLine, TraceTakesItsFileAndNothingElseOpensTheWindow) {
    const TraceCase cases[] = {
        {{}, "", false},
        {{"--trace", "t.txt"}, "t.txt", false},
        {{"--trace=-"}, "-", false},
        {{"--trace", "a.txt", "--trace", "b.txt"}, "b.txt", false},
        {{"--trace"}, "", true},
        {{"--trace", ""}, "", true},
        {{"--trace="}, "", true},
        {{"--trace", "t.txt", "stray"}, "", true},
    };
    for (const TraceCase& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.args));
        const DialogCommandLine parsed = ParseDialogCommandLine(one.args);
        EXPECT_EQ(parsed.answer.has_value(), one.usageError);
        if (one.usageError) {
            EXPECT_EQ(parsed.answer->exitStatus, 1);
            EXPECT_TRUE(parsed.answer->toStandardError);
        } else {
            EXPECT_EQ(parsed.traceFile, one.traceFile);
        }
    }
}

TEST(DialogCommandLine, AMissingTraceFileIsSaidAsSuch) {
    const DialogCommandLine parsed = ParseDialogCommandLine({"--trace"});
    ASSERT_TRUE(parsed.answer);
    EXPECT_EQ(parsed.answer->text,
              "tarrowin-test: --trace needs a file, or - for standard error (see --help)\n");
}

} // namespace
