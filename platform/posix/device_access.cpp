#include "device_access.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <vector>

namespace linux_platform {
namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;
constexpr std::size_t kLargestEntry = std::size_t{1} << 20;

struct Account {
    std::string name;
    gid_t group = 0;
};

std::optional<Account> AccountOf(uid_t user) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < kLargestEntry) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    return Account{found->pw_name, found->pw_gid};
}

// The groups the group database gives a user, the primary one with them.
bool MemberOf(const Account& account, gid_t group) {
    int count = 32;
    std::vector<gid_t> groups;
    for (int round = 0; round < 8; ++round) {
        groups.resize(static_cast<std::size_t>(count));
        const int wanted = count;
        if (::getgrouplist(account.name.c_str(), account.group, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        count = std::max(count, wanted * 2);
    }
    return false;
}

bool Grants(mode_t mode, mode_t bits) {
    return (mode & bits) == bits;
}

} // namespace

bool MayOpenForReadWrite(uid_t user, gid_t fileGroup, const struct stat& device) {
    if (user == 0) {
        return true;
    }
    if (user == device.st_uid) {
        return Grants(device.st_mode, kOwnerReadWrite);
    }
    const std::optional<Account> account = AccountOf(user);
    const bool member =
        fileGroup == device.st_gid || (account && MemberOf(*account, device.st_gid));
    return Grants(device.st_mode, member ? kGroupReadWrite : kOthersReadWrite);
}

std::string UserText(uid_t user) {
    const std::optional<Account> account = AccountOf(user);
    const std::string number = "user " + std::to_string(user);
    return account ? number + " (" + account->name + ")" : number;
}

} // namespace linux_platform
