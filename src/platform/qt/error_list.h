#pragma once
// The error list's list box: a line that does not fit is drawn in rows, its cause over its path (see
// ShownRows in core/shown_line.h); the whole line is the item's tooltip and what Ctrl+C copies.

#include <QFontMetrics>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace navul::qt {

class ErrorList : public QListWidget {
 public:
  explicit ErrorList(QWidget* parent);

  void AddLine(const QString& line);

  // The rows the line is drawn in when a row's text may be width pixels wide: the line alone when it
  // fits, otherwise the cause over the path, as ShownRows lays them out.
  static QStringList Rows(const QString& line, const QFontMetrics& metrics, int width);

  // How wide the text of a row may be: the list's inside less the vertical scroll bar, whether that
  // shows or not (so that no item changes its rows when it comes), less the item's text margins.
  int RowTextWidth() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace navul::qt
