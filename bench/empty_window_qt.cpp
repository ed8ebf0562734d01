// The least a Qt Widgets program does to show a window; the Linux program's start-up is measured
// against this one.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("navul bench empty window"));
  window.resize(361, 115);
  window.show();
  return QApplication::exec();
}
