// Which library and entry extract a path, and the exact command text they receive.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive_command.h"
#include "test_code_pages.h"

namespace {

using Status = navul::ArchiverCommand::Status;

// Checks how an archive path becomes a library, an entry and a command text, and how the folder is
// read back out of that text. The rows of kCommandCases serve two tests: EveryRow compares the
// built command with them, and the round trip encodes the same commands and expects the folder
// again. The remaining tests cover the paths that give no command, either because the kind is
// unknown or because a character could break the quoting, and the limit from which a result counts
// as an error.
struct CommandCase {
  std::wstring archive;
  std::wstring folder;
  const char* library;
  const char* entry;
  bool passOwner;
  std::wstring text;
};

// The last three characters of the path pick the row, so "b.tar.gz" and "b.gz" both go by ".GZ"
// and get -Gzxvf, while "b.tgz" gets -zxvf. The ISH row has no switches, so its text starts with
// the quoted path. Case is ignored for the choice but kept in the text.
const std::vector<CommandCase> kCommandCases = {
    {L"C:\\dl\\a.lzh", L"D:\\out\\", "unlha32", "Unlha", true, L"x \"C:\\dl\\a.lzh\" \"D:\\out\\\""},
    {L"C:\\dl\\a.LzH", L"D:\\out\\", "unlha32", "Unlha", true, L"x \"C:\\dl\\a.LzH\" \"D:\\out\\\""},
    {L"C:\\my files\\a.zip", L"D:\\out\\", "unzip32", "UnZip", true, L"-xs \"C:\\my files\\a.zip\" \"D:\\out\\\""},
    {L"C:\\dl\\a.arj", L"D:\\out\\a\\", "unarj32j", "Unarj", true, L"x \"C:\\dl\\a.arj\" \"D:\\out\\a\\\""},
    {L"C:\\dl\\a.ish", L"D:\\out\\", "ish32", "IshEx", false, L"\"C:\\dl\\a.ish\" \"D:\\out\\\""},
    {L"C:\\dl\\b.tgz", L"D:\\out\\", "tar32", "Tar", true, L"-zxvf \"C:\\dl\\b.tgz\" \"D:\\out\\\""},
    {L"C:\\dl\\b.tar.gz", L"D:\\out\\", "tar32", "Tar", true, L"-Gzxvf \"C:\\dl\\b.tar.gz\" \"D:\\out\\\""},
    {L"C:\\dl\\b.gz", L"C:\\dl\\", "tar32", "Tar", true, L"-Gzxvf \"C:\\dl\\b.gz\" \"C:\\dl\\\""},
    {L"C:\\dl\\a.CAB", L"D:\\解凍\\", "cab32", "Cab", true, L"-x \"C:\\dl\\a.CAB\" \"D:\\解凍\\\""},
    {L"/home/u/a.zip", L"/tmp/out/", "unzip32", "UnZip", true, L"-xs \"/home/u/a.zip\" \"/tmp/out/\""},
};

TEST(ArchiverCommand, EveryRow) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(testing::PrintToString(c.archive));
    const navul::ArchiverCommand command = navul::BuildArchiverCommand(c.archive, c.folder);
    ASSERT_EQ(command.status, Status::Ready);
    // Must stop the test here, since the next lines dereference kind.
    ASSERT_NE(command.kind, nullptr);
    EXPECT_EQ(command.kind->library, c.library);
    EXPECT_EQ(command.kind->entry, c.entry);
    EXPECT_EQ(command.kind->passOwner, c.passOwner);
    EXPECT_EQ(command.text, c.text);
    // Compares addresses: the lookup and the command must point at the same row, not merely at
    // equal ones.
    EXPECT_EQ(navul::FindArchiveKind(c.archive), command.kind);
  }
}

TEST(ArchiverCommand, BytesInTheCodePage) {
  const navul::ArchiverCommand command = navul::BuildArchiverCommand(L"C:\\dl\\a.lzh", L"D:\\解凍\\");
  std::string bytes;
  ASSERT_TRUE(navul_test::Cp932().Encode(command.text, bytes));
  // In code page 932 the two characters of the folder name take two bytes each, 89 F0 and 93 80.
  // Everything else stays one byte.
  EXPECT_EQ(bytes, std::string("x \"C:\\dl\\a.lzh\" \"D:\\\x89\xF0\x93\x80\\\""));
}

// The folder is read back from the bytes a library gets, in the code page and as they stand.
TEST(ArchiverCommand, TheFolderComesBackFromTheCommandBytes) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(testing::PrintToString(c.archive));
    std::string bytes, folder;
    ASSERT_TRUE(navul_test::Cp932().Encode(navul::BuildArchiverCommand(c.archive, c.folder).text, bytes));
    ASSERT_TRUE(navul_test::Cp932().Encode(c.folder, folder));
    // The folder is encoded separately and compared as bytes, so the backslash at its end has to
    // survive too.
    EXPECT_EQ(navul::FolderOfCommand(bytes), std::optional<std::string_view>(folder));
  }
  // A trail byte of '\\' (0x5C) in "表" neither ends nor starts the folder.
  EXPECT_EQ(navul::FolderOfCommand("x \"C:\\\x95\\.lzh\" \"D:\\\x95\\\""),
            std::optional<std::string_view>("D:\\\x95\\"));
  // An empty folder between its quotes is a valid answer and differs from nullopt, which means
  // that no folder was found.
  EXPECT_EQ(navul::FolderOfCommand("x \"a.lzh\" \"\""), std::optional<std::string_view>(""));
  // Each text lacks something the form needs: any quotes at all, a second quoted part, the space
  // between the two, or one of the closing quotes.
  for (const char* other :
       {"", "x", "\"\"", "x \"a.lzh\"", "x \"a.lzh\"\"D:\\\"", "x \"a.lzh\" \"D:\\", "\" \"D:\\\""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(navul::FolderOfCommand(other), std::nullopt);
  }
}

TEST(ArchiverCommand, KindKey) {
  // The key is the last three characters in upper case, or fewer if the path is shorter. A
  // trailing space counts, so "gone.lzh " gives "ZH " and not "LZH".
  const std::vector<std::pair<std::wstring, std::wstring>> keys = {
      {L"C:\\dl\\a.LzH", L"LZH"},    {L"b.tar.gz", L".GZ"}, {L"ab", L"AB"}, {L"z", L"Z"}, {L"", L""},
      {L"C:\\dl\\gone.lzh ", L"ZH "}};
  for (const auto& [path, key] : keys) EXPECT_EQ(navul::KindKey(path), key);
}

TEST(ArchiverCommand, NoKnownKind) {
  // No row has the keys these give: "x.lz" gives ".LZ", and the path in quotes gives a key ending
  // in the quote itself.
  for (const wchar_t* path : {L"C:\\dl\\gone.lzh ", L"zh", L"z", L"", L"C:\\dl\\x.lz", L"C:\\dl\\x.ftp",
                              L"C:\\dl\\a.lh", L"\"C:\\dl\\a.lzh\""}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
    const navul::ArchiverCommand command = navul::BuildArchiverCommand(path, L"D:\\out\\");
    EXPECT_EQ(command.status, Status::UnknownKind);
    EXPECT_EQ(command.kind, nullptr);
    EXPECT_TRUE(command.text.empty());
    EXPECT_EQ(navul::FindArchiveKind(path), nullptr);
  }
}

// The Windows program has no command for the kinds only the Linux program reads; the Linux one gives
// each its row's command.
TEST(ArchiverCommand, KindsOnlyTheLinuxProgramReads) {
  // The prefixes end in a space because the quoted path follows directly. "a.tar.xz" and "a.xz"
  // share the key ".XZ", and "a.tzst" and "a.ZST" share "ZST", so each pair expects the same
  // prefix.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {{L"a.tar", L"-xvf "},
                                                                    {L"a.lha", L"x "},
                                                                    {L"a.7z", L"x "},
                                                                    {L"a.rar", L"-x "},
                                                                    {L"a.tar.xz", L"-GJxvf "},
                                                                    {L"a.txz", L"-Jxvf "},
                                                                    {L"a.xz", L"-GJxvf "},
                                                                    {L"a.tbz", L"-jxvf "},
                                                                    {L"a.tar.bz2", L"-Gjxvf "},
                                                                    {L"a.bz2", L"-Gjxvf "},
                                                                    {L"a.tzst", L"--zstd -Gxvf "},
                                                                    {L"a.ZST", L"--zstd -Gxvf "}};
  for (const auto& [name, prefix] : cases) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::wstring path = L"C:\\dl\\" + name;
    // Naming the program lets one build check the lookups of both. BuildArchiverCommand takes no
    // such argument and follows kThisProgram, hence the branch below.
    EXPECT_EQ(navul::FindArchiveKind(path, navul::Program::Windows), nullptr);
    const navul::ArchiveKind* kind = navul::FindArchiveKind(path, navul::Program::Linux);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->prefix, prefix);
    const navul::ArchiverCommand command = navul::BuildArchiverCommand(path, L"D:\\out\\");
    if (navul::kThisProgram == navul::Program::Windows) {
      EXPECT_EQ(command.status, Status::UnknownKind);
      EXPECT_TRUE(command.text.empty());
    } else {
      ASSERT_EQ(command.status, Status::Ready);
      EXPECT_EQ(command.kind, kind);
      EXPECT_EQ(command.text, prefix + L"\"" + path + L"\" \"D:\\out\\\"");
    }
  }
}

TEST(ArchiverCommand, AQuoteOrANulIsRefused) {
  using namespace std::string_literals;
  // The paths stand between plain quotes, so a quote inside one would end it early: /tmp/a" -o
  // "/etc.zip would add a switch of its own. A NUL would cut the text short for a reader of C
  // strings. The s suffix keeps the characters after the NUL, which a plain literal would lose.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"/tmp/a\" -o \"/etc.zip", L"/out/"}, {L"/tmp/a.zip", L"/out/\" -d \"/"}, {L"/tmp/\".lzh", L"/\"/"},
      {L"/tmp/a.zip", L"/out\0/x/"s},        {L"/tmp/a\0b.zip"s, L"/out/"},      {L"/tmp/a.zip", L"\0"s}};
  for (const auto& [archive, folder] : cases) {
    SCOPED_TRACE(testing::PrintToString(archive + L" " + folder));
    const navul::ArchiverCommand command = navul::BuildArchiverCommand(archive, folder);
    EXPECT_EQ(command.status, Status::UnusableCharacter);
    // Unlike for an unknown kind, the row is still given, so a caller can tell which library was
    // meant. Only the text stays empty.
    ASSERT_NE(command.kind, nullptr);
    EXPECT_EQ(command.kind, navul::FindArchiveKind(archive));
    EXPECT_TRUE(command.text.empty());
    EXPECT_TRUE(navul::HoldsUnusableCharacter(archive) || navul::HoldsUnusableCharacter(folder));
  }
  // Spaces, an apostrophe and Japanese characters are harmless between double quotes and must not
  // be refused.
  EXPECT_FALSE(navul::HoldsUnusableCharacter(L"C:\\dl\\解凍 a'b.lzh"));
}

TEST(ArchiverCommand, ErrorResults) {
  // The limit lies between 0x7FFF and 0x8000. The last value is -1 in 32 bits, which a signed
  // comparison would place below the limit.
  const std::vector<std::pair<unsigned long, bool>> results = {
      {0ul, false}, {1ul, false}, {0x7FFFul, false}, {0x8000ul, true}, {0x8005ul, true}, {0xFFFFFFFFul, true}};
  for (const auto& [result, error] : results) EXPECT_EQ(navul::IsArchiverError(result), error) << result;
}

}  // namespace
