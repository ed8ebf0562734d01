#pragma once
// The program's side of the reading helper: starts it for one archive, hands it the archive and
// the destination as open descriptors, follows its reports, and takes back what it made when it
// ends without its result (a crash, a kill, its memory bound, silence) or when the call is cancelled.

#include <chrono>
#include <optional>
#include <string>

#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/helper/reading_reports.h"
#include "platform/posix/helper/reading_server.h"

namespace navul::helper {

struct HelperSettings {
  std::string program;  // the helper's full path
  // Ended after this long without a report: a reader caught in a loop.
  std::chrono::milliseconds stall{30000};
};

// The helper installed with this program: lib/navul/navul-reader in the folder above the one that
// holds this executable (in the build tree, up to two folders higher). Never looked up on PATH.
// Empty when there is none.
std::string FindReadingHelper();

// An encrypted ZIP's passwords, asked for on the program's side: the reading asks over its pipe, the
// prompt is called here, the answer goes back over a socket of its own (reading_reports.h).
struct HelperPasswords {
  PasswordPrompt prompt;
  WindowHandle owner = nullptr;
  const Secret* lastRight = nullptr;  // the run's last right password, handed without asking
  std::optional<Secret> right;        // the password the reading found right, once it ended well
};

// What ExtractWithLibarchive would tell, done by a reading of server. confinement, when given,
// learns what the reading ran under (nothing when it told nothing). passwords: as
// ExtractWithLibarchive's, on this side; without them encrypted entries stay unread.
adapters::Tally ExtractInHelper(ReadingServer& server, std::chrono::milliseconds stall, const std::string& archive,
                                const std::string& folder, adapters::Reader reader,
                                const adapters::ProgressSink& progress, const adapters::CancelFlag* cancel,
                                unsigned workers, std::optional<Confinement>* confinement = nullptr,
                                HelperPasswords* passwords = nullptr);

}  // namespace navul::helper
