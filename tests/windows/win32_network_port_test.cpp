// A network port through the seam on real Winsock: a ports file in a folder that %APPDATA%
// names for this process, and a raw TCP server on loopback in a thread of the test, which
// sends what a case says and closes when it says so.

#include <winsock2.h>

#include "platform/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One step of the server: bytes to send after a pause; `close` ends the connection there.
struct Step {
    int pauseMs;
    std::string bytes;
    bool close = false;
};

// Listens on a free loopback port and plays its steps to the one client it accepts.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::vector<Step> steps) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, steps = std::move(steps)] { Play(steps); });
    }
    ~ScriptedServer() { Finish(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned Port() const { return m_port; }

    // Waits for the connection to end; what the client sent.
    const std::string& Finish() {
        if (m_thread.joinable()) {
            ::closesocket(m_listener);
            m_thread.join();
        }
        return m_received;
    }

  private:
    void Play(const std::vector<Step>& steps) {
        const SOCKET client = ::accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            return;
        }
        bool closed = false;
        for (const Step& step : steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            ::send(client, step.bytes.data(), static_cast<int>(step.bytes.size()), 0);
            if (step.close) {
                closed = true;
                break;
            }
        }
        if (!closed) {
            // Reads until the client closes, so that the case decides when that is.
            char buffer[256];
            int got = 0;
            while ((got = ::recv(client, buffer, sizeof(buffer), 0)) > 0) {
                m_received.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::closesocket(client);
    }

    SOCKET m_listener = INVALID_SOCKET;
    unsigned m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

class Win32NetworkPort : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        m_folder =
            std::wstring(temp) + L"tarrowin-network-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        ::CreateDirectoryW((m_folder + L"\\tarrowin").c_str(), nullptr);
        wchar_t previous[MAX_PATH];
        const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", previous, MAX_PATH);
        m_previousAppData.assign(previous, length < MAX_PATH ? length : 0);
        ::SetEnvironmentVariableW(L"APPDATA", m_folder.c_str());
    }

    void TearDown() override {
        ::SetEnvironmentVariableW(L"APPDATA", m_previousAppData.c_str());
        ::DeleteFileW(File().c_str());
        ::RemoveDirectoryW((m_folder + L"\\tarrowin").c_str());
        ::RemoveDirectoryW(m_folder.c_str());
        ::WSACleanup();
    }

    std::wstring File() const { return m_folder + L"\\tarrowin\\ports.conf"; }

    // COM77: and COM78: lead to socket://127.0.0.1:PORT.
    // COM77: and COM78: lead to one server, COM78: by `otherSpelling` of its address.
    void MapTo(unsigned port, const std::string& otherSpelling = "127.0.0.1") {
        const std::string tail = ":" + std::to_string(port) + "\n";
        const std::string line =
            "COM77: socket://127.0.0.1" + tail + "COM78: socket://" + otherSpelling + tail;
        FILE* file = _wfopen(File().c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }

    sys::Handle Open(const sys::PortTimeouts& timeouts) {
        const sys::Handle port = sys::OpenDevice(u"COM77:");
        EXPECT_NE(port, sys::kInvalidHandle) << sys::LastFailureReason();
        EXPECT_TRUE(sys::SetPortTimeouts(port, &timeouts));
        return port;
    }

  private:
    std::wstring m_folder;
    std::wstring m_previousAppData;
};

struct ReadCase {
    const char* name;
    std::vector<Step> steps;
    sys::PortTimeouts timeouts;
    std::uint32_t wanted;
    std::string expected;
    long long atLeastMs; // when the read may end at the earliest
    long long beforeMs;  // and by when it must have ended
};

// The steps count from the connect; the read starts some 20 ms later, after the open has
// waited for a raw server that closes at once (one that is busy). Bounds leave room for that.
TEST_F(Win32NetworkPort, ReadsKeepTheIntervalAndTotalRulesAndEndAtAHangUp) {
    const ReadCase cases[] = {
        {"silence ends at the total limit", {}, {50, 0, 600, 0, 1000}, 10, "", 590, 1500},
        {"the interval ends the read after the last byte",
         {{150, "ab"}, {0, "c"}, {900, "late"}},
         {100, 0, 3000, 0, 1000},
         10,
         "abc",
         180,
         900},
        {"the count ends the read at once",
         {{100, "0123456789"}},
         {0, 0, 5000, 0, 1000},
         4,
         "0123",
         50,
         1000},
        {"a hang-up ends the read at once with what came",
         {{100, "xy", true}},
         {0, 0, 5000, 0, 1000},
         10,
         "xy",
         50,
         1000},
        {"bytes that trickle in keep the read going until the total limit",
         {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}, {100, "e"}},
         {150, 0, 430, 0, 1000},
         10,
         "abcd",
         420,
         900},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedServer server(c.steps);
        MapTo(server.Port());
        const sys::Handle port = Open(c.timeouts);
        std::string got(c.wanted, '\0');
        std::uint32_t count = 0;
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(sys::ReadPort(port, got.data(), c.wanted, &count));
        const long long ms = MsSince(start);
        got.resize(count);
        EXPECT_EQ(got, c.expected);
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.beforeMs);
        EXPECT_TRUE(sys::CloseHandle(port));
    }
}

TEST_F(Win32NetworkPort, WritesGoOutAsTheyAreAndTheHandleIsAPortOnly) {
    ScriptedServer server({});
    MapTo(server.Port());
    const std::string command("\x02R\xff\x00\r\n", 6);
    {
        const sys::Handle port = Open({50, 0, 500, 0, 1000});
        std::uint32_t written = 0;
        EXPECT_TRUE(sys::WritePort(port, command.data(), 6, &written));
        EXPECT_EQ(written, 6u);
        sys::QueueStatus status{};
        std::uint32_t errors = 7;
        EXPECT_TRUE(sys::ClearLineErrors(port, &errors, &status));
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(sys::WaitForObject(port, 0), sys::kWaitFailed);
        EXPECT_FALSE(sys::ReleaseNamedMutex(port));
        EXPECT_TRUE(sys::CloseHandle(port));
        EXPECT_FALSE(sys::CloseHandle(port));
        std::uint8_t byte = 0;
        std::uint32_t count = 0;
        EXPECT_FALSE(sys::ReadPort(port, &byte, 1, &count));
    }
    // Nothing but the data on a raw socket: no telnet, IAC as it is.
    EXPECT_EQ(server.Finish(), command);
}

TEST_F(Win32NetworkPort, TheServersLineIsHeldWhileOpenWhateverTheComNameSpellingAndThread) {
    const ScriptedServer server({});
    MapTo(server.Port(), "localhost");
    const sys::Handle first = Open({50, 0, 500, 0, 1000});
    EXPECT_EQ(sys::OpenDevice(u"COM78:"), sys::kInvalidHandle);
    const std::string held = "another program on this host has it open (the lock \"net 127.0.0.1:" +
                             std::to_string(server.Port()) + "\" is held)";
    EXPECT_NE(sys::LastFailureReason().find(held), std::string::npos) << sys::LastFailureReason();
    std::thread([first] { EXPECT_TRUE(sys::CloseHandle(first)); }).join();
    const sys::Handle second = sys::OpenDevice(u"COM78:");
    EXPECT_NE(second, sys::kInvalidHandle) << sys::LastFailureReason();
    EXPECT_TRUE(sys::CloseHandle(second));
}

TEST_F(Win32NetworkPort, AnOpenThatCannotConnectSaysWhy) {
    unsigned closedPort = 0;
    {
        const ScriptedServer gone({});
        closedPort = gone.Port();
        // A client that leaves at once lets the server end; its port then refuses.
        const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(closedPort));
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::closesocket(probe);
    }
    MapTo(closedPort);
    EXPECT_EQ(sys::OpenDevice(u"COM77:"), sys::kInvalidHandle);
    const std::string reason = sys::LastFailureReason();
    const std::string expected = "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": ";
    EXPECT_EQ(reason.substr(0, expected.size()), expected) << reason;
    EXPECT_GT(reason.size(), expected.size() + 5) << reason;
}

} // namespace
