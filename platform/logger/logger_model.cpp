#include "logger_model.h"

#include "platform/logger_api.h"

#include <array>
#include <cstring>
#include <map>

namespace logger {
namespace {

constexpr std::int32_t kOff = 4;
constexpr std::int32_t kFullOn = 0;
constexpr std::uint32_t kDevice4 = 4;
constexpr std::uint32_t kLed = 8;
constexpr std::uint32_t kCom1 = 32;
constexpr int kComPorts = 9;

std::map<std::uint32_t, std::int32_t>& PowerStates() {
    static std::map<std::uint32_t, std::int32_t> states;
    return states;
}

// Zero before the program starts, in no page until one is touched: filling 113 KiB at the
// first power query would cost every start a fault per page.
std::array<std::uint8_t, kDevice4StatusOffset + sizeof(std::uint32_t)> g_statusBlock;

bool IsKnownDevice(std::uint32_t deviceBit) {
    if (deviceBit == kDevice4 || deviceBit == kLed) {
        return true;
    }
    for (int i = 0; i < kComPorts; ++i) {
        if (deviceBit == (kCom1 << i)) {
            return true;
        }
    }
    return false;
}

void ShowDevice4InStatusBlock(std::int32_t state) {
    std::uint32_t word = state == kFullOn ? kDevice4StatusBit : 0;
    std::memcpy(g_statusBlock.data() + kDevice4StatusOffset, &word, sizeof(word));
}

bool NameEquals(const char16_t* name, const char* expected) {
    for (; *expected != 0; ++name, ++expected) {
        char16_t unit = *name;
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit + (u'a' - u'A'));
        }
        if (unit != static_cast<char16_t>(*expected)) {
            return false;
        }
    }
    return *name == 0;
}

} // namespace

std::int32_t ModelPowerState(std::uint32_t deviceBit) {
    const auto found = PowerStates().find(deviceBit);
    return found == PowerStates().end() ? kOff : found->second;
}

void ModelSetPowerState(std::uint32_t deviceBit, std::int32_t state) {
    PowerStates()[deviceBit] = state;
    if (deviceBit == kDevice4) {
        ShowDevice4InStatusBlock(state);
    }
}

std::uint32_t ModelDeviceBitOfName(const char16_t* deviceName) {
    if (NameEquals(deviceName, "led1:")) {
        return kLed;
    }
    char name[] = "com1:";
    for (int i = 0; i < kComPorts; ++i) {
        name[3] = static_cast<char>('1' + i);
        if (NameEquals(deviceName, name)) {
            return kCom1 << i;
        }
    }
    return 0;
}

std::int32_t SetDevicePower(std::uint32_t deviceBit, std::int32_t state, std::uint32_t) {
    if (!IsKnownDevice(deviceBit)) {
        return 0;
    }
    ModelSetPowerState(deviceBit, state);
    return 1;
}

const std::uint8_t* StatusBlock() {
    return g_statusBlock.data();
}

std::int32_t ApplyPortSetting(sys::Handle port, std::uint32_t) {
    return port != sys::kInvalidHandle ? 1 : 0;
}

} // namespace logger
