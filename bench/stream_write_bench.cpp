// What a line on standard error costs through the writer thread that lets a termination
// request walk away from a blocked write, beside a plain write(2) of the same line. Standard
// error goes to /dev/null for the run, so that only the hand-over is measured.

#include "platform/standard_streams.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kLine = "tarrowin-check: a progress line of usual length\n";

// Standard error on /dev/null while it lives, back where it was afterwards.
class QuietStandardError {
  public:
    QuietStandardError() : m_saved(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStandardError() {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int m_saved;
};

void BM_PlainWrite(benchmark::State& state) {
    const QuietStandardError quiet;
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(STDERR_FILENO, kLine.data(), kLine.size()));
    }
}
BENCHMARK(BM_PlainWrite);

void BM_WriterThread(benchmark::State& state) {
    const QuietStandardError quiet;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sys::WriteStandardStream(sys::StandardStream::kError, kLine));
    }
}
BENCHMARK(BM_WriterThread);

} // namespace

BENCHMARK_MAIN();
