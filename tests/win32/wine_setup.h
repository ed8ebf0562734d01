#pragma once
// The test machine as a Japanese Windows system would be: under Wine, the Japanese UI fonts are mapped
// to the proportional IPA fonts (Wine would take the fixed-pitch ones), and windows are not handed to
// a window manager (the test display has none): Wine draws their captions itself. Does nothing on
// Windows.

namespace navul::test {

void PrepareWineDesktop();

}  // namespace navul::test
