#pragma once
// The reading helper's exit statuses, beside its result frame.

namespace navul::helper {

inline constexpr int kExitDone = 0;          // the result frame was sent
inline constexpr int kExitBadArguments = 2;  // not started as the program starts it
inline constexpr int kExitOutOfMemory = 3;   // the reading reached its memory bound
inline constexpr int kExitInternal = 4;      // anything else unexpected, caught
inline constexpr int kExitLostProgram = 5;   // the program no longer listens

}  // namespace navul::helper
