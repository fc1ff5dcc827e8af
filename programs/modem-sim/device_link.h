#pragma once

#include <string>

// The symbolic link that names the simulated port; removed when the simulator ends.
class DeviceLink {
  public:
    explicit DeviceLink(std::string path) : m_path(std::move(path)) {}
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Points the link at `target`, replacing an earlier link in one step so that a client
    // never finds the name missing. Refuses to replace anything that is not a link.
    bool PointAt(const std::string& target, std::string& error);

  private:
    std::string m_path;
    std::string m_target; // what we last pointed it at; empty until then
};
