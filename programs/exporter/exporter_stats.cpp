#include "exporter_stats.h"

#include "probe_scheduler.h"
#include "res/version.h"

#include <charconv>

namespace {

std::string Number(double value) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

std::size_t IndexOf(CheckTest test) {
    return test == CheckTest::kLink ? 0 : 1;
}

} // namespace

void ExporterStats::CountProbe(CheckTest test, const ProbeOutcome& outcome, bool shared) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ModuleStats& stats = m_modules[IndexOf(test)];
    ++(outcome.success ? stats.success : stats.failure);
    if (shared) {
        ++stats.shared;
        return; // its duration is the test's, counted once by the scrape that ran it
    }
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        if (outcome.seconds <= kBuckets[i]) {
            ++stats.buckets[i];
        }
    }
    stats.secondsSum += outcome.seconds;
}

void ExporterStats::CountRefusal() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_refused;
}

std::string ExporterStats::Exposition(int inFlight) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string text =
        "# HELP tarrowin_exporter_build_info The exporter's version.\n"
        "# TYPE tarrowin_exporter_build_info gauge\n"
        "tarrowin_exporter_build_info{version=\"" +
        std::string(kTarrowinVersion) +
        "\"} 1\n"
        "# HELP tarrowin_exporter_probes_in_flight Tests running or waiting for their port.\n"
        "# TYPE tarrowin_exporter_probes_in_flight gauge\n"
        "tarrowin_exporter_probes_in_flight " +
        std::to_string(inFlight) +
        "\n"
        "# HELP tarrowin_exporter_probes_refused_total Scrapes refused at the bound of tests in "
        "flight.\n"
        "# TYPE tarrowin_exporter_probes_refused_total counter\n"
        "tarrowin_exporter_probes_refused_total " +
        std::to_string(m_refused) +
        "\n"
        "# HELP tarrowin_exporter_probes_total Probes answered, by module and result.\n"
        "# TYPE tarrowin_exporter_probes_total counter\n";
    std::string shared = "# HELP tarrowin_exporter_probes_shared_total Probes answered with the "
                         "result of a test another scrape started.\n"
                         "# TYPE tarrowin_exporter_probes_shared_total counter\n";
    std::string durations = "# HELP tarrowin_exporter_probe_duration_seconds How long the tests "
                            "took, by module.\n"
                            "# TYPE tarrowin_exporter_probe_duration_seconds histogram\n";
    for (const CheckTest test : {CheckTest::kLink, CheckTest::kStatus}) {
        const ModuleStats& stats = m_modules[IndexOf(test)];
        const std::string module = ModuleName(test);
        text += "tarrowin_exporter_probes_total{module=\"" + module + "\",result=\"success\"} " +
                std::to_string(stats.success) + "\n";
        text += "tarrowin_exporter_probes_total{module=\"" + module + "\",result=\"failure\"} " +
                std::to_string(stats.failure) + "\n";
        shared += "tarrowin_exporter_probes_shared_total{module=\"" + module + "\"} " +
                  std::to_string(stats.shared) + "\n";
        const std::uint64_t count = stats.success + stats.failure - stats.shared;
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            durations += "tarrowin_exporter_probe_duration_seconds_bucket{module=\"" + module +
                         "\",le=\"" + Number(kBuckets[i]) + "\"} " +
                         std::to_string(stats.buckets[i]) + "\n";
        }
        durations += "tarrowin_exporter_probe_duration_seconds_bucket{module=\"" + module +
                     "\",le=\"+Inf\"} " + std::to_string(count) + "\n";
        durations += "tarrowin_exporter_probe_duration_seconds_sum{module=\"" + module + "\"} " +
                     Number(stats.secondsSum) + "\n";
        durations += "tarrowin_exporter_probe_duration_seconds_count{module=\"" + module + "\"} " +
                     std::to_string(count) + "\n";
    }
    return text + shared + durations;
}
