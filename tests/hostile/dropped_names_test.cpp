// Dropped names as the system hands them: each argument that names something is one archive,
// whatever stands beside it or whatever kind of file it is, and no name swallows the ones after it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error_lines.h"
#include "core/texts.h"
#include "drop.h"
#include "support/archive_builder.h"

namespace hostile {
namespace {

namespace code = navul::adapter_code;

// Runs with the scratch folder as the working folder, where a relative name would be found.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

TEST(DroppedNames, AFolderNamedLikeTheStartOfADroppedNameLeavesTheArchiveWhole) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "dl" / "report");
  const fs::path archive = scratch / "dl" / "report 2024.zip";
  WriteBytes(archive, BuildArchive(Format::Zip, {{"report.txt", "the dropped one"}}));
  // What a cut at the folder would have found: "2024.zip" of the working folder.
  WriteBytes(scratch / "2024.zip", BuildArchive(Format::Zip, {{"wrong.txt", "the working folder's"}}));
  InFolder working(scratch.path());

  const DropResult result = Drop({archive}, scratch / "dest", scratch.path());
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.errorLines.empty());
  EXPECT_EQ(ReadBytes(scratch / "dest" / "report.txt"), "the dropped one");
  EXPECT_FALSE(fs::exists(scratch / "dest" / "wrong.txt"));
}

struct OddName {
  const char* name;
  const char* file;     // its name in the scratch folder
  const char* library;  // whose call gives the line; none for a name that names nothing
  void (*make)(const fs::path& path);
};

const OddName kOddNames[] = {
    {"Fifo", "fifo.zip", "unzip32", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"LinkToADevice", "null.lzh", "unlha32", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    {"DanglingLink", "dangling.tgz", "tar32",
     [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }},
    {"LinkLoop", "loop.zip", "unzip32", [](const fs::path& p) { fs::create_symlink(p, p); }},
    {"Missing", "missing.zip", nullptr, [](const fs::path&) {}},
};

class OddNames : public testing::TestWithParam<OddName> {};

TEST_P(OddNames, GetTheirOwnLineAndEveryArchiveAfterThemExtracts) {
  const OddName& odd = GetParam();
  ScratchFolder scratch;
  const fs::path path = scratch / odd.file;
  odd.make(path);
  const fs::path a = scratch / "a.zip";
  const fs::path b = scratch / "b c.zip";
  WriteBytes(a, BuildArchive(Format::Zip, {{"a.txt", "a"}}));
  WriteBytes(b, BuildArchive(Format::Zip, {{"b.txt", "b"}}));

  const DropResult result = Drop({path, a, b}, scratch / "dest", scratch.path());
  const std::wstring line = odd.library ? navul::ExtractionFailedLine(odd.library, code::kCannotOpen, Wide(path))
                                        : navul::texts::kFileNotFound + Wide(path);
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{line});
  EXPECT_EQ(ReadBytes(scratch / "dest" / "a.txt"), "a");
  EXPECT_EQ(ReadBytes(scratch / "dest" / "b.txt"), "b");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddNames, testing::ValuesIn(kOddNames),
                         [](const testing::TestParamInfo<OddName>& kind) { return std::string(kind.param.name); });

// A caller that passed a path with blanks unquoted split it into several arguments.
TEST(DroppedNames, AnUnquotedPathSplitIntoArgumentsIsRebuilt) {
  ScratchFolder scratch;
  const fs::path archive = scratch / "my old files" / "c d.zip";
  WriteBytes(archive, BuildArchive(Format::Zip, {{"c.txt", "c"}}));
  const fs::path next = scratch / "next.zip";
  WriteBytes(next, BuildArchive(Format::Zip, {{"next.txt", "next"}}));

  const DropResult result = Drop({scratch / "my", "old", "files/c", "d.zip", next}, scratch / "dest", scratch.path());
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.errorLines.empty());
  EXPECT_EQ(ReadBytes(scratch / "dest" / "c.txt"), "c");
  EXPECT_EQ(ReadBytes(scratch / "dest" / "next.txt"), "next");
}

TEST(DroppedNames, AMissingNameWithNoJoinStaysAlone) {
  ScratchFolder scratch;
  const fs::path next = scratch / "next.zip";
  WriteBytes(next, BuildArchive(Format::Zip, {{"next.txt", "next"}}));
  const DropResult result = Drop({scratch / "gone", "away.zip", next}, scratch / "dest", scratch.path());
  EXPECT_EQ(result.errorLines, (std::vector<std::wstring>{navul::texts::kFileNotFound + Wide(scratch / "gone"),
                                                          std::wstring(navul::texts::kFileNotFound) + L"away.zip"}));
  EXPECT_EQ(ReadBytes(scratch / "dest" / "next.txt"), "next");
}

}  // namespace
}  // namespace hostile
