#include "termination_watch.h"

#include "platform/system.h"

#include <utility>

namespace {

// Short enough that a stop request feels immediate, long enough to cost nothing.
constexpr int kLookEveryMs = 100;

} // namespace

TerminationWatch::TerminationWatch(std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest)) {}

void TerminationWatch::Begin() {
    Start(kLookEveryMs);
}

void TerminationWatch::Notify() {
    if (sys::TerminationRequest() != 0) {
        Stop();
        m_onRequest();
    }
}
