#pragma once

#include <string>
#include <string_view>

// Puts `contents` into `directory`/`name` so that a reader sees the old file or the new one
// whole, never a part of either: a temporary file in the same folder, flushed to the disk,
// then renamed over the old one. On failure `error` holds a one-line reason and no temporary
// file is left behind.
bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           std::string_view contents, std::string& error);

// The folder ("." when none is given) and the file name of a path, as this system splits it.
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts SplitPath(const std::string& path);
