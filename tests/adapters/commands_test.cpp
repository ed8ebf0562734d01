// Which libraries and entries exist, and which command texts the entries take.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapter_test_support.h"
#include "core/about_text.h"
#include "core/archive_command.h"

namespace navul::test {
namespace {

using Status = ArchiverResult::Status;

// Swaps PATH for the length of a scope, so a test can control which programs the tool lookup
// finds. The environment belongs to the whole process, so the destructor has to put the old value
// back, or the tests that run later would search the wrong folders.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    const char* old = getenv("PATH");
    // A PATH that was not set and one that was set but empty are different states, so had_ records
    // the first apart from the text. The text is copied into old_ before setenv, because the
    // pointer from getenv may no longer hold the old value afterwards.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      // Setting an empty string here would leave PATH defined where it was not before.
      unsetenv("PATH");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The expected answers are matched to kAboutProbes by position, so an entry added or moved there
// needs the same change in this list. Only ARJ depends on the machine: it answers when either arj
// or 7z is installed.
TEST(AdapterProbes, AnswerForEveryLibraryOfTheAboutWindow) {
  AdapterArchivers archivers;
  const bool arjTool = HaveProgram("arj") || HaveProgram("7z");
  // LZH ZIP ARJ ISH TAR CAB RAR 7Z FTP
  const std::vector<bool> expected{true, true, arjTool, false, true, true, true, true, false};
  // A fatal check, since the loop indexes expected by the positions of kAboutProbes and would read
  // past its end if the table grew.
  ASSERT_EQ(expected.size(), kAboutProbes.size());
  for (std::size_t i = 0; i < kAboutProbes.size(); ++i) {
    EXPECT_EQ(archivers.CallVersionQuery(*kAboutProbes[i]), expected[i]) << kAboutProbes[i]->library;
  }
}

// Walks the whole table of kinds and gives each one the command built for an archive that does not
// exist. A text the entry did not know would come back as kBadCommand, so kCannotOpen shows that
// the text was parsed and the backend got as far as opening the file.
TEST(AdapterCalls, EveryKindsCommandReachesItsBackend) {
  ScratchFolder scratch;
  const bool arjTool = HaveProgram("arj") || HaveProgram("7z");
  for (const ArchiveKind& kind : kArchiveKinds) {
    // A kind without a key has no suffix to put on an archive name, so no command can be built for
    // it this way.
    if (kind.key.empty()) continue;
    SCOPED_TRACE(std::string(kind.library));
    const std::wstring archive = Wide((scratch / "missing").string()) + std::wstring(kind.key);
    const ArchiverCommand command = BuildArchiverCommand(archive, Wide(scratch / "out/"));
    ASSERT_EQ(command.status, ArchiverCommand::Status::Ready);
    AdapterArchivers archivers;
    // Narrows one wide character to one byte, which is right for ASCII only; a path with other
    // characters would need Utf8.
    const std::string bytes(command.text.begin(), command.text.end());  // the scratch folder's path is ASCII
    const ArchiverResult result = archivers.Call(kind, bytes, nullptr);
    // Three cases: the ARJ backend counts if a tool is installed, None never counts, and every
    // other backend counts on each machine. The version query and the call below must both agree
    // with this value.
    const bool backed = kind.linuxBackend == LinuxBackend::ArjTool ? arjTool : kind.linuxBackend != LinuxBackend::None;
    EXPECT_EQ(archivers.CallVersionQuery(kind), backed);
    if (!backed) {
      EXPECT_EQ(result.status, Status::LibraryMissing);
      continue;
    }
    // The command was taken: the archive that is not there is what fails.
    EXPECT_EQ(result.status, Status::Called);
    // The code means something only when the status is Called, which is why kinds without a
    // backend left the loop earlier.
    EXPECT_EQ(result.code, adapter_code::kCannotOpen) << result.reason;
  }
}

TEST(AdapterProbes, ArjIsProbedWhereTheDebianPackagePutsIt) {
  // The CI machine installs arj; the about window lists ARJ there.
  if (!HaveProgram("arj")) GTEST_SKIP() << "arj is not installed";
  AdapterArchivers archivers;
  EXPECT_TRUE(archivers.CallVersionQuery(ProbeKind("unarj32j", "UnarjGetVersion")));
}

TEST(AdapterProbes, AnEntryThatIsNotTheVersionQueryIsMissing) {
  AdapterArchivers archivers;
  // Unlha is a real entry, but the one that extracts. The next lines try another library's version
  // query, a shortened library name and the name in capitals: library and entry must match
  // exactly, letter case included.
  EXPECT_FALSE(archivers.CallVersionQuery(ProbeKind("unlha32", "Unlha")));
  EXPECT_FALSE(archivers.CallVersionQuery(ProbeKind("unlha32", "UnZipGetVersion")));
  EXPECT_FALSE(archivers.CallVersionQuery(ProbeKind("unlha", "UnlhaGetVersion")));
  EXPECT_FALSE(archivers.CallVersionQuery(ProbeKind("UNLHA32", "UnlhaGetVersion")));
}

TEST(AdapterProbes, ArjWithoutToolOnPathIsMissingLikeAnAbsentLibrary) {
  ScratchFolder scratch;
  // A program named arj in the current folder must not count: PATH entries that are not absolute
  // are skipped.
  WriteFile(scratch / "arj", "#!/bin/sh\nexit 0\n");
  // The planted file has to be executable, or the lookup could pass over it for that reason and
  // the test would prove nothing about relative PATH entries.
  chmod((scratch / "arj").c_str(), 0755);
  const std::string old = CurrentFolder();
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  {
    // Neither entry can give a tool: "." is relative, and the folder "empty" is never made. The
    // archivers object is created after the override, so it sees this PATH whether it looks at
    // construction or at the call.
    PathOverride path(".:" + (scratch / "empty").string());
    AdapterArchivers archivers;
    EXPECT_FALSE(archivers.CallVersionQuery(ProbeKind("unarj32j", "UnarjGetVersion")));
    // The text has the usual quoted form, yet the missing tool shows up as a status and not as an
    // error code, just as for a library that has no backend.
    const ArchiverResult result = archivers.Call(CommandKind("unarj32j", "Unarj"), "x \"a.arj\" \"out/\"", nullptr);
    EXPECT_EQ(result.status, Status::LibraryMissing);
  }
  // The checks inside the block are not fatal, so this line is reached even when they fail and
  // later tests start in the folder they expect. PATH is already restored by the end of the block.
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(AdapterCalls, UnknownLibrariesAndEntriesAreMissing) {
  struct Case {
    const char* library;
    const char* entry;
    Status status;
  };
  // The two statuses separate an unknown library from a known library asked for an entry it does
  // not have. A version query is no extraction entry either, so it gives EntryMissing here.
  const Case cases[] = {
      {"ish32", "IshEx", Status::LibraryMissing},    // no backend here
      {"ftp32", "Ftp", Status::LibraryMissing},      // no backend here
      {"unace32", "UnAce", Status::LibraryMissing},  // not a library of ours
      {"unlha32", "UnZip", Status::EntryMissing},    // another library's entry
      {"unlha32", "UnlhaGetVersion", Status::EntryMissing},
      {"tar32", "TarGzip", Status::EntryMissing},
  };
  ScratchFolder scratch;
  for (const Case& c : cases) {
    const Extraction e = Extract(c.library, c.entry,
                                 "x \"" + (scratch / "a.lzh").string() + "\" \"" + (scratch / "out/").string() + "\"");
    EXPECT_EQ(e.result.status, c.status) << c.library << " " << c.entry;
  }
  // Such a call must end before it touches the disk, so not even the destination folder may
  // appear.
  EXPECT_FALSE(Exists(scratch / "out"));
}

// Feeds the entries texts that differ from the accepted form, which is the library's prefix, the
// quoted archive, one blank and the quoted folder ending in '/'. The LZH, ZIP and tgz archives are
// real, so a parser that let such a text through could extract and leave a folder behind.
TEST(AdapterCalls, CommandsOfAnyOtherFormAreRefused) {
  ScratchFolder scratch;
  const std::string zip = scratch / "a.zip";
  WriteZip(zip, {"name=" + Hex("f.txt") + ":data=" + Hex("x")});
  const std::string lzh = scratch / "a.lzh";
  WriteLzh(lzh, {{"f.txt", "x"}});
  const std::string tgz = scratch / "a.tgz";
  WriteTarGz(tgz, {{"f.txt", "x"}});
  const std::string out = scratch / "out/";
  const std::string q = "\"";
  struct Case {
    const char* library;
    const char* entry;
    std::string command;
  };
  // Most rows spoil one detail of a good command. The first is the good text without "x ", a form
  // unrar32 takes but unlha32 does not; the last row is the reverse, with an "x " that unrar32
  // does not know. The NUL row builds its byte with an explicit length, because a plain literal
  // would end at the NUL and add nothing.
  const std::vector<Case> cases{
      {"unlha32", "Unlha", q + lzh + "\" \"" + out + q},                                  // no prefix
      {"unlha32", "Unlha", "e " + q + lzh + "\" \"" + out + q},                           // another command
      {"unlha32", "Unlha", "-xs " + q + lzh + "\" \"" + out + q},                         // another library's prefix
      {"unlha32", "Unlha", "x" + q + lzh + "\" \"" + out + q},                            // prefix without its blank
      {"unlha32", "Unlha", "x  " + q + lzh + "\" \"" + out + q},                          // two blanks
      {"unlha32", "Unlha", "x " + lzh + " \"" + out + q},                                 // archive unquoted
      {"unlha32", "Unlha", "x " + q + lzh + "\" " + out},                                 // folder unquoted
      {"unlha32", "Unlha", "x " + q + lzh + q + q + out + q},                             // no blank between
      {"unlha32", "Unlha", "x " + q + lzh + "\"  \"" + out + q},                          // two blanks between
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + out + "\" "},                       // trailing blank
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + out + "\" -o"},                     // extra switch
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + out + "\" \"x/\""},                 // extra folder
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + (scratch / "out").string() + q},    // no trailing '/'
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + (scratch / "out\\").string() + q},  // Windows separator
      {"unlha32", "Unlha", "x \"\" \"" + out + q},                                        // empty archive field
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + out + "\"x\"/\""},                  // quote inside the folder
      {"unlha32", "Unlha", "x \"a\"b.lzh\" \"" + out + q},                                // quote inside the archive
      {"unlha32", "Unlha", "x " + q + lzh + "\" \"" + out},                               // folder not closed
      {"unlha32", "Unlha", "x " + q + lzh + "\xff\" \"" + out + q},                       // not UTF-8
      {"unlha32", "Unlha", std::string("x ") + q + lzh + std::string("\0", 1) + "\" \"" + out + q},  // NUL
      {"unlha32", "Unlha", ""},
      {"unzip32", "UnZip", "-x " + q + zip + "\" \"" + out + q},
      {"unzip32", "UnZip", "x " + q + zip + "\" \"" + out + q},
      {"tar32", "Tar", "-cvf " + q + tgz + "\" \"" + out + q},
      {"tar32", "Tar", "-Gzxvf" + q + tgz + "\" \"" + out + q},
      {"tar32", "Tar", "-zxvf  " + q + tgz + "\" \"" + out + q},
      {"cab32", "Cab", "x " + q + (scratch / "a.cab").string() + "\" \"" + out + q},
      {"unrar32", "Unrar", "x " + q + (scratch / "a.rar").string() + "\" \"" + out + q},
  };
  for (const Case& c : cases) {
    const Extraction e = Extract(c.library, c.entry, c.command);
    // Library and entry exist, so the status is Called even though nothing ran; the refusal is
    // told by the code alone.
    EXPECT_EQ(e.result.status, Status::Called) << c.command;
    EXPECT_EQ(e.result.code, adapter_code::kBadCommand) << c.command;
    EXPECT_TRUE(IsArchiverError(e.result.code));
  }
  EXPECT_FALSE(Exists(scratch / "out")) << "a refused command made the folder";
  // The same archives go through with the commands of the command table.
  EXPECT_EQ(Extract("unlha32", "Unlha", CommandFor(lzh, out)).result.code, adapter_code::kSuccess);
  EXPECT_EQ(ReadFile(scratch / "out/f.txt"), "x");
}

TEST(AdapterCalls, TarTakesBothItsPrefixes) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{"one.txt", "1"}});
  WriteTarGz(scratch / "b.tar.gz", {{"two.txt", "2"}});
  const std::string tgzCommand = CommandFor(scratch / "a.tgz", scratch / "out/");
  const std::string targzCommand = CommandFor(scratch / "b.tar.gz", scratch / "out/");
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // suffix .tgz must give -zxvf and .tar.gz must give -Gzxvf, or the two extractions below would
  // not cover both prefixes.
  ASSERT_EQ(tgzCommand.rfind("-zxvf \"", 0), 0u);
  ASSERT_EQ(targzCommand.rfind("-Gzxvf \"", 0), 0u);
  EXPECT_EQ(Extract("tar32", "Tar", tgzCommand).result.code, adapter_code::kSuccess);
  EXPECT_EQ(Extract("tar32", "Tar", targzCommand).result.code, adapter_code::kSuccess);
  // Both archives went into the same folder, so one comparison shows that each call wrote its file
  // and that the second left the first one's alone.
  EXPECT_EQ(Tree(scratch / "out"), (std::map<std::string, std::string>{{"one.txt", "1"}, {"two.txt", "2"}}));
}

// A blank also separates the two fields of a command, so only the quotes keep these paths
// together. Blanks and Japanese characters appear in the archive's folder, in its name and in the
// destination.
TEST(AdapterCalls, PathsWithBlanksAndJapaneseStayWhole) {
  ScratchFolder scratch;
  const std::string folder = scratch / "my files 日本";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string zip = folder + "/書庫 a.zip";
  WriteZip(zip, {"name=" + Hex("f.txt") + ":data=" + Hex("x")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(zip, scratch / "出力 先/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(ReadFile(scratch / "出力 先/f.txt"), "x");
}

TEST(AdapterCalls, AMissingDestinationFolderIsMade) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{"f.txt", "x"}});
  // Neither "new" nor "deeper" exists, so more than the last level has to be created.
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch / "a.tgz", scratch / "new/deeper/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(ReadFile(scratch / "new/deeper/f.txt"), "x");
}

TEST(AdapterCalls, RelativePathsAreTakenFromTheCurrentFolder) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{"f.txt", "x"}});
  const std::string old = CurrentFolder();
  // Both calls must run while the scratch folder is current. Their results are kept and checked
  // after the change back, with absolute paths for reading the file.
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  const Extraction e = Extract("tar32", "Tar", CommandFor("a.tgz", "./"));
  // The own-folder destination of an archive named without a folder gives an empty folder field.
  const Extraction empty = Extract("tar32", "Tar", "-zxvf \"a.tgz\" \"\"");
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(empty.result.code, adapter_code::kSuccess) << empty.result.reason;  // f.txt is there already
  // The first call wrote f.txt to "./". The second finds that same file and keeps its own copy
  // back, which shows that an empty folder field means the current folder too.
  EXPECT_EQ(empty.result.keptBack, 1u);
  EXPECT_EQ(ReadFile(scratch / "f.txt"), "x");
}

TEST(AdapterCalls, TheReasonNamesTheCodeAndTheFirstProblem) {
  ScratchFolder scratch;
  WriteTarGz(scratch / "a.tgz", {{"f.txt", "x"}, {"../bad", "y"}});
  WriteTarGz(scratch / "good.tgz", {{"g.txt", "x"}});
  AdapterArchivers archivers;
  const ArchiverResult refused =
      archivers.Call(CommandKind("tar32", "Tar"), CommandFor(scratch / "a.tgz", scratch / "out/"), nullptr);
  EXPECT_EQ(refused.status, Status::Called);
  // One entry with a ".." part is refused and counted, while its neighbour f.txt is still
  // extracted. The reason must carry both the code and the offending name, so that a user can tell
  // which entry was left out.
  EXPECT_EQ(refused.refused, 1u);
  EXPECT_EQ(refused.reason.rfind("error 0x8009", 0), 0u) << refused.reason;
  EXPECT_NE(refused.reason.find("../bad"), std::string::npos) << refused.reason;
  EXPECT_EQ(ReadFile(scratch / "out/f.txt"), "x");
  const ArchiverResult good =
      archivers.Call(CommandKind("tar32", "Tar"), CommandFor(scratch / "good.tgz", scratch / "out/"), nullptr);
  EXPECT_EQ(good.code, adapter_code::kSuccess);
  // A call without any problem leaves the reason empty.
  EXPECT_EQ(good.reason, "");
  const ArchiverResult bad = archivers.Call(CommandKind("tar32", "Tar"), "x \"a\" \"b/\"", nullptr);
  EXPECT_EQ(bad.code, adapter_code::kBadCommand);
  // The message shows the form that tar32 expects, with its own prefix, and not the text that was
  // passed in.
  EXPECT_EQ(bad.reason, "error 0x801C: not a command of the form -zxvf \"archive\" \"folder/\"");
}

}  // namespace
}  // namespace navul::test
