#pragma once
// Every name an extraction makes below its destination (parts joined by '/') is told right after it
// exists, and every one it removes again right after it is gone; from any thread. A process that
// extracts for another (the reading helper) sets the observer once, so that the other can take back
// what was made even when the extracting process dies midway. Unset, nothing is told.

#include <string_view>

namespace navul::adapters {

using MadeObserver = void (*)(std::string_view joined, bool removed);
void SetMadeObserver(MadeObserver observer);
MadeObserver CurrentMadeObserver();

// Whether anyone is told: a joined name need not be built for nobody.
inline bool TellingMade() { return CurrentMadeObserver() != nullptr; }

inline void TellMade(std::string_view joined) {
  if (const MadeObserver observer = CurrentMadeObserver()) observer(joined, false);
}
inline void TellRemoved(std::string_view joined) {
  if (const MadeObserver observer = CurrentMadeObserver()) observer(joined, true);
}

}  // namespace navul::adapters
