#pragma once
// The error list's list box: lines that do not fit are drawn with their path shortened in the middle,
// the whole line is the item's tooltip and what Ctrl+C copies.

#include <QFontMetrics>
#include <QListWidget>
#include <QString>

namespace navul::qt {

class ErrorList : public QListWidget {
 public:
  explicit ErrorList(QWidget* parent);

  void AddLine(const QString& line);

  // The line as drawn in width pixels: whole when it fits, otherwise "<cause>-" whole and the path
  // shortened with "…", keeping its file name where that fits; a line without a path is cut as is.
  static QString Shortened(const QString& line, const QFontMetrics& metrics, int width);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace navul::qt
