// Arbitrary command texts for every adapter entry. A text that is not exactly
// prefix "archive" "folder/" (an empty folder field meaning the current folder) is refused with the
// bad-command code and touches nothing; a text of that form writes nowhere but in its folder and in
// the folders made on the way to it as written. Runs in the sandbox of sandbox.h, so a command naming
// any folder at all is harmless.

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "result_invariants.h"
#include "sandbox.h"
#include "support/kinds.h"

namespace {

struct Library {
  const char* name;
  const char* entry;
  std::vector<std::string_view> prefixes;
};

// The Linux program's commands: those of the Windows one, and those of the kinds it alone reads.
const std::array<Library, 9> kLibraries{{
    {"unlha32", "Unlha", {"x "}},
    {"unzip32", "UnZip", {"-xs "}},
    {"unarj32j", "Unarj", {"x "}},
    {"ish32", "IshEx", {}},
    {"tar32", "Tar", {"-zxvf ", "-Gzxvf ", "-xvf ", "-Jxvf ", "-GJxvf ", "-jxvf ", "-Gjxvf ", "--zstd -Gxvf "}},
    {"cab32", "Cab", {"-x "}},
    {"unrar32", "Unrar", {"", "-x "}},
    {"ftp32", "Ftp", {}},
    {"un7z32", "Un7z", {"x "}},
}};

[[noreturn]] void Fail(const std::string& what, std::string_view command) {
  std::fprintf(stderr, "command invariant broken: %s\ncommand: [%.*s]\n", what.c_str(),
               static_cast<int>(command.size()), command.data());
  std::abort();
}

bool StrictUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, code = c & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
    i += n + 1;
  }
  return true;
}

// True when path is folder or lies below it (both absolute and normal).
bool Within(const std::string& path, const std::string& folder) {
  const std::string base = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  return path == base || base == "/" || path.rfind(base + "/", 0) == 0;
}

// The folder of a command of the exact form, or nothing.
std::optional<std::string> FolderOf(const Library& library, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  for (std::string_view prefix : library.prefixes) {
    if (text.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = text.substr(prefix.size());
    if (rest.size() < 2 || rest[0] != '"') continue;
    const std::size_t end = rest.find('"', 1);
    if (end == std::string_view::npos || end == 1 || rest.substr(end, 3) != "\" \"") continue;
    if (rest.size() < end + 4 || rest.back() != '"') continue;
    const std::string_view folder = rest.substr(end + 3, rest.size() - end - 4);
    if (folder.find('"') != std::string_view::npos) continue;
    // An empty folder is the current one, as the Windows libraries take it.
    if (folder.empty()) return std::string("./");
    if (folder.back() != '/') continue;
    return std::string(folder);
  }
  return std::nullopt;
}

void WriteArchive(const char* path, bool zip, bool raw) {
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    if (raw)
      archive_write_set_format_raw(a);
    else
      archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_open_filename(a, path);
  for (const char* name : {"d/", "d/f.txt", "g.txt"}) {
    if (raw && name[0] != 'g') continue;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    const bool dir = std::string_view(name).back() == '/';
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, dir ? 0 : 2);
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, "ok", 2);
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  sandbox::EnterOrDie(argc, argv, "64m");
  sandbox::fs::create_directories("/navul-fuzz/in");
  sandbox::fs::create_directories("/navul-fuzz/cwd");
  WriteArchive("/navul-fuzz/in/a.zip", true, false);
  WriteArchive("/navul-fuzz/in/a.tgz", false, false);
  WriteArchive("/navul-fuzz/in/a.gz", false, true);
  if (::chdir("/navul-fuzz/cwd") != 0) std::abort();
  sandbox::SetBaseline();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  static navul::AdapterArchivers archivers;
  const Library& library = kLibraries[data[0] % kLibraries.size()];
  const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
  // The adapters stand in for a library by its name and entry; the other columns are not theirs.
  navul::ArchiveKind kind = navul::test::RowOfCommand(library.name, command);
  kind.entry = library.entry;
  const navul::ArchiverResult result = archivers.Call(kind, command, nullptr);
  const std::optional<std::string> folder = FolderOf(library, command);
  const std::vector<std::string> changes = sandbox::Changes();

  if (library.prefixes.empty()) {
    if (result.status != navul::ArchiverResult::Status::LibraryMissing)
      Fail("a library without backend called", command);
  } else if (result.status == navul::ArchiverResult::Status::Called) {
    if (const char* broken = fuzz::BrokenResult(result)) Fail(broken, command);
    if (!folder && result.code != navul::adapter_code::kBadCommand) Fail("a command of another form taken", command);
    if (folder && StrictUtf8(command) && result.code == navul::adapter_code::kBadCommand)
      Fail("a command of the exact form refused", command);
    if (!folder && !changes.empty()) Fail("a refused command wrote " + changes.front(), command);
    if (folder) {
      std::error_code error;
      const std::string target = sandbox::fs::weakly_canonical(sandbox::fs::absolute(*folder), error).string();
      // The folder is made part by part as written, so "a/../b/" may make a on the way. Worked out
      // only when needed: it walks the file system once for every part.
      std::vector<std::string> way;
      bool wayKnown = false;
      for (const std::string& change : changes) {
        const std::string real = sandbox::fs::weakly_canonical(change, error).string();
        const bool below = Within(real, target);
        bool onTheWay = Within(target, real);
        if (!below && !onTheWay && !wayKnown) {
          for (std::size_t slash = folder->find('/'); slash != std::string::npos;
               slash = folder->find('/', slash + 1)) {
            way.push_back(
                sandbox::fs::weakly_canonical(sandbox::fs::absolute(folder->substr(0, slash + 1)), error).string());
          }
          wayKnown = true;
        }
        for (const std::string& part : way) onTheWay = onTheWay || Within(part, real);
        if (!below && !onTheWay) Fail("written outside the command's folder: " + change, command);
      }
    }
  }
  const bool wentWell = result.code == 0 && result.refused == 0 && result.keptBack == 0;
  if (result.status == navul::ArchiverResult::Status::Called && wentWell != result.reason.empty())
    Fail("a reason without an error, or an error without a reason", command);
  sandbox::Revert();
  return 0;
}
