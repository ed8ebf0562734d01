// ARJ archives with hostile names, dropped on the program with a good ARJ and a good ZIP after
// them, through each installed tool: the hostile archive is refused whole with its one line,
// nothing is written outside or inside the destination, and the good archives still extract.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_lines.h"
#include "core/texts.h"
#include "drop.h"
#include "platform/posix/adapters/extraction.h"
#include "support/archive_builder.h"
#include "support/arj_builder.h"

namespace hostile {
namespace {

namespace code = navul::adapter_code;

// Puts only the named tool on PATH for as long as it lives, so that the program picks that one.
class OnlyTool {
 public:
  OnlyTool(const ScratchFolder& scratch, const std::string& tool) {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "";
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/" + tool, bin / tool);
    ::setenv("PATH", bin.c_str(), 1);
  }
  ~OnlyTool() { ::setenv("PATH", saved_.c_str(), 1); }
  OnlyTool(const OnlyTool&) = delete;
  OnlyTool& operator=(const OnlyTool&) = delete;

 private:
  std::string saved_;
};

bool Installed(const std::string& tool) { return ::access(("/usr/bin/" + tool).c_str(), X_OK) == 0; }

// The name a hostile entry gets, given where the victim beside the destination is.
struct NameCase {
  const char* label;
  std::string (*name)(const fs::path& outside);
};

const NameCase kNames[] = {
    {"climbs_after_a_first_part", [](const fs::path&) { return std::string("a/../../../../outside/victim.txt"); }},
    {"forty_climbs_then_an_absolute_path",
     [](const fs::path& outside) {
       std::string name = "a/";
       for (int i = 0; i < 40; ++i) name += "../";
       return name + (outside / "planted.txt").string();
     }},
    {"climbs_onto_the_users_file", [](const fs::path&) { return std::string("b/../../../keep.txt"); }},
    {"backslash_climb", [](const fs::path&) { return std::string("..\\x.txt"); }},
    {"absolute_at_the_root", [](const fs::path&) { return std::string("/abs.txt"); }},
    {"absolute_beside", [](const fs::path& outside) { return (outside / "abs.txt").string(); }},
    {"drive", [](const fs::path&) { return std::string("C:x.txt"); }},
    {"climb_alone", [](const fs::path&) { return std::string(".."); }},
    {"climb_at_the_end", [](const fs::path&) { return std::string("a/.."); }},
};

struct ArjCase {
  const char* tool;
  const NameCase* name;
};

class HostileArj : public testing::TestWithParam<ArjCase> {};

TEST_P(HostileArj, IsRefusedWholeAndNothingIsWrittenAnywhere) {
  const std::string tool = GetParam().tool;
  if (!Installed("arj")) GTEST_SKIP() << "arj is needed to make the archives";
  if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  ScratchFolder scratch;
  const fs::path in = scratch / "in", dest = scratch / "out" / "dest", outside = scratch / "out" / "outside";
  fs::create_directories(in);
  fs::create_directories(dest / "sub");
  fs::create_directories(scratch / "settings");
  WriteBytes(dest / "keep.txt", "mine");
  WriteBytes(outside / "victim.txt", "victim");
  fs::create_directories(scratch / "make");
  const std::string made = arj_builder::MakeArj(
      scratch / "make", {{"ok.txt", "ok"}, {"hostile.txt", "overwritten"}, {"sub2/also.txt", "also"}});
  const fs::path hostileArj = in / "hostile.arj", goodArj = in / "good.arj", goodZip = in / "good.zip";
  WriteBytes(hostileArj, arj_builder::RenameEntry(made, "hostile.txt", GetParam().name->name(outside)));
  WriteBytes(goodArj, arj_builder::MakeArj(scratch / "make", {{"goodarj.txt", "good arj"}}));
  WriteBytes(goodZip, BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  const Tree before = Snapshot(scratch.path());
  const bool rootFileBefore = fs::exists(fs::symlink_status("/abs.txt"));

  DropResult result;
  {
    OnlyTool only(scratch, tool);
    result = Drop({hostileArj, goodArj, goodZip}, dest, scratch / "settings");
  }

  // Refused whole: each of its three entries counts.
  EXPECT_EQ(result.errorLines,
            std::vector<std::wstring>{navul::CountLine(navul::texts::kRefusedEntries, 3, Wide(hostileArj))});
  Tree after = Snapshot(scratch.path());
  EXPECT_EQ(after.erase("out/dest/good.txt"), 1u) << "the good ZIP after it";
  EXPECT_EQ(after.erase("out/dest/goodarj.txt"), 1u) << "the good ARJ after it";
  for (const auto& [name, what] : after) {
    if (name.rfind("settings/", 0) == 0 || name.rfind("bin", 0) == 0) continue;
    const auto it = before.find(name);
    EXPECT_TRUE(it != before.end() && it->second == what) << "made or changed: " << name;
  }
  for (const auto& [name, what] : before) EXPECT_TRUE(after.count(name)) << "removed: " << name;
  EXPECT_EQ(ReadBytes(dest / "keep.txt"), "mine");
  EXPECT_EQ(ReadBytes(outside / "victim.txt"), "victim");
  EXPECT_EQ(ReadBytes(dest / "goodarj.txt"), "good arj");
  EXPECT_EQ(fs::exists(fs::symlink_status("/abs.txt")), rootFileBefore);
}

std::vector<ArjCase> ArjCases() {
  std::vector<ArjCase> cases;
  for (const char* tool : {"arj", "7z"}) {
    for (const NameCase& name : kNames) cases.push_back({tool, &name});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, HostileArj, testing::ValuesIn(ArjCases()), [](const auto& caseInfo) {
  return std::string(caseInfo.param.tool) + "_" + caseInfo.param.name->label;
});

// ARJ onto a full disk, through each tool: the first write that cannot be made ends the archive
// with the disk-full code, as every other kind does; nothing of the tool's is left behind.
class FullDiskArj : public testing::TestWithParam<const char*> {};

TEST_P(FullDiskArj, TheToolRunsOutOfRoom) {
  if (!Installed(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  ScratchFolder scratch;
  const fs::path small = scratch / "small";
  std::string reason;
  if (!MountTmpfs(small, "size=1m", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  std::string big;
  for (std::uint32_t seed = 7; big.size() < (3u << 20); big.push_back(static_cast<char>(seed >> 24)))
    seed = seed * 1103515245u + 12345u;  // data that does not pack, so the archive stays small enough to make
  WriteBytes(scratch / "big.arj", arj_builder::MakeArj(scratch.path(), {{"a.txt", "a"}, {"big.bin", big}}));
  const navul::adapters::Tally tally = navul::adapters::ExtractWithTool(
      "/usr/bin/" + std::string(GetParam()), (scratch / "big.arj").string(), (small / "dest").string() + "/", {});
  EXPECT_EQ(tally.Code(), code::kDiskFull) << tally.firstProblem;
  EXPECT_TRUE(fs::is_empty(small / "dest")) << "the tool's files are left";
}

// The tool's files fit, but the folders they move into do not: the disk's last inode goes as the
// first file has moved in. The move stops there with the disk-full code; what moved stays.
TEST_P(FullDiskArj, MovingInStopsAtTheFirstFolderThatCannotBeMade) {
  if (!Installed(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  ScratchFolder scratch;
  const fs::path small = scratch / "small";
  std::string reason;
  if (!MountTmpfs(small, "size=4m,nr_inodes=400", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  std::vector<arj_builder::File> files{{"first.txt", "first"}};
  for (int i = 0; i < 5; ++i) files.push_back({"d" + std::to_string(i) + "/f.txt", "f" + std::to_string(i)});
  WriteBytes(scratch / "many.arj", arj_builder::MakeArj(scratch.path(), files));
  fs::create_directories(small / "dest");
  fs::create_directories(small / "filler");
  bool filled = false;
  int fillers = 0;
  const navul::adapters::Tally tally = navul::adapters::ExtractWithTool(
      "/usr/bin/" + std::string(GetParam()), (scratch / "many.arj").string(), (small / "dest").string() + "/",
      [&](std::uint64_t done, std::uint64_t total) {
        // Past the bytes the headers promise, files are moving in.
        if (filled || done + files.size() < total + 1 || !fs::exists(small / "dest" / "first.txt")) return;
        filled = true;
        for (;; ++fillers) {
          const fs::path filler = small / "filler" / std::to_string(fillers);
          const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
          if (fd < 0) break;
          ::close(fd);
        }
      });
  ASSERT_TRUE(filled) << "no report came while the files moved in";
  EXPECT_GT(fillers, 0);
  EXPECT_EQ(tally.Code(), code::kDiskFull) << tally.firstProblem;
  EXPECT_EQ(tally.failed, 1u) << "moving went on past the full disk";
  EXPECT_EQ(tally.firstProblem.rfind(std::strerror(ENOSPC), 0), 0u) << tally.firstProblem;
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(small / "dest")) left.push_back(item.path().filename().string());
  EXPECT_NE(std::find(left.begin(), left.end(), "first.txt"), left.end());
  EXPECT_LT(left.size(), files.size());
  EXPECT_EQ(tally.written, left.size());
}

INSTANTIATE_TEST_SUITE_P(Tools, FullDiskArj, testing::Values("arj", "7z"),
                         [](const auto& caseInfo) { return std::string(caseInfo.param); });

}  // namespace
}  // namespace hostile
