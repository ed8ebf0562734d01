#pragma once
// Window layouts are written in twips, 15 to the logical pixel (1440 to the inch at 96 dots per inch).

#include <QRect>
#include <QWidget>

namespace navul::qt {

constexpr int Px(int twips) { return (twips + 7) / 15; }

inline QRect TwipRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

inline void Place(QWidget& widget, int left, int top, int width, int height) {
  widget.setGeometry(TwipRect(left, top, width, height));
}

// Points at 96 dots per inch, so that text keeps its size against the twip layout.
constexpr int PointsToPixels(double points) { return static_cast<int>(points * 96.0 / 72.0 + 0.5); }

}  // namespace navul::qt
