#pragma once
// ARJ archives for the tests: made by the installed arj, then with stored names rewritten by hand
// (arj itself would never store a hostile name). The header format is public: every header is
// 0x60 0xEA, a 16-bit size, the header, the CRC-32 of the header, then extended headers (a 16-bit
// size, 0 for none); a file's header is followed by its compressed data.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_program.h"

extern char** environ;

namespace arj_builder {

namespace fs = std::filesystem;

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
  return v;
}

inline void PutLe(std::string& out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct File {
  std::string name;  // with '/' between folders
  std::string data;
  mode_t mode = 0644;
  long long mtime = 1600000000;
};

// An archive of files made by `arj a -r` in work/src (extra switches such as "-gsecret" added).
inline std::string MakeArj(const fs::path& work, const std::vector<File>& files,
                           const std::vector<std::string>& extra = {}) {
  const fs::path src = work / "src";
  fs::create_directories(src);
  for (const File& f : files) {
    const fs::path path = src / f.name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << f.data;
    ::chmod(path.c_str(), f.mode);
    const timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  std::vector<std::string> argv{"arj", "a", "-r", "-y"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back((work / "made.arj").string());
  argv.push_back("*");
  if (!navul::test::RunQuietly(src, argv)) throw std::runtime_error("arj a failed");
  std::ifstream in(work / "made.arj", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  fs::remove_all(src);
  fs::remove(work / "made.arj");
  return all.str();
}

// The archive with the entry stored as `from` renamed to `to`: the header rebuilt around the new
// name, its size and CRC made right, so that only the name is hostile.
inline std::string RenameEntry(const std::string& archive, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t at = 0;
  bool main = true, renamed = false;
  for (;;) {
    if (Le(archive, at, 2) != 0xEA60) throw std::runtime_error("no ARJ header");
    const std::size_t size = Le(archive, at + 2, 2);
    if (size == 0) {
      out += archive.substr(at);
      break;
    }
    std::string header = archive.substr(at + 4, size);
    std::size_t next = at + 4 + size + 4;
    std::size_t ext;
    while ((ext = Le(archive, next, 2)) != 0) next += 2 + ext + 4;
    next += 2;
    const std::string extended = archive.substr(at + 4 + size + 4, next - (at + 4 + size + 4));
    const std::size_t first = static_cast<unsigned char>(header[0]);
    const std::size_t nameEnd = header.find('\0', first);
    if (!main && header.compare(first, nameEnd - first, from) == 0) {
      header = header.substr(0, first) + to + header.substr(nameEnd);
      renamed = true;
    }
    out += "\x60\xEA";
    PutLe(out, static_cast<std::uint32_t>(header.size()), 2);
    out += header;
    PutLe(out, Crc32(header), 4);
    out += extended;
    const std::size_t data = main ? 0 : Le(archive, at + 4 + 12, 4);
    out += archive.substr(next, data);
    at = next + data;
    main = false;
  }
  if (!renamed) throw std::runtime_error("no entry named " + from);
  return out;
}

}  // namespace arj_builder
