// The system's folder dialog, opened for real: its title text, the preselected folder, Cancel and OK.
// A second thread plays the user: it finds the dialog, reads it and presses a button.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "platform/win32/ui/win32_shell.h"

namespace navul::win32 {
namespace {

struct Seen {
  bool found = false;
  std::vector<std::wstring> statics;
};

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (process == search->process && IsWindowVisible(window) && wcscmp(name, L"#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialog() {
  Search search{GetCurrentProcessId(), nullptr};
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits for the dialog, notes its static texts, then presses the button. It leaves the tree alone:
// asking the tree for item texts while the dialog walks to the initial folder upsets the walk
// under Wine. The button's message waits in the queue until the dialog has finished opening, so
// what OK gives back is what the hook preselected.
std::thread User(Seen& seen, int button) {
  return std::thread([&seen, button] {
    HWND dialog = nullptr;
    for (int i = 0; i < 300 && !dialog; ++i) {
      dialog = FindDialog();
      if (!dialog) Sleep(50);
    }
    if (!dialog) return;
    seen.found = true;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[32] = {};
      GetClassNameW(child, name, 32);
      if (_wcsicmp(name, L"Static") == 0) seen.statics.push_back(WindowText(child));
    }
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  });
}

// A folder that nothing else in the test run changes, nor its parent: Wine's dialog loses its way
// to the initial folder when a folder beside one on the way comes or goes at that moment (the
// other tests make and remove their scratch folders in the temporary folder all the time).
std::wstring QuietFolder(const wchar_t* name) {
  const std::wstring folder = std::wstring(L"C:\\") + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

bool SameFolder(std::wstring a, std::wstring b) {
  while (!a.empty() && a.back() == L'\\') a.pop_back();
  while (!b.empty() && b.back() == L'\\') b.pop_back();
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

TEST(BrowseDialog, ShowsItsTitleAndCancelGivesNothing) {
  Win32Shell shell;
  Seen seen;
  std::thread user = User(seen, IDCANCEL);
  const std::optional<std::wstring> picked = shell.BrowseForFolder(nullptr, texts::kBrowseTitle, L"");
  user.join();
  ASSERT_TRUE(seen.found) << "the folder dialog did not open";
  EXPECT_EQ(picked, std::nullopt);
  bool titled = false;
  for (const std::wstring& text : seen.statics) titled = titled || text == texts::kBrowseTitle;
  EXPECT_TRUE(titled) << "no static text holds the title";
}

TEST(BrowseDialog, PreselectsTheInitialFolderAndOkGivesItsPath) {
  const std::wstring folder = QuietFolder(L"NAVUL参照テスト");
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      << testing::PrintToString(folder);
  Win32Shell shell;
  std::optional<std::wstring> picked;
  // Once more if the first folder made in a fresh Wine prefix was still settling.
  for (int attempt = 0; attempt < 3 && !(picked && SameFolder(*picked, folder)); ++attempt) {
    Seen seen;
    std::thread user = User(seen, IDOK);
    picked = shell.BrowseForFolder(nullptr, texts::kBrowseTitle, folder);
    user.join();
    ASSERT_TRUE(seen.found) << "the folder dialog did not open";
  }
  ASSERT_TRUE(picked.has_value());
  EXPECT_TRUE(SameFolder(*picked, folder)) << "picked " << testing::PrintToString(*picked);
}

}  // namespace
}  // namespace navul::win32
