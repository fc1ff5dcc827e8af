#include "check_probe.h"

#include "probe_scheduler.h"
#include "programs/check/failure_kind.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A folder for one test's metrics file, removed with what is in it.
class ProbeFolder {
  public:
    explicit ProbeFolder(const std::string& parent) {
        std::string pattern = parent + "/probe.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~ProbeFolder() {
        if (m_path.empty()) {
            return;
        }
        for (const std::string& name : Names()) {
            ::unlink((m_path + "/" + name).c_str());
        }
        ::rmdir(m_path.c_str());
    }
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // The metrics file the check left, empty when none.
    std::string MetricsText() const {
        for (const std::string& name : Names()) {
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".prom") == 0) {
                std::ifstream in(m_path + "/" + name, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
            }
        }
        return {};
    }

  private:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(m_path.c_str()));
        if (!dir) {
            return names;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        return names;
    }

    std::string m_path;
};

ProbeOutcome Internal(std::string reason) {
    ProbeOutcome outcome;
    outcome.kind = std::string(failure_kind::kInternal);
    outcome.reason = std::move(reason);
    return outcome;
}

std::string LastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') {
        --end;
    }
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

// The check's own result: its JSON says whether it passed and why not.
ProbeOutcome FromJson(const ChildRun& run) {
    const nlohmann::json result = nlohmann::json::parse(run.standardOutput, nullptr, false);
    if (result.is_discarded() || !result.is_object() || !result.contains("exit_status")) {
        return Internal("tarrowin-check gave no result (status " + std::to_string(run.exitStatus) +
                        "): " + LastLine(run.standardError));
    }
    ProbeOutcome outcome;
    const auto& failure = result["failure"];
    const auto& error = result["error"];
    outcome.success = run.exitStatus == 0 && failure.is_null();
    if (failure.is_string()) {
        outcome.kind = failure.get<std::string>();
        outcome.reason =
            error.is_string() ? error.get<std::string>() : result.value("result", std::string());
    } else if (!outcome.success) {
        outcome.kind = std::string(failure_kind::kInternal);
        outcome.reason =
            "tarrowin-check could not write its result: " + LastLine(run.standardError);
    }
    return outcome;
}

ProbeOutcome FromRun(const ChildRun& run, const ProbeRequest& request) {
    switch (run.ending) {
    case ChildEnding::kExited:
        return FromJson(run);
    case ChildEnding::kDeadline: {
        ProbeOutcome outcome;
        outcome.kind = std::string(failure_kind::kDeadline);
        outcome.reason = std::string("the scrape's deadline came before the ") +
                         ModuleName(request.test) + " test on " + request.target +
                         " ended; it was ended early and the port closed";
        return outcome;
    }
    case ChildEnding::kShutdown:
        return Internal("the exporter is stopping; the test was ended early and the port closed");
    case ChildEnding::kNotStarted:
    case ChildEnding::kSignalled:
        break;
    }
    return Internal(run.error);
}

} // namespace

CheckProbe::CheckProbe(std::string program, std::string workDir, RunningChildren& children)
    : m_program(std::move(program)), m_workDir(std::move(workDir)), m_children(children) {}

ProbeOutcome CheckProbe::Run(const ProbeRequest& request,
                             std::optional<Clock::time_point> deadline) {
    const Clock::time_point started = Clock::now();
    const ProbeFolder folder(m_workDir);
    if (folder.Path().empty()) {
        return Internal("cannot make a folder in " + m_workDir + ": " + std::strerror(errno));
    }
    const ChildRun run = RunChild({m_program, "--json", "--textfile-dir", folder.Path(), "--port",
                                   request.target, ModuleName(request.test)},
                                  deadline, m_children);
    ProbeOutcome outcome = FromRun(run, request);
    if (run.ending == ChildEnding::kExited) {
        outcome.exposition = folder.MetricsText();
    }
    outcome.seconds = SecondsSince(started);
    return outcome;
}
