// The Linux program's windows driven as a user would, offscreen: real forms, real adapters, real files.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/archive_kinds.h"
#include "core/error_lines.h"
#include "core/texts.h"
#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/qt/error_list.h"
#include "platform/posix/system/native_path.h"
#include "platform/qt/qt_windows.h"
#include "program_harness.h"
#include "support/run_program.h"
#include "test_support.h"

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace navul::test {
namespace {

// Drives the program's real windows with simulated mouse and key events, then compares what is
// left behind: the extracted files, the settings file, the error lines and the URLs handed to the
// desktop. A test first stores settings and archives on disk, then builds a Program with the
// argument list, calls Start() and works the controls, which it finds by object name. A click that
// opens a dialog or starts a run does not return until that is over, so whatever has to happen
// meanwhile is put on a timer before the click. The QApplication, the clipboard and the
// environment are shared by the whole process, and SetUp gives each fixture test a settings folder
// of its own.
QString Q(const wchar_t* text) { return QString::fromWCharArray(text); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

const Tree kZipFiles{{"a.txt", "alpha\n"}, {"sub/日本語.txt", "にほんご\n"}};
// The second file starts with a NUL, so its length of 4 is given; taken as a C string it would be
// empty. Its bytes also show whether extraction changes binary data.
const Tree kTgzFiles{{"b/readme", "bravo\n"}, {"b/deep/data.bin", std::string("\x00\x01\x02\xff", 4)}};
const Tree kLzhFiles{{"c.txt", "charlie\n"}};

// insert keeps an entry that is already there, so for a path found in two trees the first tree
// wins. The three fixture trees share no path, which is why their union is exactly what one common
// destination should hold.
Tree Merged(std::initializer_list<Tree> trees) {
  Tree all;
  for (const Tree& tree : trees) all.insert(tree.begin(), tree.end());
  return all;
}

Tree Prefixed(const std::string& folder, const Tree& tree) {
  Tree out;
  for (const auto& [name, content] : tree) out[folder + "/" + name] = content;
  return out;
}

// The assertion leaves only this function: a missing widget is recorded as a failure, and the test
// that called Click runs on to its own checks.
void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Whatever modal dialog opens next is handed to act, from inside its own event loop.
template <class Dialog, class Act>
void WhenModalOpens(Act act) {
  // A polling timer is used because the click that opens the dialog stays inside the dialog's
  // event loop until it closes. Call this before that click; called after it, it would have
  // nothing left to find.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopped before act runs, since act may process events itself and a timer still ticking could
    // then hand the same dialog over twice. The timer is inside its own signal here, so it is
    // deleted later and not at once.
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

class QtProgramTest : public ::testing::Test {
 protected:
  // The settings folder is named but not made, so a test that stores nothing starts as on a first
  // run. The variable has to be set before a Program is built, because that is where its settings
  // path comes from.
  void SetUp() override {
    EnsureApplication();
    config_ = temp_.path() / "config";
    downloads_ = temp_.path() / "dl";
    out_ = temp_.path() / "out";
    fs::create_directories(downloads_);
    fs::create_directories(out_);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }

  fs::path SettingsFile() const { return config_ / "navul" / "NAVUL.UAC"; }
  // The boxes and the history are filled from this file at start-up, so tests call it before
  // Start(). The history may hold empty strings, which are written as empty slots.
  void StoreSettings(const std::vector<std::string>& history, int check1, int check2, int check3) {
    fs::create_directories(SettingsFile().parent_path());
    WriteBytes(SettingsFile(), SettingsBytes(history, check1, check2, check3));
  }
  std::string OutFolder() const { return out_.string() + "/"; }

  // The archive is on disk when the function returns, so the call can stand right in a Program's
  // argument list. Without a folder of its own the archive goes into the download folder.
  std::string Archive(const char* name, ArchiveFormat format, const Tree& files, const fs::path& folder = {}) {
    const fs::path path = (folder.empty() ? downloads_ : folder) / name;
    fs::create_directories(path.parent_path());
    MakeArchive(path, format, files);
    return path.string();
  }

  static QLineEdit* ComboEdit() {
    auto* combo = Program::Control<QComboBox>("Main", "Combo1");
    return combo ? combo->lineEdit() : nullptr;
  }
  static void TypeDestination(const QString& text) {
    QLineEdit* edit = ComboEdit();
    ASSERT_NE(edit, nullptr);
    // The edit may already hold the newest history entry. Selecting it first makes the typed text
    // replace it instead of joining it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  static QCheckBox* Box(const char* name) { return Program::Control<QCheckBox>("Main", name); }

  ScratchFolder temp_;
  fs::path config_, downloads_, out_;
};

// --- Start-up ------------------------------------------------------------------------------------

struct StartCase {
  // These are the history slots as the file holds them, empty ones included; the field "listed"
  // has what the combo box should make of them.
  std::vector<std::string> stored;
  int options[3];
  std::vector<std::string> listed;
  Qt::CheckState states[3];
  bool check3Enabled;
};

class StartUpTest : public QtProgramTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, BringsTheStoredHistoryAndOptionsIntoTheMainWindow) {
  const StartCase& c = GetParam();
  StoreSettings(c.stored, c.options[0], c.options[1], c.options[2]);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();

  ASSERT_TRUE(Program::Visible("Main"));
  EXPECT_FALSE(Program::Visible("Version"));
  // Null says more than hidden: without a rejected argument the error window is not made at all,
  // whereas Visible() would be false for a hidden one too.
  EXPECT_EQ(Program::Window("ErrForm"), nullptr);
  auto* combo = Program::Control<QComboBox>("Main", "Combo1");
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  QStringList expected;
  for (const std::string& item : c.listed) expected << Q(item);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(combo->currentText(), expected.isEmpty() ? QString() : expected.front());
  EXPECT_EQ(Box("Check1")->checkState(), c.states[0]);
  EXPECT_EQ(Box("Check2")->checkState(), c.states[1]);
  EXPECT_EQ(Box("Check3")->checkState(), c.states[2]);
  EXPECT_EQ(Box("Check3")->isEnabled(), c.check3Enabled);
  EXPECT_FALSE(program.Ended());
}

// Empty slots are skipped and the order is kept, so "/a/", "/b/", "", "/d/" lists three entries. A
// stored 2 gives the greyed state, and a stored 3, which is no state, falls back to unchecked.
// Check3 is enabled only when Check2 is exactly 1: in the second case it keeps its mark while
// disabled, and in the third a greyed Check2 leaves it disabled as well.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartUpTest,
    ::testing::Values(StartCase{{"/a/", "/b/", "", "/d/"},
                                {0, 1, 1},
                                {"/a/", "/b/", "/d/"},
                                {Qt::Unchecked, Qt::Checked, Qt::Checked},
                                true},
                      StartCase{{"", "", "", "", "", "/only slot 5/"},
                                {1, 0, 1},
                                {"/only slot 5/"},
                                {Qt::Checked, Qt::Unchecked, Qt::Checked},
                                false},
                      StartCase{{}, {2, 2, 0}, {}, {Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::Unchecked}, false},
                      StartCase{{"/解凍/"}, {3, 1, 0}, {"/解凍/"}, {Qt::Unchecked, Qt::Checked, Qt::Unchecked}, true}));

TEST_F(QtProgramTest, WithoutSettingsFileEverythingStartsEmpty) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  ASSERT_TRUE(Program::Visible("Main"));
  auto* combo = Program::Control<QComboBox>("Main", "Combo1");
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(combo->currentText().isEmpty());
  for (const char* name : {"Check1", "Check2", "Check3"}) EXPECT_EQ(Box(name)->checkState(), Qt::Unchecked) << name;
  EXPECT_FALSE(Box("Check3")->isEnabled());
}

// --- The main window as it looks ------------------------------------------------------------------

TEST_F(QtProgramTest, MainWindowHasItsControlsAtTheirPlaces) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  QWidget* window = Program::Window("Main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), Q(texts::kMainCaption));
  EXPECT_EQ(window->size(), QSize(361, 115));
  // Equal minimum and maximum sizes are what makes the window impossible to resize.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->windowIcon().isNull());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel either way is allowed, because halving an odd width or height rounds.
  EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 1);

  struct Expected {
    const char* name;
    const wchar_t* text;
    QRect geometry;  // in the parent: the window, or Frame1 for Check2 and Check3
  };
  // Places are relative to the parent, so Check2 at (7, 0) inside Frame1 at (4, 70) stands at (11,
  // 70) in the window, in line with Check1 at x = 11. Combo1 and Frame1 carry no text to compare
  // and are checked by place alone.
  const Expected controls[] = {
      {"Combo1", nullptr, {5, 24, 262, 20}},
      {"Command1", texts::kOk, {276, 3, 80, 23}},
      {"Command2", texts::kCancel, {276, 30, 80, 23}},
      {"Command3", texts::kBrowse, {277, 60, 80, 23}},
      {"Command4", texts::kClearHistory, {276, 90, 80, 22}},
      {"Check1", texts::kMakeFolderOption, {11, 53, 231, 15}},
      {"Frame1", nullptr, {4, 70, 258, 40}},
      {"Check2", texts::kOpenFolderOption, {7, 0, 166, 15}},
      {"Check3", texts::kExplorerOption, {27, 18, 169, 15}},
  };
  for (const Expected& control : controls) {
    auto* widget = window->findChild<QWidget*>(QLatin1String(control.name));
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), Q(control.text));
    }
  }
  EXPECT_EQ(Box("Check2")->parentWidget()->objectName(), QStringLiteral("Frame1"));
  EXPECT_EQ(Box("Check3")->parentWidget()->objectName(), QStringLiteral("Frame1"));
  auto* label = Program::Control<QLabel>("Main", "Label1");
  EXPECT_EQ(label->text(), Q(texts::kMainLabel));
  EXPECT_EQ(label->pos(), QPoint(8, 8));
  EXPECT_EQ(label->size(), label->sizeHint());  // sized to its text

  EXPECT_TRUE(Program::Control<QPushButton>("Main", "Command1")->isDefault());
  for (const char* name : {"Command2", "Command3", "Command4"}) {
    EXPECT_FALSE(Program::Control<QPushButton>("Main", name)->isDefault()) << name;
  }
  // QFontInfo reports the font that was really matched, not the one asked for, so this fails when
  // the family is missing and another one stands in for it.
  EXPECT_EQ(QFontInfo(Program::Control<QPushButton>("Main", "Command1")->font()).family(),
            QStringLiteral("IPAPGothic"));
}

TEST_F(QtProgramTest, TabVisitsTheControlsInOrderStartingAtTheDestination) {
  StoreSettings({}, 0, 1, 0);  // Check3 enabled, so that it takes part
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  QWidget* window = Program::Window("Main");
  // Before the window is active the application may have no focus widget, and the first Tab would
  // have nowhere to go.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // An editable combo box may report its inner line edit as the focus widget. The parent's name is
  // taken then, so that the stop reads "Combo1" either way.
  const auto focused = [] {
    QWidget* widget = QApplication::focusWidget();
    if (widget != nullptr && qobject_cast<QLineEdit*>(widget) && widget->parentWidget())
      widget = widget->parentWidget();
    return widget ? widget->objectName() : QString();
  };
  QStringList visited{focused()};
  // Eight Tabs after the starting point give nine names. The last must be "Combo1" again, which
  // shows that the order closes into a ring and leaves no control out.
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << focused();
  }
  EXPECT_EQ(visited, (QStringList{"Combo1", "Command1", "Command2", "Command3", "Command4", "Check1", "Check2",
                                  "Check3", "Combo1"}));
}

// --- Check boxes ---------------------------------------------------------------------------------

TEST_F(QtProgramTest, Check2EnablesCheck3AndKeepsItsMark) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  Click(Box("Check2"));
  EXPECT_TRUE(Box("Check3")->isEnabled());
  Click(Box("Check3"));
  EXPECT_EQ(Box("Check3")->checkState(), Qt::Checked);
  // Clearing Check2 disables Check3 but must not clear it, so the mark comes back when Check2 is
  // set again. At the end a value of 2 disables Check3 too: only 1 counts as on.
  Click(Box("Check2"));
  EXPECT_FALSE(Box("Check3")->isEnabled());
  EXPECT_EQ(Box("Check3")->checkState(), Qt::Checked);

  // Setting the value raises the same handler as a click.
  EXPECT_TRUE(program.main.View().OpenFolderBox().SetValue(1));
  EXPECT_TRUE(Box("Check3")->isEnabled());
  EXPECT_TRUE(program.main.View().OpenFolderBox().SetValue(2));
  EXPECT_FALSE(Box("Check3")->isEnabled());
}

TEST_F(QtProgramTest, ClickOnlyChecksOrClearsAndGreyedIsReachedOnlyBySetting) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  // The clicks run 0, 1, 0, 1, never through the greyed state, although Qt's own three-state box
  // would include it in its cycle. From a greyed 2, set by code, one click leads to 1 and the next
  // to 0.
  CheckBox& check1 = program.main.View().MakeFolderBox();
  QCheckBox* box = Box("Check1");
  Click(box);
  EXPECT_EQ(check1.Value(), 1);
  Click(box);
  EXPECT_EQ(check1.Value(), 0);
  Click(box);
  EXPECT_EQ(check1.Value(), 1);

  EXPECT_TRUE(check1.SetValue(2));
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
  Click(box);
  EXPECT_EQ(check1.Value(), 1);
  Click(box);
  EXPECT_EQ(check1.Value(), 0);

  // Values outside 0 to 2 are refused with false and leave the box as it was, here at 0.
  EXPECT_FALSE(check1.SetValue(3));
  EXPECT_FALSE(check1.SetValue(-1));
  EXPECT_EQ(check1.Value(), 0);
}

// --- Runs ----------------------------------------------------------------------------------------

TEST_F(QtProgramTest, TypingADestinationAndPressingEnterExtractsEveryArchive) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles), Archive("b.tgz", ArchiveFormat::TarGz, kTgzFiles),
                   Archive("c.lzh", ArchiveFormat::Lzh, kLzhFiles)});
  program.Start();
  ASSERT_TRUE(Program::Visible("Main"));
  TypeDestination(Q(out_.string()));  // no trailing separator: the run adds it
  QTest::keyClick(ComboEdit(), Qt::Key_Return);

  // The whole run happens inside the key press: when keyClick returns, all three archives are
  // extracted, the settings are saved and the program has ended. No waiting is needed before the
  // disk is read.
  EXPECT_TRUE(program.Ended());
  EXPECT_FALSE(Program::Visible("Main"));
  EXPECT_EQ(Program::Window("ErrForm"), nullptr);
  EXPECT_EQ(ReadTree(out_), Merged({kZipFiles, kTgzFiles, kLzhFiles}));
  EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes({OutFolder()}, 0, 0, 0));
  EXPECT_TRUE(program.opened.empty());
}

struct EnterCase {
  const char* focus;
  bool extracts;
};

class EnterTest : public QtProgramTest, public ::testing::WithParamInterface<EnterCase> {};

// Check1 is no push button, so Enter falls through to the default button, OK. With Command2
// focused, Enter presses that one instead, and the run is cancelled.
TEST_P(EnterTest, EnterPressesTheFocusedButtonOrElseOk) {
  StoreSettings({"", OutFolder()}, 0, 0, 0);  // a save moves the folder up to slot 0
  const std::string before = ReadBytes(SettingsFile());
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  QWidget* focus = Program::Control<QWidget>("Main", GetParam().focus);
  ASSERT_NE(focus, nullptr);
  focus->setFocus();
  QTest::keyClick(focus, Qt::Key_Return);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(ReadTree(out_), GetParam().extracts ? kZipFiles : Tree{});
  // The stored history starts with an empty slot so that a save is bound to change the file. Had
  // the folder been in slot 0 already, a save could write the same bytes and pass for no save at
  // all.
  EXPECT_EQ(ReadBytes(SettingsFile()) != before, GetParam().extracts);  // Cancel saves nothing
}

INSTANTIATE_TEST_SUITE_P(Focus, EnterTest,
                         ::testing::Values(EnterCase{"Check1", true}, EnterCase{"Command1", true},
                                           EnterCase{"Command2", false}));

TEST_F(QtProgramTest, DotWithCheck1ExtractsIntoAFolderBesideEachArchive) {
  const fs::path other = temp_.path() / "other place";
  StoreSettings({"/somewhere/else/"}, 0, 0, 0);
  Program program(
      {Archive("a.zip", ArchiveFormat::Zip, kZipFiles), Archive("b.tgz", ArchiveFormat::TarGz, kTgzFiles, other)});
  program.Start();
  TypeDestination(QStringLiteral("."));
  Click(Box("Check1"));
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_TRUE(program.Ended());
  // The archive lies in the very folder that is compared, so its own bytes belong to the expected
  // tree. That also shows that the run left it unchanged.
  EXPECT_EQ(ReadTree(downloads_), Merged({{{"a.zip", ReadBytes(downloads_ / "a.zip")}}, Prefixed("a", kZipFiles)}));
  EXPECT_EQ(ReadTree(other), Merged({{{"b.tgz", ReadBytes(other / "b.tgz")}}, Prefixed("b", kTgzFiles)}));
  // The history gets "./", the dot as it was typed with the separator added, and not the folders
  // it led to. The former first entry moves down one slot, and the 1 is the box ticked above.
  EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes({"./", "/somewhere/else/"}, 1, 0, 0));
}

TEST_F(QtProgramTest, DotWithoutCheck1ExtractsBesideTheArchive) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  TypeDestination(QStringLiteral("."));
  Click(Program::Control<QPushButton>("Main", "Command1"));
  EXPECT_TRUE(program.Ended());
  // Without Check1 there is no folder named "a": the entries land right beside the archive.
  EXPECT_EQ(ReadTree(downloads_), Merged({{{"a.zip", ReadBytes(downloads_ / "a.zip")}}, kZipFiles}));
}

// The folder of an archive is made where the user said, or the archive is not extracted at all.

TEST_F(QtProgramTest, DotWithCheck1DoesNotExtractThroughALinkWhereTheFolderGoes) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string hostile = Archive("hostile.zip", ArchiveFormat::Zip, kZipFiles);
  // With "." and Check1, the folder for hostile.zip would be "hostile" in the download folder, and
  // that name is taken by a link. Its archive is dropped with one line naming the folder, while
  // b.tgz still goes into its own folder.
  fs::create_directory_symlink(elsewhere, downloads_ / "hostile");
  Program program({hostile, Archive("b.tgz", ArchiveFormat::TarGz, kTgzFiles)});
  program.Start();
  TypeDestination(QStringLiteral("."));
  Click(Box("Check1"));
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_TRUE(ReadTree(elsewhere).empty()) << "the files went where the link points";
  EXPECT_EQ(ReadTree(downloads_ / "b"), kTgzFiles);
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(),
            Q(texts::kCannotMakeFolder) + QStringLiteral("-") + Q((downloads_ / "hostile").string()));
}

TEST_F(QtProgramTest, Check1WithADestinationNotYetThereMakesItWithoutALine) {
  const fs::path destination = out_ / "not" / "yet";
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles), Archive("b.tgz", ArchiveFormat::TarGz, kTgzFiles)});
  program.Start();
  TypeDestination(Q(destination.string()));
  Click(Box("Check1"));
  Click(Program::Control<QPushButton>("Main", "Command1"));

  // Ending without an error window is the sign that both missing parents were made quietly. For
  // the second archive the destination exists already, and that must not count as an error either.
  EXPECT_TRUE(program.Ended()) << "a line was shown";
  EXPECT_EQ(ReadTree(destination), Merged({Prefixed("a", kZipFiles), Prefixed("b", kTgzFiles)}));
}

TEST_F(QtProgramTest, AQuoteInTheDestinationIsBlamedOnTheFolder) {
  // An archiver command carries its paths between double quotes, as the commands in the last tests
  // of the file do, so a quote inside the folder name would end the path early. The run reports
  // the folder, with its added slash, and extracts nothing.
  const fs::path destination = out_ / "a\"b";
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  TypeDestination(Q(destination.string()));
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_TRUE(ReadTree(out_).empty());
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), Q(texts::kUnusableCharacter) + QStringLiteral("-") + Q(destination.string() + "/"));
}

TEST_F(QtProgramTest, ANulInAStoredDestinationGetsTheUnusableCharacterLine) {
  std::string bytes = SettingsBytes({out_.string() + "/x"}, 0, 0, 0);
  // A NUL cannot be typed into the edit, so it is planted in the stored history. The search finds
  // the final "/x" by the quote that closes the stored string, and the NUL goes just before it,
  // giving ".../out", NUL, "/x". Start-up then puts that entry into the combo box as the
  // destination.
  bytes.insert(bytes.find("/x\""), 1, '\0');
  fs::create_directories(SettingsFile().parent_path());
  WriteBytes(SettingsFile(), bytes);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_TRUE(ReadTree(out_).empty());
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(list->item(0)->text().startsWith(Q(texts::kUnusableCharacter) + QStringLiteral("-")))
      << list->item(0)->text().toStdString();
}

// As the system's file dialogs read it, "~/..." is the home folder; the history keeps where it went.
TEST_F(QtProgramTest, ATildeDestinationGoesIntoTheHomeFolder) {
  const fs::path home = temp_.path() / "home";
  fs::create_directories(home);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  TypeDestination(QStringLiteral("~/extracted"));
  Click(Box("Check1"));
  Click(Program::Control<QPushButton>("Main", "Command1"));
  // The tilde is resolved during the run, so HOME has to hold the scratch folder until the click
  // has returned. It is put back before the checks, so a failing check cannot leave it changed for
  // later tests.
  setenv("HOME", savedHome.c_str(), 1);

  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(ReadTree(home / "extracted"), Prefixed("a", kZipFiles));
  // Taken literally, "~" would be a relative folder name. These two checks look where one could
  // turn up: beside the archive and in the current folder.
  EXPECT_FALSE(fs::exists(downloads_ / "~"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "~"));
  EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes({(home / "extracted").string() + "/"}, 1, 0, 0));
}

TEST_F(QtProgramTest, EmptyDestinationMakesOkDoNothing) {
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  EXPECT_FALSE(program.Ended());
  EXPECT_TRUE(Program::Visible("Main"));
  // OK with nothing typed does not even save, so there is still no settings file.
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

struct OpeningCase {
  int check3;
  int requests;
};

class OpeningTest : public QtProgramTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningTest, TheDestinationOpensInTheFileManager) {
  StoreSettings({OutFolder()}, 0, 1, GetParam().check3);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles), Archive("b.tgz", ArchiveFormat::TarGz, kTgzFiles)});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  ASSERT_TRUE(program.Ended());
  // The count is asserted first, so that the loop below cannot pass merely because nothing was
  // opened.
  ASSERT_EQ(program.opened.size(), static_cast<std::size_t>(GetParam().requests));
  for (const QUrl& url : program.opened) {
    EXPECT_EQ(url.scheme(), QStringLiteral("file"));
    // Both sides are cleaned because the URL may carry the trailing slash of the stored folder,
    // while out_ has none.
    EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), QDir::cleanPath(Q(out_.string())));
  }
}

// "open" after every archive; "Explore" once for the one common folder.
INSTANTIATE_TEST_SUITE_P(Verbs, OpeningTest, ::testing::Values(OpeningCase{0, 2}, OpeningCase{1, 1}));

struct QuestionSeen {
  QString text, title;
  Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString defaultButton;
};

void AnswerQuestion(QMessageBox::StandardButton answer, QuestionSeen& seen) {
  // seen is captured by reference, so it has to outlive the message box. Everything is read before
  // the click, since the answer closes the box.
  WhenModalOpens<QMessageBox>([answer, &seen](QMessageBox* box) {
    seen.text = box->text();
    seen.title = box->windowTitle();
    seen.format = box->textFormat();
    // The label that draws the text is looked up by the object name Qt gives it, because the
    // format set on the box is one thing and the format the label really uses another. If no such
    // label is found, AutoText stays and a check for PlainText fails.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    seen.labelFormat = label ? label->textFormat() : Qt::AutoText;
    seen.icon = box->icon();
    seen.buttons.clear();
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    // The order of the buttons in a message box depends on the platform's style, so the texts are
    // sorted and tests compare them as a set.
    seen.buttons.sort();
    seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    Click(box->button(answer));
  });
}

// --- The password window -------------------------------------------------------------------------

enum class PasswordAnswer { Enter, OkClick, Escape, CancelClick, Close };

// What a password window showed, and its edit's text once it had closed.
struct PasswordSeen {
  QString caption, archiveName, objectName;
  bool wrongShown = false;
  bool masked = false;
  bool editFocused = false;
  bool modal = false;
  QSize size;
  std::map<std::string, QRect> places;
  // The starting text tells a window that never finished from one that finished with its edit
  // emptied, which leaves an empty string here.
  QString textAfterClose = QStringLiteral("(not closed)");
  QString clipboardAfterCopy;  // after Ctrl+A and Ctrl+C in the edit
};

// Typed letter by letter; a letter beyond Latin-1 comes as a key event of its text alone, as a
// keyboard layout of its script sends it.
void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // Characters from 0x80 up, the "ä" of "pässwort" among them, take the second way, as events
    // that carry only text. The loop goes by UTF-16 units, so a character outside the basic plane
    // would arrive as two events.
    if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
      continue;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Each password window that opens, in turn, gets the next text typed and is answered so; a new
// window is told from the last one, which may still be closing. A password window beyond the
// answers fails the test and is refused with キャンセル, rather than waiting for good, until the next
// test answers windows of its own.
int answering = 0;  // the AnswerPasswords of the test now running

// Callers give the answers and seen; the last three parameters are for the call each window makes
// for its successor. seen is held by reference across timer ticks and so must outlive all the
// windows.
void AnswerPasswords(std::vector<std::pair<QString, PasswordAnswer>> answers, std::vector<PasswordSeen>& seen,
                     std::size_t next = 0, QPointer<QDialog> last = {}, int generation = 0) {
  // Only the outermost call has next at 0, and it takes a new number. A timer left waiting by an
  // earlier test still holds the old number and removes itself at its next tick, before it can
  // touch that test's vanished seen.
  if (next == 0) generation = ++answering;
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [=, &seen] {
    if (generation != answering) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // The window just answered can still be the active modal one for a tick or two, so it is
    // skipped. A QPointer becomes null when its dialog is destroyed, so a new dialog at the same
    // address is not mistaken for the old one.
    if (dialog == nullptr || !dialog->isVisible() || dialog == last.data()) return;
    // With the answers used up, the timer is left running on purpose: it refuses every further
    // password window and ignores other dialogs, such as message boxes.
    if (next >= answers.size()) {
      if (dialog->objectName() != QLatin1String("Password")) return;
      ADD_FAILURE() << "a password window more than answered";
      dialog->reject();
      return;
    }
    timer->stop();
    timer->deleteLater();
    PasswordSeen& s = seen.emplace_back();
    s.objectName = dialog->objectName();
    s.caption = dialog->windowTitle();
    s.modal = dialog->isModal();
    s.size = dialog->size();
    auto* name = dialog->findChild<QLabel*>(QStringLiteral("Label1"));
    auto* wrong = dialog->findChild<QLabel*>(QStringLiteral("Label2"));
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Text1"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("Command1"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("Command2"));
    // The parts are looked up by name and needed below, so a dialog without them is rejected here.
    // The run then goes on and the failure is reported, instead of a null pointer being used.
    if (name == nullptr || wrong == nullptr || edit == nullptr || ok == nullptr || cancel == nullptr) {
      ADD_FAILURE() << "not the password window: " << dialog->objectName().toStdString();
      dialog->reject();
      return;
    }
    s.archiveName = name->text();
    s.wrongShown = wrong->isVisible();
    s.masked = edit->echoMode() == QLineEdit::Password;
    s.editFocused = dialog->focusWidget() == edit;
    for (QWidget* w : std::initializer_list<QWidget*>{name, wrong, edit, ok, cancel}) {
      s.places[w->objectName().toStdString()] = w->geometry();
    }
    // The handler below keeps an index, because seen grows with the next window and may move its
    // elements, which would leave the reference s pointing at nothing.
    const std::size_t index = seen.size() - 1;
    // Read at the moment the dialog finishes, while the edit still exists; after AskPassword has
    // returned there may be no edit left to ask.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [&seen, index, edit] { seen[index].textAfterClose = edit->text(); });
    TypeText(edit, answers[next].first);
    // A known text goes onto the clipboard first, and Ctrl+A selects the whole password so that
    // Ctrl+C has something to copy. If "before" is still there afterwards, the edit let nothing
    // out.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    s.clipboardAfterCopy = QGuiApplication::clipboard()->text();
    const QPointer<QDialog> self(dialog);
    // The wait for the next window is set up before this one is answered, since the answer may let
    // the run go straight on to it.
    AnswerPasswords(answers, seen, next + 1, self, generation);
    switch (answers[next].second) {
      case PasswordAnswer::Enter:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
      case PasswordAnswer::OkClick:
        Click(ok);
        break;
      case PasswordAnswer::Escape:
        QTest::keyClick(edit, Qt::Key_Escape);
        break;
      case PasswordAnswer::CancelClick:
        Click(cancel);
        break;
      case PasswordAnswer::Close:
        dialog->close();
        break;
    }
  });
  timer->start();
}

// The window alone, as the adapters' prompt shows it: its texts and places, the line that the last
// password was wrong only when it was, and what each way of leaving it gives back.
TEST(PasswordWindowTest, ShowsTheArchiveAndGivesBackWhatWasTypedOrNothing) {
  EnsureApplication();
  struct Case {
    QString typed;
    PasswordAnswer answer;
    bool wrongBefore;
    std::optional<std::string> expected;
  };
  // Enter on an empty edit gives back an empty password, which is a value, while Escape, キャンセル and
  // closing give nullopt even though something was typed. Typed characters come back as UTF-8: the
  // "ä" turns into the two bytes C3 A4.
  const Case cases[] = {
      {QStringLiteral("pässwort"), PasswordAnswer::Enter, false, std::string("p\xC3\xA4sswort")},
      {Q(L"ひみつ"), PasswordAnswer::OkClick, true, std::string("\xE3\x81\xB2\xE3\x81\xBF\xE3\x81\xA4")},
      {QString(), PasswordAnswer::Enter, false, std::string()},
      {QStringLiteral("typed"), PasswordAnswer::Escape, true, std::nullopt},
      {QStringLiteral("typed"), PasswordAnswer::CancelClick, false, std::nullopt},
      {QStringLiteral("typed"), PasswordAnswer::Close, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    std::vector<PasswordSeen> seen;
    // The answer has to be waiting before AskPassword is called, which does not return while its
    // window is open.
    AnswerPasswords({{c.typed, c.answer}}, seen);
    const std::optional<Secret> got =
        qt::AskPassword(nullptr, Q(L"/tmp/メール/見積書 2024.zip").toStdString(), c.wrongBefore);
    ASSERT_EQ(seen.size(), 1u);
    PasswordSeen& s = seen[0];
    EXPECT_EQ(s.objectName, "Password");
    EXPECT_EQ(s.caption, Q(texts::kPasswordCaption));
    EXPECT_EQ(s.caption, Q(L"NAVUL パスワード入力"));
    EXPECT_EQ(s.archiveName, Q(L"見積書 2024.zip"));
    EXPECT_EQ(s.wrongShown, c.wrongBefore);
    EXPECT_TRUE(s.masked);
    EXPECT_TRUE(s.editFocused);
    EXPECT_TRUE(s.modal);
    EXPECT_EQ(s.textAfterClose, QString());
    EXPECT_EQ(s.clipboardAfterCopy, "before");
    // 96 DPI: the description's twips over 15.
    EXPECT_EQ(s.size, QSize(320, 106));
    // Only the corner of the two labels is fixed here, as their size may follow their text. The
    // edit and the second button both end at x = 312 (8 + 304 and 232 + 80), leaving the same 8
    // pixels on the right that the labels have on the left.
    EXPECT_EQ(s.places["Label1"].topLeft(), QPoint(8, 8));
    EXPECT_EQ(s.places["Label2"].topLeft(), QPoint(8, 26));
    EXPECT_EQ(s.places["Text1"], QRect(8, 44, 304, 20));
    EXPECT_EQ(s.places["Command1"], QRect(144, 74, 80, 23));
    EXPECT_EQ(s.places["Command2"], QRect(232, 74, 80, 23));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->view()), *c.expected);
    }
  }
}

// A long name gives way in its middle and keeps its end; the whole name is the tooltip.
TEST(PasswordWindowTest, ALongArchiveNameIsShortenedInItsMiddle) {
  EnsureApplication();
  const std::string name = std::string(120, 'a') + "-end.zip";
  std::vector<PasswordSeen> seen;
  AnswerPasswords({{QString(), PasswordAnswer::Escape}}, seen);
  qt::AskPassword(nullptr, "/tmp/" + name, false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].archiveName.endsWith(QStringLiteral("-end.zip"))) << seen[0].archiveName.toStdString();
  EXPECT_TRUE(seen[0].archiveName.contains(QChar(0x2026)));
  // Eight pixels of margin are left on the right of the 320 pixel window, as on the left. A label
  // that grew with its 128 characters would run past that.
  EXPECT_LE(seen[0].places["Label1"].right(), 320 - 8);
}

// Archives of one mail made on Japanese Windows (the password's CP932 bytes) share it: typed once
// on the desktop, both open. Another one's wrong password asks again saying so, and キャンセル then
// gives its line with nothing of it left. No byte of any password is in the settings or the list.
TEST_F(QtProgramTest, EncryptedArchivesAskForTheirPasswordOnceAndLeaveNoTraceOfIt) {
  StoreSettings({OutFolder()}, 1, 0, 0);
  const fs::path src = temp_.path() / "src";
  fs::create_directories(src);
  WriteBytes(src / "a.txt", "alpha\n");
  WriteBytes(src / "b.txt", "bravo\n");
  // The zip tool takes the password as bytes, so these are what the archive is really locked with.
  // The user types the same word as Unicode, whose UTF-8 bytes differ, so the archives open only
  // if the typed word is tried in CP932 as well.
  const std::string cp932 = "\x82\xD0\x82\xDD\x82\xC2";  // ひみつ
  const fs::path first = downloads_ / "first.zip", second = downloads_ / "second.zip", other = downloads_ / "other.zip";
  ASSERT_TRUE(RunQuietly(src, {"zip", "-q", "-P", cp932, first.string(), "a.txt"}));
  ASSERT_TRUE(RunQuietly(src, {"zip", "-q", "-P", cp932, second.string(), "b.txt"}));
  ASSERT_TRUE(RunQuietly(src, {"zip", "-q", "-P", "richtig", other.string(), "a.txt", "b.txt"}));

  Program program({first.string(), second.string(), other.string()});
  program.Start();
  std::vector<PasswordSeen> asked;
  // Three answers serve three archives, but not one each: the first opens first.zip and, without a
  // question, second.zip. The other two both go to other.zip, a wrong password and then a refusal.
  AnswerPasswords({{Q(L"ひみつ"), PasswordAnswer::Enter},
                   {QStringLiteral("falsch"), PasswordAnswer::Enter},
                   {QString(), PasswordAnswer::Escape}},
                  asked);
  Click(Program::Control<QPushButton>("Main", "Command1"));

  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].archiveName, "first.zip");
  EXPECT_FALSE(asked[0].wrongShown);
  EXPECT_EQ(asked[1].archiveName, "other.zip");
  // ひみつ is known by now but does not fit other.zip. Nobody typed it for this archive, so the first
  // question about it must not speak of a wrong password.
  EXPECT_FALSE(asked[1].wrongShown);
  EXPECT_EQ(asked[2].archiveName, "other.zip");
  EXPECT_TRUE(asked[2].wrongShown);
  // Check1 is stored as on, so each archive has its own folder. There is no "other" folder at all:
  // the refused archive leaves not even an empty file.
  EXPECT_EQ(ReadTree(out_), (Tree{{"first/a.txt", "alpha\n"}, {"second/b.txt", "bravo\n"}}));

  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  EXPECT_EQ(lines, QStringList{Q(ExtractionFailedLine("unzip32", adapter_code::kEncrypted, WidePath(other.string())))});
  const std::string settings = ReadBytes(SettingsFile());
  // The Japanese word is searched for in both encodings, since a leak could carry either.
  // "richtig" was never typed and stands for the password the archive really has.
  for (const std::string& secret : {Q(L"ひみつ").toStdString(), cp932, std::string("falsch"), std::string("richtig")}) {
    EXPECT_EQ(settings.find(secret), std::string::npos);
    EXPECT_FALSE(lines.join("\n").toStdString().find(secret) != std::string::npos);
  }
}

// --- Leaving the main window ---------------------------------------------------------------------

TEST_F(QtProgramTest, CancelEndsWithoutSavingExtractingOrShowingErrors) {
  StoreSettings({OutFolder()}, 1, 1, 0);
  const std::string before = ReadBytes(SettingsFile());
  // The text file is an argument that no archive kind takes, so there is an error line waiting.
  // Cancel has to end the program without ever showing it.
  WriteBytes(downloads_ / "readme.txt", "not an archive\n");
  Program program({(downloads_ / "readme.txt").string(), Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  // The stored value is 1, so this click clears the box. A save would then change the file, and
  // the comparison with before would notice it.
  Click(Box("Check1"));
  Click(Program::Control<QPushButton>("Main", "Command2"));

  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(ReadBytes(SettingsFile()), before);
  EXPECT_TRUE(ReadTree(out_).empty());
  EXPECT_FALSE(Program::Visible("ErrForm"));
}

TEST_F(QtProgramTest, ClosingTheMainWindowSavesTheBoxesAndEnds) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  Click(Box("Check1"));
  Click(Box("Check2"));
  TypeDestination(QStringLiteral("/typed/only/"));  // typed without a run: not stored
  Program::Window("Main")->close();

  EXPECT_TRUE(program.Ended());
  // The boxes are saved as clicked, but the history is still the stored one: only a run puts a
  // typed folder into it.
  EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes({OutFolder()}, 1, 1, 0));
  EXPECT_TRUE(ReadTree(out_).empty());
}

TEST_F(QtProgramTest, ClosingWhenTheSettingsCannotBeSavedSaysSoBeforeEnding) {
  const fs::path blocked = temp_.path() / "a file, not a folder";
  WriteBytes(blocked, "x");
  // This replaces the folder from SetUp and has to come before the Program is built. A regular
  // file stands where the configuration folder should be, so no "navul" folder can be made below
  // it.
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  ASSERT_TRUE(Program::Visible("Main"));

  QuestionSeen seen;
  AnswerQuestion(QMessageBox::Ok, seen);
  Program::Window("Main")->close();
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.title, Q(texts::kMainCaption));
  EXPECT_EQ(seen.text,
            Q(texts::kCannotSaveSettings) + QStringLiteral("-") + Q((blocked / "navul" / "NAVUL.UAC").string()));
  EXPECT_EQ(seen.buttons, QStringList{Q(texts::kOk)});
  // The failed save is reported but does not keep the program open: it ends once the box is
  // answered.
  EXPECT_TRUE(program.Ended());
}

TEST_F(QtProgramTest, EscapeDoesNothing) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  // The key goes to the edit, the window and a check box in turn, because each could treat it in
  // its own way. Escape is the usual cancel key of a Qt dialog, and here it must not act as one.
  QTest::keyClick(ComboEdit(), Qt::Key_Escape);
  QTest::keyClick(Program::Window("Main"), Qt::Key_Escape);
  QTest::keyClick(Box("Check1"), Qt::Key_Escape);
  EXPECT_FALSE(program.Ended());
  EXPECT_TRUE(Program::Visible("Main"));
  EXPECT_TRUE(ReadTree(out_).empty());
}

// --- History and browsing ------------------------------------------------------------------------

TEST_F(QtProgramTest, HistoryClearAsksAndClearsOnlyOnOk) {
  StoreSettings({OutFolder(), "/tmp/second/"}, 0, 0, 0);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  auto* combo = Program::Control<QComboBox>("Main", "Combo1");

  QuestionSeen seen;
  AnswerQuestion(QMessageBox::Cancel, seen);
  Click(Program::Control<QPushButton>("Main", "Command4"));
  EXPECT_EQ(seen.text, Q(texts::kClearHistoryQuestion));
  EXPECT_EQ(seen.title, Q(texts::kClearHistoryTitle));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.buttons, (QStringList{Q(texts::kOk), Q(texts::kCancel)}));
  EXPECT_EQ(seen.defaultButton, Q(texts::kOk));
  // The first question was answered with Cancel, so the list and the current text must be exactly
  // as before. Only the second round, answered with OK, empties both.
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), Q(OutFolder()));

  AnswerQuestion(QMessageBox::Ok, seen);
  Click(Program::Control<QPushButton>("Main", "Command4"));
  EXPECT_EQ(combo->count(), 0);
  EXPECT_TRUE(combo->currentText().isEmpty());

  Program::Window("Main")->close();
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(ReadBytes(SettingsFile()), SettingsBytes({}, 0, 0, 0));
  EXPECT_EQ(ReadBytes(SettingsFile()).size(), 93u);
}

TEST_F(QtProgramTest, BrowsePutsThePickedFolderOnTopAndCancelChangesNothing) {
  const fs::path picked = temp_.path() / "picked 解凍";
  fs::create_directories(picked);
  StoreSettings({OutFolder(), "/tmp/second/"}, 0, 0, 0);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  auto* combo = Program::Control<QComboBox>("Main", "Combo1");

  QString title, preselected;
  WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    // Read from inside the open dialog, before it is rejected, because afterwards the dialog may
    // no longer exist.
    preselected = dialog->directory().absolutePath();
    dialog->reject();
  });
  Click(Program::Control<QPushButton>("Main", "Command3"));
  EXPECT_EQ(title, Q(texts::kBrowseTitle));
  EXPECT_EQ(preselected, QDir(Q(out_.string())).absolutePath());  // the folder the destination names
  EXPECT_EQ(combo->currentText(), Q(OutFolder()));
  EXPECT_EQ(combo->count(), 2);

  WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(Q(picked.string()));  // opened, nothing selected inside: the folder itself
    static_cast<QDialog*>(dialog)->accept();   // QFileDialog's own is protected
  });
  Click(Program::Control<QPushButton>("Main", "Command3"));
  const QString expected = Q(picked.string() + "/");
  EXPECT_EQ(combo->currentText(), expected);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), expected);
  // The picked folder is added on top and nothing is dropped, so two entries become three. The
  // entry that used to be on top is now at index 2, not directly below the new one.
  EXPECT_EQ(combo->itemText(2), Q(OutFolder()));
  EXPECT_FALSE(program.Ended());
}

// --- The error list window -----------------------------------------------------------------------

class ErrorWindowTest : public QtProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ErrorWindowTest, ShowsTheRejectedFilesAfterTheRunAndEndsTheProgram) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  const std::string text = (downloads_ / "readme.txt").string();
  WriteBytes(text, "not an archive\n");
  Program program({text, Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  // The text file was rejected at start-up, so its line already exists, but the window stays
  // hidden while the user can still choose or cancel.
  EXPECT_FALSE(Program::Visible("ErrForm"));  // made at start-up, shown only after the run
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_EQ(ReadTree(out_), kZipFiles);
  EXPECT_FALSE(program.Ended());
  EXPECT_FALSE(Program::Visible("Main"));
  QWidget* window = Program::Window("ErrForm");
  ASSERT_TRUE(window != nullptr && window->isVisible());
  EXPECT_EQ(window->windowTitle(), Q(texts::kErrorCaption));
  EXPECT_EQ(window->size(), QSize(402, 254));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), QRect(1, 2, 399, 212));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), Q(texts::kNotAnArchive) + Q(text));
  EXPECT_EQ(QFontInfo(list->font()).family(), QStringLiteral("IPAPGothic"));
  // 12 points at 96 DPI are 12 * 96 / 72 = 16 pixels.
  EXPECT_EQ(list->font().pixelSize(), 16);  // 12 points
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  auto* ok = Program::Control<QPushButton>("ErrForm", "Command1");
  EXPECT_EQ(ok->text(), Q(texts::kOk));
  EXPECT_EQ(ok->geometry(), QRect(128, 222, 160, 26));
  EXPECT_FALSE(ok->isDefault());

  // The two ways of leaving the window are the test's parameter: true presses OK, false uses the
  // close box. Both have to end the program.
  if (GetParam()) {
    Click(ok);
  } else {
    window->close();
  }
  EXPECT_TRUE(program.Ended());
}

INSTANTIATE_TEST_SUITE_P(OkOrClose, ErrorWindowTest, ::testing::Bool());

// Refused entries and a kept-back file of one archive: one line for each cause, each with its count,
// refused entries first; and an archive that needs a password names that as its cause.
TEST_F(QtProgramTest, EachCauseOfAnArchiveGetsItsLineInTheErrorWindow) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  fs::create_directories(out_);
  // mixed.zip also holds an "a.txt". The user's file must win, so the archive's own copy is kept
  // back and counted once.
  WriteBytes(out_ / "a.txt", "mine\n");
  Tree hostile = kZipFiles;
  // Both names climb out of the destination. "a/../../up2.txt" goes into "a", back, and then one
  // level above, so looking only at the start of a name would miss it. Together they make the
  // count of 2 in the expected line.
  hostile["../up.txt"] = "x";
  hostile["a/../../up2.txt"] = "x";
  const std::string mixed = Archive("mixed.zip", ArchiveFormat::Zip, hostile);
  const std::string secret = (downloads_ / "secret.zip").string();
  // The traditional ZIP encryption flag on an entry: what an archive with a password looks like.
  MakeArchive(secret, ArchiveFormat::Zip, {{"s.txt", "s"}});
  std::string bytes = ReadBytes(secret);
  // In a ZIP local header the flag word starts 6 bytes after the start of the signature, and its
  // lowest bit means "encrypted". The search goes on 4 bytes later, just past the signature it has
  // found.
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    bytes[at + 6] = static_cast<char>(bytes[at + 6] | 1);
  }
  // The central directory repeats the flags for each entry, there at offset 8, because a second
  // version field comes before them. Both places are changed so that the two records agree.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    bytes[at + 8] = static_cast<char>(bytes[at + 8] | 1);
  }
  WriteBytes(secret, bytes);
  Program program({mixed, secret});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));

  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  const std::wstring encrypted = ExtractionFailedLine("unzip32", adapter_code::kEncrypted, WidePath(secret));
  EXPECT_EQ(lines, (QStringList{Q(texts::kRefusedEntries) + "(2)-" + Q(mixed), Q(texts::kKeptBack) + "(1)-" + Q(mixed),
                                Q(encrypted.c_str())}));
  EXPECT_NE(encrypted.find(L" 暗号化されている)-"), std::wstring::npos);
  EXPECT_EQ(ReadBytes(out_ / "a.txt"), "mine\n");
  EXPECT_EQ(ReadBytes(out_ / "sub/日本語.txt"), "にほんご\n");
  EXPECT_FALSE(fs::exists(out_ / "s.txt"));
  EXPECT_FALSE(fs::exists(out_.parent_path() / "up.txt"));
}

// A file name that is markup, and names too long for the list.
const std::string kMarkupName = "<h1>警告<br>x.txt";

// The texts a widget draws, one entry per baseline, left to right.
class TextRecorder : public QPaintEngine {
 public:
  // All features are claimed so that QPainter has no reason to emulate a missing one and passes
  // the text on as text items.
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& changed) override {
    // The engine hears of a transform only when it changes, so the last one is kept. A painter
    // often draws with the origin moved, and without the transform rows at different heights could
    // end up under the same key.
    if (changed.state() & QPaintEngine::DirtyTransform) transform_ = changed.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    // One row can arrive in several pieces, for instance where the font changes between scripts.
    // Pieces whose baseline rounds to the same device pixel are joined, and the map keeps the rows
    // in order from top to bottom.
    lines[qRound(transform_.map(at).y())] += item.text();
  }
  Type type() const override { return QPaintEngine::User; }

  std::map<int, QString> lines;

 private:
  QTransform transform_;
};

class RecordingDevice : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  // Mutable because paintEngine() is const in Qt and still has to return an engine that can be
  // changed.
  mutable TextRecorder engine;

 protected:
  // A fixed 96 DPI and a pixel ratio of 1 make the device agree with a plain screen, so one
  // recorded unit is one widget pixel. Metrics that are not listed answer 0.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  QSize size_;
};

std::vector<QString> DrawnLines(QWidget* widget) {
  RecordingDevice device(widget->size());
  // render draws the widget into the device at once, with no paint event from the screen needed.
  // The recorded positions are dropped afterwards and only the order of the rows is kept.
  widget->render(&device);
  std::vector<QString> lines;
  for (const auto& [y, text] : device.engine.lines) lines.push_back(text);
  return lines;
}

// The rows the list's items are to be drawn in, one after the other.
std::vector<QString> RowsOfItems(const QListWidget* list) {
  // A list that is not an ErrorList gives no rows, and the comparison with what was drawn then
  // fails. The rows are computed with the list's own font and text width, so they match the
  // drawing as long as the list shows all of them.
  const auto* errors = dynamic_cast<const qt::ErrorList*>(list);
  std::vector<QString> rows;
  if (errors == nullptr) return rows;
  for (int i = 0; i < list->count(); ++i) {
    for (const QString& row :
         qt::ErrorList::Rows(list->item(i)->text(), QFontMetrics(list->font()), errors->RowTextWidth())) {
      rows.push_back(row);
    }
  }
  return rows;
}

TEST_F(QtProgramTest, MarkupInANameIsShownAsItsLettersInTheErrorList) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  const std::string markup = (downloads_ / kMarkupName).string();
  WriteBytes(markup, "not an archive\n");
  Program program({markup});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  ASSERT_TRUE(Program::Visible("ErrForm"));
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  const QString line = Q(texts::kNotAnArchive) + Q(markup);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), line);
  const std::vector<QString> drawn = DrawnLines(list->viewport());
  ASSERT_FALSE(drawn.empty());
  // Taken as markup, the name would lose its tags and break into other rows. Equality with the
  // computed rows shows that the letters themselves were drawn.
  EXPECT_EQ(drawn, RowsOfItems(list));
  EXPECT_TRUE(drawn.front().startsWith(Q(texts::kNotAnArchive))) << drawn.front().toStdString();
  EXPECT_TRUE(drawn.back().endsWith(Q("/" + kMarkupName))) << drawn.back().toStdString();
  for (const char* window : {"Main", "ErrForm"}) {
    for (const QLabel* label : Program::Window(window)->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
  }
}

TEST_F(QtProgramTest, ANewlineInADroppedNameCannotForgeALine) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  // The part after the newline reads like a complete error line of its own. Shown unescaped, one
  // dropped file would look like two rejected ones.
  const std::string text = (downloads_ / "r.txt\n書庫ファイルではない-forged.txt").string();
  const std::string broken = (downloads_ / "b\r\nc\u2028.zip").string();
  WriteBytes(text, "not an archive\n");
  WriteBytes(broken, "not a zip either\n");
  Program program({text, broken});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  ASSERT_TRUE(Program::Visible("ErrForm"));
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(),
            Q(texts::kNotAnArchive) + Q((downloads_ / "r.txt\\n書庫ファイルではない-forged.txt").string()));
  // The name ends in ".zip", so this file passes as an archive at first and its line comes from
  // the failed extraction. CR, LF and the line separator U+2028 each have to appear as a written
  // escape.
  EXPECT_TRUE(list->item(1)->text().endsWith(Q("-" + (downloads_ / "b\\r\\nc\\u2028.zip").string())))
      << list->item(1)->text().toStdString();
  // Two items on the screen: every row that goes on with an item starts indented, so that none reads
  // as a line of its own.
  const std::vector<QString> drawn = DrawnLines(list->viewport());
  EXPECT_EQ(drawn, RowsOfItems(list));
  // Rows that continue an item begin with the ideographic space U+3000, so the rows without it are
  // counted: one for each dropped file.
  EXPECT_EQ(
      std::count_if(drawn.begin(), drawn.end(), [](const QString& row) { return !row.startsWith(QChar(0x3000)); }), 2);
}

TEST_F(QtProgramTest, MarkupInTheSettingsPathIsShownAsItsLettersInTheMessageBox) {
  // Left to guess the format, Qt can take a text with such tags as rich text, and the path shown
  // would then lack them. That is why both the box and its label are checked for PlainText below.
  const fs::path blocked = temp_.path() / "<b>a file<br>not a folder";
  WriteBytes(blocked, "x");
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)});
  program.Start();
  ASSERT_TRUE(Program::Visible("Main"));
  QuestionSeen seen;
  AnswerQuestion(QMessageBox::Ok, seen);
  Program::Window("Main")->close();
  EXPECT_EQ(seen.text,
            Q(texts::kCannotSaveSettings) + QStringLiteral("-") + Q((blocked / "navul" / "NAVUL.UAC").string()));
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.labelFormat, Qt::PlainText);
  EXPECT_TRUE(program.Ended());
}

TEST_F(QtProgramTest, AWindowsLabelsAreAllPlainText) {
  Program program({});
  program.Start();
  ASSERT_TRUE(Program::Visible("Version"));
  const QList<QLabel*> labels = Program::Window("Version")->findChildren<QLabel*>();
  // The loop below would pass with no labels at all, so a least number is required first.
  EXPECT_GE(labels.size(), 3);
  for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

// The view needs someone to report to. These handlers do nothing, so the window can be tested by
// itself, without a form or a program that would end.
struct QuietErrorEvents : ErrorEvents {
  void OnOk() override {}
  void OnClose() override {}
};

// Every cause the program can show, each with a file name of 40 characters under a long folder, as the
// error list lays it out in its own font and width: the whole cause, then the whole file name, every
// row within the list's width; and the list draws those rows.
TEST_F(QtProgramTest, EveryCauseAndAFortyCharacterFileNameShowWholeInTheErrorList) {
  qt::QtDesktop desktop;
  QuietErrorEvents events;
  const std::unique_ptr<ErrorView> view = desktop.CreateErrorWindow(events);
  view->Show();
  auto* list = Program::Control<qt::ErrorList>("ErrForm", "List1");
  ASSERT_NE(list, nullptr);
  const QFontMetrics metrics(list->font());
  const int width = list->RowTextWidth();
  // An item's text is set in by the style's focus margin plus one pixel on each side. The rows
  // have to fit in what remains, or the end of a full row would be cut off.
  ASSERT_LE(width + 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1),
            list->viewport()->width());
  const std::wstring folder = L"/home/user/ダウンロード/2026年/12月/プロジェクト資料/とても長いフォルダの名前/最終版";
  const std::wstring names[] = {
      L"project-archive_2026-12-31_final-v02.zip",
      L"Quarterly report 2026 Q4 (draft 3) x.lzh",
      L"写真_2026年12月30日_家族旅行_北海道_札幌と小樽と函館_v01.zip",
      L"令和八年度第三四半期営業報告書及び来年度予算案最終確認版資料一式第二版Ａ.zip",
  };
  std::vector<std::wstring> causes = {
      texts::kNotAnArchive,
      texts::kFileNotFound,
      std::wstring(texts::kCannotMakeFolder) + L"-",
      std::wstring(texts::kCannotConvert) + L"-",
      std::wstring(texts::kCannotSaveSettings) + L"-",
      std::wstring(texts::kUnusableCharacter) + L"-",
      CountLine(texts::kKeptBack, 123456, L""),
      CountLine(texts::kRefusedEntries, 123456, L""),
  };
  // The causes are built with an empty path at their end, so each is the fixed front part of a
  // line. Every archive kind is combined with every code that has words, and with one more code
  // passed as a number.
  for (const ArchiveKind& kind : kArchiveKinds) {
    causes.push_back(CannotCallLibraryLine(kind.library, L""));
    causes.push_back(ExtractionFailedLine(kind.library, 0x8007, L""));
    for (const texts::CodeWords& code : texts::kArchiverCodeWords) {
      causes.push_back(ExtractionFailedLine(kind.library, code.code, L""));
    }
  }
  const QString indent(QChar(0x3000));
  for (const std::wstring& name : names) {
    // A wchar_t holds a whole character on Linux, so the size counts characters for the Japanese
    // names too.
    ASSERT_EQ(name.size(), 40u);
    for (const std::wstring& cause : causes) {
      const QString line = Q(cause + folder + L"/" + name);
      const QStringList rows = qt::ErrorList::Rows(line, metrics, width);
      SCOPED_TRACE(line.toStdString());
      ASSERT_GE(rows.size(), 2);
      QString joined;
      int causeRows = 0;
      for (int i = 0; i < rows.size(); ++i) {
        EXPECT_LE(metrics.horizontalAdvance(rows[i]), width) << rows[i].toStdString();
        if (i > 0) {
          EXPECT_TRUE(rows[i].startsWith(indent)) << rows[i].toStdString();
        }
        // The indent of a continued row was added for display and is taken off again, so that
        // joined grows into the line's own text, apart from the folders left out.
        joined += i > 0 ? rows[i].mid(1) : rows[i];
        // This is true only if a row ends exactly where the cause ends. A cause of 12 characters
        // laid out in rows of 8 and 4 gives lengths 8 and 12, so causeRows becomes 2. Were the
        // path to start on the cause's last row, the length would jump past 12 and causeRows would
        // stay 0.
        if (joined.size() == static_cast<qsizetype>(cause.size())) causeRows = i + 1;
      }
      EXPECT_GT(causeRows, 0) << "the cause whole, and the path on rows of its own";
      EXPECT_TRUE(joined.startsWith(Q(cause)));
      EXPECT_TRUE(joined.endsWith(Q(L"/" + name))) << "the whole file name";
      EXPECT_TRUE(joined.contains(QChar(0x2026))) << "the folders gave way";
      if (metrics.horizontalAdvance(Q(cause)) <= width) {
        EXPECT_EQ(causeRows, 1) << "the cause on one row";
      }
      // This is the shortest form the path can take: the indent, one ellipsis and the whole file
      // name. Where that fits, the layout must give up folders instead of using a second row.
      if (metrics.horizontalAdvance(indent + QChar(0x2026) + Q(L"/" + name)) <= width) {
        EXPECT_EQ(rows.size(), causeRows + 1) << "the path on one row";
      }
    }
  }
  // The list draws those rows: the words of the longest cause, with each name.
  for (const std::wstring& name : names) {
    view->AppendLine(ExtractionFailedLine("unarj32j", 0x8006, folder + L"/" + name));
  }
  QApplication::processEvents();
  const std::vector<QString> expected = RowsOfItems(list);
  const std::vector<QString> drawn = DrawnLines(list->viewport());
  // Only rows that fit in the viewport in full are counted, since with four long lines the list
  // may have to scroll.
  const std::size_t shown = static_cast<std::size_t>(list->viewport()->height() / metrics.height());
  ASSERT_GE(drawn.size(), std::min(shown, expected.size()) - 1);
  // The comparison stops one row short of the smaller count, because the row at the lower edge may
  // be cut off. With 13 rows visible and 8 expected, rows 0 to 6 are compared.
  for (std::size_t i = 0; i + 1 < std::min(shown, expected.size()); ++i) EXPECT_EQ(drawn[i], expected[i]) << i;
}

TEST_F(QtProgramTest, ALongLineKeepsItsCauseAndFileNameAndTheListKeepsTheWholeLine) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  fs::path deep = downloads_;
  // Six nested folders with long names make the path too wide for one row. The other file lies
  // directly in the scratch folder under a single letter, to stay short.
  for (int i = 0; i < 6; ++i) deep /= "とても長いフォルダの名前-" + std::to_string(i);
  fs::create_directories(deep);
  const std::string longName = (deep / kMarkupName).string();
  const std::string shortName = (temp_.path() / "r").string();
  WriteBytes(longName, "not an archive\n");
  WriteBytes(shortName, "not an archive\n");
  Program program({shortName, longName});
  program.Start();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  ASSERT_TRUE(Program::Visible("ErrForm"));
  auto* list = Program::Control<QListWidget>("ErrForm", "List1");
  ASSERT_EQ(list->count(), 2);
  const QString shortLine = Q(texts::kNotAnArchive) + Q(shortName);
  const QString longLine = Q(texts::kNotAnArchive) + Q(longName);
  EXPECT_EQ(list->item(0)->text(), shortLine);
  EXPECT_EQ(list->item(1)->text(), longLine);
  const QFontMetrics metrics(list->font());
  // How long the scratch path is depends on the machine, so the two conditions the test rests on
  // are asserted and not assumed.
  ASSERT_GT(metrics.horizontalAdvance(longLine), list->viewport()->width()) << "the fixture must not fit";
  ASSERT_LT(metrics.horizontalAdvance(shortLine), list->viewport()->width() - 8) << "the fixture must fit";

  // The line that fits on one row, the other on two: its cause, then its path with the folders
  // giving way and the file name whole.
  const std::vector<QString> drawn = DrawnLines(list->viewport());
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn, RowsOfItems(list));
  EXPECT_EQ(drawn[0], shortLine) << "a line that fits is drawn as it is";
  EXPECT_EQ(drawn[1], Q(texts::kNotAnArchive));
  // Folders are left out from the middle, so the row still begins with the start of the path after
  // its indent; four characters are enough to show it.
  EXPECT_TRUE(drawn[2].startsWith(QChar(0x3000) + Q(downloads_.string().substr(0, 4)))) << drawn[2].toStdString();
  EXPECT_TRUE(drawn[2].endsWith(Q("/" + kMarkupName))) << drawn[2].toStdString();
  EXPECT_TRUE(drawn[2].contains(QChar(0x2026)));
  for (const QString& row : drawn) EXPECT_LE(metrics.horizontalAdvance(row), list->viewport()->width());

  // The long item is two rows tall, the short one row. A line that fits keeps its pixels: drawn as
  // the plain list draws it.
  const QRect shortRow = list->visualItemRect(list->item(0)) & list->viewport()->rect();
  const QRect longRow = list->visualItemRect(list->item(1)) & list->viewport()->rect();
  EXPECT_LT(shortRow.height(), 2 * metrics.height());
  EXPECT_GE(longRow.height(), 2 * metrics.height());
  // QRect's bottom() is the last row of pixels inside the rectangle, so touching items differ by
  // one.
  EXPECT_EQ(longRow.top(), shortRow.bottom() + 1);
  const QImage ours = list->viewport()->grab().toImage();
  QAbstractItemDelegate* delegate = list->itemDelegate();
  QStyledItemDelegate plain;
  // The same list is drawn a second time with Qt's standard delegate for comparison. The short
  // line has to match it pixel for pixel, and the long one has to differ, which proves that the
  // exchange had an effect.
  list->setItemDelegate(&plain);
  const QImage theirs = list->viewport()->grab().toImage();
  // Put back because plain lives only in this function and does not belong to the list, and
  // because the tooltip checks below need the list's own delegate.
  list->setItemDelegate(delegate);
  EXPECT_EQ(ours.copy(shortRow), theirs.copy(shortRow));
  EXPECT_NE(ours.copy(longRow), theirs.copy(longRow));

  // The whole line is the tooltip, shown as its letters.
  EXPECT_EQ(list->item(1)->toolTip(), longLine);
  // The event is sent directly, so the test does not have to rest a mouse pointer on the item and
  // wait for Qt's tooltip delay.
  QHelpEvent help(QEvent::ToolTip, longRow.center(), list->viewport()->mapToGlobal(longRow.center()));
  QApplication::sendEvent(list->viewport(), &help);
  QLabel* tip = nullptr;
  // Qt's tooltip window is a private class without a public header. It is found by its class name
  // among the top-level widgets and then read through its base class QLabel.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = qobject_cast<QLabel*>(widget);
  }
  ASSERT_NE(tip, nullptr);
  // The tip is given to Qt as HTML. Turning it back into plain text has to yield the exact line,
  // which works only if the name's own "<" and ">" were escaped.
  QTextDocument rendered;
  rendered.setHtml(tip->text());
  EXPECT_EQ(rendered.toPlainText(), longLine);
  // It wraps within the screen, a path without blanks too.
  const QRect screen = list->screen()->availableGeometry();
  EXPECT_GT(QFontMetrics(tip->font()).horizontalAdvance(longLine), screen.width()) << "the fixture must not fit";
  EXPECT_LE(tip->width(), screen.width());
  EXPECT_GE(tip->height(), 3 * QFontMetrics(tip->font()).height());

  // Ctrl+C: every line while none is selected, then the selected one.
  list->clearSelection();
  // With nothing selected, the copy has both lines joined by a newline. It takes the stored lines
  // and not the rows drawn, so no ellipsis gets onto the clipboard.
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), shortLine + QStringLiteral("\n") + longLine);
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), longLine);
  EXPECT_FALSE(program.Ended());
}

// --- The about window ----------------------------------------------------------------------------

TEST_F(QtProgramTest, WithoutArgumentsOnlyTheAboutWindowShowsTheKindsThisMachineHas) {
  Program program({});
  program.Start();
  EXPECT_FALSE(Program::Visible("Main"));
  EXPECT_EQ(Program::Window("ErrForm"), nullptr);
  QWidget* window = Program::Window("Version");
  ASSERT_TRUE(window != nullptr && window->isVisible());
  EXPECT_EQ(window->windowTitle(), Q(texts::kAboutCaption));
  EXPECT_EQ(window->size(), QSize(340, 182));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(192, 192, 192));

  auto* label1 = Program::Control<QLabel>("Version", "Label1");
  EXPECT_EQ(label1->text(), Q(texts::kAboutLabel));
  EXPECT_EQ(label1->pos(), QPoint(8, 4));
  EXPECT_EQ(QFontInfo(label1->font()).family(), QStringLiteral("IPAPGothic"));
  // 11.25 points at 96 DPI are 11.25 * 96 / 72 = 15 pixels.
  EXPECT_EQ(label1->font().pixelSize(), 15);  // 11.25 points
  auto* image = Program::Control<QLabel>("Version", "Image1");
  EXPECT_EQ(image->geometry(), QRect(44, 18, 240, 53));
  EXPECT_EQ(image->pixmap().size(), QSize(240, 53));
  auto* label2 = Program::Control<QLabel>("Version", "Label2");
  EXPECT_EQ(label2->text(), Q(texts::kVersionLabel));
  EXPECT_LE(label2->geometry().right(), window->width() - 1);

  // LZH, ZIP, TAR (tar and its compressed kinds), CAB, RAR and 7Z come with libarchive; ARJ needs an
  // installed extractor.
  const bool arj = OnPath("arj") || OnPath("7z");
  // The expected list depends on the machine that runs the test: seven kinds where an extractor
  // for ARJ is on the path, six without one. The count line further down is built from this list,
  // so the two stay in step.
  QStringList kinds{"LZH", "ZIP"};
  if (arj) kinds << "ARJ";
  kinds << "TAR"
        << "CAB"
        << "RAR"
        << "7Z";
  const AboutSettings about = BuildAboutSettings();
  QStringList expected{Q(texts::kAboutLine1), Q(texts::kAboutLine2), QString(), Q(texts::kAboutKindsHeading)};
  expected << kinds;
  expected << Q(texts::kAboutCountBefore) + QString::number(kinds.size()) + Q(texts::kAboutCountAfter) << QString()
           << Q(texts::kAboutCopyright) << QString::fromStdWString(about.CreditLine) << QString()
           << Q(texts::kAboutUrl) + QString::fromStdWString(about.WebAddress)
           << Q(texts::kAboutMail) + QString::fromStdWString(about.MailAddress);
  auto* text1 = Program::Control<QPlainTextEdit>("Version", "Text1");
  // The whole text is compared line by line, so the empty strings in expected are blank lines that
  // have to be there.
  EXPECT_EQ(text1->toPlainText().split(QLatin1Char('\n')), expected);
  EXPECT_EQ(text1->geometry(), QRect(5, 81, 324, 57));
  EXPECT_TRUE(text1->isReadOnly());
  EXPECT_EQ(text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  auto* ok = Program::Control<QPushButton>("Version", "Command1");
  auto* help = Program::Control<QPushButton>("Version", "Command2");
  EXPECT_EQ(ok->text(), Q(texts::kAboutOk));
  EXPECT_EQ(help->text(), Q(texts::kHelp));
  EXPECT_EQ(ok->geometry(), QRect(53, 146, 101, 29));
  EXPECT_EQ(help->geometry(), QRect(172, 146, 101, 29));
  for (QPushButton* button : {ok, help}) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_EQ(QFontInfo(button->font()).family(), QStringLiteral("IPAPMincho"));
    EXPECT_TRUE(button->font().italic());
    EXPECT_EQ(button->font().pixelSize(), 15);
  }

  // No help file beside the program and no guide: a message box names the help file it could not open, each
  // time, and the window stays.
  const QString helpFile = QString::fromStdWString(PosixProcess({}).ExecutableFolder()) + QStringLiteral("/navul.hlp");
  for (int press = 0; press < 2; ++press) {
    QuestionSeen seen;
    // Each answer serves one message box only, so it is set up anew for every press.
    AnswerQuestion(QMessageBox::Ok, seen);
    Click(help);
    EXPECT_EQ(seen.text, Q(texts::kCannotOpenHelp) + QStringLiteral("-") + helpFile);
  }
  EXPECT_TRUE(program.opened.empty());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(program.Ended());
  Click(ok);
  EXPECT_TRUE(program.Ended());
}

TEST_F(QtProgramTest, HelpOpensTheGuideInTheDesktopsBrowser) {
  ScratchFolder temp;
  // The folder name has a blank, so the path has to be turned into a proper file URL and not
  // merely joined to a scheme.
  const fs::path guide = temp.path() / "doc dir" / "navul.html";
  fs::create_directories(guide.parent_path());
  WriteBytes(guide, "<html>");
  Program program({});
  program.SetGuide(WidePath(guide.string()));
  program.Start();
  ASSERT_TRUE(Program::Visible("Version"));
  auto* help = Program::Control<QPushButton>("Version", "Command2");
  Click(help);
  Click(help);
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(guide.string()));
  EXPECT_EQ(program.opened, (std::vector<QUrl>{url, url}));
  EXPECT_EQ(url.scheme(), QStringLiteral("file"));
  EXPECT_TRUE(Program::Visible("Version"));
  EXPECT_FALSE(program.Ended());
}

// No opener on the desktop (no portal, no xdg-open), or no guide at all (its folder left out): HELP says so,
// naming what it could not open, and the about window answers on.
TEST_F(QtProgramTest, HelpThatCannotOpenTheGuideSaysSo) {
  ScratchFolder temp;
  const fs::path guide = temp.path() / "navul.html";
  WriteBytes(guide, "<html>");
  struct Case {
    const char* name;
    std::wstring guide;
    bool desktopOpens;
    std::size_t handedOn;
  };
  const std::wstring missing = WidePath((temp.path() / "left out" / "navul.html").string());
  // In the first case the guide exists and is handed on, but the desktop refuses it, so one
  // request is recorded. In the second the file is missing and the desktop is never asked, so
  // there is none. The user sees the same kind of message both times.
  for (const Case& c : {Case{"no opener", WidePath(guide.string()), false, 1}, Case{"no guide", missing, true, 0}}) {
    SCOPED_TRACE(c.name);
    Program program({});
    program.SetGuide(c.guide);
    program.desktopOpens = c.desktopOpens;
    program.Start();
    ASSERT_TRUE(Program::Visible("Version"));
    QuestionSeen seen;
    AnswerQuestion(QMessageBox::Ok, seen);
    Click(Program::Control<QPushButton>("Version", "Command2"));
    EXPECT_EQ(seen.text, Q(std::wstring(texts::kCannotOpenHelp) + L"-" + c.guide));
    EXPECT_EQ(seen.title, Q(texts::kMainCaption));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList{Q(texts::kOk)});
    EXPECT_EQ(program.opened.size(), c.handedOn);
    EXPECT_TRUE(Program::Visible("Version"));
    EXPECT_FALSE(program.Ended());
    Click(Program::Control<QPushButton>("Version", "Command1"));
    EXPECT_TRUE(program.Ended());
  }
}

TEST_F(QtProgramTest, ClosingTheAboutWindowEndsTheProgram) {
  Program program({});
  program.Start();
  ASSERT_TRUE(Program::Visible("Version"));
  Program::Window("Version")->close();
  EXPECT_TRUE(program.Ended());
  EXPECT_FALSE(fs::exists(SettingsFile()));  // the about window never saves
}

// --- A long extraction ---------------------------------------------------------------------------

// A big archive's call, told by the test when to go on: it reports 40 of 100 and waits for
// Release(), then reports the rest and returns.
class SlowArchivers : public Archivers {
 public:
  ArchiverResult Call(const ArchiveKind&, const std::string&, WindowHandle) override {
    ++calls;
    // The callback is empty unless the test has connected the progress hook, so it is tested
    // before each use.
    if (progress) progress(40, 100);
    {
      // The flag released_ stays set once given, so a Release() that comes before the wait is not
      // lost. The lock is let go at the end of the block, before the last report is made.
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      // A test that fails before it releases the call still ends.
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
    }
    if (progress) progress(100, 100);
    return ArchiverResult{ArchiverResult::Status::Called, 0, 0};
  }
  bool CallVersionQuery(const ArchiveKind&) override { return true; }

  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Atomic because the GUI thread reads it while the call still waits on the other thread.
  std::atomic<int> calls{0};
  qt::BackgroundArchivers::Progress progress;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

// Calls act on the GUI thread, every few milliseconds, until it returns true.
template <class Act>
void Until(Act act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act]() mutable {
    // The polling ends for good when act returns true, so act has to return false until everything
    // it needs is there.
    if (!act()) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the window, so counting does not stop it from
    // painting.
    return false;
  }
  int paints = 0;
};

TEST_F(QtProgramTest, ALongExtractionShowsProgressWhileTheWindowsKeepWorking) {
  StoreSettings({OutFolder()}, 0, 0, 0);
  SlowArchivers slow;
  // The hook stores the program's progress callback inside slow, which then reports through it
  // from its own call.
  Program program({Archive("a.zip", ArchiveFormat::Zip, kZipFiles)}, &slow,
                  [&slow](qt::BackgroundArchivers::Progress progress) { slow.progress = std::move(progress); });
  program.Start();
  QWidget* window = Program::Window("Main");
  PaintCounter counter;
  window->installEventFilter(&counter);

  bool progressEarly = false, progressShown = false;
  int value = -1, maximum = -1, paintsBefore = -1, paintsAfter = -1, callsAfterSecondOk = -1;
  std::chrono::steady_clock::time_point clicked;
  // The progress window waits half a second; seen before that only when the call began well within it.
  Until([&] {
    if (!slow.Entered()) return false;
    // On a busy machine the call may begin late, when the progress window has a right to be there.
    // The check counts only within 300 ms of the click, well below the half second of delay.
    const bool early = std::chrono::steady_clock::now() - clicked < std::chrono::milliseconds(300);
    progressEarly = early && Program::Window("Progress") != nullptr;
    return true;
  });
  Until([&] {
    auto* dialog = qobject_cast<QProgressDialog*>(Program::Window("Progress"));
    // The report of 40 of 100 appears on a scale up to 1000, so the value to wait for is 400.
    // Reacting earlier would catch the dialog before the report had reached it.
    if (dialog == nullptr || !dialog->isVisible() || dialog->value() < 400) return false;
    progressShown = true;
    value = dialog->value();
    maximum = dialog->maximum();
    paintsBefore = counter.paints;
    window->update();
    // The run is still waiting inside the first click at this point. The second OK has to be
    // ignored, so the number of calls read next must still be 1.
    Click(Program::Control<QPushButton>("Main", "Command1"));  // a second OK while the run goes on
    callsAfterSecondOk = slow.calls.load();
    // The window repaints while the call still waits.
    Until([&] {
      if (counter.paints <= paintsBefore) return false;
      paintsAfter = counter.paints;
      slow.Release();
      return true;
    });
    return true;
  });
  // Taken just before the click, because the timers set up above run only once the click has
  // started the event loop.
  clicked = std::chrono::steady_clock::now();
  Click(Program::Control<QPushButton>("Main", "Command1"));
  // In a good run the call was released long before. After a failed step this leaves nothing
  // waiting.
  slow.Release();

  EXPECT_FALSE(progressEarly);
  EXPECT_TRUE(progressShown);
  EXPECT_EQ(maximum, 1000);
  EXPECT_EQ(value, 400);
  EXPECT_GT(paintsAfter, paintsBefore);
  EXPECT_EQ(callsAfterSecondOk, 1);
  EXPECT_EQ(slow.calls.load(), 1);
  EXPECT_TRUE(program.Ended());
  EXPECT_EQ(Program::Window("Progress"), nullptr);
}

// Cancel, or closing the main window, while a big archive is being written: the program ends within
// a second and nothing of the archive stays, neither the file half written nor those written whole.
struct CancelCase {
  const char* name;
  ArchiveFormat format;
  bool close;  // the main window's close box instead of Cancel
};

// googletest uses this to print the case's name in its messages instead of the raw bytes of the
// struct.
void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelDuringARun : public QtProgramTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDuringARun, EndsWithinASecondAndTakesBackWhatTheArchiveWrote) {
  const CancelCase& c = GetParam();
  const fs::path archive = downloads_ / (c.format == ArchiveFormat::Zip ? "big.zip" : "big.tgz");
  // The first file of 16 MiB is soon written whole, and the second of 640 MiB takes long enough to
  // be interrupted. Taking back the archive therefore has to cover a finished file as well as a
  // half-written one.
  MakeBigArchive(archive, c.format, {{"big/first.bin", 16u << 20}, {"big/second.bin", 640u << 20}});
  fs::create_directories(out_ / "mine");
  WriteBytes(out_ / "mine" / "keep.txt", "mine");
  StoreSettings({OutFolder()}, 0, 0, 0);
  Program program({archive.string()});
  program.Start();

  bool midRun = false, endedAtOnce = false;
  double seconds = -1;
  // Stopped from the adapters' report while the second file is being written: the extracting thread
  // waits there until the cancel has reached the adapters.
  std::mutex mutex;
  std::condition_variable changed;
  bool midData = false, cancelled = false, asked = false;
  program.watch = [&](std::uint64_t done, std::uint64_t total) {
    // Reports are passed over until the second file exists and data is still to come. asked is
    // used on the extracting thread alone, so it needs no lock, and it makes the thread stop only
    // once.
    if (asked || done == 0 || done >= total || !fs::exists(out_ / "big" / "second.bin")) return;
    asked = true;
    std::unique_lock<std::mutex> lock(mutex);
    midData = true;
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return cancelled; });
  };
  // Called on the cancelling side right after the adapters have been told. Only now may the
  // extracting thread go on, so its next step is bound to meet the cancel.
  program.cancelled = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    changed.notify_all();
  };
  Until([&] {
    {
      // The lock covers only the look at midData. Kept during the click below it would block the
      // program for good, because cancelled takes the same mutex on this same thread.
      std::lock_guard<std::mutex> lock(mutex);
      if (!midData) return false;
    }
    midRun = fs::exists(out_ / "big" / "first.bin");
    const auto start = std::chrono::steady_clock::now();
    if (c.close) {
      Program::Window("Main")->close();
    } else {
      Click(Program::Control<QPushButton>("Main", "Command2"));
    }
    // The time covers the whole click or close, including the wait for the running call to stop
    // and the removal of what it wrote.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    endedAtOnce = program.Ended();
    return true;
  });
  Click(Program::Control<QPushButton>("Main", "Command1"));

  EXPECT_TRUE(midRun) << "the extraction was not under way when the run was stopped";
  EXPECT_TRUE(endedAtOnce);
  // seconds starts at -1, so this fails if the run ended before it could be interrupted, which the
  // upper limit alone would let pass.
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 1.0);
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_FALSE(fs::exists(out_ / "big"));
  // The user's own file in the same destination has to survive: only what came from the archive is
  // removed.
  EXPECT_EQ(ReadTree(out_), (Tree{{"mine/keep.txt", "mine"}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CancelDuringARun,
                         testing::Values(CancelCase{"tgz_cancel", ArchiveFormat::TarGz, false},
                                         CancelCase{"zip_cancel", ArchiveFormat::Zip, false},
                                         CancelCase{"tgz_close", ArchiveFormat::TarGz, true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

class QuickArchivers : public Archivers {
 public:
  ArchiverResult Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) override {
    seen = std::string(kind.library) + "|" + std::string(kind.entry) + "|" + (kind.passOwner ? "owner" : "none") + "|" +
           command;
    seenOwner = window;
    thread = std::this_thread::get_id();
    // The code and the two counts all differ, so a field that was dropped or swapped on the way
    // back would show in the test.
    return ArchiverResult{ArchiverResult::Status::Called, 0x8003, 2, 5, "error 0x8003: why"};
  }
  bool CallVersionQuery(const ArchiveKind& kind) override { return kind.library == "unzip32"; }

  std::string seen;
  WindowHandle seenOwner = nullptr;
  std::thread::id thread;
};

TEST(BackgroundArchiversTest, PassesTheCallThroughOnAnotherThreadWithoutAProgressWindow) {
  EnsureApplication();
  QuickArchivers quick;
  qt::BackgroundArchivers archivers(quick);
  // Only the address of this variable is used, as a window handle that is passed through and
  // compared but never opened as a window.
  int owner = 0;
  const ArchiverResult result = archivers.Call(*FindArchiveKind(L"a.zip"), "-xs \"/a.zip\" \"/out/\"", &owner);
  EXPECT_EQ(result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(result.code, 0x8003u);
  EXPECT_EQ(result.keptBack, 2u);
  EXPECT_EQ(result.refused, 5u);
  EXPECT_EQ(quick.seen, "unzip32|UnZip|owner|-xs \"/a.zip\" \"/out/\"");
  EXPECT_EQ(quick.seenOwner, &owner);
  // Call() returns only after the work is done, so what the other thread stored in quick can be
  // read here without a lock.
  EXPECT_NE(quick.thread, std::this_thread::get_id());
  EXPECT_EQ(result.reason, "error 0x8003: why");
  EXPECT_EQ(Program::Window("Progress"), nullptr);
  // The version query goes through to the inner archivers with its kind: quick says yes for
  // "unzip32" alone, so one answer of each sort shows that neither is made up on the way.
  EXPECT_TRUE(archivers.CallVersionQuery(*FindArchiveKind(L"a.zip")));
  EXPECT_FALSE(archivers.CallVersionQuery(*FindArchiveKind(L"a.ish")));
}

TEST(BackgroundArchiversTest, TheProgressWindowShowsTheArchivesNameAsItsLetters) {
  EnsureApplication();
  SlowArchivers slow;
  // With a delay of zero the progress window may appear at once, so the test does not have to sit
  // out the usual half second.
  qt::BackgroundArchivers archivers(slow, {}, std::chrono::milliseconds(0));
  // The markup has no closing tag, because its slash would count as a folder separator and cut the
  // file name short.
  const std::string name = "<font size=7 color=red>警告 ウイルス検出<br>ここ.tgz";
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  Until([&] {
    auto* dialog = qobject_cast<QProgressDialog*>(Program::Window("Progress"));
    auto* label = dialog ? dialog->findChild<QLabel*>() : nullptr;
    if (label == nullptr || !dialog->isVisible()) return false;
    text = label->text();
    format = label->textFormat();
    // The call blocks until it is released, so the label is sure to be read while the window is
    // still up, and Call() can return only after that.
    slow.Release();
    return true;
  });
  archivers.Call(*FindArchiveKind(L"a.tgz"), "-xvf \"/dl/" + name + "\" \"/out/\"", nullptr);
  EXPECT_EQ(text, Q(name));
  EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace navul::test
