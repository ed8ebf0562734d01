// The settings write failing at every point: the old file stays whole and the write says false.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/posix/code_page/iconv_code_page.h"
#include "platform/posix/system/native_path.h"
#include "platform/posix/system/posix_file_system.h"
#include "support/disk_faults.h"

namespace {

using navul::History;
using navul::Options;

const navul::IconvCodePage& Utf8() {
  static const navul::IconvCodePage codePage("UTF-8");
  return codePage;
}

// The real file system with faults on request: WriteFile may write only the first `partial` bytes
// and fail, or fail before touching anything; Rename and Remove may fail.
class FaultyStore : public navul::PosixFileSystem {
 public:
  enum class Write { Works, FailsAtOnce, FailsAfterPart };
  Write write = Write::Works;
  std::size_t partial = 0;
  bool renameFails = false;
  bool removeDoesNothing = false;
  int writes = 0, renames = 0;

  bool WriteFile(const std::wstring& path, std::string_view bytes) override {
    ++writes;
    if (write == Write::FailsAtOnce) return false;
    if (write == Write::FailsAfterPart) {
      PosixFileSystem::WriteFile(path, bytes.substr(0, partial));
      return false;
    }
    return PosixFileSystem::WriteFile(path, bytes);
  }
  bool Rename(const std::wstring& from, const std::wstring& to) override {
    ++renames;
    return !renameFails && PosixFileSystem::Rename(from, to);
  }
  void Remove(const std::wstring& path) override {
    if (!removeDoesNothing) PosixFileSystem::Remove(path);
  }
};

History OldHistory() {
  History h{};
  h[0] = L"/home/u/古い/";
  h[1] = L"/tmp/old/";
  return h;
}
constexpr Options kOldOptions{1, 0, 1};

History NewHistory() {
  History h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = L"/media/新しい/" + std::to_wstring(i) + L"/";
  return h;
}
constexpr Options kNewOptions{0, 1, 0};

std::wstring Wide(const hostile::fs::path& p) { return Utf8().Decode(p.string()); }

struct Fixture {
  hostile::ScratchFolder scratch;
  hostile::fs::path file = scratch.path() / "NAVUL.UAC";
  std::string oldBytes = navul::EncodeSettings(OldHistory(), kOldOptions, Utf8());
  Fixture() { hostile::WriteBytes(file, oldBytes); }

  bool Write(navul::FileStore& store) {
    return navul::WriteSettings(Wide(scratch.path()), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths);
  }
  void ExpectOldFileRead(navul::FileStore& store) {
    History h{};
    Options o{};
    navul::ReadSettings(Wide(scratch.path()), h, o, Utf8(), store, navul::kPosixPaths);
    EXPECT_EQ(h, OldHistory());
    EXPECT_EQ(o, kOldOptions);
  }
};

TEST(SettingsFaults, WriteFailingBeforeAnyByteKeepsTheOldFile) {
  Fixture f;
  FaultyStore store;
  store.write = FaultyStore::Write::FailsAtOnce;
  EXPECT_FALSE(f.Write(store));
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  EXPECT_EQ(store.renames, 0);
  f.ExpectOldFileRead(store);
}

TEST(SettingsFaults, WriteFailingAfterEveryPartKeepsTheOldFileAndLeavesNoTemporary) {
  Fixture f;
  const std::size_t size = navul::EncodeSettings(NewHistory(), kNewOptions, Utf8()).size();
  for (std::size_t part = 0; part < size; ++part) {
    FaultyStore store;
    store.write = FaultyStore::Write::FailsAfterPart;
    store.partial = part;
    ASSERT_FALSE(f.Write(store)) << part;
    ASSERT_EQ(hostile::ReadBytes(f.file), f.oldBytes) << "after " << part << " bytes";
    ASSERT_EQ(hostile::Snapshot(f.scratch.path()).size(), 1u) << "a temporary file stayed after " << part << " bytes";
  }
}

TEST(SettingsFaults, RenameFailingKeepsTheOldFile) {
  Fixture f;
  FaultyStore store;
  store.renameFails = true;
  EXPECT_FALSE(f.Write(store));
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  EXPECT_EQ(hostile::Snapshot(f.scratch.path()).size(), 1u);
}

// As after a crash between the write and the rename: a stale temporary file is left behind. The old
// file still reads, and the next write replaces it under a new name of its own; the stale file is left
// alone, as it could be another program's save in progress.
TEST(SettingsFaults, StaleTemporaryFileIsHarmless) {
  Fixture f;
  FaultyStore failing;
  failing.write = FaultyStore::Write::FailsAfterPart;
  failing.partial = 10;
  failing.removeDoesNothing = true;
  EXPECT_FALSE(f.Write(failing));
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  f.ExpectOldFileRead(failing);
  const hostile::Tree stale = hostile::Snapshot(f.scratch.path());
  ASSERT_EQ(stale.size(), 2u);

  navul::PosixFileSystem store;
  EXPECT_TRUE(f.Write(store));
  EXPECT_EQ(hostile::ReadBytes(f.file), navul::EncodeSettings(NewHistory(), kNewOptions, Utf8()));
  hostile::Tree after = hostile::Snapshot(f.scratch.path());
  EXPECT_EQ(after.size(), 2u);
  after.erase("NAVUL.UAC");
  EXPECT_EQ(after.begin()->second, stale.at(after.begin()->first));
}

// What stands at a name a save used to take (a folder, a link) is left alone and stops nothing.
TEST(SettingsFaults, ThingsAtTheOldTemporaryNameAreLeftAlone) {
  Fixture f;
  hostile::ScratchFolder elsewhere;
  hostile::WriteBytes(elsewhere.path() / "victim", "precious");
  hostile::fs::create_directory(f.scratch.path() / "NAVUL.UAC.tmp");
  hostile::WriteBytes(f.scratch.path() / "NAVUL.UAC.tmp" / "inside", "x");
  hostile::fs::create_symlink(elsewhere.path() / "victim", f.scratch.path() / "NAVUL.UAC.tmp.link");
  const hostile::Tree before = hostile::Snapshot(f.scratch.path());
  navul::PosixFileSystem store;
  EXPECT_TRUE(f.Write(store));
  hostile::Tree after = hostile::Snapshot(f.scratch.path());
  EXPECT_EQ(hostile::ReadBytes(f.file), navul::EncodeSettings(NewHistory(), kNewOptions, Utf8()));
  after.erase("NAVUL.UAC");
  hostile::Tree unchanged = before;
  unchanged.erase("NAVUL.UAC");
  EXPECT_EQ(after, unchanged);
  EXPECT_EQ(hostile::ReadBytes(elsewhere.path() / "victim"), "precious");
}

// A link put in place of the new temporary file before it is written (someone quick in the settings
// folder) must not make the write truncate its target: the write fails and the link goes, not its target.
TEST(SettingsFaults, LinkAtTheTemporaryNameIsNotFollowed) {
  struct SwappingStore : navul::PosixFileSystem {
    std::filesystem::path victim;
    std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override {
      const std::optional<std::wstring> name = PosixFileSystem::CreateTemporaryFile(path);
      if (name) {
        hostile::fs::remove(navul::NativePath(*name));
        hostile::fs::create_symlink(victim, navul::NativePath(*name));
      }
      return name;
    }
  };
  Fixture f;
  hostile::ScratchFolder elsewhere;
  SwappingStore store;
  store.victim = elsewhere.path() / "victim";
  hostile::WriteBytes(store.victim, "precious");
  EXPECT_FALSE(f.Write(store));
  EXPECT_EQ(hostile::ReadBytes(store.victim), "precious");
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  EXPECT_EQ(hostile::Snapshot(f.scratch.path()).size(), 1u) << "the link stayed";
}

// What start-up finds at the settings file's name when it is no file of ours: it starts as with no
// file, at once (a FIFO waited for a writer for ever; /dev/zero was read until memory ran out).
TEST(SettingsFaults, ANonFileOrAnOverlongFileReadsAsNoFile) {
  const std::string tooLong =
      navul::EncodeSettings(NewHistory(), kNewOptions, Utf8()) + std::string(navul::kSettingsReadLimit, '\n');
  const std::vector<std::pair<const char*, std::function<void(const hostile::fs::path&)>>> cases = {
      {"fifo", [](const hostile::fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const hostile::fs::path& p) { hostile::fs::create_symlink("/dev/zero", p); }},
      {"link to /dev/urandom", [](const hostile::fs::path& p) { hostile::fs::create_symlink("/dev/urandom", p); }},
      {"folder", [](const hostile::fs::path& p) { hostile::fs::create_directory(p); }},
      {"dangling link", [](const hostile::fs::path& p) { hostile::fs::create_symlink(p.string() + ".gone", p); }},
      {"over the limit", [&](const hostile::fs::path& p) { hostile::WriteBytes(p, tooLong); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    hostile::ScratchFolder scratch;
    make(scratch.path() / "NAVUL.UAC");
    History history{};
    history[0] = L"kept";
    Options options{2, 2, 2};
    navul::PosixFileSystem store;
    const auto started = std::chrono::steady_clock::now();
    navul::ReadSettings(Wide(scratch.path()), history, options, Utf8(), store, navul::kPosixPaths);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    History expected{};
    expected[0] = L"kept";
    EXPECT_EQ(history, expected);
    EXPECT_EQ(options, (Options{2, 2, 2}));
  }
}

// Two programs saving at the same moment, many times over: every save succeeds and the file is always
// one whole file of one of them.
TEST(SettingsFaults, ConcurrentSavesAllSucceedAndLeaveAWholeFile) {
  hostile::ScratchFolder scratch;
  const std::wstring folder = Wide(scratch.path());
  History mine{}, theirs{};
  mine[0] = L"/home/u/mine/";
  theirs[0] = L"/home/u/theirs/";
  const std::string mineBytes = navul::EncodeSettings(mine, kOldOptions, Utf8());
  const std::string theirBytes = navul::EncodeSettings(theirs, kNewOptions, Utf8());
  constexpr int kSaves = 300;
  const auto saveMany = [&](const History& history, const Options& options) {
    navul::PosixFileSystem store;
    int failed = 0;
    for (int i = 0; i < kSaves; ++i) {
      if (!navul::WriteSettings(folder, history, options, Utf8(), store, navul::kPosixPaths)) ++failed;
    }
    return failed;
  };

  // Another process, as a second program would be, and a thread beside this one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(saveMany(theirs, kNewOptions) == 0 ? 0 : 1);
  std::atomic<int> threadFailed{0};
  std::atomic<bool> done{false};
  std::atomic<int> brokenReads{0};
  std::thread other([&] { threadFailed = saveMany(theirs, kNewOptions); });
  // Meanwhile, whoever starts up reads a whole file of one of them, or none yet.
  std::thread reader([&] {
    navul::PosixFileSystem store;
    while (!done) {
      const std::optional<std::string> bytes = store.ReadFile(folder + L"/NAVUL.UAC", navul::kSettingsReadLimit);
      if (bytes && *bytes != mineBytes && *bytes != theirBytes) ++brokenReads;
    }
  });
  const int mineFailed = saveMany(mine, kOldOptions);
  other.join();
  done = true;
  reader.join();
  EXPECT_EQ(brokenReads.load(), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save of the other process failed";
  EXPECT_EQ(mineFailed, 0);
  EXPECT_EQ(threadFailed.load(), 0);

  const std::string last = hostile::ReadBytes(scratch.path() / "NAVUL.UAC");
  EXPECT_TRUE(last == mineBytes || last == theirBytes);
  EXPECT_EQ(hostile::Snapshot(scratch.path()).size(), 1u) << "a temporary file stayed";
}

// The real disk failing: a full file system and a read-only one (tmpfs mounts in a mount namespace
// of the test process alone).
TEST(SettingsFaults, FullDiskKeepsTheOldFile) {
  Fixture f;
  const hostile::fs::path folder = f.scratch.path() / "small";
  std::string reason;
  if (!hostile::MountTmpfs(folder, "size=64k", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  const std::string oldBytes = f.oldBytes;
  hostile::WriteBytes(folder / "NAVUL.UAC", oldBytes);
  hostile::FillUp(folder);
  navul::PosixFileSystem store;
  EXPECT_FALSE(navul::WriteSettings(Wide(folder), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths));
  EXPECT_EQ(hostile::ReadBytes(folder / "NAVUL.UAC"), oldBytes);
  EXPECT_EQ(hostile::Snapshot(folder).size(), 2u) << "a temporary file stayed beside the file and the filler";
}

TEST(SettingsFaults, ReadOnlyFolderKeepsTheOldFile) {
  Fixture f;
  const hostile::fs::path folder = f.scratch.path() / "ro";
  std::string reason;
  if (!hostile::MountTmpfs(folder, "size=64k", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  hostile::WriteBytes(folder / "NAVUL.UAC", f.oldBytes);
  if (!hostile::RemountReadOnly(folder, reason)) GTEST_SKIP() << reason;
  navul::PosixFileSystem store;
  EXPECT_FALSE(navul::WriteSettings(Wide(folder), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths));
  EXPECT_EQ(hostile::ReadBytes(folder / "NAVUL.UAC"), f.oldBytes);
}

}  // namespace
