#include "logger_model.h"
#include "platform/system.h"

namespace sys {

std::uint32_t GetDevicePowerByName(const char16_t* deviceName, std::uint32_t flags,
                                   std::int32_t* state) {
    constexpr std::uint32_t kErrorInvalidParameter = 87;
    constexpr std::uint32_t kErrorFileNotFound = 2;
    if (flags != kPowerNameFlag || state == nullptr) {
        return kErrorInvalidParameter;
    }
    const std::uint32_t deviceBit = logger::ModelDeviceBitOfName(deviceName);
    if (deviceBit == 0) {
        return kErrorFileNotFound;
    }
    *state = logger::ModelPowerState(deviceBit);
    return 0;
}

} // namespace sys
