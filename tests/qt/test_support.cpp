/*
 * Builds the inputs Qt tests need and reads back results, with any failure to build an archive
 * reported as an exception. MakeArchive sends a tree of names and contents either to libarchive,
 * which writes entries straight from memory, or to the external lha program, which needs them as
 * real files first. MakeBigArchive has its own libarchive loop that repeats one block, so big
 * entries never have to exist in memory. The rest are small helpers for raw bytes, settings text
 * and finding programs on PATH.
 */
#include "test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace navul::test {

// Can be called repeatedly, since an existing application is kept. The platform variable has to be
// set before the constructor runs, because Qt picks its platform plugin there.
void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char name[] = "navul_qt_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the test process ends
}

namespace {

void Check(int status, archive* writer, const char* what) {
  // Anything but ARCHIVE_OK throws, so even a libarchive warning ends the test setup.
  if (status != ARCHIVE_OK) {
    throw std::runtime_error(std::string(what) + ": " +
                             (archive_error_string(writer) ? archive_error_string(writer) : "?"));
  }
}

void WriteWithLibarchive(const fs::path& target, ArchiveFormat format, const Tree& files) {
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::Zip) {
    Check(archive_write_set_format_zip(writer), writer, "zip");
    Check(archive_write_set_options(writer, "zip:hdrcharset=UTF-8"), writer, "charset");
  } else {
    Check(archive_write_add_filter_gzip(writer), writer, "gzip");
    Check(archive_write_set_format_pax_restricted(writer), writer, "tar");
  }
  // Format, filter and options have to be set before the archive is opened.
  Check(archive_write_open_filename(writer, target.c_str()), writer, "open");
  for (const auto& [name, content] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size must be known before the header is written, because the tar header carries it ahead
    // of the data.
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    Check(archive_write_header(writer, entry), writer, "header");
    if (!content.empty() &&
        archive_write_data(writer, content.data(), content.size()) != static_cast<la_ssize_t>(content.size())) {
      throw std::runtime_error("data");
    }
    archive_entry_free(entry);
  }
  // Closing writes out what is still buffered and the end of the archive, so a failure here counts
  // as much as one in the data.
  Check(archive_write_close(writer), writer, "close");
  archive_write_free(writer);
}

}  // namespace

void MakeBigArchive(const fs::path& target, ArchiveFormat format,
                    const std::vector<std::pair<std::string, std::uint64_t>>& files) {
  archive* writer = archive_write_new();
  if (format == ArchiveFormat::Zip) {
    Check(archive_write_set_format_zip(writer), writer, "zip");
    Check(archive_write_set_options(writer, "zip:compression-level=1"), writer, "level");
  } else {
    Check(archive_write_add_filter_gzip(writer), writer, "gzip");
    Check(archive_write_set_filter_option(writer, "gzip", "compression-level", "1"), writer, "level");
    Check(archive_write_set_format_pax_restricted(writer), writer, "tar");
  }
  Check(archive_write_open_filename(writer, target.c_str()), writer, "open");
  std::string block(1 << 20, '\0');
  // Puts one letter at the start of every 4096 bytes: offset 0 gets 'a', 4096 gets 'b', and 106496
  // (26 * 4096) gets 'a' again.
  for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>('a' + i / 4096 % 26);
  for (const auto& [name, size] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    Check(archive_write_header(writer, entry), writer, "header");
    // A size of 2.5 MiB is written as 1 MiB, 1 MiB and 0.5 MiB; a size of 0 writes only the
    // header. Since done < size holds inside the loop, size - done cannot wrap around.
    for (std::uint64_t done = 0; done < size; done += block.size()) {
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
      if (archive_write_data(writer, block.data(), part) != static_cast<la_ssize_t>(part))
        throw std::runtime_error("data");
    }
    archive_entry_free(entry);
  }
  Check(archive_write_close(writer), writer, "close");
  archive_write_free(writer);
}

namespace {

// lha adds the files of a folder as the folder holds them.
void WriteWithLha(const fs::path& target, const Tree& files) {
  // Staging sits beside the target: out.lzh is staged in out.lzh.files.
  const fs::path staging = target.parent_path() / (target.filename().string() + ".files");
  fs::create_directories(staging);
  std::vector<std::string> names;
  for (const auto& [name, content] : files) {
    fs::create_directories((staging / name).parent_path());
    WriteBytes(staging / name, content);
    names.push_back(name);
  }
  const pid_t child = fork();
  if (child == 0) {
    // Working from inside staging lets the names be passed relative to it. The child leaves
    // through _exit, so it never runs the parent's exit handlers or flushes its copied buffers.
    if (chdir(staging.c_str()) != 0) _exit(127);
    std::vector<std::string> args{"lha", "-aq", fs::absolute(target).string()};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    // These pointers refer into args, so args must not change once they are taken.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("lha", argv.data());
    _exit(127);
  }
  int status = 0;
  // lha reads the staged files until it exits, so staging is removed only after the wait, and
  // before the status check so that a failed run leaves none behind.
  waitpid(child, &status, 0);
  fs::remove_all(staging);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("lha failed");
}

}  // namespace

void MakeArchive(const fs::path& archive, ArchiveFormat format, const Tree& files) {
  if (format == ArchiveFormat::Lzh) {
    WriteWithLha(archive, files);
  } else {
    WriteWithLibarchive(archive, format, files);
  }
}

Tree ReadTree(const fs::path& folder) { return SnapshotTree(folder, TreeDetail::Files); }

std::string ReadBytes(const fs::path& file) {
  // Binary mode keeps line endings as they are; a file that cannot be opened reads as an empty
  // string.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string SettingsBytes(const std::vector<std::string>& history, int check1, int check2, int check3) {
  std::string bytes;
  // Folders past the 21st are dropped and nothing is escaped. With history {"/a"} and values 1, 0,
  // 2 the result is "/a" in quotes, 20 lines of empty quotes, then 1, 0 and 2, each ended by CRLF.
  for (std::size_t i = 0; i < 21; ++i) bytes += "\"" + (i < history.size() ? history[i] : "") + "\"\r\n";
  for (const int value : {check1, check2, check3}) bytes += std::to_string(value) + "\r\n";
  return bytes;
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty and relative PATH entries are skipped, so the answer does not depend on the current
    // folder.
    if (!folder.empty() && folder.front() == '/' && access((fs::path(folder) / program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace navul::test
