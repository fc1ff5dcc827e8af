#include "platform/shared/exchange_trace.h"

#include "platform/shared/printable_text.h"
#include "platform/shared/trace_line.h"

#include <mutex>

namespace platform_shared {
namespace {

struct TraceState {
    std::mutex mutex;
    std::shared_ptr<TraceSink> sink;
    std::string program;
    std::string test;
};

TraceState& State() {
    static TraceState state;
    return state;
}

} // namespace

void StartTrace(std::shared_ptr<TraceSink> sink, std::string program) {
    TraceState& state = State();
    const std::lock_guard<std::mutex> guard(state.mutex);
    state.sink = std::move(sink);
    state.program = std::move(program);
}

void SetTraceTest(std::string test) {
    TraceState& state = State();
    const std::lock_guard<std::mutex> guard(state.mutex);
    state.test = std::move(test);
}

std::shared_ptr<Line> Traced(std::shared_ptr<Line> line, const char16_t* portName) {
    TraceState& state = State();
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.sink) {
        return line;
    }
    const std::string name = PrintableName(portName);
    const TraceLine::Heading heading{state.program, name.substr(1, name.size() - 2), state.test};
    return std::make_shared<TraceLine>(std::move(line), state.sink, heading);
}

} // namespace platform_shared
