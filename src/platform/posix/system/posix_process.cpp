/*
 * Answers what the process was given: its arguments, the program's folder, the guide and the
 * settings folder, converted to wide text on the way out. The path rules sit in functions that
 * take the environment values or the folder as parameters; the PosixProcess methods read the
 * environment or /proc and pass the results in. HomeFolder is the shared fallback for both the
 * settings folder and a typed tilde.
 */
#include "posix_process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "native_path.h"

namespace navul {

namespace {

std::string HomeFolder(const char* home) {
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// mkdir -p; new folders are private, as the XDG folders should be.
void MakeFolders(const std::string& path) {
  // Starts at 1 to skip the root slash: /home/u/.config tries /home, /home/u, then the whole path,
  // when find gives npos. A folder already there is no error; another failure ends the attempt
  // silently.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

PosixProcess::PosixProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::vector<std::wstring> PosixProcess::Arguments() {
  std::vector<std::wstring> wide;
  wide.reserve(arguments_.size());
  for (const std::string& argument : arguments_) wide.push_back(WidePath(argument));
  return wide;
}

std::wstring PosixProcess::ExecutableFolder() {
  std::string path(4096, '\0');
  for (;;) {
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short and is read again with twice the room.
    const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
    if (got < 0) return L".";
    if (static_cast<std::size_t>(got) < path.size()) {
      path.resize(static_cast<std::size_t>(got));
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return L".";
  return WidePath(slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string GuideFileFor(const std::string& executableFolder) {
  // Installed with the program's data, not only in the doc folder, which minimal systems leave out.
  for (const char* relative : {"/../share/navul/navul.html", "/navul.html"}) {
    std::string candidate = executableFolder + relative;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Without the "..": the desktop is handed a plain path.
    if (char* resolved = ::realpath(candidate.c_str(), nullptr); resolved != nullptr) {
      candidate = resolved;
      std::free(resolved);
    }
    // When realpath fails, the unresolved path still names the file and is returned.
    return candidate;
  }
  return {};
}

std::wstring PosixProcess::GuideFile() { return WidePath(GuideFileFor(NativePath(ExecutableFolder()))); }

std::string SettingsFolderFor(const char* xdgConfigHome, const char* home) {
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  std::string base =
      xdgConfigHome != nullptr && xdgConfigHome[0] == '/' ? std::string(xdgConfigHome) : HomeFolder(home) + "/.config";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of / would give //navul, so it counts as empty here; /x// has become /x and gives
  // /x/navul.
  return (base == "/" ? std::string() : base) + "/navul";
}

std::wstring ExpandedFolderFor(const std::wstring& typed, const char* home) {
  if (typed.empty() || typed[0] != L'~' || (typed.size() > 1 && typed[1] != L'/')) return typed;
  std::string folder = HomeFolder(home);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (typed.size() == 1) return WidePath(folder);
  // The typed text keeps its slash: with home /home/u/, ~/a becomes /home/u plus /a; with home /,
  // just /a.
  return WidePath(folder == "/" ? std::string() : folder) + typed.substr(1);
}

std::wstring PosixProcess::ExpandedFolder(const std::wstring& typed) {
  return ExpandedFolderFor(typed, std::getenv("HOME"));
}

std::wstring PosixProcess::SettingsFolder() {
  const std::string folder = SettingsFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  MakeFolders(folder);  // so that the first save finds its folder
  return WidePath(folder);
}

}  // namespace navul
