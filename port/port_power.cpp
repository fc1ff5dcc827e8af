#include "port_power.h"

#include "com_port.h"
#include "platform/logger_api.h"

#include <cstring>

namespace {

constexpr char16_t kAsciiCaseBit = 0x20;

bool IsLetterAnyCase(char16_t unit, char16_t upper) {
    return unit == upper || unit == static_cast<char16_t>(upper | kAsciiCaseBit);
}

// Device names as the system's power query expects them: lower case.
const char16_t* const kComDeviceNames[] = {u"com1:", u"com2:", u"com3:", u"com4:", u"com5:",
                                           u"com6:", u"com7:", u"com8:", u"com9:"};
constexpr int kComDeviceCount = sizeof(kComDeviceNames) / sizeof(kComDeviceNames[0]);

const char16_t* DeviceNameOfBit(std::uint32_t deviceBit) {
    if (deviceBit == kLedDeviceBit) {
        return u"led1:";
    }
    for (int i = 0; i < kComDeviceCount; ++i) {
        if (deviceBit == (kCom1DeviceBit << i)) {
            return kComDeviceNames[i];
        }
    }
    return nullptr;
}

bool Device4PoweredOn() {
    std::uint32_t word = 0;
    std::memcpy(&word, logger::StatusBlock() + logger::kDevice4StatusOffset, sizeof(word));
    return (word & logger::kDevice4StatusBit) != 0;
}

} // namespace

std::uint32_t PortDeviceBit(const char16_t* portName) {
    if (!IsLetterAnyCase(portName[0], u'C') || !IsLetterAnyCase(portName[1], u'O') ||
        !IsLetterAnyCase(portName[2], u'M')) {
        return 0;
    }
    const unsigned shift = (static_cast<unsigned>(portName[3]) - 49u) % 256u;
    constexpr unsigned kHighestShift = 26;
    return shift <= kHighestShift ? kCom1DeviceBit << shift : 0;
}

bool QueryDevicePower(std::uint32_t deviceBit, std::int32_t& state) {
    state = kPowerFullOn;
    if (deviceBit == kDevice4Bit) {
        state = Device4PoweredOn() ? kPowerFullOn : kPowerOff;
        return true;
    }
    const char16_t* deviceName = DeviceNameOfBit(deviceBit);
    if (deviceName == nullptr) {
        return false;
    }
    std::int32_t reported = kPowerFullOn;
    if (sys::GetDevicePowerByName(deviceName, sys::kPowerNameFlag, &reported) != 0) {
        return false;
    }
    state = reported;
    return true;
}

bool LoggerSetDevicePower(std::uint32_t deviceBit, std::int32_t state, std::uint32_t flags) {
    return logger::SetDevicePower(deviceBit, state, flags) != 0;
}

bool LoggerApplyPortSetting(sys::Handle port, std::uint32_t value) {
    return logger::ApplyPortSetting(port, value) != 0;
}

std::int32_t CComPort::QueryPowerState() const {
    const std::uint32_t deviceBit = PortDeviceBit(m_szName);
    if (deviceBit == 0) {
        return kPowerFullOn;
    }
    std::int32_t state = kPowerFullOn;
    QueryDevicePower(deviceBit, state);
    return state;
}

std::int32_t CComPort::SetPowerState(std::int32_t state) {
    const std::int32_t previous = m_nPowerState;
    if (state == previous) {
        return previous;
    }
    const std::uint32_t deviceBit = PortDeviceBit(m_szName);
    if (deviceBit != 0) {
        LoggerSetDevicePower(deviceBit, state, kPowerSwitchFlags);
    }
    m_nPowerState = state;
    return previous;
}
