// The Windows platform layer in-process: file system, process, and loading the archiver DLLs.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>
#include <optional>
#include <vector>

#include "core/settings.h"
#include "e2e_driver.h"
#include "platform/win32/system/win32_archivers.h"
#include "platform/win32/system/win32_file_system.h"
#include "platform/win32/system/planted_links.h"
#include "platform/win32/system/win32_process.h"
#include "support/kinds.h"

namespace navul::win32 {
namespace {

using test::HostPath;
using test::RunHostProgram;
using test::Scratch;

// The macro holds a host path with slashes, which is put behind Wine's Z: drive with backslashes.
// For /b/dlls and the set full the result is Z:\b\dlls\full. Characters are widened one at a time,
// which is right for an ASCII path.
std::wstring StandinFolder(const wchar_t* set) {
  std::wstring path = L"Z:";
  for (const char* p = NAVUL_E2E_STANDINS; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path + L"\\" + set;
}

// Names the scratch folder after the running test. It must be called from within one, since
// current_test_info() is null otherwise.
std::wstring Name() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::wstring(name.begin(), name.end());
}

// Each path is taken as a literal name. Although a.lzh exists, the patterns *.lzh and a.lz? name
// nothing, which a lookup by FindFirstFileW would get wrong. A path that goes on below a file, or
// below a missing folder, names nothing either.
TEST(FileSystem, KindTellsFilesFromFoldersAndTakesTheTextLiterally) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring archive = scratch.MakeFile(scratch.Dl() + L"\\a.lzh");
  const std::wstring hidden = scratch.MakeFile(scratch.Dl() + L"\\hidden.zip");
  // Such files do not show in an ordinary folder view, but a dropped one must still count as a
  // file.
  SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  struct Case {
    std::wstring path;
    PathKind kind;
  };
  const Case cases[] = {
      {archive, PathKind::File},
      {hidden, PathKind::File},
      {scratch.Dl(), PathKind::Folder},
      {scratch.Dl() + L"\\missing.lzh", PathKind::Nothing},
      {scratch.Dl() + L"\\*.lzh", PathKind::Nothing},
      {scratch.Dl() + L"\\a.lz?", PathKind::Nothing},
      {scratch.Dl() + L"\\a.lzh\\x", PathKind::Nothing},
      {scratch.Dl() + L"\\missing\\x.lzh", PathKind::Nothing},
      {L"", PathKind::Nothing},
      // A device that cannot be asked about still names something (Wine maps Z: to the Unix root).
      {L"Z:\\dev\\null", PathKind::File},
  };
  for (const Case& c : cases) EXPECT_EQ(files.Kind(c.path), c.kind) << std::string(c.path.begin(), c.path.end());
}

// Screening's batch answers from one listing per folder: the answers must be the ones of single lookups.
TEST(FileSystem, BatchedLookupsAnswerAsSingleOnes) {
  // Besides plain names the table has spellings that a listing does not contain as such: other
  // case, a closing dot, a device name, a dot folder and a forward slash. For these the single
  // lookup sets the answer that the batch has to match.
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring archive = scratch.MakeFile(scratch.Dl() + L"\\a.lzh");
  const std::wstring japanese = scratch.MakeFile(scratch.Dl() + L"\\解凍 テスト.zip");
  const std::wstring hidden = scratch.MakeFile(scratch.Dl() + L"\\hidden.zip");
  SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  struct Case {
    std::wstring path;
    std::optional<PathKind> kind;  // nothing: whatever a single lookup says
  };
  const Case cases[] = {
      {archive, PathKind::File},
      {scratch.Dl() + L"\\A.LZH", PathKind::File},
      {japanese, PathKind::File},
      {scratch.Dl() + L"\\解凍", PathKind::Nothing},
      {hidden, PathKind::File},
      {scratch.Dl(), PathKind::Folder},
      {scratch.Dl() + L"\\missing.lzh", PathKind::Nothing},
      {scratch.Dl() + L"\\missing\\a.lzh", PathKind::Nothing},
      {scratch.Dl() + L"\\a.lzh.", std::nullopt},
      {scratch.Dl() + L"\\nul", std::nullopt},
      {scratch.Dl() + L"\\.\\a.lzh", std::nullopt},
      {scratch.Dl() + L"/a.lzh", std::nullopt},
      {L"Z:\\dev\\null", PathKind::File},
  };
  std::vector<PathKind> single;
  // The single answers are collected before BeginLookups, as a lookup made within the batch could
  // already be answered from its listing.
  for (const Case& c : cases) single.push_back(files.Kind(c.path));
  files.BeginLookups();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string shown(cases[i].path.begin(), cases[i].path.end());
    EXPECT_EQ(files.Kind(cases[i].path), single[i]) << shown;
    if (cases[i].kind) {
      EXPECT_EQ(single[i], *cases[i].kind) << shown;
    }
  }
  // The batch has to be closed before later changes on disk can be relied on to show: its listings
  // are kept from the time they were taken.
  files.EndLookups();
  // After the batch a file made meanwhile is seen again.
  const std::wstring later = scratch.MakeFile(scratch.Dl() + L"\\later.zip");
  EXPECT_EQ(files.Kind(later), PathKind::File);
}

// Made and Exists are kept apart because the run removes an empty folder it made itself but leaves
// one that was there before.
TEST(FileSystem, MakeFolderTellsMadeFromExistingFromFailed) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring folder = scratch.Dl() + L"\\a";
  EXPECT_EQ(files.MakeFolder(folder), MakeFolderResult::Made);
  EXPECT_EQ(files.Kind(folder), PathKind::Folder);
  EXPECT_EQ(files.MakeFolder(folder), MakeFolderResult::Exists);
  const std::wstring file = scratch.MakeFile(scratch.Dl() + L"\\b");
  EXPECT_EQ(files.MakeFolder(file), MakeFolderResult::Failed) << "a file of that name is no folder";
}

TEST(FileSystem, MakeFolderMakesTheMissingParents) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring deep = scratch.Dl() + L"\\not yet\\解凍\\a";
  // Two parents are missing as well, and one call makes the whole chain. The result speaks of the
  // last folder, so a second call for the same path gives Exists.
  EXPECT_EQ(files.MakeFolder(deep), MakeFolderResult::Made);
  EXPECT_EQ(files.Kind(deep), PathKind::Folder);
  EXPECT_EQ(files.MakeFolder(deep), MakeFolderResult::Exists);
  // Forward slashes and a doubled separator have to give the same folder as the plain spelling
  // checked in the next line.
  EXPECT_EQ(files.MakeFolder(scratch.Dl() + L"/slashes//b"), MakeFolderResult::Made);
  EXPECT_EQ(files.Kind(scratch.Dl() + L"\\slashes\\b"), PathKind::Folder);
  const std::wstring file = scratch.MakeFile(scratch.Dl() + L"\\a file");
  EXPECT_EQ(files.MakeFolder(file + L"\\c\\d"), MakeFolderResult::Failed) << "a file where a parent should be";
  // The text has a null character in the middle. Windows calls stop reading there and would make
  // the folder cut, so the name has to be refused as a whole; the next line checks that no such
  // folder came about.
  EXPECT_EQ(files.MakeFolder(std::wstring(L"") + scratch.Dl() + L"\\cut" + L'\0' + L"x"), MakeFolderResult::Failed);
  EXPECT_EQ(files.Kind(scratch.Dl() + L"\\cut"), PathKind::Nothing);
}

// A link to a folder: a symbolic link where the system makes one, else (Wine lacks them) a link of the
// host system, which Wine shows as a reparse point.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target, std::string& how) {
  // The flag 2 allows a link without administrator rights where developer mode is on. The call's
  // own success is not enough: the link must also be visible through its attributes before it
  // counts.
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 2) &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    how = "symbolic link";
    return true;
  }
  const std::wstring hostLink = HostPath(link), hostTarget = HostPath(target);
  if (hostLink.empty() || hostTarget.empty()) return false;
  if (!RunHostProgram(L"Z:\\bin\\ln", L"-s \"" + hostTarget + L"\" \"" + hostLink + L"\"")) return false;
  how = "host link";
  // The host command's link may take a moment to be seen from this side, so it is looked for up to
  // 200 times with 25 ms between, about five seconds in all.
  for (int wait = 0; wait < 200; ++wait) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(25);
  }
  return false;
}

// A link where the folder for an archive should be would send the files wherever it points.
TEST(FileSystem, MakeFolderRefusesALinkStandingThere) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring elsewhere = scratch.Root() + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  const std::wstring link = scratch.Dl() + L"\\hostile";
  std::string how;
  if (!MakeFolderLink(link, elsewhere, how)) {
    const std::wstring host = HostPath(link);
    GTEST_SKIP() << "no way to make a folder link here (" << std::string(host.begin(), host.end()) << ")";
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << how;
  // Kind follows the link and sees a folder, so a caller cannot tell the difference from Kind
  // alone. MakeFolder has to look at the name itself.
  EXPECT_EQ(files.Kind(link), PathKind::Folder) << how;
  EXPECT_EQ(files.MakeFolder(link), MakeFolderResult::Failed) << how;
  EXPECT_EQ(files.MakeFolder(link + L"\\x"), MakeFolderResult::Made) << "a link as a parent is the user's choice";
  if (how == "host link") {
    RunHostProgram(L"Z:\\bin\\rm", L"\"" + HostPath(link) + L"\"");
    // Removal through the host is waited for like the making of the link, with the same limit.
    for (int wait = 0; wait < 200 && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; ++wait) Sleep(25);
  } else {
    // RemoveDirectoryW takes away the link itself and leaves the folder it points to.
    RemoveDirectoryW(link.c_str());
  }
}

TEST(PlantedLinks, FullPathsSplitIntoTheirRootAndNames) {
  struct Case {
    std::wstring path;
    std::optional<Way> way;
  };
  const std::vector<Case> cases = {
      {L"C:\\Users\\Public\\out", Way{L"C:\\", {L"Users", L"Public", L"out"}}},
      {L"C:\\", Way{L"C:\\", {}}},
      {L"d:/a//b\\", Way{L"d:\\", {L"a", L"b"}}},
      {L"C:\\a\\..\\b", Way{L"C:\\", {L"a", L"..", L"b"}}},  // as it stands: the walk takes ".."
      {L"\\\\server\\share\\out", Way{L"\\\\server\\share\\", {L"out"}}},
      {L"\\\\server\\share", Way{L"\\\\server\\share\\", {}}},
      {L"\\\\?\\C:\\a/b\\c", Way{L"\\\\?\\C:\\", {L"a/b", L"c"}}},  // taken literally
      {L"\\\\?\\UNC\\server\\share\\out", Way{L"\\\\?\\UNC\\server\\share\\", {L"out"}}},
      {L"\\\\?\\Volume{1234}\\out", Way{L"\\\\?\\Volume{1234}\\", {L"out"}}},
      {L"\\\\server", std::nullopt},
      {L"\\\\\\share\\out", std::nullopt},
      {L"out", std::nullopt},
      {L"\\out", std::nullopt},
      {L"C:out", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    const std::optional<Way> way = SplitFullPath(c.path);
    ASSERT_EQ(way.has_value(), c.way.has_value());
    // Past the assertion above, an empty result is the expected one and has no parts to compare.
    if (!way) continue;
    EXPECT_EQ(way->root, c.way->root);
    EXPECT_EQ(way->names, c.way->names);
  }
}

// What the program makes is the user's; a query that fails tells nobody's owner and a shared folder,
// which only ever refuses someone else's link.
TEST(PlantedLinks, OwnersAndAccessListsAreReadOrFailSafely) {
  Scratch scratch(Name());
  const std::wstring user = UserSid();
  // Accounts of Windows have SIDs under the NT authority, S-1-5. The check rules out an empty
  // answer, with which the comparisons of owners below would mean little.
  EXPECT_EQ(user.rfind(L"S-1-5-", 0), 0u) << std::string(user.begin(), user.end());
  EXPECT_EQ(OwnerSid(scratch.Dl()), user);
  EXPECT_EQ(OwnerSid(scratch.MakeFile(scratch.Dl() + L"\\a.zip")), user);
  const std::wstring missing = scratch.Dl() + L"\\missing";
  EXPECT_EQ(OwnerSid(missing), L"");
  EXPECT_TRUE(OthersMayWriteFolder(missing, user));

  // Set as a list, and kept by Wine as the folder's permissions.
  const std::wstring shared = scratch.Root() + L"\\shared", own = scratch.Root() + L"\\own";
  // In the SDDL text P shuts out entries inherited from the parent, FA is full access and WD is
  // everyone. The two folders differ in the entry for everyone alone, so that entry must be what
  // turns the answer.
  for (const auto& [folder, sddl, others] :
       {std::tuple{shared, L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;WD)", true},
        std::tuple{own, L"D:P(A;OICI;FA;;;" + user + L")", false}}) {
    SCOPED_TRACE(testing::PrintToString(folder));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The list dacl points into the descriptor, so the descriptor may be freed only after the list
    // has been set on the folder.
    LocalFree(descriptor);
    EXPECT_EQ(OthersMayWriteFolder(folder, user), others);
  }
}

// Reads a list built from text, with no folder involved. Of its four entries the third denies and
// is left out; the order of the others is kept. The second applies only to what is made below the
// folder, and the flag inheritOnly has to say so.
TEST(PlantedLinks, GrantsAreTheAllowingEntriesAsTheyApplyToTheFolder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;FA;;;WD)(A;OICIIO;0x6;;;BU)(D;;FA;;;AU)(A;CI;0x4;;;AU)", SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  const std::vector<Grant> grants = GrantsOf(*dacl);
  // The list lies inside the descriptor and is gone after this call. The grants are examined
  // afterwards, so GrantsOf must not hand back anything that points into it.
  LocalFree(descriptor);
  ASSERT_EQ(grants.size(), 3u) << "the denying entry left out";
  EXPECT_EQ(grants[0].sid, L"S-1-1-0");
  EXPECT_EQ(grants[0].mask, static_cast<std::uint32_t>(FILE_ALL_ACCESS));
  EXPECT_FALSE(grants[0].inheritOnly);
  EXPECT_EQ(grants[1].sid, L"S-1-5-32-545");
  EXPECT_EQ(grants[1].mask, 0x6u);
  EXPECT_TRUE(grants[1].inheritOnly);
  EXPECT_EQ(grants[2].sid, L"S-1-5-11");
  EXPECT_EQ(grants[2].mask, 0x4u);
  EXPECT_FALSE(grants[2].inheritOnly);
}

TEST(PlantedLinks, WaysWithoutSomeoneElsesLinkAreAccepted) {
  Scratch scratch(Name());
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The relative cases, such as dl and .\dl\..\app, are resolved against the current folder, so it
  // is set to the scratch root for the loop. It belongs to the whole process and is put back at
  // the end.
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.Root().c_str()));
  // None of these contains a link of another user. Missing folders, a path below a file, a device
  // name and an empty text are accepted too: this check answers for links alone, and other faults
  // are left to the steps after it.
  for (const std::wstring& folder :
       {scratch.Dl(), scratch.Dl() + L"\\", scratch.Dl() + L"\\not\\yet\\made\\", std::wstring(L"dl"),
        std::wstring(L".\\dl\\..\\app"), std::wstring(L"C:\\"), std::wstring(L"C:\\windows\\..\\users\\"),
        std::wstring(L"\\\\?\\") + scratch.Dl(), scratch.Root() + L"/dl//", std::wstring(L""), std::wstring(L"NUL"),
        scratch.MakeFile(scratch.Dl() + L"\\a file") + L"\\below"}) {
    SCOPED_TRACE(testing::PrintToString(folder));
    EXPECT_FALSE(PlantedLinkOnTheWay(folder));
  }
  SetCurrentDirectoryW(previous);
}

// Wine makes neither junctions nor symbolic links, and shows every name with the owner of what it
// leads to: someone else's link is a host link to a folder of another host user.
TEST(PlantedLinks, SomeoneElsesLinkInAFolderOthersMayWriteIsRefused) {
  Scratch scratch(Name());
  const test::PlantedLinks links(scratch.Root());
  if (!links.Missing().empty()) GTEST_SKIP() << links.Missing();
  // These three checks hold the setup to its purpose: one folder open to others, one closed to
  // them, and a target owned by someone else. If one did not hold, the table below could pass or
  // fail for the wrong reason.
  ASSERT_TRUE(OthersMayWriteFolder(links.Shared(), UserSid()));
  ASSERT_FALSE(OthersMayWriteFolder(links.Private(), UserSid()));
  ASSERT_EQ(KindOfOwner(OwnerSid(links.Theirs()), UserSid()), OwnerKind::Other);
  const struct {
    std::wstring folder;
    bool refused;
  } cases[] = {
      {links.Shared() + L"\\planted", true},
      {links.Shared() + L"\\planted\\", true},
      {links.Shared() + L"\\planted\\not\\made", true},
      {links.Private() + L"\\via\\planted", true},  // through a link of the user's own
      {links.Shared() + L"\\mine", false},
      {links.Private() + L"\\planted", false},  // only the user could have made it there
      {links.Shared() + L"\\real", false},      // someone else's folder, no link
      {links.Private() + L"\\via\\mine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.folder));
    EXPECT_EQ(PlantedLinkOnTheWay(c.folder), c.refused);
  }

  // The library is not called for such a folder, and the code is that of a folder not made.
  SetEnvironmentVariableW(L"NAVUL_STANDIN_LOG", scratch.Log().c_str());
  Win32Archivers archivers({StandinFolder(L"full")});
  const ArchiveKind& zip = *FindArchiveKind(L"a.zip");
  const ArchiverResult refused =
      archivers.Call(zip, "-xs \"C:\\a.zip\" \"" + *test::Ansi(links.Shared() + L"\\planted\\") + "\"", nullptr);
  // A refusal has the status of a call that was made, with a code of its own, so the caller can
  // report it like an error code from a library. The empty log is the proof that none was entered.
  EXPECT_EQ(refused.status, ArchiverResult::Status::Called);
  EXPECT_EQ(refused.code, kRefusedFolderCode);
  EXPECT_TRUE(test::ReadLog(scratch.Log()).empty());
  const std::string accepted = "-xs \"C:\\a.zip\" \"" + *test::Ansi(links.Shared() + L"\\mine\\") + "\"";
  EXPECT_EQ(archivers.Call(zip, accepted, nullptr).code, 0u);
  const auto log = test::ReadLog(scratch.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("command"), test::Hex(accepted));
  SetEnvironmentVariableW(L"NAVUL_STANDIN_LOG", nullptr);
}

// Start-up reads only a file on a disk within the limit, and never waits on what it opened.
TEST(FileSystem, ReadFileReadsOnlyADiskFileWithinTheLimit) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring exact = scratch.App() + L"\\exact", over = scratch.App() + L"\\over";
  ASSERT_TRUE(files.WriteFile(exact, std::string(100, 'x')));
  ASSERT_TRUE(files.WriteFile(over, std::string(101, 'x')));
  const std::wstring pipeName = L"\\\\.\\pipe\\navul-settings-" + std::to_wstring(GetCurrentProcessId());
  // The server end is opened here and nothing is ever written to it, so a reader that treated the
  // pipe as a file would block. The process number in its name keeps test programs running side by
  // side apart.
  HANDLE pipe =
      CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const DWORD started = GetTickCount();
  EXPECT_EQ(files.ReadFile(exact, 100), std::string(100, 'x'));
  EXPECT_EQ(files.ReadFile(over, 100), std::nullopt);
  EXPECT_EQ(files.ReadFile(scratch.App(), 100), std::nullopt);
  EXPECT_EQ(files.ReadFile(L"NUL", 100), std::nullopt);
  EXPECT_EQ(files.ReadFile(pipeName, 100), std::nullopt);
  // The difference of two unsigned tick counts stays right even when the counter wraps in between.
  EXPECT_LT(GetTickCount() - started, 5000u);  // a wait on the pipe would never end
  CloseHandle(pipe);
}

// Each call makes an empty file and returns its name, the target plus a dot and something more.
// The files are left lying, so the later calls have to find names next to the earlier ones. In a
// folder that does not exist the result is nothing.
TEST(FileSystem, EachTemporaryFileHasANameOfItsOwnBesideTheTarget) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring target = scratch.App() + L"\\NAVUL.UAC";
  std::set<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::wstring> name = files.CreateTemporaryFile(target);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->rfind(target + L".", 0), 0u);
    EXPECT_EQ(files.ReadFile(*name, 10), std::string());
    names.insert(*name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(files.CreateTemporaryFile(scratch.App() + L"\\missing\\NAVUL.UAC"), std::nullopt);
}

// Two programs' saves at the same moment, many times over: none fails and the file stays whole.
TEST(FileSystem, ConcurrentSettingsSavesAllSucceed) {
  Scratch scratch(Name());
  Win32Process process;
  History mine{}, theirs{};
  mine[0] = L"D:\\mine\\";
  theirs[0] = L"D:\\theirs\\";
  const Options options{1, 0, 1};
  constexpr int kSaves = 150;
  // Both threads count into this, hence the atomic. The failures are only counted here and judged
  // after the join.
  std::atomic<int> failed{0};
  const auto saveMany = [&](const History& history) {
    // Each thread has a file system object of its own, as two programs would. What they share is
    // the target folder, where their temporary files and renames meet.
    Win32FileSystem files;
    for (int i = 0; i < kSaves; ++i) {
      if (!WriteSettings(scratch.App(), history, options, process.Ansi(), files, kWindowsPaths)) ++failed;
    }
  };
  // One side runs on a second thread and the other on this one. The lambda refers to locals of the
  // test, so the thread must be joined before they go out of scope and before the file is read.
  std::thread other([&] { saveMany(theirs); });
  saveMany(mine);
  other.join();
  EXPECT_EQ(failed.load(), 0);
  Win32FileSystem files;
  const std::optional<std::string> last = files.ReadFile(scratch.Settings(), kSettingsReadLimit);
  ASSERT_TRUE(last.has_value());
  // Which save came last is open. The content must equal one side's bytes in full; a mixture of
  // the two would match neither.
  EXPECT_TRUE(*last == EncodeSettings(mine, options, process.Ansi()) ||
              *last == EncodeSettings(theirs, options, process.Ansi()));
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((scratch.App() + L"\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Lists the folder without the two dot entries. The settings file must be the only name left
  // after 300 saves, so each temporary file was renamed into place.
  do {
    if (data.cFileName != std::wstring(L".") && data.cFileName != std::wstring(L"..")) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  EXPECT_EQ(names, std::vector<std::wstring>{L"NAVUL.UAC"}) << "a temporary file stayed";
}

TEST(FileSystem, FilesAreWrittenReadRenamedOverAndRemovedByteForByte) {
  Scratch scratch(Name());
  Win32FileSystem files;
  // The length is given because the text holds a null character, at which the constructor without
  // one would stop. With the code page bytes and the final 0xFF these are 14 bytes that a text
  // mode or a string function would be likely to damage.
  const std::string bytes("\"D:\\\x89\xF0\x93\x80\\\"\r\n\0\xFF", 14);
  const std::wstring temp = scratch.App() + L"\\NAVUL.UAC.tmp";
  const std::wstring target = scratch.App() + L"\\NAVUL.UAC";
  ASSERT_TRUE(files.WriteFile(target, "old"));
  ASSERT_TRUE(files.WriteFile(temp, bytes));
  EXPECT_EQ(files.ReadFile(temp, 64), bytes);
  // The target already exists with other content. Rename has to replace it, and the temporary name
  // must be gone afterwards.
  ASSERT_TRUE(files.Rename(temp, target));
  EXPECT_EQ(files.ReadFile(target, 64), bytes);
  EXPECT_EQ(files.ReadFile(temp, 64), std::nullopt);
  files.Remove(target);
  EXPECT_EQ(files.ReadFile(target, 64), std::nullopt);
  EXPECT_FALSE(files.WriteFile(scratch.App() + L"\\missing\\x", "x"));
}

// The first word is the program, quoted or not, and is dropped. Runs of blanks separate without
// giving empty arguments, while an empty pair of quotes does count as one. Text outside the code
// page has to come through as well, since the command line is read as wide characters.
TEST(Process, ArgumentsAfterTheProgramsOwnComeUnquotedOneEach) {
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {L"\"C:\\p\\navul.exe\"", {}},
      {L"C:\\p\\navul.exe   ", {}},
      {L"\"C:\\p\\navul.exe\" C:\\dl\\a.lzh C:\\dl\\b.zip", {L"C:\\dl\\a.lzh", L"C:\\dl\\b.zip"}},
      {L"\"C:\\Program Files\\navul.exe\"  \"C:\\my files\\b.zip\"   C:\\dl\\a.lzh",
       {L"C:\\my files\\b.zip", L"C:\\dl\\a.lzh"}},
      {L"navul.exe \"C:\\dl\\한 a.lzh\"", {L"C:\\dl\\한 a.lzh"}},
      {L"navul.exe \"\" C:\\dl\\a.lzh", {L"", L"C:\\dl\\a.lzh"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOf(c.commandLine), c.arguments);
}

TEST(Process, FoldersAreTheExecutablesWithTheRootKeepingItsSeparator) {
  // The root keeps its backslash because C: alone would mean the current folder of that drive.
  // Other folders come without one, and so the check on the real executable below adds it back
  // before the file name.
  EXPECT_EQ(FolderOfModulePath(L"C:\\p\\q\\navul.exe"), L"C:\\p\\q");
  EXPECT_EQ(FolderOfModulePath(L"C:\\navul.exe"), L"C:\\");
  Win32Process process;
  const std::wstring self = ExecutablePath();
  EXPECT_EQ(process.ExecutableFolder() + L"\\" + self.substr(self.find_last_of(L'\\') + 1), self);
  EXPECT_EQ(process.SettingsFolder(), process.ExecutableFolder());
  std::string bytes;
  EXPECT_TRUE(process.Ansi().Encode(L"解凍", bytes));
  EXPECT_EQ(bytes, "\x89\xF0\x93\x80") << "the test locale's code page is 932";
}

// Of the path variable's parts the relative ones go: the dot, bin and D:relative, which depends on
// the current folder of a drive. Quotes and outer blanks are taken off, empty parts skipped, and
// C:\app and C:\windows not listed again. What stays is absolute and in order, with the program's
// folder first.
TEST(LibrarySearch, FoldersComeInTheUsualOrderWithoutTheCurrentFolder) {
  const std::vector<std::wstring> folders = LibrarySearchFolders(
      L"C:\\app", L"C:\\windows\\system32", L"C:\\windows",
      L"C:\\tools;.;bin;\"C:\\Program Files\\x\";;D:relative; C:\\app ;\\\\server\\share\\dlls;C:\\windows");
  EXPECT_EQ(folders, (std::vector<std::wstring>{L"C:\\app", L"C:\\windows\\system32", L"C:\\windows", L"C:\\tools",
                                                L"C:\\Program Files\\x", L"\\\\server\\share\\dlls"}));
  const std::vector<std::wstring> system = SystemLibrarySearchFolders();
  ASSERT_GE(system.size(), 3u);
  EXPECT_EQ(system[0], FolderOfModulePath(ExecutablePath()));
  for (const std::wstring& folder : system) EXPECT_TRUE(IsAbsoluteFolder(folder));
}

class Archivers : public ::testing::Test {
 protected:
  Archivers() : scratch_(Name()) { SetEnvironmentVariableW(L"NAVUL_STANDIN_LOG", scratch_.Log().c_str()); }
  ~Archivers() override {
    SetEnvironmentVariableW(L"NAVUL_STANDIN_LOG", nullptr);
    SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT", nullptr);
  }
  Scratch scratch_;
};

TEST_F(Archivers, CallsTheStdcallEntryWithOwnerCommandBufferAndSize) {
  Win32Archivers archivers({StandinFolder(L"full")});
  const std::string command = "x \"C:\\dl\\a.lzh\" \"D:\\out\\\"";
  const std::string other = "-xs \"C:\\dl\\b.zip\" \"D:\\out\\\"";
  const ArchiverResult result =
      archivers.Call(*FindArchiveKind(L"a.lzh"), command, reinterpret_cast<WindowHandle>(0x1234));
  EXPECT_EQ(result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(archivers.Call(*FindArchiveKind(L"b.zip"), other, reinterpret_cast<WindowHandle>(0x1234)).status,
            ArchiverResult::Status::Called);
  const auto log = test::ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("entry"), "Unlha");
  EXPECT_EQ(log[0].at("owner"), "0x00001234");
  EXPECT_EQ(log[0].at("command"), test::Hex(command));
  EXPECT_EQ(log[1].at("command"), test::Hex(other));
  for (const auto& call : log) EXPECT_EQ(call.at("size"), "30000");
  // The library fills the whole buffer: a shorter one would have been overrun before the second call.
  EXPECT_EQ(log[0].at("output"), log[1].at("output")) << "one buffer for every call";
}

TEST_F(Archivers, TheEntryWithoutAWindowGetsThreeArgumentsAndTheCodeComesBack) {
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT", L"0x8005");
  Win32Archivers archivers({StandinFolder(L"full")});
  const ArchiverResult result = archivers.Call(*FindArchiveKind(L"a.ish"), "\"a.ish\" \"D:\\\"", nullptr);
  EXPECT_EQ(result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(result.code, 0x8005u);
  EXPECT_EQ(result.keptBack + result.refused, 0u);  // a DLL returns its code alone
  const auto log = test::ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("owner"), "none");
  EXPECT_EQ(log[0].at("command"), test::Hex("\"a.ish\" \"D:\\\""));
}

TEST_F(Archivers, MissingLibrariesAndEntriesAreToldApart) {
  // This set has no unlha32. It does have unzip32, but without the entries asked for below, so
  // both kinds of failure can be seen with one object.
  Win32Archivers archivers({StandinFolder(L"noversion")});
  EXPECT_EQ(archivers.Call(*FindArchiveKind(L"a.lzh"), "x", nullptr).status, ArchiverResult::Status::LibraryMissing);
  EXPECT_EQ(archivers.Call(navul::test::CommandKind("unzip32", "Nothing"), "x", nullptr).status,
            ArchiverResult::Status::EntryMissing);
  // A version query gives false in both cases, whether the entry or the whole library is absent. A
  // caller that needs the reason has to use Call.
  EXPECT_FALSE(archivers.CallVersionQuery(*FindArchiveKind(L"a.zip")));
  EXPECT_FALSE(archivers.CallVersionQuery(*FindArchiveKind(L"a.lzh")));
  Win32Archivers full({StandinFolder(L"full")});
  // Every probe of the about window, the one returning a full int included.
  for (const ArchiveKind* kind : kAboutProbes) EXPECT_TRUE(full.CallVersionQuery(*kind)) << kind->library;
}

TEST_F(Archivers, ALibraryIsLoadedOnceFromTheFirstFolderThatHasIt) {
  scratch_.InstallStandin(L"unlha32", scratch_.Root() + L"\\first");
  // The first folder holds nothing, the second has the library, and the third has it as well.
  // Loading from the second shows that the search goes on past a miss and stops at the first hit.
  Win32Archivers archivers({scratch_.Root() + L"\\empty", scratch_.Root() + L"\\first", StandinFolder(L"full")});
  ASSERT_EQ(archivers.Call(*FindArchiveKind(L"a.lzh"), "x", nullptr).status, ArchiverResult::Status::Called);
  const std::wstring loaded = archivers.LoadedPath("unlha32");
  EXPECT_EQ(loaded, scratch_.Root() + L"\\first\\unlha32.dll");
  HMODULE module = GetModuleHandleW(loaded.c_str());
  ASSERT_TRUE(module);
  archivers.Call(*FindArchiveKind(L"a.lzh"), "x", nullptr);
  // GetModuleHandleW finds a loaded module without adding a reference, so this check does not
  // itself keep the library loaded.
  EXPECT_EQ(GetModuleHandleW(loaded.c_str()), module);
  EXPECT_EQ(test::ReadLog(scratch_.Log()).size(), 2u);
}

TEST_F(Archivers, TheCurrentFolderIsNotSearched) {
  scratch_.InstallStandin(L"tar32", scratch_.Dl());
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(scratch_.Dl().c_str());
  Win32Archivers archivers;  // the system's folders
  const ArchiverResult result = archivers.Call(*FindArchiveKind(L"a.tgz"), "x", nullptr);
  // The current folder is put back before the checks, so that it is restored whatever they find.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(result.status, ArchiverResult::Status::LibraryMissing);
  EXPECT_TRUE(test::ReadLog(scratch_.Log()).empty());
}

}  // namespace
}  // namespace navul::win32
