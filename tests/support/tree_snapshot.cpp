/*
 * Turns a folder tree into a sorted map from relative path to description. Both public forms end
 * in one recursive walk that calls a describer for each entry it can lstat; the detail levels are
 * just a ready-made describer. Two trees can then be compared as plain maps.
 */
#include "tree_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace navul::test {

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  // readlink adds no terminator, so the length comes from its result; a failure gives an empty
  // target.
  return std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::optional<std::string> Describe(const std::string& full, const struct stat& st, TreeDetail detail) {
  switch (detail) {
    case TreeDetail::Contents:
      if (S_ISDIR(st.st_mode)) return "<dir>";
      if (S_ISLNK(st.st_mode)) return "-> " + LinkTarget(full);
      if (S_ISREG(st.st_mode)) return Bytes(full);
      return "<special>";
    case TreeDetail::Files: {
      // The walk's lstat describes a link itself, so stat is needed here to see what it leads to.
      // Dangling links and links to folders are left out.
      struct stat followed {};
      if (stat(full.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) return std::nullopt;
      return Bytes(full);
    }
    case TreeDetail::Everything: {
      std::ostringstream what;
      // A five-byte file holding hello with mode 0644 reads "100644 5 hello".
      what << std::oct << st.st_mode << std::dec << ' ' << st.st_size;
      if (S_ISREG(st.st_mode)) what << ' ' << Bytes(full);
      if (S_ISLNK(st.st_mode)) what << " -> " << LinkTarget(full);
      return what.str();
    }
  }
  return {};
}

void Walk(const std::string& root, const std::string& relative, const TreeDescriber& describe, TreeSnapshot& out) {
  DIR* dir = opendir(relative.empty() ? root.c_str() : (root + "/" + relative).c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Closed before descending, so a deep tree does not hold one open handle per level.
  closedir(dir);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + rel;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (std::optional<std::string> line = describe(full, st)) out[rel] = std::move(*line);
    // Folders are entered even when the describer left them out, or files below them would be lost
    // under Files. Links to folders are not, since st comes from lstat.
    if (S_ISDIR(st.st_mode)) Walk(root, rel, describe, out);
  }
}

}  // namespace

TreeSnapshot SnapshotTree(const std::filesystem::path& root, TreeDetail detail) {
  return SnapshotTree(root,
                      [detail](const std::string& full, const struct stat& st) { return Describe(full, st, detail); });
}

TreeSnapshot SnapshotTree(const std::filesystem::path& root, const TreeDescriber& describe) {
  TreeSnapshot tree;
  Walk(root.string(), "", describe, tree);
  return tree;
}

}  // namespace navul::test
