// The main and error list windows in-process, with recording events: what a click, a key or a set
// value raises, and what the controls hold.

#include <gtest/gtest.h>

#include <windows.h>

#include "core/texts.h"
#include "e2e_driver.h"
#include "platform/win32/windows/desktop.h"
#include "platform/win32/windows/message_loop.h"
#include "wine_setup.h"

namespace navul::win32 {
namespace {

using test::FindControl;

struct MainRecorder : MainEvents {
  std::vector<std::string> calls;
  void Command1_Click() override { calls.push_back("Command1_Click"); }
  void Command2_Click() override { calls.push_back("Command2_Click"); }
  void Command3_Click() override { calls.push_back("Command3_Click"); }
  void Command4_Click() override { calls.push_back("Command4_Click"); }
  void Check2_Click() override { calls.push_back("Check2_Click"); }
  void Form_QueryUnload() override { calls.push_back("Form_QueryUnload"); }
};

struct ErrorRecorder : ErrorEvents {
  std::vector<std::string> calls;
  void Command1_Click() override { calls.push_back("Command1_Click"); }
  void Form_QueryUnload() override { calls.push_back("Form_QueryUnload"); }
};

class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::PrepareWineDesktop(); }
  Windows() : desktop_(GetModuleHandleW(nullptr)) {}

  // Posts the key to the control and lets the window handle it as the program's loop does.
  void Key(HWND control, UINT key) {
    test::PostKey(control, key);
    desktop_.ProcessPendingMessages();
  }

  Win32Desktop desktop_;
};

TEST_F(Windows, ButtonsAndCloseRequestsRaiseTheirEvents) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  HWND window = static_cast<HWND>(view->Handle());
  SendMessageW(FindControl(window, L"Button", texts::kOk), BM_CLICK, 0, 0);
  SendMessageW(FindControl(window, L"Button", texts::kCancel), BM_CLICK, 0, 0);
  SendMessageW(FindControl(window, L"Button", texts::kBrowse), BM_CLICK, 0, 0);
  SendMessageW(FindControl(window, L"Button", texts::kClearHistory), BM_CLICK, 0, 0);
  SendMessageW(window, WM_CLOSE, 0, 0);
  SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"Command1_Click", "Command2_Click", "Command3_Click",
                                                    "Command4_Click", "Form_QueryUnload", "Form_QueryUnload"}));
  EXPECT_TRUE(IsWindow(window)) << "a close request never destroys the window by itself";
}

TEST_F(Windows, EnterPressesOkFromTheComboBoxAndEscapeDoesNothing) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  view->Show();
  HWND window = static_cast<HWND>(view->Handle());
  HWND edit = FindControl(FindControl(window, L"ComboBox"), L"Edit");
  HWND check1 = FindControl(window, L"Button", texts::kMakeFolderOption);
  Key(edit, VK_ESCAPE);
  Key(check1, VK_ESCAPE);
  EXPECT_TRUE(events.calls.empty());
  Key(edit, VK_RETURN);
  EXPECT_EQ(events.calls, std::vector<std::string>{"Command1_Click"});
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(Windows, SettingACheckBoxRaisesItsClickOnlyOnAChangeAndRefusesValuesAboveTwo) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  CheckBox& check2 = view->Check2();
  EXPECT_TRUE(check2.SetValue(0));
  EXPECT_TRUE(events.calls.empty()) << "no change, no click";
  EXPECT_TRUE(check2.SetValue(1));
  EXPECT_TRUE(check2.SetValue(1));
  EXPECT_TRUE(check2.SetValue(2));
  EXPECT_EQ(check2.Value(), 2);
  EXPECT_FALSE(check2.SetValue(3));
  EXPECT_FALSE(check2.SetValue(-1));
  EXPECT_EQ(check2.Value(), 2);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"Check2_Click", "Check2_Click"}));
  // Check1 and Check3 have no click handler of their own.
  EXPECT_TRUE(view->Check1().SetValue(1));
  EXPECT_TRUE(view->Check3().SetValue(2));
  EXPECT_EQ(events.calls.size(), 2u);
}

TEST_F(Windows, AUserClickTogglesBetweenClearedAndCheckedOnly) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  HWND window = static_cast<HWND>(view->Handle());
  HWND box = FindControl(window, L"Button", texts::kOpenFolderOption);
  struct Step {
    int before;
    int after;
  };
  for (const Step step : {Step{0, 1}, Step{1, 0}, Step{2, 1}}) {
    view->Check2().SetValue(step.before);
    events.calls.clear();
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(view->Check2().Value(), step.after) << step.before;
    EXPECT_EQ(events.calls, std::vector<std::string>{"Check2_Click"});
  }
}

TEST_F(Windows, CheckBoxesStartClearedWithCheck3Disabled) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  EXPECT_EQ(view->Check1().Value(), 0);
  EXPECT_EQ(view->Check2().Value(), 0);
  EXPECT_EQ(view->Check3().Value(), 0);
  EXPECT_TRUE(view->Check1().Enabled());
  EXPECT_TRUE(view->Check2().Enabled());
  EXPECT_FALSE(view->Check3().Enabled());
  view->Check3().SetEnabled(true);
  EXPECT_TRUE(view->Check3().Enabled());
}

TEST_F(Windows, TheComboBoxKeepsItsItemsInTheOrderAddedAndClearEmptiesTheText) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  ComboBox& combo = view->Combo1();
  EXPECT_EQ(combo.Text(), L"");
  for (const wchar_t* item : {L"Z:\\z\\", L"A:\\a\\", L"M:\\解凍\\"}) combo.Append(item);
  EXPECT_EQ(combo.Items(), (std::vector<std::wstring>{L"Z:\\z\\", L"A:\\a\\", L"M:\\解凍\\"}));
  combo.SetText(L"A:\\a\\");
  EXPECT_EQ(combo.Text(), L"A:\\a\\");
  combo.SetText(L"typed");
  EXPECT_EQ(combo.Text(), L"typed");
  combo.Clear();
  EXPECT_TRUE(combo.Items().empty());
  EXPECT_EQ(combo.Text(), L"");
}

TEST_F(Windows, ControlsUseTheDefaultGuiFont) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  HWND window = static_cast<HWND>(view->Handle());
  const auto gui = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  int controls = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++controls) {
    EXPECT_EQ(SendMessageW(child, WM_GETFONT, 0, 0), gui);
  }
  EXPECT_EQ(controls, 10);
}

TEST_F(Windows, ShowCentresTheWindowWithTheFocusInTheComboBox) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  HWND window = static_cast<HWND>(view->Handle());
  EXPECT_FALSE(IsWindowVisible(window)) << "made hidden";
  view->Show();
  EXPECT_TRUE(IsWindowVisible(window));
  HWND focus = GetFocus();
  EXPECT_EQ(GetParent(focus), FindControl(window, L"ComboBox"));
  view->Hide();
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(Windows, TheErrorListKeepsLinesInOrderInItsJapaneseFont) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsWindowVisible(window));
  view->AppendLine(L"書庫ファイルではない-C:\\dl\\z.txt");
  view->AppendLine(L"原因不明のエラー");
  view->AppendLine(L"書庫ファイルではない-C:\\dl\\a.txt");
  EXPECT_FALSE(IsWindowVisible(window)) << "appending never shows it";
  HWND list = FindControl(window, L"ListBox");
  EXPECT_EQ(test::ListItems(list), (std::vector<std::wstring>{L"書庫ファイルではない-C:\\dl\\z.txt",
                                                             L"原因不明のエラー",
                                                             L"書庫ファイルではない-C:\\dl\\a.txt"}));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, texts::kGothicFont);
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(font.lfHeight, -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
  HWND ok = FindControl(window, L"Button", texts::kOk);
  EXPECT_EQ(SendMessageW(ok, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));

  view->Show();
  EXPECT_TRUE(IsWindowVisible(window));
  Key(list, VK_RETURN);
  Key(list, VK_ESCAPE);
  EXPECT_TRUE(events.calls.empty()) << "the button is not the default one";
  SetFocus(ok);
  Key(ok, VK_RETURN);
  SendMessageW(ok, BM_CLICK, 0, 0);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"Command1_Click", "Command1_Click", "Form_QueryUnload"}));
}

// This test program carries the program's resources, so the windows find their icons as in navul.exe.
SIZE IconSize(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return SIZE{0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return SIZE{bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

TEST_F(Windows, EachWindowHasItsOwnIcon) {
  MainRecorder mainEvents;
  ErrorRecorder errorEvents;
  auto main = desktop_.CreateMainWindow(mainEvents);
  auto errors = desktop_.CreateErrorWindow(errorEvents);
  HWND mainWindow = static_cast<HWND>(main->Handle());
  HWND errorWindow = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  const auto mainIcon = reinterpret_cast<HICON>(GetClassLongPtrW(mainWindow, GCLP_HICON));
  const auto errorIcon = reinterpret_cast<HICON>(GetClassLongPtrW(errorWindow, GCLP_HICON));
  const SIZE mainSize = IconSize(mainIcon);
  EXPECT_EQ(mainSize.cx, 32);
  EXPECT_EQ(mainSize.cy, 32);
  EXPECT_EQ(IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(mainWindow, GCLP_HICONSM))).cx, 16);
  EXPECT_EQ(IconSize(errorIcon).cx, 32);
  EXPECT_EQ(IconSize(reinterpret_cast<HICON>(GetClassLongPtrW(errorWindow, GCLP_HICONSM))).cx, 16);
  EXPECT_NE(mainIcon, errorIcon);
}

TEST_F(Windows, MoreLinesThanFitScrollVerticallyAndNoneIsDropped) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  const std::wstring wide(300, L'長');
  for (int i = 0; i < 60; ++i) view->AppendLine(std::to_wstring(i) + L"-" + wide);
  view->Show();
  HWND list = FindControl(window, L"ListBox");
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 60);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL) << "a wide line is cut at the edge";
  EXPECT_EQ(test::ListItems(list).back(), L"59-" + wide);
}

TEST_F(Windows, AHiddenErrorListLeavesTheSystemsEndToTheMainWindow) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, 0));
  EXPECT_TRUE(events.calls.empty());
  view->Show();
  SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
  EXPECT_EQ(events.calls, std::vector<std::string>{"Form_QueryUnload"});
}

}  // namespace
}  // namespace navul::win32
