#include "trace_output.h"

#include "atomic_file.h"

#include "platform/shared/exchange_trace.h"
#include "platform/standard_streams.h"

#include <memory>
#include <mutex>

namespace {

// Lines go out whole, each part in one write, beside the progress texts.
class StandardErrorSink : public platform_shared::TraceSink {
  public:
    void Write(std::string_view lines) override {
        static_cast<void>(sys::WriteStandardStream(sys::StandardStream::kError, lines));
    }
};

class KeptSink : public platform_shared::TraceSink {
  public:
    void Write(std::string_view lines) override {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_text += lines;
    }
    std::string Text() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_text;
    }

  private:
    std::mutex m_mutex;
    std::string m_text;
};

struct TraceFile {
    std::string path;
    std::shared_ptr<KeptSink> sink;
};

TraceFile& File() {
    static TraceFile file;
    return file;
}

} // namespace

void StartTraceOutput(const std::string& target, const std::string& program) {
    if (target == "-") {
        platform_shared::StartTrace(std::make_shared<StandardErrorSink>(), program);
        return;
    }
    File() = {target, std::make_shared<KeptSink>()};
    platform_shared::StartTrace(File().sink, program);
}

void TraceTest(const std::string& test) {
    platform_shared::SetTraceTest(test);
}

bool FinishTrace(std::string& error) {
    const TraceFile& file = File();
    if (!file.sink) {
        return true;
    }
    const PathParts parts = SplitPath(file.path);
    if (parts.name.empty()) {
        error = "cannot write the trace " + file.path + ": no file name";
        return false;
    }
    if (!ReplaceFileAtomically(parts.folder, parts.name, file.sink->Text(), error)) {
        error = "cannot write the trace: " + error;
        return false;
    }
    return true;
}
