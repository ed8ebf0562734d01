// The folder browse request: reading 8-bit text from an address, the browse record, and the
// order of shell calls (release of the item list included) over a recording stand-in.
#include "platform/win32/ui/browse_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/texts.h"
#include "platform/win32/system/win_code_page.h"

namespace navul::win32 {
namespace {

// Tests the shell requests without opening a dialog. Each request gets kFakeApi, whose functions
// note what they are handed in g_record and answer with values the test put there beforehand. A
// browse goes from title and initial folder through FakeBrowse, FakePath and FakeFree back to
// text, while opening a file or folder ends in FakeExecute. The fakes share g_record, so it is
// reset before each test, and again in loops that make several requests. Expected code page 932
// bytes are spelled out as hex escapes, so they do not depend on the conversion under test.
const WinCodePage kShiftJis{932};

// The title text as the dialog receives it (code page 932).
const std::string kTitleBytes =
    "\x8a\xf3\x96\x5d\x82\xcc\xcc\xab\xd9\xc0\xde\xb0\x96\xbc\x82\xf0\xb8\xd8\xaf\xb8\x82\xb5\x82\xc4\x81\x41"
    "\xcc\xab\xd9\xc0\xde\xb0\xb1\xb2\xba\xdd\x82\xf0\xb5\xb0\xcc\xdf\xdd\x8f\xf3\x91\xd4\x82\xc9\x82\xb5\x81"
    "\x41\x5b\x4f\x4b\x5d\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

// The limit counts bytes, not characters. The buffer carries its own length, so it can hold bytes
// behind a NUL.
struct StrFromPtrCase {
  const char* name;
  std::string buffer;  // what lies at the address
  std::size_t maxBytes;
  std::wstring expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of a dump of the struct.
void PrintTo(const StrFromPtrCase& c, std::ostream* out) { *out << c.name; }

class StrFromPtrTest : public ::testing::TestWithParam<StrFromPtrCase> {};

TEST_P(StrFromPtrTest, ReadsUpToTheFirstNulWithinTheLimit) {
  const StrFromPtrCase& c = GetParam();
  EXPECT_EQ(StrFromPtr(c.buffer.data(), c.maxBytes, kShiftJis), c.expected);
}

// The explicit lengths keep what follows an embedded NUL: without the 10, the first string would
// end after "C:\dl" and "junk" would be lost. In the sixth case the NUL sits at index 3, just
// outside the limit of 3, so the limit alone must end the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrFromPtrTest,
    ::testing::Values(StrFromPtrCase{"AsciiPathEndedByNul", std::string("C:\\dl\0junk", 10), 260, L"C:\\dl"},
                      StrFromPtrCase{"ShiftJisPath", std::string("C:\\\x8d\xec\x8b\xc6\\\0", 9), 260, L"C:\\作業\\"},
                      // 表 is 0x95 0x5C: its trailing byte is a backslash, and it stays one character.
                      StrFromPtrCase{"TrailByteThatLooksLikeBackslash",
                                     std::string("D:\\\xc3\xde\xb0\xc0\\\x95\x5c\0", 11), 260, L"D:\\ﾃﾞｰﾀ\\表"},
                      StrFromPtrCase{"EmptyText", std::string(260, '\0'), 260, L""},
                      StrFromPtrCase{"NoNulWithinTheLimitStopsAtTheLimit", std::string("abcdefgh"), 5, L"abcde"},
                      StrFromPtrCase{"NulRightAtTheLimitIsNotNeeded", std::string("abc\0", 4), 3, L"abc"},
                      StrFromPtrCase{"ZeroLimitReadsNothing", std::string("abc"), 0, L""}),
    [](const ::testing::TestParamInfo<StrFromPtrCase>& param) { return std::string(param.param.name); });

TEST(StrFromPtr, NullAddressGivesEmptyText) { EXPECT_EQ(StrFromPtr(nullptr, 260, kShiftJis), L""); }

TEST(StrFromPtr, ReadsNoBytePastTheFirstNul) {
  // A page whose last byte is the NUL, followed by a page that cannot be read: a copy of the
  // whole limit would fault.
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const SIZE_T page = system.dwPageSize;
  // One allocation for both pages makes them adjacent, so the first byte after the readable page
  // is the protected one.
  auto* memory = static_cast<char*>(VirtualAlloc(nullptr, page * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(memory, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(memory + page, page, PAGE_NOACCESS, &old));
  // Five characters and the NUL fill the last six bytes. With a page of 4096 the text starts at
  // 4090 and its NUL is at 4095, so the limit of 260 reaches 254 bytes into the protected page.
  char* text = memory + page - 6;
  std::memcpy(text, "C:\\x\\", 6);  // with its NUL, the last byte of the readable page
  EXPECT_EQ(StrFromPtr(text, 260, kShiftJis), L"C:\\x\\");
  // MEM_RELEASE requires the base address and a size of 0, and frees both pages together.
  VirtualFree(memory, 0, MEM_RELEASE);
}

TEST(FillBrowseInfo, FillsEveryMemberOfTheAnsiRecord) {
  // Holds only in a 32-bit build, where handles, pointers and LPARAM take 4 bytes each. A 64-bit
  // build stops here at compile time.
  static_assert(sizeof(BROWSEINFOA) == 32, "eight members of 32 bits");
  const HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
  // The record keeps pointers into these strings, not copies: the title and lParam checks below
  // compare addresses. The strings must therefore outlive the record.
  const std::string title = kTitleBytes;
  const std::string initial = "C:\\\x8d\xec\x8b\xc6\\";
  const BROWSEINFOA info = FillBrowseInfo(owner, title, initial);
  EXPECT_EQ(info.hwndOwner, owner);
  EXPECT_EQ(info.pidlRoot, nullptr);
  EXPECT_EQ(info.pszDisplayName, nullptr);
  EXPECT_EQ(info.lpszTitle, title.c_str());
  EXPECT_EQ(info.ulFlags, 0u);
  EXPECT_EQ(info.lpfn, &BrowseCallback);
  EXPECT_EQ(info.lParam, reinterpret_cast<LPARAM>(initial.c_str()));
  EXPECT_EQ(info.iImage, 0);
}

// A stand-in for the shell that records what it is handed.
struct Recorder {
  // Null plays the user pressing Cancel. A test that picks a folder points this at g_fakeList.
  PIDLIST_ABSOLUTE listToReturn = nullptr;
  BOOL pathResult = FALSE;
  std::string pathToGive;
  // What the dialog saw while it was open.
  int browseCalls = 0;
  HWND owner = nullptr;
  std::string title;
  std::string initial;      // read through lParam, as the hook does
  std::string initialArea;  // the 260 bytes the hook may read
  // Starts at a value no test expects, so a check for 0 passes only if FakeBrowse really stored
  // the flags.
  UINT flags = 99;
  bool rootAndNameNull = false;
  bool hookIsBrowseCallback = false;
  int pathCalls = 0;
  // Keeps every released pointer in order, so a double release shows up as a size of 2.
  std::vector<LPVOID> freed;
  int executeCalls = 0;
  std::string verb, file;
  bool parametersAndFolderNull = false;
  INT show = -1;
  INT_PTR executeResult = 2;  // what the shell answers: "file not found" unless a test says otherwise
};
// Global because the shell's function signatures leave no room for a context pointer to reach the
// fakes.
Recorder g_record;
// Only its address matters to the fakes and tests, which compare it and never read the bytes.
alignas(8) BYTE g_fakeList[16];

// Copies the strings during the call, because the caller's buffers need not live longer than that.
// It reads a full 260 bytes through lParam, so the initial folder must be handed over in a buffer
// at least that large, not merely NUL-terminated.
PIDLIST_ABSOLUTE WINAPI FakeBrowse(LPBROWSEINFOA info) {
  ++g_record.browseCalls;
  g_record.owner = info->hwndOwner;
  g_record.title = info->lpszTitle;
  const char* initial = reinterpret_cast<const char*>(info->lParam);
  g_record.initial = initial;
  g_record.initialArea.assign(initial, 260);
  g_record.flags = info->ulFlags;
  g_record.rootAndNameNull = info->pidlRoot == nullptr && info->pszDisplayName == nullptr;
  g_record.hookIsBrowseCallback = info->lpfn == &BrowseCallback;
  return g_record.listToReturn;
}

// Requires a zeroed buffer of 260 bytes on entry. The copy includes the terminating NUL, so
// pathToGive may hold at most 259 bytes. It writes the path even when the answer is FALSE.
BOOL WINAPI FakePath(PCIDLIST_ABSOLUTE list, LPSTR path) {
  ++g_record.pathCalls;
  EXPECT_EQ(list, g_record.listToReturn);
  for (int i = 0; i < 260; ++i) EXPECT_EQ(path[i], '\0') << "buffer not zeroed at " << i;
  std::memcpy(path, g_record.pathToGive.c_str(), g_record.pathToGive.size() + 1);
  return g_record.pathResult;
}

void WINAPI FakeFree(LPVOID memory) { g_record.freed.push_back(memory); }

// ShellExecute returns its status in the form of an HINSTANCE, so the number is cast and is no
// real handle.
HINSTANCE WINAPI FakeExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show) {
  ++g_record.executeCalls;
  g_record.owner = owner;
  g_record.verb = verb;
  g_record.file = file;
  g_record.parametersAndFolderNull = parameters == nullptr && folder == nullptr;
  g_record.show = show;
  return reinterpret_cast<HINSTANCE>(g_record.executeResult);
}

// The order follows the members of ShellApi: browse, path, free, execute.
const ShellApi kFakeApi{&FakeBrowse, &FakePath, &FakeFree, &FakeExecute};
const HWND kOwner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4321));

class BrowseForFolderWithTest : public ::testing::Test {
 protected:
  void SetUp() override { g_record = Recorder{}; }
};

// With no item list there is nothing to turn into a path and nothing to release, so neither later
// call may happen.
TEST_F(BrowseForFolderWithTest, CancelReleasesNothingAndGivesNothing) {
  g_record.listToReturn = nullptr;
  EXPECT_EQ(BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, L""), std::nullopt);
  EXPECT_EQ(g_record.browseCalls, 1);
  EXPECT_EQ(g_record.pathCalls, 0);
  EXPECT_TRUE(g_record.freed.empty());
}

TEST_F(BrowseForFolderWithTest, HandsTheDialogTheRecordWithTitleAndInitialFolderAsShiftJis) {
  BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, L"D:\\ﾃﾞｰﾀ\\表");
  EXPECT_EQ(g_record.owner, kOwner);
  EXPECT_EQ(g_record.title, kTitleBytes);
  EXPECT_EQ(g_record.initial, "D:\\\xc3\xde\xb0\xc0\\\x95\x5c");
  // The path takes 10 bytes here (3 for the drive, 4 half-width kana, a backslash, 2 for the last
  // character), so 250 zero bytes must follow.
  EXPECT_EQ(g_record.initialArea, g_record.initial + std::string(260 - g_record.initial.size(), '\0'));
  EXPECT_EQ(g_record.flags, 0u);
  EXPECT_TRUE(g_record.rootAndNameNull);
  EXPECT_TRUE(g_record.hookIsBrowseCallback);
}

// Code page 932 has no Polish letters. Such a folder is dropped whole rather than passed on with
// substitute characters, and the dialog sees the same zeroed area as for an empty one.
TEST_F(BrowseForFolderWithTest, EmptyOrUnrepresentableInitialFolderPreselectsNothing) {
  for (const std::wstring& initial : {std::wstring(), std::wstring(L"C:\\\u0141\u00f3d\u017a\\")}) {
    g_record = Recorder{};
    BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, initial);
    EXPECT_EQ(g_record.initialArea, std::string(260, '\0'));
  }
}

TEST_F(BrowseForFolderWithTest, PickedFolderComesBackAsTextAndItsListIsReleasedOnce) {
  g_record.listToReturn = reinterpret_cast<PIDLIST_ABSOLUTE>(g_fakeList);
  g_record.pathResult = TRUE;
  g_record.pathToGive = "D:\\\xc3\xde\xb0\xc0\\\x95\x5c";
  EXPECT_EQ(BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, L""),
            std::optional<std::wstring>(L"D:\\ﾃﾞｰﾀ\\表"));
  ASSERT_EQ(g_record.freed.size(), 1u);
  EXPECT_EQ(g_record.freed[0], g_fakeList);
}

// The trailing backslash must survive, since "C:" without it means the current folder on that
// drive.
TEST_F(BrowseForFolderWithTest, DriveRootComesBackUnchanged) {
  g_record.listToReturn = reinterpret_cast<PIDLIST_ABSOLUTE>(g_fakeList);
  g_record.pathResult = TRUE;
  g_record.pathToGive = "C:\\";
  EXPECT_EQ(BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, L""),
            std::optional<std::wstring>(L"C:\\"));
}

// The path call can fail for an item that is no real folder. The list still belongs to the caller
// then, so it must be released on this way out too.
TEST_F(BrowseForFolderWithTest, ItemWithoutFileSystemPathGivesNothingButIsReleased) {
  g_record.listToReturn = reinterpret_cast<PIDLIST_ABSOLUTE>(g_fakeList);
  g_record.pathResult = FALSE;
  EXPECT_EQ(BrowseForFolderWith(kFakeApi, kShiftJis, kOwner, texts::kBrowseTitle, L""), std::nullopt);
  EXPECT_EQ(g_record.pathCalls, 1);
  ASSERT_EQ(g_record.freed.size(), 1u);
  EXPECT_EQ(g_record.freed[0], g_fakeList);
}

TEST_F(BrowseForFolderWithTest, ExecuteHandsVerbAndShiftJisTargetWithoutParametersOrFolder) {
  ExecuteWith(kFakeApi, kShiftJis, kOwner, "open", L"C:\\作業\\navul.hlp", 5);
  EXPECT_EQ(g_record.executeCalls, 1);
  EXPECT_EQ(g_record.owner, kOwner);
  EXPECT_EQ(g_record.verb, "open");
  EXPECT_EQ(g_record.file, "C:\\\x8d\xec\x8b\xc6\\navul.hlp");
  EXPECT_TRUE(g_record.parametersAndFolderNull);
  EXPECT_EQ(g_record.show, 5);
}

TEST_F(BrowseForFolderWithTest, AFolderOpensWithExploreOrOpenAndAFileWithOpen) {
  struct Case {
    bool folder;
    bool withFolderTree;
    const char* verb;
    INT show;
  };
  // The folder tree flag is not used in the file case. SW_SHOWNORMAL and SW_SHOW are different
  // values, so swapping them between folders and files fails the test.
  for (const Case& c : {Case{true, true, "Explore", SW_SHOWNORMAL}, Case{true, false, "open", SW_SHOWNORMAL},
                        Case{false, false, "open", SW_SHOW}}) {
    g_record = {};
    if (c.folder) {
      OpenFolderWith(kFakeApi, kShiftJis, kOwner, L"D:\\出力\\", c.withFolderTree);
    } else {
      OpenFileWith(kFakeApi, kShiftJis, kOwner, L"C:\\作業\\navul.hlp");
    }
    EXPECT_EQ(g_record.owner, kOwner);
    EXPECT_EQ(g_record.verb, c.verb);
    EXPECT_EQ(g_record.show, c.show) << c.verb;
    EXPECT_EQ(g_record.file, c.folder ? "D:\\\x8f\x6f\x97\xcd\\" : "C:\\\x8d\xec\x8b\xc6\\navul.hlp");
  }
}

// The conversion fails before the shell is reached, so the result is false and no call is
// recorded.
TEST_F(BrowseForFolderWithTest, ExecuteOpensNothingForATargetTheCodePageCannotHold) {
  EXPECT_FALSE(ExecuteWith(kFakeApi, kShiftJis, kOwner, "Explore", L"C:\\\u0141\u00f3d\u017a\\", 1));
  EXPECT_FALSE(OpenFileWith(kFakeApi, kShiftJis, kOwner, L"C:\\\u0141\u00f3d\u017a\\navul.html"));
  EXPECT_EQ(g_record.executeCalls, 0);
}

// ShellExecute's old convention: 32 or less is an error (0 out of memory, 2 file not found, 31 no program
// for the kind, which Wine answers for a guide without a browser), more is done.
TEST_F(BrowseForFolderWithTest, AFileOpensWhenTheShellAnswersAboveThirtyTwo) {
  // 32 and 33 sit on either side of the limit: the first must give false, the second true. The
  // shell is asked exactly once either way, with no second try after an error.
  for (const INT_PTR result : {0, 2, 3, 5, 8, 26, 31, 32, 33, 42, 0x1000}) {
    g_record = {};
    g_record.executeResult = result;
    EXPECT_EQ(OpenFileWith(kFakeApi, kShiftJis, kOwner, L"C:\\作業\\navul.html"), result > 32) << result;
    EXPECT_EQ(g_record.executeCalls, 1);
  }
}

}  // namespace
}  // namespace navul::win32
