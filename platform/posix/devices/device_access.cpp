#include "platform/posix/devices/device_access.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>

namespace posix_platform {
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

// The groups the group database gives an account, its primary one with them.
std::vector<gid_t> GroupsOf(const Account& account) {
    constexpr int kRounds = 8;
    int count = 32;
    std::vector<gid_t> groups;
    for (int round = 0; round < kRounds; ++round) {
        groups.resize(static_cast<std::size_t>(count));
        const int offered = count;
        if (::getgrouplist(account.name.c_str(), account.group, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        count = std::max(count, offered * 2);
    }
    return {account.group};
}

bool Grants(mode_t mode, mode_t bits) {
    return (mode & bits) == bits;
}

// The second number of a "Uid:" line: real, effective, saved, file system.
std::optional<unsigned long> EffectiveOf(std::istringstream& fields) {
    unsigned long real = 0;
    unsigned long effective = 0;
    return fields >> real >> effective ? std::optional<unsigned long>(effective) : std::nullopt;
}

} // namespace

Credentials AccountCredentials(uid_t user, gid_t fileGroup) {
    Credentials credentials{user, {fileGroup}};
    if (const std::optional<Account> account = AccountOf(user)) {
        const std::vector<gid_t> groups = GroupsOf(*account);
        credentials.groups.insert(credentials.groups.end(), groups.begin(), groups.end());
    }
    return credentials;
}

std::optional<Credentials> ProcessCredentials(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::optional<unsigned long> user;
    std::optional<unsigned long> group;
    Credentials credentials;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Uid:") {
            user = EffectiveOf(fields);
        } else if (key == "Gid:") {
            group = EffectiveOf(fields);
        } else if (key == "Groups:") {
            for (unsigned long supplementary = 0; fields >> supplementary;) {
                credentials.groups.push_back(static_cast<gid_t>(supplementary));
            }
        }
    }
    if (!user || !group) {
        return std::nullopt;
    }
    credentials.user = static_cast<uid_t>(*user);
    credentials.groups.push_back(static_cast<gid_t>(*group));
    return credentials;
}

bool MayOpenForReadWrite(const Credentials& who, const struct stat& device) {
    if (who.user == 0) {
        return true;
    }
    if (who.user == device.st_uid) {
        return Grants(device.st_mode, kOwnerReadWrite);
    }
    const bool member =
        std::find(who.groups.begin(), who.groups.end(), device.st_gid) != who.groups.end();
    return Grants(device.st_mode, member ? kGroupReadWrite : kOthersReadWrite);
}

std::string UserText(uid_t user) {
    const std::optional<Account> account = AccountOf(user);
    const std::string number = "user " + std::to_string(user);
    return account ? number + " (" + account->name + ")" : number;
}

} // namespace posix_platform
