// Sends a window the window manager's ping (_NET_WM_PING) COUNT times, INTERVAL_MS apart, and
// prints each round trip in milliseconds, or "none" when no answer came within a second.
// Run it on a display without a window manager: the answer goes to the root window.
// Usage: gui_ping_probe WINDOW COUNT INTERVAL_MS
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct Ping {
    Display* display;
    Window window;
    Atom protocols;
    Atom ping;
};

void SendPing(const Ping& ping, long stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ping.window;
    event.xclient.message_type = ping.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping.ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(ping.window);
    XSendEvent(ping.display, ping.window, False, NoEventMask, &event);
    XFlush(ping.display);
}

bool IsAnswer(const Ping& ping, const XEvent& event, long stamp) {
    return event.type == ClientMessage && event.xclient.message_type == ping.protocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == ping.ping &&
           event.xclient.data.l[1] == stamp;
}

bool WaitForAnswer(const Ping& ping, long stamp, Clock::time_point deadline) {
    const int fd = ConnectionNumber(ping.display);
    while (Clock::now() < deadline) {
        while (XPending(ping.display) > 0) {
            XEvent event;
            XNextEvent(ping.display, &event);
            if (IsAnswer(ping, event, stamp)) {
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        timeval timeout{0, static_cast<suseconds_t>(left.count() > 0 ? left.count() : 0)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        select(fd + 1, &readable, nullptr, nullptr, &timeout);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gui_ping_probe WINDOW COUNT INTERVAL_MS\n");
        return 2;
    }
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "gui_ping_probe: cannot open the display\n");
        return 1;
    }
    const Ping ping{display.get(), std::strtoul(argv[1], nullptr, 0),
                    XInternAtom(display.get(), "WM_PROTOCOLS", False),
                    XInternAtom(display.get(), "_NET_WM_PING", False)};
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    const long count = std::strtol(argv[2], nullptr, 10);
    const auto interval = std::chrono::milliseconds(std::strtol(argv[3], nullptr, 10));
    for (long stamp = 1; stamp <= count; ++stamp) {
        const Clock::time_point sent = Clock::now();
        SendPing(ping, stamp);
        if (WaitForAnswer(ping, stamp, sent + std::chrono::seconds(1))) {
            const std::chrono::duration<double, std::milli> took = Clock::now() - sent;
            std::printf("%.3f\n", took.count());
        } else {
            std::printf("none\n");
        }
        std::fflush(stdout);
        std::this_thread::sleep_until(sent + interval);
    }
    return 0;
}
