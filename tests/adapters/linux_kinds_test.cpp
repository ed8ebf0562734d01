// The kinds only the Linux program reads (tar, lha, 7z, rar, xz, bzip2, zstd): archives made by the
// real tools, or RAR archives from the shared fixtures, extracted through the adapters with the
// commands of their rows, by every number of workers, and their damaged and encrypted forms.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "adapter_test_support.h"
#include "core/archive_command.h"
#include "platform/posix/adapters/extraction.h"

namespace navul::test {
namespace {

using Files = std::map<std::string, std::string>;

// Text that compresses, so that a stream has many blocks of data and little else.
std::string Words(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive ", "extract ", "folder ", "name ", "kind ", "row\n", "data "};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += kWords[random() % 7];
  out.resize(size);
  return out;
}

Files MakeSourceTree(const std::string& root) {
  const Files files{{"readme.txt", "hello\n"},
                    {"sub", "<dir>"},
                    {"sub/data.bin", RandomBytes(300000, 1)},
                    {"sub/words.txt", Words(2000000, 2)},
                    {"sub/empty.txt", ""}};
  WriteTree(root, files);
  return files;
}

std::string RarFixtures() {
  for (const char* env : {"NAVUL_RAR_FIXTURES"}) {
    if (const char* value = std::getenv(env)) return value;
  }
  return NAVUL_RAR_FIXTURES;
}

// Runs a shell-free pipeline of one program whose output is the file out.
int RunInto(const std::vector<std::string>& args, const std::string& workDir, const std::string& out) {
  std::vector<std::string> sh{"sh", "-c", "\"$0\" \"$@\" > \"$NAVUL_OUT\""};
  sh.insert(sh.end(), args.begin(), args.end());
  setenv("NAVUL_OUT", out.c_str(), 1);
  return RunProgram(sh, workDir);
}

adapters::Tally ExtractWith(const std::string& archive, const std::string& out, unsigned workers) {
  const ArchiveKind* kind = FindArchiveKind(Wide(archive));
  if (kind == nullptr) throw std::runtime_error("no kind for " + archive);
  return adapters::ExtractWithLibarchive(archive, out, kind->linuxBackend, {}, nullptr, workers);
}

// Every kind made by its own tool holds the same tree, and gives it whatever the number of workers.
TEST(LinuxKinds, MadeByTheirToolsGiveTheTreeWithAnyNumberOfWorkers) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  const Files files = MakeSourceTree(src);
  const std::string tar = scratch / "a.tar";
  ASSERT_EQ(RunProgram({"tar", "cf", tar, "readme.txt", "sub"}, src), 0);
  struct Made {
    std::string name;
    std::vector<std::string> tool;  // writes the archive to its output; empty: made below
  };
  const std::vector<Made> made = {
      {"a.tar", {}},
      {"a.tar.xz", {"xz", "-T0", "-c", tar}},
      {"blocks.txz", {"xz", "-T4", "--block-size=200KiB", "-c", tar}},
      {"one-block.tar.xz", {"xz", "-T1", "-c", tar}},
      {"a.tar.bz2", {"bzip2", "-c", tar}},
      {"a.tbz", {"bzip2", "-c", tar}},
      {"a.tbz2", {"bzip2", "-c", tar}},
      {"a.tar.zst", {"zstd", "-q", "-c", "--check", tar}},
      {"a.tzst", {"zstd", "-q", "-c", tar}},
      {"a.7z", {}},
      {"a.lha", {}},
  };
  for (const Made& m : made) {
    if (!m.tool.empty()) {
      ASSERT_EQ(RunInto(m.tool, src, scratch / m.name), 0) << m.name;
    }
  }
  std::filesystem::copy_file(tar, scratch / "copy.tar");
  std::filesystem::rename(scratch / "copy.tar", scratch / "a.tar");
  ASSERT_EQ(RunProgram({"7zz", "a", "-bd", "-bso0", scratch / "a.7z", "readme.txt", "sub"}, src), 0);
  const std::string lha = HaveProgram("lha") ? "lha" : "jlha";
  ASSERT_EQ(
      RunProgram({lha, "a", scratch / "a.lzh", "readme.txt", "sub/data.bin", "sub/words.txt", "sub/empty.txt"}, src),
      0);
  std::filesystem::rename(scratch / "a.lzh", scratch / "a.lha");
  for (const Made& m : made) {
    for (const unsigned workers : {0u, 1u, 3u, adapters::kAutoWorkers}) {
      SCOPED_TRACE(m.name + " with " + std::to_string(workers) + " workers");
      const std::string out = scratch / ("out-" + m.name + "-" + std::to_string(workers) + "/");
      const adapters::Tally tally = ExtractWith(scratch / m.name, out, workers);
      EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << tally.firstProblem;
      EXPECT_TRUE(Tree(out) == files);
    }
    // And through the command of its row, as the program calls it.
    const std::string out = scratch / ("cmd-" + m.name + "/");
    const ArchiveKind* kind = FindArchiveKind(Wide(scratch / m.name));
    ASSERT_NE(kind, nullptr) << m.name;
    const Extraction e =
        Extract(std::string(kind->library), std::string(kind->entry), CommandFor(scratch / m.name, out));
    EXPECT_EQ(e.result.code, adapter_code::kSuccess) << m.name << ": " << e.result.reason;
    EXPECT_TRUE(Tree(out) == files) << m.name;
  }
}

// A plain .xz, .bz2 or .zst holds one file, named after the archive, as a plain .gz does; a .txz or
// .tbz holding no tar is not an archive, as a .tgz is not.
TEST(LinuxKinds, APlainCompressedFileIsOneFileNamedAfterTheArchive) {
  ScratchFolder scratch;
  const std::string text = Words(500000, 3);
  WriteFile(scratch / "notes.txt", text);
  struct Case {
    std::vector<std::string> tool;
    std::string name;
    std::uint32_t code;
    Files expected;
  };
  const std::vector<Case> cases = {
      {{"xz", "-c"}, "notes.txt.xz", adapter_code::kSuccess, {{"notes.txt", text}}},
      {{"xz", "-T0", "-c"}, "NOTES.XZ", adapter_code::kSuccess, {{"NOTES", text}}},
      {{"bzip2", "-c"}, "notes.txt.bz2", adapter_code::kSuccess, {{"notes.txt", text}}},
      {{"zstd", "-q", "-c"}, "notes.txt.zst", adapter_code::kSuccess, {{"notes.txt", text}}},
      {{"xz", "-c"}, "notes.txz", adapter_code::kNotAnArchive, {}},
      {{"bzip2", "-c"}, "notes.tbz", adapter_code::kNotAnArchive, {}},
      // .tzst ends as .zst does: the same row, which takes a plain file too.
      {{"zstd", "-q", "-c"}, "notes.tzst", adapter_code::kSuccess, {{"notes.tzst", text}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tool = c.tool;
    tool.push_back("notes.txt");
    ASSERT_EQ(RunInto(tool, scratch.path(), scratch / c.name), 0) << c.name;
    for (const unsigned workers : {0u, 2u}) {
      const std::string out = scratch / ("out-" + c.name + std::to_string(workers) + "/");
      const adapters::Tally tally = ExtractWith(scratch / c.name, out, workers);
      EXPECT_EQ(tally.Code(), c.code) << c.name << ": " << tally.firstProblem;
      EXPECT_TRUE(Tree(out) == c.expected) << c.name;
    }
  }
  // Several streams one after the other are one file, as the tools read them.
  ASSERT_EQ(RunInto({"sh", "-c", "xz -c notes.txt; xz -c notes.txt"}, scratch.path(), scratch / "twice.xz"), 0);
  ASSERT_EQ(RunInto({"sh", "-c", "bzip2 -c notes.txt; bzip2 -c notes.txt"}, scratch.path(), scratch / "twice.bz2"), 0);
  ASSERT_EQ(RunInto({"sh", "-c", "zstd -q -c notes.txt; zstd -q -c notes.txt"}, scratch.path(), scratch / "twice.zst"),
            0);
  for (const char* name : {"twice.xz", "twice.bz2", "twice.zst"}) {
    const std::string out = scratch / (std::string("out-") + name + "/");
    const adapters::Tally tally = ExtractWith(scratch / name, out, 2);
    EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << name << ": " << tally.firstProblem;
    EXPECT_TRUE(Tree(out) == (Files{{"twice", text + text}})) << name;
  }
}

// xz, bzip2 and zstd carry checks: a stream whose check fails is 0x800C, one cut short 0x8048, and
// either is taken back whole, whatever the number of workers.
TEST(LinuxKinds, DamagedStreamsAreTakenBackWhole) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  MakeSourceTree(src);
  const std::string tar = scratch / "a.tar";
  ASSERT_EQ(RunProgram({"tar", "cf", tar, "readme.txt", "sub"}, src), 0);
  ASSERT_EQ(RunInto({"xz", "-T4", "--block-size=300KiB", "-c", tar}, src, scratch / "a.tar.xz"), 0);
  ASSERT_EQ(RunInto({"bzip2", "-c", tar}, src, scratch / "a.tar.bz2"), 0);
  ASSERT_EQ(RunInto({"zstd", "-q", "--check", "-c", tar}, src, scratch / "a.tar.zst"), 0);
  struct Case {
    std::string from;
    std::string name;
    double at;  // where in the file, as a fraction; negative: bytes from the end
    bool cut;   // cut there, else one byte flipped
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"a.tar.xz", "cut.tar.xz", 0.5, true, adapter_code::kBroken},
      {"a.tar.xz", "flip.tar.xz", 0.7, false, adapter_code::kFileCrc},
      // The check of the last block, after the end of the tar inside.
      {"a.tar.xz", "tail.tar.xz", -70, false, adapter_code::kFileCrc},
      {"a.tar.bz2", "cut.tar.bz2", 0.5, true, adapter_code::kBroken},
      {"a.tar.bz2", "flip.tar.bz2", 0.7, false, adapter_code::kFileCrc},
      {"a.tar.bz2", "tail.tar.bz2", -3, false, adapter_code::kFileCrc},
      {"a.tar.zst", "cut.tar.zst", 0.5, true, adapter_code::kBroken},
      {"a.tar.zst", "tail.tar.zst", -2, false, adapter_code::kFileCrc},
  };
  for (const Case& c : cases) {
    std::string bytes = ReadFile(scratch / c.from);
    const std::size_t at = c.at < 0 ? bytes.size() - static_cast<std::size_t>(-c.at)
                                    : static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.at);
    if (c.cut) {
      bytes.resize(at);
    } else {
      bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    }
    WriteFile(scratch / c.name, bytes);
    for (const unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(c.name + " with " + std::to_string(workers) + " workers");
      const std::string out = scratch / ("out-" + c.name + std::to_string(workers) + "/");
      const adapters::Tally tally = ExtractWith(scratch / c.name, out, workers);
      EXPECT_EQ(tally.Code(), c.code) << tally.firstProblem;
      EXPECT_TRUE(Tree(out).empty());
    }
  }
}

// Cancel during a stream of each compression: the call ends as cancelled and takes back what it made.
TEST(LinuxKinds, CancelDuringAStreamTakesBackWhatItMade) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  mkdir(src.c_str(), 0755);
  for (int i = 0; i < 8; ++i) WriteFile(src + "/f" + std::to_string(i) + ".bin", RandomBytes(1 << 20, 20 + i));
  ASSERT_EQ(RunProgram({"tar", "cf", scratch / "a.tar", "."}, src), 0);
  ASSERT_EQ(RunInto({"xz", "-T4", "--block-size=1MiB", "-0", "-c", scratch / "a.tar"}, src, scratch / "a.tar.xz"), 0);
  ASSERT_EQ(RunInto({"bzip2", "-1", "-c", scratch / "a.tar"}, src, scratch / "a.tar.bz2"), 0);
  ASSERT_EQ(RunInto({"zstd", "-q", "-1", "-c", scratch / "a.tar"}, src, scratch / "a.tar.zst"), 0);
  for (const char* name : {"a.tar.xz", "a.tar.bz2", "a.tar.zst"}) {
    for (const unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(std::string(name) + " with " + std::to_string(workers) + " workers");
      adapters::CancelFlag cancel{false};
      // Stopped once the reading has moved on: a report past the start.
      const adapters::ProgressSink progress = [&](std::uint64_t done, std::uint64_t) {
        if (done > 0) cancel.store(true);
      };
      const std::string out = scratch / ("out-" + std::string(name) + std::to_string(workers) + "/");
      const adapters::Tally tally =
          adapters::ExtractWithLibarchive(scratch / name, out, LinuxBackend::TarGzOrGz, progress, &cancel, workers);
      EXPECT_TRUE(cancel.load());
      EXPECT_EQ(tally.Code(), adapter_code::kCancelled) << tally.firstProblem;
      EXPECT_TRUE(Tree(out).empty());
    }
  }
}

// libarchive reads no encrypted 7z or RAR: each is 0x800A and leaves nothing, not even a folder.
TEST(LinuxKinds, EncryptedSevenZipAndRarLeaveNothing) {
  ScratchFolder scratch;
  const std::string src = scratch / "src";
  MakeSourceTree(src);
  ASSERT_EQ(RunProgram({"7zz", "a", "-bd", "-bso0", "-psecret", scratch / "data.7z", "sub"}, src), 0);
  ASSERT_EQ(RunProgram({"7zz", "a", "-bd", "-bso0", "-psecret", "-mhe=on", scratch / "names.7z", "sub"}, src), 0);
  const std::string rar = RarFixtures();
  const std::vector<std::string> archives{(scratch / "data.7z").string(), (scratch / "names.7z").string(),
                                          rar + "/test_read_format_rar5_encrypted.rar",
                                          rar + "/test_read_format_rar_encryption_data.rar"};
  for (const std::string& archive : archives) {
    ASSERT_TRUE(Exists(archive)) << archive;
    const std::string out = scratch / ("out-" + std::filesystem::path(archive).filename().string() + "/");
    const ArchiveKind* kind = FindArchiveKind(Wide(archive));
    ASSERT_NE(kind, nullptr);
    const Extraction e = Extract(std::string(kind->library), std::string(kind->entry), CommandFor(archive, out));
    EXPECT_EQ(e.result.code, adapter_code::kEncrypted) << archive << ": " << e.result.reason;
    EXPECT_TRUE(Tree(out).empty()) << archive;
  }
}

// RAR 4 and RAR 5 archives, as libarchive's own tests know them.
TEST(LinuxKinds, RarArchivesOfBothVersions) {
  const std::string rar = RarFixtures();
  ScratchFolder scratch;
  struct Case {
    const char* archive;
    std::vector<std::string> names;  // some of what it holds
  };
  const std::vector<Case> cases = {
      {"test_read_format_rar.rar", {"test.txt", "testdir", "testdir/test.txt"}},
      {"test_read_format_rar_unicode.rar", {}},
      {"test_read_format_rar_compress_normal.rar", {}},
      {"test_read_format_rar5_compressed.rar", {"test.bin"}},
      {"test_read_format_rar5_stored.rar", {"helloworld.txt"}},
      {"test_read_format_rar5_solid.rar", {}},
      {"test_read_format_rar5_multiple_files.rar", {}},
      {"test_read_format_rar5_unicode.rar", {}},
  };
  for (const Case& c : cases) {
    const std::string archive = rar + "/" + c.archive;
    ASSERT_TRUE(Exists(archive)) << archive;
    Files trees[2];
    int n = 0;
    for (const unsigned workers : {0u, 3u}) {
      const std::string out = scratch / (std::string(c.archive) + std::to_string(workers) + "/");
      const adapters::Tally tally = ExtractWith(archive, out, workers);
      EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << c.archive << ": " << tally.firstProblem;
      trees[n++] = Tree(out);
    }
    EXPECT_FALSE(trees[0].empty()) << c.archive;
    EXPECT_EQ(trees[0], trees[1]) << c.archive;
    for (const std::string& name : c.names) EXPECT_EQ(trees[0].count(name), 1u) << c.archive << ": " << name;
  }
}

// A RAR archive in volumes: its first volume is extracted with those that follow it beside it; a
// later one called after its first has nothing left to do, one dropped alone says so, and a missing
// volume is the archive's failure.
TEST(LinuxKinds, RarVolumes) {
  const std::string rar = RarFixtures();
  ScratchFolder scratch;
  const std::string set = "test_rar_multivolume_single_file.part";
  std::filesystem::create_directory(scratch / "all");
  for (const char* n : {"1", "2", "3"}) {
    ASSERT_TRUE(Exists(rar + "/" + set + n + ".rar"));
    std::filesystem::copy_file(rar + "/" + set + n + ".rar", scratch / ("all/a.part" + std::string(n) + ".rar"),
                               std::filesystem::copy_options::none);
  }
  auto call = [&](const std::string& archive, const std::string& out) {
    const ArchiveKind* kind = FindArchiveKind(Wide(archive));
    if (kind == nullptr) throw std::runtime_error("no kind");
    return Extract(std::string(kind->library), std::string(kind->entry), CommandFor(archive, out)).result;
  };
  // All three dropped, in order.
  const ArchiverResult first = call(scratch / "all/a.part1.rar", scratch / "out-all/");
  EXPECT_EQ(first.code, adapter_code::kSuccess) << first.reason;
  const Files whole = Tree(scratch / "out-all");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_GT(whole.begin()->second.size(), 14000u);  // more than the first two volumes hold
  for (const char* later : {"all/a.part2.rar", "all/a.part3.rar"}) {
    const ArchiverResult again = call(scratch / later, scratch / "out-all/");
    EXPECT_EQ(again.code, adapter_code::kSuccess) << later << ": " << again.reason;
    EXPECT_EQ(again.keptBack, 0u) << later;
  }
  EXPECT_EQ(Tree(scratch / "out-all"), whole);
  // The same by every number of workers.
  for (const unsigned workers : {0u, 3u}) {
    const std::string out = scratch / ("out-workers" + std::to_string(workers) + "/");
    const adapters::Tally tally = ExtractWith(scratch / "all/a.part1.rar", out, workers);
    EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << tally.firstProblem;
    EXPECT_EQ(Tree(out), whole);
  }
  // A later volume alone, now that no call read it with its first.
  const ArchiverResult alone = call(scratch / "all/a.part2.rar", scratch / "out-alone/");
  EXPECT_EQ(alone.code, adapter_code::kNotFirstVolume) << alone.reason;
  EXPECT_TRUE(Tree(scratch / "out-alone").empty());
  // A volume missing in the middle.
  std::filesystem::create_directory(scratch / "gap");
  std::filesystem::copy_file(scratch / "all/a.part1.rar", scratch / "gap/a.part1.rar");
  std::filesystem::copy_file(scratch / "all/a.part3.rar", scratch / "gap/a.part3.rar");
  const ArchiverResult gap = call(scratch / "gap/a.part1.rar", scratch / "out-gap/");
  EXPECT_TRUE(IsArchiverError(gap.code)) << gap.reason;
  EXPECT_TRUE(Tree(scratch / "out-gap").empty());
  // RAR 4 in four volumes, one file of 240 MB of PPMd data across all of them. Debian 12's libarchive
  // reads all of it and then finds its check failing (its own reading by archive_read_open_filenames
  // does the same); without its third volume the data ends early instead. Neither is left behind.
  const std::string old = "test_read_format_rar_multivolume.part000";
  for (const char* n : {"1", "2", "3", "4"}) {
    std::filesystem::copy_file(rar + "/" + old + n + ".rar", scratch / ("all/b.part000" + std::string(n) + ".rar"));
  }
  const ArchiverResult four = call(scratch / "all/b.part0001.rar", scratch / "out-four/");
  EXPECT_EQ(four.code, adapter_code::kFileCrc) << four.reason;
  EXPECT_TRUE(Tree(scratch / "out-four").empty());
  std::filesystem::create_directory(scratch / "two");
  for (const char* n : {"1", "2", "4"}) {
    std::filesystem::copy_file(scratch / ("all/b.part000" + std::string(n) + ".rar"),
                               scratch / ("two/b.part000" + std::string(n) + ".rar"));
  }
  const ArchiverResult two = call(scratch / "two/b.part0001.rar", scratch / "out-two/");
  EXPECT_EQ(two.code, adapter_code::kBroken) << two.reason;
  EXPECT_TRUE(Tree(scratch / "out-two").empty());
}

}  // namespace
}  // namespace navul::test
