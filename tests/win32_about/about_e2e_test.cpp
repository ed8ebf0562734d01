// navul.exe under Wine, as a user meets the about window and the folder browse dialog: started
// without arguments with stand-in archiver DLLs beside it, or with an archive and the 参照 button.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "about_settings.h"
#include "core/texts.h"
#include "e2e_driver.h"
#include "wine_setup.h"

namespace navul::test {
namespace {

// Drives the program from outside through its windows, files and logs. The fixture gives each test
// a scratch installation; the test then constructs a Navul, waits for a window by its caption,
// reads and presses its controls, and ends by expecting exit code 0. The probe cases vary the
// archiver DLLs, the help tests the files beside the program and the .html association, and the
// browse tests the stored folders. All of these must be in place before the Navul is constructed.
// This environment applies the Wine settings before the first test.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override { PrepareWineDesktop(); }
};
// The initialiser runs during static initialisation, so the environment is registered before the
// tests start. GoogleTest owns the object and deletes it, so nothing here may delete it through
// this pointer.
const auto* const kWineDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktop);

// Needs a running test, because current_test_info() is null outside one; the fixture constructor
// is late enough. A parameterised test has a slash in its name, so ".../AllEight" becomes
// "about-...-AllEight" and stays a single path component.
std::wstring TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("about-") + info->name();
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  // Widens char by char, which is right only for ASCII; the names of the tests and cases here are
  // ASCII.
  return std::wstring(name.begin(), name.end());
}

// Keeps empty lines, because the about text is compared line by line: "a\r\n\r\nb" gives "a", ""
// and "b". Empty text gives one empty line, and a trailing line break adds an empty last one.
std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(L"\r\n", start);
    lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return lines;
    start = end + 2;
  }
}

// Travels through the LPARAM of EnumWindows: the process id goes in, the matching windows come
// out.
struct ProcessWindows {
  DWORD process;
  std::vector<HWND> found;
};

// Returns TRUE even after a match, since FALSE would end the enumeration and lose the remaining
// windows.
BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ProcessWindows*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

// EnumWindows calls back before it returns, so the search can live on the stack. Only top-level
// windows are listed, which includes owned dialogs; the hidden main window is filtered out, so
// tests can compare the result with the about window alone.
std::vector<HWND> VisibleWindows(const Navul& navul) {
  ProcessWindows search{navul.Id(), {}};
  EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The process's shown dialog: the folder dialog or a message box.
HWND ShownDialog(const Navul& navul) {
  for (HWND window : VisibleWindows(navul)) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    // #32770 is the window class the system gives its dialogs, message boxes included. The first
    // match wins, so a caller must wait for one dialog to go before it looks for the next.
    if (lstrcmpW(name, L"#32770") == 0) return window;
  }
  return nullptr;
}

// Walks the direct children only; a static nested inside another child is not seen.
std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    // Window class names are case-insensitive, hence the comparison that ignores case.
    if (lstrcmpiW(name, L"Static") == 0) texts.push_back(TextOf(child));
  }
  return texts;
}

class AboutEndToEnd : public ::testing::Test {
 protected:
  // The program is installed before the test body runs, so a test can still put DLLs, help files
  // or settings in place before it starts the program.
  AboutEndToEnd() : scratch_(TestName()) { scratch_.InstallProgram(); }

  void ExpectMainNeverShown(const Navul& navul) {
    const HWND main = navul.FindWindowOfProcess(texts::kMainCaption);
    // Without this check a missing window would pass the next one, since IsWindowVisible answers
    // FALSE for a null handle. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(main) << "the main window exists, hidden";
    EXPECT_FALSE(IsWindowVisible(main)) << "the main window is showing";
  }

  Scratch scratch_;
};

// One installation and what the about window must make of it. Labels and queries are compared
// exactly, order included, so both follow the order in which the program probes.
struct ProbeCase {
  const char* name;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> libraries;  // library, stand-in set
  std::vector<std::wstring> labels;                                  // the kinds listed
  std::vector<std::string> queries;                                  // the version queries that ran
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::pair<const wchar_t*, const wchar_t*>> kAllEight{
    {L"unlha32", L"full"}, {L"unzip32", L"full"}, {L"unarj32j", L"full"}, {L"ish32", L"full"},
    {L"tar32", L"full"},   {L"cab32", L"full"},   {L"unrar32", L"full"},  {L"ftp32", L"full"}};

std::vector<std::pair<const wchar_t*, const wchar_t*>> AllEightBut(const wchar_t* library, const wchar_t* set) {
  std::vector<std::pair<const wchar_t*, const wchar_t*>> list;
  for (const auto& entry : kAllEight) {
    // Compares the characters; == would compare the pointers of two separate literals.
    if (lstrcmpW(entry.first, library) != 0)
      list.push_back(entry);
    else if (set)
      list.emplace_back(library, set);
  }
  return list;
}

class AboutProbes : public AboutEndToEnd, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(AboutProbes, ListTheKindsWhoseLibrariesAnswerAndCountThem) {
  const ProbeCase& c = GetParam();
  for (const auto& [library, set] : c.libraries) scratch_.InstallStandin(library, scratch_.App(), set);

  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  const HWND text1 = FindControl(about, L"Edit");
  ASSERT_TRUE(text1);
  const std::vector<std::wstring> lines = Lines(TextOf(text1));

  const AboutSettings settings = BuildAboutSettings();
  // The whole text is rebuilt and compared at once, so a missing, extra or misplaced line fails.
  // There are four fixed lines, one per label, the count and six closing lines: 11 lines with no
  // library, 18 with seven.
  std::vector<std::wstring> expected{texts::kAboutLine1, texts::kAboutLine2, L"", texts::kAboutKindsHeading};
  expected.insert(expected.end(), c.labels.begin(), c.labels.end());
  // The count comes from the labels, so eight kinds must read "以上 8個が使用可能です。" and an empty list
  // must still give a line with 0.
  expected.push_back(L"以上 " + std::to_wstring(c.labels.size()) + L"個が使用可能です。");
  // The credit, web and mail lines use the values of BuildAboutSettings, so the test holds no copy
  // of them that could drift apart.
  for (const std::wstring& line : {std::wstring(), std::wstring(L"著作権"), settings.CreditLine, std::wstring(),
                                   L"URL：" + settings.WebAddress, L"mail：" + settings.MailAddress}) {
    expected.push_back(line);
  }
  EXPECT_EQ(lines, expected);

  std::vector<std::string> queries;
  for (const LogEntry& call : ReadLog(scratch_.Log())) queries.push_back(call.at("entry"));
  EXPECT_EQ(queries, c.queries) << "each library present is probed once, in table order";
  ExpectMainNeverShown(navul);
  PostClick(FindControl(about, L"Button", texts::kAboutOk));
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

// The case name becomes the end of the test name and so part of the scratch name; it must be
// unique and made of letters, digits or underscores. In the "noversion" case the DLL is present,
// yet both its label and its query are expected to be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, AboutProbes,
    ::testing::Values(ProbeCase{"NonePresent", {}, {}, {}},
                      ProbeCase{"AllEight",
                                kAllEight,
                                {L"LZH", L"ZIP", L"ARJ", L"ISH", L"TAR", L"CAB", L"RAR", L"FTP"},
                                {"UnlhaGetVersion", "UnZipGetVersion", "UnarjGetVersion", "IshGetVersion",
                                 "TarGetVersion", "CabGetVersion", "UnrarGetVersion", "FtpGetVersion"}},
                      ProbeCase{"AllButUnlha32",
                                AllEightBut(L"unlha32", nullptr),
                                {L"ZIP", L"ARJ", L"ISH", L"TAR", L"CAB", L"RAR", L"FTP"},
                                {"UnZipGetVersion", "UnarjGetVersion", "IshGetVersion", "TarGetVersion",
                                 "CabGetVersion", "UnrarGetVersion", "FtpGetVersion"}},
                      ProbeCase{"Unzip32WithoutItsVersionQuery",
                                AllEightBut(L"unzip32", L"noversion"),
                                {L"LZH", L"ARJ", L"ISH", L"TAR", L"CAB", L"RAR", L"FTP"},
                                {"UnlhaGetVersion", "UnarjGetVersion", "IshGetVersion", "TarGetVersion",
                                 "CabGetVersion", "UnrarGetVersion", "FtpGetVersion"}}),
    [](const ::testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

TEST_F(AboutEndToEnd, TheCloseBoxEndsTheProgram) {
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  ExpectMainNeverShown(navul);
  // This is the command a click on the close box produces, so the window's own close handling is
  // tested and not the OK button. It is posted, so the test does not wait inside the window's
  // handler.
  PostMessageW(about, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

// HELP pressed, the message box that says the shell could not open the file awaited, checked and closed.
void ExpectHelpCannotOpen(const Navul& navul, HWND about, const std::wstring& path) {
  PostClick(FindControl(about, L"Button", texts::kHelp));
  HWND box = nullptr;
  // The lambda stores the handle as it tests it, so the box found by the last poll is still there
  // after the wait.
  ASSERT_TRUE(WaitUntil([&] { return (box = ShownDialog(navul)) != nullptr; }, 15000)) << "no message box";
  EXPECT_EQ(TextOf(box), texts::kMainCaption);
  EXPECT_EQ(GetWindow(box, GW_OWNER), about) << "modal to the about window";
  const std::vector<std::wstring> statics = StaticTexts(box);
  // Looks for one static whose whole text is the message, a hyphen and the full path; a box that
  // names another file does not match.
  EXPECT_NE(std::find(statics.begin(), statics.end(), std::wstring(texts::kCannotOpenHelp) + L"-" + path),
            statics.end())
      << "the box does not name " << testing::PrintToString(path);
  // The same command a press of OK sends to the dialog.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // The box must be gone before this returns, or a second call would find the old box and take it
  // for a new one.
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

TEST_F(AboutEndToEnd, HelpWithoutAHelpFileOrAGuideSaysSoAndBothButtonsStillAnswer) {
  // Checks the premise: with either file present, HELP would have something to open and the test
  // would prove nothing.
  ASSERT_FALSE(Exists(scratch_.App() + L"\\navul.hlp"));
  ASSERT_FALSE(Exists(scratch_.App() + L"\\navul.html"));
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  const HWND text1 = FindControl(about, L"Edit");
  const std::wstring before = TextOf(text1);
  // With both files missing, the message is expected to name the guide, the last one tried, and
  // not the .hlp file.
  ExpectHelpCannotOpen(navul, about, scratch_.App() + L"\\navul.html");
  ExpectHelpCannotOpen(navul, about, scratch_.App() + L"\\navul.html");  // and once more: the button still answers
  // Failed assertions inside the helper do not end this test, so it checks for itself that the
  // program is still alive.
  ASSERT_TRUE(navul.Running());
  EXPECT_EQ(VisibleWindows(navul), std::vector<HWND>{about}) << "no other window";
  EXPECT_EQ(TextOf(text1), before);
  ExpectMainNeverShown(navul);
  PostClick(FindControl(about, L"Button", texts::kAboutOk));
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

// The path must be lower case already: MatchHelpWindow lowers the window texts but not this.
struct HelpSearch {
  std::wstring path;
  HWND found;
};

// A visible window of another process with a static text that names the path: the help viewer
// that the shell started, or its message about the file.
BOOL CALLBACK MatchHelpWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<HelpSearch*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Leaves out windows of the test process itself.
  if (process == GetCurrentProcessId()) return TRUE;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    std::wstring text = TextOf(child);
    CharLowerW(text.data());
    if (text.find(search->path) != std::wstring::npos) {
      search->found = window;
      // Ends the enumeration at the first match. EnumWindows then returns FALSE as well, so the
      // caller looks at the found handle and not at the return value.
      return FALSE;
    }
  }
  return TRUE;
}

// Points the shell's "open" of .html files at a command that writes the opened path into a file, for as
// long as it lives; the association the prefix had comes back afterwards. The association belongs to the
// whole prefix, so tests that change it take turns (a named mutex of the shared Wine server).
class HtmlOpenRecorder {
 public:
  explicit HtmlOpenRecorder(std::wstring log)
      : turn_(CreateMutexW(nullptr, FALSE, L"NavulTestHtmlAssociation")), log_(std::move(log)) {
    // Takes the turn before the association is read; otherwise the value saved below could be
    // another test's temporary one.
    if (turn_) WaitForSingleObject(turn_, 120000);
    HKEY extension = nullptr;
    // Opens the key or creates it, so a prefix that knows no .html files works too.
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L".html", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &extension, nullptr);
    wchar_t old[256] = {};
    // Holds back one character of the zeroed buffer, since registry strings need not end in a
    // null: at most 510 of the 512 bytes are filled, and the text stays terminated.
    DWORD size = sizeof old - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(extension, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      // Stays empty when there was no default value, which tells the destructor to delete the
      // value instead of writing one.
      previous_ = old;
    }
    // The extension's default value names the key under which the shell looks for
    // shell\open\command.
    SetDefault(extension, kProgId);
    RegCloseKey(extension);
    HKEY command = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L"NavulTestGuide\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &command, nullptr);
    // The shell puts the path in place of %1, and cmd's echo writes it with a line break into the
    // log. The quotes let the log path contain spaces.
    SetDefault(command, L"C:\\windows\\system32\\cmd.exe /c echo %1>\"" + log_ + L"\"");
    RegCloseKey(command);
  }
  // Undoes everything before it gives up the mutex, so the next holder reads the prefix's own
  // association.
  ~HtmlOpenRecorder() {
    HKEY extension = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".html", 0, KEY_ALL_ACCESS, &extension) == ERROR_SUCCESS) {
      if (previous_)
        SetDefault(extension, *previous_);
      else
        RegDeleteValueW(extension, nullptr);
      RegCloseKey(extension);
    }
    // Removes the key together with its shell\open\command subkeys.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }
  // A copy would restore the association and release the mutex a second time.
  HtmlOpenRecorder(const HtmlOpenRecorder&) = delete;
  HtmlOpenRecorder& operator=(const HtmlOpenRecorder&) = delete;

  // The path the shell handed over, lower case, once the command has written it.
  std::optional<std::wstring> Opened(DWORD timeoutMs) const {
    std::optional<std::string> bytes;
    // Waits for the line break and not just for the file, because cmd creates the file before echo
    // has written the path.
    WaitUntil([&] { return (bytes = ReadBytes(log_)) && bytes->find('\n') != std::string::npos; }, timeoutMs);
    // No file at all means that the command never ran; the .hlp test expects exactly this.
    if (!bytes) return std::nullopt;
    std::wstring text(bytes->begin(), bytes->end());  // the scratch paths are ASCII
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // Echo keeps quotes that stand around the path, so one pair is taken off. The length check
    // keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    CharLowerW(text.data());
    return text;
  }

 private:
  static constexpr const wchar_t* kProgId = L"NavulTestGuide";
  static void SetDefault(HKEY key, const std::wstring& value) {
    // A null name addresses the key's default value. The size is in bytes and includes the
    // terminating null: two characters take 6 bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  HANDLE turn_;
  std::wstring log_;
  std::optional<std::wstring> previous_;
};

// Takes the program for .html files away for as long as it lives, as a prefix without a browser has none;
// the association comes back afterwards. Takes its turn with the recorder.
class HtmlWithoutProgram {
 public:
  // Uses the same mutex name as the recorder, so the two never change the association at the same
  // time. The key stays open until the destructor, which writes the old value back through it.
  HtmlWithoutProgram() : turn_(CreateMutexW(nullptr, FALSE, L"NavulTestHtmlAssociation")) {
    if (turn_) WaitForSingleObject(turn_, 120000);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".html", 0, KEY_ALL_ACCESS, &extension_) != ERROR_SUCCESS) return;
    wchar_t old[256] = {};
    DWORD size = sizeof old - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(extension_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      previous_ = old;
      // Deletes just the default value; the key and its other contents remain. Without it the
      // extension no longer leads to a program.
      RegDeleteValueW(extension_, nullptr);
    }
  }
  ~HtmlWithoutProgram() {
    if (extension_) {
      // Writes back only what the constructor took away; if there was no value, there is nothing
      // to restore.
      if (previous_) {
        RegSetValueExW(extension_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_->c_str()),
                       static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
      }
      RegCloseKey(extension_);
    }
    if (turn_) {
      ReleaseMutex(turn_);
      CloseHandle(turn_);
    }
  }
  HtmlWithoutProgram(const HtmlWithoutProgram&) = delete;
  HtmlWithoutProgram& operator=(const HtmlWithoutProgram&) = delete;

 private:
  HANDLE turn_;
  HKEY extension_ = nullptr;
  std::optional<std::wstring> previous_;
};

// Lowers with the same function as the recorder's result, so both sides of a comparison fold
// alike.
std::wstring Lower(std::wstring text) {
  CharLowerW(text.data());
  return text;
}

TEST_F(AboutEndToEnd, HelpWithoutAHelpFileOpensTheGuideBesideTheProgram) {
  ASSERT_TRUE(WriteBytes(scratch_.App() + L"\\navul.html", "<html></html>"));
  // Declared before the Navul, so it is destroyed after it: the association returns only once the
  // program object is gone.
  HtmlOpenRecorder recorder(scratch_.Root() + L"\\opened.txt");
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  Click(FindControl(about, L"Button", texts::kHelp));
  // The command runs in a process of its own and may finish after the click returns, so the log
  // gets up to 15 seconds.
  EXPECT_EQ(recorder.Opened(15000), std::optional<std::wstring>(Lower(scratch_.App() + L"\\navul.html")));
  ASSERT_TRUE(navul.Running());
  EXPECT_EQ(VisibleWindows(navul), std::vector<HWND>{about}) << "no message box, no other window";
  ExpectMainNeverShown(navul);
  PostClick(FindControl(about, L"Button", texts::kAboutOk));
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

// The guide is there, but nothing opens .html files (ShellExecute answers 31): HELP says so.
TEST_F(AboutEndToEnd, HelpWithAGuideNothingOpensSaysSo) {
  ASSERT_TRUE(WriteBytes(scratch_.App() + L"\\navul.html", "<html></html>"));
  // Only the association is missing here; the guide exists. The message must therefore come from
  // the failed opening and not from a check for the file.
  HtmlWithoutProgram noBrowser;
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  ExpectHelpCannotOpen(navul, about, scratch_.App() + L"\\navul.html");
  ASSERT_TRUE(navul.Running());
  EXPECT_EQ(VisibleWindows(navul), std::vector<HWND>{about}) << "no other window";
  PostClick(FindControl(about, L"Button", texts::kAboutOk));
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

TEST_F(AboutEndToEnd, HelpHandsTheHelpFileBesideTheProgramToTheShell) {
  ASSERT_TRUE(WriteBytes(scratch_.App() + L"\\navul.hlp", "not a real help file"));
  // The guide lies there too: a help file the user put beside the program still wins.
  ASSERT_TRUE(WriteBytes(scratch_.App() + L"\\navul.html", "<html></html>"));
  // Here the recorder is a tripwire: if HELP opened the guide too, its path would turn up in the
  // log.
  HtmlOpenRecorder recorder(scratch_.Root() + L"\\opened.txt");
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  Click(FindControl(about, L"Button", texts::kHelp));

  // Wine's shell opens .hlp files with its help viewer, which names the file it could not read.
  HelpSearch search{scratch_.App() + L"\\navul.hlp", nullptr};
  CharLowerW(search.path.data());
  // Enumerates afresh on each poll, since the viewer's window appears only some time after the
  // shell has started it.
  const bool shown = WaitUntil(
      [&] {
        EnumWindows(&MatchHelpWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      15000);
  // The viewer is a separate process that would outlive the program, so it is ended here, before
  // an assertion can leave the test early.
  if (search.found) {
    DWORD viewer = 0;
    GetWindowThreadProcessId(search.found, &viewer);
    // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for the ending.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, viewer)) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  EXPECT_TRUE(shown) << "no window of the help viewer names " << testing::PrintToString(search.path);
  // Nothing is expected, so a passing run spends the full second here; hence the short limit.
  EXPECT_EQ(recorder.Opened(1000), std::nullopt) << "the guide was opened as well";
  ASSERT_TRUE(navul.Running());
  ExpectMainNeverShown(navul);
  PostClick(FindControl(about, L"Button", texts::kAboutOk));
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

// The browse dialog from the main window.
class BrowseEndToEnd : public AboutEndToEnd {
 protected:
  struct MainWindow {
    HWND window, combo, browse, cancel;
  };
  // All handles are null if the window does not appear, so callers must check them before use. The
  // program must have been started with an archive, or the about window appears instead.
  MainWindow Start(Navul& navul) {
    MainWindow w{};
    w.window = navul.WaitForWindow(texts::kMainCaption);
    if (!w.window) return w;
    w.combo = FindControl(w.window, L"ComboBox");
    w.browse = FindControl(w.window, L"Button", texts::kBrowse);
    w.cancel = FindControl(w.window, L"Button", texts::kCancel);
    return w;
  }
  // Gives null after 15 seconds without a dialog; the caller asserts on it.
  HWND OpenDialog(const Navul& navul, const MainWindow& w) {
    PostClick(w.browse);
    HWND dialog = nullptr;
    WaitUntil([&] { return (dialog = ShownDialog(navul)) != nullptr; }, 15000);
    return dialog;
  }
};

TEST_F(BrowseEndToEnd, BrowseOpensTheDialogWithItsTitleAndCancelChangesNothing) {
  const std::wstring archive = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  // Two known folders make any change to the list by Cancel visible.
  ASSERT_TRUE(WriteBytes(scratch_.Settings(), SettingsBytes({L"D:\\out\\", L"E:\\x\\"}, 0, 0, 0)));
  Navul navul(scratch_, archive);
  const MainWindow w = Start(navul);
  ASSERT_TRUE(w.window && w.combo && w.browse);
  const std::vector<std::wstring> items = ComboItems(w.combo);
  const std::wstring text = TextOf(w.combo);
  // Confirms that the stored folders reached the combo box in their order; otherwise the
  // comparison after Cancel could pass on an empty list.
  ASSERT_EQ(items, (std::vector<std::wstring>{L"D:\\out\\", L"E:\\x\\"}));

  const HWND dialog = OpenDialog(navul, w);
  ASSERT_TRUE(dialog) << "the folder dialog did not open";
  const std::vector<std::wstring> statics = StaticTexts(dialog);
  EXPECT_NE(std::find(statics.begin(), statics.end(), std::wstring(texts::kBrowseTitle)), statics.end())
      << "no static text of the dialog holds the title";
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), w.window) << "modal to the main window";
  // The message a press of Cancel sends: the id and the notification in one word each, and the
  // button's handle.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));

  EXPECT_EQ(ComboItems(w.combo), items);
  EXPECT_EQ(TextOf(w.combo), text);
  PostClick(w.cancel);
  EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
}

TEST_F(BrowseEndToEnd, TheTypedFolderIsPreselectedAndOkPutsItOnTopWithItsSeparator) {
  const std::wstring archive = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  // Outside the temporary folder, where the other tests' scratch folders come and go: Wine's dialog
  // loses its way to the initial folder when a folder beside one on the way changes meanwhile.
  const std::wstring folder = L"C:\\NAVUL解凍先";
  // Fails harmlessly if an earlier run left the folder there; the check below decides.
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(IsFolder(folder));

  std::vector<std::wstring> items;
  std::wstring text;
  // Once more if the folder made in a fresh Wine prefix was still settling.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Written again for each attempt, so that each begins with the same two folders whatever the
    // run before it stored.
    ASSERT_TRUE(WriteBytes(scratch_.Settings(), SettingsBytes({L"D:\\out\\", L"E:\\x\\"}, 0, 0, 0)));
    Navul navul(scratch_, archive);
    const MainWindow w = Start(navul);
    ASSERT_TRUE(w.window && w.combo && w.browse);
    SetText(w.combo, folder + L"\\");
    const HWND dialog = OpenDialog(navul, w);
    ASSERT_TRUE(dialog) << "the folder dialog did not open";
    // OK waits in the queue until the dialog has opened; what it picks is what was preselected.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    // The chosen folder makes three of the two stored entries. The list may change only after the
    // dialog has closed, so its size is awaited before it is read.
    ASSERT_TRUE(WaitUntil([&] { return ComboItems(w.combo).size() == 3; }));
    items = ComboItems(w.combo);
    text = TextOf(w.combo);
    PostClick(w.cancel);
    EXPECT_EQ(navul.WaitForExit(), std::optional<DWORD>(0));
    // Stops at the first success. Otherwise the program has already been closed by Cancel and the
    // next attempt starts a new one; after the third, the check below reports what was picked.
    if (lstrcmpiW(items[0].c_str(), (folder + L"\\").c_str()) == 0) break;
  }
  EXPECT_EQ(lstrcmpiW(items[0].c_str(), (folder + L"\\").c_str()), 0) << testing::PrintToString(items[0]);
  // The edit field must show the top entry exactly, in the spelling the dialog returned and with
  // the added separator.
  EXPECT_EQ(text, items[0]);
  EXPECT_EQ(items[2], L"D:\\out\\") << "the former top goes to the bottom";
}

}  // namespace
}  // namespace navul::test
