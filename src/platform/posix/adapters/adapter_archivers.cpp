#include "adapter_archivers.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "confined_run.h"
#include "entry_names.h"
#include "extraction.h"

namespace navul {

void ReadTimeZoneOnce() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

namespace {

using adapters::Reader;

// The adapters stand in for the libraries the kind table names: one library for all its rows, each row
// adding the command prefix it is called with and the reader that prefix selects.
struct Library {
  std::string_view name;
  std::string_view entry;
  std::string_view versionQuery;
  LinuxBackend backend;  // of its first row; rows of one library share the way they are extracted
  std::vector<std::pair<std::string, Reader>> prefixes;
};

Reader ReaderOf(LinuxBackend backend) {
  switch (backend) {
    case LinuxBackend::ZipReader:
      return Reader::Zip;
    case LinuxBackend::CabReader:
      return Reader::Cab;
    case LinuxBackend::TarGzReader:
      return Reader::TarGz;
    case LinuxBackend::TarGzOrGzReader:
      return Reader::TarGzOrGz;
    case LinuxBackend::RarReader:
      return Reader::Rar;
    case LinuxBackend::LzhReader:
    case LinuxBackend::ArjTool:
    case LinuxBackend::None:
      break;
  }
  // The content decides the reader in the end; LZH is the start for the rest.
  return Reader::Lzh;
}

std::optional<Library> FindLibrary(std::string_view name) {
  std::optional<Library> library;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.library != name) continue;
    if (!library) library = Library{kind.library, kind.entry, kind.versionQuery, kind.linuxBackend, {}};
    // Command prefixes are ASCII: the same bytes in every code page.
    library->prefixes.emplace_back(std::string(kind.prefix.begin(), kind.prefix.end()), ReaderOf(kind.linuxBackend));
  }
  return library;
}

// Whether the library can be called on this machine; for ARJ, the tool it runs (looked up anew
// every time, so installing arj is noticed without a restart).
bool Available(const Library& library, std::string* tool = nullptr) {
  switch (library.backend) {
    case LinuxBackend::ArjTool: {
      // Without confinement the tool is not run at all: ARJ is then missing, as without arj and 7z.
      std::string found = adapters::FindArjTool();
      if (tool != nullptr) *tool = found;
      return !found.empty() && adapters::LandlockAbi() >= 1;
    }
    case LinuxBackend::None:
      return false;
    case LinuxBackend::LzhReader:
    case LinuxBackend::ZipReader:
    case LinuxBackend::CabReader:
    case LinuxBackend::TarGzReader:
    case LinuxBackend::TarGzOrGzReader:
    case LinuxBackend::RarReader:
      return true;
  }
  return false;
}

struct Command {
  Reader reader;
  std::string archive;
  std::string folder;
};

// prefix "archive" "folder/", nothing more, nothing less.
std::optional<Command> ParseCommand(const Library& library, const std::string& text) {
  if (text.find('\0') != std::string::npos || !adapters::IsValidUtf8(text)) return std::nullopt;
  for (const auto& [prefix, reader] : library.prefixes) {
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    if (rest.size() < 2 || rest.front() != '"') continue;
    const std::size_t archiveEnd = rest.find('"', 1);
    if (archiveEnd == std::string_view::npos || archiveEnd == 1) continue;
    if (rest.compare(archiveEnd, 3, "\" \"") != 0) continue;
    const std::size_t folderStart = archiveEnd + 3;
    const std::size_t folderEnd = rest.find('"', folderStart);
    if (folderEnd == std::string_view::npos || folderEnd + 1 != rest.size()) continue;
    // An empty folder is the current one, as the Windows libraries take it: the own-folder destination
    // of an archive named without a folder gives one.
    if (folderEnd != folderStart && rest[folderEnd - 1] != '/') continue;
    std::string folder(rest.substr(folderStart, folderEnd - folderStart));
    if (folder.empty()) folder = "./";
    return Command{reader, std::string(rest.substr(1, archiveEnd - 1)), std::move(folder)};
  }
  return std::nullopt;
}

std::string Hex(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  return hex;
}

// Empty on success; else the code and what went wrong first.
std::string Reason(const adapters::Tally& tally, std::uint32_t code) {
  if (code == adapter_code::kSuccess) return {};
  std::string text = "error " + Hex(code);
  if (!tally.firstProblem.empty()) text += ": " + tally.firstProblem;
  return text;
}

}  // namespace

AdapterArchivers::AdapterArchivers() : workers_(adapters::kAutoWorkers) {}
AdapterArchivers::~AdapterArchivers() = default;

ArchiverResult AdapterArchivers::Call(const ArchiveKind& kind, const std::string& command, WindowHandle /*window*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  Progress progress;
  {
    std::lock_guard<std::mutex> progressLock(progressMutex_);
    progress = progress_;
  }
  ArchiverResult result;
  try {
    const std::optional<Library> found = FindLibrary(kind.library);
    std::string tool;
    if (!found || !Available(*found, &tool)) {
      result.status = ArchiverResult::Status::LibraryMissing;
      return result;
    }
    if (kind.entry != found->entry) {
      result.status = ArchiverResult::Status::EntryMissing;
      return result;
    }
    result.status = ArchiverResult::Status::Called;
    const std::optional<Command> parsed = ParseCommand(*found, command);
    if (!parsed) {
      result.code = adapter_code::kBadCommand;
      result.reason = "error " + Hex(result.code) + ": not a command of the form " + found->prefixes.front().first +
                      "\"archive\" \"folder/\"";
      return result;
    }
    const adapters::Tally tally =
        found->backend == LinuxBackend::ArjTool
            ? adapters::ExtractWithTool(tool, parsed->archive, parsed->folder, progress, &cancel_)
            : adapters::ExtractWithLibarchive(parsed->archive, parsed->folder, parsed->reader, progress, &cancel_,
                                              workers_.load());
    if (tally.fatal == adapter_code::kCannotConfine) {
      // Nothing was run or written: to the user the library cannot be called, as without a tool.
      result = ArchiverResult{};
      result.status = ArchiverResult::Status::LibraryMissing;
      result.reason = tally.firstProblem;
      return result;
    }
    result.code = tally.Failure();
    result.keptBack = tally.keptBack;
    result.refused = tally.refused;
    result.reason = Reason(tally, tally.Code());
  } catch (...) {
    result = ArchiverResult{ArchiverResult::Status::Called, adapter_code::kInternal, 0, 0, {}};
    result.reason = "error " + Hex(result.code) + ": internal error";
  }
  return result;
}

bool AdapterArchivers::CallVersionQuery(const ArchiveKind& kind) {
  try {
    const std::optional<Library> found = FindLibrary(kind.library);
    return found && kind.versionQuery == found->versionQuery && Available(*found);
  } catch (...) {
    return false;
  }
}

void AdapterArchivers::SetProgress(Progress progress) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  progress_ = std::move(progress);
}

}  // namespace navul
