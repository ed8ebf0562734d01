// The windows' descriptions hold together: every control has a role and a name of its own, stands in
// a frame made before it, and lies inside the client area.
#include "forms/window_layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace navul::forms {
namespace {

// Runs one set of checks over a table of windows, fetching each description through its function
// pointer, then pins two worked positions in the main window and the exception for a role a window
// lacks.
struct Window {
  const char* what;
  const WindowDescription& (*describe)();
};

const Window kWindows[] = {
    {"main", &MainWindowDescription},
    {"error list", &ErrorWindowDescription},
    {"about", &AboutWindowDescription},
    {"password", &PasswordWindowDescription},
};

TEST(WindowLayouts, EachControlIsFoundByItsRoleAndLiesInsideTheWindow) {
  for (const Window& entry : kWindows) {
    SCOPED_TRACE(entry.what);
    const WindowDescription& window = entry.describe();
    // An empty list would let the loop below pass without checking a thing; failing here also ends
    // the test for the windows after it.
    ASSERT_FALSE(window.controls.empty());
    // Fresh for each window, so two windows may share a role or a name.
    std::set<ControlRole> roles;
    std::set<std::string> names;
    for (const ControlDescription& control : window.controls) {
      SCOPED_TRACE(control.name);
      EXPECT_TRUE(roles.insert(control.role).second) << "a role twice";
      EXPECT_TRUE(names.insert(control.name).second) << "a name twice";
      // Compares addresses: the lookup must hand back the element in the list itself, not an equal
      // copy.
      EXPECT_EQ(&ControlOf(window, control.role), &control);
      // A control that names its own role as container stands in no frame.
      if (control.container != control.role) {
        // Made before what stands in it.
        EXPECT_EQ(ControlOf(window, control.container).kind, ControlKind::Frame);
        // The set holds only the roles met so far, so a frame listed after its control counts 0
        // here.
        EXPECT_EQ(roles.count(control.container), 1u);
      }
      const TwipsRect place = PlaceInWindow(window, control);
      EXPECT_GE(place.left, 0);
      EXPECT_GE(place.top, 0);
      // Touching the right or bottom edge is allowed.
      EXPECT_LE(place.left + place.width, window.clientWidth);
      EXPECT_LE(place.top + place.height, window.clientHeight);
      if (control.kind != ControlKind::Label) {
        EXPECT_GT(place.width, 0);
        EXPECT_GT(place.height, 0);
      }
      if (control.defaultButton) {
        EXPECT_EQ(control.kind, ControlKind::Button);
      }
    }
  }
}

TEST(WindowLayouts, AControlInAFrameIsPlacedFromTheFramesCorner) {
  const WindowDescription& main = MainWindowDescription();
  const TwipsRect box = PlaceInWindow(main, ControlOf(main, ControlRole::FolderTreeBox));
  // The frame's corner plus the box's own offset: 465 across, 1320 down.
  EXPECT_EQ(box.left, 60 + 405);
  EXPECT_EQ(box.top, 1050 + 270);
  const TwipsRect ok = PlaceInWindow(main, ControlOf(main, ControlRole::OkButton));
  EXPECT_EQ(ok.left, 4140);
  EXPECT_EQ(ok.top, 45);
}

TEST(WindowLayouts, AWindowWithoutTheRoleIsALogicError) {
  EXPECT_THROW(ControlOf(ErrorWindowDescription(), ControlRole::OkButton), std::logic_error);
}

}  // namespace
}  // namespace navul::forms
