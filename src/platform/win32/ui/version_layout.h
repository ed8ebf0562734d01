#pragma once
// The about window's geometry in twips (15 to the pixel at 96 DPI), turned into pixels per DPI.

#include <windows.h>

namespace navul::win32::about_layout {

struct Rect {
  int left, top, width, height;
};

inline constexpr int kClientWidth = 5100;
inline constexpr int kClientHeight = 2730;
inline constexpr Rect kLabel1{120, 60, 0, 0};  // sized to its text
inline constexpr Rect kImage1{660, 270, 3600, 795};
inline constexpr Rect kLabel2{4170, 975, 0, 0};  // sized to its text
inline constexpr Rect kText1{75, 1215, 4860, 855};
inline constexpr Rect kCommand1{795, 2190, 1515, 435};
inline constexpr Rect kCommand2{2580, 2190, 1515, 435};
// The etched rule: dark grey at the top edge, white one pixel (15 twips) below it.
inline constexpr int kLine2Top = 0;
inline constexpr int kLine1Top = 15;
inline constexpr COLORREF kLine2Colour = RGB(128, 128, 128);
inline constexpr COLORREF kLine1Colour = RGB(255, 255, 255);
inline constexpr COLORREF kBackground = RGB(192, 192, 192);
// Font sizes in hundredths of a point: the named fonts, and the window's default font
// (the Japanese system's dialog font, 9 point ＭＳ Ｐゴシック), used by Label2 and Text1.
inline constexpr int kFontCentipoints = 1125;
inline constexpr int kDefaultFontCentipoints = 900;

// Twips to pixels at dpi, rounded.
inline int ToPixels(int twips, UINT dpi) { return MulDiv(twips, static_cast<int>(dpi), 1440); }

// The LOGFONT height (negative: character height) of a font of centipoints at dpi.
inline LONG FontHeight(int centipoints, UINT dpi) { return -MulDiv(centipoints, static_cast<int>(dpi), 7200); }

}  // namespace navul::win32::about_layout
