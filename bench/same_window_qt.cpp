// The Linux program's main window and nothing else: the same dialog, the same widgets with the same
// texts and places, the same font mapping, shown the same way, with no settings, no screening and no
// program behind it. It tells what the window itself costs Qt to show, so that the rest of the
// program's start-up is what the program adds.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/texts.h"

namespace {

QString Q(const wchar_t* text) { return QString::fromWCharArray(text); }
int Px(int twips) { return twips / 15; }
void Place(QWidget& widget, int left, int top, int width, int height) {
  widget.setGeometry(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont::insertSubstitution(Q(navul::texts::kGothicFont), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(Q(navul::texts::kMinchoFont), QStringLiteral("IPAPMincho"));
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("navul bench same window"));
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFixedSize(Px(5415), Px(1725));
  auto* combo = new QComboBox(&dialog);
  combo->setEditable(true);
  Place(*combo, 75, 360, 3930, 300);
  auto* label = new QLabel(Q(navul::texts::kMainLabel), &dialog);
  label->move(Px(120), Px(120));
  label->adjustSize();
  const struct {
    const wchar_t* text;
    int left, top, width, height;
  } buttons[] = {{navul::texts::kOk, 4140, 45, 1200, 345},
                 {navul::texts::kCancel, 4140, 450, 1200, 345},
                 {navul::texts::kBrowse, 4155, 900, 1200, 345},
                 {navul::texts::kClearHistory, 4140, 1350, 1200, 330}};
  for (const auto& b : buttons) Place(*new QPushButton(Q(b.text), &dialog), b.left, b.top, b.width, b.height);
  Place(*new QCheckBox(Q(navul::texts::kMakeFolderOption), &dialog), 165, 795, 3465, 225);
  auto* frame = new QWidget(&dialog);
  Place(*frame, 60, 1050, 3870, 600);
  Place(*new QCheckBox(Q(navul::texts::kOpenFolderOption), frame), 105, 0, 2490, 225);
  auto* check3 = new QCheckBox(Q(navul::texts::kExplorerOption), frame);
  Place(*check3, 405, 270, 2535, 225);
  check3->setEnabled(false);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  dialog.move(screen.center() - dialog.rect().center());
  dialog.show();
  combo->setFocus(Qt::ActiveWindowFocusReason);
  return QApplication::exec();
}
