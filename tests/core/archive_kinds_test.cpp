// The one table of archive kinds: every row is reached by screening, the command table and the about
// probe as its columns say, so a new kind is one row.

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "core/about_text.h"
#include "core/archive_command.h"
#include "core/archive_kinds.h"
#include "core/run_table.h"

namespace navul {
namespace {

// Walks the table kArchiveKinds and checks that name screening, command building and the about
// window all agree with its columns. Most expectations are computed from the rows themselves, so a
// new row is covered without a new test. The lists of keys and labels in
// EachProgramAdmitsItsOwnRows are spelled out instead, and have to be changed by hand along with
// the table. CheckProbesOf holds the rules for rows that share a library and runs once for each
// program.
std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower;
}

TEST(ArchiveKinds, EveryRowWithAKeyIsScreenedInAndGetsItsCommand) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    // The rows of the other program are refused here (EachProgramAdmitsItsOwnRows).
    if (kind.key.empty() || !AdmittedOn(kind, kThisProgram)) continue;
    SCOPED_TRACE(std::string(kind.library));
    // The key is put straight after "a", so LZH gives "aLZH" without a dot. Only the last three
    // characters decide, in either case.
    for (const std::wstring& name : {L"C:\\dl\\a" + std::wstring(kind.key), L"C:\\dl\\a" + Lower(kind.key)}) {
      EXPECT_TRUE(IsAcceptedArchiveName(name));
      // The address must be that of this very row. If an earlier row caught the same name, this
      // would fail.
      EXPECT_EQ(FindArchiveKind(name), &kind);
      const ArchiverCommand command = BuildArchiverCommand(name, L"D:\\out\\");
      ASSERT_EQ(command.status, ArchiverCommand::Status::Ready);
      EXPECT_EQ(command.kind, &kind);
      EXPECT_EQ(command.text, std::wstring(kind.prefix) + L"\"" + name + L"\" \"D:\\out\\\"");
    }
  }
}

TEST(ArchiveKinds, KeysAreThreeUpperCaseCharactersOnce) {
  std::set<std::wstring_view> keys;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.key.empty()) continue;
    // KindKey gives at most three characters, so a longer key could never be matched.
    EXPECT_EQ(kind.key.size(), 3u) << kind.library;
    // Upper case: KindKey upper-cases what it compares.
    EXPECT_EQ(kind.key.find_first_of(L"abcdefghijklmnopqrstuvwxyz"), std::wstring_view::npos) << kind.library;
    // insert reports false for a key that is already there.
    EXPECT_TRUE(keys.insert(kind.key).second) << kind.library;
  }
}

template <Program program>
void CheckProbesOf() {
  constexpr auto probes = AboutProbesOf<program>();
  // The rows of the other program are dropped first, so that "the row before" below means the one
  // before it among the admitted rows.
  std::vector<const ArchiveKind*> rows;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (AdmittedOn(kind, program)) rows.push_back(&kind);
  }
  std::set<std::string_view> seen;
  std::size_t probe = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ArchiveKind& kind = *rows[i];
    SCOPED_TRACE(std::string(kind.library));
    const bool first = i == 0 || rows[i - 1]->library != kind.library;
    if (first) {
      // Rows of one library follow each other.
      EXPECT_TRUE(seen.insert(kind.library).second);
      ASSERT_FALSE(kind.aboutLabel.empty());
      // A failed ASSERT returns from this helper only, so the check for the other program still
      // runs.
      ASSERT_LT(probe, probes.size());
      // Probes hold the first row of each library, in table order. The counter moves on only here,
      // so later rows of a library use up no probe.
      EXPECT_EQ(probes[probe++], &kind);
    } else {
      const ArchiveKind& before = *rows[i - 1];
      EXPECT_TRUE(kind.aboutLabel.empty());
      EXPECT_EQ(kind.entry, before.entry);
      EXPECT_EQ(kind.versionQuery, before.versionQuery);
      EXPECT_EQ(kind.passOwner, before.passOwner);
      // The backends need not be equal. Rows of one library must only agree on whether there is a
      // reader at all and, in the next line, on whether it is the ARJ tool.
      EXPECT_EQ(kind.linuxBackend == LinuxBackend::None, before.linuxBackend == LinuxBackend::None);
      EXPECT_EQ(kind.linuxBackend == LinuxBackend::ArjTool, before.linuxBackend == LinuxBackend::ArjTool);
    }
    // A row no dropped name reaches is there for the about window alone.
    if (kind.key.empty()) {
      EXPECT_TRUE(first);
    }
  }
  // Catches probes left over that belong to no admitted row.
  EXPECT_EQ(probe, probes.size());
}

TEST(ArchiveKinds, EveryLibraryIsProbedOnceUnderItsFirstRowsLabel) {
  CheckProbesOf<Program::Windows>();
  CheckProbesOf<Program::Linux>();
  EXPECT_EQ(kAboutProbes, AboutProbesOf<kThisProgram>());
}

// The Windows program keeps its seven kinds and eight libraries exactly; the Linux one reads more.
TEST(ArchiveKinds, EachProgramAdmitsItsOwnRows) {
  std::wstring windowsKeys, linuxKeys;
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.key.empty()) continue;
    if (AdmittedOn(kind, Program::Windows)) windowsKeys += std::wstring(kind.key) + L" ";
    if (AdmittedOn(kind, Program::Linux)) linuxKeys += std::wstring(kind.key) + L" ";
  }
  // The order is that of the table, so moving a row fails here as well as adding or removing one.
  EXPECT_EQ(windowsKeys, L"LZH ZIP ARJ ISH TGZ .GZ CAB ");
  EXPECT_EQ(linuxKeys, L"LZH LHA ZIP ARJ ISH TGZ .GZ TAR TXZ .XZ TBZ BZ2 ZST CAB RAR .7Z ");
  std::wstring windowsLabels;
  for (const ArchiveKind* kind : AboutProbesOf<Program::Windows>())
    windowsLabels += std::wstring(kind->aboutLabel) + L" ";
  EXPECT_EQ(windowsLabels, L"LZH ZIP ARJ ISH TAR CAB RAR FTP ");
  // Every row the Linux program admits alone has a reader there.
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.admitted == Admitted::LinuxOnly) {
      EXPECT_NE(kind.linuxBackend, LinuxBackend::None) << kind.library;
    }
  }
  // Several names reach a row through its last three characters: "a.tbz2" goes by "BZ2" and
  // "a.tzst" by "ZST".
  for (const std::wstring name : {L"a.tar", L"a.lha", L"a.7z", L"a.rar", L"a.txz", L"a.tar.xz", L"a.xz", L"a.tbz",
                                  L"a.tbz2", L"a.bz2", L"a.tzst", L"a.zst"}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(FindArchiveKind(name, Program::Windows), nullptr);
    ASSERT_NE(FindArchiveKind(name, Program::Linux), nullptr);
    EXPECT_EQ(FindArchiveKind(name), kThisProgram == Program::Linux ? FindArchiveKind(name, Program::Linux) : nullptr);
    EXPECT_EQ(IsAcceptedArchiveName(name), kThisProgram == Program::Linux);
  }
}

TEST(ArchiveKinds, TheAboutTextListsEveryProbedLabelInTableOrder) {
  std::array<bool, kAboutProbeCount> usable{};
  usable.fill(true);
  const std::wstring text = ComposeAboutText(usable, {});
  std::size_t at = 0;
  for (const ArchiveKind* kind : kAboutProbes) {
    // Searching with the line breaks on both sides finds a label only as a whole line, not as part
    // of another text.
    const std::size_t found = text.find(L"\r\n" + std::wstring(kind->aboutLabel) + L"\r\n", at);
    ASSERT_NE(found, std::wstring::npos) << kind->library;
    // Moves on by a single character, because the line break that ends this label also starts the
    // next one. Searching onwards from there enforces the order.
    at = found + 1;
  }
  EXPECT_NE(text.find(L"以上 " + std::to_wstring(kAboutProbeCount) + L"個"), std::wstring::npos);
}

TEST(ArchiveKinds, ANameOfNoRowIsNeitherScreenedInNorCommanded) {
  // Near misses: "a.gz " ends in a space, "GZ" lacks the dot its key needs, and "lzh.txt" has the
  // kind in the wrong place.
  for (const std::wstring name :
       {L"a.lzma", L"a.tar.lz", L"a.7z.001", L"a.gz ", L"a.lz", L"lzh.txt", L"", L"GZ", L"a.r00", L"a.tlz"}) {
    EXPECT_FALSE(IsAcceptedArchiveName(name)) << std::string(name.begin(), name.end());
    // Asks for the Linux program by name, since it reads more kinds, so the names are known to be
    // foreign to both whichever one is built.
    EXPECT_EQ(FindArchiveKind(name, Program::Linux), nullptr);
    EXPECT_EQ(FindArchiveKind(name), nullptr);
    EXPECT_EQ(BuildArchiverCommand(name, L"D:\\").status, ArchiverCommand::Status::UnknownKind);
  }
}

}  // namespace
}  // namespace navul
