#pragma once
// What the Qt tests share: the application, temporary folders, archives made on the spot,
// settings files, and comparing extracted trees.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"
#include "support/tree_snapshot.h"

namespace navul::test {

namespace fs = std::filesystem;

// A QApplication on the offscreen platform unless the environment names another one.
void EnsureApplication();

// Entry names (UTF-8, '/'-separated) and contents.
using Tree = TreeSnapshot;

enum class ArchiveFormat { Zip, TarGz, Lzh };
// Writes an archive of the files with libarchive (ZIP with UTF-8 names, tar.gz) or lha (LZH).
void MakeArchive(const fs::path& archive, ArchiveFormat format, const Tree& files);

// An archive of big files (tar.gz or ZIP) that is quick to make: each of size bytes, mostly zeros.
void MakeBigArchive(const fs::path& archive, ArchiveFormat format,
                    const std::vector<std::pair<std::string, std::uint64_t>>& files);

// Every regular file under the folder, by its name relative to it.
Tree ReadTree(const fs::path& folder);

std::string ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const std::string& bytes);

// The 24 lines of a settings file: 21 quoted folders (missing ones empty), then the three values.
std::string SettingsBytes(const std::vector<std::string>& history, int check1, int check2, int check3);

// True when an executable of that name is on PATH.
bool OnPath(const char* program);

}  // namespace navul::test
