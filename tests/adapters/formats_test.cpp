// Real archives of every kind, made on the spot, extracted through the adapters with the command
// texts of the command table and compared file by file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "adapter_test_support.h"
#include "core/archive_command.h"

namespace navul::test {
namespace {

using Files = std::map<std::string, std::string>;

// A small tree of files on disk for the external archivers, and what extracting it must give.
Files MakeSourceTree(const std::string& root) {
  // The same map serves as input for WriteTree and as the expected result of Tree, so "<dir>"
  // stands for a folder in both. The map sorts "sub" before "sub/data.bin", which gives WriteTree
  // the parent first. The fixed seed makes the noise equal in each run, and the empty file covers
  // an entry without data.
  const Files files{
      {"readme.txt", "hello\n"},
      {"sub", "<dir>"},
      {"sub/data.bin", RandomBytes(300000, 1)},
      {"sub/empty.txt", ""},
  };
  WriteTree(root, files);
  return files;
}

// Covers a small file, a folder entry, a large file and one stored without compression in a single
// archive. Names go to the script as hex, so the exact bytes are under the test's control.
TEST(AdapterFormats, Zip) {
  ScratchFolder scratch;
  const std::string big = RandomBytes(200000, 2);
  WriteFile(scratch / "big.bin", big);
  WriteZip(scratch / "a.zip", {"name=" + Hex("top.txt") + ":data=" + Hex("top"), "name=" + Hex("dir/") + "",
                               "name=" + Hex("dir/big.bin") + ":datafile=" + (scratch / "big.bin").string(),
                               "name=" + Hex("dir/stored.txt") + ":stored:data=" + Hex("plain")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "a.zip", scratch / "out/"));
  EXPECT_EQ(e.result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  // Nothing was in the destination before, so no file may count as kept back.
  EXPECT_EQ(e.result.keptBack, 0u);
  EXPECT_EQ(Tree(scratch / "out"),
            (Files{{"top.txt", "top"}, {"dir", "<dir>"}, {"dir/big.bin", big}, {"dir/stored.txt", "plain"}}));
}

TEST(AdapterFormats, ZipWrittenByInfoZip) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  ScratchFolder scratch;
  const Files files = MakeSourceTree(scratch / "src");
  // Runs inside the source folder and packs ".", so the archive holds relative names and the
  // extracted tree can be compared with the source map directly.
  ASSERT_EQ(RunProgram({"zip", "-r", "-q", scratch / "a.zip", "."}, scratch / "src"), 0);
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch / "a.zip", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), files);
}

TEST(AdapterFormats, LzhCompressedByLha) {
  ScratchFolder scratch;
  const Files files = MakeSourceTree(scratch / "src");
  // jlha-utils installs its command as lha (and jlha).
  const std::string lha = HaveProgram("lha") ? "lha" : "jlha";
  // Only files are named, not the folder "sub". The expected tree still has it, so extraction must
  // make the parents that a file name implies.
  ASSERT_EQ(RunProgram({lha, "a", scratch / "a.lzh", "readme.txt", "sub/data.bin", "sub/empty.txt"}, scratch / "src"),
            0);
  const Extraction e = Extract("unlha32", "Unlha", CommandFor(scratch / "a.lzh", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), files);
}

TEST(AdapterFormats, LzhStored) {
  ScratchFolder scratch;
  // The literal holds a single backslash, the separator used in this archive's names. It has to
  // become a folder level: "b\c.txt" turns into folder b with c.txt inside, not into one file with
  // a backslash in its name.
  WriteLzh(scratch / "a.lzh", {{"a.txt", "alpha"}, {"b\\c.txt", "in a folder"}});
  const Extraction e = Extract("unlha32", "Unlha", CommandFor(scratch / "a.lzh", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"a.txt", "alpha"}, {"b", "<dir>"}, {"b/c.txt", "in a folder"}}));
}

TEST(AdapterFormats, Cab) {
  ScratchFolder scratch;
  const Files files = MakeSourceTree(scratch / "src");
  // As with the LZH archive, the folder is not listed and must follow from the names of the files
  // in it.
  ASSERT_EQ(RunProgram({"gcab", "-c", "-z", scratch / "a.cab", "readme.txt", "sub/data.bin", "sub/empty.txt"},
                       scratch / "src"),
            0);
  const Extraction e = Extract("cab32", "Cab", CommandFor(scratch / "a.cab", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), files);

  // One byte changed in the middle of data.bin's blocks: their check sum tells, and the file is
  // not left damaged.
  std::string bytes = ReadFile(scratch / "a.cab");
  // data.bin is 300000 bytes of noise that hardly compresses and the other files are tiny, so the
  // middle of the cabinet falls inside its data. Flipping the lowest bit always changes the byte
  // while the size stays the same.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  WriteFile(scratch / "bad.cab", bytes);
  const Extraction bad = Extract("cab32", "Cab", CommandFor(scratch / "bad.cab", scratch / "bad/"));
  EXPECT_EQ(bad.result.code, adapter_code::kFileCrc) << bad.result.reason;
  // The damaged bytes may have reached the disk before the check sum was compared, so the file has
  // to be gone afterwards and not merely reported.
  EXPECT_FALSE(Exists(scratch / "bad/sub/data.bin"));
}

TEST(AdapterFormats, TgzWithFoldersAndLinksInside) {
  ScratchFolder scratch;
  const std::string big = RandomBytes(500000, 3);
  // The names begin with "./", as when tar packs the current folder. The entry "./" is the
  // destination itself and adds nothing to the tree. The symlink's target is relative to the link
  // and stays as written, while the hard link's target is a name in the archive and has to be
  // resolved like the entry names.
  WriteTarGz(scratch / "a.tgz", {{"./", "", Item::Kind::Folder, "", 0755},
                                 {"./docs/", "", Item::Kind::Folder, "", 0755},
                                 {"./docs/a.txt", "text"},
                                 {"./big.bin", big},
                                 {"./docs/link", "", Item::Kind::Symlink, "a.txt"},
                                 {"./docs/same.txt", "", Item::Kind::Hardlink, "./docs/a.txt"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"docs", "<dir>"},
                                          {"docs/a.txt", "text"},
                                          {"big.bin", big},
                                          {"docs/link", "-> a.txt"},
                                          {"docs/same.txt", "text"}}));
  struct stat a {
  }, same{};
  ASSERT_EQ(stat((scratch / "out/docs/a.txt").c_str(), &a), 0);
  ASSERT_EQ(stat((scratch / "out/docs/same.txt").c_str(), &same), 0);
  // Equal contents alone would also fit a copy; the same inode number shows that the two names are
  // one file.
  EXPECT_EQ(a.st_ino, same.st_ino);
  // The file carries the time stored in its entry, not the time at which it was extracted.
  EXPECT_EQ(a.st_mtime, 1600000000);
}

TEST(AdapterFormats, TarGzMadeByTar) {
  ScratchFolder scratch;
  const Files files = MakeSourceTree(scratch / "src");
  // Naming "sub" makes tar add the folder with all it holds, so here the archive does have an
  // entry for the folder, unlike the LZH and CAB tests.
  ASSERT_EQ(RunProgram({"tar", "czf", scratch / "a.tar.gz", "readme.txt", "sub"}, scratch / "src"), 0);
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tar.gz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), files);
}

TEST(AdapterFormats, PlainGzIsOneFileNamedAfterTheArchive) {
  ScratchFolder scratch;
  const std::string text = RandomBytes(100000, 4);
  WriteGz(scratch / "notes.txt.gz", text);
  WriteGz(scratch / "README.GZ", "read me");
  // The output name is the archive's name without its last suffix, so notes.txt.gz becomes
  // notes.txt. README.GZ shows that the suffix is matched in capitals too and that the rest of the
  // name keeps its letter case.
  EXPECT_EQ(Extract("tar32", "Tar", CommandFor(scratch / "notes.txt.gz", scratch / "out/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Extract("tar32", "Tar", CommandFor(scratch / "README.GZ", scratch / "out/")).result.code,
            adapter_code::kSuccess);
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"notes.txt", text}, {"README", "read me"}}));
}

// A gzip file may hold several members one after another, and unpacking gives their contents
// joined in order. The 64 zero bytes added at the end are padding: they must neither appear in the
// output nor turn the result into an error.
TEST(AdapterFormats, GzOfSeveralMembersIsTheirConcatenation) {
  ScratchFolder scratch;
  WriteGz(scratch / "one.gz", "first member, ");
  WriteGz(scratch / "two.gz", "second member");
  WriteFile(scratch / "both.txt.gz",
            ReadFile(scratch / "one.gz") + ReadFile(scratch / "two.gz") + std::string(64, '\0'));
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "both.txt.gz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"both.txt", "first member, second member"}}));
}

// libarchive's gzip reader skips the check sums; ours reads them, and a tar.gz that fails them is
// taken back whole: nothing can tell which of its files the damage touched.
TEST(AdapterFormats, GzipCheckSumsAreChecked) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{"dir/one.txt", "one"}, {"two.txt", RandomBytes(100000, 9)}});
  WriteGz(scratch / "b.txt.gz", "plain");
  struct Case {
    const char* name;
    const char* source;
    std::size_t fromEnd;  // the byte to flip, counted from the end: 8..5 CRC-32, 4..1 length
  };
  // A gzip member ends with eight bytes, the CRC-32 and then the length, both with the low byte
  // first. Counting from the end, 8 is the first byte of the CRC, 6 its third, and 2 the third
  // byte of the length, where the flipped bit changes the value by 65536. The compressed data
  // stays intact in all three files, so only the comparison with the trailer can find the change.
  for (const Case& c :
       {Case{"crc.tgz", "a.tgz", 8}, Case{"length.tgz", "a.tgz", 2}, Case{"crc.txt.gz", "b.txt.gz", 6}}) {
    std::string bytes = ReadFile(scratch / c.source);
    bytes[bytes.size() - c.fromEnd] = static_cast<char>(bytes[bytes.size() - c.fromEnd] ^ 0x01);
    WriteFile(scratch / c.name, bytes);
    // Each case gets its own destination, so a file left by one cannot hide or spoil the result of
    // the next.
    const std::string out = scratch / (std::string("out-") + c.name + "/");
    const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / c.name, out));
    EXPECT_EQ(e.result.code, adapter_code::kFileCrc) << c.name << ": " << e.result.reason;
    // The tar entries themselves were readable, so one.txt and two.txt could well have been
    // written before the trailer was reached. They must be removed again, together with the folder
    // "dir".
    EXPECT_TRUE(Tree(out).empty()) << c.name;
  }
}

// Folders get the times of their entries once their files are in; a folder that was there keeps its own.
TEST(AdapterFormats, FoldersGetTheArchiveTimesAfterTheirContents) {
  ScratchFolder scratch;
  const std::string out = scratch / "out/";
  // This folder has to exist before the extraction, since the rule for it differs from the one for
  // folders that the extraction makes.
  std::filesystem::create_directories(scratch / "out/old");
  struct stat st {};
  ASSERT_EQ(stat((scratch / "out/old").c_str(), &st), 0);
  const time_t oldTime = st.st_mtime;
  // The folder entries come before their files. Creating a file updates the time of its folder, so
  // a time set as soon as the folder is made would be lost when a.txt or b.txt arrives.
  WriteTarGz(scratch / "a.tgz", {{"dir", "", Item::Kind::Folder, {}, 0755},
                                 {"dir/sub", "", Item::Kind::Folder, {}, 0755},
                                 {"dir/sub/a.txt", "a"},
                                 {"dir/b.txt", "b"},
                                 {"old", "", Item::Kind::Folder, {}, 0755},
                                 {"old/c.txt", "c"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", out));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  for (const char* folder : {"out/dir", "out/dir/sub"}) {
    ASSERT_EQ(stat((scratch / folder).c_str(), &st), 0);
    // Both levels are checked, since making "sub" changes the time of "dir" as well.
    EXPECT_EQ(st.st_mtime, 1600000000) << folder;
  }
  ASSERT_EQ(stat((scratch / "out/old").c_str(), &st), 0);
  // The archive's entry for "old" must not set the time of a folder that the user already had.
  // Adding c.txt may move that time forward, so it is compared with the earlier one by "not less"
  // and not by equality.
  EXPECT_NE(st.st_mtime, 1600000000);
  EXPECT_GE(st.st_mtime, oldTime);
}

// Names written by tar -P: the leading '/' goes, as tar tools do; a ".." part is still refused.
TEST(AdapterFormats, AbsoluteTarNamesExtractBelowTheFolder) {
  ScratchFolder scratch;
  const std::string out = scratch / "out/";
  // The hard link's target is absolute as well and must lose its '/' in the same way, or the link
  // would point to a path outside the destination.
  WriteTarGz(scratch / "p.tgz", {{"/etc-copy/", "", Item::Kind::Folder, {}, 0755},
                                 {"/etc-copy/hosts", "hosts"},
                                 {"/etc-copy/link", "", Item::Kind::Hardlink, "/etc-copy/hosts"}});
  Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "p.tgz", out));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"),
            (Files{{"etc-copy", "<dir>"}, {"etc-copy/hosts", "hosts"}, {"etc-copy/link", "hosts"}}));
  // Without its leading '/' the first name is "../up.txt", which would land beside out2 in the
  // scratch folder. It is refused and counted, ok.txt is still written, and the code stays
  // kSuccess: refused entries have to be read from their own counter.
  WriteTarGz(scratch / "q.tgz", {{"/../up.txt", "up"}, {"/ok.txt", "ok"}});
  e = Extract("tar32", "Tar", CommandFor(scratch / "q.tgz", scratch / "out2/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_GT(e.result.refused, 0u);
  EXPECT_EQ(Tree(scratch / "out2"), (Files{{"ok.txt", "ok"}}));
  // This is the place where the refused entry would have been written if its ".." had been
  // followed.
  EXPECT_FALSE(Exists(scratch / "up.txt"));
}

TEST(AdapterFormats, GzThatIsNotGzipIsRefused) {
  ScratchFolder scratch;
  // The name ends in .gz but the bytes are no gzip data. Taking the file over as it stands would
  // give a file named "fake", so the tree must stay empty.
  WriteFile(scratch / "fake.gz", "just text, no gzip");
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "fake.gz", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kNotAnArchive) << e.result.reason;
  EXPECT_TRUE(Tree(scratch / "out").empty());
}

// The suffix chooses the library, the content the reader: an archive saved under another kind's
// suffix (a browser's .tar.gz for a plain tar, a ZIP renamed .lzh) is read as what it is, and only
// bytes that are no archive of any kind are refused as such.
TEST(AdapterFormats, ContentDecidesTheReader) {
  ScratchFolder scratch;
  const Files files = MakeSourceTree(scratch / "src");
  // The same tree as MakeSourceTree gives, written out as entries, so that each successful case
  // can be compared with the one map.
  const std::vector<Item> items{{"readme.txt", "hello\n"},
                                {"sub/", "", Item::Kind::Folder, "", 0755},
                                {"sub/data.bin", files.at("sub/data.bin")},
                                {"sub/empty.txt", ""}};
  // The sample archives are saved under names without a suffix. Each case copies one of them to
  // the name it wants to test, so the content and the suffix vary independently.
  WriteTar(scratch / "tar", items);
  WriteTarGz(scratch / "tgz", items);
  WriteZip(scratch / "zip", {"name=" + Hex("readme.txt") + ":data=" + Hex("hello\n"), "name=" + Hex("sub/"),
                             "name=" + Hex("sub/data.bin") + ":datafile=" + (scratch / "src/sub/data.bin").string(),
                             "name=" + Hex("sub/empty.txt")});
  // The names use backslashes and there is no folder entry, so "sub" has to come from the file
  // names.
  WriteLzh(scratch / "lzh",
           {{"readme.txt", "hello\n"}, {"sub\\data.bin", files.at("sub/data.bin")}, {"sub\\empty.txt", ""}});
  ASSERT_EQ(
      RunProgram({"gcab", "-c", "-z", scratch / "cab", "readme.txt", "sub/data.bin", "sub/empty.txt"}, scratch / "src"),
      0);
  WriteFile(scratch / "noise", RandomBytes(20000, 11));
  WriteGz(scratch / "gz", "one plain file");
  // Begins like a RAR archive but holds nothing readable, which is enough to test how the other
  // libraries treat such a file.
  WriteFile(scratch / "rar", "Rar!\x1a\x07 but broken");
  const Files none;
  const Files plain{{"data", "one plain file"}};
  struct Case {
    const char* content;
    const char* name;  // what it is saved as; the suffix picks the library
    std::uint32_t code;
    const Files& expected;
  };
  // For example, a plain tar saved as a.zip is sent to the library for .zip with that library's
  // command, yet must give the full tree, since the reader follows the bytes. The noise rows go
  // through several suffixes to show that none of them accepts arbitrary data.
  const Case cases[] = {
      {"tar", "a.tgz", adapter_code::kSuccess, files},
      {"tar", "a.tar.gz", adapter_code::kSuccess, files},
      {"tar", "a.zip", adapter_code::kSuccess, files},
      {"zip", "a.lzh", adapter_code::kSuccess, files},
      {"zip", "a.tar.gz", adapter_code::kSuccess, files},
      {"lzh", "a.zip", adapter_code::kSuccess, files},
      {"lzh", "a.cab", adapter_code::kSuccess, files},
      {"cab", "a.zip", adapter_code::kSuccess, files},
      {"cab", "a.lzh", adapter_code::kSuccess, files},
      {"tgz", "a.zip", adapter_code::kSuccess, files},
      {"tgz", "a.cab", adapter_code::kSuccess, files},
      // One plain file in gzip only for the command that takes a plain .gz.
      {"gz", "data.gz", adapter_code::kSuccess, plain},
      {"gz", "a.tgz", adapter_code::kNotAnArchive, none},
      {"gz", "a.zip", adapter_code::kNotAnArchive, none},
      // RAR is read by its own library alone.
      {"rar", "a.zip", adapter_code::kNotAnArchive, none},
      {"noise", "a.lzh", adapter_code::kNotAnArchive, none},
      {"noise", "a.zip", adapter_code::kNotAnArchive, none},
      {"noise", "a.cab", adapter_code::kNotAnArchive, none},
      {"noise", "a.tgz", adapter_code::kNotAnArchive, none},
      {"noise", "a.tar.gz", adapter_code::kNotAnArchive, none},
      {"noise", "a.gz", adapter_code::kNotAnArchive, none},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Several rows use the same file name, such as a.zip, so each one gets a numbered folder for
    // its archive and its output.
    const std::string folder = scratch / ("case" + std::to_string(n++));
    mkdir(folder.c_str(), 0755);
    const std::string archive = folder + "/" + c.name;
    WriteFile(archive, ReadFile(scratch / c.content));
    const std::string out = folder + "/out/";
    // Finds the library by the suffix, as the table does for CommandFor, so that the call and its
    // command text always belong together.
    const ArchiveKind* kind = FindArchiveKind(Wide(archive));
    // Fatal, because the next statement reads the library and entry through this pointer.
    ASSERT_NE(kind, nullptr) << c.name;
    const Extraction e = Extract(std::string(kind->library), std::string(kind->entry), CommandFor(archive, out));
    EXPECT_EQ(e.result.code, c.code) << c.content << " as " << c.name << ": " << e.result.reason;
    EXPECT_EQ(Tree(out), c.expected) << c.content << " as " << c.name;
  }
}

TEST(AdapterFormats, EveryHandledFormatThroughTheRarLibraryToo) {
  ScratchFolder scratch;
  WriteZip(scratch / "a.zip", {"name=" + Hex("in.txt") + ":data=" + Hex("zip")});
  const Extraction e =
      Extract("unrar32", "Unrar", "\"" + (scratch / "a.zip").string() + "\" \"" + (scratch / "out/").string() + "\"");
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), (Files{{"in.txt", "zip"}}));
}

TEST(AdapterFormats, ArjThroughTheInstalledTool) {
  if (!HaveProgram("arj") && !HaveProgram("7z")) GTEST_SKIP() << "neither arj nor 7z is installed";
  // With 7z alone the adapter could still extract an ARJ archive, but this test has no way to make
  // one.
  if (!HaveProgram("arj")) GTEST_SKIP() << "arj is needed to make the archive";
  ScratchFolder scratch;
  Files files = MakeSourceTree(scratch / "src");
  // arj on Linux stores the name bytes as they are: a name made on Japanese Windows is CP932.
  WriteFile(scratch / ("src/" + Cp932(L"日本語.txt")), "nihongo");
  // The file on disk has the CP932 bytes as its name, while the extracted one is expected under
  // the UTF-8 name, so the adapter has to convert names on the way.
  files[Utf8(L"日本語.txt")] = "nihongo";
  // RunProgram passes the arguments as a vector, so the star reaches arj as it is and arj matches
  // the files itself, with -r for those in "sub".
  ASSERT_EQ(RunProgram({"arj", "a", "-r", "-y", scratch / "a.arj", "*"}, scratch / "src"), 0);
  const Extraction e = Extract("unarj32j", "Unarj", CommandFor(scratch / "a.arj", scratch / "out/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(Tree(scratch / "out"), files);

  // Again into the same folder: every file exists and is kept back, nothing is overwritten.
  WriteFile(scratch / "out/readme.txt", "mine");
  const Extraction again = Extract("unarj32j", "Unarj", CommandFor(scratch / "a.arj", scratch / "out/"));
  EXPECT_EQ(again.result.code, adapter_code::kSuccess) << again.result.reason;
  // The four are readme.txt, sub/data.bin, sub/empty.txt and the Japanese name. The folder "sub"
  // exists as well but does not count. Files kept back are no failure, so the code is still
  // kSuccess.
  EXPECT_EQ(again.result.keptBack, 4u);
  EXPECT_EQ(ReadFile(scratch / "out/readme.txt"), "mine");
  files["readme.txt"] = "mine";
  // Comparing the whole tree, not just the known files, also catches a working folder that was
  // left inside the destination.
  EXPECT_EQ(Tree(scratch / "out"), files) << "the scratch folder is left behind";
}

TEST(AdapterFormats, UnrarReadsWithLibarchive) {
  ScratchFolder scratch;
  WriteFile(scratch / "a.rar", "Rar!\x1a\x07 but broken");
  const Extraction e =
      Extract("unrar32", "Unrar", "\"" + (scratch / "a.rar").string() + "\" \"" + (scratch / "out/").string() + "\"");
  EXPECT_EQ(e.result.status, ArchiverResult::Status::Called);
  // Any error code will do here. What matters is that the call reaches the library, reports a
  // failure and writes nothing.
  EXPECT_TRUE(IsArchiverError(e.result.code)) << e.result.reason;
  EXPECT_TRUE(Tree(scratch / "out").empty());
}

TEST(AdapterFormats, EmptyArchivesAreSuccesses) {
  ScratchFolder scratch;
  WriteZip(scratch / "empty.zip", {});
  WriteTarGz(scratch / "empty.tgz", {});
  WriteTarGz(scratch / "empty.tar.gz", {});
  // The LZH file is the exception among the four: the others carry enough structure to be
  // recognised without a single entry.
  WriteLzh(scratch / "empty.lzh", {});
  struct Case {
    const char* library;
    const char* entry;
    const char* archive;
    std::uint32_t code;
  };
  // An LZH archive of no entry is its end mark alone, which no reader can tell from any other file.
  for (const Case& c : {Case{"unzip32", "UnZip", "empty.zip", adapter_code::kSuccess},
                        Case{"tar32", "Tar", "empty.tgz", adapter_code::kSuccess},
                        Case{"tar32", "Tar", "empty.tar.gz", adapter_code::kSuccess},
                        Case{"unlha32", "Unlha", "empty.lzh", adapter_code::kNotAnArchive}}) {
    const Extraction e = Extract(c.library, c.entry, CommandFor(scratch / c.archive, scratch / "out/"));
    EXPECT_EQ(e.result.code, c.code) << c.archive << ": " << e.result.reason;
    // Neither count can be negative, so a sum of zero means that both are zero.
    EXPECT_EQ(e.result.keptBack + e.result.refused, 0u) << c.archive;
  }
  // All four calls share this destination, so one look at the end covers them all.
  EXPECT_TRUE(Tree(scratch / "out").empty());
}

TEST(AdapterFormats, BrokenArchivesGiveErrorCodes) {
  ScratchFolder scratch;
  const std::string data = RandomBytes(400000, 5);
  // first.txt comes before the large file, so it is complete by the time the reader meets the
  // damage. That makes the checks at the end meaningful: even this intact file must be taken back.
  WriteTarGz(scratch / "whole.tgz", {{"first.txt", "first"}, {"big.bin", data}});
  const std::string tgz = ReadFile(scratch / "whole.tgz");
  WriteFile(scratch / "cut.tgz", tgz.substr(0, tgz.size() / 2));
  WriteFile(scratch / "big.bin", data);
  WriteZip(scratch / "whole.zip", {"name=" + Hex("big.bin") + ":datafile=" + (scratch / "big.bin").string()});
  std::string zip = ReadFile(scratch / "whole.zip");
  // The cut copy has to be written before the next line changes a byte, so that cut.zip suffers
  // from its missing end alone.
  WriteFile(scratch / "cut.zip", zip.substr(0, zip.size() / 2));
  // big.bin is noise and fills almost the whole archive, so the middle byte belongs to its data
  // and not to a header. XOR with a value other than zero always changes the byte.
  zip[zip.size() / 2] = static_cast<char>(zip[zip.size() / 2] ^ 0x55);
  WriteFile(scratch / "bad.zip", zip);
  WriteLzh(scratch / "whole.lzh", {{"big.bin", data}});
  std::string lzh = ReadFile(scratch / "whole.lzh");
  // The file is stored without compression, so this changes one byte of the content itself and
  // only the entry's check sum can tell.
  lzh[lzh.size() / 2] = static_cast<char>(lzh[lzh.size() / 2] ^ 0x55);
  WriteFile(scratch / "bad.lzh", lzh);
  std::string damaged = tgz;
  // One third of the way in is deep inside big.bin, past the data of first.txt. The archive is
  // about 400000 bytes long, so the 64 bytes end far before its end.
  for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  WriteFile(scratch / "bad.tgz", damaged);
  WriteFile(scratch / "noise.zip", RandomBytes(5000, 6));
  WriteFile(scratch / "noise.cab", RandomBytes(5000, 7));
  struct Case {
    const char* library;
    const char* entry;
    const char* archive;
    std::uint32_t code;
  };
  // The codes separate four failures: data that stops too early, data that fails its check, bytes
  // that are no known archive, and a file that cannot be opened. The last is missing.zip, which
  // this test never writes. A ZIP cut in half has lost the directory at its end but still counts
  // as broken, not as a foreign file.
  for (const Case& c :
       {Case{"tar32", "Tar", "cut.tgz", adapter_code::kBroken}, Case{"tar32", "Tar", "bad.tgz", adapter_code::kFileCrc},
        Case{"unzip32", "UnZip", "cut.zip", adapter_code::kBroken},
        Case{"unzip32", "UnZip", "bad.zip", adapter_code::kFileCrc},
        Case{"unlha32", "Unlha", "bad.lzh", adapter_code::kFileCrc},
        Case{"unzip32", "UnZip", "noise.zip", adapter_code::kNotAnArchive},
        Case{"cab32", "Cab", "noise.cab", adapter_code::kNotAnArchive},
        Case{"unzip32", "UnZip", "missing.zip", adapter_code::kCannotOpen}}) {
    // One folder for each archive, which also lets the checks after the loop look at the two tgz
    // cases by name.
    const std::string out = scratch / (std::string("out-") + c.archive + "/");
    const Extraction e = Extract(c.library, c.entry, CommandFor(scratch / c.archive, out));
    EXPECT_EQ(e.result.code, c.code) << c.archive << ": " << e.result.reason;
    // What broke is not left half-written.
    EXPECT_FALSE(Exists(out + "big.bin")) << c.archive;
  }
  // A gzip stream whose end never comes, like one whose data is damaged, is checked by nothing:
  // the whole archive is taken back.
  EXPECT_TRUE(Tree(scratch / "out-cut.tgz").empty());
  // The bytes were changed inside big.bin, yet first.txt has to go too, since the one check sum at
  // the end of the stream covers the whole tar.
  EXPECT_TRUE(Tree(scratch / "out-bad.tgz").empty());
}

TEST(AdapterFormats, ProgressReachesTheTotalOnTheCallingThread) {
  ScratchFolder scratch;
  // Noise does not shrink, so the archive is about as large as its contents and takes enough
  // reading to give a good number of progress calls.
  const std::string data = RandomBytes(3 * 1024 * 1024, 8);
  WriteTarGz(scratch / "a.tgz", {{"one.bin", data}, {"two.bin", data.substr(0, 100000)}});
  struct stat st {};
  // Progress is measured in bytes of the archive file, so its size on disk is the expected total
  // and not the sum of the extracted files.
  ASSERT_EQ(stat((scratch / "a.tgz").c_str(), &st), 0);

  AdapterArchivers archivers;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  std::thread::id progressThread;
  bool otherThread = false;
  archivers.SetProgress([&](std::uint64_t done, std::uint64_t total) {
    calls.emplace_back(done, total);
    // Only notes the mismatch, which is checked after the join. The worker stores its own id
    // before it starts the call, so the comparison always has a valid id.
    if (std::this_thread::get_id() != progressThread) otherThread = true;
  });
  ArchiverResult result;
  const std::string command = CommandFor(scratch / "a.tgz", scratch / "out/");
  // The Qt front end runs the call on a worker thread.
  std::thread worker([&] {
    progressThread = std::this_thread::get_id();
    result = archivers.Call(CommandKind("tar32", "Tar"), command, nullptr);
  });
  // calls, result and otherThread are written without a lock by the worker, so they may be read
  // only after this join.
  worker.join();
  EXPECT_EQ(result.code, adapter_code::kSuccess);
  EXPECT_FALSE(otherThread);
  // Fatal, because front() and back() below need a list that is not empty.
  ASSERT_GE(calls.size(), 8u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, static_cast<std::uint64_t>(st.st_size));
    EXPECT_LE(calls[i].first, calls[i].second);
    if (i > 0) {
      // Equal values in a row are allowed; only a step back is an error.
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.front().first, 0u);
  // The last call must give the full size, even if the reader had no need of the last bytes of the
  // file, or a progress bar would stop short of its end.
  EXPECT_EQ(calls.back().first, static_cast<std::uint64_t>(st.st_size));
}

// Checks the same rule for a ZIP, an LZH archive and a plain gzip file, which are read in
// different ways. A progress value must not fall when a reader jumps within the file or starts
// over.
TEST(AdapterFormats, ProgressNeverGoesBackForEveryReader) {
  ScratchFolder scratch;
  const std::string data = RandomBytes(1024 * 1024, 10);
  WriteFile(scratch / "data.bin", data);
  WriteZip(scratch / "a.zip", {"name=" + Hex("a.bin") + ":datafile=" + (scratch / "data.bin").string(),
                               "name=" + Hex("b.bin") + ":stored:datafile=" + (scratch / "data.bin").string()});
  // An ASCII name, then CP932 ones: the LZH archive is read twice.
  std::vector<Item> lzh{{"first.bin", data}};
  // Adds the names "日本0" to "日本99" after the large ASCII entry. A second pass over the archive
  // starts again at its beginning, and that restart must not show in the reported values.
  for (int i = 0; i < 100; ++i) lzh.emplace_back(Cp932(L"日本" + std::to_wstring(i)), "x");
  WriteLzh(scratch / "a.lzh", lzh);
  WriteGz(scratch / "a.bin.gz", data);
  struct Case {
    const char* library;
    const char* entry;
    const char* archive;
  };
  for (const Case& c :
       {Case{"unzip32", "UnZip", "a.zip"}, Case{"unlha32", "Unlha", "a.lzh"}, Case{"tar32", "Tar", "a.bin.gz"}}) {
    struct stat st {};
    ASSERT_EQ(stat((scratch / c.archive).c_str(), &st), 0);
    AdapterArchivers archivers;
    std::vector<std::uint64_t> done;
    // The callback refers to variables of this loop pass. That holds because the archivers object
    // lives in the same pass and the call below returns before they go.
    archivers.SetProgress([&](std::uint64_t d, std::uint64_t total) {
      done.push_back(d);
      EXPECT_EQ(total, static_cast<std::uint64_t>(st.st_size)) << c.archive;
    });
    const std::string command = CommandFor(scratch / c.archive, scratch / ("out-" + std::string(c.archive) + "/"));
    const ArchiverResult result = archivers.Call(CommandKind(c.library, c.entry, command), command, nullptr);
    EXPECT_EQ(result.code, adapter_code::kSuccess) << c.archive << ": " << result.reason;
    // Fatal, since back() is read below, and a list of one or two values would say little about
    // the order.
    ASSERT_GE(done.size(), 3u) << c.archive;
    // Stops at the first step back, so that one early mistake does not print a message for each
    // later value.
    for (std::size_t i = 1; i < done.size(); ++i) ASSERT_GE(done[i], done[i - 1]) << c.archive << " at " << i;
    EXPECT_EQ(done.back(), static_cast<std::uint64_t>(st.st_size)) << c.archive;
  }
}

}  // namespace
}  // namespace navul::test
