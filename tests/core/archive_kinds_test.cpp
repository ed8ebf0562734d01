// The one table of archive kinds: every row is reached by screening, the command table and the about
// probe as its columns say, so a new kind is one row.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/about_text.h"
#include "core/archive_command.h"
#include "core/archive_kinds.h"
#include "core/run_table.h"

namespace navul {
namespace {

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower;
}

TEST(ArchiveKinds, EveryRowWithAKeyIsScreenedInAndGetsItsCommand) {
  for (const ArchiveKind& kind : kArchiveKinds) {
    if (kind.key.empty()) continue;
    SCOPED_TRACE(std::string(kind.library));
    for (const std::wstring& name : {L"C:\\dl\\a" + std::wstring(kind.key), L"C:\\dl\\a" + Lower(kind.key)}) {
      EXPECT_TRUE(IsAcceptedArchiveName(name));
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
    EXPECT_EQ(kind.key.size(), 3u) << kind.library;
    // Upper case: KindKey upper-cases what it compares.
    EXPECT_EQ(kind.key.find_first_of(L"abcdefghijklmnopqrstuvwxyz"), std::wstring_view::npos) << kind.library;
    EXPECT_TRUE(keys.insert(kind.key).second) << kind.library;
  }
}

TEST(ArchiveKinds, EveryLibraryIsProbedOnceUnderItsFirstRowsLabel) {
  std::set<std::string_view> seen;
  std::size_t probe = 0;
  for (std::size_t i = 0; i < kArchiveKinds.size(); ++i) {
    const ArchiveKind& kind = kArchiveKinds[i];
    SCOPED_TRACE(std::string(kind.library));
    const bool first = i == 0 || kArchiveKinds[i - 1].library != kind.library;
    if (first) {
      // Rows of one library follow each other.
      EXPECT_TRUE(seen.insert(kind.library).second);
      ASSERT_FALSE(kind.aboutLabel.empty());
      ASSERT_LT(probe, kAboutProbes.size());
      EXPECT_EQ(kAboutProbes[probe++], &kind);
    } else {
      const ArchiveKind& before = kArchiveKinds[i - 1];
      EXPECT_TRUE(kind.aboutLabel.empty());
      EXPECT_EQ(kind.entry, before.entry);
      EXPECT_EQ(kind.versionQuery, before.versionQuery);
      EXPECT_EQ(kind.passOwner, before.passOwner);
      EXPECT_EQ(kind.linuxBackend == LinuxBackend::None, before.linuxBackend == LinuxBackend::None);
      EXPECT_EQ(kind.linuxBackend == LinuxBackend::ArjTool, before.linuxBackend == LinuxBackend::ArjTool);
    }
    // A row no dropped name reaches is there for the about window alone.
    if (kind.key.empty()) {
      EXPECT_TRUE(first);
    }
  }
  EXPECT_EQ(probe, kAboutProbes.size());
}

TEST(ArchiveKinds, TheAboutTextListsEveryProbedLabelInTableOrder) {
  std::array<bool, kAboutProbeCount> usable{};
  usable.fill(true);
  const std::wstring text = ComposeAboutText(usable, {});
  std::size_t at = 0;
  for (const ArchiveKind* kind : kAboutProbes) {
    const std::size_t found = text.find(L"\r\n" + std::wstring(kind->aboutLabel) + L"\r\n", at);
    ASSERT_NE(found, std::wstring::npos) << kind->library;
    at = found + 1;
  }
  EXPECT_NE(text.find(L"以上 " + std::to_wstring(kAboutProbeCount) + L"個"), std::wstring::npos);
}

TEST(ArchiveKinds, ANameOfNoRowIsNeitherScreenedInNorCommanded) {
  for (const std::wstring name : {L"a.rar", L"a.tar", L"a.7z", L"a.gz ", L"a.lz", L"lzh.txt", L"", L"GZ"}) {
    EXPECT_FALSE(IsAcceptedArchiveName(name)) << std::string(name.begin(), name.end());
    EXPECT_EQ(FindArchiveKind(name), nullptr);
    EXPECT_EQ(BuildArchiverCommand(name, L"D:\\").status, ArchiverCommand::Status::UnknownKind);
  }
}

}  // namespace
}  // namespace navul
