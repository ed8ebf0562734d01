/*
 * Keeps the layouts of the program's windows as constant tables and hands them out by reference. A
 * window description doesn't copy its controls: it holds a span over one of the arrays, which live
 * as long as the program, so references into them stay valid. Callers take a description from an
 * accessor, then pass it to ControlOf to find a control by role or to PlaceInWindow to turn a
 * container-relative rectangle into client coordinates. Nothing here changes after initialization,
 * so there is no state to reset between uses.
 */
#include "forms/window_layouts.h"

#include <array>
#include <stdexcept>

#include "core/texts.h"

namespace navul::forms {

namespace {

using enum ControlRole;
using enum ControlKind;

// Sizes are hundredths of a point: 1125 is 11.25 points, which makes 15 pixels at 96 DPI.
constexpr FontSpec kGothic1125{FontFace::Gothic, 1125, false};
constexpr FontSpec kMincho1125Italic{FontFace::Mincho, 1125, true};
// The Japanese system's dialog font, which the about window names for itself.
constexpr FontSpec kGothic900{FontFace::Gothic, 900, false};

// The order is the tab order, so moving a row changes how the focus travels. The frame comes
// before the two boxes that name it as container. The array size must match the rows: with too
// few, the rest would be zero-filled and pass for further DestinationBox entries with null texts.
// Rows without a font get the system one, and a label's 0 width and height leave its size to its
// text.
const std::array<ControlDescription, 10> kMainControls{{
    {.role = DestinationBox,
     .kind = ComboBox,
     .name = "Combo1",
     .text = L"",
     .rect = {75, 360, 3930, 300},
     .tabStop = true},
    {.role = DestinationLabel, .kind = Label, .name = "Label1", .text = texts::kMainLabel, .rect = {120, 120, 0, 0}},
    {.role = OkButton,
     .kind = Button,
     .name = "Command1",
     .text = texts::kOk,
     .rect = {4140, 45, 1200, 345},
     .tabStop = true,
     .defaultButton = true},
    {.role = CancelButton,
     .kind = Button,
     .name = "Command2",
     .text = texts::kCancel,
     .rect = {4140, 450, 1200, 345},
     .tabStop = true},
    {.role = BrowseButton,
     .kind = Button,
     .name = "Command3",
     .text = texts::kBrowse,
     .rect = {4155, 900, 1200, 345},
     .tabStop = true},
    {.role = ClearHistoryButton,
     .kind = Button,
     .name = "Command4",
     .text = texts::kClearHistory,
     .rect = {4140, 1350, 1200, 330},
     .tabStop = true},
    {.role = MakeFolderBox,
     .kind = CheckBox,
     .name = "Check1",
     .text = texts::kMakeFolderOption,
     .rect = {165, 795, 3465, 225},
     .tabStop = true},
    {.role = OpenFolderFrame, .kind = Frame, .name = "Frame1", .text = L"", .rect = {60, 1050, 3870, 600}},
    // The box stands on the frame's top edge, where a caption would be.
    {.role = OpenFolderBox,
     .kind = CheckBox,
     .name = "Check2",
     .text = texts::kOpenFolderOption,
     .rect = {105, 0, 2490, 225},
     .tabStop = true,
     .container = OpenFolderFrame},
    // Enabled only while the folder is to be opened.
    {.role = FolderTreeBox,
     .kind = CheckBox,
     .name = "Check3",
     .text = texts::kExplorerOption,
     .rect = {405, 270, 2535, 225},
     .tabStop = true,
     .enabled = false,
     .container = OpenFolderFrame},
}};

// The list ends at 30 + 3180 = 3210 twips and the button starts at 3330, so a taller list needs
// the button and the window's height moved too.
const std::array<ControlDescription, 2> kErrorControls{{
    {.role = ErrorList,
     .kind = List,
     .name = "List1",
     .text = L"",
     .rect = {15, 30, 5985, 3180},
     .font = {FontFace::Gothic, 1200, false},
     .tabStop = true},
    // Not the default button: Enter and Escape leave the window as it is.
    {.role = ErrorOkButton,
     .kind = Button,
     .name = "Command1",
     .text = texts::kOk,
     .rect = {1920, 3330, 2400, 390},
     .tabStop = true},
}};

// The banner reaches to 660 + 3600 = 4260 across and 270 + 795 = 1065 down, so the version label
// at 4170, 975 overlaps it by 90 twips, 6 pixels at 96 DPI, each way.
const std::array<ControlDescription, 6> kAboutControls{{
    {.role = AboutTitle,
     .kind = Label,
     .name = "Label1",
     .text = texts::kAboutLabel,
     .rect = {120, 60, 0, 0},
     .font = kGothic1125},
    {.role = Banner, .kind = Picture, .name = "Image1", .text = L"", .rect = {660, 270, 3600, 795}, .font = kGothic900},
    // Over the banner's lower right corner.
    {.role = VersionLabel,
     .kind = Label,
     .name = "Label2",
     .text = texts::kVersionLabel,
     .rect = {4170, 975, 885, 0},
     .font = kGothic900},
    {.role = AboutText,
     .kind = LockedText,
     .name = "Text1",
     .text = L"",
     .rect = {75, 1215, 4860, 855},
     .font = kGothic900,
     .tabStop = true},
    // Neither button is the default one.
    {.role = AboutOkButton,
     .kind = Button,
     .name = "Command1",
     .text = texts::kAboutOk,
     .rect = {795, 2190, 1515, 435},
     .font = kMincho1125Italic,
     .tabStop = true},
    {.role = HelpButton,
     .kind = Button,
     .name = "Command2",
     .text = texts::kHelp,
     .rect = {2580, 2190, 1515, 435},
     .font = kMincho1125Italic,
     .tabStop = true},
}};

// The archive's file name, a line that the last password was wrong (shown only then), the masked
// edit, and OK (Enter) beside キャンセル (Escape).
const std::array<ControlDescription, 5> kPasswordControls{{
    {.role = PasswordArchiveName, .kind = Label, .name = "Label1", .text = L"", .rect = {120, 120, 4560, 0}},
    {.role = PasswordWrongLine,
     .kind = Label,
     .name = "Label2",
     .text = texts::kWrongPassword,
     .rect = {120, 390, 4560, 0}},
    {.role = PasswordBox,
     .kind = SecretText,
     .name = "Text1",
     .text = L"",
     .rect = {120, 660, 4560, 300},
     .tabStop = true},
    {.role = PasswordOkButton,
     .kind = Button,
     .name = "Command1",
     .text = texts::kOk,
     .rect = {2160, 1110, 1200, 345},
     .tabStop = true,
     .defaultButton = true},
    {.role = PasswordCancelButton,
     .kind = Button,
     .name = "Command2",
     .text = texts::kCancel,
     .rect = {3480, 1110, 1200, 345},
     .tabStop = true},
}};

// Width comes before height, and both are plain ints, so swapping them would still compile. 5415
// by 1725 twips is 361 by 115 pixels at 96 DPI.
const WindowDescription kMain{"Main", texts::kMainCaption, "navul", 5415, 1725, kMainControls};
const WindowDescription kError{"ErrForm", texts::kErrorCaption, "navul-error", 6030, 3810, kErrorControls};
const WindowDescription kAbout{"Version", texts::kAboutCaption, "navul-about", 5100, 2730, kAboutControls};
const WindowDescription kPassword{"Password", texts::kPasswordCaption, "navul", 4800, 1590, kPasswordControls};

// The light rule starts where the dark one ends, 0 + 15 = 15, so a new thickness needs a new
// lightRuleTop as well.
const AboutDecoration kAboutDecoration{
    .ground = {192, 192, 192},
    .darkRuleTop = 0,
    .darkRule = {128, 128, 128},
    .lightRuleTop = 15,
    .lightRule = {255, 255, 255},
    .ruleThickness = 15,
};

}  // namespace

const WindowDescription& MainWindowDescription() { return kMain; }
const WindowDescription& ErrorWindowDescription() { return kError; }
const WindowDescription& AboutWindowDescription() { return kAbout; }
const WindowDescription& PasswordWindowDescription() { return kPassword; }
const AboutDecoration& AboutWindowDecoration() { return kAboutDecoration; }

// A linear search that returns the first match, so a role must occur only once in a window. The
// reference points into the array behind the span, not into the description.
const ControlDescription& ControlOf(const WindowDescription& window, ControlRole role) {
  for (const ControlDescription& control : window.controls) {
    if (control.role == role) return control;
  }
  // Reached when the role belongs to another window, such as HelpButton asked of the main one, or
  // when a control names a container its window lacks.
  throw std::logic_error("the window has no control of that role");
}

TwipsRect PlaceInWindow(const WindowDescription& window, const ControlDescription& control) {
  TwipsRect rect = control.rect;
  // A row that names no container has its own role there. Without this test such a control would
  // be moved by its own rectangle: the main OK button at 4140, 45 would land at 8280, 90.
  if (control.container != control.role) {
    // Only one level is resolved: the container's rectangle is used as stored, so it must itself
    // stand directly in the window.
    const TwipsRect outer = ControlOf(window, control.container).rect;
    // For FolderTreeBox, 405, 270 inside the frame at 60, 1050 gives 465, 1320; width and height
    // stay as they are.
    rect.left += outer.left;
    rect.top += outer.top;
  }
  return rect;
}

}  // namespace navul::forms
