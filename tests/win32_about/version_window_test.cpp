// The about window as a user meets it: its frame, its controls at their places in twips, its
// fonts and colours, and what its buttons and close requests raise.
#include "platform/win32/ui/version_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/texts.h"
#include "forms/window_layouts.h"
#include "platform/win32/ui/described_controls.h"
#include "platform/win32/ui/layout.h"
#include "resource.h"

#if __has_include("wine_setup.h")
#include "wine_setup.h"
#define NAVUL_HAVE_WINE_SETUP 1
#endif

namespace navul::win32 {
namespace {

#ifdef NAVUL_HAVE_WINE_SETUP
// The test display as the other Windows tests have it (fonts as on Japanese Windows, windows drawn
// by Wine without a window manager); it holds for the processes started after this one.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override { test::PrepareWineDesktop(); }
};
// The variable is here for its initializer: the environment is registered during static
// initialization, before any test runs. GoogleTest takes ownership of the object, so it must not
// be deleted here.
const auto* const kWineDesktop = ::testing::AddGlobalTestEnvironment(new WineDesktop);
#endif

// Stands in for the form behind the window and counts what the window raises. With throwing set, a
// handler fails only after its count has gone up, so a test can still prove that the call arrived.
class CountingEvents : public VersionEvents {
 public:
  void OnOk() override { Raise(command1); }
  void OnHelp() override { Raise(command2); }
  void OnClose() override { Raise(unload); }
  int command1 = 0, command2 = 0, unload = 0;
  bool throwing = false;

 private:
  void Raise(int& count) {
    ++count;
    if (throwing) throw std::runtime_error("handler failed");
  }
};

UINT DpiOf(HWND window) {
  using Fn = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows versions lack GetDpiForWindow, and linking to it
  // would keep the program from starting there. The detour through void (*)() avoids the
  // compiler's warning about casting between unlike function types.
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (fn) return fn(window);
  // Without that function, the DPI of the screen as a whole stands in for the window's own.
  HDC dc = GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(nullptr, dc);
  return dpi;
}

// The reported length leaves out the terminating null, so the buffer is one longer, and WM_GETTEXT
// is told that full size. Its result, again without the null, cuts the string to what was really
// copied; an empty window gives an empty string.
std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = static_cast<int>(
      SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data())));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Returning TRUE keeps the enumeration going; FALSE would end it after this child.
BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Finds a control by class and text, as the tests have no ids to go by. Window class names ignore
// case, hence _wcsicmp, but the text must match exactly, including the trailing space of "HELP ".
// The first match wins, and nullptr means there is none.
HWND Child(HWND parent, const std::wstring& className, const std::wstring& text) {
  for (HWND child : Children(parent)) {
    if (_wcsicmp(ClassOf(child).c_str(), className.c_str()) == 0 && TextOf(child) == text) return child;
  }
  return nullptr;
}

// Gives nullptr both when no child has the class and when a second one turns up, so callers that
// assert on the result also prove the control is unique.
HWND OnlyChild(HWND parent, const std::wstring& className) {
  HWND only = nullptr;
  for (HWND child : Children(parent)) {
    if (_wcsicmp(ClassOf(child).c_str(), className.c_str()) == 0) {
      if (only) return nullptr;
      only = child;
    }
  }
  return only;
}

RECT RectInParent(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  // A RECT is two POINTs in memory, so both corners are converted in one call; the null source
  // window means screen coordinates.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Reads back the font the control was given. The handle stays the control's and must not be
// deleted. A control without a font of its own leaves the structure zeroed, with an empty face
// name and height 0.
LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (handle) GetObjectW(handle, sizeof font, &font);
  return font;
}

// Handles whatever is already queued and returns without waiting for more, so the tests never
// block here.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Each test gets a fresh hidden window and fresh counters. A failed assertion in SetUp keeps the
// test body from running with a null window.
class VersionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = CreateVersionWindow(events, GetModuleHandleW(nullptr));
    ASSERT_NE(view, nullptr);
    window = static_cast<HWND>(view->Handle());
    ASSERT_NE(window, nullptr);
    dpi = DpiOf(window);
  }
  void TearDown() override {
    // The window goes first and the queue is drained afterwards, so messages left over from this
    // test do not reach the next one.
    view.reset();
    Pump();
  }
  int Px(int twips) const { return TwipsToPixels(twips, static_cast<int>(dpi)); }

  // Declared before view, so it is destroyed after it: the window holds on to these events and
  // must not outlive them.
  CountingEvents events;
  std::unique_ptr<VersionView> view;
  HWND window = nullptr;
  UINT dpi = 96;
};

TEST_F(VersionWindowTest, IsAFixedDialogWithItsCaptionAndClientSizeInTwips) {
  EXPECT_EQ(TextOf(window), L"バージョン情報");
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, Px(forms::AboutWindowDescription().clientWidth));
  EXPECT_EQ(client.bottom, Px(forms::AboutWindowDescription().clientHeight));
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. A plain truth test would pass with
  // only one of them set.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  // Its system menu offers moving and closing only.
  HMENU menu = GetSystemMenu(window, FALSE);
  ASSERT_NE(menu, nullptr);
  for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
    // GetMenuState answers -1 for an item that is not in the menu, which tells a removed item from
    // one merely greyed.
    EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << "item " << command;
  }
  EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST_F(VersionWindowTest, StaysHiddenUntilShownThenHasNoTaskbarButton) {
  EXPECT_FALSE(IsWindowVisible(window));
  view->Show();
  Pump();
  EXPECT_TRUE(IsWindowVisible(window));
  // Owned by a window that is never shown, and not a tool window: no taskbar button.
  const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  EXPECT_FALSE(exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW));
  HWND owner = GetWindow(window, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(IsWindowVisible(owner));
}

TEST_F(VersionWindowTest, OpensCentredOnTheScreen) {
  RECT rect;
  GetWindowRect(window, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& area = monitor.rcWork;
  // Halving whole pixels can lose half a pixel on either side, so a difference of 1 is allowed.
  EXPECT_NEAR((rect.left + rect.right) / 2, (area.left + area.right) / 2, 1);
  EXPECT_NEAR((rect.top + rect.bottom) / 2, (area.top + area.bottom) / 2, 1);
}

// Turns a described kind into the window class expected for it. Kinds other than locked text and
// buttons are expected to be Static.
const wchar_t* ClassOf(forms::ControlKind kind) {
  switch (kind) {
    case forms::ControlKind::LockedText:
      return L"Edit";
    case forms::ControlKind::Button:
      return L"Button";
    default:
      return L"Static";
  }
}

TEST_F(VersionWindowTest, ControlsStandAtTheirPlacesInTwips) {
  const forms::WindowDescription& about = forms::AboutWindowDescription();
  // The loop below only visits what the description lists, so the count is fixed here to catch a
  // control dropped from it.
  ASSERT_EQ(about.controls.size(), 6u);
  for (const forms::ControlDescription& c : about.controls) {
    SCOPED_TRACE(testing::Message() << "control " << c.name);
    HWND control = Child(window, ClassOf(c.kind), c.text);
    ASSERT_NE(control, nullptr);
    const RECT rect = RectInParent(control);
    EXPECT_EQ(rect.top, Px(c.rect.top));
    if (c.kind != forms::ControlKind::Label) {
      EXPECT_EQ(rect.left, Px(c.rect.left));
      EXPECT_EQ(rect.right - rect.left, Px(c.rect.width));
      EXPECT_EQ(rect.bottom - rect.top, Px(c.rect.height));
    } else {
      // A label is as large as its text in its font.
      HDC dc = GetDC(control);
      // A fresh device context has the system font selected. The control's own font must go in
      // before measuring, and the old one back before the release.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
      SIZE size{};
      GetTextExtentPoint32W(dc, c.text, static_cast<int>(wcslen(c.text)), &size);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      EXPECT_GT(size.cx, 0);
      EXPECT_EQ(rect.right - rect.left, size.cx);
      EXPECT_EQ(rect.bottom - rect.top, size.cy);
      // At its place, unless a wider substitute font would push its end out of the window.
      EXPECT_EQ(rect.left, std::min(Px(c.rect.left), Px(about.clientWidth) - static_cast<int>(size.cx)));
    }
  }
}

// The pixels at 96 DPI, written out: a wrong description is caught here.
TEST_F(VersionWindowTest, At96DpiTheWindowAndItsControlsHaveTheirPixels) {
  // The numbers below hold only at 96 DPI, where a pixel is 15 twips: 5100 twips give the width of
  // 340, 2730 the height of 182.
  if (dpi != 96) GTEST_SKIP() << "the screen is at " << dpi << " DPI";
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 340);
  EXPECT_EQ(client.bottom, 182);
  struct Pixels {
    const wchar_t* className;
    const wchar_t* text;
    RECT rect;  // right and bottom 0: a label, as large as its text
  };
  const Pixels controls[] = {
      {L"Static", L"瞬間解凍ツール", {8, 4, 0, 0}}, {L"Static", L"", {44, 18, 284, 71}},
      {L"Static", L"Version3.10", {278, 65, 0, 0}}, {L"Edit", L"", {5, 81, 329, 138}},
      {L"Button", L"ＯＫ", {53, 146, 154, 175}},    {L"Button", L"HELP ", {172, 146, 273, 175}},
  };
  for (const Pixels& c : controls) {
    SCOPED_TRACE(testing::Message() << "control " << static_cast<int>(&c - controls));
    HWND control = Child(window, c.className, c.text);
    ASSERT_NE(control, nullptr);
    const RECT rect = RectInParent(control);
    EXPECT_EQ(rect.top, c.rect.top);
    if (c.rect.right == 0) {
      // If "Version3.10" came out 70 pixels wide, its left edge would be min(278, 340 - 70) = 270.
      // At 62 pixels or less it stays at 278.
      EXPECT_EQ(rect.left, std::min<LONG>(c.rect.left, 340 - (rect.right - rect.left)));
    } else {
      EXPECT_EQ(rect.left, c.rect.left);
      EXPECT_EQ(rect.right, c.rect.right);
      EXPECT_EQ(rect.bottom, c.rect.bottom);
    }
  }
}

// The font expected for one control, which is found by class and text. Sizes are in hundredths of
// a point, so 1125 is 11.25 pt.
struct Lettering {
  const wchar_t* className;
  const wchar_t* text;
  const wchar_t* face;
  int centipoints;
  bool italic;
};

TEST_F(VersionWindowTest, LabelAndButtonsUseTheirJapaneseFonts) {
  const Lettering fonts[] = {
      {L"Static", L"瞬間解凍ツール", L"ＭＳ Ｐゴシック", 1125, false},
      {L"Button", L"ＯＫ", L"ＭＳ Ｐ明朝", 1125, true},
      {L"Button", L"HELP ", L"ＭＳ Ｐ明朝", 1125, true},
  };
  for (const Lettering& f : fonts) {
    SCOPED_TRACE(testing::Message() << "control " << static_cast<int>(&f - fonts));
    HWND control = Child(window, f.className, f.text);
    ASSERT_NE(control, nullptr);
    const LOGFONTW font = FontOf(control);
    // This is the name the font was asked for, not the face Windows picked, so it also matches
    // where a substitute is drawn. Whether the drawn font has the characters is checked in the
    // next test.
    EXPECT_STREQ(font.lfFaceName, f.face);
    // 11.25 pt come to 15 pixels at 96 DPI: 1125 * 96 / 7200.
    EXPECT_EQ(font.lfHeight, FontHeight(f.centipoints, static_cast<int>(dpi)));
    EXPECT_EQ(font.lfItalic != 0, f.italic);
    EXPECT_EQ(font.lfWeight, FW_NORMAL);
    EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  }
}

TEST_F(VersionWindowTest, JapaneseTextsHaveGlyphsInTheFontsTheyAreShownIn) {
  view->SetAboutText(texts::kAboutLine1);
  // Each pair names a font through the control that uses it. The text need not stand in that
  // control: the last one is only looked up in the box's font.
  const std::pair<HWND, const wchar_t*> shown[] = {
      {Child(window, L"Static", texts::kAboutLabel), texts::kAboutLabel},
      {Child(window, L"Button", texts::kAboutOk), texts::kAboutOk},
      {OnlyChild(window, L"Edit"), texts::kAboutLine1},
      {OnlyChild(window, L"Edit"), L"現在使用可能な拡張子は以上個が著作権"},
  };
  for (const auto& [control, text] : shown) {
    ASSERT_NE(control, nullptr);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    const int length = static_cast<int>(wcslen(text));
    std::vector<WORD> glyphs(static_cast<std::size_t>(length));
    // The flag makes a missing character come back as 0xFFFF. Without it the font's default glyph
    // would be returned and the gap would go unnoticed.
    EXPECT_EQ(GetGlyphIndicesW(dc, text, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(length));
    for (int i = 0; i < length; ++i) {
      EXPECT_NE(glyphs[static_cast<std::size_t>(i)], 0xFFFF)
          << "no glyph for U+" << std::hex << static_cast<unsigned>(text[i]) << " in the font used for it";
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
  }
}

TEST_F(VersionWindowTest, Text1IsALockedMultiLineBoxWithAVerticalScrollBarOnly) {
  HWND text1 = OnlyChild(window, L"Edit");
  ASSERT_NE(text1, nullptr);
  const LONG style = GetWindowLongW(text1, GWL_STYLE);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL);
  EXPECT_FALSE(style & ES_AUTOHSCROLL);  // long lines wrap

  // Includes an empty line and CR LF breaks, the form an edit control uses, so the text must come
  // back unchanged to the last character.
  const std::wstring about = L"一行目\r\n二行目\r\n\r\nLZH\r\n以上 1個が使用可能です。";
  view->SetAboutText(about);
  EXPECT_EQ(TextOf(text1), about);
  // Typing into it changes nothing.
  SetFocus(text1);
  // Sent straight to the control, past any message loop, so it is the box itself that has to
  // refuse the input.
  SendMessageW(text1, WM_CHAR, L'x', 1);
  SendMessageW(text1, WM_KEYDOWN, VK_DELETE, 1);
  SendMessageW(text1, WM_PASTE, 0, 0);
  EXPECT_EQ(TextOf(text1), about);
}

TEST_F(VersionWindowTest, NeitherButtonIsDefaultAndEnterOrEscapeRaiseNothing) {
  for (const wchar_t* text : {texts::kAboutOk, texts::kHelp}) {
    HWND button = Child(window, L"Button", text);
    ASSERT_NE(button, nullptr);
    // The button type is a number in the low bits, not a flag. BS_PUSHBUTTON is 0, so it can only
    // be recognised by masking and comparing.
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  view->Show();
  Pump();
  HWND text1 = OnlyChild(window, L"Edit");
  SetFocus(text1);
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    for (UINT message : {WM_KEYDOWN, WM_CHAR, WM_KEYUP}) {
      // WM_CHAR carries a character code, while the key messages carry a virtual key code.
      MSG msg{text1, message, message == WM_CHAR ? (key == VK_RETURN ? L'\r' : 0x1B) : key, 1, 0, {0, 0}};
      // Whether or not the message loop treats the window as a dialog.
      if (!IsDialogMessageW(window, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  // Dialog handling may post its reaction instead of sending it, so the queue is emptied before
  // the counters are read.
  Pump();
  EXPECT_EQ(events.command1, 0);
  EXPECT_EQ(events.command2, 0);
  EXPECT_EQ(events.unload, 0);
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(VersionWindowTest, TabLeavesTheTextBoxForTheButtons) {
  view->Show();
  Pump();
  HWND text1 = OnlyChild(window, L"Edit");
  SetFocus(text1);
  MSG msg{text1, WM_KEYDOWN, VK_TAB, 1, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageW(window, &msg));
  HWND focus = GetFocus();
  // Either button will do: the test fixes that Tab gets out of the box, not which button comes
  // first.
  EXPECT_TRUE(focus == Child(window, L"Button", texts::kAboutOk) || focus == Child(window, L"Button", texts::kHelp));
}

TEST_F(VersionWindowTest, ButtonsAndCloseRequestsRaiseTheirEvents) {
  view->Show();
  Pump();
  // BM_CLICK is sent, not posted, so the handler has run by the time the call returns and the
  // counter can be read at once.
  SendMessageW(Child(window, L"Button", texts::kAboutOk), BM_CLICK, 0, 0);
  EXPECT_EQ(events.command1, 1);
  SendMessageW(Child(window, L"Button", texts::kHelp), BM_CLICK, 0, 0);
  SendMessageW(Child(window, L"Button", texts::kHelp), BM_CLICK, 0, 0);
  EXPECT_EQ(events.command2, 2);
  EXPECT_TRUE(IsWindowVisible(window));

  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.unload, 1);
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // the system menu's close, and Alt+F4
  EXPECT_EQ(events.unload, 2);
  SendMessageW(window, WM_ENDSESSION, FALSE, 0);  // the session goes on
  EXPECT_EQ(events.unload, 2);
  SendMessageW(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(events.unload, 3);
  // Ending is the form's business: the window never closes itself.
  EXPECT_TRUE(IsWindow(window));
  // Still 1 after the close requests: none of them passes through the OK button.
  EXPECT_EQ(events.command1, 1);
}

// The handlers run inside a window procedure that the system calls, and a C++ exception must not
// cross those system frames. Reaching the checks after each SendMessageW shows that it was stopped
// in time; the counts show that the handlers did throw.
TEST_F(VersionWindowTest, AFailingHandlerDoesNotUnwindThroughTheSystem) {
  events.throwing = true;
  SendMessageW(Child(window, L"Button", texts::kAboutOk), BM_CLICK, 0, 0);
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(events.command1, 1);
  EXPECT_EQ(events.unload, 1);
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(VersionWindowTest, PaintsTheEtchedRuleTheGreyGroundAndTheBannerAtItsOwnSize) {
  view->Show();
  Pump();
  // RDW_UPDATENOW paints before the call returns, so the pixels read below are finished ones.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
  HDC dc = GetDC(window);
  // 40 twips are under 3 pixels at 96 DPI, left of the leftmost control, which starts at 5, so
  // this column shows the window's own painting.
  const int x = Px(40);
  EXPECT_EQ(GetPixel(dc, x, 0), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(dc, x, Px(15)), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, x, Px(45) + 1), RGB(192, 192, 192));
  // 5100 by 2730 twips is the whole client area, so this looks just inside its lower right corner:
  // (338, 180) at 96 DPI.
  EXPECT_EQ(GetPixel(dc, Px(5100) - 2, Px(2730) - 2), RGB(192, 192, 192));
  ReleaseDC(window, dc);

  // The banner's own pixels, one for one, where Image1 stands.
  auto banner = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_NAVUL_BANNER),
                                                IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(banner, nullptr);
  // Image1 is the one Static without text, so the empty string finds it.
  HWND image1 = Child(window, L"Static", L"");
  ASSERT_NE(image1, nullptr);
  if (dpi == 96) {
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(source, banner);
    HDC shown = GetDC(image1);
    // Label2 stands over the banner's lower right corner.
    RECT label2;
    GetWindowRect(Child(window, L"Static", L"Version3.10"), &label2);
    MapWindowPoints(nullptr, image1, reinterpret_cast<POINT*>(&label2), 2);
    int differing = 0, compared = 0;
    // Every second pixel both ways gives 27 rows of 120, or 3240 points, less those under Label2.
    // The check for more than 3000 keeps the comparison from passing because nearly everything was
    // skipped.
    for (int y = 0; y < 53; y += 2) {
      for (int bx = 0; bx < 240; bx += 2) {
        if (PtInRect(&label2, POINT{bx, y})) continue;
        ++compared;
        differing += GetPixel(shown, bx, y) != GetPixel(source, bx, y);
      }
    }
    EXPECT_GT(compared, 3000);
    EXPECT_EQ(differing, 0);
    // The middle must differ from the grey ground, so an Image1 left unpainted cannot pass.
    EXPECT_NE(GetPixel(shown, 120, 26), RGB(192, 192, 192));
    ReleaseDC(image1, shown);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(source, old);
    DeleteDC(source);
  }
  DeleteObject(banner);
}

TEST_F(VersionWindowTest, CarriesTheAboutIconInBothSizes) {
  for (WPARAM which : {ICON_BIG, ICON_SMALL}) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo makes new bitmaps that the caller must delete, while the icon itself stays the
    // window's. A monochrome icon has no colour bitmap, so the width is taken from the mask, which
    // both kinds have.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    const int expected = GetSystemMetrics(which == ICON_BIG ? SM_CXICON : SM_CXSMICON);
    EXPECT_EQ(mask.bmWidth, expected);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST_F(VersionWindowTest, LaysItselfOutAgainWhenMovedToA144DpiScreen) {
  RECT suggested;
  GetWindowRect(window, &suggested);
  // Both halves of wParam carry the new DPI. The suggested rectangle is simply the present one, as
  // only the layout inside is checked. The fixture's dpi keeps its old value, so the checks
  // convert with 144 and not with Px.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT ok = RectInParent(Child(window, L"Button", texts::kAboutOk));
  const forms::TwipsRect okTwips =
      forms::ControlOf(forms::AboutWindowDescription(), forms::ControlRole::AboutOkButton).rect;
  EXPECT_EQ(ok.left, TwipsToPixels(okTwips.left, 144));
  EXPECT_EQ(ok.top, TwipsToPixels(okTwips.top, 144));
  EXPECT_EQ(ok.right - ok.left, TwipsToPixels(okTwips.width, 144));
  EXPECT_EQ(ok.bottom - ok.top, TwipsToPixels(okTwips.height, 144));
  const RECT text1 = RectInParent(OnlyChild(window, L"Edit"));
  const forms::TwipsRect textTwips =
      forms::ControlOf(forms::AboutWindowDescription(), forms::ControlRole::AboutText).rect;
  EXPECT_EQ(text1.right - text1.left, TwipsToPixels(textTwips.width, 144));
  // 11.25 * 144 / 72 is 22.5, rounded to 23. The minus sign asks for the height of the characters
  // without the internal leading.
  EXPECT_EQ(FontOf(Child(window, L"Static", texts::kAboutLabel)).lfHeight, -23);  // 11.25 pt at 144 DPI
  EXPECT_EQ(FontOf(Child(window, L"Button", texts::kHelp)).lfHeight, -23);
}

}  // namespace
}  // namespace navul::win32
