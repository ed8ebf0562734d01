#pragma once
// What each of the three windows holds and where, free of any platform. Both front ends build their
// windows by walking these descriptions, and the layout tests read them. Places are in twips: 1440 to
// the inch, 15 to the pixel at 96 DPI.

#include <span>

namespace navul::forms {

struct TwipsRect {
  int left;
  int top;
  int width;
  int height;
};

// What a control is for; a front end finds its control by role.
enum class ControlRole {
  // The main window.
  DestinationBox,
  DestinationLabel,
  OkButton,
  CancelButton,
  BrowseButton,
  ClearHistoryButton,
  MakeFolderBox,
  OpenFolderFrame,
  OpenFolderBox,
  FolderTreeBox,
  // The error list window.
  ErrorList,
  ErrorOkButton,
  // The about window.
  AboutTitle,
  Banner,
  VersionLabel,
  AboutText,
  AboutOkButton,
  HelpButton,
  // The password window.
  PasswordArchiveName,
  PasswordWrongLine,
  PasswordBox,
  PasswordOkButton,
  PasswordCancelButton,
};

enum class ControlKind {
  Label,       // one line of text, as large as its text
  Picture,     // the banner, drawn at its own size
  ComboBox,    // a text field with a drop-down list
  Button,      // a push button
  CheckBox,    // three states, a click toggles between cleared and checked
  Frame,       // an etched rectangle without caption
  List,        // a list of lines, one selectable
  LockedText,  // several lines that can be read, selected and scrolled, not changed
  SecretText,  // one line typed and shown masked, never copied out
};

enum class FontFace {
  System,  // the system's dialog font (on Windows the stock GUI font; on Linux 9 point Gothic)
  Gothic,  // texts::kGothicFont
  Mincho,  // texts::kMinchoFont
};

struct FontSpec {
  FontFace face = FontFace::System;
  int centipoints = 0;  // hundredths of a point; not used by System
  bool italic = false;
};

struct ControlDescription {
  ControlRole role;
  ControlKind kind;
  const char* name;     // the control's historical name (Combo1, Command1 ...), also its widget name
  const wchar_t* text;  // caption or label; empty where the program fills it
  // In the client area, or in the container's rectangle when the control stands in one. A label is
  // as large as its text: a width here is the room it has, and a wider text moves it left (Linux;
  // Windows keeps every label inside the window's edge).
  TwipsRect rect;
  FontSpec font{};
  bool tabStop = false;
  bool enabled = true;
  bool defaultButton = false;    // Enter presses it wherever no other button has the focus
  ControlRole container = role;  // its own role: stands in the window
};

struct WindowDescription {
  const char* name;  // the window's historical name, also its widget name
  const wchar_t* caption;
  const char* icon;                              // the picture's stem: "navul", "navul-error", "navul-about"
  int clientWidth;                               // twips
  int clientHeight;                              // twips
  std::span<const ControlDescription> controls;  // in creation and tab order
};

const WindowDescription& MainWindowDescription();
const WindowDescription& ErrorWindowDescription();
const WindowDescription& AboutWindowDescription();
// Asks for an encrypted archive's password (the Linux program; on Windows the archiver library asks).
const WindowDescription& PasswordWindowDescription();

// The control of the given role; the window's description must hold it.
const ControlDescription& ControlOf(const WindowDescription& window, ControlRole role);

// Where the control stands in the client area: its rectangle moved by its container's.
TwipsRect PlaceInWindow(const WindowDescription& window, const ControlDescription& control);

// The about window's ground and the etched rule along its top edge.
struct Rgb {
  int red;
  int green;
  int blue;
};
struct AboutDecoration {
  Rgb ground;
  int darkRuleTop;  // twips
  Rgb darkRule;
  int lightRuleTop;  // twips: one pixel below the dark one at 96 DPI
  Rgb lightRule;
  int ruleThickness;  // twips
};
const AboutDecoration& AboutWindowDecoration();

}  // namespace navul::forms
