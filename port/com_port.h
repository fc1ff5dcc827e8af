#pragma once

#include "platform/system.h"

#include <cstdint>

using PortTimeouts = sys::PortTimeouts;

// A serial port opened under a system-wide lock named after it, powered up while open.
class CComPort {
  public:
    static constexpr int kNameUnits = 8; // 7 characters and the terminator

    CComPort();
    ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    void SetLineParams(std::uint32_t baudRate, std::uint32_t dataBits, std::uint32_t parity,
                       std::uint32_t stopBits, std::uint32_t handshake);
    bool Open();
    bool Close();
    std::int32_t Read(std::uint8_t* buffer, std::int32_t length);
    bool Write(const std::uint8_t* data, std::int32_t length);
    std::int32_t GetInQueueCount();
    void DrainInput();

    // Port power, by the port's device bit.
    std::int32_t SetPowerState(std::int32_t state);
    std::int32_t QueryPowerState() const;

    sys::Handle m_hPort;
    char16_t m_szName[kNameUnits];
    std::uint32_t m_dwBaudRate;
    std::uint32_t m_bHandshake;
    std::uint8_t m_byDataBits;
    std::uint8_t m_byParity;
    std::uint8_t m_byStopBits;
    std::uint32_t m_dwLoggerPortSetting;
    PortTimeouts m_timeouts;
    std::int32_t m_nPowerState;
    std::uint32_t m_nBytesWritten;
    std::uint32_t m_nBytesRead;

  private:
    bool ApplyLineSettings();
};
