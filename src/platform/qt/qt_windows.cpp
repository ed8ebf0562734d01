#include "qt_windows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "core/texts.h"
#include "error_list.h"
#include "qt_controls.h"
#include "qt_desktop.h"
#include "twips.h"

namespace navul::qt {

namespace {

QString Q(const wchar_t* text) { return QString::fromWCharArray(text); }

QPushButton* MakeButton(QWidget& parent, const char* name, const wchar_t* text, int left, int top, int width,
                        int height) {
  auto* button = new QPushButton(Q(text), &parent);
  button->setObjectName(name);
  Place(*button, left, top, width, height);
  return button;
}

QLabel* MakeLabel(QWidget& parent, const char* name, const wchar_t* text, int left, int top) {
  auto* label = new QLabel(&parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setText(Q(text));
  label->move(Px(left), Px(top));
  label->adjustSize();  // sized to its text
  return label;
}

TwoWayCheckBox* MakeCheckBox(QWidget& parent, const char* name, const wchar_t* text, int left, int top, int width,
                             int height) {
  auto* box = new TwoWayCheckBox(Q(text), &parent);
  box->setObjectName(name);
  Place(*box, left, top, width, height);
  return box;
}

// A frame without caption: an etched rectangle whose top edge runs through the middle of the first line,
// where a caption (here Check2) stands.
class EtchedFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect box = rect().adjusted(0, Px(225) / 2, -2, -2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
  }
};

// The one-pixel etched rule along the top of the about window: dark grey over white.
class EtchedRule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(QColor(255, 255, 255));
    painter.drawLine(0, Px(15), width() - 1, Px(15));
  }
};

void Connect(QPushButton* button, QtDesktop& desktop, std::function<void()> handler) {
  QObject::connect(button, &QPushButton::clicked, button,
                   [&desktop, handler = std::move(handler)] { desktop.Raise(handler); });
}

class MainWindow : public MainView {
 public:
  MainWindow(QtDesktop& desktop, MainEvents& events)
      : dialog_(std::make_unique<FormDialog>("Main", texts::kMainCaption, 5415, 1725, WindowIcon("navul"))) {
    FormDialog& dialog = *dialog_;

    combo1_ = new QComboBox(&dialog);
    combo1_->setObjectName("Combo1");
    Place(*combo1_, 75, 360, 3930, 300);
    MakeLabel(dialog, "Label1", texts::kMainLabel, 120, 120);
    QPushButton* ok = MakeButton(dialog, "Command1", texts::kOk, 4140, 45, 1200, 345);
    ok->setDefault(true);  // Enter anywhere but on another button, the combo's text field included
    QPushButton* cancel = MakeButton(dialog, "Command2", texts::kCancel, 4140, 450, 1200, 345);
    QPushButton* browse = MakeButton(dialog, "Command3", texts::kBrowse, 4155, 900, 1200, 345);
    QPushButton* clear = MakeButton(dialog, "Command4", texts::kClearHistory, 4140, 1350, 1200, 330);
    TwoWayCheckBox* check1 = MakeCheckBox(dialog, "Check1", texts::kMakeFolderOption, 165, 795, 3465, 225);
    auto* frame = new EtchedFrame(&dialog);
    frame->setObjectName("Frame1");
    Place(*frame, 60, 1050, 3870, 600);
    TwoWayCheckBox* check2 = MakeCheckBox(*frame, "Check2", texts::kOpenFolderOption, 105, 0, 2490, 225);
    check2->setAutoFillBackground(true);  // hides the frame's top edge behind it, as a caption would
    TwoWayCheckBox* check3 = MakeCheckBox(*frame, "Check3", texts::kExplorerOption, 405, 270, 2535, 225);
    check3->setEnabled(false);

    QWidget* order[] = {combo1_, ok, cancel, browse, clear, check1, check2, check3};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    combo_ = std::make_unique<QtComboBox>(*combo1_);
    check1_ = std::make_unique<QtCheckBox>(*check1, nullptr);
    check2_ = std::make_unique<QtCheckBox>(*check2, [&desktop, &events] {
      desktop.Raise([&events] { events.OnOpenFolderBoxClicked(); });
    });
    check3_ = std::make_unique<QtCheckBox>(*check3, nullptr);

    Connect(ok, desktop, [&events] { events.OnOk(); });
    Connect(cancel, desktop, [&events] { events.OnCancel(); });
    Connect(browse, desktop, [&events] { events.OnBrowse(); });
    Connect(clear, desktop, [&events] { events.OnClearHistory(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  ComboBox& DestinationBox() override { return *combo_; }
  CheckBox& MakeFolderBox() override { return *check1_; }
  CheckBox& OpenFolderBox() override { return *check2_; }
  CheckBox& FolderTreeBox() override { return *check3_; }

  void Show() override {
    dialog_->ShowCentred();
    combo1_->setFocus(Qt::ActiveWindowFocusReason);
  }
  void Hide() override { dialog_->hide(); }
  WindowHandle Handle() override { return static_cast<QWidget*>(dialog_.get()); }

 private:
  std::unique_ptr<FormDialog> dialog_;
  QComboBox* combo1_ = nullptr;
  std::unique_ptr<QtComboBox> combo_;
  std::unique_ptr<QtCheckBox> check1_, check2_, check3_;
};

class ErrorWindow : public ErrorView {
 public:
  ErrorWindow(QtDesktop& desktop, ErrorEvents& events)
      : dialog_(std::make_unique<FormDialog>("ErrForm", texts::kErrorCaption, 6030, 3810, WindowIcon("navul-error"))) {
    FormDialog& dialog = *dialog_;
    list1_ = new ErrorList(&dialog);
    list1_->setObjectName("List1");
    Place(*list1_, 15, 30, 5985, 3180);
    list1_->setFont(GothicFont(12));
    list1_->setSelectionMode(QAbstractItemView::SingleSelection);
    list1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // a long line is shortened, not scrolled
    list1_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list1_->setTextElideMode(Qt::ElideNone);
    list1_->setWordWrap(false);
    QPushButton* ok = MakeButton(dialog, "Command1", texts::kOk, 1920, 3330, 2400, 390);
    ok->setAutoDefault(false);  // not the default button, not even while it has the focus

    Connect(ok, desktop, [&events] { events.OnOk(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  void AppendLine(const std::wstring& line) override { list1_->AddLine(QString::fromStdWString(line)); }
  void Show() override { dialog_->ShowCentred(); }

 private:
  std::unique_ptr<FormDialog> dialog_;
  ErrorList* list1_ = nullptr;
};

class VersionWindow : public VersionView {
 public:
  VersionWindow(QtDesktop& desktop, VersionEvents& events)
      : dialog_(std::make_unique<FormDialog>("Version", texts::kAboutCaption, 5100, 2730, WindowIcon("navul-about"))) {
    FormDialog& dialog = *dialog_;
    QPalette grey = dialog.palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    dialog.setPalette(grey);
    dialog.setAutoFillBackground(true);

    auto* rule = new EtchedRule(&dialog);
    rule->setObjectName("Line2");
    rule->setGeometry(0, 0, Px(5100), Px(15) + 1);
    QLabel* label1 = MakeLabel(dialog, "Label1", texts::kAboutLabel, 120, 60);
    label1->setFont(GothicFont(11.25));
    label1->adjustSize();
    auto* image1 = new QLabel(&dialog);
    image1->setObjectName("Image1");
    image1->setTextFormat(Qt::PlainText);
    Place(*image1, 660, 270, 3600, 795);
    image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image1->setPixmap(Banner());  // at its own size
    label1->raise();              // the text's last pixel rows reach into the banner
    QLabel* label2 = MakeLabel(dialog, "Label2", texts::kVersionLabel, 4170, 975);
    // The Latin letters of the installed Gothic are wider than on Windows: grow to the left, not out
    // of the window.
    label2->move(std::min(Px(4170), Px(4170 + 885) - label2->width()), Px(975));

    text1_ = new QPlainTextEdit(&dialog);
    text1_->setObjectName("Text1");
    Place(*text1_, 75, 1215, 4860, 855);
    text1_->setReadOnly(true);
    text1_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text1_->setTabChangesFocus(true);

    const QFont buttonFont = MinchoFont(11.25, true);
    QPushButton* ok = MakeButton(dialog, "Command1", texts::kAboutOk, 795, 2190, 1515, 435);
    QPushButton* help = MakeButton(dialog, "Command2", texts::kHelp, 2580, 2190, 1515, 435);
    for (QPushButton* button : {ok, help}) {
      button->setFont(buttonFont);
      button->setAutoDefault(false);  // neither is the default button
    }

    Connect(ok, desktop, [&events] { events.OnOk(); });
    Connect(help, desktop, [&events] { events.OnHelp(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  void SetAboutText(const std::wstring& text) override {
    QString shown = QString::fromStdWString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text1_->setPlainText(shown);
  }
  void Show() override { dialog_->ShowCentred(); }
  WindowHandle Handle() override { return static_cast<QWidget*>(dialog_.get()); }

 private:
  static QPixmap Banner() {
    for (const char* path : {":/navul/icons/navul-banner.png", ":/navul/navul-banner.bmp"}) {
      QPixmap picture(QString::fromLatin1(path));
      if (!picture.isNull()) return picture;
    }
    return {};
  }

  std::unique_ptr<FormDialog> dialog_;
  QPlainTextEdit* text1_ = nullptr;
};

}  // namespace

FormDialog::FormDialog(const char* name, const wchar_t* caption, int clientWidthTwips, int clientHeightTwips,
                       const QIcon& icon)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(name);
  setWindowTitle(Q(caption));
  setWindowIcon(icon);
  setFixedSize(Px(clientWidthTwips), Px(clientHeightTwips));
  setFont(WindowFont());
  setSizeGripEnabled(false);
}

void FormDialog::ShowCentred() {
  Centre();
  show();
  Centre();  // once shown, the frame's size may be known
  raise();
  activateWindow();
}

void FormDialog::Centre() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size();
  move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void FormDialog::closeEvent(QCloseEvent* event) {
  // The form ends the program when it wants the window gone; the window never closes by itself.
  event->ignore();
  if (onClose_) onClose_();
}

QFont GothicFont(double points) {
  QFont font(Q(texts::kGothicFont));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(PointsToPixels(points));
  return font;
}

QFont MinchoFont(double points, bool italic) {
  QFont font(Q(texts::kMinchoFont));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(PointsToPixels(points));
  font.setItalic(italic);
  return font;
}

QFont WindowFont() { return GothicFont(9); }

QIcon WindowIcon(const char* stem) {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/navul/icons/%1-%2.png").arg(QString::fromLatin1(stem)).arg(size);
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

std::unique_ptr<MainView> MakeMainWindow(QtDesktop& desktop, MainEvents& events) {
  return std::make_unique<MainWindow>(desktop, events);
}

std::unique_ptr<ErrorView> MakeErrorWindow(QtDesktop& desktop, ErrorEvents& events) {
  return std::make_unique<ErrorWindow>(desktop, events);
}

std::unique_ptr<VersionView> MakeVersionWindow(QtDesktop& desktop, VersionEvents& events) {
  return std::make_unique<VersionWindow>(desktop, events);
}

}  // namespace navul::qt
