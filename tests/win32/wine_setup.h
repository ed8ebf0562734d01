#pragma once
// The test machine as a Japanese Windows system would be: under Wine, the Japanese UI fonts are mapped
// to the proportional IPA fonts (Wine would take the fixed-pitch ones) and windows draw their own
// captions, so that screenshots show them without a window manager. Does nothing on Windows.

namespace navul::test {

void PrepareWineDesktop();

}  // namespace navul::test
