/*
 * Runs the main window, the error list and the about window against fake platform services and
 * checks what they do from the outside. The fakes write their events to one shared log, so a test
 * can compare the order of archiver calls, folder creation, shell requests, settings writes and
 * the program's end. A typical test puts files and settings into the fakes, calls Start with the
 * dropped paths, sets the controls of the view and presses OK. It then reads the log, the recorded
 * archiver calls, the error lines and the settings bytes. The end of the program arrives as a
 * ProgramEnded exception, which the helpers turn into a bool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "core/about_text.h"
#include "core/settings.h"
#include "core/shown_line.h"
#include "core/texts.h"
#include "forms/main_form.h"
#include "support/fake_platform.h"

namespace navul {
namespace {

using fake::ProgramEnded;

// StoreSettings puts bytes under this key and the log lines name it, so it must match, character
// for character, the path the forms ask for.
const std::wstring kSettingsPath = L"C:\\navul\\NAVUL.UAC";

// The members are public because the arrange functions in the case tables reach them through a
// plain FormsTest&. Protected members would not be open to a derived test through a reference to
// the base.
class FormsTest : public ::testing::Test {
 public:
  // Main is handed the Windows path rules instead of the native ones, so the drive letters and
  // backslashes in these tests mean the same when the suite runs on Linux.
  FormsTest()
      : desktop(log),
        files(log),
        shell(log),
        archivers(log),
        platform{desktop, files, process, shell, archivers},
        errForm(platform),
        version(platform, AboutSettings{L"credit", L"web", L"mail"}),
        main(platform, errForm, version, kWindowsPaths) {}

  // Call this before Start, which brings the stored settings into the window. It encodes with the
  // fake process's code page, the same one the tests pass to DecodeSettings when they read the
  // file back.
  void StoreSettings(const History& history, const Options& options) {
    files.contents[kSettingsPath] = EncodeSettings(history, options, process.codePage);
  }

  // Starts the program as the window system would; true when it ended during start-up.
  bool Start(const std::vector<std::wstring>& arguments) {
    process.arguments = arguments;
    // Other exceptions are not caught here, so an unexpected one still reaches gtest and fails the
    // test.
    try {
      main.Start();
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }

  // The exception leaves the handler at the point where the real program would stop, but the forms
  // and fakes live on. A test can therefore look at them afterwards, or call a second handler such
  // as OnClose after OnOk has already ended the program.
  template <typename F>
  bool Ends(F&& action) {
    try {
      action();
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }

  // False has two meanings: the run stayed open to show its error list, or OK did nothing, as with
  // an empty destination. Tests that expect false look at the lines, the calls or the log to tell
  // which.
  bool PressOk() {
    return Ends([&] { main.OnOk(); });
  }

  // There is no null check, so the main window must exist; the tests call this after Start.
  fake::FakeMainView& view() { return *desktop.main; }
  // Gives the entries behind the first occurrence of the marker, without the marker itself. A
  // missing marker also gives an empty result, and the test for end() keeps the + 1 from stepping
  // past the end. An expected empty result thus needs a second check that the marker's event took
  // place.
  std::vector<std::wstring> LogFrom(const std::wstring& marker) {
    auto it = std::find(log.begin(), log.end(), marker);
    return std::vector<std::wstring>(it == log.end() ? log.end() : it + 1, log.end());
  }
  // The error window's pointer stays null while no such window was created. Reading that as no
  // lines lets cases without a failure compare against an empty list.
  std::vector<std::wstring> ErrorLines() {
    return desktop.errors ? desktop.errors->lines : std::vector<std::wstring>{};
  }

  // The declaration order matters, because C++ initializes members in this order whatever the
  // initializer list says. The log comes before the fakes that write to it, the fakes before the
  // platform that bundles them, and both smaller forms before Main, which takes them.
  fake::Log log;
  fake::FakeDesktop desktop;
  fake::FakeFileSystem files;
  fake::FakeProcess process;
  fake::FakeShell shell;
  fake::FakeArchivers archivers;
  Platform platform;
  ErrForm errForm;
  Version version;
  Main main;
};

struct StartupCase {
  const char* name;
  bool fileExists;
  // Pairs of a history slot and its folder; slots not named stay empty. The expected list closes
  // such gaps: slots 0, 1 and 3 give three entries in that order, and slot 5 alone becomes the
  // first entry and the destination text.
  std::vector<std::pair<int, std::wstring>> slots;
  Options options;
  std::vector<std::wstring> list;
  std::wstring text;
  // The expected check box values, listed apart from the stored options because the two can
  // differ: stored 3, 7, 0 come out as 0, 0, 0.
  std::array<int, 3> values;
  bool check3Enabled;
};

TEST_F(FormsTest, StartUpBringsStoredSettingsIntoTheWindow) {
  std::vector<std::pair<int, std::wstring>> all21;
  std::vector<std::wstring> list21;
  for (int i = 0; i < 21; ++i) {
    // The folder name carries its slot number, so a lost or swapped entry shows up in the
    // comparison.
    all21.emplace_back(i, L"D:\\f" + std::to_wstring(i) + L"\\");
    list21.push_back(L"D:\\f" + std::to_wstring(i) + L"\\");
  }
  // The third box is enabled when the second one holds exactly 1. A stored 2 is kept as the greyed
  // state but leaves the third box disabled, although that box still keeps its own value of 1. A
  // value outside what a box takes becomes 0.
  const std::vector<StartupCase> cases = {
      {"no settings file", false, {}, {0, 0, 0}, {}, L"", {0, 0, 0}, false},
      {"slots 0, 1 and 3",
       true,
       {{0, L"A\\"}, {1, L"B\\"}, {3, L"D\\"}},
       {0, 0, 0},
       {L"A\\", L"B\\", L"D\\"},
       L"A\\",
       {0, 0, 0},
       false},
      {"only slot 5", true, {{5, L"F\\"}}, {0, 0, 0}, {L"F\\"}, L"F\\", {0, 0, 0}, false},
      {"all 21 slots", true, all21, {0, 0, 0}, list21, L"D:\\f0\\", {0, 0, 0}, false},
      {"options 0,1,1", true, {}, {0, 1, 1}, {}, L"", {0, 1, 1}, true},
      {"options 1,0,1", true, {}, {1, 0, 1}, {}, L"", {1, 0, 1}, false},
      {"greyed open option", true, {}, {0, 2, 1}, {}, L"", {0, 2, 1}, false},
      {"value the box does not take", true, {}, {3, 7, 0}, {}, L"", {0, 0, 0}, false},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These locals take the place of the fixture's members, so that neither the log nor a window
    // carries over from one case to the next. They are declared in the same order as in the
    // fixture, for the same reason.
    fake::Log caseLog;
    fake::FakeDesktop d(caseLog);
    fake::FakeFileSystem f(caseLog);
    fake::FakeProcess p;
    fake::FakeShell s(caseLog);
    fake::FakeArchivers a(caseLog);
    Platform pl{d, f, p, s, a};
    ErrForm e(pl);
    Version v(pl, {});
    Main m(pl, e, v, kWindowsPaths);
    // Without this step the settings path is absent altogether, which is a different start from a
    // file whose slots are all empty, though both must leave the list empty.
    if (c.fileExists) {
      History h{};
      for (const auto& [slot, folder] : c.slots) h[static_cast<std::size_t>(slot)] = folder;
      f.contents[kSettingsPath] = EncodeSettings(h, c.options, p.codePage);
    }
    // The archives must exist and be passed as arguments, because a start without arguments shows
    // the about window and leaves the main window hidden.
    f.files.insert(L"C:\\dl\\a.lzh");
    f.files.insert(L"C:\\dl\\b.zip");
    p.arguments = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
    m.Start();
    EXPECT_EQ(d.main->combo.items, c.list);
    EXPECT_EQ(d.main->combo.text, c.text);
    EXPECT_EQ(d.main->check1.value, c.values[0]);
    EXPECT_EQ(d.main->check2.value, c.values[1]);
    EXPECT_EQ(d.main->check3.value, c.values[2]);
    EXPECT_EQ(d.main->check3.enabled, c.check3Enabled);
    EXPECT_TRUE(d.main->visible);
  }
}

TEST_F(FormsTest, WithoutArgumentsOnlyTheAboutWindowShows) {
  archivers.present = {"unzip32", "tar32"};
  EXPECT_FALSE(Start({}));
  ASSERT_NE(desktop.version, nullptr);
  EXPECT_TRUE(desktop.version->visible);
  EXPECT_FALSE(view().visible);
  // Checks the log as well as the visible flag: a main window that was shown briefly and then
  // hidden would pass the flag check alone.
  EXPECT_EQ(std::count(log.begin(), log.end(), L"show main"), 0);
  EXPECT_EQ(desktop.errors, nullptr);
  EXPECT_EQ(main.Table().Files.size(), 0u);

  // The Windows program probes its eight libraries, the Linux one the library of 7z too.
  std::vector<std::string> expectedProbes = {
      "unlha32.UnlhaGetVersion", "unzip32.UnZipGetVersion", "unarj32j.UnarjGetVersion", "ish32.IshGetVersion",
      "tar32.TarGetVersion",     "cab32.CabGetVersion",     "unrar32.UnrarGetVersion",  "ftp32.FtpGetVersion"};
  std::array<bool, kAboutProbeCount> usable{};
  // The flags follow the probe order, so 1 and 4 stand for unzip32 and tar32. The extra Linux
  // probe is inserted just before the last one, behind both, and does not shift them.
  usable[1] = usable[4] = true;
  if (kThisProgram == Program::Linux) {
    expectedProbes.insert(expectedProbes.end() - 1, "un7z32.Un7zGetVersion");
  }
  EXPECT_EQ(archivers.probes, expectedProbes);
  EXPECT_EQ(desktop.version->text, ComposeAboutText(usable, {L"credit", L"web", L"mail"}));
  EXPECT_NE(desktop.version->text.find(L"\r\nZIP\r\nTAR\r\n以上 2個"), std::wstring::npos);
}

TEST_F(FormsTest, AboutWindowButtons) {
  EXPECT_FALSE(Start({}));
  std::wstring help = L"C:\\navul";
  // The about window is given no path rules in its constructor, unlike Main, so the help file's
  // name is expected with the separator of the platform the test runs on.
  help += kNativePaths.separator;
  help += L"navul.hlp";
  // HELP opens the guide that ships with the program, unless a help file lies beside it; without a known
  // guide the request names the help file as before. What the shell cannot open is told in a message box
  // that names it. The window stays, and HELP can be pressed again.
  struct HelpCase {
    bool helpFilePresent;
    std::wstring guide, opened;
    bool opens;
  };
  const std::wstring guide = L"C:\\navul\\navul.html";
  for (const HelpCase& c :
       {HelpCase{false, guide, guide, true}, HelpCase{true, guide, help, true}, HelpCase{false, L"", help, true},
        HelpCase{false, guide, guide, false}, HelpCase{true, guide, help, false}, HelpCase{false, L"", help, false}}) {
    SCOPED_TRACE(c.opened + (c.opens ? L" opens" : L" does not open"));
    // The fixture is shared by the six cases, so the help file, the guide and the unopenable set
    // are put into a known state each time instead of being left from the previous case.
    if (c.helpFilePresent)
      files.files.insert(help);
    else
      files.files.erase(help);
    process.guideFile = c.guide;
    shell.unopenable.clear();
    if (!c.opens) shell.unopenable.insert(c.opened);
    // Marks where this press begins in the log, so the comparison covers exactly its entries: one
    // shell request, plus one message box when the request fails.
    const std::size_t before = log.size();
    EXPECT_FALSE(Ends([&] { version.OnHelp(); }));
    fake::Log expected{L"shell file " + c.opened};
    if (!c.opens) expected.push_back(L"error 解凍ツールNAVUL : ヘルプを開けない-" + c.opened);
    EXPECT_EQ(fake::Log(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), expected);
    EXPECT_TRUE(desktop.version->visible);
  }
  EXPECT_TRUE(Ends([&] { version.OnOk(); }));
  EXPECT_TRUE(Ends([&] { version.OnClose(); }));
}

TEST_F(FormsTest, TwoArchivesGoToTheChosenFolderAndTheProgramEnds) {
  StoreSettings({L"D:\\out\\", L"C:\\tmp\\"}, {0, 0, 0});
  files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
  EXPECT_FALSE(Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"}));
  // With two archives LastIndex is 2, the index of the empty entry behind them, not that of the
  // last archive.
  EXPECT_EQ(main.Table().LastIndex, 2u);
  // Screening's questions come in one batch, closed before the window shows.
  EXPECT_EQ(files.lookupsInBatch, 2);
  EXPECT_EQ(files.lookupsOutside, 0);
  EXPECT_FALSE(files.inBatch);

  EXPECT_TRUE(PressOk());
  // This is the whole log after the window appeared, so an unexpected mkdir or shell request would
  // fail the test too. The window is hidden before the settings are written, and the events are
  // pumped once more before the end.
  const std::vector<std::wstring> expected = {
      L"call Unlha x \"C:\\dl\\a.lzh\" \"D:\\out\\\"",
      L"call UnZip -xs \"C:\\dl\\b.zip\" \"D:\\out\\\"",
      L"hide main",
      L"settings written " + kSettingsPath,
      L"pump",
      L"end",
  };
  EXPECT_EQ(LogFrom(L"show main"), expected);
  ASSERT_EQ(archivers.calls.size(), 2u);
  for (const auto& call : archivers.calls) {
    EXPECT_TRUE(call.ownerPassed);  // the buffer of the run is the Windows archivers' (tests/win32)
  }
  // Only the command quotes the archive: the run leaves the table as screening filled it.
  EXPECT_EQ(std::vector<std::wstring>(main.Table().Files.begin(), main.Table().Files.begin() + 3),
            (std::vector<std::wstring>{L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip", L""}));
  // The chosen folder was already on top: the former second entry goes to the bottom.
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L"D:\\out\\", L"C:\\tmp\\"}));
  History history{};
  // Starts from 9, 9, 9 so that the zeros checked below must have come from the file and not from
  // the initial values.
  Options options{9, 9, 9};
  DecodeSettings(files.contents[kSettingsPath], process.codePage, history, options);
  EXPECT_EQ(history[0], L"D:\\out\\");
  EXPECT_EQ(history[1], L"C:\\tmp\\");
  EXPECT_EQ(options, (Options{0, 0, 0}));
}

TEST_F(FormsTest, RejectedAndMissingFilesAreListedAfterTheRun) {
  files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\readme.txt"};
  EXPECT_FALSE(Start({L"C:\\dl\\a.lzh", L"C:\\dl\\readme.txt", L"C:\\dl\\gone.zip"}));
  // The error list exists, hidden, before the main window shows.
  EXPECT_LT(std::find(log.begin(), log.end(), L"create errors"), std::find(log.begin(), log.end(), L"show main"));
  // Typed without a trailing separator; the history entry checked below has one added.
  view().combo.text = L"D:\\out";
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(ErrorLines(), (std::vector<std::wstring>{L"書庫ファイルではない-C:\\dl\\readme.txt",
                                                     L"ファイルが見つからない-C:\\dl\\gone.zip"}));
  EXPECT_EQ(archivers.calls.size(), 1u);
  EXPECT_EQ(log.back(), L"show errors");
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L"D:\\out\\"}));
  EXPECT_TRUE(Ends([&] { errForm.OnOk(); }));
  EXPECT_TRUE(Ends([&] { errForm.OnClose(); }));
}

// What the archivers keep for a run (on Linux a password) goes once its last archive was called,
// whether the run ends the program or shows its error list.
class RunEndTest : public FormsTest, public ::testing::WithParamInterface<bool> {};

// The fake notes how many calls had been made each time it was told of a run's end. The single
// value 2 therefore proves both points at once: one notice, and that one after the second archive.
// The parameter adds a rejected text file, which makes the run finish in the error list instead of
// ending the program.
TEST_P(RunEndTest, TheArchiversHearOnceThatTheRunEndedAfterItsLastCall) {
  const bool withError = GetParam();
  files.files = {L"C:\\dl\\a.zip", L"C:\\dl\\b.zip", L"C:\\dl\\readme.txt"};
  std::vector<std::wstring> dropped{L"C:\\dl\\a.zip", L"C:\\dl\\b.zip"};
  if (withError) dropped.push_back(L"C:\\dl\\readme.txt");
  EXPECT_FALSE(Start(dropped));
  view().combo.text = L"D:\\out";
  EXPECT_TRUE(archivers.callsWhenRunsEnded.empty());
  EXPECT_EQ(PressOk(), !withError);
  EXPECT_EQ(archivers.callsWhenRunsEnded, std::vector<std::size_t>{2u});
}

INSTANTIATE_TEST_SUITE_P(EndsOrListsErrors, RunEndTest, ::testing::Bool());

TEST_F(FormsTest, EachDroppedArgumentIsScreenedOnItsOwnAndAMissingOneSwallowsNothing) {
  // The folder and the bare 2024.zip are decoys. If the first argument were split at its space,
  // both halves would name something that exists, and the wrong item would be screened.
  files.folders = {L"C:\\dl\\report"};
  files.files = {L"C:\\dl\\report 2024.zip", L"2024.zip", L"C:\\My Documents\\b.lzh", L"C:\\dl\\a.cab"};
  // A name that exists, one that names nothing, one path that a caller split unquoted, an archive.
  EXPECT_FALSE(
      Start({L"C:\\dl\\report 2024.zip", L"C:\\dl\\gone.zip", L"C:\\My", L"Documents\\b.lzh", L"C:\\dl\\a.cab"}));
  EXPECT_EQ(files.lookupsOutside, 0);
  view().combo.text = L"D:\\out";
  EXPECT_FALSE(PressOk());
  const std::vector<std::wstring> calls = {
      L"call UnZip -xs \"C:\\dl\\report 2024.zip\" \"D:\\out\\\"",
      L"call Unlha x \"C:\\My Documents\\b.lzh\" \"D:\\out\\\"",
      L"call Cab -x \"C:\\dl\\a.cab\" \"D:\\out\\\"",
  };
  std::vector<std::wstring> logged;
  // A rfind from position 0 that returns 0 is a prefix test; it picks out the archiver calls and
  // drops the other log entries. The two pieces of the split path appear as one call, and the
  // missing file before them was not joined to either.
  for (const std::wstring& entry : log) {
    if (entry.rfind(L"call ", 0) == 0) logged.push_back(entry);
  }
  EXPECT_EQ(logged, calls);
  EXPECT_EQ(ErrorLines(), std::vector<std::wstring>{L"ファイルが見つからない-C:\\dl\\gone.zip"});
}

// Empty arguments count as none: the about window shows, the table stays empty and the file system
// is not asked at all.
TEST_F(FormsTest, OnlyEmptyArgumentsShowTheAboutWindow) {
  EXPECT_FALSE(Start({L"", L""}));
  ASSERT_NE(desktop.version, nullptr);
  EXPECT_TRUE(desktop.version->visible);
  EXPECT_FALSE(view().visible);
  EXPECT_EQ(main.Table().Files.size(), 0u);
  EXPECT_EQ(files.lookupsInBatch + files.lookupsOutside, 0);
}

TEST_F(FormsTest, AControlCharacterInANameCannotForgeALine) {
  // A name that would otherwise show as two lines, the second one made up.
  const std::wstring text = L"C:\\dl\\r.txt\n原因不明のエラー\u2028.txt";
  // The literal is split because a hex escape takes as many hex digits as follow. Written in one
  // piece, the c of c.zip would become part of the escape and change the character.
  const std::wstring archive =
      L"C:\\dl\\b\r\x1B"
      L"c.zip";
  files.files = {text, archive};
  // The missing library makes the archive's name appear in an error line too, so the escaping is
  // tested for a file rejected in screening and for one that failed during the run.
  archivers.results["unzip32"] = {ArchiverResult::Status::LibraryMissing, 0, 0};
  Start({text, archive});
  view().combo.text = L"D:\\out\\";
  EXPECT_FALSE(PressOk());
  const std::vector<std::wstring> shown = {L"書庫ファイルではない-C:\\dl\\r.txt\\n原因不明のエラー\\u2028.txt",
                                           L"書庫ライブラリを呼び出せない(unzip32)-C:\\dl\\b\\r\\x1Bc.zip"};
  EXPECT_EQ(ErrorLines(), shown);
  EXPECT_EQ(errForm.Lines(), shown);
  ASSERT_EQ(archivers.calls.size(), 1u);
  EXPECT_NE(archivers.calls[0].command.find("\r\x1B"), std::string::npos) << "the library gets the real name";
}

// A dot as destination means the folder of the archive itself. With the first box ticked,
// C:\dl\a.lzh goes to C:\dl\a, and the folder is created before the call that fills it. The
// history keeps the dot, with a separator, and not the folders it led to.
TEST_F(FormsTest, OwnFolderWithFolderPerArchive) {
  files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
  Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"});
  view().combo.text = L".";
  view().check1.Click();
  EXPECT_TRUE(PressOk());
  const std::vector<std::wstring> expected = {
      L"mkdir C:\\dl\\a",
      L"call Unlha x \"C:\\dl\\a.lzh\" \"C:\\dl\\a\\\"",
      L"mkdir C:\\dl\\b",
      L"call UnZip -xs \"C:\\dl\\b.zip\" \"C:\\dl\\b\\\"",
      L"hide main",
      L"settings written " + kSettingsPath,
      L"pump",
      L"end",
  };
  EXPECT_EQ(LogFrom(L"show main"), expected);
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L".\\"}));
}

struct FailureCase {
  const char* name;
  // Runs after Start and after the destination is set, just before OK is pressed, so it may use
  // the view as well as the fakes.
  std::function<void(FormsTest&)> arrange;
  std::vector<std::wstring> lines;
};

TEST_F(FormsTest, EveryFailureGetsItsLineAndTheRunGoesOn) {
  using S = ArchiverResult::Status;
  // The result's fields are the status, the library's code, the number of existing files kept and
  // the number of refused entries; the last may be left out and is then zero. An empty list of
  // lines means that the program is expected to end.
  const std::vector<FailureCase> cases = {
      {"library missing",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::LibraryMissing, 0, 0};
       },
       {L"書庫ライブラリを呼び出せない(unlha32)-C:\\dl\\a.lzh"}},
      {"entry missing",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::EntryMissing, 0, 0};
       },
       {L"書庫ライブラリを呼び出せない(unlha32)-C:\\dl\\a.lzh"}},
      {"library error code",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0x8005, 0};
       },
       {L"解凍に失敗(unlha32 0x8005 ディスクの空きが足りない)-C:\\dl\\a.lzh"}},
      {"library error code of no known meaning",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0x8007, 0};
       },
       {L"解凍に失敗(unlha32 0x8007)-C:\\dl\\a.lzh"}},
      {"negative code",
       [](FormsTest& t) {
         // This is -1 seen as an unsigned 32-bit number. Compared as a signed value it would lie
         // below the error codes and the failure would go unreported.
         t.archivers.results["unlha32"] = {S::Called, 0xFFFFFFFFu, 0};
       },
       {L"解凍に失敗(unlha32 0xFFFFFFFF)-C:\\dl\\a.lzh"}},
      {"code below the error range",
       [](FormsTest& t) {
         // A code that is not zero is not yet a failure: 0x7FFF yields no line, while 0x8005 does.
         t.archivers.results["unlha32"] = {S::Called, 0x7FFF, 0};
       },
       {}},
      {"existing files kept",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0, 3};
       },
       {L"既存のファイルを上書きしない(3)-C:\\dl\\a.lzh"}},
      {"unsafe entries refused",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0, 0, 2};
       },
       {L"安全でない項目を解凍しない(2)-C:\\dl\\a.lzh"}},
      {"a failure, refused entries and kept-back files, each with its line, the failure first",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0x8048, 7, 2};
       },
       {L"解凍に失敗(unlha32 0x8048 データが壊れている)-C:\\dl\\a.lzh", L"安全でない項目を解凍しない(2)-C:\\dl\\a.lzh",
        L"既存のファイルを上書きしない(7)-C:\\dl\\a.lzh"}},
      {"refused and kept-back entries without a failure",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0, 1, 4};
       },
       {L"安全でない項目を解凍しない(4)-C:\\dl\\a.lzh", L"既存のファイルを上書きしない(1)-C:\\dl\\a.lzh"}},
      {"kept-back files and a failure of another code",
       [](FormsTest& t) {
         t.archivers.results["unlha32"] = {S::Called, 0x8005, 3, 0};
       },
       {L"解凍に失敗(unlha32 0x8005 ディスクの空きが足りない)-C:\\dl\\a.lzh",
        L"既存のファイルを上書きしない(3)-C:\\dl\\a.lzh"}},
      {"folder cannot be made",
       [](FormsTest& t) {
         t.view().check1.Click();
         // Just the first archive's folder fails, and the line names that folder instead of the
         // archive. The second archive can still go to D:\out\b.
         t.files.failingFolders.insert(L"D:\\out\\a");
       },
       {L"フォルダを作成できない-D:\\out\\a"}},
      {"folder exists already",
       [](FormsTest& t) {
         t.view().check1.Click();
         t.files.folders.insert(L"D:\\out\\a");
       },
       {}},
      {"settings cannot be saved",
       [](FormsTest& t) { t.files.failWrites = true; },
       {L"設定ファイルを保存できない-C:\\navul\\NAVUL.UAC"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh program for every case.
    struct Fresh : FormsTest {
      // TestBody is pure virtual in gtest's Test class, so the empty override is what allows the
      // fixture to be created as an ordinary local object.
      void TestBody() override {}
    } fresh;
    FormsTest* t = &fresh;
    t->files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
    t->Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"});
    t->view().combo.text = L"D:\\out\\";
    c.arrange(*t);
    const bool ended = t->PressOk();
    EXPECT_EQ(t->ErrorLines(), c.lines);
    EXPECT_EQ(ended, c.lines.empty());
    ASSERT_FALSE(t->archivers.calls.empty());
    // Looks at the last call and not at a fixed index, because the first archive may not have
    // reached its library at all: when its folder cannot be made, the zip is the only call.
    EXPECT_EQ(t->archivers.calls.back().entry, "UnZip");  // the next archive was still handled
  }
}

TEST_F(FormsTest, ANameTheCodePageLacksIsNotHandedOn) {
  // U+D55C is a Hangul syllable, and the test relies on the fake process's code page having no
  // bytes for it. The name must be refused and not converted with a substitute character, since
  // the library would then be given a different name.
  files.files = {L"C:\\dl\\\xD55C.lzh", L"C:\\dl\\b.zip"};
  Start({L"C:\\dl\\\xD55C.lzh", L"C:\\dl\\b.zip"});
  view().combo.text = L"D:\\out\\";
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(ErrorLines(), (std::vector<std::wstring>{L"文字コードに変換できない-C:\\dl\\\xD55C.lzh"}));
  ASSERT_EQ(archivers.calls.size(), 1u);
  EXPECT_EQ(archivers.calls[0].entry, "UnZip");
}

TEST_F(FormsTest, AFolderTheCodePageLacksIsNamedInItsLine) {
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  view().combo.text = L"D:\\\xD55C";
  EXPECT_FALSE(PressOk());
  // The folder is blamed here, not the archive, and it is shown with the separator that was added
  // to the typed text.
  EXPECT_EQ(ErrorLines(), (std::vector<std::wstring>{L"文字コードに変換できない-D:\\\xD55C\\"}));
  EXPECT_TRUE(archivers.calls.empty());
}

// The folder made for an archive must be a real folder: a link or a file standing at its name, or a
// file where a parent should be, gets the folder's line and the archive is not extracted; its opening
// step still follows, and the next archive is handled.
TEST_F(FormsTest, AFolderThatCannotBeMadeIsNotExtractedInto) {
  struct Case {
    const char* name;
    std::wstring destination;
    std::function<void(FormsTest&)> arrange;
    std::vector<std::wstring> lines;
    std::size_t calls;
    std::wstring opened;
  };
  // Each expectation follows from where the obstacle stands. Something at the name hostile stops
  // that archive alone, so the second one makes the single call. A file standing as D:\out itself
  // blocks both folders, which gives two lines and no call.
  const std::vector<Case> cases = {
      {"link beside the archive",
       L".",
       [](FormsTest& t) { t.files.links.insert(L"C:\\dl\\hostile"); },
       {L"フォルダを作成できない-C:\\dl\\hostile"},
       1,
       L"C:\\dl\\hostile\\"},
      {"file beside the archive",
       L".",
       [](FormsTest& t) { t.files.files.insert(L"C:\\dl\\hostile"); },
       {L"フォルダを作成できない-C:\\dl\\hostile"},
       1,
       L"C:\\dl\\hostile\\"},
      {"link in the destination",
       L"D:\\out",
       [](FormsTest& t) { t.files.links.insert(L"D:\\out\\hostile"); },
       {L"フォルダを作成できない-D:\\out\\hostile"},
       1,
       L"D:\\out\\hostile\\"},
      {"file as the destination",
       L"D:\\out",
       [](FormsTest& t) { t.files.files.insert(L"D:\\out"); },
       {L"フォルダを作成できない-D:\\out\\hostile", L"フォルダを作成できない-D:\\out\\b"},
       0,
       L"D:\\out\\hostile\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fresh : FormsTest {
      void TestBody() override {}
    } t;
    t.files.files = {L"C:\\dl\\hostile.zip", L"C:\\dl\\b.lzh"};
    t.Start({L"C:\\dl\\hostile.zip", L"C:\\dl\\b.lzh"});
    // Comes after Start and after the assignment to files.files, which would otherwise replace an
    // entry that arrange adds.
    c.arrange(t);
    t.view().combo.text = c.destination;
    t.view().check1.Click();
    t.view().check2.Click();
    EXPECT_FALSE(t.PressOk());
    EXPECT_EQ(t.ErrorLines(), c.lines);
    ASSERT_EQ(t.archivers.calls.size(), c.calls) << "an archive went into what stood there";
    // The blocked archive is the zip and would have been a call to UnZip, so seeing Unlha alone
    // shows that it was skipped.
    for (const fake::ArchiverCall& call : t.archivers.calls) EXPECT_EQ(call.entry, "Unlha");
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), L"shell folder " + c.opened), 1);
  }
}

// A destination that does not exist yet: the folder is made with its parents and no line appears.
TEST_F(FormsTest, AMissingDestinationIsMadeWithTheArchivesFolder) {
  files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
  Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"});
  view().combo.text = L"D:\\new\\deeper";
  view().check1.Click();
  EXPECT_TRUE(PressOk());
  EXPECT_TRUE(ErrorLines().empty());
  // Compares the complete set, so a missing parent and a stray extra folder would both be noticed.
  EXPECT_EQ(files.folders,
            (std::set<std::wstring>{L"D:\\new", L"D:\\new\\deeper", L"D:\\new\\deeper\\a", L"D:\\new\\deeper\\b"}));
  ASSERT_EQ(archivers.calls.size(), 2u);
  EXPECT_EQ(archivers.calls[0].command, "x \"C:\\dl\\a.lzh\" \"D:\\new\\deeper\\a\\\"");
}

// A character no command can carry is blamed on the path that holds it; such a folder is not made.
TEST_F(FormsTest, AnUnusableCharacterIsNamedWhereItIs) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::wstring archive, destination;
    bool makeFolder;
    std::wstring line;
  };
  // When both paths are bad, the archive alone gets a line. With a folder per archive the blamed
  // path is the composed one: D:\a"b and a.lzh give D:\a"b\a\. The s suffix on the NUL cases keeps
  // the text behind the NUL, where a plain literal would end the string.
  const std::vector<Case> cases = {
      {"quote in the archive", L"C:\\dl\\a\"b.lzh", L"D:\\out", false, L"C:\\dl\\a\"b.lzh"},
      {"quote in the destination", L"C:\\dl\\a.lzh", L"D:\\a\"b", false, L"D:\\a\"b\\"},
      {"quote in both", L"C:\\dl\\a\"b.lzh", L"D:\\a\"b", false, L"C:\\dl\\a\"b.lzh"},
      {"quote in the destination, folder per archive", L"C:\\dl\\a.lzh", L"D:\\a\"b", true, L"D:\\a\"b\\a\\"},
      {"quote in the archive, folder per archive", L"C:\\dl\\a\"b.lzh", L"D:\\out", true, L"C:\\dl\\a\"b.lzh"},
      {"NUL in the destination", L"C:\\dl\\a.lzh", L"D:\\x\0y"s, false, L"D:\\x\0y\\"s},
      {"NUL in the destination, folder per archive", L"C:\\dl\\a.lzh", L"D:\\x\0y"s, true, L"D:\\x\0y\\a\\"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fresh : FormsTest {
      void TestBody() override {}
    } t;
    t.files.files = {c.archive};
    t.Start({c.archive});
    t.view().combo.text = c.destination;
    if (c.makeFolder) t.view().check1.Click();
    EXPECT_FALSE(t.PressOk());
    // The line shows the NUL as an escape, like every control character.
    EXPECT_EQ(t.ErrorLines(), (std::vector<std::wstring>{L"使用できない文字を含む-" + ShowControls(c.line)}));
    EXPECT_TRUE(t.archivers.calls.empty());
    EXPECT_TRUE(t.files.folders.empty()) << "a folder was made for it";
  }
}

// A history entry with a NUL (written into the settings file by hand) is refused like a quote.
TEST_F(FormsTest, ANulInAStoredDestinationGetsTheUnusableCharacterLine) {
  using namespace std::string_literals;
  History history{};
  history[0] = L"D:\\out\0evil\\"s;
  StoreSettings(history, {0, 0, 0});
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  // Makes sure the NUL survived encoding, decoding and the list. Without it the destination would
  // be an ordinary path and the rest of the test would prove nothing.
  ASSERT_EQ(view().combo.text, history[0]);
  EXPECT_FALSE(PressOk());
  EXPECT_EQ(ErrorLines(), (std::vector<std::wstring>{L"使用できない文字を含む-D:\\out\\x00evil\\"}));
  EXPECT_TRUE(archivers.calls.empty());
}

// The platform's reading of a typed destination ("~/..." on Linux) is what is extracted to and what
// the history keeps.
TEST_F(FormsTest, ATypedDestinationIsExpandedBeforeTheHistorySeesIt) {
  // The key is the text exactly as typed, before a separator is added.
  process.expansions[L"~\\out"] = L"C:\\Users\\u\\out";
  StoreSettings({L"D:\\old\\"}, {0, 0, 0});
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  view().combo.text = L"~\\out";
  view().check1.Click();
  EXPECT_TRUE(PressOk());
  const std::vector<std::wstring> run = LogFrom(L"show main");
  ASSERT_GE(run.size(), 2u);
  EXPECT_EQ(run[0], L"mkdir C:\\Users\\u\\out\\a");
  EXPECT_EQ(run[1], L"call Unlha x \"C:\\dl\\a.lzh\" \"C:\\Users\\u\\out\\a\\\"");
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L"C:\\Users\\u\\out\\", L"D:\\old\\"}));
  History history{};
  Options options{};
  DecodeSettings(files.contents[kSettingsPath], process.codePage, history, options);
  EXPECT_EQ(history[0], L"C:\\Users\\u\\out\\");
}

TEST_F(FormsTest, OkDoesNothingWhileARunIsInProgress) {
  files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"};
  Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"});
  view().combo.text = L"D:\\out\\";
  view().check2.Click();
  int presses = 0;
  // With the second box on, events are pumped after each archive, so this presses OK in the middle
  // of the run. The counter limits it to one press, so a nested run, if one started, could not go
  // on pressing without end. Such a run would show as more than two calls or a second settings
  // write.
  desktop.onPump = [&] {
    if (presses++ == 0) main.OnOk();  // the user presses OK again while the folder opens
  };
  EXPECT_TRUE(PressOk());
  EXPECT_EQ(archivers.calls.size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), L"settings written " + kSettingsPath), 1);
}

struct OpeningCase {
  const char* name;
  std::wstring destination;
  bool makeFolder, explorer;
  std::vector<std::wstring> requests;
  std::set<std::wstring> leftEmpty = {};  // folders an archive leaves empty
};

TEST_F(FormsTest, FoldersOpenAfterEachArchiveAsTheOptionsSay) {
  // Plain windows are requested once per archive, even for the same folder. The explorer view asks
  // once when the archives share a chosen destination, and per archive when each has its own
  // folder or goes beside itself, even if that is C:\dl three times.
  const std::vector<OpeningCase> cases = {
      {"plain windows",
       L"D:\\out\\",
       false,
       false,
       {L"shell folder D:\\out\\", L"shell folder D:\\out\\", L"shell folder D:\\out\\"}},
      {"explorer, one folder", L"D:\\out\\", false, true, {L"shell folder-tree D:\\out\\"}},
      {"explorer, folder per archive",
       L"D:\\out\\",
       true,
       true,
       {L"shell folder-tree D:\\out\\a\\", L"shell folder-tree D:\\out\\b\\", L"shell folder-tree D:\\out\\c\\"}},
      {"explorer, folder per archive, one left empty: it goes, and is not shown",
       L"D:\\out\\",
       true,
       true,
       {L"shell folder-tree D:\\out\\a\\", L"shell folder-tree D:\\out\\c\\"},
       {L"D:\\out\\b"}},
      {"explorer, own folders",
       L".\\",
       false,
       true,
       {L"shell folder-tree C:\\dl\\", L"shell folder-tree C:\\dl\\", L"shell folder-tree C:\\dl\\"}},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fresh : FormsTest {
      void TestBody() override {}
    } t;
    t.files.files = {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip", L"C:\\dl\\c.cab"};
    t.files.leftEmpty = c.leftEmpty;
    t.Start({L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip", L"C:\\dl\\c.cab"});
    t.view().combo.text = c.destination;
    if (c.makeFolder) t.view().check1.Click();
    // The third box is enabled while the second is on, so the second has to be clicked first.
    t.view().check2.Click();
    if (c.explorer) t.view().check3.Click();
    EXPECT_TRUE(t.PressOk());
    std::vector<std::wstring> requests;
    for (const auto& line : t.log) {
      if (line.rfind(L"shell ", 0) == 0) requests.push_back(line);
    }
    EXPECT_EQ(requests, c.requests);
    for (const std::wstring& folder : c.leftEmpty) {
      EXPECT_EQ(std::count(t.log.begin(), t.log.end(), L"rmdir " + folder), 1);
      EXPECT_EQ(t.files.folders.count(folder), 0u);
    }
    // The count is the same in all cases: pumping goes by archive and not by shell request, so it
    // also happens where nothing was opened.
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), L"pump"), 4);  // after each archive, and before the end
  }
}

TEST_F(FormsTest, NoOpeningWithoutTheOpenOption) {
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  view().combo.text = L"D:\\out\\";
  // Sets the values directly to reach a state with the third box on and the second off. The third
  // must have no effect by itself, and the one remaining pump is that before the end.
  view().check2.SetValue(0);
  view().check3.SetValue(1);
  EXPECT_TRUE(PressOk());
  for (const auto& line : log) EXPECT_NE(line.rfind(L"shell ", 0), 0u) << std::string(line.begin(), line.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), L"pump"), 1);
}

TEST_F(FormsTest, EmptyDestinationDoesNothing) {
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  EXPECT_FALSE(PressOk());
  EXPECT_TRUE(LogFrom(L"show main").empty());
  // Also covers the case of the log marker being absent, in which the empty log above would say
  // nothing.
  EXPECT_TRUE(view().visible);
}

TEST_F(FormsTest, CancelEndsWithoutSavingAndCloseSavesFirst) {
  StoreSettings({L"D:\\old\\"}, {1, 0, 0});
  const std::string before = files.contents[kSettingsPath];
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  view().check2.Click();
  // The second box was changed before this, so unchanged bytes show that cancelling drops the
  // change. The form still exists after the caught end, and closing it then saves the same change
  // as 1, 1, 0.
  EXPECT_TRUE(Ends([&] { main.OnCancel(); }));
  EXPECT_EQ(files.contents[kSettingsPath], before);
  EXPECT_TRUE(archivers.calls.empty());

  EXPECT_TRUE(Ends([&] { main.OnClose(); }));
  History history{};
  Options options{};
  DecodeSettings(files.contents[kSettingsPath], process.codePage, history, options);
  EXPECT_EQ(history[0], L"D:\\old\\");
  EXPECT_EQ(options, (Options{1, 1, 0}));
  EXPECT_TRUE(archivers.calls.empty());
}

// Closing has no error list to fall back on as a run does, so the failure is told in a message box
// and the program still ends.
TEST_F(FormsTest, CloseTellsAFailedSave) {
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  files.failWrites = true;
  EXPECT_TRUE(Ends([&] { main.OnClose(); }));
  const std::vector<std::wstring> expected = {
      L"error 解凍ツールNAVUL : 設定ファイルを保存できない-C:\\navul\\NAVUL.UAC", L"end"};
  EXPECT_EQ(LogFrom(L"show main"), expected);
}

TEST_F(FormsTest, HistoryClearAsksFirst) {
  StoreSettings({L"A\\", L"B\\"}, {0, 0, 0});
  files.files = {L"C:\\dl\\a.lzh"};
  Start({L"C:\\dl\\a.lzh"});
  // Declining must leave both the list and the destination text as they were; the same question is
  // then answered with yes.
  desktop.answerOk = false;
  main.OnClearHistory();
  EXPECT_EQ(log.back(), L"ask 履歴のクリア: 解凍先フォルダの履歴のクリアをします");
  EXPECT_EQ(view().combo.items.size(), 2u);
  EXPECT_EQ(view().combo.text, L"A\\");
  desktop.answerOk = true;
  main.OnClearHistory();
  EXPECT_TRUE(view().combo.items.empty());
  EXPECT_TRUE(view().combo.text.empty());
  EXPECT_TRUE(Ends([&] { main.OnClose(); }));
  EXPECT_EQ(files.contents[kSettingsPath].size(), 93u);
}

TEST_F(FormsTest, BrowsedFolderGoesOnTopOfTheHistory) {
  StoreSettings({L"A\\", L"B\\", L"C\\"}, {0, 0, 0});
  files.files = {L"C:\\dl\\a.lzh"};
  // Makes the first destination an existing folder, so that the browse dialog can start in it.
  files.folders = {L"A\\"};
  Start({L"C:\\dl\\a.lzh"});

  // No value stands for a dialog closed without a choice, which must leave the history alone.
  shell.picked = std::nullopt;
  main.OnBrowse();
  EXPECT_EQ(log.back(), L"browse [A\\]");  // the current destination exists: preselected
  EXPECT_EQ(shell.browseTitle, texts::kBrowseTitle);
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L"A\\", L"B\\", L"C\\"}));

  shell.picked = L"D:\\work";
  main.OnBrowse();
  // The new folder takes the top place and the former top entry moves to the bottom, while the
  // others keep their places: A, B, C becomes D:\work, B, C, A. It is not a simple insertion at
  // the front.
  EXPECT_EQ(view().combo.items, (std::vector<std::wstring>{L"D:\\work\\", L"B\\", L"C\\", L"A\\"}));
  EXPECT_EQ(view().combo.text, L"D:\\work\\");

  // A drive root already ends in a separator, so none is added, unlike D:\work before it.
  shell.picked = L"C:\\";
  main.OnBrowse();
  EXPECT_EQ(log.back(), L"browse []");  // D:\work\ does not exist here
  EXPECT_EQ(view().combo.text, L"C:\\");
  EXPECT_EQ(view().combo.items.front(), L"C:\\");
}

TEST_F(FormsTest, OpenOptionEnablesExplorerOption) {
  files.files = {L"C:\\dl\\a.lzh"};
  StoreSettings({}, {0, 1, 1});
  Start({L"C:\\dl\\a.lzh"});
  EXPECT_TRUE(view().check3.enabled);
  // Clicking turns the second box from 1 to 0. The third is disabled but keeps its value, so
  // turning the second on again brings back the user's earlier choice.
  view().check2.Click();
  EXPECT_FALSE(view().check3.enabled);
  EXPECT_EQ(view().check3.value, 1);
  view().check2.Click();
  EXPECT_TRUE(view().check3.enabled);
}

}  // namespace
}  // namespace navul
