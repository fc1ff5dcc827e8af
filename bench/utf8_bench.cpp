// The runner's text encodings on the texts it handles: a port name in, a status report out.
#include "utf8.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kPortName = "COM12:";
const std::wstring kStatusReport =
    L"Signal strength = 1095\r\nError number = 0 (no error)\r\nRange = 12.300000 m\r\n"
    L"Comm failure reported! (-0001)\r\nModem baud: 300 bps\r\nSensor output:\r\n"
    L"\u20ac000 0 5 6 7 -0001 1 8 9 10 123\r\n";

void DecodePortName(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeUtf8(kPortName));
    }
}
BENCHMARK(DecodePortName);

void EncodeStatusReport(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeUtf8(kStatusReport));
    }
}
BENCHMARK(EncodeStatusReport);

void DecodeStatusReport(benchmark::State& state) {
    const std::string bytes = EncodeUtf8(kStatusReport);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeUtf8(bytes));
    }
}
BENCHMARK(DecodeStatusReport);

} // namespace

BENCHMARK_MAIN();
