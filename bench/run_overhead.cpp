// What the program itself spends per dropped archive: start-up with the settings read and the
// dropped paths screened, then OK and the whole run, with the real forms, the real Linux file
// system and process on real files, a desktop of plain objects and archivers that return at once.
//
// usage: run_overhead FOLDER COUNT REPEATS [--folder-per-archive]
// Makes COUNT empty files "FOLDER/dropped files/archive no N of the set.zip" (blanks, so screening
// tests the file system at every one), then runs REPEATS times and prints one line of JSON: the
// median time of a run, the heap in use at its peak (counted by operator new) and the peak RSS.

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "forms/err_form.h"
#include "forms/main_form.h"
#include "forms/version.h"
#include "platform/posix/system/posix_file_system.h"
#include "platform/posix/system/posix_process.h"

// Heap in use, counted at every allocation, and its peak since the last reset.
namespace {
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

// Counts the usable size of the block, not the size asked for, because Release gets only the
// pointer and must subtract the same number. A request for 0 bytes takes 1, since malloc(0) may
// return null, which would look like exhausted memory here.
void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = heapNow += malloc_usable_size(p);
  std::size_t peak = heapPeak.load();
  // A failed exchange loads the current peak into the local one. With now at 900 and peak at 800,
  // if another thread stores 1000 first, the exchange fails, peak becomes 1000 and the loop ends
  // without lowering it.
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before the block is freed.
  heapNow -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using navul::CheckBox;
using navul::ComboBox;
using navul::WindowHandle;

// Carries control from EndProgram, which may not return, up to the catch in main. It has no base
// class, so a handler for std::exception on the way does not stop it.
struct EndOfProgram {};

class Combo final : public ComboBox {
 public:
  std::wstring Text() const override { return text_; }
  void SetText(const std::wstring& text) override { text_ = text; }
  std::vector<std::wstring> Items() const override { return items_; }
  void Append(const std::wstring& item) override { items_.push_back(item); }
  void Clear() override {
    items_.clear();
    text_.clear();
  }

 private:
  std::wstring text_;
  std::vector<std::wstring> items_;
};

class Check final : public CheckBox {
 public:
  explicit Check(std::function<void()> clicked = nullptr) : clicked_(std::move(clicked)) {}
  int Value() const override { return value_; }
  // Accepts 0 to 2 and leaves the box as it was for anything else. The new value is stored before
  // the handler runs, so the handler can read it; setting 1 twice calls it once.
  bool SetValue(int value) override {
    if (value < 0 || value > 2) return false;
    const bool changed = value != value_;
    value_ = value;
    if (changed && clicked_) clicked_();
    return true;
  }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  std::function<void()> clicked_;
  int value_ = 0;
  bool enabled_ = true;
};

class MainWindow final : public navul::MainView {
 public:
  // Only the second box reports clicks. The handler holds a reference to events, which must
  // therefore outlive the window.
  explicit MainWindow(navul::MainEvents& events) : check2_([&events] { events.OnOpenFolderBoxClicked(); }) {}
  ComboBox& DestinationBox() override { return combo_; }
  CheckBox& MakeFolderBox() override { return check1_; }
  CheckBox& OpenFolderBox() override { return check2_; }
  CheckBox& FolderTreeBox() override { return check3_; }
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  WindowHandle Handle() override { return this; }
  bool shown = false;

 private:
  Combo combo_;
  Check check1_, check2_, check3_;
};

class ErrorWindow final : public navul::ErrorView {
 public:
  void AppendLine(const std::wstring& line) override { lines.push_back(line); }
  void Show() override {}
  std::vector<std::wstring> lines;
};

class VersionWindow final : public navul::VersionView {
 public:
  void SetAboutText(const std::wstring&) override {}
  void Show() override {}
  WindowHandle Handle() override { return this; }
};

class Desktop final : public navul::Desktop {
 public:
  std::unique_ptr<navul::MainView> CreateMainWindow(navul::MainEvents& events) override {
    auto window = std::make_unique<MainWindow>(events);
    // The caller owns the window; this pointer is good only as long as the caller keeps it.
    main = window.get();
    return window;
  }
  std::unique_ptr<navul::ErrorView> CreateErrorWindow(navul::ErrorEvents&) override {
    return std::make_unique<ErrorWindow>();
  }
  std::unique_ptr<navul::VersionView> CreateVersionWindow(navul::VersionEvents&) override {
    return std::make_unique<VersionWindow>();
  }
  // Answers OK to every question, so that no dialog holds up a run.
  bool AskOkCancel(WindowHandle, const std::wstring&, const std::wstring&) override { return true; }
  void ShowError(WindowHandle, const std::wstring&, const std::wstring&) override {}
  void ProcessPendingMessages() override {}
  [[noreturn]] void EndProgram() override { throw EndOfProgram{}; }
  MainWindow* main = nullptr;
};

class Shell final : public navul::Shell {
 public:
  void OpenFolder(WindowHandle, const std::wstring&, bool) override {}
  bool OpenFile(WindowHandle, const std::wstring&) override { return true; }
  std::optional<std::wstring> BrowseForFolder(WindowHandle, const std::wstring&, const std::wstring&) override {
    return std::nullopt;
  }
};

// Every call returns at once, as a library that has nothing to do.
class InstantArchivers final : public navul::Archivers {
 public:
  // The count lets main check that each archive reached an archiver.
  navul::ArchiverResult Call(const navul::ArchiveKind&, const std::string&, WindowHandle) override {
    ++calls;
    navul::ArchiverResult result;
    result.status = navul::ArchiverResult::Status::Called;
    return result;
  }
  bool CallVersionQuery(const navul::ArchiveKind&) override { return true; }
  std::size_t calls = 0;
};

std::wstring Wide(const std::string& utf8) { return std::wstring(utf8.begin(), utf8.end()); }  // ASCII paths

// Reads the high-water mark of the whole process, so it covers all rounds and the set-up too. The
// number starts after the six characters of the label, and strtol stops at the unit: "VmHWM:
// 5120 kB" gives 5120. Without such a line the result is -1.
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// An existing folder is accepted, so the same FOLDER can be used again. Only the last part of the
// path is made, so parents must come first.
void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_overhead FOLDER COUNT REPEATS [--folder-per-archive]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  // At least one round, even for 0 or a text that is no number, because the median and the minimum
  // below need an element.
  const long repeats = std::max(1L, std::strtol(argv[3], nullptr, 10));
  const bool folderPerArchive = argc > 4 && std::string(argv[4]) == "--folder-per-archive";

  MakeFolder(folder);
  const std::string dropped = folder + "/dropped files";
  MakeFolder(dropped);
  MakeFolder(folder + "/config");
  // Replaces the caller's own value before a form is built, so settings are looked for under
  // FOLDER. The folder is not emptied between rounds.
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::vector<std::string> arguments;
  for (long i = 0; i < count; ++i) {
    const std::string path = dropped + "/archive no " + std::to_string(i) + " of the set.zip";
    if (access(path.c_str(), F_OK) != 0) std::ofstream(path.c_str());
    arguments.push_back(path);
  }

  std::vector<double> times;
  std::size_t heapUsed = 0;
  for (long r = 0; r < repeats; ++r) {
    // A fresh destination each time, so that a folder per archive is always made anew.
    const std::string out = folder + "/out " + std::to_string(r);
    MakeFolder(out);
    const std::size_t heapBefore = heapNow.load();
    // Starting the peak at the present level leaves out what the bench itself holds: 2 MB before
    // and a peak of 5 MB count as 3 MB.
    heapPeak = heapBefore;

    const auto start = std::chrono::steady_clock::now();
    Desktop desktop;
    Shell shell;
    InstantArchivers archivers;
    navul::PosixFileSystem files;
    navul::PosixProcess process(arguments);
    navul::Platform platform{desktop, files, process, shell, archivers};
    navul::ErrForm errForm(platform);
    navul::Version version(platform, navul::AboutSettings{});
    navul::Main mainForm(platform, errForm, version, navul::kPosixPaths);
    mainForm.Start();
    // The user types the destination, picks the option and presses OK.
    desktop.main->DestinationBox().SetText(Wide(out));
    desktop.main->MakeFolderBox().SetValue(folderPerArchive ? 1 : 0);
    bool ended = false;
    try {
      // If OnOk returns normally, ended stays false and the round is rejected below.
      mainForm.OnOk();
    } catch (const EndOfProgram&) {
      ended = true;
    }
    const auto end = std::chrono::steady_clock::now();

    // Keeps a run that skipped archives from passing as a fast one. The clock has already stopped,
    // so the check costs the result nothing.
    if (!ended || archivers.calls != static_cast<std::size_t>(count) || !errForm.Lines().empty()) {
      std::fprintf(stderr, "run_overhead: the run did not go through: %zu calls of %ld, %zu error lines\n",
                   archivers.calls, count, errForm.Lines().size());
      for (const std::wstring& line : errForm.Lines()) std::fprintf(stderr, "  %ls\n", line.c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    heapUsed = std::max(heapUsed, heapPeak.load() - heapBefore);
  }

  std::sort(times.begin(), times.end());
  // Needs the sorted order, as does the minimum taken from the front. For an even number this is
  // the upper middle: of 4 times, the third smallest.
  const double median = times[times.size() / 2];
  std::printf(
      "{\"count\": %ld, \"repeats\": %ld, \"median_us\": %.1f, \"min_us\": %.1f, \"peak_heap_bytes\": %zu, "
      "\"peak_rss_kb\": %ld}\n",
      count, repeats, median, times.front(), heapUsed, PeakRssKb());
  return 0;
}
