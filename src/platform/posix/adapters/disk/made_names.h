#pragma once
// Every name an extraction makes below its destination (parts joined by '/') is told right before
// it is made (Making) and right after it exists (Made), and every one it removes again right after
// it is gone; from any thread. A process that extracts for another (the reading helper) sets the
// observer once, so that the other can take back what was made even when the extracting process
// dies midway, between a make and its telling too. Unset, nothing is told.

#include <string_view>

namespace navul::adapters {

enum class Made { Making, Made, Removed };
using MadeObserver = void (*)(std::string_view joined, Made what);
void SetMadeObserver(MadeObserver observer);
MadeObserver CurrentMadeObserver();

// Whether anyone is told: a joined name need not be built for nobody.
inline bool TellingMade() { return CurrentMadeObserver() != nullptr; }

inline void TellMaking(std::string_view joined) {
  if (const MadeObserver observer = CurrentMadeObserver()) observer(joined, Made::Making);
}
inline void TellMade(std::string_view joined) {
  if (const MadeObserver observer = CurrentMadeObserver()) observer(joined, Made::Made);
}
inline void TellRemoved(std::string_view joined) {
  if (const MadeObserver observer = CurrentMadeObserver()) observer(joined, Made::Removed);
}

}  // namespace navul::adapters
