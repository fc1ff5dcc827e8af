#include "app/dialog_arguments.h"

#include "app/version_line.h"

namespace {

constexpr char kTraceOption[] = "--trace";
constexpr char kTraceOptionWithValue[] = "--trace=";

} // namespace

DialogArguments ParseDialogArguments(const std::vector<std::string>& args) {
    DialogArguments parsed;
    if (args.size() == 1 && args[0] == kVersionOption) {
        parsed.version = true;
        return parsed;
    }
    for (std::size_t at = 0; at < args.size(); ++at) {
        if (args[at] == kTraceOption) {
            if (at + 1 == args.size() || args[at + 1].empty()) {
                parsed.error = "--trace needs a file, or - for standard error";
                return parsed;
            }
            parsed.traceFile = args[++at];
        } else if (args[at].rfind(kTraceOptionWithValue, 0) == 0) {
            parsed.traceFile = args[at].substr(sizeof(kTraceOptionWithValue) - 1);
            if (parsed.traceFile.empty()) {
                parsed.error = "--trace needs a file, or - for standard error";
                return parsed;
            }
        }
    }
    return parsed;
}
