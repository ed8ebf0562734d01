// The Linux file system and process: names as bytes, the settings folder, the argument text.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "platform/posix/system/native_path.h"
#include "platform/posix/system/posix_file_system.h"
#include "platform/posix/system/posix_process.h"
#include "test_support.h"

namespace navul::test {
namespace {

// Checks, against real files and a real process, how names pass between bytes and wide strings,
// where the settings go, and what the file system and process classes answer for awkward input.
// The fixture tests lay out entries in a scratch folder with std::filesystem, hand their paths to
// PosixFileSystem as wide strings through At(), and then look at the disk again. Many expected
// values are themselves built with WidePath, so they lean on the first tests, which hold WidePath
// and NativePath to literals and round trips. The settings folder comes from the process-wide
// environment, so the test that needs it sets its own value before building a PosixProcess.
TEST(NativePathTest, Utf8NamesBecomeTheirCharacters) {
  EXPECT_EQ(WidePath("/tmp/解凍/a b.zip"), L"/tmp/解凍/a b.zip");
  EXPECT_EQ(WidePath("\xF0\x9F\x93\xA6"), L"\U0001F4E6");
  EXPECT_EQ(NativePath(L"/tmp/解凍/\U0001F4E6"), "/tmp/解凍/\xF0\x9F\x93\xA6");
}

TEST(NativePathTest, BytesThatAreNotUtf8ComeBackUnchanged) {
  // A Shift-JIS name, a lone continuation byte, an overlong slash, an encoded surrogate, a cut sequence.
  for (const std::string& bytes : {std::string("/dl/\x89\xF0\x93\x80.zip"), std::string("a\x80z"),
                                   std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("ok\xE3\x81")}) {
    const std::wstring wide = WidePath(bytes);
    EXPECT_EQ(NativePath(wide), bytes);
    // A byte that is not part of valid UTF-8 becomes one wide character from 0xDC80 to 0xDCFF, 128
    // values for the 128 bytes from 0x80 up, which is what lets NativePath find the byte again. In
    // "a\x80z" the letters stay below 0x80 and only the middle byte moves into that range; in the
    // cut sequence both leftover bytes do.
    for (const wchar_t c : wide) EXPECT_TRUE(c < 0x80 || (c >= 0xDC80 && c <= 0xDCFF)) << std::hex << int(c);
  }
}

// 0xD800 is a surrogate outside 0xDC80 to 0xDCFF, so it stands for no byte and has no UTF-8 form.
// It turns into "?", and unlike the bytes above it cannot be brought back.
TEST(NativePathTest, CharactersWithoutBytesBecomeQuestionMarks) {
  EXPECT_EQ(NativePath(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a?b");
}

struct FolderCase {
  const char* xdg;
  const char* home;
  const char* folder;
};

class SettingsFolderTest : public ::testing::TestWithParam<FolderCase> {};

// The first value counts only when it is an absolute path: null, empty and relative ones all fall
// back to ".config" under the home folder. The join adds a slash only where one is missing, so
// "/cfg/" gives "/cfg/navul" and "/" gives "/navul", not "//navul".
TEST_P(SettingsFolderTest, FollowsTheXdgRule) {
  EXPECT_EQ(SettingsFolderFor(GetParam().xdg, GetParam().home), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, SettingsFolderTest,
    ::testing::Values(FolderCase{"/cfg", "/home/u", "/cfg/navul"}, FolderCase{"/cfg/", "/home/u", "/cfg/navul"},
                      FolderCase{nullptr, "/home/u", "/home/u/.config/navul"},
                      FolderCase{"", "/home/u", "/home/u/.config/navul"},
                      FolderCase{"relative/cfg", "/home/u", "/home/u/.config/navul"},  // relative: ignored
                      FolderCase{"/", "/home/u", "/navul"}));

TEST(PosixProcessTest, SettingsFolderIsMadeWhenMissing) {
  ScratchFolder temp;
  // Two levels are missing here, so the folder appears only if its parents are made as well.
  const fs::path config = temp.path() / "not yet" / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  PosixProcess process({});
  EXPECT_EQ(process.SettingsFolder(), WidePath((config / "navul").string()));
  EXPECT_TRUE(fs::is_directory(config / "navul"));
  struct stat info {};
  ASSERT_EQ(stat((config / "navul").c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits. A folder made
  // with 0777 under the common umask 022 would show 0755 here; the settings must be open to their
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PosixProcessTest, ArgumentsComeWholeOneEach) {
  // The blank inside the first argument must not split it, the empty second one must keep its
  // place in the list, and the last is not UTF-8 and has to survive as WidePath would carry it.
  PosixProcess process({"/dl/a b.zip", "", "/dl/日本.lzh", "/dl/\x89\xF0.zip"});
  EXPECT_EQ(process.Arguments(),
            (std::vector<std::wstring>{L"/dl/a b.zip", L"", L"/dl/日本.lzh", WidePath("/dl/\x89\xF0.zip")}));
  EXPECT_TRUE(PosixProcess({}).Arguments().empty());
}

TEST(PosixProcessTest, ExecutableFolderIsThisProgramsFolder) {
  char self[4096] = {};
  // readlink writes no terminating NUL. The zeroed buffer and the size less one keep self a proper
  // C string, and a failure, which returns -1, stops the test here.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  PosixProcess process({});
  EXPECT_EQ(process.ExecutableFolder(), WidePath(fs::path(self).parent_path().string()));
}

// Each step adds to the folders left by the one before, so the order matters. The file beside the
// program is still there at the end, and therefore the last check proves that the installed guide
// is preferred, not merely that it is found.
TEST(PosixProcessTest, GuideIsTheInstalledOneThenTheOneBesideTheProgram) {
  ScratchFolder temp;
  const fs::path bin = temp.path() / "usr" / "bin";
  const fs::path installed = temp.path() / "usr" / "share" / "navul" / "navul.html";
  const fs::path documentation = temp.path() / "usr" / "share" / "doc" / "navul" / "navul.html";
  fs::create_directories(bin);
  EXPECT_EQ(GuideFileFor(bin.string()), "");
  fs::create_directory(bin / "navul.html");  // a folder of that name is no guide
  EXPECT_EQ(GuideFileFor(bin.string()), "");
  fs::remove(bin / "navul.html");
  WriteBytes(bin / "navul.html", "<html>");
  EXPECT_EQ(GuideFileFor(bin.string()), (bin / "navul.html").string());
  // The doc folder's copy is for reading; a system may leave that folder out, so the program never relies on it.
  fs::create_directories(documentation.parent_path());
  WriteBytes(documentation, "<html>");
  EXPECT_EQ(GuideFileFor(bin.string()), (bin / "navul.html").string());
  fs::create_directories(installed.parent_path());
  WriteBytes(installed, "<html>");
  EXPECT_EQ(GuideFileFor(bin.string()), installed.string());  // a plain path, without the ".."
}

TEST(PosixProcessTest, TildeNamesTheHomeFolderAsFileDialogsTakeIt) {
  struct Case {
    const wchar_t* typed;
    const char* home;
    std::wstring expanded;
  };
  // The record getpwuid returns may be overwritten by a later call, so the folder is copied into a
  // string of its own at once. It is the answer expected when the home value is null or relative.
  const std::wstring own = WidePath(::getpwuid(::getuid())->pw_dir);
  // The tilde counts only as the first character and only when a slash or the end follows, so
  // "~user/x" and "./~/x" stay as typed. With "/" as home, "~/x" becomes "/x", without a doubled
  // slash.
  const Case cases[] = {
      {L"~", "/home/u", L"/home/u"},
      {L"~/", "/home/u/", L"/home/u/"},
      {L"~/dl/解凍", "/home/u", L"/home/u/dl/解凍"},
      {L"~/x", "/", L"/x"},
      {L"~/x", nullptr, own + L"/x"},
      {L"~/x", "relative", own + L"/x"},
      {L"~user/x", "/home/u", L"~user/x"},
      {L"./~/x", "/home/u", L"./~/x"},
      {L"/tmp/~", "/home/u", L"/tmp/~"},
      {L"", "/home/u", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandedFolderFor(c.typed, c.home), c.expanded) << NativePath(c.typed);
}

TEST(PosixProcessTest, AnsiIsUtf8) {
  PosixProcess process({});
  std::string bytes;
  EXPECT_TRUE(process.Ansi().Encode(L"解凍", bytes));
  EXPECT_EQ(bytes, "解凍");
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::wstring At(const std::string& name) const { return WidePath((temp_.path() / name).string()); }
  ScratchFolder temp_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, KindTellsFilesFoldersAndTheRest) {
  WriteBytes(temp_.path() / ".hidden.zip", "x");
  fs::create_directory(temp_.path() / "folder.zip");
  fs::create_symlink(temp_.path() / ".hidden.zip", temp_.path() / "link.zip");
  fs::create_symlink(temp_.path() / "gone", temp_.path() / "dangling.zip");
  ASSERT_EQ(mkfifo((temp_.path() / "fifo.zip").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", temp_.path() / "null.zip");
  // A link to itself can never be followed to an end, yet the link exists, so it has to count as a
  // file just as the dangling one does.
  fs::create_symlink(temp_.path() / "loop.zip", temp_.path() / "loop.zip");
  fs::create_directory_symlink(temp_.path() / "folder.zip", temp_.path() / "folder link");
  EXPECT_EQ(files_.Kind(At(".hidden.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("link.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("folder.zip")), PathKind::Folder);
  // Whatever exists and is no folder counts as a file, so that it is a dropped name of its own.
  EXPECT_EQ(files_.Kind(At("dangling.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("fifo.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("null.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("loop.zip")), PathKind::File);
  EXPECT_EQ(files_.Kind(At("folder link")), PathKind::Folder);
  EXPECT_EQ(files_.Kind(At("missing.zip")), PathKind::Nothing);
  EXPECT_EQ(files_.Kind(At("*.zip")), PathKind::Nothing);  // no wildcards
  EXPECT_EQ(files_.Kind(L""), PathKind::Nothing);
}

TEST_F(PosixFileSystemTest, KindFindsANameThatIsNotUtf8) {
  const std::string name = "\x89\xF0\x93\x80.lzh";
  WriteBytes(temp_.path() / name, "x");
  EXPECT_EQ(files_.Kind(At(name)), PathKind::File);
}

TEST_F(PosixFileSystemTest, MakeFolderTellsMadeExistsAndFailed) {
  WriteBytes(temp_.path() / "a file", "x");
  EXPECT_EQ(files_.MakeFolder(At("new")), MakeFolderResult::Made);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "new"));
  EXPECT_EQ(files_.MakeFolder(At("new")), MakeFolderResult::Exists);
  EXPECT_EQ(files_.MakeFolder(At("a file")), MakeFolderResult::Failed);  // taken, but not by a folder
  EXPECT_EQ(files_.MakeFolder(At("a file/child")), MakeFolderResult::Failed);
  // Passed on as a C string, this path would end at the NUL and the folder "nul" would be made in
  // its place. The next check looks for exactly that.
  EXPECT_EQ(files_.MakeFolder(std::wstring(L"") + At("nul") + L'\0' + L"x"), MakeFolderResult::Failed);
  EXPECT_FALSE(fs::exists(temp_.path() / "nul"));
}

TEST_F(PosixFileSystemTest, MakeFolderMakesTheMissingParents) {
  fs::create_directory(temp_.path() / "real");
  fs::create_directory_symlink(temp_.path() / "real", temp_.path() / "via link");
  EXPECT_EQ(files_.MakeFolder(At("not yet//there/解凍/a")), MakeFolderResult::Made);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "not yet/there/解凍/a"));
  EXPECT_EQ(files_.MakeFolder(At("not yet/there/解凍/a")), MakeFolderResult::Exists);
  // A parent reached through a link is the user's choice; only the folder itself must be real.
  EXPECT_EQ(files_.MakeFolder(At("via link/x/y")), MakeFolderResult::Made);
  EXPECT_TRUE(fs::is_directory(temp_.path() / "real/x/y"));
}

// A link where the folder is to be made, whatever it points at, would send the files elsewhere.
TEST_F(PosixFileSystemTest, MakeFolderRefusesALinkStandingThere) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, temp_.path() / "to a folder");
  fs::create_symlink(temp_.path() / "gone", temp_.path() / "dangling");
  WriteBytes(temp_.path() / "file", "x");
  fs::create_symlink(temp_.path() / "file", temp_.path() / "to a file");
  for (const char* name : {"to a folder", "dangling", "to a file"}) {
    EXPECT_EQ(files_.MakeFolder(At(name)), MakeFolderResult::Failed) << name;
    // Refusing is not enough: the link must still stand there, neither removed nor replaced. The
    // checks after the loop show that nothing was made through it either, at "gone" or in
    // "elsewhere".
    EXPECT_TRUE(fs::is_symlink(temp_.path() / name)) << name;
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "gone"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// What start-up reads: only a regular file, within the limit, and nothing ever waits.
TEST_F(PosixFileSystemTest, ReadFileReadsOnlyARegularFileWithinTheLimit) {
  ASSERT_EQ(mkfifo((temp_.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", temp_.path() / "zero");
  fs::create_symlink(temp_.path() / "fifo", temp_.path() / "to fifo");
  WriteBytes(temp_.path() / "exact", std::string(100, 'x'));
  WriteBytes(temp_.path() / "over", std::string(101, 'x'));
  fs::create_symlink(temp_.path() / "exact", temp_.path() / "to exact");
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never comes to an end,
  // so both would stall a plain read. A file of exactly 100 bytes meets the limit and comes back;
  // one of 101 gives nullopt, not its first 100 bytes.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(files_.ReadFile(At("fifo"), 100), std::nullopt);
  EXPECT_EQ(files_.ReadFile(At("to fifo"), 100), std::nullopt);
  EXPECT_EQ(files_.ReadFile(At("zero"), 100), std::nullopt);
  EXPECT_EQ(files_.ReadFile(L"/dev/null", 100), std::nullopt);
  EXPECT_EQ(files_.ReadFile(At("over"), 100), std::nullopt);
  EXPECT_EQ(files_.ReadFile(At("exact"), 100), std::string(100, 'x'));
  EXPECT_EQ(files_.ReadFile(At("to exact"), 100), std::string(100, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(PosixFileSystemTest, EachTemporaryFileHasANameOfItsOwnBesideTheTarget) {
  std::set<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::wstring> name = files_.CreateTemporaryFile(At("NAVUL.UAC"));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->rfind(At("NAVUL.UAC."), 0), 0u);
    EXPECT_EQ(ReadBytes(NativePath(*name)), "");
    // The files stay on disk while the loop runs and the set drops duplicates, so 20 entries mean
    // that no name was handed out twice.
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(files_.CreateTemporaryFile(At("missing folder/NAVUL.UAC")), std::nullopt);
}

TEST_F(PosixFileSystemTest, WriteReadRenameRemove) {
  // The length has to be given: built from the literal alone, the string would stop at the NUL
  // after six bytes.
  const std::string bytes("line\r\n\0\xff", 8);
  ASSERT_TRUE(files_.WriteFile(At("t.tmp"), bytes));
  EXPECT_EQ(files_.ReadFile(At("t.tmp"), 64), bytes);
  ASSERT_TRUE(files_.WriteFile(At("t.tmp"), "short"));  // emptied, not overlaid
  EXPECT_EQ(files_.ReadFile(At("t.tmp"), 64), "short");

  WriteBytes(temp_.path() / "NAVUL.UAC", "old");
  EXPECT_TRUE(files_.Rename(At("t.tmp"), At("NAVUL.UAC")));
  EXPECT_EQ(ReadBytes(temp_.path() / "NAVUL.UAC"), "short");
  EXPECT_FALSE(fs::exists(temp_.path() / "t.tmp"));
  EXPECT_FALSE(files_.Rename(At("t.tmp"), At("NAVUL.UAC")));

  files_.Remove(At("NAVUL.UAC"));
  EXPECT_FALSE(fs::exists(temp_.path() / "NAVUL.UAC"));
  EXPECT_EQ(files_.ReadFile(At("NAVUL.UAC"), 64), std::nullopt);
  EXPECT_EQ(files_.ReadFile(WidePath(temp_.path().string()), 64), std::nullopt);  // a folder is no file
}

TEST_F(PosixFileSystemTest, WriteFailsWhereNoFileCanBeMade) {
  EXPECT_FALSE(files_.WriteFile(At("missing folder/NAVUL.UAC"), "x"));
  fs::create_directory(temp_.path() / "a folder");
  EXPECT_FALSE(files_.WriteFile(At("a folder"), "x"));
}

TEST_F(PosixFileSystemTest, WriteFailsOnAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens normally and fails with "no space" once data reaches it. For a single buffered
  // byte that may be no earlier than the flush or close, so success cannot be judged from the open
  // or the buffered write.
  EXPECT_FALSE(files_.WriteFile(L"/dev/full", "x"));
}

}  // namespace
}  // namespace navul::test
