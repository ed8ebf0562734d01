// Takes the Windows guide's pictures of the three windows: shows each with sample contents and saves its client
// area as a 24-bit BMP in the current folder (main.bmp, errors.bmp, about.bmp). Run under Wine by the build.
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "about_settings.h"
#include "core/about_text.h"
#include "core/error_lines.h"
#include "core/texts.h"
#include "platform/win32/ui/message_loop.h"
#include "platform/win32/ui/win32_desktop.h"

namespace {

// Stands in for the program behind the windows: one object with empty handlers serves all three,
// so nothing the windows report has any effect. wWinMain makes, fills and shows each window in
// turn, then hands its HWND to SaveClientArea, which has PaintNow finish the drawing before it
// copies pixels and writes the file. Two handles come from the views themselves, while the error
// window's is looked up by caption among this thread's visible windows, so it must be shown first.
// One failed picture makes the exit code 1 but does not stop the others.
class QuietEvents : public navul::MainEvents, public navul::ErrorEvents, public navul::VersionEvents {
 public:
  void OnOk() override {}
  void OnCancel() override {}
  void OnHelp() override {}
  void OnBrowse() override {}
  void OnClearHistory() override {}
  void OnOpenFolderBoxClicked() override {}
  void OnClose() override {}
};

struct Search {
  const wchar_t* caption;
  HWND found;
};

// Returning FALSE ends the enumeration, so the first visible window with exactly this caption
// wins; TRUE moves on to the next. A title is cut to 255 characters before the comparison.
BOOL CALLBACK MatchCaption(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  if (IsWindowVisible(window) && std::wstring(text) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Looks only at top-level windows of the calling thread, so another program's window with the same
// caption cannot match. Gives null when none does, which SaveClientArea turns into a failure.
HWND ShownWindow(const wchar_t* caption) {
  Search search{caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Paints the window and its controls now, so that what is copied is what a user sees.
void PaintNow(HWND window) {
  // Queued messages go first because they may still change the window; RDW_UPDATENOW then has the
  // painting done before RedrawWindow returns.
  navul::win32::ProcessPendingMessages();
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

bool SaveClientArea(HWND window, const wchar_t* file) {
  if (window == nullptr) return false;
  PaintNow(window);
  RECT client{};
  GetClientRect(window, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  const int width = client.right, height = client.bottom;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as a BMP file keeps its rows
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, picture);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
  // GDI may batch its calls; the copy must be complete before bits is read directly below.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16, while
  // a width of 4 stays at 12.
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, as 24-bit pictures need no colour table: 14 + 40 =
  // 54.
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + imageBytes;
  header.biSizeImage = imageBytes;
  bool written = false;
  if (copied) {
    if (FILE* out = _wfopen(file, L"wb")) {
      written = std::fwrite(&fileHeader, sizeof fileHeader, 1, out) == 1 &&
                std::fwrite(&header, sizeof header, 1, out) == 1 && std::fwrite(bits, imageBytes, 1, out) == 1;
      // Closes even after a failed write, and counts a failed close as a failure, since buffered
      // bytes may reach the disk only then.
      written = std::fclose(out) == 0 && written;
    }
  }
  // A bitmap must not be deleted while selected into a DC, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return written;
}

// The about text scrolled to the list of kinds, the part of it that differs from machine to machine.
void ScrollToKinds(HWND about, const std::wstring& text) {
  HWND edit = FindWindowExW(about, nullptr, L"Edit", nullptr);
  const std::size_t heading = text.find(navul::texts::kAboutKindsHeading);
  if (edit == nullptr || heading == std::wstring::npos) return;
  const LRESULT line = SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(heading), 0);
  SendMessageW(edit, EM_LINESCROLL, 0, line);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  QuietEvents events;
  navul::win32::Win32Desktop desktop(instance);
  namespace texts = navul::texts;
  bool ok = true;

  std::unique_ptr<navul::MainView> main = desktop.CreateMainWindow(events);
  for (const wchar_t* destination : {L"D:\\解凍\\", L"C:\\Users\\user\\Downloads\\", L".\\"}) {
    main->DestinationBox().Append(destination);
  }
  main->DestinationBox().SetText(L"D:\\解凍\\");
  main->MakeFolderBox().SetValue(1);
  main->OpenFolderBox().SetValue(1);
  main->FolderTreeBox().SetEnabled(true);
  main->Show();
  // The call stands left of && so that it runs even when ok is already false.
  ok = SaveClientArea(static_cast<HWND>(main->Handle()), L"main.bmp") && ok;
  main->Hide();

  // A line that fits on one row, and lines that take two or three: the cause, then the path.
  std::unique_ptr<navul::ErrorView> errors = desktop.CreateErrorWindow(events);
  errors->AppendLine(std::wstring(texts::kNotAnArchive) + L"C:\\dl\\メモ.txt");
  errors->AppendLine(navul::ExtractionFailedLine("unzip32", 0x800A, L"C:\\dl\\秘密.zip"));
  errors->AppendLine(std::wstring(texts::kCannotCallLibrary) + L"(unarj32j)-C:\\dl\\古い.arj");
  errors->AppendLine(navul::ExtractionFailedLine(
      "tar32", 0x800C, L"C:\\Users\\user\\Downloads\\2026年\\12月\\プロジェクト資料\\最終版\\バックアップ.tar.gz"));
  errors->Show();
  HWND errorWindow = ShownWindow(texts::kErrorCaption);
  ok = SaveClientArea(errorWindow, L"errors.bmp") && ok;
  if (errorWindow != nullptr) ShowWindow(errorWindow, SW_HIDE);

  std::unique_ptr<navul::VersionView> about = desktop.CreateVersionWindow(events);
  // Fixed sample flags, with entries 3, 6 and 7 false, instead of answers asked of the machine.
  const std::array<bool, 8> usable{true, true, true, false, true, true, false, false};
  const std::wstring text = navul::ComposeAboutText(usable, navul::BuildAboutSettings());
  about->SetAboutText(text);
  about->Show();
  ScrollToKinds(static_cast<HWND>(about->Handle()), text);
  ok = SaveClientArea(static_cast<HWND>(about->Handle()), L"about.bmp") && ok;
  return ok ? 0 : 1;
}
