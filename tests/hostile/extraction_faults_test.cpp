// Broken archives, an archive that expands a thousandfold, and destinations that cannot take the
// files: each gives one error line, leaves no half-written file and lets the next archive extract.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/kinds.h"
#include "support/run_program.h"
#include "core/error_lines.h"
#include "core/texts.h"
#include "drop.h"
#include "platform/posix/adapters/extraction.h"

extern char** environ;

namespace hostile {
namespace {

namespace code = navul::adapter_code;

// Contents that compress well but are not all alike, so that damage shows in the check sums.
std::string Payload(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the payload\n";
  text.resize(size);
  return text;
}

struct Kind {
  const char* name;
  const char* suffix;
  const char* library;
};

const Kind kZip{"zip", ".zip", "unzip32"}, kTgz{"tar.gz", ".tgz", "tar32"}, kLzh{"lzh", ".lzh", "unlha32"},
    kCab{"cab", ".cab", "cab32"};

// A good archive of kind holding a.txt and b.txt (64 KiB each), or empty when the tool is missing.
std::string GoodArchive(const Kind& kind, const ScratchFolder& scratch) {
  const fs::path work = scratch / (std::string("make-") + kind.name);
  fs::create_directories(work);
  WriteBytes(work / "a.txt", Payload(65536));
  WriteBytes(work / "b.txt", Payload(65536 + 7));
  const std::string name = std::string("made") + kind.suffix;
  if (&kind == &kZip) return BuildArchive(Format::Zip, {{"a.txt", Payload(65536)}, {"b.txt", Payload(65536 + 7)}});
  if (&kind == &kTgz) return BuildArchive(Format::TarGz, {{"a.txt", Payload(65536)}, {"b.txt", Payload(65536 + 7)}});
  const bool made = &kind == &kLzh ? navul::test::RunQuietly(work, {"lha", "-aq", name, "a.txt", "b.txt"})
                                   : navul::test::RunQuietly(work, {"gcab", "-c", "-z", name, "a.txt", "b.txt"});
  return made ? ReadBytes(work / name) : std::string();
}

struct Damage {
  const char* name;
  std::string (*apply)(std::string);
};

const Damage kDamages[] = {
    {"cut in half", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
    {"cut after its first bytes", [](std::string bytes) { return bytes.substr(0, 40); }},
    {"corrupted in the middle",
     [](std::string bytes) {
       // Varied bits: the same bits flipped in an even number of words would cancel out in CAB's
       // XOR check sum, which no reader can see.
       for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64 && i < bytes.size(); ++i)
         bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(i * 37 + 1));
       return bytes;
     }},
};

// Every file in the folder is whole: a.txt and b.txt have their full contents or are not there.
void ExpectNoHalfFiles(const fs::path& dest) {
  for (const auto& [name, what] : Snapshot(dest)) {
    const std::size_t size = name == "a.txt" ? 65536 : name == "b.txt" ? 65536 + 7 : 0;
    if (size != 0) {
      const std::string bytes = ReadBytes(dest / name);
      EXPECT_TRUE(bytes == Payload(size)) << "half-written " << name << ": " << bytes.size() << " bytes of " << size;
    }
    if (size == 0 && name != "good.txt") ADD_FAILURE() << "unexpected " << name << " " << what.substr(0, 20);
  }
}

struct BrokenCase {
  const Kind* kind;
  const Damage* damage;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.kind->name << " " << c.damage->name; }

class BrokenArchive : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenArchive, GivesOneLineLeavesNoDamagedFileAndTheNextExtracts) {
  const Kind& kind = *GetParam().kind;
  const Damage& damage = *GetParam().damage;
  ScratchFolder scratch;
  const std::string good = GoodArchive(kind, scratch);
  ASSERT_FALSE(good.empty()) << "cannot make a " << kind.name
                             << " archive (scripts/install-deps installs lha and gcab)";
  const fs::path dest = scratch / "dest";
  const fs::path broken = scratch / (std::string("broken") + kind.suffix);
  const fs::path next = scratch / "next.zip";
  WriteBytes(broken, damage.apply(good));
  WriteBytes(next, BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  const DropResult result = Drop({broken, next}, dest, scratch.path());
  ASSERT_EQ(result.errorLines.size(), 1u);
  const std::wstring prefix =
      std::wstring(navul::texts::kExtractionFailed) + L"(" + navul::WidenAscii(kind.library) + L" 0x80";
  EXPECT_EQ(result.errorLines[0].rfind(prefix, 0), 0u) << Utf8Of(result.errorLines[0]);
  EXPECT_NE(result.errorLines[0].find(Wide(broken)), std::wstring::npos);
  EXPECT_EQ(ReadBytes(dest / "good.txt"), "good");
  ExpectNoHalfFiles(dest);
}

std::vector<BrokenCase> BrokenCases() {
  std::vector<BrokenCase> cases;
  for (const Kind* kind : {&kZip, &kTgz, &kLzh, &kCab}) {
    for (const Damage& damage : kDamages) cases.push_back({kind, &damage});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenArchive, testing::ValuesIn(BrokenCases()), [](const auto& caseInfo) {
  std::string name = std::string(caseInfo.param.kind->suffix + 1) + "_" + caseInfo.param.damage->name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// A damaged archive into a folder that already holds one of its files: the damage is told first,
// the kept-back file on a line of its own after it.
TEST(BrokenArchiveOverExistingFiles, GivesTheFailureLineThenTheKeptBackLine) {
  for (const Kind* kind : {&kZip, &kLzh}) {
    SCOPED_TRACE(kind->name);
    ScratchFolder scratch;
    const std::string good = GoodArchive(*kind, scratch);
    ASSERT_FALSE(good.empty()) << "cannot make a " << kind->name << " archive";
    const fs::path dest = scratch / "dest";
    const fs::path broken = scratch / (std::string("broken") + kind->suffix);
    WriteBytes(broken, good.substr(0, good.size() * 3 / 4));
    fs::create_directories(dest);
    WriteBytes(dest / "a.txt", "mine");
    const DropResult result = Drop({broken}, dest, scratch.path());
    ASSERT_EQ(result.errorLines.size(), 2u);
    const std::wstring prefix =
        std::wstring(navul::texts::kExtractionFailed) + L"(" + navul::WidenAscii(kind->library) + L" 0x80";
    EXPECT_EQ(result.errorLines[0].rfind(prefix, 0), 0u) << Utf8Of(result.errorLines[0]);
    EXPECT_EQ(result.errorLines[1], navul::CountLine(navul::texts::kKeptBack, 1, Wide(broken)));
    EXPECT_EQ(ReadBytes(dest / "a.txt"), "mine");
  }
}

// An archive that needs a password says so, and leaves nothing behind: not even the folders it
// would have filled. The destination's own folders stay.
TEST(EncryptedArchive, SaysSoAndLeavesNoFolderSkeleton) {
  ScratchFolder scratch;
  const fs::path dest = scratch / "dest";
  fs::create_directories(dest / "mine");
  const fs::path zip = scratch / "secret.zip";
  WriteBytes(zip, BuildArchive(Format::ZipEncrypted, {{"docs/", "", AE_IFDIR, 0755},
                                                      {"docs/2024/", "", AE_IFDIR, 0755},
                                                      {"docs/2024/plan.txt", "plan"},
                                                      {"mine/notes.txt", "notes"}}));
  const DropResult result = Drop({zip}, dest, scratch.path());
  EXPECT_EQ(result.errorLines,
            std::vector<std::wstring>{navul::ExtractionFailedLine("unzip32", code::kEncrypted, Wide(zip))});
  EXPECT_NE(result.errorLines.at(0).find(L" 暗号化されている)-"), std::wstring::npos);
  EXPECT_EQ(Snapshot(dest).size(), 1u);
  EXPECT_TRUE(fs::is_directory(dest / "mine"));
  EXPECT_TRUE(fs::is_empty(dest / "mine"));
}

// 8 MiB that deflate into about 8 KiB. The files are written in full: a size the headers declare is
// data the archive really holds. The extraction ends in bounded time and writes exactly that much.
TEST(ExpandingArchive, AThousandfoldArchiveExtractsExactlyWhatItHolds) {
  ScratchFolder scratch;
  const std::string zeros(8u << 20, '\0');
  const std::string bytes = BuildArchive(Format::Zip, {{"zeros.bin", zeros}});
  ASSERT_LT(bytes.size() * 900, zeros.size()) << "not a thousandfold archive: " << bytes.size();
  WriteBytes(scratch / "bomb.zip", bytes);
  const auto start = std::chrono::steady_clock::now();
  const DropResult result = Drop({scratch / "bomb.zip"}, scratch / "dest", scratch.path());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.errorLines.empty());
  EXPECT_EQ(fs::file_size(scratch / "dest" / "zeros.bin"), zeros.size());
  EXPECT_LT(seconds, 30.0);
}

// The same archive onto a disk of 1 MiB: the disk fills, the extraction stops with its code, the
// half-written file is removed, and the next archive still finds room.
TEST(ExpandingArchive, AFullDiskStopsTheArchiveAndFreesTheSpace) {
  ScratchFolder scratch;
  const fs::path small = scratch / "small";
  std::string reason;
  if (!MountTmpfs(small, "size=1m", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  WriteBytes(scratch / "bomb.zip", BuildArchive(Format::Zip, {{"zeros.bin", std::string(8u << 20, '\0')}}));
  WriteBytes(scratch / "next.zip", BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  const DropResult result = Drop({scratch / "bomb.zip", scratch / "next.zip"}, small / "dest", scratch.path());
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{navul::ExtractionFailedLine("unzip32", code::kDiskFull,
                                                                                     Wide(scratch / "bomb.zip"))});
  EXPECT_FALSE(fs::exists(small / "dest" / "zeros.bin"));
  EXPECT_EQ(ReadBytes(small / "dest" / "good.txt"), "good");
}

// 8 GiB of zeros in 8 MiB onto a disk of 1 MiB: the first failed write ends the call, without reading
// on through the rest of the stream; nothing of the archive is left.
TEST(ExpandingArchive, ATarGzBombStopsReadingAtTheFullDisk) {
  ScratchFolder scratch;
  const fs::path small = scratch / "small";
  std::string reason;
  if (!MountTmpfs(small, "size=1m", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  WriteBytes(scratch / "bomb.tgz", BuildZerosTarGz("zeros.bin", 8ull << 30));
  WriteBytes(scratch / "next.zip", BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  const auto start = std::chrono::steady_clock::now();
  const DropResult result = Drop({scratch / "bomb.tgz", scratch / "next.zip"}, small / "dest", scratch.path());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{
                                   navul::ExtractionFailedLine("tar32", code::kDiskFull, Wide(scratch / "bomb.tgz"))});
  EXPECT_FALSE(fs::exists(small / "dest" / "zeros.bin"));
  EXPECT_EQ(ReadBytes(small / "dest" / "good.txt"), "good");
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A soft descriptor limit a little above what is open now, for the time of a test.
class LowDescriptorLimit {
 public:
  explicit LowDescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + spare);
    setrlimit(RLIMIT_NOFILE, &low);
  }
  ~LowDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  LowDescriptorLimit(const LowDescriptorLimit&) = delete;
  LowDescriptorLimit& operator=(const LowDescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// The depth of the folders named part below folder, walked one level at a time (a path of such
// depth is longer than a path may be), and whether the deepest holds file.
std::pair<int, bool> Depth(const fs::path& folder, const std::string& part, const std::string& file) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  for (;;) {
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) break;
    close(fd);
    fd = next;
    ++depth;
  }
  const bool has = faccessat(fd, file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  close(fd);
  return {depth, has};
}

void RemoveDeep(const fs::path& folder) {
  const std::string command = "rm -rf '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

struct DeepCase {
  const char* name;
  int levels;
  bool fits;  // every name fits in a path: all of it extracts
};

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

class DeepTree : public testing::TestWithParam<DeepCase> {};

// Nested folders, each with its own entry, and a file at the bottom, under a soft limit of a few
// dozen descriptors: the extraction holds only a few open whatever the depth, leaks none, and what a
// path cannot hold is refused with the archive's line.
TEST_P(DeepTree, ExtractsWithFewDescriptorsAndRefusesWhatNoPathCanHold) {
  const DeepCase& c = GetParam();
  ScratchFolder scratch;
  std::vector<Entry> entries;
  std::string name;
  for (int i = 0; i < c.levels; ++i) {
    name += "d/";
    entries.push_back({name, "", AE_IFDIR, 0755});
  }
  entries.push_back({name + "bottom.txt", "bottom"});
  WriteBytes(scratch / "deep.tgz", BuildArchive(Format::TarGz, entries));
  WriteBytes(scratch / "next.zip", BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  fs::create_directories(scratch / "dest");
  int before = 0, after = 0;
  DropResult result;
  {
    LowDescriptorLimit limit(48);
    before = OpenDescriptors();
    result = Drop({scratch / "deep.tgz", scratch / "next.zip"}, scratch / "dest", scratch.path());
    after = OpenDescriptors();
  }
  EXPECT_EQ(after, before);
  const auto [depth, bottom] = Depth(scratch / "dest", "d", "bottom.txt");
  EXPECT_EQ(ReadBytes(scratch / "dest" / "good.txt"), "good");
  if (c.fits) {
    EXPECT_TRUE(result.errorLines.empty());
    EXPECT_EQ(depth, c.levels);
    EXPECT_TRUE(bottom);
  } else {
    // Every level below the longest path a name can hold is refused, the file at the bottom too.
    const auto longest = static_cast<int>((PATH_MAX - (scratch / "dest/").string().size()) / 2);
    ASSERT_EQ(result.errorLines.size(), 1u);
    const std::wstring prefix = std::wstring(navul::texts::kRefusedEntries) + L"(";
    const std::wstring suffix = L")-" + Wide(scratch / "deep.tgz");
    const std::wstring& line = result.errorLines.front();
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << "the refused line";
    ASSERT_GT(line.size(), prefix.size() + suffix.size());
    ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix);
    const int refused = std::stoi(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    EXPECT_GE(refused, c.levels + 1 - longest);
    EXPECT_LE(refused, c.levels + 2 - longest);
    EXPECT_GE(depth, longest - 1);
    EXPECT_LE(depth, longest);
    EXPECT_FALSE(bottom);
  }
  RemoveDeep(scratch / "dest");
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepTree,
                         testing::Values(DeepCase{"levels_1500", 1500, true}, DeepCase{"levels_10000", 10000, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The adapters' cancel, from another thread while a big archive is being written: the call returns
// at once with its code and takes back everything the archive made; a later call writes nothing.
// The cancel comes from the middle of the archive's data, told by the adapters' own progress
// report: the reporting thread waits until the test thread has cancelled.
struct CancelCase {
  const char* name;
  Format format;
  unsigned workers;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class CancelledCall : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelledCall, ReturnsAtOnceAndTakesBackWhatTheArchiveMade) {
  const CancelCase& c = GetParam();
  ScratchFolder scratch;
  const fs::path archive = scratch / (c.format == Format::TarGz ? "big.tgz" : "big.zip");
  if (c.format == Format::TarGz) {
    WriteBytes(archive, BuildZerosTarGz("sub/zeros.bin", 4ull << 30, {{"sub/first.txt", "first"}}));
  } else {
    // Long enough to write that a cancel honoured only at the end is seen.
    WriteBytes(archive, BuildZerosZip({{"sub/first.txt", "first"}}, "sub/zeros.bin", 2048u << 20));
  }
  fs::create_directories(scratch / "dest" / "sub");
  WriteBytes(scratch / "dest" / "sub" / "mine.txt", "mine");
  const std::string command = std::string(c.format == Format::TarGz ? "-zxvf " : "-xs ") + "\"" + archive.string() +
                              "\" \"" + (scratch / "dest").string() + "/\"";
  const char* library = c.format == Format::TarGz ? "tar32" : "unzip32";
  const char* entry = c.format == Format::TarGz ? "Tar" : "UnZip";
  navul::AdapterArchivers archivers;
  if (c.workers != navul::adapters::kAutoWorkers) archivers.SetWorkers(c.workers);

  std::promise<void> midData, cancelled;
  std::shared_future<void> cancelledSeen = cancelled.get_future().share();
  bool asked = false;  // on the reporting thread only
  archivers.SetProgress([&](std::uint64_t done, std::uint64_t total) {
    if (asked || done == 0 || done >= total || !fs::exists(scratch / "dest" / "sub" / "zeros.bin")) return;
    asked = true;
    midData.set_value();
    cancelledSeen.wait();
  });
  auto call = std::async(std::launch::async,
                         [&] { return archivers.Call(navul::test::CommandKind(library, entry, command), command, nullptr); });
  std::future<void> reported = midData.get_future();
  // Whichever comes first: the report from the middle, or the end of a call that never sent one.
  while (reported.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         call.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
  }
  ASSERT_EQ(reported.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "no report came while zeros.bin was being written: " << call.get().reason;
  const auto start = std::chrono::steady_clock::now();
  archivers.Cancel();
  cancelled.set_value();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the cancel was not honoured";
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const navul::ArchiverResult result = call.get();
  EXPECT_LT(seconds, 1.0) << "Cancel ends the call within a second";
  EXPECT_EQ(result.code, code::kCancelled) << result.reason;
  std::vector<std::string> names;
  for (const auto& [name, what] : Snapshot(scratch / "dest")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "sub/mine.txt"}));
  EXPECT_EQ(ReadBytes(scratch / "dest" / "sub" / "mine.txt"), "mine");

  const fs::path small = scratch / "small.zip";
  WriteBytes(small, BuildArchive(Format::Zip, {{"late.txt", "late"}}));
  const std::string later = "-xs \"" + small.string() + "\" \"" + (scratch / "dest").string() + "/\"";
  EXPECT_EQ(archivers.Call(navul::test::CommandKind("unzip32", "UnZip"), later, nullptr).code, code::kCancelled);
  EXPECT_FALSE(fs::exists(scratch / "dest" / "late.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CancelledCall,
                         testing::Values(CancelCase{"tgz", Format::TarGz, navul::adapters::kAutoWorkers},
                                         CancelCase{"zip", Format::Zip, navul::adapters::kAutoWorkers},
                                         CancelCase{"zip_serial", Format::Zip, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct Destinations : testing::Test {
  ScratchFolder scratch;
  fs::path archive = scratch / "a.zip";
  fs::path next = scratch / "next.zip";
  void SetUp() override {
    WriteBytes(archive, BuildArchive(Format::Zip, {{"a.txt", "a"}}));
    WriteBytes(next, BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  }
  std::wstring Line(std::uint32_t c, const fs::path& path) {
    return navul::ExtractionFailedLine("unzip32", c, Wide(path));
  }
};

TEST_F(Destinations, ReadOnlyGivesTheCannotWriteLine) {
  const fs::path folder = scratch / "ro";
  std::string reason;
  if (!MountTmpfs(folder, "size=64k", reason) || !RemountReadOnly(folder, reason)) GTEST_SKIP() << reason;
  const DropResult result = Drop({archive, next}, folder, scratch.path());
  EXPECT_EQ(result.errorLines,
            (std::vector<std::wstring>{Line(code::kCannotWrite, archive), Line(code::kCannotWrite, next)}));
}

// A typed destination that another user made a link in a folder that others may write (a group
// folder, a shared one without the sticky bit): refused with the folder's line, nothing written
// where it points. The same link of the user's own is followed.
TEST_F(Destinations, ALinkPlantedByAnotherUserInASharedFolderIsRefused) {
  const fs::path shared = scratch / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  const fs::path mine = scratch / "mine";
  fs::create_directories(mine);
  fs::create_directory_symlink(mine, shared / "out");
  fs::create_directory_symlink(shared / "out", scratch / "via");
  const uid_t other = ::geteuid() == 0 ? 4242 : ::geteuid();
  if (other == ::geteuid() || ::lchown((shared / "out").c_str(), other, other) != 0)
    GTEST_SKIP() << "a link of another user needs root";
  for (const fs::path& typed : {shared / "out", shared / "out" / "deeper", scratch / "via"}) {
    SCOPED_TRACE(typed.string());
    const DropResult result = Drop({archive}, typed, scratch.path());
    EXPECT_EQ(result.errorLines, std::vector<std::wstring>{Line(code::kCannotMakeFolder, archive)});
    EXPECT_TRUE(fs::is_empty(mine));
  }
  ASSERT_EQ(::lchown((shared / "out").c_str(), ::geteuid(), ::getegid()), 0);
  const DropResult own = Drop({archive}, shared / "out", scratch.path());
  EXPECT_TRUE(own.errorLines.empty());
  EXPECT_EQ(ReadBytes(mine / "a.txt"), "a");
}

// With a folder per archive: the folder this run made for an archive that left nothing in it goes
// again (not an archive, encrypted, a tar.gz taken back whole); one that was there before stays,
// and so does the folder of an archive that extracted.
TEST_F(Destinations, AFolderMadeForAnArchiveThatLeftNothingIsRemoved) {
  const fs::path dest = scratch / "dest";
  const fs::path notZip = scratch / "notes.zip", locked = scratch / "locked.zip", broken = scratch / "broken.tgz";
  WriteBytes(notZip, "not an archive at all");
  WriteBytes(locked, BuildArchive(Format::ZipEncrypted, {{"secret.txt", "secret"}}));
  std::string tgz = BuildArchive(Format::TarGz, {{"t.txt", "t"}});
  tgz[tgz.size() - 8] = static_cast<char>(tgz[tgz.size() - 8] ^ 0x55);  // the gzip trailer's check sum
  WriteBytes(broken, tgz);
  const fs::path before = scratch / "before.zip";
  WriteBytes(before, BuildArchive(Format::ZipEncrypted, {{"x.txt", "x"}}));
  fs::create_directories(dest / "before");
  const DropResult result = Drop({notZip, locked, broken, before, archive}, dest, scratch.path(), {}, true);
  EXPECT_EQ(result.errorLines.size(), 4u);
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(dest)) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a", "before"}));
  EXPECT_EQ(ReadBytes(dest / "a" / "a.txt"), "a");
}

// As tar tools make them: a link keeps the archive's time (set on the link, not on what it names),
// a hard link to a file kept back is kept back with it, and a folder entry that declares a size
// (old tar writers did) is a folder.
TEST_F(Destinations, LinksAndFolderEntriesAsTarToolsMakeThem) {
  const fs::path dest = scratch / "dest";
  fs::create_directories(dest);
  WriteBytes(dest / "keep.txt", "mine");
  const fs::path links = scratch / "links.tgz";
  WriteBytes(links, BuildArchive(Format::TarGz, {{"d/", "", AE_IFDIR, 0755},
                                                 {"d/f.txt", "f"},
                                                 {"d/l", "", AE_IFLNK, 0777, "f.txt"},
                                                 {"keep.txt", "theirs"},
                                                 {"hard", "", AE_IFREG, 0644, "", "keep.txt"}}));
  // A folder as old tar writers made it: a file entry named with a '/', of size 1, its one data
  // block, and the tar's end.
  const std::string header = UstarHeader("directory1/", 1);
  const fs::path sized = scratch / "sized.tgz";
  WriteBytes(sized, header + std::string(512, 'x') + std::string(1024, '\0'));

  const DropResult result = Drop({links, sized}, dest, scratch.path());
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{navul::CountLine(navul::texts::kKeptBack, 2, Wide(links))});
  struct stat link {};
  ASSERT_EQ(::lstat((dest / "d" / "l").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(link.st_mtim.tv_sec, 1700000000);
  EXPECT_FALSE(fs::exists(dest / "hard"));
  EXPECT_EQ(ReadBytes(dest / "keep.txt"), "mine");
  EXPECT_TRUE(fs::is_directory(dest / "directory1"));
}

TEST_F(Destinations, MissingIsMadeWithItsParents) {
  const DropResult result = Drop({archive, next}, scratch / "new" / "deeper", scratch.path());
  EXPECT_TRUE(result.errorLines.empty());
  EXPECT_EQ(ReadBytes(scratch / "new" / "deeper" / "a.txt"), "a");
}

TEST_F(Destinations, BelowAFileGivesTheCannotMakeFolderLine) {
  WriteBytes(scratch / "file", "x");
  const DropResult result = Drop({archive, next}, scratch / "file" / "dest", scratch.path());
  EXPECT_EQ(result.errorLines,
            (std::vector<std::wstring>{Line(code::kCannotMakeFolder, archive), Line(code::kCannotMakeFolder, next)}));
  EXPECT_EQ(ReadBytes(scratch / "file"), "x");
}

TEST_F(Destinations, FullGivesTheDiskFullLineAndTheNextArchiveStillRuns) {
  const fs::path folder = scratch / "full";
  std::string reason;
  if (!MountTmpfs(folder, "size=64k", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  fs::create_directories(folder / "dest");
  FillUp(folder);
  const DropResult result = Drop({archive, next}, folder / "dest", scratch.path(), [&] {});
  EXPECT_EQ(result.errorLines,
            (std::vector<std::wstring>{Line(code::kDiskFull, archive), Line(code::kDiskFull, next)}));
  EXPECT_FALSE(fs::exists(folder / "dest" / "a.txt"));
}

TEST_F(Destinations, AnArchiveDeletedBetweenDropAndRunGivesItsLine) {
  const DropResult result = Drop({archive, next}, scratch / "dest", scratch.path(), [&] { fs::remove(archive); });
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{Line(code::kCannotOpen, archive)});
  EXPECT_EQ(ReadBytes(scratch / "dest" / "good.txt"), "good");
}

// A dropped file whose name is not UTF-8 (a CP932 name copied from Windows media): the command text
// cannot carry it, so the archive gets its one line, and the next archive extracts.
TEST_F(Destinations, AnArchiveNamedInAnotherEncodingGivesItsLine) {
  const fs::path odd = scratch / "\x89\xF0\x93\x80.zip";  // 解凍.zip in CP932
  fs::copy_file(archive, odd);
  const DropResult result = Drop({odd, next}, scratch / "dest", scratch.path());
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{navul::ErrorLine(navul::texts::kCannotConvert, Wide(odd))});
  EXPECT_EQ(ReadBytes(scratch / "dest" / "good.txt"), "good");
}

// A FIFO where the archive was: opening it must not wait for a writer that never comes.
TEST_F(Destinations, AnArchiveReplacedByAFifoGivesItsLineAndDoesNotHang) {
  auto run = std::async(std::launch::async, [&] {
    return Drop({archive, next}, scratch / "dest", scratch.path(), [&] {
      fs::remove(archive);
      ::mkfifo(archive.c_str(), 0644);
    });
  });
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the run waits on the FIFO";
    // Give the waiting open its writer, so that the run ends and the test can too.
    const int fd = ::open(archive.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  const DropResult result = run.get();
  EXPECT_EQ(result.errorLines, std::vector<std::wstring>{Line(code::kCannotOpen, archive)});
  EXPECT_EQ(ReadBytes(scratch / "dest" / "good.txt"), "good");
}

}  // namespace
}  // namespace hostile
