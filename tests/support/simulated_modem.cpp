/*
 * Runs a modem simulator that logs its received bytes to a file in a temporary directory, and
 * reads that file back on request.
 */
#include "simulated_modem.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

// WithLog uses m_logDir while m_sim is being built, so m_logDir must stay declared before m_sim.
SimulatedModem::SimulatedModem(int comNumber, std::vector<std::string> args)
    : m_sim(comNumber, WithLog(std::move(args))) {
    setenv("TARROWIN_DEVICE_DIR", m_sim.DeviceDir().c_str(), 1);
}

std::string SimulatedModem::Received() const {
    std::ifstream in(m_logDir.Path() + "/received", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SimulatedModem::WithLog(std::vector<std::string> args) const {
    args.push_back("--log");
    args.push_back(m_logDir.Path() + "/received");
    return args;
}
