#include "app/dialog_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentsCase {
    std::vector<std::string> args;
    bool version;
    std::string traceFile;
    bool error;
};

// --version only alone, as before; --trace anywhere, with its file; the rest passed over.
TEST(DialogArguments, VersionAloneTraceWithItsFileAndTheRestPassedOver) {
    const ArgumentsCase cases[] = {
        {{}, false, "", false},
        {{"--version"}, true, "", false},
        {{"--trace", "t.txt"}, false, "t.txt", false},
        {{"--trace=-"}, false, "-", false},
        {{"stray", "--trace", "t.txt"}, false, "t.txt", false},
        {{"--version", "--trace", "t.txt"}, false, "t.txt", false},
        {{"--trace"}, false, "", true},
        {{"--trace", ""}, false, "", true},
        {{"--trace="}, false, "", true},
        {{"stray"}, false, "", false},
    };
    for (const ArgumentsCase& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.args));
        const DialogArguments parsed = ParseDialogArguments(one.args);
        EXPECT_EQ(parsed.version, one.version);
        EXPECT_EQ(parsed.traceFile, one.traceFile);
        EXPECT_EQ(!parsed.error.empty(), one.error);
    }
}

} // namespace
