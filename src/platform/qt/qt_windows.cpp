/*
 * Builds the main, error, about and password windows from the layout descriptions in forms and
 * connects them to their listeners. MakeDialog gives an empty fixed-size FormDialog, BuiltControls
 * fills it through MakeControl, and each window class then looks its widgets up by role and keeps
 * the few it needs. In the first three windows, clicks and close requests pass through
 * QtDesktop::Raise to an events object, and closing only asks that object. The password window
 * runs modally by itself and hands its result back as a value. Widgets belong to their Qt parents,
 * so destroying the dialog destroys them.
 */
#include "platform/qt/qt_windows.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/texts.h"
#include "forms/window_layouts.h"
#include "platform/qt/error_list.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/twips.h"

namespace navul::qt {

namespace {

QString Q(const wchar_t* text) { return QString::fromWCharArray(text); }

// A frame without caption: an etched rectangle whose top edge runs through the middle of the first line,
// where a caption (here the open-folder box) stands.
class EtchedFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The box is two pixels smaller than the widget because a one-pixel pen paints one pixel past
    // a rectangle's width and the light copy is shifted by one more. In a widget 100 wide the box
    // is 98 wide: dark covers columns 0 to 98, light 1 to 99, so nothing is clipped.
    const QRect box = rect().adjusted(0, Px(225) / 2, -2, -2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
  }
};

QColor Colour(const forms::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// The one-pixel etched rule along the top of the about window: dark grey over white.
class EtchedRule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const forms::AboutDecoration& look = forms::AboutWindowDecoration();
    QPainter painter(this);
    painter.setPen(Colour(look.darkRule));
    painter.drawLine(0, Px(look.darkRuleTop), width() - 1, Px(look.darkRuleTop));
    painter.setPen(Colour(look.lightRule));
    painter.drawLine(0, Px(look.lightRuleTop), width() - 1, Px(look.lightRuleTop));
  }
};

QFont FontFor(const forms::FontSpec& font) {
  switch (font.face) {
    case forms::FontFace::Gothic:
      return GothicFont(font.centipoints / 100.0);
    case forms::FontFace::Mincho:
      return MinchoFont(font.centipoints / 100.0, font.italic);
    case forms::FontFace::System:
      break;
  }
  return WindowFont();
}

// The first picture that loads wins, the PNG before the BMP. When neither loads, the pixmap is
// null and the label showing it stays blank.
QPixmap Banner() {
  for (const char* path : {":/navul/icons/navul-banner.png", ":/navul/navul-banner.bmp"}) {
    QPixmap picture(QString::fromLatin1(path));
    if (!picture.isNull()) return picture;
  }
  return {};
}

// Creates the widget for one description as a child of parent, which owns it. windowHasDefault
// tells whether any button of the window is the default one, which a single description cannot
// show.
QWidget* MakeControl(QWidget& parent, const forms::ControlDescription& control, bool windowHasDefault) {
  const forms::TwipsRect& r = control.rect;
  QWidget* widget = nullptr;
  switch (control.kind) {
    case forms::ControlKind::Label: {
      auto* label = new QLabel(&parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(Q(control.text));
      widget = label;
      break;
    }
    case forms::ControlKind::Picture: {
      auto* image = new QLabel(&parent);
      image->setTextFormat(Qt::PlainText);
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      image->setPixmap(Banner());  // at its own size
      widget = image;
      break;
    }
    case forms::ControlKind::ComboBox:
      widget = new QComboBox(&parent);
      break;
    case forms::ControlKind::Button: {
      auto* button = new QPushButton(Q(control.text), &parent);
      // Buttons in a QDialog are auto-default from the start. A plain button in a window that has
      // a default one is therefore left alone here and still takes Enter while it has the focus.
      if (control.defaultButton) {
        button->setDefault(true);  // Enter anywhere but on another button, the combo's text field included
      } else if (!windowHasDefault) {
        button->setAutoDefault(false);  // no button of the window takes Enter, not even while it has the focus
      }
      widget = button;
      break;
    }
    case forms::ControlKind::CheckBox:
      widget = new TwoWayCheckBox(Q(control.text), &parent);
      break;
    case forms::ControlKind::Frame:
      widget = new EtchedFrame(&parent);
      break;
    case forms::ControlKind::List: {
      auto* list = new ErrorList(&parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // a long line takes rows, never a scroll
      list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      list->setTextElideMode(Qt::ElideNone);
      list->setWordWrap(false);
      widget = list;
      break;
    }
    case forms::ControlKind::LockedText: {
      auto* text = new QPlainTextEdit(&parent);
      text->setReadOnly(true);
      // Set after setReadOnly, which replaces the interaction flags; the other way round this
      // choice would be lost. The keyboard flag lets the text be selected without a mouse.
      text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      text->setTabChangesFocus(true);
      widget = text;
      break;
    }
    case forms::ControlKind::SecretText: {
      // Password mode: shown masked, and Qt copies nothing of it to the clipboard.
      auto* edit = new QLineEdit(&parent);
      edit->setEchoMode(QLineEdit::Password);
      edit->setContextMenuPolicy(Qt::NoContextMenu);
      widget = edit;
      break;
    }
  }
  widget->setObjectName(QLatin1String(control.name));
  // The font has to be set before adjustSize below, which measures the text with it. A control
  // with the System face keeps the font it inherits from the dialog.
  if (control.font.face != forms::FontFace::System) widget->setFont(FontFor(control.font));
  if (control.kind == forms::ControlKind::Label) {
    // With its left edge at pixel 120 and its room ending at 200, a label measured 90 wide moves
    // to min(120, 110) = 110, while one 60 wide stays at 120. A description without a width leaves
    // the label at its left edge.
    widget->move(Px(r.left), Px(r.top));
    widget->adjustSize();  // sized to its text
    // The Latin letters of the installed Gothic are wider than on Windows: grow to the left, not out
    // of the room.
    if (r.width > 0) widget->move(std::min(Px(r.left), Px(r.left + r.width) - widget->width()), Px(r.top));
  } else {
    Place(*widget, r.left, r.top, r.width, r.height);
  }
  widget->setEnabled(control.enabled);
  return widget;
}

// The window's controls in the description's order, each in its container; the tab order follows.
class BuiltControls {
 public:
  // This object is only a lookup table from role to widget. It may go away once a window has
  // fetched its pointers, since the widgets live on in the dialog.
  BuiltControls(FormDialog& dialog, const forms::WindowDescription& window) {
    bool hasDefault = false;
    // Found in a pass of its own because a button listed before the default one must already know
    // that there is one.
    for (const forms::ControlDescription& control : window.controls) hasDefault |= control.defaultButton;
    QWidget* previous = nullptr;
    for (const forms::ControlDescription& control : window.controls) {
      // A control that names itself as its container stands directly on the dialog. Any other
      // container must come earlier in the description: Get finds only what is already built, and
      // its result is dereferenced unchecked.
      const bool contained = control.container != control.role;
      QWidget& parent = contained ? *Get(control.container) : dialog;
      QWidget* widget = MakeControl(parent, control, hasDefault);
      // A box on its frame's top edge hides the edge behind it, as a caption would.
      if (contained && control.rect.top == 0) widget->setAutoFillBackground(true);
      built_.push_back({control.role, widget});
      if (control.tabStop) {
        // Links each tab stop to the one before it, so A, B, C become the pairs A-B and B-C;
        // controls without a tab stop are skipped and do not break the chain.
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
      }
    }
    // A label's last pixel rows may reach into a picture below it.
    for (const forms::ControlDescription& control : window.controls) {
      if (control.kind == forms::ControlKind::Label) Get(control.role)->raise();
    }
  }

  // Null when the window has no control of that role.
  QWidget* Get(forms::ControlRole role) const {
    for (const auto& [builtRole, widget] : built_) {
      if (builtRole == role) return widget;
    }
    return nullptr;
  }
  // The cast is unchecked: Widget must be the class MakeControl creates for that control's kind,
  // or a base of it, such as ErrorList for a List.
  template <class Widget>
  Widget* As(forms::ControlRole role) const {
    return static_cast<Widget*>(Get(role));
  }

 private:
  std::vector<std::pair<forms::ControlRole, QWidget*>> built_;
};

std::unique_ptr<FormDialog> MakeDialog(const forms::WindowDescription& window) {
  return std::make_unique<FormDialog>(window.name, window.caption, window.clientWidth, window.clientHeight,
                                      WindowIcon(window.icon));
}

// The handler is stored with the connection and goes when the button does. desktop is held by
// reference and must outlive the button.
void Connect(QPushButton* button, QtDesktop& desktop, std::function<void()> handler) {
  QObject::connect(button, &QPushButton::clicked, button,
                   [&desktop, handler = std::move(handler)] { desktop.Raise(handler); });
}

using forms::ControlRole;

class MainWindow : public MainView {
 public:
  MainWindow(QtDesktop& desktop, MainEvents& events) : dialog_(MakeDialog(forms::MainWindowDescription())) {
    FormDialog& dialog = *dialog_;
    const BuiltControls controls(dialog, forms::MainWindowDescription());
    destinationBox_ = controls.As<QComboBox>(ControlRole::DestinationBox);
    destination_ = std::make_unique<QtComboBox>(*destinationBox_);
    makeFolder_ = std::make_unique<QtCheckBox>(*controls.As<TwoWayCheckBox>(ControlRole::MakeFolderBox), nullptr);
    // QtCheckBox reports changes of state, not just clicks, so a SetValue that changes this box
    // also raises OnOpenFolderBoxClicked, before SetValue returns. The other two boxes get no
    // handler and change silently.
    openFolder_ = std::make_unique<QtCheckBox>(
        *controls.As<TwoWayCheckBox>(ControlRole::OpenFolderBox),
        [&desktop, &events] { desktop.Raise([&events] { events.OnOpenFolderBoxClicked(); }); });
    folderTree_ = std::make_unique<QtCheckBox>(*controls.As<TwoWayCheckBox>(ControlRole::FolderTreeBox), nullptr);

    Connect(controls.As<QPushButton>(ControlRole::OkButton), desktop, [&events] { events.OnOk(); });
    Connect(controls.As<QPushButton>(ControlRole::CancelButton), desktop, [&events] { events.OnCancel(); });
    Connect(controls.As<QPushButton>(ControlRole::BrowseButton), desktop, [&events] { events.OnBrowse(); });
    Connect(controls.As<QPushButton>(ControlRole::ClearHistoryButton), desktop, [&events] { events.OnClearHistory(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  ComboBox& DestinationBox() override { return *destination_; }
  CheckBox& MakeFolderBox() override { return *makeFolder_; }
  CheckBox& OpenFolderBox() override { return *openFolder_; }
  CheckBox& FolderTreeBox() override { return *folderTree_; }

  void Show() override {
    dialog_->ShowCentred();
    // Every Show puts the focus back in the destination box, wherever it was when the window was
    // hidden.
    destinationBox_->setFocus(Qt::ActiveWindowFocusReason);
  }
  void Hide() override { dialog_->hide(); }
  // Converted to QWidget* first, because those who receive the handle cast it back to exactly that
  // type.
  WindowHandle Handle() override { return static_cast<QWidget*>(dialog_.get()); }

 private:
  // Declared first and so destroyed last: the wrappers below hold references to widgets inside
  // this dialog.
  std::unique_ptr<FormDialog> dialog_;
  QComboBox* destinationBox_ = nullptr;
  std::unique_ptr<QtComboBox> destination_;
  std::unique_ptr<QtCheckBox> makeFolder_, openFolder_, folderTree_;
};

class ErrorWindow : public ErrorView {
 public:
  ErrorWindow(QtDesktop& desktop, ErrorEvents& events) : dialog_(MakeDialog(forms::ErrorWindowDescription())) {
    FormDialog& dialog = *dialog_;
    const BuiltControls controls(dialog, forms::ErrorWindowDescription());
    list_ = controls.As<ErrorList>(ControlRole::ErrorList);
    Connect(controls.As<QPushButton>(ControlRole::ErrorOkButton), desktop, [&events] { events.OnOk(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  void AppendLine(const std::wstring& line) override { list_->AddLine(QString::fromStdWString(line)); }
  void Show() override { dialog_->ShowCentred(); }

 private:
  std::unique_ptr<FormDialog> dialog_;
  ErrorList* list_ = nullptr;
};

class VersionWindow : public VersionView {
 public:
  VersionWindow(QtDesktop& desktop, VersionEvents& events) : dialog_(MakeDialog(forms::AboutWindowDescription())) {
    FormDialog& dialog = *dialog_;
    const forms::AboutDecoration& look = forms::AboutWindowDecoration();
    // Only the Window colour of the palette is replaced; the dialog's other colours stay as they
    // were.
    QPalette grey = dialog.palette();
    grey.setColor(QPalette::Window, Colour(look.ground));
    dialog.setPalette(grey);
    dialog.setAutoFillBackground(true);

    // Made before the controls, so it lies beneath them where they overlap.
    auto* rule = new EtchedRule(&dialog);
    rule->setObjectName("Line2");
    // The extra pixel makes room for the light line itself: if that is drawn in row 1, the widget
    // must be 2 high.
    rule->setGeometry(0, 0, Px(forms::AboutWindowDescription().clientWidth), Px(look.lightRuleTop) + 1);
    const BuiltControls controls(dialog, forms::AboutWindowDescription());
    text_ = controls.As<QPlainTextEdit>(ControlRole::AboutText);
    Connect(controls.As<QPushButton>(ControlRole::AboutOkButton), desktop, [&events] { events.OnOk(); });
    Connect(controls.As<QPushButton>(ControlRole::HelpButton), desktop, [&events] { events.OnHelp(); });
    dialog.SetCloseHandler([&desktop, &events] { desktop.Raise([&events] { events.OnClose(); }); });
  }

  void SetAboutText(const std::wstring& text) override {
    QString shown = QString::fromStdWString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(shown);
  }
  void Show() override { dialog_->ShowCentred(); }
  WindowHandle Handle() override { return static_cast<QWidget*>(dialog_.get()); }

 private:
  std::unique_ptr<FormDialog> dialog_;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, leaving those listed: the system menu
// and the close button, with nothing to minimise or maximise.
FormDialog::FormDialog(const char* name, const wchar_t* caption, int clientWidthTwips, int clientHeightTwips,
                       const QIcon& icon)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(name);
  setWindowTitle(Q(caption));
  setWindowIcon(icon);
  // The size is that of the inside; the window manager's frame comes on top of it.
  setFixedSize(Px(clientWidthTwips), Px(clientHeightTwips));
  // Set before any control exists, so that labels without a font of their own are measured with
  // the right one.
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

// Centres the outer frame in the part of the primary screen that panels leave free. With an area
// of 1920 x 1040 starting at y = 40 and a frame of 500 x 300, the corner goes to (710, 410).
// Without a screen the window stays where it is.
void FormDialog::Centre() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size();
  move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

// With no close handler set, a close request has no effect at all.
void FormDialog::closeEvent(QCloseEvent* event) {
  // The form ends the program when it wants the window gone; the window never closes by itself.
  event->ignore();
  if (onClose_) onClose_();
}

// The family is asked for by its Windows name, which QtDesktop maps to an installed font; the
// style hint guides Qt if that finds nothing. The size is set in pixels, like the layout, so Qt
// does not scale the text by the screen's DPI on its own.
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

// The font of every FormDialog, and what FontFor returns for the System face.
QFont WindowFont() { return GothicFont(9); }

QIcon WindowIcon(const char* stem) {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/navul/icons/%1-%2.png").arg(QString::fromLatin1(stem)).arg(size);
    // Sizes without a file are left out, and Qt scales from those present. For the stem "abc" the
    // first path tried is :/navul/icons/abc-16.png; if none exists the icon is null.
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

// The caller owns the view and the dialog in it. The handlers keep desktop and events by
// reference, so both must outlive the view; the same goes for the two functions below.
std::unique_ptr<MainView> MakeMainWindow(QtDesktop& desktop, MainEvents& events) {
  return std::make_unique<MainWindow>(desktop, events);
}

std::unique_ptr<ErrorView> MakeErrorWindow(QtDesktop& desktop, ErrorEvents& events) {
  return std::make_unique<ErrorWindow>(desktop, events);
}

std::unique_ptr<VersionView> MakeVersionWindow(QtDesktop& desktop, VersionEvents& events) {
  return std::make_unique<VersionWindow>(desktop, events);
}

namespace {

// Escape and the close box are キャンセル here.
class PasswordDialog : public FormDialog {
 public:
  using FormDialog::FormDialog;

 protected:
  void reject() override { QDialog::reject(); }
  // QDialog's own handling calls reject(), so the close box ends exec() just as Escape does, where
  // FormDialog would refuse to close.
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

}  // namespace

// Must run on the GUI thread and blocks until the window is closed. Cancelling gives nullopt,
// whereas OK with nothing typed gives a Secret made from no bytes, so the two stay
// distinguishable.
std::optional<Secret> AskPassword(QWidget* owner, const std::string& archivePath, bool wrongBefore) {
  const forms::WindowDescription& window = forms::PasswordWindowDescription();
  PasswordDialog dialog(window.name, window.caption, window.clientWidth, window.clientHeight, WindowIcon(window.icon));
  // The flags are passed along because setParent with a parent alone would clear them and embed
  // the dialog in its owner instead of leaving it a window.
  if (owner != nullptr) dialog.setParent(owner, dialog.windowFlags());
  dialog.setWindowModality(Qt::ApplicationModal);
  const BuiltControls controls(dialog, window);
  // The file name, shortened in its middle where it is wider than the window.
  auto* name = controls.As<QLabel>(ControlRole::PasswordArchiveName);
  const int room = Px(forms::ControlOf(window, ControlRole::PasswordArchiveName).rect.width);
  const QString file =
      QFileInfo(QString::fromUtf8(archivePath.data(), static_cast<qsizetype>(archivePath.size()))).fileName();
  name->setText(name->fontMetrics().elidedText(file, Qt::ElideMiddle, room));
  name->setToolTip(file);
  // MakeControl sized the label to the description's text, so it is measured again for the file
  // name.
  name->adjustSize();
  controls.Get(ControlRole::PasswordWrongLine)->setVisible(wrongBefore);
  auto* edit = controls.As<QLineEdit>(ControlRole::PasswordBox);
  QObject::connect(controls.As<QPushButton>(ControlRole::PasswordOkButton), &QPushButton::clicked, &dialog,
                   &QDialog::accept);
  QObject::connect(controls.As<QPushButton>(ControlRole::PasswordCancelButton), &QPushButton::clicked, &dialog,
                   &QDialog::reject);
  // Filled by the handler below while exec() runs, hence declared outside it and captured by
  // reference.
  std::optional<Secret> typed;
  // Taken and cleared as the window closes, before anything else hears of it.
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&typed, edit](int result) {
    if (result == QDialog::Accepted) {
      QByteArray bytes = edit->text().toUtf8();
      typed.emplace(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      // Wipes the UTF-8 copy once the Secret has been made from it. A plain memset could be
      // optimised away here, as the buffer is not read again before it is freed.
      explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    // Done after a cancel as well, so the box does not keep what was typed.
    edit->clear();
  });
  dialog.ShowCentred();
  edit->setFocus(Qt::ActiveWindowFocusReason);
  dialog.exec();
  return typed;
}

// The returned function may be called from the GUI thread or from a worker; either way it returns
// only when the user has answered.
PasswordPrompt GuiPasswordPrompt() {
  return [](WindowHandle owner, const std::string& archivePath, bool wrongBefore) {
    auto* widget = static_cast<QWidget*>(owner);
    QCoreApplication* app = QCoreApplication::instance();
    // On the GUI thread the dialog has to be called directly: a blocking queued call to one's own
    // thread would wait for itself for ever.
    if (app == nullptr || QThread::currentThread() == app->thread())
      return AskPassword(widget, archivePath, wrongBefore);
    // The extraction waits; the GUI thread, in its own loop meanwhile, shows the window.
    std::optional<Secret> typed;
    // Capturing by reference works because this thread stays blocked until the lambda has
    // finished. The GUI thread must be running its event loop; if it were itself waiting for this
    // thread, neither would go on.
    QMetaObject::invokeMethod(
        app, [&] { typed = AskPassword(widget, archivePath, wrongBefore); }, Qt::BlockingQueuedConnection);
    return typed;
  };
}

}  // namespace navul::qt
