#pragma once

#include "exporter_stats.h"
#include "http_server.h"
#include "probe_scheduler.h"

// What each path answers: "/" a page that says what this is, "/metrics" the exporter's own
// metrics, "/probe" one test's result.
class ExporterRoutes {
  public:
    ExporterRoutes(ProbeScheduler& scheduler, ExporterStats& stats, double timeoutOffsetSeconds);

    HttpReply Answer(const HttpRequest& request);

  private:
    HttpReply Probe(const HttpRequest& request);

    ProbeScheduler& m_scheduler;
    ExporterStats& m_stats;
    double m_timeoutOffsetSeconds;
};
