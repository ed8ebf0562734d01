#include "error_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <string>

#include "core/shown_line.h"

namespace navul::qt {

namespace {

const QChar kEllipsis(0x2026);

class ShorteningDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The item is as wide as its text; what shows ends at the viewport's edge, inside the style's margin.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    const int right = view ? std::min(text.right(), view->viewport()->width() - 1) : text.right();
    item.text = ErrorList::Shortened(item.text, item.fontMetrics, right - margin - (text.left() + margin) + 1);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A tooltip takes anything that looks like a tag as rich text: hand it over escaped, on one line
    // as the list shows it.
    QToolTip::showText(event->globalPos(), QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()),
                       view, view->visualRect(index));
    return true;
  }
};

}  // namespace

ErrorList::ErrorList(QWidget* parent) : QListWidget(parent) { setItemDelegate(new ShorteningDelegate(this)); }

void ErrorList::AddLine(const QString& line) {
  auto* item = new QListWidgetItem(line, this);
  item->setToolTip(line);
}

QString ErrorList::Shortened(const QString& line, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(line) <= width) return line;
  const std::wstring whole = line.toStdWString();
  const std::size_t start = PathStart(whole);
  if (start == std::wstring::npos) return line;
  const QString cause = QString::fromStdWString(whole.substr(0, start));
  const QString path = line.mid(cause.size());
  const int room = width - metrics.horizontalAdvance(cause);
  // As the system shortens a path: the folders give way first, the file name only when it alone is too long.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash > 0) {
    const QString name = path.mid(slash);
    const int folderRoom = room - metrics.horizontalAdvance(name);
    if (folderRoom >= metrics.horizontalAdvance(kEllipsis) * 2) {
      return cause + metrics.elidedText(path.left(slash), Qt::ElideMiddle, folderRoom) + name;
    }
    // A cause so long that not even the file name fits after it gives way at its end instead (its
    // start says what went wrong), as long as enough of it stays to be read.
    const QString tail = QLatin1Char('-') + kEllipsis + name;
    const int causeRoom = width - metrics.horizontalAdvance(tail);
    if (causeRoom >= width / 3) return metrics.elidedText(cause.chopped(1), Qt::ElideRight, causeRoom) + tail;
  }
  if (room <= 0) return line;
  return cause + metrics.elidedText(path, Qt::ElideMiddle, room);
}

void ErrorList::keyPressEvent(QKeyEvent* event) {
  if (!event->matches(QKeySequence::Copy)) {
    QListWidget::keyPressEvent(event);
    return;
  }
  // The selected line; every line when none is selected.
  QStringList lines;
  const QList<QListWidgetItem*> selected = selectedItems();
  if (!selected.isEmpty()) {
    for (const QListWidgetItem* item : selected) lines << item->text();
  } else {
    for (int i = 0; i < count(); ++i) lines << item(i)->text();
  }
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
  event->accept();
}

}  // namespace navul::qt
