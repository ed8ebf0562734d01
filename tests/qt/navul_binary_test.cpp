// The built navul program started as the desktop starts it, on an X display of its own, and used
// with the mouse: its windows are found by their captions and its buttons clicked where they are.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "test_support.h"

namespace navul::test {
namespace {

using namespace std::chrono_literals;

// A child process of this test, ended when the test is done with it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        int outputFd = -1, int errorFd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (outputFd >= 0) dup2(outputFd, STDOUT_FILENO);
      if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() {
    Poll();
    return !status_;
  }
  // The exit code, or nothing when the child is still running after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    if (!status_) return std::nullopt;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }

 private:
  void Poll() {
    if (status_ || pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An Xvfb of this test, on a display number it picks itself, and ready once it has said which.
class Display {
 public:
  Display() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        std::vector<std::pair<std::string, std::string>>{}, fds[1]);
    close(fds[1]);
    // The number comes when the server accepts clients; nothing comes when it fails to start.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty() && server->Running()) {
      server_ = std::move(server);
      name_ = ":" + number;
    }
  }
  const std::string& name() const { return name_; }
  bool ok() const { return server_ != nullptr; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

// What a command prints, run on the display.
std::string Output(const Display& display, const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  std::string text;
  {
    Child child(argv, {{"DISPLAY", display.name()}}, pipeFds[1]);
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    child.Wait(5s);
  }
  close(pipeFds[0]);
  return text;
}

struct XWindow {
  std::string id, name;
  int x = 0, y = 0, width = 0, height = 0;
};

std::vector<XWindow> VisibleNavulWindows(const Display& display) {
  std::vector<XWindow> windows;
  std::istringstream ids(Output(display, {"xdotool", "search", "--onlyvisible", "--class", "navul"}));
  std::string id;
  while (ids >> id) {
    XWindow window{id, Output(display, {"xdotool", "getwindowname", id})};
    if (!window.name.empty() && window.name.back() == '\n') window.name.pop_back();
    std::istringstream geometry(Output(display, {"xdotool", "getwindowgeometry", "--shell", id}));
    std::string line;
    while (std::getline(geometry, line)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") window.x = value;
      if (key == "Y") window.y = value;
      if (key == "WIDTH") window.width = value;
      if (key == "HEIGHT") window.height = value;
    }
    windows.push_back(window);
  }
  return windows;
}

// The first visible window of the caption, other than the one not to take (still closing).
std::optional<XWindow> WaitForWindow(const Display& display, const std::string& caption, Child& program,
                                     const std::string& notThisOne = {}) {
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (program.Running() && std::chrono::steady_clock::now() < until) {
    for (const XWindow& window : VisibleNavulWindows(display)) {
      if (window.name == caption && window.id != notThisOne) return window;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

void ClickAt(const Display& display, int x, int y) {
  Output(display, {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

class NavulBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "no Xvfb could be started";
    config_ = temp_.path() / "config";
    out_ = temp_.path() / "out";
    fs::create_directories(out_);
  }

  // errors: where its standard error goes, when given.
  std::unique_ptr<Child> StartNavul(const std::vector<std::string>& archives, int errors = -1) {
    std::vector<std::string> argv{NAVUL_BINARY};
    argv.insert(argv.end(), archives.begin(), archives.end());
    return std::make_unique<Child>(
        argv,
        std::vector<std::pair<std::string, std::string>>{
            {"DISPLAY", display_.name()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_CONFIG_HOME", config_.string()}},
        -1, errors);
  }

  Display display_;
  ScratchFolder temp_;
  fs::path config_, out_;
};

TEST_F(NavulBinaryTest, DroppedArchivesShowTheMainWindowAndOkExtractsThem) {
  const Tree zipFiles{{"a.txt", "alpha\n"}, {"フォルダ/b.txt", "bravo\n"}};
  const Tree tgzFiles{{"c/d.txt", "delta\n"}};
  MakeArchive(temp_.path() / "a b.zip", ArchiveFormat::Zip, zipFiles);  // a blank in the name stays whole
  MakeArchive(temp_.path() / "c.tgz", ArchiveFormat::TarGz, tgzFiles);
  fs::create_directories(config_ / "navul");
  WriteBytes(config_ / "navul" / "NAVUL.UAC", SettingsBytes({out_.string() + "/"}, 0, 0, 0));

  auto program = StartNavul({(temp_.path() / "a b.zip").string(), (temp_.path() / "c.tgz").string()});
  const std::optional<XWindow> main = WaitForWindow(display_, "解凍ツールNAVUL ", *program);
  ASSERT_TRUE(main.has_value()) << "the main window did not appear";
  EXPECT_EQ(main->width, 361);
  EXPECT_EQ(main->height, 115);
  EXPECT_TRUE(program->Running());  // it waits for the user
  EXPECT_TRUE(ReadTree(out_).empty());

  ClickAt(display_, main->x + 316, main->y + 14);  // OK
  EXPECT_EQ(program->Wait(15s), std::optional<int>(0));
  Tree expected = zipFiles;
  expected.insert(tgzFiles.begin(), tgzFiles.end());
  EXPECT_EQ(ReadTree(out_), expected);
}

// Each dropped argument is one name: a folder named like the start of one does not cut it, and a
// FIFO or a missing name gets its line without swallowing the archive after it.
TEST_F(NavulBinaryTest, EachDroppedNameIsOneArchiveWhateverStandsBesideIt) {
  const Tree reportFiles{{"report.txt", "the dropped one\n"}};
  const Tree tgzFiles{{"c/d.txt", "delta\n"}};
  fs::create_directories(temp_.path() / "report");
  MakeArchive(temp_.path() / "report 2024.zip", ArchiveFormat::Zip, reportFiles);
  // What a cut at the folder "report" would find in the program's working folder.
  MakeArchive(temp_.path() / "2024.zip", ArchiveFormat::Zip, {{"wrong.txt", "the working folder's\n"}});
  ASSERT_EQ(mkfifo((temp_.path() / "fifo.zip").c_str(), 0600), 0);
  MakeArchive(temp_.path() / "c.tgz", ArchiveFormat::TarGz, tgzFiles);
  fs::create_directories(config_ / "navul");
  WriteBytes(config_ / "navul" / "NAVUL.UAC", SettingsBytes({out_.string() + "/"}, 0, 0, 0));

  const fs::path before = fs::current_path();
  fs::current_path(temp_.path());  // the program inherits it
  auto program = StartNavul({(temp_.path() / "report 2024.zip").string(), (temp_.path() / "fifo.zip").string(),
                             (temp_.path() / "missing.zip").string(), (temp_.path() / "c.tgz").string()});
  fs::current_path(before);
  const std::optional<XWindow> main = WaitForWindow(display_, "解凍ツールNAVUL ", *program);
  ASSERT_TRUE(main.has_value()) << "the main window did not appear";
  ClickAt(display_, main->x + 316, main->y + 14);  // OK

  const std::optional<XWindow> errors = WaitForWindow(display_, "NAVUL 書庫ファイル該当エラー", *program);
  ASSERT_TRUE(errors.has_value()) << "the FIFO and the missing name were not listed";
  Tree expected = reportFiles;
  expected.insert(tgzFiles.begin(), tgzFiles.end());
  EXPECT_EQ(ReadTree(out_), expected);
  ClickAt(display_, errors->x + 208, errors->y + 235);  // its OK
  EXPECT_EQ(program->Wait(15s), std::optional<int>(0));
}

// Whatever stands at the settings file's name, the program starts as with no file and shows its window.
TEST_F(NavulBinaryTest, ASettingsFileThatIsNoFileStillLetsTheWindowAppear) {
  const fs::path settings = config_ / "navul" / "NAVUL.UAC";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }},
  };
  MakeArchive(temp_.path() / "a.zip", ArchiveFormat::Zip, {{"a.txt", "alpha\n"}});
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(config_);
    fs::create_directories(settings.parent_path());
    make();
    auto program = StartNavul({(temp_.path() / "a.zip").string()});
    const std::optional<XWindow> main = WaitForWindow(display_, "解凍ツールNAVUL ", *program);
    EXPECT_TRUE(main.has_value()) << "the main window did not appear";
    EXPECT_TRUE(program->Running());
  }
}

TEST_F(NavulBinaryTest, WithoutArgumentsTheAboutWindowShowsAndItsOkEndsTheProgram) {
  auto program = StartNavul({});
  const std::optional<XWindow> about = WaitForWindow(display_, "バージョン情報", *program);
  ASSERT_TRUE(about.has_value()) << "the about window did not appear";
  EXPECT_EQ(about->width, 340);
  EXPECT_EQ(about->height, 182);
  for (const XWindow& window : VisibleNavulWindows(display_)) EXPECT_EQ(window.name, "バージョン情報");

  ClickAt(display_, about->x + 103, about->y + 160);  // ＯＫ
  EXPECT_EQ(program->Wait(15s), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(config_ / "navul" / "NAVUL.UAC"));
}

// Two encrypted archives of one mail, by zip and by 7-Zip (AES-256) with one password: the window
// asks at the first, a wrong password asks again, the right one opens both; the typed text is
// nowhere in the settings file or on standard error.
TEST_F(NavulBinaryTest, AnEncryptedArchiveAsksForItsPasswordInItsWindow) {
  const fs::path src = temp_.path() / "src";
  fs::create_directories(src);
  WriteBytes(src / "a.txt", "alpha\n");
  WriteBytes(src / "b.txt", "bravo\n");
  const std::string password = "Mai1-pass";
  const fs::path first = temp_.path() / "first.zip", second = temp_.path() / "second.zip";
  ASSERT_TRUE(RunQuietly(src, {"zip", "-q", "-P", password, first.string(), "a.txt"}));
  ASSERT_TRUE(
      RunQuietly(src, {"7zz", "a", "-bso0", "-bd", "-tzip", "-mem=AES256", "-p" + password, second.string(), "b.txt"}));
  fs::create_directories(config_ / "navul");
  const std::string settings = SettingsBytes({out_.string() + "/"}, 0, 0, 0);
  WriteBytes(config_ / "navul" / "NAVUL.UAC", settings);
  const fs::path errorFile = temp_.path() / "stderr.txt";
  const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errors, 0);
  auto program = StartNavul({first.string(), second.string()}, errors);
  close(errors);
  const std::optional<XWindow> main = WaitForWindow(display_, "解凍ツールNAVUL ", *program);
  ASSERT_TRUE(main.has_value()) << "the main window did not appear";
  ClickAt(display_, main->x + 316, main->y + 14);  // OK

  const auto answer = [&](const XWindow& window, const std::string& text) {
    Output(display_, {"xdotool", "windowfocus", "--sync", window.id});
    Output(display_, {"xdotool", "type", "--delay", "10", text});
    Output(display_, {"xdotool", "key", "Return"});
  };
  const std::optional<XWindow> asked = WaitForWindow(display_, "NAVUL パスワード入力", *program);
  ASSERT_TRUE(asked.has_value()) << "no password window";
  EXPECT_EQ(asked->width, 320);
  EXPECT_EQ(asked->height, 106);
  EXPECT_TRUE(ReadTree(out_).empty());
  answer(*asked, "wrong");
  const std::optional<XWindow> again = WaitForWindow(display_, "NAVUL パスワード入力", *program, asked->id);
  ASSERT_TRUE(again.has_value()) << "a wrong password did not ask again";
  answer(*again, password);

  EXPECT_EQ(program->Wait(15s), std::optional<int>(0));
  EXPECT_EQ(ReadTree(out_), (Tree{{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}}));
  EXPECT_EQ(ReadBytes(config_ / "navul" / "NAVUL.UAC"), settings);
  const std::string said = ReadBytes(errorFile);
  EXPECT_EQ(said.find(password), std::string::npos) << said;
  EXPECT_EQ(said.find("wrong"), std::string::npos) << said;
}

}  // namespace
}  // namespace navul::test
