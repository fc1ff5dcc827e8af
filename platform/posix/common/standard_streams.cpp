// Standard output and error written at once while their reader keeps up, and by a thread of
// their own from the first write that would wait: a reader that stops reading blocks that
// thread's write, never the thread that holds the port, and a termination request lets the
// caller walk away from the write.

#include "platform/standard_streams.h"

#include "platform/posix/common/nonblocking_write.h"
#include "platform/posix/common/termination.h"
#include "platform/posix/common/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace sys {
namespace {

using posix_platform::UniqueFd;

// Long enough for a line to reach any reader that is still reading, short enough that a
// request ends the run promptly.
constexpr int kGraceMs = 200;

struct Job {
    int fd;
    std::string text;
    UniqueFd done; // an eventfd, readable once the writer is through with the job
    std::atomic<int> error{0};
};

// Writes all of it, as the C library would, and says why not.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::write(fd, text.data(), text.size());
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return sent < 0 ? errno : EIO;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return 0;
}

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<Job>> jobs;
    bool busy = false;     // a job is being written
    bool stopping = false; // the process is ending
};

void ServeJobs(const std::shared_ptr<Queue>& queue) {
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        queue->ready.wait(lock, [&queue] { return !queue->jobs.empty() || queue->stopping; });
        if (queue->jobs.empty()) {
            return;
        }
        const std::shared_ptr<Job> job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        queue->busy = true;
        lock.unlock();
        job->error.store(WriteAll(job->fd, job->text), std::memory_order_release);
        const std::uint64_t one = 1;
        const ssize_t ignored = ::write(job->done.Get(), &one, sizeof(one));
        static_cast<void>(ignored);
        lock.lock();
        queue->busy = false;
    }
}

// The thread that writes one stream. An idle one is stopped and joined when the process
// ends normally; one still stuck in a write that nobody takes is left to the process's end.
class StreamWriter {
  public:
    // The thread blocks every signal, inheriting the mask it is started with: signals are
    // the program's own threads' to take, never one that may sit in a write.
    StreamWriter() : m_queue(std::make_shared<Queue>()) {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            m_thread = std::thread(ServeJobs, m_queue);
        } catch (const std::system_error&) {
            m_queue.reset();
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    ~StreamWriter() {
        if (!m_thread.joinable()) {
            return;
        }
        bool idle = false;
        {
            const std::lock_guard<std::mutex> lock(m_queue->mutex);
            idle = m_queue->jobs.empty() && !m_queue->busy;
            m_queue->stopping = idle;
        }
        if (idle) {
            m_queue->ready.notify_one();
            m_thread.join();
        } else {
            m_thread.detach();
        }
    }

    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    enum class Handed { kNoThread, kToIdleWriter, kBehindOthers };

    // With no thread the caller writes itself.
    Handed Submit(std::shared_ptr<Job> job) {
        if (!m_queue) {
            return Handed::kNoThread;
        }
        bool idle = false;
        {
            const std::lock_guard<std::mutex> lock(m_queue->mutex);
            idle = m_queue->jobs.empty() && !m_queue->busy;
            m_queue->jobs.push_back(std::move(job));
        }
        m_queue->ready.notify_one();
        return idle ? Handed::kToIdleWriter : Handed::kBehindOthers;
    }

  private:
    std::shared_ptr<Queue> m_queue; // shared with the thread, which may outlive this object
    std::thread m_thread;
};

// One writer a stream, each started on the first write that would wait: standard error still
// gets its say while standard output is stuck.
StreamWriter& OutputWriter() {
    static StreamWriter writer;
    return writer;
}

StreamWriter& ErrorWriter() {
    static StreamWriter writer;
    return writer;
}

// A stream's writes that need no thread. Once one has had to wait, every later one goes to
// the thread too, behind it, so that the lines keep their order.
struct DirectPath {
    explicit DirectPath(int fd) : write(fd) {}
    std::mutex mutex;
    posix_platform::NonblockingWrite write;
    bool handedOver = false;
};

// Each set up on its stream's first write.
DirectPath& OutputPath() {
    static DirectPath path(STDOUT_FILENO);
    return path;
}

DirectPath& ErrorPath() {
    static DirectPath path(STDERR_FILENO);
    return path;
}

bool Await(int done, int timeoutMs) {
    pollfd entries[] = {{done, POLLIN, 0}, {posix_platform::TerminationWakeFd(), POLLIN, 0}};
    const nfds_t count = posix_platform::TerminationRequest() != 0 ? 1 : 2;
    for (;;) {
        const int ready = ::poll(entries, count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && entries[0].revents != 0;
    }
}

// Until done; once a request has come (or when it comes), for the grace time at most.
bool AwaitJob(int done) {
    if (posix_platform::TerminationRequest() == 0 && Await(done, -1)) {
        return true;
    }
    return Await(done, kGraceMs);
}

StreamWriteOutcome OutcomeOf(int error) {
    return {error == 0 ? StreamWriteOutcome::Result::kWritten : StreamWriteOutcome::Result::kFailed,
            error};
}

struct Handoff {
    std::shared_ptr<Job> job;
    StreamWriter::Handed handed = StreamWriter::Handed::kNoThread;
};

// Queues the text for the stream's thread; with no thread to take it, nothing is queued.
Handoff HandToThread(StandardStream stream, std::string_view text) {
    auto job = std::make_shared<Job>();
    job->fd = stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
    job->text = std::string(text);
    job->done = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    StreamWriter& writer = stream == StandardStream::kOutput ? OutputWriter() : ErrorWriter();
    const StreamWriter::Handed handed =
        job->done.Valid() ? writer.Submit(job) : StreamWriter::Handed::kNoThread;
    return {std::move(job), handed};
}

// Waits for the thread as a request allows; with no thread, the caller's write blocks.
StreamWriteOutcome AwaitHandoff(const Handoff& handoff) {
    const Job& job = *handoff.job;
    if (handoff.handed == StreamWriter::Handed::kNoThread) {
        return OutcomeOf(WriteAll(job.fd, job.text));
    }
    // After a request, a line queued behind one that is still stuck has no chance at all.
    const bool hopeless = handoff.handed == StreamWriter::Handed::kBehindOthers &&
                          posix_platform::TerminationRequest() != 0;
    if (hopeless || !AwaitJob(job.done.Get())) {
        return {StreamWriteOutcome::Result::kAbandoned, 0};
    }
    return OutcomeOf(job.error.load(std::memory_order_acquire));
}

} // namespace

StreamWriteOutcome WriteStandardStream(StandardStream stream, std::string_view text) {
    DirectPath& direct = stream == StandardStream::kOutput ? OutputPath() : ErrorPath();
    Handoff handoff;
    {
        // Held while a line goes out or is queued, so that no later line overtakes it; never
        // while waiting for the thread.
        const std::lock_guard<std::mutex> lock(direct.mutex);
        std::string_view rest = text;
        if (!direct.handedOver) {
            const posix_platform::NonblockingWrite::Result result = direct.write.Write(text);
            if (result.error != EAGAIN) {
                return OutcomeOf(result.error);
            }
            direct.handedOver = true;
            rest.remove_prefix(result.written);
        }
        handoff = HandToThread(stream, rest);
    }
    return AwaitHandoff(handoff);
}

} // namespace sys
