// navul.exe end to end under Wine: started with dropped paths, driven through its windows, judged by
// what reached the stand-in archiver DLLs, the settings file and the folders made.

#include <gtest/gtest.h>

#include "core/texts.h"
#include "e2e_driver.h"
#include "forms/window_layouts.h"
#include "wine_setup.h"

namespace navul::test {
namespace {

// The captions are copied from texts.h, and the tests find the program's windows by them: a
// changed caption there is followed here without an edit.
const std::wstring kMain = texts::kMainCaption;
const std::wstring kErrors = texts::kErrorCaption;

// Googletest calls SetUp once per run, before the first test of the program, so the desktop is
// prepared once and not by each fixture.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override { PrepareWineDesktop(); }
};
// Registration has to happen before RUN_ALL_TESTS, which the initialiser of this namespace-scope
// pointer sees to. Googletest takes ownership of the environment and deletes it; deleting it
// through this pointer as well would free it twice.
const auto* const kWineDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktop);

// Needs a running test, because current_test_info() is null outside one. The fixture constructor
// may call it: googletest sets the current test before it builds the fixture. Widening byte by
// byte is enough since a test's name is an ASCII C++ identifier.
std::wstring TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info->name();
  return std::wstring(name.begin(), name.end());
}

std::string Command(const std::wstring& prefix, const std::wstring& archive, const std::wstring& folder) {
  return Hex(Ansi(prefix + L"\"" + archive + L"\" \"" + folder + L"\"").value());
}

// A scratch folder with navul.exe and the DLLs named; each test gets its own.
class EndToEnd : public ::testing::Test {
 protected:
  // The scratch folder carries the test's name, and only the program is put in it here. The
  // archiver DLLs are left to Install, so that a test decides which libraries are present; one
  // that installs none can still check screening, settings and layout.
  EndToEnd() : scratch_(TestName()) { scratch_.InstallProgram(); }

  void Install(std::initializer_list<const wchar_t*> libraries) {
    for (const wchar_t* library : libraries) scratch_.InstallStandin(library, scratch_.App());
  }

  // The main window of a started program, and the controls of its table.
  struct MainWindow {
    // The handles belong to another process and mean something only while that program runs. After
    // its exit they can still be compared as numbers, as the owner check on the logged calls does,
    // but no longer be asked for text or state.
    HWND window, combo, edit, ok, cancel, browse, clear, check1, check2, check3, frame, label;
  };
  // Only the window itself is waited for; the controls are then looked up once by class and
  // caption. Buttons and check boxes share the class Button, so the caption is what tells them
  // apart. A control that is not found leaves its field null, so a test that depends on one checks
  // it first.
  MainWindow Find(const Navul& navul) {
    MainWindow w{};
    w.window = navul.WaitForWindow(kMain);
    // With no window, the value-initialised struct goes back with null in each field. Callers
    // therefore assert on w.window before they touch a control.
    if (!w.window) return w;
    w.combo = FindControl(w.window, L"ComboBox");
    // The edit field is a child of the combo box and is searched for there. Without a combo box
    // the search is skipped and edit stays null.
    w.edit = w.combo ? FindControl(w.combo, L"Edit") : nullptr;
    w.ok = FindControl(w.window, L"Button", texts::kOk);
    w.cancel = FindControl(w.window, L"Button", texts::kCancel);
    w.browse = FindControl(w.window, L"Button", texts::kBrowse);
    w.clear = FindControl(w.window, L"Button", texts::kClearHistory);
    w.check1 = FindControl(w.window, L"Button", texts::kMakeFolderOption);
    w.check2 = FindControl(w.window, L"Button", texts::kOpenFolderOption);
    w.check3 = FindControl(w.window, L"Button", texts::kExplorerOption);
    // A group box is of the Button class too, which is why the frame is looked up like the push
    // buttons and check boxes.
    w.frame = FindControl(w.window, L"Button", L"");
    w.label = FindControl(w.window, L"Static", texts::kMainLabel);
    return w;
  }

  // Types the destination into the started program, presses OK and waits for the error list the run
  // shows; nullptr when a window does not come.
  HWND RunToErrorList(const Navul& navul, const std::wstring& destination) {
    // Covers the tests that need nothing between typing and the list. Those that also look at the
    // main window or click a box call Find themselves and repeat these steps. The archives and the
    // DLLs must be in place before, since the run starts with the click below.
    const MainWindow w = Find(navul);
    if (!w.window) return nullptr;
    SetText(w.combo, destination);
    // The click is posted, so the test does not stand still while the program handles OK but goes
    // straight on to waiting for the list.
    PostClick(w.ok);
    return navul.WaitForWindow(kErrors);
  }

  Scratch scratch_;
};

// Checks one long and one short error line in three forms: as list items, as row heights and as
// clipboard text. The long line may be broken for drawing, but its stored and copied text has to
// stay in one piece.
TEST_F(EndToEnd, ALongLineIsKeptWholeInTheListAndOnTheClipboard) {
  std::wstring folder = scratch_.Dl();
  // Five nested folders with long names make a path too wide for one row of the list.
  for (int i = 0; i < 5; ++i) folder += L"\\とても長いフォルダの名前" + std::to_wstring(i);
  const std::wstring readme = scratch_.MakeFile(folder + L"\\最後の書庫-report.txt");
  // A line short enough for one row: the scratch folder's own path is not.
  const std::wstring other = scratch_.MakeFile(L"C:\\b" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  // The short file lies outside the scratch folder, so it is deleted here. A destructor does it
  // because a failing ASSERT returns early from the test. It holds a reference and must be
  // declared after other; being declared before navul, it runs once the Navul object has been
  // destroyed.
  struct Removed {
    const std::wstring& path;
    ~Removed() { DeleteFileW(path.c_str()); }
  } removed{other};
  Navul navul(scratch_, L"\"" + readme + L"\" " + other);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  const HWND list = FindControl(errors, L"ListBox");
  // Rows of different heights need LBS_OWNERDRAWVARIABLE. LBS_HASSTRINGS makes the owner-drawn
  // list keep the strings themselves; without it the list would hand back item data where
  // ListItems expects text.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
  EXPECT_EQ(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS),
            static_cast<DWORD>(LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS));
  const std::wstring longLine = std::wstring(texts::kNotAnArchive) + readme;
  const std::wstring shortLine = std::wstring(texts::kNotAnArchive) + other;
  EXPECT_EQ(ListItems(list), (std::vector<std::wstring>{longLine, shortLine}));
  // The long line takes two rows, its cause over its path; the short one, one.
  const auto height = [list](int index) {
    return static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
  };
  // Rules out a height of zero, with which the next comparison would hold as 0 == 2 * 0.
  EXPECT_GT(height(1), 10);
  EXPECT_EQ(height(0), 2 * height(1));

  // Known text goes onto the clipboard first, so that what is read afterwards must have come from
  // the copy and not from something left there earlier.
  SetClipboardText(L"before");
  // SendMessageW returns only after the list has handled WM_COPY, so the clipboard can be read at
  // once. The posted key further down needs polling instead.
  SendMessageW(list, WM_COPY, 0, 0);
  EXPECT_EQ(ClipboardText(), longLine + L"\r\n" + shortLine) << "none selected: every line";
  // With nothing selected LB_GETCURSEL gives LB_ERR, which is -1. Waiting for 0 makes sure that
  // the selection is in place before the copy key arrives.
  PostMessageW(list, LB_SETCURSEL, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == 0; }));
  PostMessageW(list, WM_CHAR, 0x03, 1);  // what Ctrl+C becomes
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == longLine; }, 3000)) << "the selected line, whole";
  // Copying must leave the list open: the program ends by the OK click that follows.
  EXPECT_TRUE(navul.Running());
  PostClick(FindControl(errors, L"Button", texts::kOk));
  EXPECT_EQ(navul.WaitForExit(), 0u);
}

// One run with two kinds of archive: each goes to its own library with its own switches, in the
// order dropped. Both calls must carry the main window as owner and the same output buffer.
TEST_F(EndToEnd, TwoArchivesGoToTheirLibrariesWithTheOwnerWindowAndOneBuffer) {
  Install({L"unlha32", L"unzip32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  // The stored folder fills the combo box at start, so this test can press OK without typing a
  // destination.
  ASSERT_TRUE(WriteBytes(scratch_.Settings(), SettingsBytes({L"D:\\out\\"}, 0, 0, 0)));

  Navul navul(scratch_, a + L" " + b);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window && w.ok);
  EXPECT_EQ(TextOf(w.combo), L"D:\\out\\");
  PostClick(w.ok);
  // The exit is awaited before the log and the settings are read, so both are complete by then.
  ASSERT_EQ(navul.WaitForExit(), 0u);

  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("entry"), "Unlha");
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"D:\\out\\"));
  EXPECT_EQ(log[1].at("entry"), "UnZip");
  EXPECT_EQ(log[1].at("command"), Command(L"-xs ", b, L"D:\\out\\"));
  for (const LogEntry& call : log) {
    EXPECT_EQ(call.at("owner"), HandleText(w.window));
    EXPECT_EQ(call.at("size"), "30000");
    EXPECT_NE(call.at("output"), "null");
  }
  // The log holds the buffer's address. The same address in both calls means that the second
  // archive was handed the buffer of the first and not a new one.
  EXPECT_EQ(log[0].at("output"), log[1].at("output")) << "one buffer for the whole run";
  // The chosen folder was already on top, so saving after OK gives back the same bytes.
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({L"D:\\out\\"}, 0, 0, 0));
}

// The path has a blank in its folder and another in its name, and is quoted as a whole. It must
// come out as one argument and appear between the quotes of the library's command.
TEST_F(EndToEnd, APathWithABlankThatTheShellQuotedReachesTheLibraryWhole) {
  Install({L"unzip32"});
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\my files\\b c.zip");
  Navul navul(scratch_, L"\"" + b + L"\"");
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  // The destination was typed as D:\out and reaches the library as D:\out\: the program adds the
  // closing backslash.
  EXPECT_EQ(log[0].at("command"), Command(L"-xs ", b, L"D:\\out\\"));
}

// Quoted, the name is a single argument although its start, up to the blank, names an existing
// folder. Rejoining unquoted pieces must not take it apart again.
TEST_F(EndToEnd, AFolderNamedLikeTheStartOfADroppedNameDoesNotCutIt) {
  Install({L"unlha32"});
  ASSERT_TRUE(CreateDirectoryW((scratch_.Dl() + L"\\report").c_str(), nullptr));
  const std::wstring archive = scratch_.MakeFile(scratch_.Dl() + L"\\report 2024.lzh");
  // What a cut at the folder would find in the working folder.
  scratch_.MakeFile(scratch_.Dl() + L"\\2024.lzh");
  // The third argument is the folder the program is started in. Cut at its blank, the name would
  // give the existing folder report and the existing file 2024.lzh in that working folder, so both
  // halves would look genuine. One call with the full name shows that no cut was made.
  Navul navul(scratch_, L"\"" + archive + L"\"", scratch_.Dl());
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", archive, L"D:\\out\\"));
}

// Mixes two names that cannot be extracted with two archives that can. The bad ones come first in
// the drop, so the logged calls show that they did not stop the run.
TEST_F(EndToEnd, AMissingNameAndADeviceGetTheirLinesAndTheArchivesAfterThemAreExtracted) {
  Install({L"unlha32", L"unzip32"});
  const std::wstring gone = scratch_.Dl() + L"\\gone.zip";
  const std::wstring device = L"Z:\\dev\\null";  // Wine cannot give its attributes
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  Navul navul(scratch_, L"\"" + gone + L"\" " + device + L" \"" + a + L"\" \"" + b + L"\"");
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  // Both lines are screening's, in the order the names were dropped.
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
            (std::vector<std::wstring>{texts::kFileNotFound + gone, std::wstring(texts::kNotAnArchive) + device}));
  // The program still shows its list here, but the list appears after the run, so the log already
  // holds both calls.
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"D:\\out\\"));
  EXPECT_EQ(log[1].at("command"), Command(L"-xs ", b, L"D:\\out\\"));
}

// If the scratch path has no blank, the command line falls into five words: ...\my, old, files\b,
// c.zip and ...\a.lzh. The first four must be joined into one existing file, while the fifth has
// to stay an archive of its own. Joining too few or too many would change the logged commands.
TEST_F(EndToEnd, APathWithBlanksPassedUnquotedIsRebuilt) {
  Install({L"unlha32", L"unzip32"});
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\my old files\\b c.zip");
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, b + L" " + a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 2u);
  // The zip was dropped first and is called first: rebuilding the path keeps the order of the
  // names.
  EXPECT_EQ(log[0].at("command"), Command(L"-xs ", b, L"D:\\out\\"));
  EXPECT_EQ(log[1].at("command"), Command(L"x ", a, L"D:\\out\\"));
}

// Follows a rejected file from start to end: screening puts it in a hidden error window, the run
// extracts the good archive, then the main window gives way to the list, and OK there ends the
// program.
TEST_F(EndToEnd, ARejectedFileIsListedAfterTheRunAndOkEnds) {
  Install({L"unlha32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring readme = scratch_.MakeFile(scratch_.Dl() + L"\\readme.txt");
  Navul navul(scratch_, a + L" " + readme);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  // The window has to exist before OK is pressed, but hidden. A lookup that does not wait is
  // enough, since the main window has already come up by now.
  EXPECT_TRUE(navul.FindWindowOfProcess(kErrors)) << "made hidden by screening";
  EXPECT_FALSE(IsWindowVisible(navul.FindWindowOfProcess(kErrors)));
  SetText(w.combo, L"D:\\out");
  PostClick(w.ok);

  const HWND errors = navul.WaitForWindow(kErrors);
  ASSERT_TRUE(errors);
  EXPECT_FALSE(IsWindowVisible(w.window));
  const HWND list = FindControl(errors, L"ListBox");
  EXPECT_EQ(ListItems(list), std::vector<std::wstring>{std::wstring(texts::kNotAnArchive) + readme});
  // Read while the list is still open, so the bytes show that saving does not depend on how the
  // user closes the list.
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({L"D:\\out\\"}, 0, 0, 0)) << "saved before the list";
  EXPECT_EQ(ReadLog(scratch_.Log()).size(), 1u);
  PostClick(FindControl(errors, L"Button", texts::kOk));
  EXPECT_EQ(navul.WaitForExit(), 0u);
}

// The kinds only the Linux program reads are no archives to this one, even with every library there.
TEST_F(EndToEnd, KindsOfTheLinuxProgramAloneAreNotArchivesHere) {
  // The DLLs for tar and rar are there on purpose: with them installed, the lines below cannot be
  // put down to a missing library.
  Install({L"unlha32", L"tar32", L"unrar32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  std::wstring dropped = a;
  std::vector<std::wstring> lines;
  // The names cover plain and double extensions, a numbered part and one in capitals. Each file
  // exists, so it is refused for its kind and not for being absent. The expected lines are
  // gathered in the order dropped.
  for (const wchar_t* name : {L"b.tar", L"b.lha", L"b.7z", L"b.rar", L"b.part1.rar", L"b.tar.xz", L"b.txz", L"b.xz",
                              L"b.tar.bz2", L"b.tbz", L"b.bz2", L"b.tar.zst", L"b.tzst", L"B.ZST"}) {
    const std::wstring path = scratch_.MakeFile(scratch_.Dl() + L"\\" + name);
    dropped += L" " + path;
    lines.push_back(std::wstring(texts::kNotAnArchive) + path);
  }
  Navul navul(scratch_, dropped);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  PostClick(w.ok);
  const HWND errors = navul.WaitForWindow(kErrors);
  ASSERT_TRUE(errors);
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")), lines);
  const auto log = ReadLog(scratch_.Log());
  // Only the .lzh file, dropped ahead of the rest, reaches a library.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"D:\\out\\"));
  PostClick(FindControl(errors, L"Button", texts::kOk));
  EXPECT_EQ(navul.WaitForExit(), 0u);
}

// The window's close button has to do what its OK button does and end the process with code 0.
// Without an archive in the drop no library is needed, and the log stays empty.
TEST_F(EndToEnd, ClosingTheErrorListEndsTheProgram) {
  const std::wstring readme = scratch_.MakeFile(scratch_.Dl() + L"\\readme.txt");
  Navul navul(scratch_, readme);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  PostMessageW(errors, WM_CLOSE, 0, 0);
  EXPECT_EQ(navul.WaitForExit(), 0u);
  EXPECT_TRUE(ReadLog(scratch_.Log()).empty());
}

// Reads stored settings into the window and writes them back by closing it. Nothing was changed,
// so even the entry with Japanese characters has to come back byte for byte.
TEST_F(EndToEnd, StoredOptionsAreShownAndAnUnchangedCloseRewritesTheSameBytes) {
  // D:\解凍\ and C:\tmp\, Check1 and Check2 checked: 108 bytes.
  const std::string stored = SettingsBytes({L"D:\\解凍\\", L"C:\\tmp\\"}, 1, 1, 0);
  // A fixed size for the expected bytes, so that a slip in the helper that builds them shows here
  // before they are compared with what the program wrote.
  ASSERT_EQ(stored.size(), 108u);
  ASSERT_TRUE(WriteBytes(scratch_.Settings(), stored));
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  EXPECT_EQ(TextOf(w.combo), L"D:\\解凍\\");
  EXPECT_EQ(ComboItems(w.combo), (std::vector<std::wstring>{L"D:\\解凍\\", L"C:\\tmp\\"}));
  EXPECT_EQ(CheckValue(w.check1), 1);
  EXPECT_EQ(CheckValue(w.check2), 1);
  EXPECT_EQ(CheckValue(w.check3), 0);
  // Check3 can be used because Check2 was stored as checked, although its own stored value is 0.
  EXPECT_TRUE(IsWindowEnabled(w.check3));
  // Closing the main window saves the settings but does not extract: the log is expected to be
  // empty although an archive was dropped.
  PostMessageW(w.window, WM_CLOSE, 0, 0);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  EXPECT_EQ(ReadBytes(scratch_.Settings()), stored);
  EXPECT_TRUE(ReadLog(scratch_.Log()).empty());
}

// The list a, b, c, d with c chosen becomes c, b, d, a: b keeps its place, d moves up to third and
// the former top goes last. Moving c to the front and shifting the rest would give c, a, b, d,
// which this test would fail.
TEST_F(EndToEnd, OkPutsTheChosenFolderOnTopByExchange) {
  Install({L"unlha32"});
  ASSERT_TRUE(
      WriteBytes(scratch_.Settings(), SettingsBytes({L"C:\\a\\", L"C:\\b\\", L"C:\\c\\", L"C:\\d\\"}, 0, 0, 0)));
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"C:\\c");
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({L"C:\\c\\", L"C:\\b\\", L"C:\\d\\", L"C:\\a\\"}, 0, 0, 0));
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"C:\\c\\"));
}

// Text and a box are changed and one dropped file is rejected before Cancel is pressed. None of it
// may have an effect: no settings file appears, no library is called, and the program ends without
// waiting at the error list.
TEST_F(EndToEnd, CancelEndsWithoutSavingOrExtracting) {
  Install({L"unlha32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring readme = scratch_.MakeFile(scratch_.Dl() + L"\\readme.txt");
  Navul navul(scratch_, a + L" " + readme);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  Click(w.check1);
  PostClick(w.cancel);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  EXPECT_FALSE(Exists(scratch_.Settings()));
  EXPECT_TRUE(ReadLog(scratch_.Log()).empty());
}

TEST_F(EndToEnd, OwnFolderWithMakeFolderMakesAFolderBesideEachArchive) {
  Install({L"unlha32", L"unzip32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  Navul navul(scratch_, a + L" " + b);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L".");
  Click(w.check1);
  // The value is read straight after Click, which works because Click, unlike PostClick, has taken
  // effect when it returns.
  EXPECT_EQ(CheckValue(w.check1), 1);
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  EXPECT_TRUE(IsFolder(scratch_.Dl() + L"\\a"));
  EXPECT_TRUE(IsFolder(scratch_.Dl() + L"\\b"));
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, scratch_.Dl() + L"\\a\\"));
  EXPECT_EQ(log[1].at("command"), Command(L"-xs ", b, scratch_.Dl() + L"\\b\\"));
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({L".\\"}, 1, 0, 0));
}

// The folder made for an archive whose library left nothing in it goes again; the one of an archive
// that extracted stays, and so does an empty folder that was there before the run.
TEST_F(EndToEnd, AFolderMadeForAnArchiveThatLeftNothingIsRemoved) {
  Install({L"unlha32", L"unzip32"});
  // A child process gets its copy of the environment when it starts. The result is therefore set
  // before Navul is built and cleared right after, which leaves the running program its value and
  // keeps it from the tests that follow.
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unlha32", L"0x8019");
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  const std::wstring c = scratch_.MakeFile(scratch_.Dl() + L"\\c.lzh");
  // Made before the run, so the program finds it in place. This is the empty folder that has to
  // survive although its archive fails.
  ASSERT_TRUE(CreateDirectoryW((scratch_.Dl() + L"\\c").c_str(), nullptr));
  Navul navul(scratch_, a + L" " + b + L" " + c);
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unlha32", nullptr);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L".");
  Click(w.check1);
  PostClick(w.ok);
  const HWND errors = navul.WaitForWindow(texts::kErrorCaption);
  ASSERT_TRUE(errors);
  // Both .lzh files fail through unlha32 and give a line each; the zip gives none.
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")).size(), 2u);
  // The three outcomes side by side: made and left empty, so removed; made and filled, so kept;
  // there before, so kept even though empty.
  EXPECT_FALSE(Exists(scratch_.Dl() + L"\\a"));
  EXPECT_TRUE(Exists(scratch_.Dl() + L"\\b\\extracted.txt"));
  EXPECT_TRUE(IsFolder(scratch_.Dl() + L"\\c"));
  // The count of three shows that c.lzh was still tried after a.lzh had failed with the same
  // library.
  EXPECT_EQ(ReadLog(scratch_.Log()).size(), 3u);
}

// A destination through a link that someone else put in a shared folder is refused before the
// library is called, with the line the Linux program gives; the folders made for the archives go
// again. A link of the user's own there is followed.
TEST_F(EndToEnd, SomeoneElsesLinkOnTheWayIsRefusedWithTheFoldersLine) {
  const PlantedLinks links(scratch_.Root());
  // The setup needs a link that belongs to another user. Where it cannot be made, the helper says
  // what is missing and the test is skipped instead of failing.
  if (!links.Missing().empty()) GTEST_SKIP() << links.Missing();
  Install({L"unlha32", L"unzip32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.zip");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.lzh");
  {
    // The first run has its own scope, so its program has ended and saved its options before the
    // second one starts.
    Navul navul(scratch_, a + L" " + b);
    const MainWindow w = Find(navul);
    ASSERT_TRUE(w.window);
    SetText(w.combo, links.Shared() + L"\\planted");
    Click(w.check1);
    PostClick(w.ok);
    const HWND errors = navul.WaitForWindow(kErrors);
    ASSERT_TRUE(errors);
    // The refusal is reported per archive in the words used for a library's own code, with the
    // name of the library that would have been called.
    EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
              (std::vector<std::wstring>{L"解凍に失敗(unzip32 0x8012 フォルダを作成できない)-" + a,
                                         L"解凍に失敗(unlha32 0x8012 フォルダを作成できない)-" + b}));
    // An empty log is what shows that the refusal came before either library was entered.
    EXPECT_TRUE(ReadLog(scratch_.Log()).empty());
    // Checked at the target of the link, where a folder made through it would really lie.
    EXPECT_FALSE(Exists(links.Theirs() + L"\\a"));
    EXPECT_FALSE(Exists(links.Theirs() + L"\\b"));
    PostClick(FindControl(errors, L"Button", texts::kOk));
    EXPECT_EQ(navul.WaitForExit(), 0u);
  }
  Navul navul(scratch_, a);  // the folder per archive still chosen
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, links.Shared() + L"\\mine");
  PostClick(w.ok);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  // The command keeps the path as typed, through the link. The next check finds the extracted file
  // at the link's target, which shows that the link was followed.
  EXPECT_EQ(log[0].at("command"), Command(L"-xs ", a, links.Shared() + L"\\mine\\a\\"));
  EXPECT_TRUE(Exists(links.Mine() + L"\\a\\extracted.txt"));
}

// Without unlha32 the first archive gets a line that names the library, and the second is still
// extracted. The destination is saved even though the run had an error.
TEST_F(EndToEnd, AMissingLibraryIsListedAndTheRunGoesOn) {
  Install({L"unzip32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  Navul navul(scratch_, a + L" " + b);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
            std::vector<std::wstring>{L"書庫ライブラリを呼び出せない(unlha32)-" + a});
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("entry"), "UnZip");
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({L"D:\\out\\"}, 0, 0, 0));
}

TEST_F(EndToEnd, ALibraryErrorCodeIsListed) {
  Install({L"unlha32", L"unzip32"});
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unlha32", L"0x8005");
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unzip32", L"0x800A");
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  Navul navul(scratch_, a + L" " + b);
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unlha32", nullptr);
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT_unzip32", nullptr);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  // A code of the libraries' convention is followed by its words.
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
            (std::vector<std::wstring>{L"解凍に失敗(unlha32 0x8005 ディスクの空きが足りない)-" + a,
                                       L"解凍に失敗(unzip32 0x800A 暗号化されている)-" + b}));
  // An error code counts as a call that took place: both libraries were entered, and the first
  // failure did not keep the second archive from being tried.
  EXPECT_EQ(ReadLog(scratch_.Log()).size(), 2u);
}

// The program is started in the download folder, where a DLL of the right name lies next to the
// archive. A search that took in the current folder would load it and log a call; instead the
// library has to be reported as not callable.
TEST_F(EndToEnd, ADllBesideTheArchiveInTheCurrentFolderIsNotLoaded) {
  Install({L"unzip32"});
  scratch_.InstallStandin(L"unlha32", scratch_.Dl());
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring b = scratch_.MakeFile(scratch_.Dl() + L"\\b.zip");
  Navul navul(scratch_, a + L" " + b, scratch_.Dl());
  const HWND errors = RunToErrorList(navul, L".");
  ASSERT_TRUE(errors);
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
            std::vector<std::wstring>{L"書庫ライブラリを呼び出せない(unlha32)-" + a});
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("entry"), "UnZip");
}

// Libraries take their command in the code page, which has no form for the Hangul character in
// this name. Passing it with a replacement character would name another file, so the archive gets
// a line and no call. The next one is extracted as usual.
TEST_F(EndToEnd, ANameTheCodePageCannotHoldIsListedAndNotCalled) {
  Install({L"unlha32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  const std::wstring hangul = scratch_.MakeFile(scratch_.Dl() + L"\\한.lzh");
  Navul navul(scratch_, hangul + L" " + a);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  EXPECT_EQ(ListItems(FindControl(errors, L"ListBox")),
            std::vector<std::wstring>{L"文字コードに変換できない-" + hangul});
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"D:\\out\\"));
}

TEST_F(EndToEnd, EnterInTheComboBoxStartsTheRun) {
  Install({L"unlha32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window && w.edit);
  SetText(w.combo, L"D:\\out");
  // The key goes to the edit field inside the combo box, where the keyboard focus is while typing.
  // Enter there has to do the same as a click on OK.
  PostKey(w.edit, VK_RETURN);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  const std::vector<LogEntry> log = ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), Command(L"x ", a, L"D:\\out\\"));
}

// Sends Escape to the edit field and to both buttons. It must neither press Cancel nor clear what
// was typed, so the window, its text, the settings and the log are all checked as untouched.
TEST_F(EndToEnd, EscapeDoesNothing) {
  Install({L"unlha32"});
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  SetText(w.combo, L"D:\\out");
  PostKey(w.edit, VK_ESCAPE);
  PostKey(w.cancel, VK_ESCAPE);
  PostKey(w.ok, VK_ESCAPE);
  // Posted messages are handled in order: once this click shows, the keys have been handled.
  PostClick(w.check1);
  ASSERT_TRUE(WaitUntil([&] { return CheckValue(w.check1) == 1; }));
  EXPECT_TRUE(navul.Running());
  EXPECT_TRUE(IsWindowVisible(w.window));
  EXPECT_EQ(TextOf(w.combo), L"D:\\out");
  EXPECT_FALSE(Exists(scratch_.Settings()));
  EXPECT_TRUE(ReadLog(scratch_.Log()).empty());
}

// Check2 governs whether Check3 can be used but not its value. Starting with both off, Check2 is
// switched on, Check3 checked, and Check2 switched off again, which leaves the values 0 and 1.
// Closing the window saves exactly those.
TEST_F(EndToEnd, Check2EnablesCheck3AndTheBoxesAreSavedOnClose) {
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  EXPECT_FALSE(IsWindowEnabled(w.check3));
  Click(w.check2);
  EXPECT_EQ(CheckValue(w.check2), 1);
  EXPECT_TRUE(IsWindowEnabled(w.check3));
  Click(w.check3);
  EXPECT_EQ(CheckValue(w.check3), 1);
  Click(w.check2);
  EXPECT_EQ(CheckValue(w.check2), 0);
  EXPECT_FALSE(IsWindowEnabled(w.check3));
  EXPECT_EQ(CheckValue(w.check3), 1) << "a disabled box keeps its mark";
  PostMessageW(w.window, WM_CLOSE, 0, 0);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  // The list of folders stays empty: nothing was typed and OK was not pressed.
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({}, 0, 0, 1));
}

// A stored 2 is shown as the greyed state of a check box. Clicks then go from 2 to 1 to 0 and not
// back to 2, so a greyed value can be kept but not reached with the mouse.
TEST_F(EndToEnd, AStoredGreyedValueIsShownAndAClickChecksIt) {
  ASSERT_TRUE(WriteBytes(scratch_.Settings(), SettingsBytes({}, 2, 2, 1)));
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  EXPECT_EQ(CheckValue(w.check1), 2);
  EXPECT_EQ(CheckValue(w.check2), 2);
  EXPECT_FALSE(IsWindowEnabled(w.check3)) << "greyed is not checked";
  Click(w.check1);
  EXPECT_EQ(CheckValue(w.check1), 1);
  Click(w.check1);
  EXPECT_EQ(CheckValue(w.check1), 0);
  PostMessageW(w.window, WM_CLOSE, 0, 0);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  // Check1 is saved as clicked, while the greyed 2 of Check2, which nobody touched, is written
  // back as it was.
  EXPECT_EQ(ReadBytes(scratch_.Settings()), SettingsBytes({}, 0, 2, 1));
}

// Started without names, the program offers no run: the about window is visible, the main window
// exists hidden, and there is no error window at all. Closing the about window ends the process
// without a settings file.
TEST_F(EndToEnd, WithoutArgumentsOnlyTheAboutWindowIsShownAndClosingItEnds) {
  Install({L"unlha32"});
  Navul navul(scratch_, L"");
  const HWND about = navul.WaitForWindow(texts::kAboutCaption);
  ASSERT_TRUE(about);
  const HWND main = navul.FindWindowOfProcess(kMain);
  ASSERT_TRUE(main) << "the main window exists, hidden";
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_FALSE(navul.FindWindowOfProcess(kErrors));
  PostMessageW(about, WM_CLOSE, 0, 0);
  ASSERT_EQ(navul.WaitForExit(), 0u);
  EXPECT_FALSE(Exists(scratch_.Settings()));
  // The about window may ask a library for its version, which also lands in the log. The loop
  // accepts such entries, or none, but no extraction.
  for (const LogEntry& call : ReadLog(scratch_.Log())) EXPECT_EQ(call.at("entry"), "UnlhaGetVersion");
}

// There are 1440 twips to an inch, so at 96 DPI a pixel is 15 twips and 300 twips give 20 pixels.
// MulDiv rounds to the nearest pixel where a plain integer division would cut off.
int Px(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// Compares the window with its description at whatever DPI the screen has, then with fixed pixels
// at 96 DPI. After that come the frame style, the owner, the position and the default button.
TEST_F(EndToEnd, TheMainWindowIsLaidOutInTwipsAtTheScreensDpi) {
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  const forms::WindowDescription& main = forms::MainWindowDescription();
  RECT client{};
  GetClientRect(w.window, &client);
  EXPECT_EQ(client.right, Px(main.clientWidth, dpi));
  EXPECT_EQ(client.bottom, Px(main.clientHeight, dpi));

  // Ties the names used in the description to the handles found by class and caption. A control
  // added to the description needs an entry here.
  const std::map<std::string, HWND> handles{
      {"Combo1", w.combo},  {"Command1", w.ok},  {"Command2", w.cancel}, {"Command3", w.browse}, {"Command4", w.clear},
      {"Check1", w.check1}, {"Frame1", w.frame}, {"Check2", w.check2},   {"Check3", w.check3},   {"Label1", w.label},
  };
  for (const forms::ControlDescription& c : main.controls) {
    SCOPED_TRACE(c.name);
    // A described control without a handle fails here under its own name; handles.at would throw
    // instead.
    ASSERT_EQ(handles.count(c.name), 1u);
    const HWND control = handles.at(c.name);
    ASSERT_TRUE(control);
    const forms::TwipsRect t = forms::PlaceInWindow(main, c);
    const RECT r = RectInParent(control);
    // Left, top, width and height are each converted on their own. Converting the right edge and
    // subtracting could differ by a pixel from rounding.
    EXPECT_EQ(r.left, Px(t.left, dpi));
    EXPECT_EQ(r.top, Px(t.top, dpi));
    if (c.kind == forms::ControlKind::Label) continue;  // it sizes itself to its text from its place
    EXPECT_EQ(r.right - r.left, Px(t.width, dpi));
    EXPECT_EQ(r.bottom - r.top, Px(t.height, dpi));
  }
  const RECT label = RectInParent(w.label);
  EXPECT_GT(label.right - label.left, 0);
  // The label has no fixed size to compare, so it is only required to have some width and to end
  // above the combo box.
  EXPECT_LT(label.bottom, RectInParent(w.combo).top);

  // The pixels at 96 DPI, written out: a wrong description is caught here.
  if (dpi == 96) {
    EXPECT_EQ(client.right, 361);
    EXPECT_EQ(client.bottom, 115);
    struct Pixels {
      const char* name;
      HWND control;
      int left, top, width, height;
    };
    const Pixels pixels[] = {
        {"Combo1", w.combo, 5, 24, 262, 20},     {"Command1", w.ok, 276, 3, 80, 23},
        {"Command2", w.cancel, 276, 30, 80, 23}, {"Command3", w.browse, 277, 60, 80, 23},
        {"Command4", w.clear, 276, 90, 80, 22},  {"Check1", w.check1, 11, 53, 231, 15},
        {"Frame1", w.frame, 4, 70, 258, 40},     {"Check2", w.check2, 11, 70, 166, 15},
        {"Check3", w.check3, 31, 88, 169, 15},
    };
    for (const Pixels& p : pixels) {
      SCOPED_TRACE(p.name);
      const RECT r = RectInParent(p.control);
      EXPECT_EQ(r.left, p.left);
      EXPECT_EQ(r.top, p.top);
      EXPECT_EQ(r.right - r.left, p.width);
      EXPECT_EQ(r.bottom - r.top, p.height);
    }
    EXPECT_EQ(label.left, 8);
    EXPECT_EQ(label.top, 8);
  }

  // Fixed dialog frame, no minimise or maximise box, owned by a hidden window (no taskbar button).
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(w.window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(w.window, GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
  // GW_OWNER gives the owner of a top-level window, which is not its parent. An owned window
  // without WS_EX_APPWINDOW gets no taskbar button of its own.
  const HWND owner = GetWindow(w.window, GW_OWNER);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(IsWindowVisible(owner));
  // Centred on the work area.
  RECT outer{}, area{};
  GetWindowRect(w.window, &outer);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // Left plus right is twice the centre, so nothing has to be halved. The tolerance of 2 on the
  // doubled value allows the window to be one pixel off centre.
  EXPECT_LE(std::abs((outer.left + outer.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (area.top + area.bottom)), 2);
  EXPECT_FALSE(IsWindowEnabled(w.check3));
  // OK is the default button.
  EXPECT_EQ(GetWindowLongPtrW(w.ok, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

// GetNextDlgTabItem works out the next stop from the controls' order and styles, so the test need
// not move the real focus or send keys.
TEST_F(EndToEnd, TabGoesThroughTheControlsInTheirOrder) {
  const std::wstring a = scratch_.MakeFile(scratch_.Dl() + L"\\a.lzh");
  Navul navul(scratch_, a);
  const MainWindow w = Find(navul);
  ASSERT_TRUE(w.window);
  Click(w.check2);  // Check3 takes the focus only while enabled
  const std::vector<HWND> order{w.combo, w.ok, w.cancel, w.browse, w.clear, w.check1, w.check2, w.check3};
  std::vector<HWND> seen;
  HWND at = w.combo;
  // The loop is bounded by the number of expected stops, as the order runs in a circle and has no
  // end of its own. After eight steps at must be the combo box again.
  for (std::size_t i = 0; i < order.size() && at; ++i) {
    seen.push_back(at);
    at = GetNextDlgTabItem(w.window, at, FALSE);
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(at, w.combo) << "after the last box the focus comes back to the combo box";
}

TEST_F(EndToEnd, TheErrorListIsLaidOutInTwips) {
  const std::wstring readme = scratch_.MakeFile(scratch_.Dl() + L"\\readme.txt");
  Navul navul(scratch_, readme);
  const HWND errors = RunToErrorList(navul, L"D:\\out");
  ASSERT_TRUE(errors);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const forms::WindowDescription& described = forms::ErrorWindowDescription();
  RECT client{};
  GetClientRect(errors, &client);
  EXPECT_EQ(client.right, Px(described.clientWidth, dpi));
  EXPECT_EQ(client.bottom, Px(described.clientHeight, dpi));
  const HWND list = FindControl(errors, L"ListBox");
  const HWND ok = FindControl(errors, L"Button", texts::kOk);
  ASSERT_TRUE(list && ok);
  const RECT l = RectInParent(list);
  const RECT o = RectInParent(ok);
  const std::pair<RECT, forms::ControlRole> placed[] = {{l, forms::ControlRole::ErrorList},
                                                        {o, forms::ControlRole::ErrorOkButton}};
  // Both controls are found in the description by their role and held to its twips, with the same
  // rounding as the main window.
  for (const auto& [r, role] : placed) {
    const forms::TwipsRect t = forms::ControlOf(described, role).rect;
    EXPECT_EQ(r.left, Px(t.left, dpi));
    EXPECT_EQ(r.top, Px(t.top, dpi));
    EXPECT_EQ(r.right - r.left, Px(t.width, dpi));
    EXPECT_EQ(r.bottom - r.top, Px(t.height, dpi));
  }
  // The pixels at 96 DPI, written out: a wrong description is caught here.
  if (dpi == 96) {
    EXPECT_EQ(client.right, 402);
    EXPECT_EQ(client.bottom, 254);
    EXPECT_EQ(l.left, 1);
    EXPECT_EQ(l.top, 2);
    EXPECT_EQ(l.right - l.left, 399);
    EXPECT_EQ(l.bottom - l.top, 212);
    EXPECT_EQ(o.left, 128);
    EXPECT_EQ(o.top, 222);
    EXPECT_EQ(o.right - o.left, 160);
    EXPECT_EQ(o.bottom - o.top, 26);
  }
  const auto listStyle = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
  // Lines must stay in the order they were added, at most one can be selected, and there is no
  // sideways scrolling; long lines are broken over rows instead.
  EXPECT_FALSE(listStyle & (WS_HSCROLL | LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
  // OK is not the default button here, unlike in the main window, so Enter has no button to press
  // on its own.
  EXPECT_NE(GetWindowLongPtrW(ok, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_TRUE(GetWindow(errors, GW_OWNER));
  // Enter and Escape on the list leave the window open.
  PostKey(list, VK_RETURN);
  PostKey(list, VK_ESCAPE);
  // Sent after the two keys as a marker: posted messages are taken in order, so once the selection
  // shows, both keys have been handled and a closing window would have been noticed.
  PostMessageW(list, LB_SETCURSEL, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == 0; }));
  EXPECT_TRUE(navul.Running());
}

}  // namespace
}  // namespace navul::test
