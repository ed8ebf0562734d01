#include "platform/posix/adapters/adapter_archivers.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/adapters/tool/confined_run.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/extraction.h"

namespace navul {

void ReadTimeZoneOnce() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

namespace {

// The adapters stand in for the libraries the kind table names: a library is there when a row names
// it, and every row of one library is extracted the same way.
struct Library {
  std::string_view name;
  std::string_view entry;
  std::string_view versionQuery;
  LinuxBackend backend;  // of its first row
};

std::optional<Library> FindLibrary(std::string_view name) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.library == name && AdmittedOn(kind, kThisProgram))
      return Library{kind.library, kind.entry, kind.versionQuery, kind.linuxBackend};
  }
  return std::nullopt;
}

// Whether the library can be called on this machine; for ARJ, the tool it runs (looked up anew
// every time, so installing arj is noticed without a restart).
bool Available(const Library& library, bool haveHelper, std::string* tool = nullptr) {
  switch (library.backend) {
    case LinuxBackend::ArjTool: {
      // Without confinement the tool is not run at all: ARJ is then missing, as without arj and 7z.
      std::string found = adapters::FindArjTool();
      if (tool != nullptr) *tool = found;
      return !found.empty() && adapters::LandlockAbi() >= 1;
    }
    case LinuxBackend::None:
      return false;
    case LinuxBackend::Lzh:
    case LinuxBackend::Zip:
    case LinuxBackend::Cab:
    case LinuxBackend::TarGz:
    case LinuxBackend::TarGzOrGz:
    case LinuxBackend::Rar:
    case LinuxBackend::SevenZip:
      return haveHelper;
  }
  return false;
}

struct Command {
  std::string archive;
  std::string folder;
};

// prefix "archive" "folder/", nothing more, nothing less.
std::optional<Command> ParseCommand(std::string_view prefix, const std::string& text) {
  if (text.find('\0') != std::string::npos || !adapters::IsValidUtf8(text)) return std::nullopt;
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view rest = std::string_view(text).substr(prefix.size());
  if (rest.size() < 2 || rest.front() != '"') return std::nullopt;
  const std::size_t archiveEnd = rest.find('"', 1);
  if (archiveEnd == std::string_view::npos || archiveEnd == 1) return std::nullopt;
  if (rest.compare(archiveEnd, 3, "\" \"") != 0) return std::nullopt;
  const std::size_t folderStart = archiveEnd + 3;
  const std::size_t folderEnd = rest.find('"', folderStart);
  if (folderEnd == std::string_view::npos || folderEnd + 1 != rest.size()) return std::nullopt;
  // An empty folder is the current one, as the Windows libraries take it: the own-folder destination
  // of an archive named without a folder gives one.
  if (folderEnd != folderStart && rest[folderEnd - 1] != '/') return std::nullopt;
  std::string folder(rest.substr(folderStart, folderEnd - folderStart));
  if (folder.empty()) folder = "./";
  return Command{std::string(rest.substr(1, archiveEnd - 1)), std::move(folder)};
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

AdapterArchivers::AdapterArchivers() : workers_(adapters::kAutoWorkers) {
  helper_.program = helper::FindReadingHelper();
}
AdapterArchivers::~AdapterArchivers() = default;

ArchiverResult AdapterArchivers::Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  Progress progress;
  PasswordPrompt prompt;
  {
    std::lock_guard<std::mutex> progressLock(progressMutex_);
    progress = progress_;
    prompt = prompt_;
  }
  helper::HelperSettings reading;
  {
    std::lock_guard<std::mutex> helperLock(helperMutex_);
    reading = helper_;
    confined_.reset();
  }
  ArchiverResult result;
  try {
    const std::optional<Library> found = FindLibrary(kind.library);
    std::string tool;
    if (!found || !Available(*found, !reading.program.empty(), &tool)) {
      result.status = ArchiverResult::Status::LibraryMissing;
      return result;
    }
    if (kind.entry != found->entry) {
      result.status = ArchiverResult::Status::EntryMissing;
      return result;
    }
    result.status = ArchiverResult::Status::Called;
    // Command prefixes are ASCII: the same bytes in every code page.
    const std::string prefix(kind.prefix.begin(), kind.prefix.end());
    const std::optional<Command> parsed = ParseCommand(prefix, command);
    if (!parsed) {
      result.code = adapter_code::kBadCommand;
      result.reason = "error " + Hex(result.code) + ": not a command of the form " + prefix + "\"archive\" \"folder/\"";
      return result;
    }
    if (kind.linuxBackend == LinuxBackend::None) {
      result.status = ArchiverResult::Status::LibraryMissing;
      return result;
    }
    // ARJ's tool runs confined on its own, and is started from here; every other reader runs in the
    // reading helper, which asks for passwords through this side's prompt.
    helper::HelperPasswords passwords{prompt, window, lastRight_ ? &*lastRight_ : nullptr, std::nullopt};
    std::optional<helper::Confinement> confined;
    const adapters::Tally tally =
        kind.linuxBackend == LinuxBackend::ArjTool
            ? adapters::ExtractWithTool(tool, parsed->archive, parsed->folder, progress, &cancel_)
            : helper::ExtractInHelper(Server(reading.program), reading.stall, parsed->archive, parsed->folder,
                                      kind.linuxBackend, progress, &cancel_, workers_.load(), &confined, &passwords);
    if (confined) {
      std::lock_guard<std::mutex> helperLock(helperMutex_);
      confined_ = confined;
    }
    // Several archives of one mail share their password: the next one tries it first.
    if (passwords.right) lastRight_ = std::move(passwords.right);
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
    bool haveHelper = false;
    {
      std::lock_guard<std::mutex> lock(helperMutex_);
      haveHelper = !helper_.program.empty();
    }
    return found && kind.versionQuery == found->versionQuery && Available(*found, haveHelper);
  } catch (...) {
    return false;
  }
}

helper::ReadingServer& AdapterArchivers::Server(const std::string& program) {
  if (!server_ || server_->program() != program) server_ = std::make_unique<helper::ReadingServer>(program);
  return *server_;
}

void AdapterArchivers::PrepareReading() {
  std::string program;
  {
    std::lock_guard<std::mutex> lock(helperMutex_);
    program = helper_.program;
  }
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (program.empty() || !lock.owns_lock()) return;
  Server(program).Prepare();
}

bool AdapterArchivers::AwaitReading() {
  std::lock_guard<std::mutex> lock(mutex_);
  return server_ && server_->AwaitReady();
}

void AdapterArchivers::SetReadingHelper(helper::HelperSettings settings) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  helper_ = std::move(settings);
}

std::optional<helper::Confinement> AdapterArchivers::LastConfinement() {
  std::lock_guard<std::mutex> lock(helperMutex_);
  return confined_;
}

void AdapterArchivers::SetPasswordPrompt(PasswordPrompt prompt) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  prompt_ = std::move(prompt);
}

void AdapterArchivers::ForgetPasswords() {
  std::lock_guard<std::mutex> lock(mutex_);
  lastRight_.reset();
}

void AdapterArchivers::SetProgress(Progress progress) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  progress_ = std::move(progress);
}

}  // namespace navul
