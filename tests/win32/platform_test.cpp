// The Windows platform layer in-process: file system, process, and loading the archiver DLLs.

#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>
#include <optional>
#include <vector>

#include "e2e_driver.h"
#include "platform/win32/windows/archivers.h"
#include "platform/win32/windows/file_system.h"
#include "platform/win32/windows/process.h"

namespace navul::win32 {
namespace {

using test::Scratch;

std::wstring StandinFolder(const wchar_t* set) {
  std::wstring path = L"Z:";
  for (const char* p = NAVUL_E2E_STANDINS; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path + L"\\" + set;
}

std::wstring Name() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::wstring(name.begin(), name.end());
}

TEST(FileSystem, KindTellsFilesFromFoldersAndTakesTheTextLiterally) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring archive = scratch.MakeFile(scratch.Dl() + L"\\a.lzh");
  const std::wstring hidden = scratch.MakeFile(scratch.Dl() + L"\\hidden.zip");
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
  for (const Case& c : cases) single.push_back(files.Kind(c.path));
  files.BeginLookups();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string shown(cases[i].path.begin(), cases[i].path.end());
    EXPECT_EQ(files.Kind(cases[i].path), single[i]) << shown;
    if (cases[i].kind) {
      EXPECT_EQ(single[i], *cases[i].kind) << shown;
    }
  }
  files.EndLookups();
  // After the batch a file made meanwhile is seen again.
  const std::wstring later = scratch.MakeFile(scratch.Dl() + L"\\later.zip");
  EXPECT_EQ(files.Kind(later), PathKind::File);
}

TEST(FileSystem, MakeFolderTellsMadeFromExistingFromFailed) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::wstring folder = scratch.Dl() + L"\\a";
  EXPECT_EQ(files.MakeFolder(folder), MakeFolderResult::Made);
  EXPECT_EQ(files.Kind(folder), PathKind::Folder);
  EXPECT_EQ(files.MakeFolder(folder), MakeFolderResult::Exists);
  const std::wstring file = scratch.MakeFile(scratch.Dl() + L"\\b");
  EXPECT_EQ(files.MakeFolder(file), MakeFolderResult::Failed) << "a file of that name is no folder";
  EXPECT_EQ(files.MakeFolder(scratch.Dl() + L"\\missing\\c"), MakeFolderResult::Failed);
}

TEST(FileSystem, FilesAreWrittenReadRenamedOverAndRemovedByteForByte) {
  Scratch scratch(Name());
  Win32FileSystem files;
  const std::string bytes("\"D:\\\x89\xF0\x93\x80\\\"\r\n\0\xFF", 14);
  const std::wstring temp = scratch.App() + L"\\NAVUL.UAC.tmp";
  const std::wstring target = scratch.App() + L"\\NAVUL.UAC";
  ASSERT_TRUE(files.WriteFile(target, "old"));
  ASSERT_TRUE(files.WriteFile(temp, bytes));
  EXPECT_EQ(files.ReadFile(temp), bytes);
  ASSERT_TRUE(files.Rename(temp, target));
  EXPECT_EQ(files.ReadFile(target), bytes);
  EXPECT_EQ(files.ReadFile(temp), std::nullopt);
  files.Remove(target);
  EXPECT_EQ(files.ReadFile(target), std::nullopt);
  EXPECT_FALSE(files.WriteFile(scratch.App() + L"\\missing\\x", "x"));
}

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
  std::vector<char> output(30000, '\0');
  const std::string command = "x \"C:\\dl\\a.lzh\" \"D:\\out\\\"";
  const ArchiverResult result = archivers.Call("unlha32", "Unlha", true, reinterpret_cast<WindowHandle>(0x1234),
                                               command, output.data(), 30000);
  EXPECT_EQ(result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(result.code, 0u);
  const auto log = test::ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("entry"), "Unlha");
  EXPECT_EQ(log[0].at("owner"), "0x00001234");
  EXPECT_EQ(log[0].at("command"), test::Hex(command));
  EXPECT_EQ(log[0].at("size"), "30000");
  EXPECT_EQ(output[29998], 'x') << "the library may fill the whole buffer";
}

TEST_F(Archivers, TheEntryWithoutAWindowGetsThreeArgumentsAndTheCodeComesBack) {
  SetEnvironmentVariableW(L"NAVUL_STANDIN_RESULT", L"0x8005");
  Win32Archivers archivers({StandinFolder(L"full")});
  char output[30000];
  const ArchiverResult result = archivers.Call("ish32", "IshEx", false, nullptr, "\"a.ish\" \"D:\\\"", output, 30000);
  EXPECT_EQ(result.status, ArchiverResult::Status::Called);
  EXPECT_EQ(result.code, 0x8005u);
  EXPECT_EQ(result.keptBack + result.refused + result.failure, 0u);  // a DLL returns its code alone
  const auto log = test::ReadLog(scratch_.Log());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("owner"), "none");
  EXPECT_EQ(log[0].at("command"), test::Hex("\"a.ish\" \"D:\\\""));
}

TEST_F(Archivers, MissingLibrariesAndEntriesAreToldApart) {
  Win32Archivers archivers({StandinFolder(L"noversion")});
  char output[16];
  EXPECT_EQ(archivers.Call("unlha32", "Unlha", true, nullptr, "x", output, 16).status,
            ArchiverResult::Status::LibraryMissing);
  EXPECT_EQ(archivers.Call("unzip32", "Nothing", true, nullptr, "x", output, 16).status,
            ArchiverResult::Status::EntryMissing);
  EXPECT_FALSE(archivers.CallVersionQuery("unzip32", "UnZipGetVersion"));
  EXPECT_FALSE(archivers.CallVersionQuery("unlha32", "UnlhaGetVersion"));
  Win32Archivers full({StandinFolder(L"full")});
  for (const auto& [library, query] : std::vector<std::pair<const char*, const char*>>{
           {"unlha32", "UnlhaGetVersion"}, {"unzip32", "UnZipGetVersion"}, {"unarj32j", "UnarjGetVersion"},
           {"ish32", "IshGetVersion"}, {"tar32", "TarGetVersion"}, {"cab32", "CabGetVersion"},
           {"unrar32", "UnrarGetVersion"}, {"ftp32", "FtpGetVersion"}}) {
    EXPECT_TRUE(full.CallVersionQuery(library, query)) << library;
  }
}

TEST_F(Archivers, ALibraryIsLoadedOnceFromTheFirstFolderThatHasIt) {
  scratch_.InstallStandin(L"unlha32", scratch_.Root() + L"\\first");
  Win32Archivers archivers({scratch_.Root() + L"\\empty", scratch_.Root() + L"\\first", StandinFolder(L"full")});
  char output[16];
  ASSERT_EQ(archivers.Call("unlha32", "Unlha", true, nullptr, "x", output, 16).status,
            ArchiverResult::Status::Called);
  const std::wstring loaded = archivers.LoadedPath("unlha32");
  EXPECT_EQ(loaded, scratch_.Root() + L"\\first\\unlha32.dll");
  HMODULE module = GetModuleHandleW(loaded.c_str());
  ASSERT_TRUE(module);
  archivers.Call("unlha32", "Unlha", true, nullptr, "x", output, 16);
  EXPECT_EQ(GetModuleHandleW(loaded.c_str()), module);
  EXPECT_EQ(test::ReadLog(scratch_.Log()).size(), 2u);
}

TEST_F(Archivers, TheCurrentFolderIsNotSearched) {
  scratch_.InstallStandin(L"tar32", scratch_.Dl());
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(scratch_.Dl().c_str());
  Win32Archivers archivers;  // the system's folders
  char output[16];
  const ArchiverResult result = archivers.Call("tar32", "Tar", true, nullptr, "x", output, 16);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(result.status, ArchiverResult::Status::LibraryMissing);
  EXPECT_TRUE(test::ReadLog(scratch_.Log()).empty());
}

}  // namespace
}  // namespace navul::win32
