#include "fake_system.h"

#include "platform/logger_api.h"
#include "platform/standard_streams.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace fake {
namespace {

struct World {
    Behaviour behaviour;
    std::vector<std::string> log;
    sys::LineSettings applied{};
    sys::PortTimeouts timeouts{};
    std::array<std::uint8_t, logger::kDevice4StatusOffset + 4> statusBlock{};
};

World& TheWorld() {
    static World world;
    return world;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

void Record(const std::string& line) {
    TheWorld().log.push_back(line);
}

std::string Num(std::int64_t value) {
    return std::to_string(value);
}

} // namespace

Behaviour& Configure() {
    return TheWorld().behaviour;
}
const std::vector<std::string>& Log() {
    return TheWorld().log;
}
const sys::LineSettings& AppliedLineSettings() {
    return TheWorld().applied;
}
const sys::PortTimeouts& AppliedTimeouts() {
    return TheWorld().timeouts;
}
void Reset() {
    TheWorld() = World{};
}

} // namespace fake

namespace sys {

using fake::Configure;
using fake::Num;
using fake::Record;

Handle CreateNamedMutex(const char16_t* name) {
    Record("CreateNamedMutex " + fake::Narrow(name));
    return Configure().mutexHandle;
}

std::uint32_t WaitForObject(Handle handle, std::uint32_t milliseconds) {
    Record("WaitForObject " + Num(handle) + " " + Num(milliseconds));
    return Configure().waitResult;
}

bool ReleaseNamedMutex(Handle handle) {
    Record("ReleaseNamedMutex " + Num(handle));
    return true;
}

bool CloseHandle(Handle handle) {
    Record("CloseHandle " + Num(handle));
    return handle == Configure().mutexHandle || Configure().closeOk;
}

Handle OpenDevice(const char16_t* portName) {
    Record("OpenDevice " + fake::Narrow(portName));
    return Configure().deviceHandle;
}

bool SetQueueSizes(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    Record("SetQueueSizes " + Num(port) + " " + Num(inputBytes) + " " + Num(outputBytes));
    return true;
}

bool GetLineSettings(Handle port, LineSettings* settings) {
    Record("GetLineSettings " + Num(port) + " " + Num(settings->length));
    if (!Configure().getLineSettingsOk) {
        return false;
    }
    const std::uint32_t length = settings->length;
    *settings = fake::TheWorld().applied;
    settings->length = length;
    return true;
}

bool SetLineSettings(Handle port, const LineSettings* settings) {
    Record("SetLineSettings " + Num(port));
    if (!Configure().setLineSettingsOk) {
        return false;
    }
    fake::TheWorld().applied = *settings;
    return true;
}

bool SetPortTimeouts(Handle port, const PortTimeouts* timeouts) {
    Record("SetPortTimeouts " + Num(port));
    if (!Configure().setTimeoutsOk) {
        return false;
    }
    fake::TheWorld().timeouts = *timeouts;
    return true;
}

bool SetEventMask(Handle port, std::uint32_t mask) {
    Record("SetEventMask " + Num(port) + " " + Num(mask));
    return true;
}

bool PurgePort(Handle port, std::uint32_t flags) {
    Record("PurgePort " + Num(port) + " " + Num(flags));
    return true;
}

bool ClearLineErrors(Handle port, std::uint32_t* errors, QueueStatus* status) {
    Record("ClearLineErrors " + Num(port));
    *errors = 0;
    *status = QueueStatus{0, Configure().inQueue, 0};
    return true;
}

bool ReadPort(Handle port, void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    Record("ReadPort " + Num(port) + " " + Num(length));
    auto& reply = Configure().reply;
    const auto count = std::min<std::size_t>(length, reply.size());
    if (count > 0) {
        std::memcpy(buffer, reply.data(), count);
    }
    reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(count));
    *bytesRead = static_cast<std::uint32_t>(count);
    return true;
}

bool WritePort(Handle port, const void* data, std::uint32_t length, std::uint32_t* bytesWritten) {
    Record("WritePort " + Num(port) + " " + std::string(static_cast<const char*>(data), length));
    *bytesWritten = std::min(length, Configure().writeLimit);
    return Configure().writeOk;
}

std::uint32_t GetDevicePowerByName(const char16_t* deviceName, std::uint32_t flags,
                                   std::int32_t* state) {
    Record("GetDevicePowerByName " + fake::Narrow(deviceName) + " " + Num(flags));
    if (Configure().powerQueryResult == 0) {
        *state = Configure().powerQueryState;
    }
    return Configure().powerQueryResult;
}

std::string LastFailureReason() {
    return Configure().failureReason;
}

StreamWriteOutcome WriteStandardStream(StandardStream stream, std::string_view text) {
    std::FILE* const file = stream == StandardStream::kOutput ? stdout : stderr;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return {written ? StreamWriteOutcome::Result::kWritten : StreamWriteOutcome::Result::kFailed,
            0};
}

LineLoss LastLineLoss() {
    return {Configure().lostDevice, Configure().lostReason};
}

void CatchTerminationRequests() {
    Record("CatchTerminationRequests");
}

int TerminationRequest() {
    return Configure().terminationRequest;
}

} // namespace sys

namespace logger {

using fake::Configure;
using fake::Num;
using fake::Record;

std::int32_t SetDevicePower(std::uint32_t deviceBit, std::int32_t state, std::uint32_t flags) {
    Record("LoggerSetDevicePower " + Num(deviceBit) + " " + Num(state) + " " + Num(flags));
    return 1;
}

const std::uint8_t* StatusBlock() {
    Record("LoggerStatusBlock");
    auto& block = fake::TheWorld().statusBlock;
    std::memcpy(block.data() + kDevice4StatusOffset, &Configure().device4StatusWord, 4);
    return block.data();
}

std::int32_t ApplyPortSetting(sys::Handle port, std::uint32_t value) {
    Record("LoggerApplyPortSetting " + Num(port) + " " + Num(value));
    return 1;
}

} // namespace logger
