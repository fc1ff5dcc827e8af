// A network line through the seam on Linux: a ports file in a config home of the test's own
// leads COM77: to a raw TCP listener on loopback that accepts and holds the connection.

#include "platform/system.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Accepts one client and keeps it until the test ends.
class HoldingServer {
  public:
    HoldingServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { m_client = ::accept(m_listener, nullptr, nullptr); });
    }
    ~HoldingServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_client);
        ::close(m_listener);
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    unsigned Port() const { return m_port; }

  private:
    int m_listener = -1;
    int m_client = -1;
    unsigned m_port = 0;
    std::thread m_thread;
};

class PlatformNetworkLine : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("TARROWIN_DEVICE_DIR");
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        const std::string folder = m_config.Path() + "/tarrowin";
        ::mkdir(folder.c_str(), 0700);
        std::ofstream(folder + "/ports.conf")
            << "COM77: socket://127.0.0.1:" << m_server.Port() << "\n";
        m_port = sys::OpenDevice(u"COM77:");
        ASSERT_NE(m_port, sys::kInvalidHandle) << sys::LastFailureReason();
    }
    void TearDown() override {
        EXPECT_TRUE(sys::CloseHandle(m_port));
        unsetenv("XDG_CONFIG_HOME");
    }

    sys::Handle m_port = sys::kInvalidHandle;

  private:
    TempDir m_config;
    HoldingServer m_server;
};

// A missing argument is refused as it is on a local line, and the failure reason does not
// claim that the open network port is no port.
TEST_F(PlatformNetworkLine, AMissingArgumentIsRefusedWithoutDenyingThePort) {
    std::uint32_t errors = 0;
    sys::QueueStatus status{};
    std::uint32_t count = 0;
    std::uint8_t buffer[4] = {};
    struct Case {
        const char* name;
        bool (*call)(sys::Handle, std::uint32_t&, sys::QueueStatus&, std::uint32_t&, std::uint8_t*);
    };
    const Case cases[] = {
        {"GetLineSettings", [](sys::Handle h, std::uint32_t&, sys::QueueStatus&, std::uint32_t&,
                               std::uint8_t*) { return sys::GetLineSettings(h, nullptr); }},
        {"SetLineSettings", [](sys::Handle h, std::uint32_t&, sys::QueueStatus&, std::uint32_t&,
                               std::uint8_t*) { return sys::SetLineSettings(h, nullptr); }},
        {"SetPortTimeouts", [](sys::Handle h, std::uint32_t&, sys::QueueStatus&, std::uint32_t&,
                               std::uint8_t*) { return sys::SetPortTimeouts(h, nullptr); }},
        {"ClearLineErrors without errors",
         [](sys::Handle h, std::uint32_t&, sys::QueueStatus& s, std::uint32_t&, std::uint8_t*) {
             return sys::ClearLineErrors(h, nullptr, &s);
         }},
        {"ClearLineErrors without status",
         [](sys::Handle h, std::uint32_t& e, sys::QueueStatus&, std::uint32_t&, std::uint8_t*) {
             return sys::ClearLineErrors(h, &e, nullptr);
         }},
        {"ReadPort without count",
         [](sys::Handle h, std::uint32_t&, sys::QueueStatus&, std::uint32_t&, std::uint8_t* b) {
             return sys::ReadPort(h, b, 4, nullptr);
         }},
        {"WritePort without data",
         [](sys::Handle h, std::uint32_t&, sys::QueueStatus&, std::uint32_t& c, std::uint8_t*) {
             return sys::WritePort(h, nullptr, 4, &c);
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        EXPECT_FALSE(one.call(m_port, errors, status, count, buffer));
        EXPECT_EQ(sys::LastFailureReason().find("is no open port"), std::string::npos)
            << sys::LastFailureReason();
    }
    // The same calls with their arguments all work on it.
    const sys::PortTimeouts timeouts{0, 0, 1, 0, 100};
    EXPECT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    EXPECT_TRUE(sys::ClearLineErrors(m_port, &errors, &status));
    EXPECT_TRUE(sys::ReadPort(m_port, buffer, 4, &count));
    EXPECT_EQ(count, 0u);
}

} // namespace
