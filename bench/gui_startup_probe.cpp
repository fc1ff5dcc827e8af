// Times one start of a GUI program: from just before its fork to the moment its first real
// top-level window is mapped on the X server, polled every millisecond. Then, after the
// program has settled, reads its memory and asks it to close as a window manager would. A program
// that does not close is ended by force, with everything it started: it runs in a process
// group of its own, and the group is what the signals go to, so that a launcher (wine) that
// ended first leaves nothing behind.
// Usage: gui_startup_probe SETTLE_MS PROGRAM [ARGS...]
// Prints: mapped_ms=<elapsed> rss_kb=<VmRSS> pss_kb=<Pss> ended_by=close|terminate|kill
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMapPoll = std::chrono::milliseconds(1);
constexpr auto kExitPoll = std::chrono::milliseconds(10);
constexpr auto kGiveUp = std::chrono::seconds(20);
// A window program under Wine takes about 2 s to end after its window has closed.
constexpr auto kCloseWait = std::chrono::seconds(10);

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
    void operator()(void* data) const { XFree(data); }
};

long WindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) != Success) {
        return -1;
    }
    const std::unique_ptr<unsigned char, XFreer> owned(data);
    return count == 1 && format == 32 ? *reinterpret_cast<long*>(data) : -1;
}

struct ProgramWindow {
    Window window = None;
    pid_t owner = -1; // the process that made it: the program, or one its launcher started
};

// A viewable, managed-looking top-level window of a process of `group`; toolkits keep 1x1
// helpers mapped.
ProgramWindow FindMappedWindow(Display* display, pid_t group) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return {};
    }
    const std::unique_ptr<Window, XFreer> owned(children);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.override_redirect ||
            attributes.width <= 1 || attributes.height <= 1) {
            continue;
        }
        const auto owner = static_cast<pid_t>(WindowPid(display, children[i]));
        if (owner == group || (owner > 0 && getpgid(owner) == group)) {
            return {children[i], owner};
        }
    }
    return {};
}

// A field of a /proc/PID file such as status ("VmRSS:") or smaps_rollup ("Pss:"), in KiB.
long ProcFieldKb(pid_t pid, const char* file, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kb = -1;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

void RequestClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool GroupGone(pid_t group) {
    return kill(-group, 0) != 0 && errno == ESRCH;
}

// Until the program has ended and every other process of its group is gone.
bool WaitForGroupExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    bool reaped = false;
    while (Clock::now() < deadline) {
        reaped = reaped || waitpid(pid, nullptr, WNOHANG) == pid;
        if (reaped && GroupGone(pid)) {
            return true;
        }
        std::this_thread::sleep_for(kExitPoll);
    }
    return false;
}

// How the program ended: by the close request, as a user's would end it, or by force.
const char* EndProgram(Display* display, Window window, pid_t pid) {
    RequestClose(display, window);
    if (WaitForGroupExit(pid, kCloseWait)) {
        return "close";
    }
    kill(-pid, SIGTERM);
    if (WaitForGroupExit(pid, std::chrono::seconds(2))) {
        return "terminate";
    }
    kill(-pid, SIGKILL);
    WaitForGroupExit(pid, std::chrono::seconds(2));
    return "kill";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gui_startup_probe SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto settle = std::chrono::milliseconds(std::strtol(argv[1], nullptr, 10));
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "gui_startup_probe: cannot open the display\n");
        return 1;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Not our standard output: a program left running would hold the caller's pipe open.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    // Both sides set the group, so that it exists before either signals it.
    setpgid(pid, pid);
    ProgramWindow found;
    auto tick = start;
    while (found.window == None && Clock::now() - start < kGiveUp) {
        tick += kMapPoll;
        std::this_thread::sleep_until(tick);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "gui_startup_probe: %s ended without a window\n", argv[2]);
            kill(-pid, SIGKILL);
            return 1;
        }
        found = FindMappedWindow(display.get(), pid);
    }
    const auto mapped = Clock::now() - start;
    if (found.window == None) {
        kill(-pid, SIGKILL);
        WaitForGroupExit(pid, std::chrono::seconds(2));
        std::fprintf(stderr, "gui_startup_probe: no window from %s\n", argv[2]);
        return 1;
    }
    std::this_thread::sleep_for(settle);
    const long rss = ProcFieldKb(found.owner, "status", "VmRSS:");
    const long pss = ProcFieldKb(found.owner, "smaps_rollup", "Pss:");
    const char* ended = EndProgram(display.get(), found.window, pid);
    std::printf("mapped_ms=%.1f rss_kb=%ld pss_kb=%ld ended_by=%s\n",
                std::chrono::duration<double, std::milli>(mapped).count(), rss, pss, ended);
    return 0;
}
