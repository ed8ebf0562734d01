// The settings write failing at every point: the old file stays whole and the write says false.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/settings.h"
#include "platform/posix/code_page/iconv_code_page.h"
#include "platform/posix/system/posix_file_system.h"
#include "scratch.h"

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
  hostile::Scratch scratch;
  hostile::fs::path file = scratch.Root() / "NAVUL.UAC";
  std::string oldBytes = navul::EncodeSettings(OldHistory(), kOldOptions, Utf8());
  Fixture() { hostile::WriteBytes(file, oldBytes); }

  bool Write(navul::FileStore& store) {
    return navul::WriteSettings(Wide(scratch.Root()), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths);
  }
  void ExpectOldFileRead(navul::FileStore& store) {
    History h{};
    Options o{};
    navul::ReadSettings(Wide(scratch.Root()), h, o, Utf8(), store, navul::kPosixPaths);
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
    ASSERT_EQ(hostile::Snapshot(f.scratch.Root()).size(), 1u) << "a temporary file stayed after " << part << " bytes";
  }
}

TEST(SettingsFaults, RenameFailingKeepsTheOldFile) {
  Fixture f;
  FaultyStore store;
  store.renameFails = true;
  EXPECT_FALSE(f.Write(store));
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  EXPECT_EQ(hostile::Snapshot(f.scratch.Root()).size(), 1u);
}

// As after a crash between the write and the rename: a stale temporary file is left behind. The old
// file still reads, and the next write replaces both.
TEST(SettingsFaults, StaleTemporaryFileIsHarmless) {
  Fixture f;
  FaultyStore failing;
  failing.write = FaultyStore::Write::FailsAfterPart;
  failing.partial = 10;
  failing.removeDoesNothing = true;
  EXPECT_FALSE(f.Write(failing));
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  f.ExpectOldFileRead(failing);

  navul::PosixFileSystem store;
  EXPECT_TRUE(f.Write(store));
  EXPECT_EQ(hostile::ReadBytes(f.file), navul::EncodeSettings(NewHistory(), kNewOptions, Utf8()));
  EXPECT_EQ(hostile::Snapshot(f.scratch.Root()).size(), 1u);
}

// A folder where the temporary file should go: the write fails and the old file stays.
TEST(SettingsFaults, TemporaryNameTakenByAFolder) {
  Fixture f;
  hostile::fs::create_directory(f.scratch.Root() / "NAVUL.UAC.tmp");
  hostile::WriteBytes(f.scratch.Root() / "NAVUL.UAC.tmp" / "inside", "x");
  navul::PosixFileSystem store;
  EXPECT_FALSE(f.Write(store));
  EXPECT_EQ(hostile::ReadBytes(f.file), f.oldBytes);
  EXPECT_EQ(hostile::ReadBytes(f.scratch.Root() / "NAVUL.UAC.tmp" / "inside"), "x");
}

// A symbolic link planted at the temporary name must not make the write truncate its target.
TEST(SettingsFaults, LinkAtTheTemporaryNameIsNotFollowed) {
  Fixture f;
  hostile::Scratch elsewhere;
  const hostile::fs::path victim = elsewhere.Root() / "victim";
  hostile::WriteBytes(victim, "precious");
  hostile::fs::create_symlink(victim, f.scratch.Root() / "NAVUL.UAC.tmp");
  navul::PosixFileSystem store;
  EXPECT_TRUE(f.Write(store));  // the link is removed, not written through
  EXPECT_EQ(hostile::ReadBytes(victim), "precious");
  EXPECT_NE(hostile::ReadBytes(f.file), f.oldBytes);
}

// The real disk failing: a full file system and a read-only one (tmpfs mounts in a mount namespace
// of the test process alone).
TEST(SettingsFaults, FullDiskKeepsTheOldFile) {
  Fixture f;
  const hostile::fs::path folder = f.scratch.Root() / "small";
  std::string reason;
  if (!hostile::MountTmpfs(folder, "size=64k", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  const std::string oldBytes = f.oldBytes;
  hostile::WriteBytes(folder / "NAVUL.UAC", oldBytes);
  hostile::FillUp(folder);
  navul::PosixFileSystem store;
  EXPECT_FALSE(navul::WriteSettings(Wide(folder), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths));
  EXPECT_EQ(hostile::ReadBytes(folder / "NAVUL.UAC"), oldBytes);
  EXPECT_FALSE(hostile::fs::exists(folder / "NAVUL.UAC.tmp"));
}

TEST(SettingsFaults, ReadOnlyFolderKeepsTheOldFile) {
  Fixture f;
  const hostile::fs::path folder = f.scratch.Root() / "ro";
  std::string reason;
  if (!hostile::MountTmpfs(folder, "size=64k", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  hostile::WriteBytes(folder / "NAVUL.UAC", f.oldBytes);
  if (!hostile::RemountReadOnly(folder, reason)) GTEST_SKIP() << reason;
  navul::PosixFileSystem store;
  EXPECT_FALSE(navul::WriteSettings(Wide(folder), NewHistory(), kNewOptions, Utf8(), store, navul::kPosixPaths));
  EXPECT_EQ(hostile::ReadBytes(folder / "NAVUL.UAC"), f.oldBytes);
}

}  // namespace
