/*
 * Turns a window's description into child controls and keeps the two in step by index: the control
 * at position i was made from the description's entry i. Roles, ids and handles are translated
 * into each other through that index. Creation gives the controls only a provisional place and
 * size; Layout sets fonts and real positions, and can be run again for another DPI. The fonts in
 * use belong to the same object, which replaces them as a set.
 */
#include "platform/win32/ui/described_controls.h"

#include <algorithm>
#include <cwchar>

#include "core/texts.h"
#include "platform/win32/ui/layout.h"

namespace navul::win32 {

namespace {

using forms::ControlKind;

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

// Labels, pictures and frames ignore tabStop and enabled here; the other kinds take both. The
// constructor adds the styles common to all children.
ControlClass ClassOf(const forms::ControlDescription& control) {
  const DWORD tab = control.tabStop ? WS_TABSTOP : 0;
  const DWORD enabled = control.enabled ? 0 : WS_DISABLED;
  switch (control.kind) {
    case ControlKind::Label:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::Picture:
      return {L"STATIC", SS_OWNERDRAW, 0};
    case ControlKind::ComboBox:
      return {L"COMBOBOX", tab | enabled | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::Button:
      return {L"BUTTON", tab | enabled | (control.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0};
    case ControlKind::CheckBox:
      // BS_3STATE does not change its mark on a click; the mark changes only when the program sets
      // it.
      return {L"BUTTON", tab | enabled | BS_3STATE, 0};
    case ControlKind::Frame:
      return {L"BUTTON", BS_GROUPBOX, 0};
    case ControlKind::List:
      // Not sorted, one selectable line, a vertical scroll bar only, drawn by the window, each item as
      // tall as the window measures it (a line that does not fit takes more than one row).
      return {L"LISTBOX",
              tab | enabled | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS,
              WS_EX_CLIENTEDGE};
    case ControlKind::LockedText:
      return {L"EDIT", tab | enabled | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_LEFT,
              WS_EX_CLIENTEDGE};
    case ControlKind::SecretText:
      // Masked, and an edit of ES_PASSWORD copies nothing out.
      return {L"EDIT", tab | enabled | ES_PASSWORD | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE};
  }
  return {L"STATIC", 0, 0};
}

// DPI is not compared, because one WindowFonts makes all its fonts at a single DPI.
bool SameFont(const forms::FontSpec& a, const forms::FontSpec& b) {
  return a.face == b.face && a.centipoints == b.centipoints && a.italic == b.italic;
}

}  // namespace

// The source must end up empty, or both destructors would delete the same handles.
WindowFonts::WindowFonts(WindowFonts&& other) noexcept : dpi_(other.dpi_), made_(std::move(other.made_)) {
  other.made_.clear();
}

WindowFonts& WindowFonts::operator=(WindowFonts&& other) noexcept {
  if (this != &other) {
    for (const auto& entry : made_) DeleteObject(entry.second);
    dpi_ = other.dpi_;
    made_ = std::move(other.made_);
    other.made_.clear();
  }
  return *this;
}

WindowFonts::~WindowFonts() {
  for (const auto& entry : made_) DeleteObject(entry.second);
}

// Returns a handle the caller must not delete. Equal specs share one font, the stock font stays
// out of made_ and so is not deleted, and a failed creation is not remembered, so the next call
// tries again.
HFONT WindowFonts::Get(const forms::FontSpec& font) {
  if (font.face == forms::FontFace::System) return DefaultGuiFont();
  for (const auto& [known, handle] : made_) {
    if (SameFont(known, font)) return handle;
  }
  const wchar_t* face = font.face == forms::FontFace::Mincho ? texts::kMinchoFont : texts::kGothicFont;
  // At 96 DPI, 900 centipoints give a height of -12.
  HFONT handle = CreateFontW(FontHeight(font.centipoints, dpi_), 0, 0, 0, FW_NORMAL, font.italic ? TRUE : FALSE, FALSE,
                             FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face);
  if (handle) made_.emplace_back(font, handle);
  return handle;
}

// Keeps a reference to the description, which must therefore outlive this object. Ids count up
// from firstId: with 201, the third control gets 203.
DescribedControls::DescribedControls(HWND parent, HINSTANCE instance, const forms::WindowDescription& window,
                                     ControlMaking making)
    : window_(window), firstId_(making.firstId) {
  bool grouped = !making.groupFirstTabStop;
  int id = making.firstId;
  for (const forms::ControlDescription& control : window.controls) {
    ControlClass made = ClassOf(control);
    // Only the first control with a tab stop gets WS_GROUP; grouped starts out true when the
    // window wants no group.
    if (!grouped && control.tabStop) {
      made.style |= WS_GROUP;
      grouped = true;
    }
    const DWORD clip = making.clipSiblings ? WS_CLIPSIBLINGS : 0;
    // A failed creation still adds its null handle, so later controls keep their index and id. The
    // 10 by 10 size lasts until Layout.
    controls_.push_back(CreateWindowExW(made.exStyle, made.name, control.text,
                                        WS_CHILD | WS_VISIBLE | clip | made.style, 0, 0, 10, 10, parent,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr));
  }
}

HWND DescribedControls::Get(forms::ControlRole role) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (window_.controls[i].role == role) return controls_[i];
  }
  return nullptr;
}

// Returns 0 when no control has the role; with several, the first one counts.
int DescribedControls::IdOf(forms::ControlRole role) const {
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (window_.controls[i].role == role) return firstId_ + static_cast<int>(i);
  }
  return 0;
}

// Leaves role untouched when it returns false. With firstId 201 and three controls, 203 is index 2
// and 204 is refused.
bool DescribedControls::RoleOf(int id, forms::ControlRole& role) const {
  const int index = id - firstId_;
  if (index < 0 || index >= static_cast<int>(controls_.size())) return false;
  role = window_.controls[static_cast<std::size_t>(index)].role;
  return true;
}

void DescribedControls::Layout(int dpi) {
  // Built apart from fonts_, so that the old handles stay alive while controls may still use them.
  WindowFonts fonts(dpi);
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const forms::ControlDescription& control = window_.controls[i];
    HWND handle = controls_[i];
    HFONT font = fonts.Get(control.font);
    SetControlFont(handle, font);
    const forms::TwipsRect place = forms::PlaceInWindow(window_, control);
    if (control.kind != ControlKind::Label) {
      PlaceChild(handle, place, dpi);
      continue;
    }
    SIZE size{0, 0};
    if (HDC dc = GetDC(handle)) {
      // The text must be measured in the label's own font, since a fresh DC has another one
      // selected.
      HGDIOBJ old = SelectObject(dc, font);
      GetTextExtentPoint32W(dc, control.text, static_cast<int>(std::wcslen(control.text)), &size);
      SelectObject(dc, old);
      ReleaseDC(handle, dc);
    }
    // Where a substitute font runs wider than the design's, the label moves left rather than lose its
    // last letters at the window's edge.
    const int right = TwipsToPixels(window_.clientWidth, dpi);
    // In a window 300 pixels wide, a label 120 wide meant for 200 starts at 180. A text wider than
    // the window starts at 0 and loses its end.
    const int left = std::max(0, std::min(TwipsToPixels(place.left, dpi), right - static_cast<int>(size.cx)));
    SetWindowPos(handle, nullptr, left, TwipsToPixels(place.top, dpi), size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  fonts_ = std::move(fonts);  // the old fonts go once no control uses them
}

}  // namespace navul::win32
