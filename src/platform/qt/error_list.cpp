#include "error_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <string>
#include <vector>

#include "core/shown_line.h"

namespace navul::qt {

namespace {

// Draws an item in the rows of its line, as the style draws a text of several lines: the style's own
// margins, colours, selection and focus frame; one row is drawn as the plain list draws it.
class RowsDelegate : public QStyledItemDelegate {
 public:
  explicit RowsDelegate(ErrorList* list) : QStyledItemDelegate(list), list_(*list) {}

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A tooltip takes anything that looks like a tag as rich text: hand it over escaped. Rich text
    // wraps at the tooltip's width, which stays within the screen; pre-wrap keeps every blank and
    // breaks a path that has none (and Japanese has none) where the row is full.
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(tip.toHtmlEscaped()), view,
                       view->visualRect(index));
    return true;
  }

 protected:
  // Both the item's size and its drawing come from here: the text becomes the rows.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QStringList rows = ErrorList::Rows(option->text, option->fontMetrics, list_.RowTextWidth());
    if (rows.size() > 1) option->text = rows.join(QChar::LineSeparator);
  }

 private:
  const ErrorList& list_;
};

}  // namespace

ErrorList::ErrorList(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new RowsDelegate(this));
  setUniformItemSizes(false);  // an item of two rows is twice as tall
}

void ErrorList::AddLine(const QString& line) {
  auto* item = new QListWidgetItem(line, this);
  item->setToolTip(line);
}

QStringList ErrorList::Rows(const QString& line, const QFontMetrics& metrics, int width) {
  const TextWidth widthOf = [&metrics](std::wstring_view text) {
    return metrics.horizontalAdvance(QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())));
  };
  QStringList rows;
  for (const std::wstring& row : ShownRows(line.toStdWString(), width, widthOf)) rows << QString::fromStdWString(row);
  return rows;
}

int ErrorList::RowTextWidth() const {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  return maximumViewportSize().width() - bar - 2 * margin;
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
