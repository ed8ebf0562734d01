#include "adapter_archivers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "confined_run.h"
#include "entry_names.h"
#include "extraction.h"

namespace navul {

namespace {

using adapters::Reader;

enum class Backend { Libarchive, ArjTool, None };

struct Library {
  std::string_view name;
  std::string_view entry;
  std::string_view versionQuery;
  Backend backend;
  // Accepted command prefixes and the reader each selects.
  std::array<std::pair<std::string_view, Reader>, 2> prefixes;
  std::size_t prefixCount;
};

constexpr std::array<Library, 8> kLibraries{{
    {"unlha32", "Unlha", "UnlhaGetVersion", Backend::Libarchive, {{{"x ", Reader::Lzh}, {}}}, 1},
    {"unzip32", "UnZip", "UnZipGetVersion", Backend::Libarchive, {{{"-xs ", Reader::Zip}, {}}}, 1},
    {"unarj32j", "Unarj", "UnarjGetVersion", Backend::ArjTool, {{{"x ", Reader::Lzh}, {}}}, 1},
    {"ish32", "IshEx", "IshGetVersion", Backend::None, {{{"", Reader::Lzh}, {}}}, 1},
    {"tar32", "Tar", "TarGetVersion", Backend::Libarchive,
     {{{"-zxvf ", Reader::TarGz}, {"-Gzxvf ", Reader::TarGzOrGz}}}, 2},
    {"cab32", "Cab", "CabGetVersion", Backend::Libarchive, {{{"-x ", Reader::Cab}, {}}}, 1},
    {"unrar32", "Unrar", "UnrarGetVersion", Backend::Libarchive, {{{"", Reader::Rar}, {}}}, 1},
    {"ftp32", "Ftp", "FtpGetVersion", Backend::None, {{{"", Reader::Lzh}, {}}}, 1},
}};

const Library* FindLibrary(std::string_view name) {
  for (const Library& library : kLibraries) {
    if (library.name == name) return &library;
  }
  return nullptr;
}

// Whether the library can be called on this machine; for ARJ, the tool it runs (looked up anew
// every time, so installing arj is noticed without a restart).
bool Available(const Library& library, std::string* tool = nullptr) {
  switch (library.backend) {
    case Backend::Libarchive:
      return true;
    case Backend::ArjTool: {
      // Without confinement the tool is not run at all: ARJ is then missing, as without arj and 7z.
      std::string found = adapters::FindArjTool();
      if (tool != nullptr) *tool = found;
      return !found.empty() && adapters::LandlockAbi() >= 1;
    }
    case Backend::None:
      return false;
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
  for (std::size_t p = 0; p < library.prefixCount; ++p) {
    const auto& [prefix, reader] = library.prefixes[p];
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

// Copies text into the output buffer, cut at a character boundary and NUL-terminated.
void PutOutput(const std::string& text, char* output, std::uint32_t outputSize) {
  if (output == nullptr || outputSize == 0) return;
  std::size_t length = std::min<std::size_t>(text.size(), outputSize - 1);
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(output, text.data(), length);
  output[length] = '\0';
}

std::string Hex(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
  return hex;
}

std::string Summary(const adapters::Tally& tally, std::uint32_t code) {
  std::string text = "extracted " + std::to_string(tally.written);
  if (tally.keptBack > 0) text += ", kept back (existing) " + std::to_string(tally.keptBack);
  if (tally.refused > 0) text += ", refused " + std::to_string(tally.refused);
  if (tally.encrypted > 0) text += ", encrypted " + std::to_string(tally.encrypted);
  if (tally.failed > 0) text += ", failed " + std::to_string(tally.failed);
  if (code != adapter_code::kSuccess) {
    text += "; error " + Hex(code);
    if (!tally.firstProblem.empty()) text += ": " + tally.firstProblem;
  }
  return text;
}

}  // namespace

AdapterArchivers::AdapterArchivers() : workers_(adapters::kAutoWorkers) {}
AdapterArchivers::~AdapterArchivers() = default;

ArchiverResult AdapterArchivers::Call(std::string_view library, std::string_view entry, bool /*passOwner*/,
                                      WindowHandle /*owner*/, const std::string& command, char* output,
                                      std::uint32_t outputSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  Progress progress;
  {
    std::lock_guard<std::mutex> progressLock(progressMutex_);
    progress = progress_;
  }
  ArchiverResult result;
  try {
    const Library* found = FindLibrary(library);
    std::string tool;
    if (found == nullptr || !Available(*found, &tool)) {
      result.status = ArchiverResult::Status::LibraryMissing;
      return result;
    }
    if (entry != found->entry) {
      result.status = ArchiverResult::Status::EntryMissing;
      return result;
    }
    result.status = ArchiverResult::Status::Called;
    const std::optional<Command> parsed = ParseCommand(*found, command);
    if (!parsed) {
      result.code = adapter_code::kBadCommand;
      result.failure = result.code;
      PutOutput("error " + Hex(result.code) + ": not a command of the form " + std::string(found->prefixes[0].first) +
                    "\"archive\" \"folder/\"",
                output, outputSize);
      return result;
    }
    const adapters::Tally tally =
        found->backend == Backend::ArjTool
            ? adapters::ExtractWithTool(tool, parsed->archive, parsed->folder, progress, &cancel_)
            : adapters::ExtractWithLibarchive(parsed->archive, parsed->folder, parsed->reader, progress, &cancel_,
                                                workers_.load());
    result.code = tally.Code();
    result.keptBack = tally.keptBack;
    result.refused = tally.refused;
    result.failure = tally.Failure();
    PutOutput(Summary(tally, result.code), output, outputSize);
  } catch (...) {
    result.status = ArchiverResult::Status::Called;
    result = ArchiverResult{ArchiverResult::Status::Called, adapter_code::kInternal, 0, 0, adapter_code::kInternal};
    PutOutput("error " + Hex(result.code) + ": internal error", output, outputSize);
  }
  return result;
}

bool AdapterArchivers::CallVersionQuery(std::string_view library, std::string_view entry) {
  try {
    const Library* found = FindLibrary(library);
    return found != nullptr && entry == found->versionQuery && Available(*found);
  } catch (...) {
    return false;
  }
}

void AdapterArchivers::SetProgress(Progress progress) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  progress_ = std::move(progress);
}

}  // namespace navul
