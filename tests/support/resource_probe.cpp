/*
 * Takes a snapshot of the descriptors, memory and lock files the current process has in use,
 * reading procfs and the lock folders. MeasureResources fills the record through CountEntries and
 * StatusFieldKiB, and Describe turns it into one line of text.
 */
#include "resource_probe.h"

#include "lock_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// For a line such as "VmRSS:   1234 kB", stol skips the blanks after the colon and stops at the
// unit, giving 1234. A field that is not found gives -1.
long StatusFieldKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

bool StartsWithAny(const std::string& name, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        // Searching backwards from position 0 tests the start of the name alone. An empty prefix
        // matches every name, which is how MeasureResources counts all descriptors.
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int CountEntries(const std::vector<std::string>& directories,
                 const std::vector<std::string>& prefixes) {
    int count = 0;
    for (const std::string& directory : directories) {
        std::error_code error;
        // The error_code forms keep a missing or unreadable directory from throwing; the loop just
        // ends and the next directory is counted.
        for (fs::directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error)) {
            count += StartsWithAny(it->path().filename().string(), prefixes) ? 1 : 0;
        }
    }
    return count;
}

ResourceFigures MeasureResources(const std::vector<std::string>& lockFilePrefixes) {
    ResourceFigures figures;
    // The iterator's own descriptor is among those counted, the same every time.
    figures.openDescriptors = CountEntries({"/proc/self/fd"}, {""});
    figures.residentKiB = StatusFieldKiB("VmRSS");
    figures.anonymousKiB = StatusFieldKiB("RssAnon");
    figures.lockFiles = CountEntries({"/var/lock", LockFolderInUse()}, lockFilePrefixes);
    return figures;
}

std::string Describe(const ResourceFigures& figures) {
    std::ostringstream text;
    text << figures.openDescriptors << " descriptors, VmRSS " << figures.residentKiB
         << " KiB, RssAnon " << figures.anonymousKiB << " KiB, " << figures.lockFiles
         << " lock files";
    return text.str();
}
