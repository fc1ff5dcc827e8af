#pragma once

#include "check_run.h"

#include <array>
#include <string_view>

// Why a check failed, as one word of a fixed set, so that alerts and scripts can tell a pulled
// adapter from a silent modem from a port in use without reading the free text. The same words
// name the JSON's "failure" and the label of tarrowin_check_failure.
namespace failure_kind {
constexpr std::string_view kNoPort = "no-port";
constexpr std::string_view kPermission = "permission";
constexpr std::string_view kBusy = "busy";
constexpr std::string_view kNotSerial = "not-serial";
constexpr std::string_view kRefused = "refused";
constexpr std::string_view kUnreachable = "unreachable";
constexpr std::string_view kNegotiation = "negotiation";
constexpr std::string_view kOpenFailed = "open-failed"; // none of the above: the error says
constexpr std::string_view kWriteFailed = "write-failed";
constexpr std::string_view kNoData = "no-data";
constexpr std::string_view kMismatch = "mismatch";
constexpr std::string_view kUnparsed = "unparsed";
constexpr std::string_view kLineLost = "line-lost";
// Only a caller that ends the check early gives these two: the check itself never does.
constexpr std::string_view kDeadline = "deadline";
constexpr std::string_view kInternal = "internal";

constexpr std::array<std::string_view, 15> kAll = {
    kNoPort,      kPermission,  kBusy,       kNotSerial,   kRefused,
    kUnreachable, kNegotiation, kOpenFailed, kWriteFailed, kNoData,
    kMismatch,    kUnparsed,    kLineLost,   kDeadline,    kInternal};
} // namespace failure_kind

// The report's failure kind; empty for a passed check.
std::string_view FailureKind(const CheckReport& report);

// The kind of an open failure, from the reason the port or network layer gave.
std::string_view OpenFailureKind(std::string_view reason);
