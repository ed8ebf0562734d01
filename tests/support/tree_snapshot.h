#pragma once
// What a folder holds, for comparing whole trees: every name below it (links not followed, '/'
// between folders) with a description of the entry.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace navul::test {

using TreeSnapshot = std::map<std::string, std::string>;

enum class TreeDetail {
  // Files by their bytes, "<dir>" for folders, "-> target" for links, "<special>" for the rest.
  Contents,
  // Regular files only (a link to one counts), by their bytes.
  Files,
  // Every entry as "mode size" in octal and decimal, then " bytes" for a file or " -> target" for a link.
  Everything,
};

// Empty when root does not exist.
TreeSnapshot SnapshotTree(const std::filesystem::path& root, TreeDetail detail);

// The same with each entry described by describe(full path, its lstat), left out when it gives nothing.
using TreeDescriber = std::function<std::optional<std::string>(const std::string& path, const struct stat& st)>;
TreeSnapshot SnapshotTree(const std::filesystem::path& root, const TreeDescriber& describe);

}  // namespace navul::test
