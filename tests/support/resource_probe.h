#pragma once

#include <string>
#include <vector>

// What a process holds that a leak would grow: descriptors, memory, lock files.
struct ResourceFigures {
    int openDescriptors = 0;
    long residentKiB = 0;  // VmRSS
    long anonymousKiB = 0; // RssAnon: heap and stacks, where lost memory shows
    int lockFiles = 0;
};

// Entries of the given directories whose names start with one of the prefixes.
int CountEntries(const std::vector<std::string>& directories,
                 const std::vector<std::string>& prefixes);

// The figures of this process now; lock files are those in the port layer's lock folders
// whose names start with one of `lockFilePrefixes`.
ResourceFigures MeasureResources(const std::vector<std::string>& lockFilePrefixes);

std::string Describe(const ResourceFigures& figures);
