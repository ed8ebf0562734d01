/*
 * Implements the platform interfaces on plain public members, which a test fills before it runs
 * the forms and reads afterwards. The windows, desktop, file system, shell and archivers write to
 * a Log they hold by reference, so one vector shared among them shows the order of steps across
 * all of them, and it must outlive them. The desktop gives each window away to its caller and
 * keeps a bare pointer through which the test reaches it. The hooks onClick, onPump and onCall run
 * in the middle of a step, so a test can act while the code under test is still inside a call.
 */
#pragma once
// An in-memory platform for the forms: windows without a screen, a file system of a few paths, and
// archivers and a shell that record what they were asked. Every observable step goes into one log.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace navul::fake {

// Thrown by FakeDesktop::EndProgram to leave a function that may not return while the test process
// lives on. It has no base class, so a handler for std::exception does not catch it.
struct ProgramEnded {};

using Log = std::vector<std::wstring>;

// Turns each char into one wchar_t without decoding, so only ASCII comes out as the same text.
inline std::wstring Widen(std::string_view s) { return std::wstring(s.begin(), s.end()); }

class FakeComboBox : public ComboBox {
 public:
  std::wstring Text() const override { return text; }
  void SetText(const std::wstring& t) override { text = t; }
  std::vector<std::wstring> Items() const override { return items; }
  void Append(const std::wstring& item) override { items.push_back(item); }
  // Drops the text along with the items, so a caller that wants to keep the text must set it again
  // after refilling the list.
  void Clear() override {
    items.clear();
    text.clear();
  }
  std::wstring text;
  std::vector<std::wstring> items;
};

class FakeCheckBox : public CheckBox {
 public:
  int Value() const override { return value; }
  // A value outside 0 to 2 is refused and changes nothing; setting the present value succeeds
  // without calling onClick. The new value is stored before onClick runs, so the handler already
  // reads it, and a change made by the program fires the handler just as a user's click does.
  bool SetValue(int v) override {
    if (v < 0 || v > 2) return false;
    if (v == value) return true;
    value = v;
    if (onClick) onClick();
    return true;
  }
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool e) override { enabled = e; }
  // What a user's click does: toggles between cleared and checked.
  void Click() { SetValue(value == 1 ? 0 : 1); }

  // Click takes 1 as checked and turns both 0 and 2 into 1.
  int value = 0;
  // Only stored for the test to read: SetValue and Click do not consult it.
  bool enabled = true;
  std::function<void()> onClick;
};

class FakeMainView : public MainView {
 public:
  // The handler captures this, so the view has to stay at one address; FakeDesktop makes it on the
  // heap and passes on only the pointer.
  FakeMainView(MainEvents& e, Log& l) : events(e), log(l) {
    check3.enabled = false;
    check2.onClick = [this] { events.OnOpenFolderBoxClicked(); };
  }
  ComboBox& DestinationBox() override { return combo; }
  CheckBox& MakeFolderBox() override { return check1; }
  CheckBox& OpenFolderBox() override { return check2; }
  CheckBox& FolderTreeBox() override { return check3; }
  void Show() override {
    visible = true;
    log.push_back(L"show main");
  }
  void Hide() override {
    visible = false;
    log.push_back(L"hide main");
  }
  // The object's own address serves as the handle. It is never null, which lets
  // FakeArchivers::Call tell a given owner window from none.
  WindowHandle Handle() override { return this; }

  MainEvents& events;
  Log& log;
  FakeComboBox combo;
  FakeCheckBox check1, check2, check3;
  bool visible = false;
};

class FakeErrorView : public ErrorView {
 public:
  explicit FakeErrorView(Log& l) : log(l) {}
  // Lines are collected here and not logged; the log shows only when the window was created and
  // shown.
  void AppendLine(const std::wstring& line) override { lines.push_back(line); }
  void Show() override {
    visible = true;
    log.push_back(L"show errors");
  }
  Log& log;
  std::vector<std::wstring> lines;
  bool visible = false;
};

class FakeVersionView : public VersionView {
 public:
  explicit FakeVersionView(Log& l) : log(l) {}
  void SetAboutText(const std::wstring& t) override { text = t; }
  void Show() override {
    visible = true;
    log.push_back(L"show about");
  }
  WindowHandle Handle() override { return this; }
  Log& log;
  std::wstring text;
  bool visible = false;
};

class FakeDesktop : public Desktop {
 public:
  explicit FakeDesktop(Log& l) : log(l) {}
  std::unique_ptr<MainView> CreateMainWindow(MainEvents& events) override {
    auto view = std::make_unique<FakeMainView>(events, log);
    main = view.get();
    return view;
  }
  std::unique_ptr<ErrorView> CreateErrorWindow(ErrorEvents&) override {
    auto view = std::make_unique<FakeErrorView>(log);
    errors = view.get();
    log.push_back(L"create errors");
    return view;
  }
  std::unique_ptr<VersionView> CreateVersionWindow(VersionEvents&) override {
    auto view = std::make_unique<FakeVersionView>(log);
    version = view.get();
    return view;
  }
  // Every question gets the same answer, the one in answerOk at that moment.
  bool AskOkCancel(WindowHandle, const std::wstring& question, const std::wstring& title) override {
    log.push_back(L"ask " + title + L": " + question);
    return answerOk;
  }
  void ShowError(WindowHandle, const std::wstring& text, const std::wstring& title) override {
    log.push_back(L"error " + title + L": " + text);
  }
  void ProcessPendingMessages() override {
    log.push_back(L"pump");
    // Runs inside the pump, so a test can play a user's action in the middle of a run.
    if (onPump) onPump();
  }
  [[noreturn]] void EndProgram() override {
    log.push_back(L"end");
    throw ProgramEnded{};
  }

  Log& log;
  // These three own nothing: each is null until its window is created, and dangles once the caller
  // destroys that window.
  FakeMainView* main = nullptr;
  FakeErrorView* errors = nullptr;
  FakeVersionView* version = nullptr;
  bool answerOk = true;
  std::function<void()> onPump;
};

class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(Log& l) : log(l) {}
  PathKind Kind(const std::wstring& path) override {
    // The conditional picks which counter to increment, so a test can check that lookups were made
    // between BeginLookups and EndLookups.
    ++(inBatch ? lookupsInBatch : lookupsOutside);
    if (files.count(path)) return PathKind::File;
    if (folders.count(path) || links.count(path)) return PathKind::Folder;
    return PathKind::Nothing;
  }
  void BeginLookups() override { inBatch = true; }
  void EndLookups() override { inBatch = false; }
  // As the platforms do: the missing parents are made too; a file or a link where the folder or a parent
  // is to be made fails (a link to a folder is a parent like any other).
  MakeFolderResult MakeFolder(const std::wstring& path) override {
    // Logged before the outcome is known, so failed attempts and folders that already exist appear
    // too.
    log.push_back(L"mkdir " + path);
    if (failingFolders.count(path) || files.count(path) || links.count(path)) return MakeFolderResult::Failed;
    // This pass only checks, so a call that fails because of a file among the parents adds no
    // folders. For C:\a\b it tests C: and then C:\a.
    for (std::size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
      if (files.count(path.substr(0, cut))) return MakeFolderResult::Failed;
    }
    for (std::size_t cut = path.find(L'\\'); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
      // Skips a leading backslash, a drive such as C: and links, which already count as folders
      // through their own set. For C:\a\b only C:\a is added here.
      if (cut > 0 && path[cut - 1] != L':' && !links.count(path.substr(0, cut))) folders.insert(path.substr(0, cut));
    }
    if (!folders.insert(path).second) return MakeFolderResult::Exists;
    return MakeFolderResult::Made;
  }
  // The archivers write nothing here: a folder counts as holding what they extracted unless the test
  // names it among the ones an archive leaves empty.
  bool RemoveEmptyFolder(const std::wstring& path) override {
    if (!leftEmpty.count(path) || !folders.count(path)) return false;
    folders.erase(path);
    log.push_back(L"rmdir " + path);
    return true;
  }
  std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) override {
    auto it = contents.find(path);
    // A file larger than limit yields nothing rather than its first part; one of exactly limit
    // bytes is read.
    if (it == contents.end() || it->second.size() > limit) return std::nullopt;
    return it->second;
  }
  std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override {
    // The counter only goes up, so two requests for the path x give x.1 and x.2, even if the first
    // was removed in between.
    const std::wstring name = path + L"." + std::to_wstring(++temporaries);
    contents[name];
    return name;
  }
  bool WriteFile(const std::wstring& path, std::string_view bytes) override {
    if (failWrites) return false;
    contents[path] = std::string(bytes);
    return true;
  }
  bool Rename(const std::wstring& from, const std::wstring& to) override {
    auto it = contents.find(from);
    if (it == contents.end()) return false;
    // Adding a key to a std::map leaves its iterators valid, so it can still be read and erased
    // after this. An existing target is replaced.
    contents[to] = it->second;
    contents.erase(it);
    log.push_back(L"settings written " + to);
    return true;
  }
  void Remove(const std::wstring& path) override { contents.erase(path); }

  Log& log;
  // Paths are compared as exact strings, case included. These sets answer Kind, while file bytes
  // live in contents; writing a file does not make Kind report it.
  std::set<std::wstring> files, folders, failingFolders, links, leftEmpty;
  std::map<std::wstring, std::string> contents;
  bool failWrites = false;
  int temporaries = 0;
  bool inBatch = false;
  int lookupsInBatch = 0, lookupsOutside = 0;
};

// 8-bit text as UTF-8; the Hangul block stands for characters the code page lacks.
class FakeCodePage : public CodePage {
 public:
  // Goes on after a character it cannot encode, so bytes holds the whole text with '?' in the gaps
  // and the result tells whether anything was lost.
  bool Encode(const std::wstring& text, std::string& bytes) const override {
    bytes.clear();
    bool whole = true;
    for (wchar_t c : text) {
      const auto u = static_cast<unsigned long>(c);
      // Has to come before the length branches, which would otherwise encode these characters as
      // three bytes.
      if (u >= 0xAC00 && u <= 0xD7A3) {
        bytes += '?';
        whole = false;
      } else if (u < 0x80) {
        bytes += static_cast<char>(u);
      } else if (u < 0x800) {
        // For example U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        bytes += static_cast<char>(0xC0 | (u >> 6));
        bytes += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        bytes += static_cast<char>(0xE0 | (u >> 12));
        bytes += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    return whole;
  }
  std::wstring Decode(std::string_view bytes) const override {
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80) {
        out += static_cast<wchar_t>(b);
        i += 1;
      } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
        out += static_cast<wchar_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
        i += 2;
      } else if ((b & 0xF0) == 0xE0 && i + 2 < bytes.size()) {
        out += static_cast<wchar_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
        i += 3;
      } else {
        // A stray byte or a sequence cut off by the end gives one replacement character and moves
        // on by one byte, so the loop always ends: 0xE2 0x82 alone decodes to two of them.
        out += L'\xFFFD';
        i += 1;
      }
    }
    return out;
  }
};

class FakeProcess : public Process {
 public:
  std::vector<std::wstring> Arguments() override { return arguments; }
  std::wstring ExecutableFolder() override { return exeFolder; }
  std::wstring GuideFile() override { return guideFile; }
  std::wstring SettingsFolder() override { return exeFolder; }
  const CodePage& Ansi() override { return codePage; }
  std::wstring ExpandedFolder(const std::wstring& typed) override {
    auto it = expansions.find(typed);
    // A folder without an entry in expansions comes back as typed.
    return it == expansions.end() ? typed : it->second;
  }

  std::vector<std::wstring> arguments;
  std::map<std::wstring, std::wstring> expansions;
  std::wstring exeFolder = L"C:\\navul";
  std::wstring guideFile = L"C:\\navul\\navul.html";
  FakeCodePage codePage;
};

class FakeShell : public Shell {
 public:
  explicit FakeShell(Log& l) : log(l) {}
  void OpenFolder(WindowHandle, const std::wstring& folder, bool withFolderTree) override {
    log.push_back((withFolderTree ? L"shell folder-tree " : L"shell folder ") + folder);
  }
  bool OpenFile(WindowHandle, const std::wstring& file) override {
    log.push_back(L"shell file " + file);
    // The attempt is already in the log at this point, so a refused file shows there as well.
    return unopenable.count(file) == 0;
  }
  std::optional<std::wstring> BrowseForFolder(WindowHandle, const std::wstring& title,
                                              const std::wstring& initialFolder) override {
    log.push_back(L"browse [" + initialFolder + L"]");
    browseTitle = title;
    return picked;
  }
  Log& log;
  // Empty until the test sets it, so browsing returns no folder by default.
  std::optional<std::wstring> picked;
  std::wstring browseTitle;
  std::set<std::wstring> unopenable;  // files the shell cannot open
};

struct ArchiverCall {
  std::string library, entry;
  // True only if the kind asks for an owner and the caller gave a window.
  bool ownerPassed;
  std::string command;
};

class FakeArchivers : public Archivers {
 public:
  explicit FakeArchivers(Log& l) : log(l) {}
  ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) override {
    calls.push_back({std::string(kind.library), std::string(kind.entry), kind.passOwner && window != nullptr, command});
    log.push_back(L"call " + Widen(kind.entry) + L" " + Widen(command));
    // The call is recorded before the hook and its result looked up after it, so the hook sees
    // this call in calls and can still set what it returns.
    if (onCall) onCall();
    // Keyed by library alone: all entries of one library share a result, and a library without one
    // counts as called with zeros.
    auto it = results.find(std::string(kind.library));
    if (it != results.end()) return it->second;
    return {ArchiverResult::Status::Called, 0, 0};
  }
  bool CallVersionQuery(const ArchiveKind& kind) override {
    probes.push_back(std::string(kind.library) + "." + std::string(kind.versionQuery));
    // No library is present until the test lists it. The query goes into probes, not into the log.
    return present.count(std::string(kind.library)) > 0;
  }
  // Stores running totals: two calls in a first run and one in a second give 2, 3.
  void RunEnded() override { callsWhenRunsEnded.push_back(calls.size()); }

  Log& log;
  std::vector<std::size_t> callsWhenRunsEnded;  // the calls made by then, at each end of a run
  std::vector<ArchiverCall> calls;
  std::map<std::string, ArchiverResult> results;
  std::set<std::string> present;
  std::vector<std::string> probes;
  std::function<void()> onCall;
};

}  // namespace navul::fake
