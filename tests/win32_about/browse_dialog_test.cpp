// The system's folder dialog, opened for real: its title text, the preselected folder, Cancel and OK.
// A second thread plays the user: it finds the dialog, reads it and presses a button.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "platform/win32/about/shell.h"

namespace navul::win32 {
namespace {

struct Seen {
  bool found = false;
  std::vector<std::wstring> statics;
  std::wstring selected;  // the tree's selected item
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

std::wstring SelectedTreeItem(HWND dialog) {
  HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
  if (!tree) return {};
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return {};
  wchar_t text[260] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = 260;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Waits for the dialog, gives the hook time to preselect (until expectSelected shows, when given),
// notes what it shows, then presses the button.
std::thread User(Seen& seen, int button, const std::wstring& expectSelected) {
  return std::thread([&seen, button, expectSelected] {
    HWND dialog = nullptr;
    for (int i = 0; i < 300 && !dialog; ++i) {
      dialog = FindDialog();
      if (!dialog) Sleep(50);
    }
    if (!dialog) return;
    for (int i = 0; i < 60; ++i) {
      Sleep(50);
      if (!expectSelected.empty() && SelectedTreeItem(dialog) == expectSelected) break;
      if (expectSelected.empty() && i >= 10) break;
    }
    seen.found = true;
    seen.selected = SelectedTreeItem(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[32] = {};
      GetClassNameW(child, name, 32);
      if (_wcsicmp(name, L"Static") == 0) seen.statics.push_back(WindowText(child));
    }
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  });
}

std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t longTemp[MAX_PATH];
  GetLongPathNameW(temp, longTemp, MAX_PATH);
  std::wstring folder = std::wstring(longTemp) + name;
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
  std::thread user = User(seen, IDCANCEL, L"");
  const std::optional<std::wstring> picked = shell.BrowseForFolder(nullptr, texts::kBrowseTitle, L"");
  user.join();
  ASSERT_TRUE(seen.found) << "the folder dialog did not open";
  EXPECT_EQ(picked, std::nullopt);
  bool titled = false;
  for (const std::wstring& text : seen.statics) titled = titled || text == texts::kBrowseTitle;
  EXPECT_TRUE(titled) << "no static text holds the title";
}

TEST(BrowseDialog, PreselectsTheInitialFolderAndOkGivesItsPath) {
  const std::wstring folder = TempFolder(L"NAVUL参照テスト");
  Win32Shell shell;
  Seen seen;
  std::thread user = User(seen, IDOK, L"NAVUL参照テスト");
  const std::optional<std::wstring> picked = shell.BrowseForFolder(nullptr, texts::kBrowseTitle, folder);
  user.join();
  ASSERT_TRUE(seen.found) << "the folder dialog did not open";
  EXPECT_EQ(seen.selected, L"NAVUL参照テスト");
  ASSERT_TRUE(picked.has_value());
  EXPECT_TRUE(SameFolder(*picked, folder)) << "picked " << testing::PrintToString(*picked);
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace navul::win32
