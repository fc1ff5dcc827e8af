// The metrics of one status report: the exposition, and its file put in place with fsync and
// rename, as --textfile-dir does on every run.
#include "atomic_file.h"
#include "metrics_report.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

CheckReport StatusReport() {
    CheckReport report;
    report.test = CheckTest::kStatus;
    report.portName = L"COM2:";
    report.verdict = TestVerdict::kStatusReported;
    report.status = ParseStatusReply(L"3000 0 5 6 7 -0001 1 8 9 10 123\r\n");
    report.durationSeconds = 0.1;
    report.finishedAtSeconds = 1.7e9;
    return report;
}

void Exposition(benchmark::State& state) {
    const CheckReport report = StatusReport();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReportOpenMetrics(report));
    }
}
BENCHMARK(Exposition);

void TextfileReplaced(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "metrics-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string exposition = ReportOpenMetrics(StatusReport());
    std::string error;
    for (auto _ : state) {
        if (!ReplaceFileAtomically(folder, "tarrowin_COM2_3A_status.prom", exposition, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(TextfileReplaced)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
