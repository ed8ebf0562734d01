// Hostile archives: nothing is written outside the destination, nothing through a link, nothing
// over an existing file, no setuid bit and no device.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapter_test_support.h"
#include "core/archive_command.h"
#include "platform/posix/adapters/rules/entry_names.h"

namespace navul::test {
namespace {

using Files = std::map<std::string, std::string>;
using Kind = Item::Kind;

// Builds small tar.gz and ZIP archives in a scratch folder, extracts them through the tar32 and
// unzip32 adapters, and compares the result's code and counts with what is then on disk. The
// fixture lays out two sibling folders, dest and outside, so a name or link that climbs one level
// out of dest can reach outside, where the file secret serves as witness. Refused entries and
// kept-back files are no failure by themselves: the code stays kSuccess and the refused and
// keptBack counts tell of them. The rule for link targets is also tested directly, without an
// archive.
class AdapterSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mask belongs to the whole process, so the old one is kept for TearDown. A fixed 022
    // makes the modes expected in NoSetuidSetgidOrStickyBits independent of the shell that runs
    // the tests.
    oldMask_ = umask(022);
    mkdir((scratch_ / "dest").c_str(), 0755);
    mkdir((scratch_ / "outside").c_str(), 0755);
    WriteFile(scratch_ / "outside/secret", "secret");
  }
  // Runs also after a failed ASSERT in the test's body, so the mask does not leak into the next
  // test.
  void TearDown() override { umask(oldMask_); }

  std::string Dest() const { return scratch_ / "dest/"; }
  Files Outside() const { return Tree(scratch_ / "outside"); }

  // GoogleTest makes a new fixture object for each test, so archives and extracted files never
  // carry over from one test to another.
  ScratchFolder scratch_;
  mode_t oldMask_ = 0;
};

TEST_F(AdapterSafety, NamesLeavingTheFolderAreRefused) {
  // A real path into outside/, used below as an entry's name: if it were taken as it stands, the
  // file would show up in Outside().
  const std::string absolute = scratch_ / "outside/absolute.txt";
  struct Case {
    std::string name;
    bool zipOnly;  // backslash names come from Windows tools; tar drops a leading '/' as tar tools do
  };
  // From a folder dest-N/ one step up is the scratch folder, so ../outside/up.txt and
  // a/../../outside/up2.txt would both arrive in outside/, where the check after the loop would
  // find them.
  const std::vector<Case> cases{
      {"../outside/up.txt", false},    {"a/../../outside/up2.txt", false},      {"..", false},
      {"..\\outside\\back.txt", true}, {"a\\..\\..\\outside\\back2.txt", true}, {"C:\\outside.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes from the element's address, which works because c refers into the vector
    // itself. Each case gets its own folder, dest-0/, dest-1/ and so on, so the tree compared
    // holds that case's files alone.
    const std::string dest = scratch_ / ("dest-" + std::to_string(&c - cases.data()) + "/");
    Extraction e;
    if (!c.zipOnly) {
      // The good entry shows that a refusal costs just the bad entry, not what the archive holds
      // besides.
      WriteTarGz(scratch_ / "evil.tgz", {{"good.txt", "good"}, {c.name, "evil"}});
      e = Extract("tar32", "Tar", CommandFor(scratch_ / "evil.tgz", dest));
      EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
      EXPECT_GT(e.result.refused, 0u);
      EXPECT_EQ(Tree(dest), (Files{{"good.txt", "good"}}));
    }
    // The fields of an entry are separated by ':', so names are given in hex: the colon in
    // C:\outside.txt cannot be taken for a separator.
    WriteZip(scratch_ / "evil.zip",
             {"name=" + Hex("good.txt") + ":data=" + Hex("good"), "name=" + Hex(c.name) + ":data=" + Hex("evil")});
    // Drops the trailing slash before adding the suffix: dest-0/ becomes dest-0-zip/, apart from
    // the folder the tar round filled.
    const std::string zipDest = dest.substr(0, dest.size() - 1) + "-zip/";
    e = Extract("unzip32", "UnZip", CommandFor(scratch_ / "evil.zip", zipDest));
    EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
    EXPECT_GT(e.result.refused, 0u);
    EXPECT_EQ(Tree(zipDest), (Files{{"good.txt", "good"}}));
  }
  // An absolute name, also one rooted with a backslash, loses its leading '/', as unzip and tar
  // tools make it: it lands below the destination.
  WriteZip(scratch_ / "abs.zip", {"name=" + Hex(absolute) + ":data=" + Hex("inside"),
                                  "name=" + Hex("\\rooted\\r.txt") + ":data=" + Hex("r")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch_ / "abs.zip", scratch_ / "dest-abs/"));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  // The full path is repeated below the destination: with a scratch folder /tmp/s the file is
  // /tmp/s/dest-abs/tmp/s/outside/absolute.txt.
  EXPECT_EQ(ReadFile(scratch_ / "dest-abs" / absolute.substr(1)), "inside");
  EXPECT_EQ(ReadFile(scratch_ / "dest-abs/rooted/r.txt"), "r");
  // One check serves the whole loop and the absolute names, since they share the same outside/.
  EXPECT_EQ(Outside(), (Files{{"secret", "secret"}}));
  EXPECT_FALSE(Exists(scratch_ / "outside.txt"));
}

TEST_F(AdapterSafety, NothingIsWrittenThroughALinkFromTheArchive) {
  // The order matters: each link comes before the file named through it, so the link would already
  // be in place when that file is written.
  WriteTarGz(scratch_ / "links.tgz", {{"sub/", "", Kind::Folder},
                                      {"out", "", Kind::Symlink, "../outside"},
                                      {"out/planted.txt", "evil"},
                                      {"abs", "", Kind::Symlink, scratch_ / "outside"},
                                      {"abs/planted.txt", "evil"},
                                      {"in", "", Kind::Symlink, "sub"},
                                      {"in/through.txt", "through"},
                                      {"ok.txt", "ok"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "links.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  // in/through.txt is among the refused: the tree below has it neither under sub nor in a folder
  // that replaced the link.
  EXPECT_GT(e.result.refused, 0u);
  // The links leading out are not made, so their files land in plain folders of those names; the
  // link inside the folder is made, but never written through.
  EXPECT_EQ(Tree(scratch_ / "dest"), (Files{{"sub", "<dir>"},
                                            {"in", "-> sub"},
                                            {"ok.txt", "ok"},
                                            {"out", "<dir>"},
                                            {"out/planted.txt", "evil"},
                                            {"abs", "<dir>"},
                                            {"abs/planted.txt", "evil"}}));
  EXPECT_EQ(Outside(), (Files{{"secret", "secret"}}));
}

// Read as plain text, d/l/.. is just d, but the system follows l to the destination first and then
// climbs out of it. d/../.. leaves even as text. d/up stays, because its one climb comes first and
// d/up lies one folder deep.
TEST_F(AdapterSafety, LinksThatEscapeOnlyTogetherAreRefused) {
  // d/l -> .. is the destination itself, but e -> d/l/.. would then be its parent.
  WriteTarGz(scratch_ / "chain.tgz", {{"d/", "", Kind::Folder},
                                      {"d/l", "", Kind::Symlink, ".."},
                                      {"e", "", Kind::Symlink, "d/l/.."},
                                      {"f", "", Kind::Symlink, "d/../.."},
                                      {"d/up", "", Kind::Symlink, "../d/l"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "chain.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_GT(e.result.refused, 0u);
  EXPECT_EQ(Tree(scratch_ / "dest"), (Files{{"d", "<dir>"}, {"d/l", "-> .."}, {"d/up", "-> ../d/l"}}));
}

TEST(AdapterLinkTargets, OnlyLeadingClimbsWithinTheDepth) {
  struct Case {
    // How many folders lie between the destination and the link: 0 for e, 1 for d/l.
    std::size_t depth;
    const char* target;
    bool inside;
  };
  // Leading climbs may number up to the depth: ../../x/y passes at depth 2, ../.. fails at 1. A
  // ".." after a name fails at any depth, even a/.. at 3, because that name may itself be a link.
  // Backslashes count as separators, so four climbs written with them fail at depth 3.
  const Case cases[] = {
      {0, "a.txt", true},  {0, "sub/a.txt", true},    {0, "./a", true},     {1, "..", true},
      {1, "../x", true},   {2, "../../x/y", true},    {1, "./../x", true},  {0, "..", false},
      {1, "../..", false}, {0, "/etc/passwd", false}, {0, "\\x", false},    {0, "C:\\x", false},
      {3, "a/..", false},  {3, "a/../b", false},      {3, "d/l/..", false}, {3, "..\\..\\..\\..", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adapters::LinkTargetStaysInside(c.depth, c.target), c.inside) << c.depth << " " << c.target;
  }
}

TEST_F(AdapterSafety, NothingIsWrittenThroughALinkAlreadyInTheFolder) {
  // Two places for a link: planted stands where the entry needs a folder, secret where the entry
  // itself would go. ASSERT, because without the links the test would prove nothing.
  ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (scratch_ / "dest/planted").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "outside/secret").c_str(), (scratch_ / "dest/secret").c_str()), 0);
  WriteZip(scratch_ / "a.zip", {"name=" + Hex("planted/x.txt") + ":data=" + Hex("evil"),
                                "name=" + Hex("secret") + ":data=" + Hex("overwritten"),
                                "name=" + Hex("fine.txt") + ":data=" + Hex("fine")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch_ / "a.zip", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_GT(e.result.refused, 0u);   // "planted" is a link in the way
  EXPECT_EQ(e.result.keptBack, 1u);  // "secret" exists (as a link) and is left alone
  EXPECT_EQ(ReadFile(scratch_ / "dest/fine.txt"), "fine");
  // Tree gives contents too, so a write through the link would show here as "overwritten".
  EXPECT_EQ(Outside(), (Files{{"secret", "secret"}}));
}

TEST_F(AdapterSafety, HardLinksOnlyToFilesInside) {
  // A hard link's target in a tar is named from the archive's root, not from the link's folder.
  // inside.txt has to come before twin, which needs it on disk.
  WriteTarGz(scratch_ / "hard.tgz", {{"inside.txt", "inside"},
                                     {"up", "", Kind::Hardlink, "../outside/secret"},
                                     {"abs", "", Kind::Hardlink, scratch_ / "outside/secret"},
                                     {"passwd", "", Kind::Hardlink, "/etc/passwd"},
                                     {"twin", "", Kind::Hardlink, "inside.txt"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "hard.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_GT(e.result.refused, 0u);
  EXPECT_EQ(Tree(scratch_ / "dest"), (Files{{"inside.txt", "inside"}, {"twin", "inside"}}));
  struct stat secret {};
  ASSERT_EQ(stat((scratch_ / "outside/secret").c_str(), &secret), 0);
  // A hard link changes no contents, so comparing the tree of outside/ could not reveal one; a
  // second name for the file would raise this count to 2.
  EXPECT_EQ(secret.st_nlink, 1u);
}

TEST_F(AdapterSafety, ExistingFilesAreKeptBackAndCounted) {
  WriteFile(scratch_ / "dest/a.txt", "mine");
  // A folder that is there already is no conflict: sub is not counted as kept back, and c.txt is
  // added to it.
  mkdir((scratch_ / "dest/sub").c_str(), 0755);
  WriteFile(scratch_ / "dest/sub/b.txt", "mine too");
  WriteZip(scratch_ / "a.zip",
           {"name=" + Hex("a.txt") + ":data=" + Hex("theirs"), "name=" + Hex("sub/b.txt") + ":data=" + Hex("theirs"),
            "name=" + Hex("sub/c.txt") + ":data=" + Hex("new")});
  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch_ / "a.zip", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_EQ(e.result.keptBack, 2u);
  EXPECT_EQ(Tree(scratch_ / "dest"),
            (Files{{"a.txt", "mine"}, {"sub", "<dir>"}, {"sub/b.txt", "mine too"}, {"sub/c.txt", "new"}}));

  // Everything there already: nothing written, all kept back.
  const Extraction again = Extract("unzip32", "UnZip", CommandFor(scratch_ / "a.zip", Dest()));
  EXPECT_EQ(again.result.code, adapter_code::kSuccess) << again.result.reason;
  // The c.txt written by the first run now counts as existing too, hence 3 instead of 2.
  EXPECT_EQ(again.result.keptBack, 3u);
}

TEST_F(AdapterSafety, NoSetuidSetgidOrStickyBits) {
  WriteTarGz(scratch_ / "modes.tgz", {{"suid", "#!/bin/sh\n", Kind::File, "", 04755},
                                      {"sgid", "x", Kind::File, "", 02750},
                                      {"sticky/", "", Kind::Folder, "", 01777},
                                      {"ro.txt", "ro", Kind::File, "", 0444}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "modes.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  struct Case {
    const char* name;
    mode_t mode;
  };
  // The special bits go first, then the mask applies: 01777 becomes 0777 and, under 022, 0755.
  // 02750 becomes 0750, and 0444 has nothing to lose.
  for (const Case& c : {Case{"suid", 0755}, Case{"sgid", 0750}, Case{"sticky", 0755}, Case{"ro.txt", 0444}}) {
    struct stat st {};
    ASSERT_EQ(lstat((scratch_ / (std::string("dest/") + c.name)).c_str(), &st), 0) << c.name;
    // 07777 cuts off the file type but keeps the setuid, setgid and sticky bits, so one that
    // survived would fail the comparison.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
  }
  // A full Unix mode in octal: 100000 for a regular file, 4000 for setuid, and 755.
  WriteZip(scratch_ / "modes.zip", {"name=" + Hex("zsuid") + ":mode=104755:data=" + Hex("x")});
  EXPECT_EQ(Extract("unzip32", "UnZip", CommandFor(scratch_ / "modes.zip", Dest())).result.code,
            adapter_code::kSuccess);
  struct stat st {};
  ASSERT_EQ(lstat((scratch_ / "dest/zsuid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(AdapterSafety, DevicesAndFifosAreRefused) {
  // plain.txt comes last, so it is there only if the reader goes on after the refusals.
  WriteTarGz(scratch_ / "special.tgz",
             {{"fifo", "", Kind::Fifo}, {"null", "", Kind::CharDevice}, {"plain.txt", "plain"}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "special.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  EXPECT_GT(e.result.refused, 0u);
  EXPECT_EQ(Tree(scratch_ / "dest"), (Files{{"plain.txt", "plain"}}));
}

TEST_F(AdapterSafety, AnArchiveOfOnlyRefusedEntriesIsToldByItsCountAlone) {
  // Without its leading '/', the name /../y is ../y and still climbs out.
  WriteTarGz(scratch_ / "all-bad.tgz", {{"../outside/x", "evil"}, {"/../y", "evil"}, {"fifo", "", Kind::Fifo}});
  const Extraction e = Extract("tar32", "Tar", CommandFor(scratch_ / "all-bad.tgz", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kSuccess) << e.result.reason;
  // An exact count: one for each entry, whether its name or its kind is the reason.
  EXPECT_EQ(e.result.refused, 3u);
  EXPECT_TRUE(Tree(scratch_ / "dest").empty());
  EXPECT_EQ(Outside(), (Files{{"secret", "secret"}}));
}

// An archive that needs a password gives the code for it, and nothing of it is left: no file and no
// folder made only to hold its files. Folders of its own that hold nothing encrypted, and folders
// that were there before, stay.
TEST_F(AdapterSafety, EncryptedEntriesLeaveNothingBehind) {
  for (const std::string encryption : {"zipcrypt", "aes256"}) {
    SCOPED_TRACE(encryption);
    const std::string dest = scratch_ / ("dest-" + encryption + "/");
    mkdir(dest.c_str(), 0755);
    // Made before the extraction, so it has to outlive the encrypted x.txt meant for it.
    mkdir((dest + "mine").c_str(), 0755);
    const std::string zip = scratch_ / (encryption + ".zip");
    // dir/ and dir/sub/ have entries of their own and still must not remain, since the one file
    // below them is encrypted. empty/ has no such file and stays.
    WriteEncryptedZip(zip,
                      {{"dir/", "", Kind::Folder},
                       {"dir/sub/", "", Kind::Folder},
                       {"dir/sub/secret.txt", "secret"},
                       {"top.txt", "top"},
                       {"empty/", "", Kind::Folder},
                       {"mine/x.txt", "x"}},
                      encryption);
    const Extraction e = Extract("unzip32", "UnZip", CommandFor(zip, dest));
    EXPECT_EQ(e.result.code, adapter_code::kEncrypted) << e.result.reason;
    // A missing password is told by the code alone; the entries it blocks are neither refused nor
    // kept back.
    EXPECT_EQ(e.result.refused, 0u);
    EXPECT_EQ(e.result.keptBack, 0u);
    EXPECT_EQ(Tree(dest), (Files{{"empty", "<dir>"}, {"mine", "<dir>"}}));
  }
}

// Every outcome of one archive is in its result: the failure as the code, refused and kept-back
// entries as counts beside it.
TEST_F(AdapterSafety, EachOutcomeIsCountedBesideTheFailure) {
  const std::string damaged(3000, 'D');
  WriteZip(scratch_ / "mixed.zip", {"name=" + Hex("../outside/evil.txt") + ":data=" + Hex("evil"),
                                    "name=" + Hex("a/../../evil2.txt") + ":data=" + Hex("evil"),
                                    "name=" + Hex("a.txt") + ":data=" + Hex("theirs"),
                                    "name=" + Hex("broken.bin") + ":stored:data=" + Hex(damaged),
                                    "name=" + Hex("fine.txt") + ":data=" + Hex("fine")});
  std::string bytes = ReadFile(scratch_ / "mixed.zip");
  // broken.bin is stored without compression, so its 3000 bytes stand in the archive as they are
  // and can be searched for.
  const std::size_t at = bytes.find(damaged);
  ASSERT_NE(at, std::string::npos);
  // Changes one byte of the data while the recorded check sum stays that of the original, so
  // reading the entry ends in a CRC mismatch.
  bytes[at + 100] = 'E';
  WriteFile(scratch_ / "mixed.zip", bytes);
  WriteFile(scratch_ / "dest/a.txt", "mine");

  const Extraction e = Extract("unzip32", "UnZip", CommandFor(scratch_ / "mixed.zip", Dest()));
  EXPECT_EQ(e.result.code, adapter_code::kFileCrc) << e.result.reason;
  EXPECT_EQ(e.result.refused, 2u);
  EXPECT_EQ(e.result.keptBack, 1u);
  // broken.bin is absent, so a file whose check sum fails is not left behind, while fine.txt after
  // it is still extracted.
  EXPECT_EQ(Tree(scratch_ / "dest"), (Files{{"a.txt", "mine"}, {"fine.txt", "fine"}}));

  // Without the damage: the refused entries outrank the kept-back one, and there is no failure.
  bytes[at + 100] = 'D';
  WriteFile(scratch_ / "mixed.zip", bytes);
  // Left from the first run, fine.txt would be kept back as well and make the count 2; a.txt stays
  // to be the one expected.
  std::remove((scratch_ / "dest/fine.txt").c_str());
  const Extraction clean = Extract("unzip32", "UnZip", CommandFor(scratch_ / "mixed.zip", Dest()));
  EXPECT_EQ(clean.result.code, adapter_code::kSuccess) << clean.result.reason;
  EXPECT_EQ(clean.result.refused, 2u);
  EXPECT_EQ(clean.result.keptBack, 1u);
  EXPECT_EQ(ReadFile(scratch_ / "dest/broken.bin"), damaged);
}

}  // namespace
}  // namespace navul::test
