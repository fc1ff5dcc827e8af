#pragma once

#include "platform/shared/line.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform_shared {

// Where the trace's text goes, whole lines at a time, from the thread that uses the port.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    virtual void Write(std::string_view lines) = 0;
};

// From now on every port this process opens is traced into `sink`; `program` ("tarrowin-check
// 1.4.0") heads each open's part. Off until called: the lines then are the system's own.
void StartTrace(std::shared_ptr<TraceSink> sink, std::string program);
// The test that the next opens serve ("link", "status"), for the heading.
void SetTraceTest(std::string test);

// `line` as the process uses it: wrapped in a trace while one is on.
std::shared_ptr<Line> Traced(std::shared_ptr<Line> line, const char16_t* portName);

} // namespace platform_shared
