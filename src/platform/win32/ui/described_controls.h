#pragma once
// A window's controls made and placed from its description in forms.

#include <windows.h>

#include <utility>
#include <vector>

#include "forms/window_layouts.h"

namespace navul::win32 {

// What differs between the windows in how their controls are made.
struct ControlMaking {
  int firstId;             // the first control's id; the others follow in order
  bool clipSiblings;       // children clip each other (the about window's overlap without it)
  bool groupFirstTabStop;  // the first control that takes the focus starts a group
};

// The fonts of one window at one DPI. The stock GUI font is shared; the named ones belong to it.
class WindowFonts {
 public:
  WindowFonts() = default;
  explicit WindowFonts(int dpi) : dpi_(dpi) {}
  WindowFonts(WindowFonts&& other) noexcept;
  WindowFonts& operator=(WindowFonts&& other) noexcept;
  ~WindowFonts();

  HFONT Get(const forms::FontSpec& font);

 private:
  int dpi_ = 96;
  std::vector<std::pair<forms::FontSpec, HFONT>> made_;
};

// The LOGFONT height (negative: character height) of a font of centipoints at dpi.
inline LONG FontHeight(int centipoints, int dpi) { return -MulDiv(centipoints, dpi, 7200); }

class DescribedControls {
 public:
  // Makes every control of the window in the description's order, visible inside the hidden window.
  DescribedControls(HWND parent, HINSTANCE instance, const forms::WindowDescription& window, ControlMaking making);

  HWND Get(forms::ControlRole role) const;
  int IdOf(forms::ControlRole role) const;
  // The role of the control with the given id; false when none has it.
  bool RoleOf(int id, forms::ControlRole& role) const;
  const std::vector<HWND>& All() const { return controls_; }

  // Gives each control its font at dpi and puts it at its place; a label is as large as its text and
  // moves left rather than pass the window's right edge.
  void Layout(int dpi);

 private:
  const forms::WindowDescription& window_;
  int firstId_;
  std::vector<HWND> controls_;
  WindowFonts fonts_;
};

}  // namespace navul::win32
