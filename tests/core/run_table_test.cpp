// Splitting the dropped arguments into pieces, screening by suffix, base names.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/archive_kinds.h"
#include "core/run_table.h"

namespace {

using navul::PathKind;
using navul::RunTable;

// Stands in for the file system: a path absent from entries is Nothing, and every question is
// logged in asked, so tests can check which paths were asked and in what order. Paths are matched
// exactly, letter case included.
struct FakeDisk {
  std::map<std::wstring, PathKind> entries;
  std::vector<std::wstring> asked;

  // The returned function keeps a pointer to this object, so the FakeDisk must stay alive and in
  // place while it is used.
  navul::FileExists Callable() {
    return [this](const std::wstring& path) {
      asked.push_back(path);
      const auto found = entries.find(path);
      return found == entries.end() ? PathKind::Nothing : found->second;
    };
  }
};

constexpr PathKind F = PathKind::File;
constexpr PathKind D = PathKind::Folder;

// One run of ScreenArguments: what exists on the disk, what was dropped, and what must come out.
// files and baseNames have an entry for every piece plus the empty slot that closes the table. A
// piece that is missing or rejected leaves both its entries empty, so the archives after it keep
// their position; an empty argument makes no piece at all.
struct ArgumentsCase {
  const char* name;
  std::map<std::wstring, PathKind> disk;
  std::vector<std::wstring> arguments;
  std::vector<std::wstring> files;      // slots 0 to LastIndex
  std::vector<std::wstring> baseNames;  // slots 0 to LastIndex
  std::vector<std::wstring> errorLines;
};

// Anything that exists and is no folder (a FIFO, a device, a dangling link) is a file here: the
// platform's Kind says so, and its archiver call gives its line.
const std::vector<ArgumentsCase> kArgumentsCases = {
    {"a folder named like the start of a dropped name: the archive itself, never the one of the working folder",
     {{L"C:\\dl\\report", D}, {L"C:\\dl\\report 2024.zip", F}, {L"2024.zip", F}},
     {L"C:\\dl\\report 2024.zip"},
     {L"C:\\dl\\report 2024.zip", L""},
     {L"report 2024", L""},
     {}},
    {"the same with relative names",
     {{L"report", D}, {L"report 2024.zip", F}, {L"2024.zip", F}},
     {L"report 2024.zip", L"2024.zip"},
     {L"report 2024.zip", L"2024.zip", L""},
     {L"report 2024", L"2024", L""},
     {}},
    {"a file named like the start of a dropped name",
     {{L"C:\\dl\\a", F}, {L"C:\\dl\\a b.lzh", F}},
     {L"C:\\dl\\a b.lzh"},
     {L"C:\\dl\\a b.lzh", L""},
     {L"a b", L""},
     {}},
    {"a FIFO, a device link and a dangling link before archives each are one piece",
     {{L"C:\\dl\\fifo.zip", F}, {L"C:\\dl\\null.lzh", F}, {L"C:\\dl\\dangling.cab", F}, {L"C:\\dl\\a.lzh", F}},
     {L"C:\\dl\\fifo.zip", L"C:\\dl\\null.lzh", L"C:\\dl\\dangling.cab", L"C:\\dl\\a.lzh"},
     {L"C:\\dl\\fifo.zip", L"C:\\dl\\null.lzh", L"C:\\dl\\dangling.cab", L"C:\\dl\\a.lzh", L""},
     {L"fifo", L"null", L"dangling", L"a", L""},
     {}},
    {"a missing name before good archives is told as dropped and gets no slot, the archives after it screened",
     {{L"C:\\dl\\a.lzh", F}, {L"C:\\dl\\b.zip", F}, {L"C:\\dl\\readme.txt", F}},
     {L"C:\\dl\\gone.zip", L"C:\\dl\\a.lzh", L"C:\\dl\\readme.txt", L"C:\\dl\\b.zip"},
     {L"", L"C:\\dl\\a.lzh", L"", L"C:\\dl\\b.zip", L""},
     {L"", L"a", L"", L"b", L""},
     {L"ファイルが見つからない-C:\\dl\\gone.zip", L"書庫ファイルではない-C:\\dl\\readme.txt"}},
    {"a missing last name is told as dropped",
     {{L"C:\\dl\\a.lzh", F}},
     {L"C:\\dl\\a.lzh", L"C:\\dl\\gone (1).lzh"},
     {L"C:\\dl\\a.lzh", L"", L""},
     {L"a", L"", L""},
     {L"ファイルが見つからない-C:\\dl\\gone (1).lzh"}},
    {"missing names with no join are each told alone",
     {},
     {L"C:\\dl\\gone", L"x.zip", L"C:\\my files\\y.lzh"},
     {L"", L"", L"", L""},
     {L"", L"", L"", L""},
     {L"ファイルが見つからない-C:\\dl\\gone", L"ファイルが見つからない-x.zip",
      L"ファイルが見つからない-C:\\my files\\y.lzh"}},
    {"an unquoted path split by a caller is rebuilt",
     {{L"C:\\dl\\a.lzh", F}, {L"C:\\My Documents\\b.zip", F}},
     {L"C:\\dl\\a.lzh", L"C:\\My", L"Documents\\b.zip", L"C:\\dl\\a.lzh"},
     {L"C:\\dl\\a.lzh", L"C:\\My Documents\\b.zip", L"C:\\dl\\a.lzh", L""},
     {L"a", L"b", L"a", L""},
     {}},
    {"a path split into three arguments is rebuilt",
     {{L"C:\\Program Files\\my archives\\x.tgz", F}},
     {L"C:\\Program", L"Files\\my", L"archives\\x.tgz"},
     {L"C:\\Program Files\\my archives\\x.tgz", L""},
     {L"x", L""},
     {}},
    {"a join is cut at the first blank that ends a name and screened like any piece",
     {{L"C:\\dl\\x y", D}, {L"C:\\dl\\x y z.tgz", F}, {L"C:\\dl\\b.zip", F}},
     {L"C:\\dl\\x", L"y", L"z.tgz", L"C:\\dl\\b.zip"},
     {L"", L"", L"C:\\dl\\b.zip", L""},
     {L"", L"", L"b", L""},
     {L"書庫ファイルではない-C:\\dl\\x y", L"ファイルが見つからない-z.tgz"}},
    {"a folder and a file of another suffix are rejected, later arguments still screened",
     {{L"C:\\dl", D}, {L"C:\\dl\\new folder", D}, {L"C:\\dl\\x.doc", F}, {L"C:\\dl\\a.lzh", F}},
     {L"C:\\dl", L"C:\\dl\\new folder", L"C:\\dl\\x.doc", L"C:\\dl\\a.lzh"},
     {L"", L"", L"", L"C:\\dl\\a.lzh", L""},
     {L"", L"", L"", L"a", L""},
     {L"書庫ファイルではない-C:\\dl", L"書庫ファイルではない-C:\\dl\\new folder",
      L"書庫ファイルではない-C:\\dl\\x.doc"}},
    {"empty arguments are left out",
     {{L"C:\\dl\\a.lzh", F}},
     {L"", L"C:\\dl\\a.lzh", L""},
     {L"C:\\dl\\a.lzh", L""},
     {L"a", L""},
     {}},
    {"three archives, one with a blank, one rejected",
     {{L"C:\\dl\\a.lzh", F}, {L"C:\\My Documents\\b.zip", F}, {L"C:\\dl\\readme.txt", F}},
     {L"C:\\dl\\a.lzh", L"C:\\My Documents\\b.zip", L"C:\\dl\\readme.txt"},
     {L"C:\\dl\\a.lzh", L"C:\\My Documents\\b.zip", L"", L""},
     {L"a", L"b", L"", L""},
     {L"書庫ファイルではない-C:\\dl\\readme.txt"}},
    {"one archive", {{L"C:\\dl\\a.lzh", F}}, {L"C:\\dl\\a.lzh"}, {L"C:\\dl\\a.lzh", L""}, {L"a", L""}, {}},
    {"suffix case is folded, the path kept as written",
     {{L"C:\\dl\\A.LZH", F}, {L"C:\\dl\\b.Zip", F}},
     {L"C:\\dl\\A.LZH", L"C:\\dl\\b.Zip"},
     {L"C:\\dl\\A.LZH", L"C:\\dl\\b.Zip", L""},
     {L"A", L"b", L""},
     {}},
    {"tar.gz by .gz and tgz",
     {{L"C:\\dl\\a.tar.gz", F}, {L"C:\\dl\\a.tgz", F}},
     {L"C:\\dl\\a.tar.gz", L"C:\\dl\\a.tgz"},
     {L"C:\\dl\\a.tar.gz", L"C:\\dl\\a.tgz", L""},
     {L"a.tar", L"a", L""},
     {}},
    {"the last three characters only; no dot, no base name",
     {{L"C:\\dl\\archivelzh", F}},
     {L"C:\\dl\\archivelzh"},
     {L"C:\\dl\\archivelzh", L""},
     {L"", L""},
     {}},
    {"base name from a dotted folder",
     {{L"C:\\dl.old\\datatgz", F}},
     {L"C:\\dl.old\\datatgz"},
     {L"C:\\dl.old\\datatgz", L""},
     {L"dl", L""},
     {}},
    {"relative path", {{L"a.lzh", F}}, {L"a.lzh"}, {L"a.lzh", L""}, {L"a", L""}, {}},
    {"every file rejected",
     {{L"C:\\dl\\x.doc", F}, {L"C:\\dl\\x.lz", F}},
     {L"C:\\dl\\x.doc", L"C:\\dl\\x.lz"},
     {L"", L"", L""},
     {L"", L"", L""},
     {L"書庫ファイルではない-C:\\dl\\x.doc", L"書庫ファイルではない-C:\\dl\\x.lz"}},
    {"a folder dropped first",
     {{L"C:\\dl", D}, {L"C:\\dl\\a.lzh", F}},
     {L"C:\\dl", L"C:\\dl\\a.lzh"},
     {L"", L"C:\\dl\\a.lzh", L""},
     {L"", L"a", L""},
     {L"書庫ファイルではない-C:\\dl"}},
    {"a blank in front is kept: the argument names nothing",
     {{L"C:\\dl\\b.zip", F}, {L"C:\\dl\\c.cab", F}},
     {L" C:\\dl\\b.zip", L"C:\\dl\\c.cab"},
     {L"", L"C:\\dl\\c.cab", L""},
     {L"", L"c", L""},
     {L"ファイルが見つからない- C:\\dl\\b.zip"}},
    {"double quotes are ordinary characters",
     {{L"\"C:\\dl\\a.lzh\"", F}},
     {L"\"C:\\dl\\a.lzh\""},
     {L"", L""},
     {L"", L""},
     {L"書庫ファイルではない-\"C:\\dl\\a.lzh\""}},
    {"a tab is no blank",
     {{L"C:\\dl\\a.lzh", F}, {L"C:\\dl\\a.lzh\tC:\\dl\\b.zip", F}},
     {L"C:\\dl\\a.lzh\tC:\\dl\\b.zip"},
     {L"C:\\dl\\a.lzh\tC:\\dl\\b.zip", L""},
     {L"b", L""},
     {}},
    {"an argument of blanks only names nothing",
     {{L"C:\\dl\\a.lzh", F}},
     {L" ", L"C:\\dl\\a.lzh"},
     {L"", L"C:\\dl\\a.lzh", L""},
     {L"", L"a", L""},
     {L"ファイルが見つからない- "}},
};

// An argument that names something is taken as it stands. One that names nothing is joined with
// the following arguments, one blank between each, until a join exists: "C:\My" and
// "Documents\b.zip" become one piece. If no join exists, the argument alone is reported as missing
// and screening goes on with the next one. Each piece found is then judged by kind and suffix, so
// a folder is refused even though it exists.
TEST(ScreeningArguments, Cases) {
  for (const ArgumentsCase& c : kArgumentsCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy of the disk and an empty log of questions.
    FakeDisk disk{c.disk, {}};
    RunTable table;
    std::vector<std::wstring> errors;
    navul::ScreenArguments(c.arguments, table, errors, disk.Callable(), navul::kWindowsPaths);

    // LastIndex is the index of the empty slot after the last piece, so the slots number LastIndex
    // + 1. These three checks must stop the test, because the ranges below are cut by
    // c.files.size() and would run past the end of a shorter table.
    ASSERT_EQ(table.LastIndex + 1, c.files.size());
    ASSERT_GE(table.Files.size(), table.LastIndex + 1);
    ASSERT_GE(table.BaseNames.size(), table.LastIndex + 1);
    // Only the front is compared, since Files may be longer than the slots in use.
    EXPECT_EQ(std::vector<std::wstring>(table.Files.begin(), table.Files.begin() + c.files.size()), c.files);
    // A base name is cut at the last dot of the whole path, and then begins after the last
    // separator before that dot. "C:\dl\a.tar.gz" gives "a.tar" and "C:\dl\archivelzh", with no
    // dot, gives an empty name. In "C:\dl.old\datatgz" the last dot is in the folder, so the name
    // is "dl".
    EXPECT_EQ(std::vector<std::wstring>(table.BaseNames.begin(), table.BaseNames.begin() + c.files.size()),
              c.baseNames);
    // Slots past LastIndex must be empty too, so that no file name is left beyond the end of the
    // run.
    for (std::size_t i = c.files.size(); i < table.Files.size(); ++i) EXPECT_TRUE(table.Files[i].empty());
    EXPECT_EQ(errors, c.errorLines);
    // The flag and the list have to agree: AnyError is set exactly when a case has a line to show.
    EXPECT_EQ(table.AnyError, !c.errorLines.empty());
    // Empty arguments are dropped before the disk is asked.
    for (const std::wstring& asked : disk.asked) EXPECT_FALSE(asked.empty());
  }
}

// Follows the search question by question. The first argument names nothing, so it is tried alone
// and then with one, two, three and four of the following arguments before it is given up.
// "C:\dl\a.lzh" exists and is taken at once. "C:\My" needs one join, which uses up
// "Documents\b.zip", so that part is not asked for alone.
TEST(ScreeningArguments, AsksEachArgumentAndJoinsOnlyAfterOneThatNamesNothing) {
  FakeDisk disk{{{L"C:\\dl\\a.lzh", F}, {L"C:\\My Documents\\b.zip", F}, {L"C:\\dl\\c.cab", F}}, {}};
  RunTable table;
  std::vector<std::wstring> errors;
  navul::ScreenArguments({L"C:\\dl\\a b.lzh", L"C:\\dl\\a.lzh", L"C:\\My", L"Documents\\b.zip", L"C:\\dl\\c.cab"},
                         table, errors, disk.Callable(), navul::kWindowsPaths);
  const std::vector<std::wstring> asked = {L"C:\\dl\\a b.lzh",
                                           L"C:\\dl\\a b.lzh C:\\dl\\a.lzh",
                                           L"C:\\dl\\a b.lzh C:\\dl\\a.lzh C:\\My",
                                           L"C:\\dl\\a b.lzh C:\\dl\\a.lzh C:\\My Documents\\b.zip",
                                           L"C:\\dl\\a b.lzh C:\\dl\\a.lzh C:\\My Documents\\b.zip C:\\dl\\c.cab",
                                           L"C:\\dl\\a.lzh",
                                           L"C:\\My",
                                           L"C:\\My Documents\\b.zip",
                                           L"C:\\dl\\c.cab"};
  // Compares order and number, so a question too many fails as well as one left out.
  EXPECT_EQ(disk.asked, asked);
  // Five arguments make four pieces, because two of them were joined. The missing one keeps slot 0
  // empty, and the closing slot is number 4.
  EXPECT_EQ(std::vector<std::wstring>(table.Files.begin(), table.Files.begin() + table.LastIndex + 1),
            (std::vector<std::wstring>{L"", L"C:\\dl\\a.lzh", L"C:\\My Documents\\b.zip", L"C:\\dl\\c.cab", L""}));
  // The line names the argument as it was dropped, not the longest join that was tried.
  EXPECT_EQ(errors, std::vector<std::wstring>{L"ファイルが見つからない-C:\\dl\\a b.lzh"});
}

// With nothing to screen the table still has its closing slot, so LastIndex 0 means no pieces, not
// one.
TEST(ScreeningArguments, NoArgumentsLeaveOneEmptySlot) {
  FakeDisk disk;
  RunTable table;
  std::vector<std::wstring> errors;
  navul::ScreenArguments({}, table, errors, disk.Callable(), navul::kWindowsPaths);
  EXPECT_EQ(table.LastIndex, 0u);
  // Guards the access to Files[0] on the next line.
  ASSERT_GE(table.Files.size(), 1u);
  EXPECT_TRUE(table.Files[0].empty());
  EXPECT_TRUE(disk.asked.empty());
}

// Every argument exists on the disk, so each costs one question however many there are, and the
// table has to grow with them.
TEST(ScreeningArguments, NoSlotLimitAndOneQuestionPerArgument) {
  constexpr std::size_t kCount = 200;
  FakeDisk disk;
  std::vector<std::wstring> arguments;
  for (std::size_t i = 0; i < kCount; ++i) {
    // The blank in each name shows that an existing path is not split: asked must later equal
    // arguments exactly, with no "C:\dl\a" in it.
    const std::wstring path = L"C:\\dl\\a " + std::to_wstring(i) + L".lzh";
    disk.entries[path] = F;
    arguments.push_back(path);
  }
  RunTable table;
  std::vector<std::wstring> errors;
  navul::ScreenArguments(arguments, table, errors, disk.Callable(), navul::kWindowsPaths);
  // 200 pieces fill slots 0 to 199, which leaves 200 as the closing slot. The test stops here on a
  // mismatch, because the slots below are read by index.
  ASSERT_EQ(table.LastIndex, kCount);
  // The first and last slots, and the two on either side of a boundary at 128.
  for (std::size_t i : {std::size_t{0}, std::size_t{127}, std::size_t{128}, kCount - 1}) {
    EXPECT_EQ(table.Files[i], arguments[i]);
    EXPECT_EQ(table.BaseNames[i], L"a " + std::to_wstring(i));
  }
  EXPECT_TRUE(table.Files[kCount].empty());
  EXPECT_EQ(disk.asked, arguments);
  EXPECT_TRUE(errors.empty());
}

// ScreenArguments only adds to what it is given: it does not reset AnyError after a run with no
// error of its own, and it does not clear the list. Errors found before the screening therefore
// survive it.
TEST(ScreeningArguments, AnErrorAlreadySetStays) {
  FakeDisk disk{{{L"C:\\dl\\a.lzh", F}}, {}};
  RunTable table;
  table.AnyError = true;
  std::vector<std::wstring> errors = {L"earlier"};
  navul::ScreenArguments({L"C:\\dl\\a.lzh"}, table, errors, disk.Callable(), navul::kWindowsPaths);
  EXPECT_TRUE(table.AnyError);
  EXPECT_EQ(errors, std::vector<std::wstring>{L"earlier"});
}

// "/home/u/My" is not on the disk, so the join with a blank works in this style too. The base name
// is then taken after the last slash and before the last dot, which leaves "a.tar".
TEST(ScreeningArguments, PosixPaths) {
  FakeDisk disk{{{L"/home/u/My Files/a.tar.gz", F}}, {}};
  RunTable table;
  std::vector<std::wstring> errors;
  navul::ScreenArguments({L"/home/u/My", L"Files/a.tar.gz"}, table, errors, disk.Callable(), navul::kPosixPaths);
  EXPECT_EQ(table.Files[0], L"/home/u/My Files/a.tar.gz");
  EXPECT_EQ(table.BaseNames[0], L"a.tar");
  // The other style's separator is an ordinary character.
  EXPECT_EQ(navul::BaseNameOf(L"C:\\dl\\a.lzh", navul::kPosixPaths), L"C:\\dl\\a");
  // Without a backslash the whole path counts as the name, so only the part from the last dot on
  // is removed.
  EXPECT_EQ(navul::BaseNameOf(L"/dl/a.lzh", navul::kWindowsPaths), L"/dl/a");
}

// Only the last three characters count, with ASCII case folded. That is why ".gz" is matched with
// its dot, and why "lzh" passes with neither a dot nor a name.
TEST(ScreeningArguments, AcceptedSuffixes) {
  for (const wchar_t* name : {L"a.lzh", L"a.zip", L"a.cab", L"a.tgz", L"a.gz", L"a.ish", L"a.arj", L"A.ARJ", L"lzh"}) {
    EXPECT_TRUE(navul::IsAcceptedArchiveName(name)) << testing::PrintToString(std::wstring(name));
  }
  // "a.lzh " ends in "zh " because a trailing blank counts, "zh" and "" are too short, and
  // full-width letters are not taken for ASCII ones. "a.lzma" ends in "zma", which is no kind even
  // though the name contains ".lz".
  for (const wchar_t* name :
       {L"a.txt", L"a.lzh ", L"zh", L"", L"a.ｌｚｈ", L"a.lz", L"a.lzma", L"a.xz ", L"a.tar.lz"}) {
    EXPECT_FALSE(navul::IsAcceptedArchiveName(name)) << testing::PrintToString(std::wstring(name));
  }
}

// The kinds only the Linux program reads: there each is screened in, its base name as for the others;
// the Windows program refuses every one of them as it refuses a text file.
TEST(ScreeningArguments, KindsOnlyTheLinuxProgramReads) {
  // Each pair is a file name and its expected base name. Three characters at the end are enough
  // here as well: "a.tbz2" and "a.tar.bz2" both end in "bz2", while ".7z" and ".xz" include the
  // dot. Since only the last dot cuts the name, "a.tar.xz" keeps "a.tar" and "a.part1.rar" keeps
  // "a.part1".
  const std::vector<std::pair<std::wstring, std::wstring>> kinds = {{L"a.tar", L"a"},
                                                                    {L"a.lha", L"a"},
                                                                    {L"a.7z", L"a"},
                                                                    {L"a.rar", L"a"},
                                                                    {L"a.part1.rar", L"a.part1"},
                                                                    {L"a.tar.xz", L"a.tar"},
                                                                    {L"a.txz", L"a"},
                                                                    {L"a.xz", L"a"},
                                                                    {L"a.tar.bz2", L"a.tar"},
                                                                    {L"a.tbz", L"a"},
                                                                    {L"a.tbz2", L"a"},
                                                                    {L"a.bz2", L"a"},
                                                                    {L"a.tar.zst", L"a.tar"},
                                                                    {L"a.tzst", L"a"},
                                                                    {L"a.zst", L"a"},
                                                                    {L"A.TAR.XZ", L"A.TAR"}};
  // An ordinary condition instead of an #ifdef, so both branches below are compiled in both
  // programs and the same list is run through each.
  const bool onLinux = navul::kThisProgram == navul::Program::Linux;
  for (const auto& [name, base] : kinds) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::wstring path = L"C:\\dl\\" + name;
    // The file exists in both programs, so a refusal can only come from its suffix, not from a
    // missing path. The Windows path style is passed explicitly below and does not depend on which
    // program is running.
    FakeDisk disk{{{path, F}}, {}};
    RunTable table;
    std::vector<std::wstring> errors;
    navul::ScreenArguments({path}, table, errors, disk.Callable(), navul::kWindowsPaths);
    // The suffix test needs no folder and no disk; the checks after it confirm that
    // ScreenArguments comes to the same answer.
    EXPECT_EQ(navul::IsAcceptedArchiveName(name), onLinux);
    if (onLinux) {
      EXPECT_EQ(table.Files[0], path);
      EXPECT_EQ(table.BaseNames[0], base);
      EXPECT_TRUE(errors.empty());
    } else {
      // A refused kind is handled like a text file: its slot stays empty and its full path goes
      // into the error line.
      EXPECT_TRUE(table.Files[0].empty());
      EXPECT_EQ(errors, std::vector<std::wstring>{L"書庫ファイルではない-" + path});
    }
  }
}

}  // namespace
