#include "exporter_routes.h"

#include "exporter_log.h"
#include "probe_exposition.h"
#include "res/version.h"

#include <array>
#include <charconv>

namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";

std::string Seconds(double value) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed, 2)
                         .ptr;
    return std::string(digits.data(), end);
}

HttpReply Page() {
    return HttpReply{200, "text/html; charset=utf-8",
                     std::string("<!DOCTYPE html>\n<html><head><title>tarrowin-exporter</title>"
                                 "</head><body>\n<h1>tarrowin-exporter ") +
                         kTarrowinVersion +
                         "</h1>\n<p>Runs the link check and the status query of a Tarrowin "
                         "modem when Prometheus scrapes /probe?target=COM&lt;n&gt;:&amp;module="
                         "link or status.</p>\n<ul>\n<li><a href=\"probe?target=COM2:&amp;"
                         "module=link\">/probe?target=COM2:&amp;module=link</a></li>\n<li><a "
                         "href=\"metrics\">/metrics</a>: the exporter's own metrics</li>\n</ul>"
                         "\n</body></html>\n"};
}

// A failure's reason is said once a test; a success is in the metrics alone, so that a site's
// scrapes every minute do not fill the journal.
void LogFailure(const ProbeRequest& request, const ProbeAnswer& answer) {
    const ProbeOutcome& outcome = answer.outcome;
    if (outcome.success || answer.shared) {
        return;
    }
    std::string line = std::string("probe ") + request.target + " " + ModuleName(request.test) +
                       ": failure " + outcome.kind + " in " + Seconds(outcome.seconds) + " s";
    if (!outcome.reason.empty()) {
        line += ": " + outcome.reason;
    }
    Log(line);
}

} // namespace

ExporterRoutes::ExporterRoutes(ProbeScheduler& scheduler, ExporterStats& stats,
                               double timeoutOffsetSeconds)
    : m_scheduler(scheduler), m_stats(stats), m_timeoutOffsetSeconds(timeoutOffsetSeconds) {}

HttpReply ExporterRoutes::Answer(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        return HttpReply{405, kTextType, "only GET is answered\n"};
    }
    if (request.path == "/") {
        return Page();
    }
    if (request.path == "/metrics") {
        return HttpReply{200, kTextFormat, m_stats.Exposition(m_scheduler.InFlight())};
    }
    if (request.path == "/probe") {
        return Probe(request);
    }
    return HttpReply{404, kTextType, "not found: the paths are /, /metrics and /probe\n"};
}

HttpReply ExporterRoutes::Probe(const HttpRequest& http) {
    const ParsedProbeRequest parsed = ParseProbeRequest(http.query("target"), http.query("module"));
    if (!parsed.request) {
        Log("refused a probe: " + parsed.error);
        return HttpReply{400, kTextType, parsed.error + "\n"};
    }
    const ProbeRequest& request = *parsed.request;
    std::optional<Clock::time_point> deadline;
    if (const auto timeout =
            ScrapeTimeoutSeconds(http.header("X-Prometheus-Scrape-Timeout-Seconds"))) {
        const double seconds = std::max(0.0, *timeout - m_timeoutOffsetSeconds);
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
    }
    const ProbeAnswer answer = m_scheduler.Probe(request, deadline);
    if (answer.kind == ProbeAnswer::Kind::kRefused) {
        m_stats.CountRefusal();
        Log("probe " + request.target + " " + ModuleName(request.test) + " " + answer.refusal);
        return HttpReply{503, kTextType, answer.refusal + "\n"};
    }
    m_stats.CountProbe(request.test, answer.outcome, answer.shared);
    LogFailure(request, answer);
    const bool openMetrics = PrefersOpenMetrics(http.header("Accept"));
    return HttpReply{200, openMetrics ? kOpenMetricsFormat : kTextFormat,
                     ProbeExposition(request, answer.outcome, openMetrics)};
}
