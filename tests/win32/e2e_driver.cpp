/*
 * Lets a test set up a private folder, start the program in it and work its windows from another
 * process. Scratch supplies the paths, Navul passes the log path on through the environment and
 * owns the process handles, and the free functions find controls and exchange messages with them.
 * Messages that need an answer go through one helper with a time limit, so a hung window cannot
 * block a test for good. Polling with WaitUntil covers what happens at its own pace: windows
 * appearing, the clipboard coming free, host scripts finishing.
 */
#include "e2e_driver.h"

#include <cstring>
#include <stdexcept>

namespace navul::test {

namespace {

// Host paths from the build, as this Windows process sees them (Wine maps drive Z: to /).
std::wstring FromBuild(const char* hostPath) {
  std::wstring path = L"Z:";
  for (const char* p = hostPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

// Works depth first, because RemoveDirectoryW takes only empty folders. Failures are ignored, and
// a folder that does not exist is simply passed over.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

void MakeFolders(const std::wstring& path) {
  // Starting at 3 skips the drive's "C:\". For C:\a\b the loop creates C:\a at i = 4 and C:\a\b at
  // i = 6. Folders that already exist just make the call fail, which is ignored, so repeated calls
  // do no harm.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
}

// Carries the criteria into the window callback and the match back out. The caption is only
// borrowed and has to outlive the search; found stays null when nothing matches.
struct ProcessWindowSearch {
  DWORD process;
  const std::wstring* caption;
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ProcessWindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // The owner is checked before the text, so no message is sent to, or waited for from, windows of
  // other processes. TRUE asks the enumeration to go on, FALSE ends it at the first match.
  if (owner != search->process) return TRUE;
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  if (TextOf(window) != *search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

struct ControlSearch {
  const std::wstring* className;
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ControlSearch*>(context);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // Class names are compared without regard to case, as Windows does, so "BUTTON" finds "Button".
  // The text is compared exactly, and is fetched only once the class fits.
  if (lstrcmpiW(name, search->className->c_str()) != 0) return TRUE;
  if (search->text && TextOf(window) != search->text) return TRUE;
  search->found = window;
  return FALSE;
}

// Gives up after five seconds, or sooner when the window is hung, and returns -1. That equals
// CB_ERR and LB_ERR, so callers handle a silent window and a refused request alike.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
  return static_cast<LRESULT>(result);
}

}  // namespace

Scratch::Scratch(const std::wstring& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root_ = std::wstring(temp) + L"navul-e2e-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
  // Process ids come round again, so a folder kept from an earlier run may bear the same name; it
  // is emptied out before use.
  RemoveTree(root_);
  MakeFolders(App());
  MakeFolders(Dl());
}

Scratch::~Scratch() {
  wchar_t keep[8];
  // The call returns 0 for an unset or empty variable. A value too long for the buffer returns the
  // size it needs, which still counts as a wish to keep the folder.
  if (GetEnvironmentVariableW(L"NAVUL_E2E_KEEP", keep, 8) == 0) RemoveTree(root_);
}

void Scratch::InstallProgram() const {
  const std::wstring program = FromBuild(NAVUL_E2E_PROGRAM);
  if (!CopyFileW(program.c_str(), (App() + L"\\navul.exe").c_str(), FALSE)) {
    throw std::runtime_error("navul.exe could not be copied");
  }
}

void Scratch::InstallStandin(const std::wstring& library, const std::wstring& folder, const wchar_t* set) const {
  const std::wstring source = FromBuild(NAVUL_E2E_STANDINS) + L"\\" + set + L"\\" + library + L".dll";
  MakeFolders(folder);
  if (!CopyFileW(source.c_str(), (folder + L"\\" + library + L".dll").c_str(), FALSE)) {
    throw std::runtime_error("a stand-in DLL could not be copied");
  }
}

std::wstring Scratch::MakeFile(const std::wstring& path) const {
  // Needs a path with a backslash: the part before the last one is the folder to make.
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  WriteBytes(path, "not really an archive\r\n");
  return path;
}

Navul::Navul(const Scratch& scratch, const std::wstring& arguments, const std::wstring& currentFolder) {
  // Must come before CreateProcessW: the child gets a copy of this process's environment at that
  // moment. The variable stays set here until the next start replaces it.
  SetEnvironmentVariableW(L"NAVUL_STANDIN_LOG", scratch.Log().c_str());
  const std::wstring program = scratch.App() + L"\\navul.exe";
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into the command line, hence the modifiable buffer. The program path
  // is quoted in it because the temporary folder's path may contain spaces.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &info_)) {
    throw std::runtime_error("navul.exe could not be started");
  }
}

Navul::~Navul() {
  if (Running()) {
    TerminateProcess(info_.hProcess, 99);
    // Termination is asynchronous. Waiting lets the process let go of its files, so that a Scratch
    // destroyed after this object can delete them; declare the Scratch first.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

HWND Navul::FindWindowOfProcess(const std::wstring& caption) const {
  ProcessWindowSearch search{info_.dwProcessId, &caption, false, nullptr};
  EnumWindows(&MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Navul::WaitForWindow(const std::wstring& caption, DWORD timeoutMs) const {
  // The lambda returns true both for a match and for a process that has ended, so the answer is
  // taken from search.found and not from WaitUntil. A crash at startup thus gives nullptr at once
  // instead of using up the timeout.
  ProcessWindowSearch search{info_.dwProcessId, &caption, true, nullptr};
  WaitUntil(
      [&] {
        if (!Running()) return true;
        // FindWindowW finds the caption; the process id tells ours from another test's.
        for (HWND w = FindWindowW(nullptr, caption.c_str()); w;
             w = FindWindowExW(nullptr, w, nullptr, caption.c_str())) {
          // Called directly as a plain check of process, visibility and caption; its return value
          // matters only to EnumWindows.
          MatchProcessWindow(w, reinterpret_cast<LPARAM>(&search));
          if (search.found) return true;
        }
        return false;
      },
      timeoutMs);
  return search.found;
}

std::optional<DWORD> Navul::WaitForExit(DWORD timeoutMs) const {
  if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

// A zero timeout only polls: the process handle becomes signalled when the process ends.
bool Navul::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

HWND FindControl(HWND parent, const std::wstring& className, const wchar_t* text) {
  ControlSearch search{&className, text, nullptr};
  EnumChildWindows(parent, &MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TextOf(HWND window) {
  const LRESULT length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  // One extra character leaves room for the terminator, which WM_GETTEXT writes but does not
  // count. For "OK" the length is 2, the buffer 3 and the copied count 2, to which the string is
  // cut back.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

void SetText(HWND window, const std::wstring& text) {
  Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Gives 0 for unchecked, 1 for checked, 2 for indeterminate, and -1 when the box did not answer in
// time.
int CheckValue(HWND box) { return static_cast<int>(Send(box, BM_GETCHECK, 0, 0)); }

void Click(HWND button) { Send(button, BM_CLICK, 0, 0); }

void PostClick(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PostKey(HWND window, UINT key) {
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  // The low word is a repeat count of 1 and the scan code starts at bit 16. Bits 30 and 31 mark
  // the key as previously down and now released. Enter, scan code 0x1C, gives 0x001C0001 down and
  // 0xC01C0001 up.
  PostMessageW(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
  PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> items;
  const LRESULT count = Send(combo, CB_GETCOUNT, 0, 0);
  // A failed count is -1, so the loop does not run and the list is empty. An item that cannot be
  // read is kept as an empty string, so positions still match the control's indexes.
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const LRESULT copied = Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
    item.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    items.push_back(item);
  }
  return items;
}

// Works as ComboItems does, with the list box's own messages.
std::vector<std::wstring> ListItems(HWND list) {
  std::vector<std::wstring> items;
  const LRESULT count = Send(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const LRESULT copied = Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
    item.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    items.push_back(item);
  }
  return items;
}

RECT RectInParent(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // Treats the rectangle as its two corner points and maps both from the screen, which the null
  // window stands for.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Each non-empty line becomes one entry, its fields parted by tabs. A missing file gives no
// entries, and a last line without a newline still counts.
std::vector<LogEntry> ReadLog(const std::wstring& path) {
  std::vector<LogEntry> entries;
  const std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) return entries;
  std::size_t start = 0;
  while (start < bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    const std::string line = bytes->substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    LogEntry entry;
    std::size_t fieldStart = 0;
    while (fieldStart <= line.size()) {
      std::size_t fieldEnd = line.find('\t', fieldStart);
      if (fieldEnd == std::string::npos) fieldEnd = line.size();
      const std::string field = line.substr(fieldStart, fieldEnd - fieldStart);
      const std::size_t equals = field.find('=');
      // Only the first '=' splits, so "output=a=b" stores "a=b" under output. Fields without one
      // are dropped, and a repeated key keeps its last value.
      if (equals != std::string::npos) entry[field.substr(0, equals)] = field.substr(equals + 1);
      fieldStart = fieldEnd + 1;
    }
    entries.push_back(entry);
  }
  return entries;
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
  // Sharing for writing lets the file be read while another process still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(file);
  return ok && wrote == bytes.size();
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> Ansi(const std::wstring& text) {
  // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return std::string();
  BOOL usedDefault = FALSE;
  // The first call only measures, the second fills the buffer. Best-fit mapping is off so that a
  // character is not quietly swapped for a similar one; it sets usedDefault instead.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, &usedDefault);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, &usedDefault);
  if (usedDefault) return std::nullopt;
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up could be negative and index outside the digits; 0x8F
    // gives "8f".
    const auto b = static_cast<unsigned char>(c);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::optional<std::wstring> ClipboardText() {
  // Another program may hold the clipboard for a moment.
  if (!WaitUntil([] { return OpenClipboard(nullptr) != 0; }, 2000)) return std::nullopt;
  std::optional<std::wstring> text;
  // The handle stays the clipboard's property: it is unlocked but not freed, and the text is
  // copied out before closing.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = std::wstring(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::wstring& text) {
  if (!WaitUntil([] { return OpenClipboard(nullptr) != 0; }, 2000)) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    // On success the system owns the memory, so it is freed here only when the call fails.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

bool RunHostProgram(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = program + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // The result of the wait is not used: true means that the program was started, not that it
  // finished or succeeded.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::wstring HostPath(const std::wstring& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  // Looked up at run time because only Wine's kernel32 exports it; on Windows itself the lookup
  // gives null and the path comes back empty.
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return std::wstring();
  char* name = unixName(path.c_str());
  if (name == nullptr) return std::wstring();
  std::wstring wide(name, name + lstrlenA(name));  // the scratch folder's name is ASCII
  // The returned name was allocated on the process heap and belongs to the caller.
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

PlantedLinks::PlantedLinks(const std::wstring& root) : root_(root) {
  const std::wstring host = HostPath(root);
  if (host.empty()) {
    missing_ = "no host system under this one";
    return;
  }
  // The steps are joined by &&, so the first failure decides the status. chown -h changes the
  // links themselves instead of their targets.
  const std::optional<std::string> status = RunScript(
      L"mkdir -p shared/real private theirs mine && chmod 777 shared && chmod 755 private && "
      L"chown 4242 theirs shared/real && ln -s ../theirs shared/planted && ln -s ../mine shared/mine && "
      L"ln -s ../theirs private/planted && ln -s ../shared private/via && "
      L"chown -h 4242 shared/planted private/planted",
      L".made");
  // Set before the status is looked at: a script that failed halfway may have left links, and the
  // destructor has to remove those too.
  made_ = true;
  if (!status) missing_ = "the host's shell did not answer";
  if (status && *status != "0") missing_ = "folders of another host user need root";
}

// When root lies in a Scratch, this object must be destroyed first, so declare it after the
// Scratch.
PlantedLinks::~PlantedLinks() {
  // Left there, the links would be walked through when the scratch folder goes.
  if (made_) RunScript(L"rm -f shared/planted shared/mine private/planted private/via", L".gone");
}

// The script is placed inside a double-quoted argument, so it must not contain double quotes
// itself. The parentheses make $? the status of the script as a whole.
std::optional<std::string> PlantedLinks::RunScript(const std::wstring& script, const std::wstring& marker) const {
  const std::wstring host = HostPath(root_);
  const std::wstring written = host + L"/" + marker;
  // A marker left by an earlier run would be taken for this one's answer.
  DeleteFileW((root_ + L"\\" + marker).c_str());
  // Written under another name first: once the marker is there, it holds the whole status.
  if (!RunHostProgram(L"Z:\\bin\\sh", L"-c \"cd '" + host + L"' && (" + script + L"); echo $? >'" + written +
                                          L".tmp' && mv '" + written + L".tmp' '" + written + L"'\"")) {
    return std::nullopt;
  }
  std::optional<std::string> status;
  WaitUntil([&] {
    status = ReadBytes(root_ + L"\\" + marker);
    return status.has_value();
  });
  if (status) {
    while (!status->empty() && (status->back() == '\n' || status->back() == '\r')) status->pop_back();
    DeleteFileW((root_ + L"\\" + marker).c_str());
  }
  return status;
}

std::string HandleText(HWND window) {
  char text[32];
  // Padded to eight digits, so 0x1002A reads "0x0001002a". Window handles have only 32 significant
  // bits, so the cast loses nothing in a 64-bit process.
  wsprintfA(text, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
  return text;
}

std::string SettingsBytes(const std::vector<std::wstring>& list, int check1, int check2, int check3) {
  std::string bytes;
  // Exactly 21 quoted lines are written: a short list is filled up with "" and entries past the
  // 21st are left out. With the three values that makes 24 lines. An entry without an exact ANSI
  // form makes value() throw.
  for (std::size_t i = 0; i < 21; ++i) bytes += "\"" + (i < list.size() ? Ansi(list[i]).value() : "") + "\"\r\n";
  for (const int value : {check1, check2, check3}) bytes += std::to_string(value) + "\r\n";
  return bytes;
}

}  // namespace navul::test
