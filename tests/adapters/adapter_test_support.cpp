/*
 * Supplies the adapter tests with archives to extract and with helpers to run programs and inspect
 * files. The tar writers and the encrypted zip writer each set up a libarchive writer and hand it
 * to WriteItems, which opens the file, writes the entries and frees the writer; plain zips come
 * from a Python script and LZH files from LzhBytes. Text moves between wide strings and bytes
 * through Utf8, Wide and Encoded. Several helpers throw std::runtime_error when a fixture cannot
 * be made, so a test does not go on without it.
 */
#include "adapter_test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/archive_command.h"
#include "support/lzh_writer.h"
#include "support/tree_snapshot.h"

extern char** environ;

namespace navul::test {

// Takes each wchar_t as a whole code point, as the 32-bit wchar_t of Linux allows; surrogate pairs
// are not joined. U+3042 falls in the third range and gives the bytes E3 81 82.
std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte tells how many bytes follow, and each of those adds six bits: E3 81 82 goes from 3
// to C1 to 3042. Input is not validated: a stray continuation byte becomes a character of its own
// value, and a sequence cut off at the end gives the bits read so far.
std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = c;
    std::size_t extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07u, extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0Fu, extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1Fu, extra = 1;
    }
    for (std::size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    out += static_cast<wchar_t>(code);
    i += extra + 1;
  }
  return out;
}

// The text comes from BuildArchiverCommand, so a test uses the same command the core code builds.
// Any status but Ready throws.
std::string CommandFor(const std::string& archive, const std::string& folder) {
  const ArchiverCommand command = BuildArchiverCommand(Wide(archive), Wide(folder));
  if (command.status != ArchiverCommand::Status::Ready) throw std::runtime_error("no command for " + archive);
  return Utf8(command.text);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, just like an empty file; Exists tells the
// two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symlink whose target is missing still exists here.
  return lstat(path.c_str(), &st) == 0;
}

std::string CurrentFolder() {
  // Given a null buffer, getcwd allocates the result itself, which is why it is freed below; free
  // accepts the null of a failed call.
  char* path = getcwd(nullptr, 0);
  std::string out = path != nullptr ? path : "/";
  std::free(path);
  return out;
}

std::map<std::string, std::string> Tree(const std::string& root) { return SnapshotTree(root, TreeDetail::Contents); }

// Waits for the program to end and returns its exit code, or -1 when it could not be started or
// was ended by a signal. Standard error is inherited, so its messages stay visible in the test
// output. args must hold at least the program's name, which is looked up in PATH.
int RunProgram(const std::vector<std::string>& args, const std::string& workDir, const std::string& lcAll) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Leaves out the inherited LC_ALL so that the one added below is the only one; with two, a
    // lookup could find the old value. An empty lcAll passes the environment on unchanged.
    if (!lcAll.empty() && std::string(*e).rfind("LC_ALL=", 0) == 0) continue;
    env.emplace_back(*e);
  }
  if (!lcAll.empty()) env.push_back("LC_ALL=" + lcAll);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The folder is changed in the child alone; the test process stays where it is.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait, which is then repeated so that status is really filled in.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty element of PATH, which means the current folder to a shell, is skipped.
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

namespace {

void WriteItems(archive* a, const std::string& path, const std::vector<Item>& items);

}  // namespace

void WriteTarGz(const std::string& path, const std::vector<Item>& items) {
  archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  archive_write_add_filter_gzip(a);
  WriteItems(a, path, items);
}

void WriteTar(const std::string& path, const std::vector<Item>& items) {
  archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  WriteItems(a, path, items);
}

void WriteTar(const std::string& path, const std::vector<Item>& items, const char* format) {
  archive* a = archive_write_new();
  if (archive_write_set_format_by_name(a, format) != ARCHIVE_OK) {
    // WriteItems frees the writers it is given, so a path that throws before reaching it has to
    // free its own.
    archive_write_free(a);
    throw std::runtime_error(std::string("no tar format ") + format);
  }
  WriteItems(a, path, items);
}

void WriteEncryptedZip(const std::string& path, const std::vector<Item>& items, const std::string& encryption) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // The prefix addresses the option to the zip writer: "aes256" becomes "zip:encryption=aes256". A
  // method that this libarchive does not support is refused here, before a file is created.
  if (archive_write_set_options(a, ("zip:encryption=" + encryption).c_str()) != ARCHIVE_OK ||
      archive_write_set_passphrase(a, "secret") != ARCHIVE_OK) {
    // Copied before the writer is freed, because the message belongs to it.
    const std::string why = archive_error_string(a) != nullptr ? archive_error_string(a) : "no encryption";
    archive_write_free(a);
    throw std::runtime_error("cannot encrypt with " + encryption + ": " + why);
  }
  WriteItems(a, path, items);
}

namespace {

void WriteItems(archive* a, const std::string& path, const std::vector<Item>& items) {
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write " + path);
  for (const Item& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    // One fixed time for all entries, so that they do not depend on when the test runs.
    archive_entry_set_mtime(entry, 1600000000, 0);
    switch (item.kind) {
      case Item::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size has to be known before the header is written: tar stores it there, and
        // libarchive takes no more data than it announces.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
        break;
      case Item::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Item::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_copy_symlink(entry, item.link.c_str());
        break;
      case Item::Kind::Hardlink:
        // A hard link is a regular file entry with a link target and no data of its own. The item
        // it names should stand earlier in the list, so that it exists when the link is extracted.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_copy_hardlink(entry, item.link.c_str());
        break;
      case Item::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case Item::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
    }
    archive_write_header(a, entry);
    if (item.kind == Item::Kind::File && !item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace

void WriteGz(const std::string& path, const std::string& data) {
  archive* a = archive_write_new();
  // The raw format adds no headers of its own, so the gzip stream holds just the bytes of data. It
  // takes a single entry, which must be a regular file; the name is left unset because it would
  // not be stored.
  archive_write_set_format_raw(a);
  archive_write_add_filter_gzip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write " + path);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: as a signed char, a byte from 0x80 up would give a negative index.
  // 0xE3 becomes "e3".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void WriteZip(const std::string& path, const std::vector<std::string>& entries) {
  // A source folder set in the environment wins over the one compiled in.
  const char* source = std::getenv("NAVUL_SOURCE_DIR");
  const std::string script = source != nullptr ? std::string(source) + "/tests/adapters/make_zip.py"
                                               : std::string(NAVUL_ADAPTER_TESTS_DIR) + "/make_zip.py";
  std::vector<std::string> args{"python3", script, path};
  args.insert(args.end(), entries.begin(), entries.end());
  // The script runs in the root folder, so path has to be absolute.
  if (RunProgram(args, "/") != 0) throw std::runtime_error("make_zip.py failed for " + path);
}

void WriteLzh(const std::string& path, const std::vector<Item>& items) {
  std::vector<LzhFile> files;
  // Only name and data are passed on; an item's kind, mode and link have no effect here.
  for (const Item& item : items) files.push_back({item.name, item.data});
  WriteFile(path, LzhBytes(files));
}

Extraction Extract(const std::string& library, const std::string& entry, const std::string& command) {
  // Each extraction gets a new object, so nothing held in it carries over from one call to the
  // next.
  AdapterArchivers archivers;
  Extraction extraction;
  extraction.result = archivers.Call(CommandKind(library, entry, command), command, nullptr);
  return extraction;
}

std::string Cp932(const std::wstring& text) { return Encoded("CP932", text); }

std::string Encoded(const std::string& encoding, const std::wstring& text) {
  const std::string utf8 = Utf8(text);
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no " + encoding + " in iconv");
  // Leaves room for encodings longer than UTF-8: an ASCII letter takes 1 byte there but 2 in
  // UTF-16, and the 4 extra bytes can hold a byte order mark. If the output still does not fit,
  // iconv fails and the exception below is thrown.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  // Closed before the result is checked, so the descriptor is released on the failing path too.
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not " + encoding + ": " + utf8);
  // outLeft is what iconv did not use. U+3042 is 3 bytes in UTF-8, so out starts with 10; CP932
  // needs 2, 8 are left, and the size becomes 2.
  out.resize(out.size() - outLeft);
  return out;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes everywhere and a
  // failing test can be repeated.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
  mkdir(root.c_str(), 0755);
  // The map runs in name order, so a folder "a" is made before "a/b" is written. Each parent
  // folder needs its own "<dir>" entry, otherwise WriteFile throws; a file with exactly that
  // content cannot be made.
  for (const auto& [name, content] : files) {
    if (content == "<dir>") {
      mkdir((root + "/" + name).c_str(), 0755);
    } else {
      WriteFile(root + "/" + name, content);
    }
  }
}

}  // namespace navul::test
