// The main and error list windows in-process, with recording events: what a click, a key or a set
// value raises, and what the controls hold.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

#include "core/error_lines.h"
#include "core/shown_line.h"
#include "core/texts.h"
#include "e2e_driver.h"
#include "platform/win32/ui/win32_desktop.h"
#include "platform/win32/ui/message_loop.h"
#include "wine_setup.h"

namespace navul::win32 {
namespace {

using test::FindControl;

// Every event appends its own name, so one vector comparison checks which events came, how often
// and in what order. The tests declare the recorder before the view, so the view, destroyed first,
// never outlives the object that its events go to.
struct MainRecorder : MainEvents {
  std::vector<std::string> calls;
  void OnOk() override { calls.push_back("OnOk"); }
  void OnCancel() override { calls.push_back("OnCancel"); }
  void OnBrowse() override { calls.push_back("OnBrowse"); }
  void OnClearHistory() override { calls.push_back("OnClearHistory"); }
  void OnOpenFolderBoxClicked() override { calls.push_back("OnOpenFolderBoxClicked"); }
  void OnClose() override { calls.push_back("OnClose"); }
};

struct ErrorRecorder : ErrorEvents {
  std::vector<std::string> calls;
  void OnOk() override { calls.push_back("OnOk"); }
  void OnClose() override { calls.push_back("OnClose"); }
};

// GoogleTest builds a new fixture for each test, so each one starts with its own desktop_ and none
// of the windows it makes are carried over in a member. The view is a local of the test body and
// is gone before desktop_ is.
class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::PrepareWineDesktop(); }
  Windows() : desktop_(GetModuleHandleW(nullptr)) {}

  // Posts the key to the control and lets the window handle it as the program's loop does.
  void Key(HWND control, UINT key) {
    // The key is posted, not sent: a sent message goes straight to the control's window procedure
    // and would skip what the loop does with a key before dispatching it. The queue is emptied
    // before Key returns, so a test can check the recorder on its next line.
    test::PostKey(control, key);
    desktop_.ProcessPendingMessages();
  }

  Win32Desktop desktop_;
};

// SendMessageW returns only after the window has handled the message, so the events are recorded
// without running a loop. Six messages give six names: the last two are both OnClose, one for
// WM_CLOSE and one for WM_QUERYENDSESSION. The window is never shown here, so a hidden main window
// answers the end of the session too.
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
  EXPECT_EQ(events.calls,
            (std::vector<std::string>{"OnOk", "OnCancel", "OnBrowse", "OnClearHistory", "OnClose", "OnClose"}));
  EXPECT_TRUE(IsWindow(window)) << "a close request never destroys the window by itself";
}

TEST_F(Windows, EnterPressesOkFromTheComboBoxAndEscapeDoesNothing) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  view->Show();
  HWND window = static_cast<HWND>(view->Handle());
  // The keys must go to the edit control, a child of the combo box, since that is the window that
  // has the focus while the user types. Hence the search in two steps.
  HWND edit = FindControl(FindControl(window, L"ComboBox"), L"Edit");
  HWND check1 = FindControl(window, L"Button", texts::kMakeFolderOption);
  Key(edit, VK_ESCAPE);
  Key(check1, VK_ESCAPE);
  EXPECT_TRUE(events.calls.empty());
  // Enter comes after the check that Escape raised nothing from either control, so the single OnOk
  // can only come from this key. The event alone does not hide the window, as the last check
  // shows.
  Key(edit, VK_RETURN);
  EXPECT_EQ(events.calls, std::vector<std::string>{"OnOk"});
  EXPECT_TRUE(IsWindowVisible(window));
}

// Traced from the starting value 0: setting 0 raises nothing, 1 raises a click, 1 again raises
// nothing, and 2 raises the second click. 3 and -1 return false and leave both the value 2 and the
// two recorded clicks as they were.
TEST_F(Windows, SettingACheckBoxRaisesItsClickOnlyOnAChangeAndRefusesValuesAboveTwo) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  CheckBox& check2 = view->OpenFolderBox();
  EXPECT_TRUE(check2.SetValue(0));
  EXPECT_TRUE(events.calls.empty()) << "no change, no click";
  EXPECT_TRUE(check2.SetValue(1));
  EXPECT_TRUE(check2.SetValue(1));
  EXPECT_TRUE(check2.SetValue(2));
  EXPECT_EQ(check2.Value(), 2);
  EXPECT_FALSE(check2.SetValue(3));
  EXPECT_FALSE(check2.SetValue(-1));
  EXPECT_EQ(check2.Value(), 2);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"OnOpenFolderBoxClicked", "OnOpenFolderBoxClicked"}));
  // Check1 and Check3 have no click handler of their own.
  EXPECT_TRUE(view->MakeFolderBox().SetValue(1));
  EXPECT_TRUE(view->FolderTreeBox().SetValue(2));
  // The count is still the two clicks of the box above, so changing the other two boxes added
  // none.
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
  // The value 2 can be set by code but not reached by a click: from 2 a click leads to 1, not to
  // 0. The steps run on the same box, each starting from what the one before left.
  for (const Step step : {Step{0, 1}, Step{1, 0}, Step{2, 1}}) {
    view->OpenFolderBox().SetValue(step.before);
    // SetValue raises a click of its own when it changes the box. Here that happens in the third
    // step, where the box goes from 0 to 2; without the clearing that step would record two
    // events.
    events.calls.clear();
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(view->OpenFolderBox().Value(), step.after) << step.before;
    EXPECT_EQ(events.calls, std::vector<std::string>{"OnOpenFolderBoxClicked"});
  }
}

TEST_F(Windows, CheckBoxesStartClearedWithCheck3Disabled) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  EXPECT_EQ(view->MakeFolderBox().Value(), 0);
  EXPECT_EQ(view->OpenFolderBox().Value(), 0);
  EXPECT_EQ(view->FolderTreeBox().Value(), 0);
  EXPECT_TRUE(view->MakeFolderBox().Enabled());
  EXPECT_TRUE(view->OpenFolderBox().Enabled());
  EXPECT_FALSE(view->FolderTreeBox().Enabled());
  view->FolderTreeBox().SetEnabled(true);
  EXPECT_TRUE(view->FolderTreeBox().Enabled());
}

TEST_F(Windows, TheComboBoxKeepsItsItemsInTheOrderAddedAndClearEmptiesTheText) {
  MainRecorder events;
  auto view = desktop_.CreateMainWindow(events);
  ComboBox& combo = view->DestinationBox();
  EXPECT_EQ(combo.Text(), L"");
  // The items are added out of alphabetical order, so a combo box that sorts would fail the
  // comparison. One of them has characters outside ASCII, to show that the text survives the round
  // trip.
  for (const wchar_t* item : {L"Z:\\z\\", L"A:\\a\\", L"M:\\解凍\\"}) combo.Append(item);
  EXPECT_EQ(combo.Items(), (std::vector<std::wstring>{L"Z:\\z\\", L"A:\\a\\", L"M:\\解凍\\"}));
  combo.SetText(L"A:\\a\\");
  EXPECT_EQ(combo.Text(), L"A:\\a\\");
  // The text need not be one of the items: a folder typed by hand must be kept as well as one
  // chosen from the list.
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
  // The walk covers the direct children only, so the edit inside the combo box is not counted. The
  // count checked after the loop keeps the test from passing on a window without controls, and has
  // to change when a control is added or removed.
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
  // A combo box passes the focus on to its edit control, so it is the parent of the focused window
  // that must be the combo box.
  EXPECT_EQ(GetParent(focus), FindControl(window, L"ComboBox"));
  view->Hide();
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(Windows, TheErrorListKeepsLinesInOrderInItsJapaneseFont) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  // The window is looked up by class and caption; FindWindowW finds top-level windows even while
  // they are hidden, as this one is until Show.
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsWindowVisible(window));
  // The order z, unknown, a is not alphabetical, so a list box with sorting turned on would fail
  // the comparison below.
  view->AppendLine(L"書庫ファイルではない-C:\\dl\\z.txt");
  view->AppendLine(L"原因不明のエラー");
  view->AppendLine(L"書庫ファイルではない-C:\\dl\\a.txt");
  EXPECT_FALSE(IsWindowVisible(window)) << "appending never shows it";
  HWND list = FindControl(window, L"ListBox");
  EXPECT_EQ(test::ListItems(list),
            (std::vector<std::wstring>{L"書庫ファイルではない-C:\\dl\\z.txt", L"原因不明のエラー",
                                       L"書庫ファイルではない-C:\\dl\\a.txt"}));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, texts::kGothicFont);
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  HDC screen = GetDC(nullptr);
  // A negative lfHeight asks for a character height, not a cell height. 12 points at 96 DPI give
  // -MulDiv(12, 96, 72) = -16.
  EXPECT_EQ(font.lfHeight, -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
  HWND ok = FindControl(window, L"Button", texts::kOk);
  EXPECT_EQ(SendMessageW(ok, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));

  view->Show();
  EXPECT_TRUE(IsWindowVisible(window));
  Key(list, VK_RETURN);
  Key(list, VK_ESCAPE);
  EXPECT_TRUE(events.calls.empty()) << "the button is not the default one";
  // Enter reaches OK only while the button itself has the focus. The key gives the first OnOk and
  // BM_CLICK the second; WM_CLOSE then gives OnClose.
  SetFocus(ok);
  Key(ok, VK_RETURN);
  SendMessageW(ok, BM_CLICK, 0, 0);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"OnOk", "OnOk", "OnClose"}));
}

// This test program carries the program's resources, so the windows find their icons as in navul.exe.
SIZE IconSize(HICON icon) {
  ICONINFO info{};
  // A missing icon gives 0 by 0, so the caller's size check fails with a plain message.
  if (!icon || !GetIconInfo(icon, &info)) return SIZE{0, 0};
  BITMAP bitmap{};
  // An icon without a colour bitmap keeps its two masks in one bitmap, one above the other. A 32
  // by 32 icon then has a mask of 32 by 64, which is why the height is halved below.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo makes new bitmaps for the caller, who has to delete them; the icon itself is left
  // alone.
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
  // The icons are read from the window classes, large and small apart. The two large handles can
  // differ only because each window has a class of its own.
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
  // The list box sets this style bit while its scroll bar is shown, so it tells that 60 lines did
  // not fit. The test with four lines relies on the same bit being clear.
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL) << "a wide line is cut at the edge";
  EXPECT_EQ(test::ListItems(list).back(), L"59-" + wide);
}

// The list's client area as it paints itself into a bitmap, one COLORREF-like value per pixel.
struct Picture {
  // Pixels are stored row by row from the top left, without padding: pixel (x, y) is at y * width
  // + x.
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  // The box is cut at the right and bottom edges of the picture only, so its left and top must not
  // be negative. Two results are equal only when the boxes hold the same number of pixels with the
  // same values; a box wholly below the picture gives an empty vector.
  std::vector<DWORD> Row(const RECT& box) const {
    std::vector<DWORD> row;
    for (LONG y = box.top; y < box.bottom && y < height; ++y) {
      for (LONG x = box.left; x < box.right && x < width; ++x) row.push_back(pixels[y * width + x]);
    }
    return row;
  }
};

Picture Print(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  Picture picture{client.right, client.bottom, {}};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  // A negative height makes the bitmap top-down, so its first pixel is the top left one, as
  // Picture expects. With 32 bits a pixel the rows need no padding and can be copied in one piece.
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // The control paints into the given DC, not onto the screen, so the picture does not depend on
  // the window being visible or uncovered.
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  // GDI may hold drawing calls back in a batch; they must be finished before the bitmap's memory
  // is read directly. The pixels are then copied, since that memory goes away with the bitmap.
  GdiFlush();
  const auto* first = static_cast<const DWORD*>(bits);
  picture.pixels.assign(first, first + picture.width * picture.height);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return picture;
}

// The rectangle is in the list's client coordinates, the same as those of Picture, so it can be
// passed to Row unchanged.
RECT ItemRect(HWND list, int index) {
  RECT box{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&box));
  return box;
}

// A callback for EnumThreadWindows: TRUE goes on to the next window and FALSE stops at the first
// tooltip. If there is none, the caller's handle stays null.
BOOL CALLBACK FindTooltip(HWND candidate, LPARAM found) {
  wchar_t className[64] = {};
  GetClassNameW(candidate, className, 64);
  if (lstrcmpiW(className, TOOLTIPS_CLASSW) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = candidate;
  return FALSE;
}

// Any pixel that differs from the first counts as ink, so an area of one colour gives false. An
// empty row gives false too, because front() is only reached from within the search.
bool HasInk(const std::vector<DWORD>& row) {
  return std::any_of(row.begin(), row.end(), [&](DWORD pixel) { return pixel != row.front(); });
}

// The width of a text in the font chosen in dc.
TextWidth WidthIn(HDC dc) {
  // The function keeps the DC's handle, not its font: a call measures with the font that is
  // selected in dc at that moment.
  return [dc](std::wstring_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
}

// The rows drawn into a bitmap of the list's size, as the list draws an item of them at top: one
// pixel in, each row under the other, on the window's colour.
Picture Drawn(HWND list, const std::vector<std::wstring>& rows, int top, int rowHeight) {
  RECT client{};
  GetClientRect(list, &client);
  Picture picture{client.right, client.bottom, {}};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // With ETO_OPAQUE and no text, this call only fills the rectangle with the background colour set
  // above.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, L"", 0, nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With top 16 and a row height of 16, two rows are drawn at y 16 and y 32, both at x 1.
    ExtTextOutW(dc, 1, top + static_cast<int>(i) * rowHeight, ETO_CLIPPED, &client, rows[i].c_str(),
                static_cast<UINT>(rows[i].size()), nullptr);
  }
  GdiFlush();
  const auto* first = static_cast<const DWORD*>(bits);
  picture.pixels.assign(first, first + picture.width * picture.height);
  // The old font and bitmap go back first, since a bitmap cannot be deleted while it is selected
  // in a DC. The font belongs to the list and is not deleted.
  SelectObject(dc, oldFont);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return picture;
}

// The checks follow a line from the stored text through item heights, row texts and painted pixels
// to the tooltip and the clipboard. They share the item rectangles and the selection, so their
// order matters.
TEST_F(Windows, ALineTooLongForTheListTakesRowsItsCauseOverItsPathAndTheListKeepsTheWholeLine) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  std::wstring folder = L"C:\\Users\\利用者\\Downloads";
  for (int i = 0; i < 5; ++i) folder += L"\\とても長いフォルダの名前" + std::to_wstring(i);
  const std::wstring shortLine = L"書庫ファイルではない-C:\\dl\\a.txt";
  const std::wstring longLine = L"フォルダを作成できない-" + folder + L"\\最後の書庫.zip";
  const std::wstring noPath = texts::kUnknownError;
  // The longest words, with a file name of 40 characters.
  const std::wstring longCause =
      ExtractionFailedLine("unarj32j", 0x8006, folder + L"\\project-archive_2026-12-31_final-v02.arj");
  // The order fixes the indexes used below: 0 fits, 1 is long, 2 has no path and 3 has the longest
  // words.
  const std::vector<std::wstring> lines{shortLine, longLine, noPath, longCause};
  for (const std::wstring& line : lines) view->AppendLine(line);
  HWND list = FindControl(window, L"ListBox");
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
  // Variable owner drawing lets items differ in height, and LBS_HASSTRINGS makes the list itself
  // keep the text, so reading an item back gives the full line and not the rows shown.
  EXPECT_EQ(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS),
            static_cast<DWORD>(LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS));
  EXPECT_EQ(test::ListItems(list), lines) << "kept whole";

  // A plain list of the same size, font and lines, as the reference for what the system draws.
  RECT client{};
  GetClientRect(list, &client);
  const RECT outer = test::RectInParent(list);
  // Made without WS_VISIBLE, this list is seen only by Print. It has no LBS_SORT, so its indexes
  // match those of the real list.
  HWND plain = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"LISTBOX", L"", WS_CHILD | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, 0,
      outer.right - outer.left, outer.bottom - outer.top, window, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(plain);
  SendMessageW(plain, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
  for (const std::wstring& line : lines) SendMessageW(plain, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));

  // A line that fits is one row, as tall as the plain list's item; the long line two rows, its cause
  // and its path; the longest words take a row more.
  const auto height = [](HWND of, int index) {
    return static_cast<int>(SendMessageW(of, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
  };
  const int row = height(plain, 0);
  // Guards the multiples below: a failed query gives LB_ERR, which is -1, and a height of 0 would
  // make 2 * row and 3 * row the same as one row.
  ASSERT_GT(row, 10);
  EXPECT_EQ(height(list, 0), row);
  EXPECT_EQ(height(list, 1), 2 * row);
  EXPECT_EQ(height(list, 2), row) << "a line without a path stays one row";
  EXPECT_EQ(height(list, 3), 3 * row);
  // With a row of 16 pixels the items lie at 0 to 16, 16 to 48, 48 to 64 and 64 to 112.
  const RECT shortRow = ItemRect(list, 0), longRow = ItemRect(list, 1), noPathRow = ItemRect(list, 2),
             causeRow = ItemRect(list, 3);
  EXPECT_EQ(longRow.bottom - longRow.top, 2 * row);
  EXPECT_EQ(noPathRow.top, longRow.bottom);

  // The rows: within the list less its scroll bar (not shown with so few lines), the whole cause, then
  // the path, its file name whole.
  ASSERT_FALSE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
  // While the bar is hidden the client area includes its place, so its width is taken off here. A
  // client width of 400 and a bar of 17 leave 400 - 17 - 2 = 381.
  const int width = static_cast<int>(client.right) - GetSystemMetrics(SM_CXVSCROLL) - 2;
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  const TextWidth widthOf = WidthIn(dc);
  const std::vector<std::wstring> longRows = ShownRows(longLine, width, widthOf);
  const std::vector<std::wstring> causeRows = ShownRows(longCause, width, widthOf);
  SIZE cause{};
  // The cause ends with the first hyphen, which stays part of it. In longLine the hyphen is at
  // index 11, so the first 12 characters are taken.
  const std::wstring causeText = longLine.substr(0, longLine.find(L'-') + 1);
  GetTextExtentPoint32W(dc, causeText.c_str(), static_cast<int>(causeText.size()), &cause);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  ASSERT_EQ(longRows.size(), 2u);
  EXPECT_EQ(longRows[0], causeText);
  EXPECT_TRUE(longRows[1].starts_with(L"\u3000C:\\Users")) << "the path, indented";
  EXPECT_TRUE(longRows[1].ends_with(L"\\最後の書庫.zip"));
  ASSERT_EQ(causeRows.size(), 3u);
  // The second row of the cause starts with one character of indent, which substr(1) drops before
  // the two rows are joined and compared with the original words.
  EXPECT_EQ(causeRows[0] + causeRows[1].substr(1), longCause.substr(0, longCause.find(L'-') + 1));
  EXPECT_TRUE(causeRows[2].ends_with(L"\\project-archive_2026-12-31_final-v02.arj"));
  for (const std::wstring& shown : {longRows[0], longRows[1], causeRows[0], causeRows[1], causeRows[2]}) {
    EXPECT_LE(widthOf(shown), width);
  }

  // The first two pictures are taken before any item is selected, the next two with item 0
  // selected. Pictures are copies, so they can be compared after the plain list is destroyed.
  const Picture ours = Print(list);
  const Picture theirs = Print(plain);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  SendMessageW(plain, LB_SETCURSEL, 0, 0);
  const Picture oursSelected = Print(list);
  const Picture theirsSelected = Print(plain);
  // Selecting -1 clears the selection. The first WM_COPY below expects every line, which it gives
  // only while none is selected.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  DestroyWindow(plain);
  // Without this check, two blank pictures would count as equal and the comparisons would prove
  // nothing.
  ASSERT_TRUE(HasInk(ours.Row(shortRow)));
  EXPECT_TRUE(ours.Row(shortRow) == theirs.Row(shortRow)) << "a line that fits keeps its pixels";
  EXPECT_TRUE(oursSelected.Row(shortRow) == theirsSelected.Row(shortRow)) << "selected too";
  EXPECT_TRUE(oursSelected.Row(shortRow) != ours.Row(shortRow));
  // The cause is drawn as the plain list draws it; the path under it, as the rows say.
  RECT causePart = longRow;
  // The text starts one pixel in, so a cause 190 pixels wide ends at 191. Past that the plain list
  // goes on with the path on the same row, while this list has moved it to the next, so only this
  // part can match.
  causePart.right = causePart.left + 1 + cause.cx;
  causePart.bottom = causePart.top + row;
  EXPECT_TRUE(ours.Row(causePart) == theirs.Row(causePart));
  const Picture expected = Drawn(list, longRows, longRow.top, row);
  EXPECT_TRUE(ours.Row(longRow) == expected.Row(longRow)) << "both rows";
  RECT pathPart = longRow;
  pathPart.top += row;
  EXPECT_TRUE(HasInk(ours.Row(pathPart)));
  const Picture expectedCause = Drawn(list, causeRows, causeRow.top, row);
  EXPECT_TRUE(ours.Row(causeRow) == expectedCause.Row(causeRow)) << "all three rows";
  // The line without a path, under the long one, is drawn as the plain list draws it, one row lower.
  RECT plainNoPath = noPathRow;
  // The long line takes one row in the plain list and two in ours. With rows of 16 pixels, the
  // line after it is at 32 there and at 48 here.
  OffsetRect(&plainNoPath, 0, -row);
  const std::vector<DWORD> oursNoPath = ours.Row(noPathRow), theirsNoPath = theirs.Row(plainNoPath);
  EXPECT_TRUE(oursNoPath == theirsNoPath);

  // The tooltip of the line under the mouse is the whole line, in rows within the monitor's work area.
  HWND tip = nullptr;
  // A tooltip is a top-level window owned by the error window, not its child, so it is looked for
  // among the thread's windows.
  EnumThreadWindows(GetCurrentThreadId(), &FindTooltip, reinterpret_cast<LPARAM>(&tip));
  ASSERT_TRUE(tip);
  EXPECT_EQ(GetWindow(tip, GW_OWNER), window);
  // Moves the mouse to 5 pixels from the item's left edge at half its height, then reads the text
  // the tooltip holds for the list. The tool is named by the pair of parent window and list
  // handle. The buffer starts as all NULs, so if nothing is written the result is an empty string.
  const auto tipText = [&](const RECT& at) {
    SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(at.left + 5, (at.top + at.bottom) / 2));
    std::wstring text(1024, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    tool.lpszText = text.data();
    SendMessageW(tip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    text.resize(std::wcslen(text.c_str()));
    return text;
  };
  const auto unwrapped = [](std::wstring text) {
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n")) text.erase(at, 2);
    return text;
  };
  const std::wstring longTip = tipText(longRow);
  // With the line breaks taken out the text must equal the line, so wrapping may add breaks but
  // not drop or change a character.
  EXPECT_EQ(unwrapped(longTip), longLine);
  EXPECT_NE(longTip.find(L"\r\n"), std::wstring::npos) << "wrapped";
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(list, MONITOR_DEFAULTTONEAREST), &monitor));
  const auto widest = static_cast<int>(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
  EXPECT_GT(widest, 0);
  EXPECT_LE(widest, monitor.rcWork.right - monitor.rcWork.left);
  HDC tipDc = GetDC(tip);
  HGDIOBJ tipOld = SelectObject(tipDc, reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0)));
  SIZE whole{};
  GetTextExtentPoint32W(tipDc, longLine.c_str(), static_cast<int>(longLine.size()), &whole);
  EXPECT_GT(whole.cx, widest) << "the fixture must not fit";
  for (std::size_t start = 0; start < longTip.size();) {
    // On the last row find gives npos and min turns it into the text's length; start then passes
    // the end and the loop stops. For "ab\r\ncd" the rows are 0 to 2 and 4 to 6.
    const std::size_t end = std::min(longTip.find(L"\r\n", start), longTip.size());
    SIZE size{};
    GetTextExtentPoint32W(tipDc, longTip.c_str() + start, static_cast<int>(end - start), &size);
    EXPECT_LE(size.cx, widest);
    start = end + 2;
  }
  SelectObject(tipDc, tipOld);
  ReleaseDC(tip, tipDc);
  EXPECT_EQ(tipText(shortRow), shortLine);
  RECT below = causeRow;
  // The last item is 48 pixels high with rows of 16, so moving it down by 144 puts the point far
  // below the last line.
  OffsetRect(&below, 0, 3 * (below.bottom - below.top));
  EXPECT_EQ(tipText(below), L"") << "no line, no tip";

  // WM_COPY and Ctrl+C: every line while none is selected, then the selected one.
  test::SetClipboardText(L"before");
  SendMessageW(list, WM_COPY, 0, 0);
  EXPECT_EQ(test::ClipboardText(), shortLine + L"\r\n" + longLine + L"\r\n" + noPath + L"\r\n" + longCause);
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  SendMessageW(list, WM_COPY, 0, 0);
  EXPECT_EQ(test::ClipboardText(), longLine);
  view->Show();
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  const BYTE control = keys[VK_CONTROL];
  // The posted C does not carry the state of Ctrl, so the high bit, which marks a key as down, is
  // set in this thread's key table. It is put back after the key is handled, or later keys would
  // be read as typed with Ctrl.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  Key(list, 'C');
  keys[VK_CONTROL] = control;
  SetKeyboardState(keys);
  // The clipboard held the long line until now, so the short one shows that the key made a new
  // copy.
  EXPECT_EQ(test::ClipboardText(), shortLine);
  EXPECT_TRUE(events.calls.empty());
}

// On a DPI change the list's font grows, and every item is measured again in rows of that font.
TEST_F(Windows, TheErrorListMeasuresItsItemsAgainOnADpiChange) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  std::wstring folder = L"C:\\Users\\利用者\\Downloads";
  for (int i = 0; i < 5; ++i) folder += L"\\とても長いフォルダの名前" + std::to_wstring(i);
  view->AppendLine(L"書庫ファイルではない-C:\\dl\\a.txt");
  view->AppendLine(L"フォルダを作成できない-" + folder + L"\\最後の書庫.zip");
  HWND list = FindControl(window, L"ListBox");
  // The font is asked for on every call, since the DPI change gives the list another one; a handle
  // kept from before would measure the old size.
  const auto rowHeight = [list] {
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return static_cast<int>(metrics.tmHeight);
  };
  const auto height = [list](int index) {
    return static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
  };
  const int before = rowHeight();
  EXPECT_EQ(height(0), before);
  EXPECT_EQ(height(1), 2 * before);
  RECT suggested;
  GetWindowRect(window, &suggested);
  // 144 DPI is 150% of 96. The window's own rectangle is passed as the suggested one, so only the
  // font changes, not the size. The growth checked below needs a window that starts under 144 DPI.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const int after = rowHeight();
  EXPECT_GT(after, before);
  EXPECT_EQ(height(0), after);
  EXPECT_EQ(height(1), 2 * after);
  // The second item starts where the first ends, so its top shows that the layout moved along with
  // the measured heights.
  EXPECT_EQ(ItemRect(list, 1).top, after);
}

TEST_F(Windows, AHiddenErrorListLeavesTheSystemsEndToTheMainWindow) {
  ErrorRecorder events;
  auto view = desktop_.CreateErrorWindow(events);
  HWND window = FindWindowW(L"NavulErrors", texts::kErrorCaption);
  ASSERT_TRUE(window);
  // TRUE lets the session end. The hidden window gives it without raising an event; once shown,
  // the same message raises OnClose.
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, 0));
  EXPECT_TRUE(events.calls.empty());
  view->Show();
  SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
  EXPECT_EQ(events.calls, std::vector<std::string>{"OnClose"});
}

}  // namespace
}  // namespace navul::win32
