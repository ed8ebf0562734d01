#pragma once
// Drives navul.exe from outside, as a user would: starts it with dropped paths, finds its windows by
// caption and its controls by class and text, presses and types with window messages, and reads
// what the stand-in archiver DLLs logged.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace navul::test {

// A fresh folder for one test: app\ holds navul.exe and the DLLs the test wants, dl\ the archives.
class Scratch {
 public:
  explicit Scratch(const std::wstring& name);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::wstring& Root() const { return root_; }
  std::wstring App() const { return root_ + L"\\app"; }
  std::wstring Dl() const { return root_ + L"\\dl"; }
  std::wstring Log() const { return root_ + L"\\standins.log"; }
  std::wstring Settings() const { return App() + L"\\NAVUL.UAC"; }

  // Copies navul.exe into app\.
  void InstallProgram() const;
  // Copies a stand-in DLL ("full" or "noversion" set) into folder.
  void InstallStandin(const std::wstring& library, const std::wstring& folder, const wchar_t* set = L"full") const;
  // Makes a small file (and its folder) and returns its path.
  std::wstring MakeFile(const std::wstring& path) const;

 private:
  std::wstring root_;
};

// A started navul.exe; ended by handle when the test leaves it running.
class Navul {
 public:
  // commandLine holds the arguments after the program's path, quoted as the shell quotes them.
  Navul(const Scratch& scratch, const std::wstring& arguments, const std::wstring& currentFolder = L"");
  ~Navul();
  Navul(const Navul&) = delete;
  Navul& operator=(const Navul&) = delete;

  // The visible top-level window of this process with the caption, or nullptr after the timeout.
  HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs = 15000) const;
  // The top-level window of this process with the caption, shown or not.
  HWND FindWindowOfProcess(const std::wstring& caption) const;
  // The exit code, or nothing when the process still runs after the timeout.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs = 15000) const;
  bool Running() const;
  DWORD Id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_{};
};

// The first child of parent (at any depth) of the class whose text is text (any text when null).
HWND FindControl(HWND parent, const std::wstring& className, const wchar_t* text = nullptr);
std::wstring TextOf(HWND window);
void SetText(HWND window, const std::wstring& text);
int CheckValue(HWND box);
// Clicks and waits until the window has handled it (for controls that do not end the program).
void Click(HWND button);
// Clicks without waiting (for buttons that may end the program).
void PostClick(HWND button);
void PostKey(HWND window, UINT key);
std::vector<std::wstring> ComboItems(HWND combo);
std::vector<std::wstring> ListItems(HWND list);
// The clipboard's text; nothing when it holds none.
std::optional<std::wstring> ClipboardText();
// Puts a text on the clipboard (to see that a copy replaced it).
void SetClipboardText(const std::wstring& text);
// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child);
// Polls until the condition holds or the timeout passes.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = 10000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() > end) return false;
    Sleep(10);
  }
}

// One logged call: library, entry, owner, command (hex), size, output, module.
using LogEntry = std::map<std::string, std::string>;
std::vector<LogEntry> ReadLog(const std::wstring& path);

std::optional<std::string> ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool IsFolder(const std::wstring& path);
bool Exists(const std::wstring& path);

// Starts a program of the host system (Wine starts ELF programs natively, but neither waits for them
// nor tells their exit code: the caller looks for the program's work).
bool RunHostProgram(const std::wstring& program, const std::wstring& arguments);
// The host path of a Windows path under Wine; empty elsewhere.
std::wstring HostPath(const std::wstring& path);

// Under Wine run as root, folders in root as another user of the host could leave them: shared\ that
// everybody may write, theirs\ of host user 4242, mine\ of this user; in shared\ the host links
// planted (to theirs\) and mine (to mine\) and the real folder real\ of user 4242; in private\ (only
// this user's) the links planted (to theirs\) and via (to shared\). Wine shows a host link with the
// owner of its target, so planted belongs to someone else. The links go again with the object.
class PlantedLinks {
 public:
  explicit PlantedLinks(const std::wstring& root);
  ~PlantedLinks();
  PlantedLinks(const PlantedLinks&) = delete;
  PlantedLinks& operator=(const PlantedLinks&) = delete;

  // Empty when the folders were made; else why not.
  const std::string& Missing() const { return missing_; }
  std::wstring Shared() const { return root_ + L"\\shared"; }
  std::wstring Private() const { return root_ + L"\\private"; }
  std::wstring Theirs() const { return root_ + L"\\theirs"; }
  std::wstring Mine() const { return root_ + L"\\mine"; }

 private:
  // Runs the shell's script in root and waits for its exit status; nothing when it never came.
  std::optional<std::string> RunScript(const std::wstring& script, const std::wstring& marker) const;

  std::wstring root_;
  std::string missing_;
  bool made_ = false;
};

// Bytes of the text in the ANSI code page (932 here); nothing when it has no exact form there.
std::optional<std::string> Ansi(const std::wstring& text);
std::string Hex(const std::string& bytes);
std::string HandleText(HWND window);
// The settings file's bytes for a list (up to 21 entries) and the three option values.
std::string SettingsBytes(const std::vector<std::wstring>& list, int check1, int check2, int check3);

}  // namespace navul::test
